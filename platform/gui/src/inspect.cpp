/*
 * Reads windows, ids and popups out of the current ImGui context. The id in a found WindowState
 * can be passed on to scroll that window or serve as the scope for `id_in`.
 */
#include "gui/inspect.hpp"

#include <imgui_internal.h>
#include <string>
#include <string_view>

namespace gui {

namespace {

// A child window is named after its parent, its own name and its id: "parent/name_0123ABCD".
ImGuiWindow* child_window(const char* name) {
    // The slash and underscore keep "list" from matching "main/mylist_0123ABCD". The first match
    // wins.
    const std::string fragment = "/" + std::string(name) + "_";
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string_view(window->Name).find(fragment) != std::string_view::npos) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

// Tries the exact name before child windows. The result is a copy that does not follow later
// changes. ImGui keeps windows that are no longer drawn, so check `shown` as well.
std::optional<WindowState> find_window(const char* name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr) {
        window = child_window(name);
    }
    if (window == nullptr) {
        return std::nullopt;
    }
    WindowState state;
    state.id = window->ID;
    state.pos = window->Pos;
    state.size = window->Size;
    state.content_size = window->ContentSize;
    state.padding = window->WindowPadding;
    state.inner = ScreenRect{window->InnerRect.Min, window->InnerRect.Max};
    state.scroll_y = window->Scroll.y;
    state.scroll_max_y = window->ScrollMax.y;
    state.shown = window->Active;
    return state;
}

void scroll_window_to(ImGuiID id, float y) {
    if (ImGuiWindow* window = ImGui::FindWindowByID(id)) {
        // Sets a target that ImGui applies when the window next begins.
        ImGui::SetScrollY(window, y);
    }
}

ImGuiID id_in(ImGuiID scope, const char* name) {
    // The scope seeds the hash, as ImGui's own id stack does, so nested scopes are reached by
    // chaining calls.
    return ImHashStr(name, 0, scope);
}

ImGuiID hovered_id() {
    return ImGui::GetHoveredID();
}

bool popup_open(ImGuiID id) {
    return ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
}

} // namespace gui
