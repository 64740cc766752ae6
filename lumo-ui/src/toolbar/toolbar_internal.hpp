#pragma once
// The formats and paragraph kinds the toolbar and the Format menu offer, in the order both show
// them, with their texts.

#include "lumo-ui/toolbar.hpp"

#include <array>
#include <string>

namespace lumo::toolbar {

struct FormatEntry {
    richedit::CharFormat format;
    const char* name;     // catalogue key of the hover text and the menu label
    const char* letter;   // catalogue key of the toolbar's one-letter label
    const char* shortcut; // null: none
    const char* id;       // the toolkit's identity, the same in every language
};

inline constexpr FormatEntry FORMAT_ENTRIES[] = {
    {richedit::CharFormat::Bold, "Bold", "B", "Ctrl+B", "bold"},
    {richedit::CharFormat::Italic, "Italic", "I", "Ctrl+I", "italic"},
    {richedit::CharFormat::Underline, "Underline", "U", "Ctrl+U", "underline"},
    {richedit::CharFormat::Strikethrough, "Strikethrough", "S", nullptr, "strikethrough"},
};

struct KindEntry {
    BlockKind kind;
    const char* name;  // catalogue key of the hover text and the menu label
    const char* glyph; // the toolbar's label, the same in every language
    const char* id;
};

inline constexpr KindEntry KIND_ENTRIES[] = {
    {{ParagraphKind::Body, 0}, "Body text", "\u00b6", "body"},
    {{ParagraphKind::Heading, 1}, "Heading 1", "H1", "heading-1"},
    {{ParagraphKind::Heading, 2}, "Heading 2", "H2", "heading-2"},
    {{ParagraphKind::Heading, 3}, "Heading 3", "H3", "heading-3"},
    {{ParagraphKind::Bulleted, 0}, "Bulleted list", "\u2022", "bulleted"},
    {{ParagraphKind::Numbered, 0}, "Numbered list", "1.", "numbered"},
};

// Which buttons the toolbar shows selected: a format while it is on over the selection (off and
// mixed look alike), a kind while every selected block has it; none while the row is inactive.
struct ToolbarLook {
    std::array<bool, std::size(FORMAT_ENTRIES)> formats{};
    std::array<bool, std::size(KIND_ENTRIES)> kinds{};
    friend bool operator==(const ToolbarLook&, const ToolbarLook&) = default;
};
ToolbarLook toolbar_look(const FormatMenuState& shown, bool enabled);

// The hover text of a format's toolbar button: its translated name, with the shortcut in
// parentheses after a space when it has one.
std::string format_hover_text(const FormatEntry& entry);

} // namespace lumo::toolbar
