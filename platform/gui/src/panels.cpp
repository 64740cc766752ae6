/*
 * Docks borderless ImGui windows against the edges of the main viewport. Each bar or left panel
 * takes its strip out of the viewport's build work rectangle, so the order of the begin calls
 * decides the layout, and the central panel comes last because it fills what is left. A bar is
 * sized from the content it had when last drawn; the frame loop asks after rendering whether that
 * still fits and, if not, draws again at once. Every begin call is paired with end_panel.
 */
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

// Keys of a bar's own storage: the height it asked for in this frame and its least height.
constexpr const char* ASKED_HEIGHT = "##bar-asked-height";
constexpr const char* MIN_HEIGHT = "##bar-min-height";

// Seeded with the window's own ID rather than the current ID stack, so the key can also be found
// outside that window's Begin and End.
ImGuiID bar_key(const ImGuiWindow& window, const char* key) {
    return ImHashStr(key, 0, window.ID);
}

// The height the bar's content took when it was last drawn, with its padding, at least
// `min_height`: a bar that wraps grows with its content.
float content_height(const ImGuiWindow& window, float min_height) {
    // The cursor span leaves out the padding, so it is added for top and bottom: content 30.5 with
    // padding 8 gives 46.5, floored to 46.
    const float content = window.DC.CursorMaxPos.y - window.DC.CursorStartPos.y;
    return std::floor(std::max(min_height, content + 2.0f * window.WindowPadding.y));
}

// Has to run before Begin, which resets the cursor positions that the measurement reads. A bar not
// drawn yet starts at its least height.
float bar_height(const char* name, float min_height) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr ? content_height(*window, min_height) : std::floor(min_height);
}

void begin_bar(const char* name, float min_height, bool top) {
    const float asked = bar_height(name, min_height);
    float height = asked;
    ImGuiViewportP* viewport = main_viewport();
    ImRect avail = viewport->GetBuildWorkRect();
    // Only the drawn height is limited to the space left; the unlimited one is stored below.
    // Otherwise a bar asking 60 with 40 left would never match its content and would cause
    // repaints without end.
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
    // The style's minimum window size could make the bar larger than the strip reserved for it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::Begin(name, nullptr, PANEL_FLAGS);
    ImGui::PopStyleVar(2);
    ImGuiWindow& window = *ImGui::GetCurrentWindow();
    window.StateStorage.SetFloat(bar_key(window, ASKED_HEIGHT), asked);
    window.StateStorage.SetFloat(bar_key(window, MIN_HEIGHT), min_height);
}

} // namespace

void begin_top_panel(const char* name, float min_height) {
    begin_bar(name, min_height, true);
}

void begin_bottom_panel(const char* name, float min_height) {
    begin_bar(name, min_height, false);
}

bool bars_need_another_frame() {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->Active) {
            // A window not drawn in this frame still holds old heights in its storage.
            continue;
        }
        const ImGuiStorage& storage = window->StateStorage;
        const float asked = storage.GetFloat(bar_key(*window, ASKED_HEIGHT), -1.0f);
        if (asked < 0.0f) {
            continue; // not a bar
        }
        const float min_height = storage.GetFloat(bar_key(*window, MIN_HEIGHT), 0.0f);
        // Both sides come from the same floored formula, so exact comparison settles: a bar that
        // asked 40 and wrapped to 58 differs once, then asks 58 and matches.
        if (content_height(*window, min_height) != asked) {
            return true;
        }
    }
    return false;
}

void begin_left_panel(const char* name, float default_width, float min_width) {
    ImGuiViewportP* viewport = main_viewport();
    ImRect avail = viewport->GetBuildWorkRect();
    // Taken before Begin and reused for the write below, since GetID depends on the current
    // window.
    ImGuiID width_key = ImGui::GetID(name);
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    float width = default_width;
    if (window != nullptr) {
        width = window->StateStorage.GetFloat(width_key, default_width);
    }
    // Leaves 40 units beside the panel, but the least width wins, which keeps the clamp's bounds
    // in order: with 200 available and a least width of 180, the limit is 180, not 160.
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
    // Replaces the content's clip rectangle, which would cut off the grip where it lies in the
    // padding.
    ImGui::PushClipRect(window->Pos, ImVec2(window->Pos.x + width, window->Pos.y + window->Size.y),
                        false);
    ImGui::InvisibleButton("##panel-grip", ImVec2(grip, window->Size.y));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (ImGui::IsItemActive()) {
        // This frame's size is already set, so the new width shows in the next one.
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

// ImGui needs End even when Begin reports a clipped window, so the begin functions ignore its
// result.
void end_panel() {
    ImGui::End();
}

} // namespace gui
