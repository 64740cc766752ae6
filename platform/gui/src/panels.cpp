#include "gui/panels.hpp"

#include <algorithm>
#include <imgui_internal.h>

namespace gui {

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse;

ImGuiViewportP* main_viewport() {
    return static_cast<ImGuiViewportP*>(ImGui::GetMainViewport());
}

// Height of a bar's content in the previous frame, so a bar that wraps grows with its content.
float bar_height(const char* name, float min_height) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    float height = min_height;
    if (window != nullptr) {
        height = std::max(height, window->ContentSize.y + 2.0f * window->WindowPadding.y);
    }
    return std::floor(height);
}

void begin_bar(const char* name, float height, bool top) {
    ImGuiViewportP* viewport = main_viewport();
    ImRect avail = viewport->GetBuildWorkRect();
    height = std::min(height, std::max(0.0f, avail.GetHeight()));
    ImVec2 pos = avail.Min;
    if (top) {
        viewport->BuildWorkOffsetMin.y += height;
    } else {
        pos.y = avail.Max.y - height;
        viewport->BuildWorkOffsetMax.y -= height;
    }
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(avail.GetWidth(), height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::Begin(name, nullptr, PANEL_FLAGS);
    ImGui::PopStyleVar(2);
}

} // namespace

void begin_top_panel(const char* name, float min_height) {
    begin_bar(name, bar_height(name, min_height), true);
}

void begin_bottom_panel(const char* name, float min_height) {
    begin_bar(name, bar_height(name, min_height), false);
}

void begin_left_panel(const char* name, float default_width, float min_width) {
    ImGuiViewportP* viewport = main_viewport();
    ImRect avail = viewport->GetBuildWorkRect();
    ImGuiID width_key = ImGui::GetID(name);
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    float width = default_width;
    if (window != nullptr) {
        width = window->StateStorage.GetFloat(width_key, default_width);
    }
    float max_width = std::max(min_width, avail.GetWidth() - 40.0f);
    width = std::clamp(width, min_width, max_width);
    viewport->BuildWorkOffsetMin.x += width;
    ImGui::SetNextWindowPos(avail.Min);
    ImGui::SetNextWindowSize(ImVec2(width, avail.GetHeight()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::Begin(name, nullptr, PANEL_FLAGS);
    ImGui::PopStyleVar(2);

    // The grip along the right edge.
    window = ImGui::GetCurrentWindow();
    ImVec2 cursor = ImGui::GetCursorScreenPos();
    float grip = 6.0f;
    ImGui::SetCursorScreenPos(ImVec2(window->Pos.x + width - grip, window->Pos.y));
    ImGui::PushClipRect(window->Pos, ImVec2(window->Pos.x + width, window->Pos.y + window->Size.y),
                        false);
    ImGui::InvisibleButton("##panel-grip", ImVec2(grip, window->Size.y));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (ImGui::IsItemActive()) {
        float dragged = std::clamp(width + ImGui::GetIO().MouseDelta.x, min_width, max_width);
        window->StateStorage.SetFloat(width_key, dragged);
    }
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(cursor);
}

void begin_central_panel(const char* name) {
    ImGuiViewportP* viewport = main_viewport();
    ImRect avail = viewport->GetBuildWorkRect();
    ImGui::SetNextWindowPos(avail.Min);
    ImGui::SetNextWindowSize(
        ImVec2(std::max(0.0f, avail.GetWidth()), std::max(0.0f, avail.GetHeight())));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::Begin(name, nullptr,
                 PANEL_FLAGS &
                     ~(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse));
    ImGui::PopStyleVar(2);
}

void end_panel() {
    ImGui::End();
}

} // namespace gui
