#include "gui/accessible.hpp"
#include "gui/labels.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/toolbar.hpp"
#include "toolbar_internal.hpp"

#include <algorithm>
#include <imgui.h>
#include <string>

namespace lumo::toolbar {

namespace {

std::string label(const char* name) {
    return gui::labelled(i18n::tr(name), std::string("format-") + name);
}

} // namespace

FormatMenuAction format_menu(const FormatMenuState& state, gui::Frame& frame) {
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
