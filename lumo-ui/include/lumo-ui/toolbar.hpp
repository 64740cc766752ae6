#pragma once
// The Format menu's entries: the four character formats and the six paragraph kinds, shown from
// what the text view prepared for the current selection.

#include "gui/gui.hpp"
#include "lumo-core/edit/format.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace lumo {

enum class ParagraphKind : std::uint8_t { Heading = 0, Body = 1, Bulleted = 2, Numbered = 3 };

// A paragraph kind with its heading level (the level matters for headings only).
struct BlockKind {
    ParagraphKind kind = ParagraphKind::Body;
    std::uint8_t level = 0;
    friend bool operator==(const BlockKind&, const BlockKind&) = default;
};

// What the Format menu shows: the formats that are on over the selection, the kinds every
// selected block already has, whether the entries are active, and whether kinds are shown.
struct FormatMenuState {
    std::vector<edit::format::CharFormat> formats_on;
    std::vector<BlockKind> kinds_active;
    bool enabled = false;
    bool show_kinds = true;
};

// The one result of the Format menu in a frame: nothing, a format to toggle or a kind to set.
using FormatMenuAction = std::variant<std::monostate, edit::format::CharFormat, BlockKind>;

namespace toolbar {

// Draws the entries inside an open menu and returns the entry clicked (or activated by an
// assistive technology) in this frame.
FormatMenuAction format_menu(const FormatMenuState& state, gui::Frame& frame);

} // namespace toolbar
} // namespace lumo
