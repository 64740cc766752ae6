#include "gui/widgets.hpp"

#include "input.hpp"

#include <imgui_internal.h>

namespace gui {

ItemPointer pressable_item(ImVec2 size, ImGuiID id) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(bb.GetSize());
    ItemPointer pointer;
    if (ImGui::ItemAdd(bb, id)) {
        const bool was_active = ImGui::GetActiveID() == id;
        pointer.pressed = ImGui::ButtonBehavior(bb, id, &pointer.hovered, &pointer.held,
                                                ImGuiButtonFlags_PressedOnClick);
        pointer.released = was_active && !pointer.held &&
                           ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                           bb.Contains(ImGui::GetIO().MousePos);
    }
    return pointer;
}

ImGuiID id_of_data(const void* data, std::size_t size) {
    return ImHashData(data, size, ImGui::GetCurrentWindow()->IDStack.back());
}

ImGuiID active_id() {
    return ImGui::GetActiveID();
}

void clear_active_id() {
    ImGui::ClearActiveID();
}

bool select_all_text(ImGuiID field) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    if (state == nullptr) {
        return false;
    }
    state->SelectAll();
    return true;
}

void vertical_separator() {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

namespace {

ImGuiWindow* main_menu_bar() {
    return ImGui::FindWindowByName("##MainMenuBar");
}

} // namespace

bool menu_bar_focused() {
    const ImGuiContext& g = *GImGui;
    const ImGuiWindow* bar = main_menu_bar();
    // A click on the bar leaves the toolkit's navigation there too, but hidden: only a
    // highlighted entry means the keyboard is there.
    return bar != nullptr && g.NavWindow == bar && g.NavLayer == ImGuiNavLayer_Menu &&
           !g.NavDisableHighlight;
}

bool menus_have_keyboard() {
    return GImGui->OpenPopupStack.Size > 0 || menu_bar_focused();
}

void focus_menu_bar(bool on) {
    ImGuiContext& g = *GImGui;
    if (ImGui::GetTopMostPopupModal() != nullptr) {
        return;
    }
    if (!on) {
        ImGui::ClosePopupsExceptModals();
        if (menu_bar_focused()) {
            g.NavLayer = ImGuiNavLayer_Main;
            g.NavId = 0;
            g.NavDisableHighlight = true;
        }
        return;
    }
    ImGuiWindow* bar = main_menu_bar();
    if (bar == nullptr) {
        return;
    }
    ImGui::ClearActiveID();
    ImGui::FocusWindow(bar);
    g.NavLayer = ImGuiNavLayer_Menu;
    // The first entry of the bar is chosen once the bar's entries are drawn.
    ImGui::NavInitWindow(bar, true);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

namespace detail {

void choose_keyboard_navigation() {
    ImGuiIO& io = ImGui::GetIO();
    if (menus_have_keyboard()) {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    } else {
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    }
}

} // namespace detail

} // namespace gui
