#include "richedit/frame_port.hpp"

#include <imgui.h>

namespace richedit {

FramePort::FramePort(gui::Frame& frame) : frame_(frame) {
    // The window's clip rectangle: the part of the scroll area that is on the screen.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 min = list->GetClipRectMin();
    const ImVec2 max = list->GetClipRectMax();
    visible_ = text::Rect{{min.x, min.y}, {max.x, max.y}};
}

std::optional<text::Vec2> FramePort::pointer() const {
    if (!ImGui::IsMousePosValid()) {
        return std::nullopt;
    }
    const ImVec2 pos = ImGui::GetIO().MousePos;
    return text::Vec2{pos.x, pos.y};
}

void FramePort::scroll_by(float dy) {
    ImGui::SetScrollY(ImGui::GetScrollY() + dy);
}

double FramePort::time() const {
    return ImGui::GetTime();
}

} // namespace richedit
