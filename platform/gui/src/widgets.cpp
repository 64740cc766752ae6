/*
 * Wraps parts of ImGui's internal interface in plain functions: a clickable area, ids, the active
 * item and text selection. They act on ImGui's current context and window, so they belong inside a
 * frame.
 */
#include "gui/widgets.hpp"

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
        // ButtonBehavior gives up the active id on release, hence the sample taken before it. A
        // release outside the box does not count.
        pointer.released = was_active && !pointer.held &&
                           ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                           bb.Contains(ImGui::GetIO().MousePos);
    }
    return pointer;
}

ImGuiID id_of_data(const void* data, std::size_t size) {
    // The id stack's top is the seed, so equal bytes under different parents give different ids.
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

} // namespace gui
