/*
 * Draws the character formats and, on request, the paragraph kinds as checkable menu items, and
 * returns the one chosen. Both groups come from constant tables whose order is the order on
 * screen. The state passed in decides the check marks and whether items are enabled; nothing is
 * changed here, so the caller has to carry out the returned action.
 */
#include "gui/accessible.hpp"
#include "gui/labels.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/toolbar.hpp"

#include <algorithm>
#include <imgui.h>
#include <string>

namespace lumo::toolbar {

namespace {

struct FormatEntry {
    edit::format::CharFormat format;
    const char* name;
    const char* shortcut; // the only menu that shows shortcut texts
};

constexpr FormatEntry FORMAT_ENTRIES[] = {
    {edit::format::CharFormat::Bold, "Bold", "Ctrl+B"},
    {edit::format::CharFormat::Italic, "Italic", "Ctrl+I"},
    {edit::format::CharFormat::Underline, "Underline", "Ctrl+U"},
    {edit::format::CharFormat::Strikethrough, "Strikethrough", nullptr},
};

struct KindEntry {
    BlockKind kind;
    const char* name;
};

// The number is the heading level, 1 to 3; kinds that are not headings carry 0.
constexpr KindEntry KIND_ENTRIES[] = {
    {{ParagraphKind::Body, 0}, "Body text"},
    {{ParagraphKind::Heading, 1}, "Heading 1"},
    {{ParagraphKind::Heading, 2}, "Heading 2"},
    {{ParagraphKind::Heading, 3}, "Heading 3"},
    {{ParagraphKind::Bulleted, 0}, "Bulleted list"},
    {{ParagraphKind::Numbered, 0}, "Numbered list"},
};

// The second argument uses the untranslated name, "format-Bold" for "Bold", so it stays the same
// in every language.
std::string label(const char* name) {
    return gui::labelled(i18n::tr(name), std::string("format-") + name);
}

} // namespace

FormatMenuAction format_menu(const FormatMenuState& state, gui::Frame& frame) {
    // Stays default-constructed when no item is activated.
    FormatMenuAction action;
    for (const FormatEntry& entry : FORMAT_ENTRIES) {
        const bool on = std::find(state.formats_on.begin(), state.formats_on.end(), entry.format) !=
                        state.formats_on.end();
        if (gui::described_menu_item(frame, label(entry.name).c_str(), i18n::tr(entry.name),
                                     {.shortcut = entry.shortcut,
                                      .checkable = true,
                                      .checked = on,
                                      .enabled = state.enabled})) {
            action = entry.format;
        }
    }
    if (state.show_kinds) {
        ImGui::Separator();
        for (const KindEntry& entry : KIND_ENTRIES) {
            // Looked up in a collection, so several kinds can be checked at once, or none.
            const bool active = std::find(state.kinds_active.begin(), state.kinds_active.end(),
                                          entry.kind) != state.kinds_active.end();
            if (gui::described_menu_item(
                    frame, label(entry.name).c_str(), i18n::tr(entry.name),
                    {.checkable = true, .checked = active, .enabled = state.enabled})) {
                action = entry.kind;
            }
        }
    }
    return action;
}

} // namespace lumo::toolbar
