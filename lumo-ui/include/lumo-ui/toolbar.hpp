#pragma once
// The formatting toolbar and the Format menu's entries: the four character formats and the six
// paragraph kinds, shown from what the text view worked out for the current selection. Both only
// report what was clicked; the text view carries it out.

#include "gui/gui.hpp"
#include "richedit/position.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace richedit {
struct EditorState;
}

namespace lumo {

namespace edit {
struct EditorModel;
}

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
    std::vector<richedit::CharFormat> formats_on;
    std::vector<BlockKind> kinds_active;
    bool enabled = false;
    bool show_kinds = true;
};

// The one result of the Format menu in a frame: nothing, a format to toggle or a kind to set.
using FormatMenuAction = std::variant<std::monostate, richedit::CharFormat, BlockKind>;

// What the toolbar reports for one frame: the format button and the kind button clicked (the
// later one when two of a group were).
struct ToolbarRequest {
    std::optional<richedit::CharFormat> format;
    std::optional<BlockKind> kind;
    friend bool operator==(const ToolbarRequest&, const ToolbarRequest&) = default;
};

namespace toolbar {

// Draws the entries inside an open menu and returns the entry clicked (or activated by an
// assistive technology) in this frame.
FormatMenuAction format_menu(const FormatMenuState& state, gui::Frame& frame);

// Draws the toolbar in one row: a button per format, selected while the format is on over the
// selection, and a button per paragraph kind, selected while every selected block has it. With
// `enabled` false the row is inactive and reports nothing. `shown` holds the selection's answers
// as `edit::format_menu_state` gives them, so that the toolbar and the menu show the same.
ToolbarRequest format_toolbar(const FormatMenuState& shown, bool enabled);
// The same, asking the model about the editor's selection.
ToolbarRequest format_toolbar(const richedit::EditorState& state, edit::EditorModel& model,
                              bool enabled);

} // namespace toolbar
} // namespace lumo
