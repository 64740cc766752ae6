/*
 * Measures and moves the layout of the current ImGui window by working on its cursor state
 * directly. It needs a window that has begun, and a measurement or a LayoutApart must end in the
 * window where it started.
 */
#include "gui/layout.hpp"

#include <algorithm>
#include <cfloat>
#include <imgui_internal.h>

namespace gui {

namespace {

ScreenRect screen_rect(const ImRect& r) {
    return ScreenRect{r.Min, r.Max};
}

} // namespace

ScreenRect clip_rect() {
    return screen_rect(ImGui::GetCurrentWindow()->ClipRect);
}

ScreenRect inner_rect() {
    return screen_rect(ImGui::GetCurrentWindow()->InnerRect);
}

MeasureStart begin_measure() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    MeasureStart start{window->DC.CursorPos.y, window->DC.CursorPos.x, window->DC.CursorMaxPos.x};
    // Lowered so that `end_measure` sees only what the block itself reaches. Without that call the
    // window would lose its earlier reach.
    window->DC.CursorMaxPos.x = -FLT_MAX;
    return start;
}

BlockMeasure end_measure(const MeasureStart& start) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    BlockMeasure m;
    m.height = window->DC.CursorPos.y - start.top;
    m.reaches = window->DC.CursorMaxPos.x != -FLT_MAX;
    // With left at 10, an earlier reach of 300 and a block reaching 210, the extent is 200 and the
    // window's reach returns to 300. A block that placed nothing has extent 0.
    m.extent = m.reaches ? window->DC.CursorMaxPos.x - start.left : 0.0f;
    window->DC.CursorMaxPos.x = std::max(start.furthest, window->DC.CursorMaxPos.x);
    return m;
}

void extend_reach_to(float x) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, x);
}

// The maximum positions are saved too, so that what is drawn apart does not enlarge the window's
// content.
struct LayoutApart::Saved {
    ImVec2 pos, prev_line, max, ideal_max, line_size, prev_line_size;
    float base_offset, prev_base_offset;
    ImGuiLastItemData last_item;
};

LayoutApart::LayoutApart(float y) {
    ImGuiWindowTempData& dc = ImGui::GetCurrentWindow()->DC;
    saved_ = std::make_unique<Saved>(Saved{dc.CursorPos, dc.CursorPosPrevLine, dc.CursorMaxPos,
                                           dc.IdealMaxPos, dc.CurrLineSize, dc.PrevLineSize,
                                           dc.CurrLineTextBaseOffset, dc.PrevLineTextBaseOffset,
                                           GImGui->LastItemData});
    dc.CursorPos.y = y;
    // SameLine continues from the previous line's position, so that moves along.
    dc.CursorPosPrevLine = dc.CursorPos;
}

LayoutApart::~LayoutApart() {
    ImGuiWindowTempData& dc = ImGui::GetCurrentWindow()->DC;
    dc.CursorPos = saved_->pos;
    dc.CursorPosPrevLine = saved_->prev_line;
    dc.CursorMaxPos = saved_->max;
    dc.IdealMaxPos = saved_->ideal_max;
    dc.CurrLineSize = saved_->line_size;
    dc.PrevLineSize = saved_->prev_line_size;
    dc.CurrLineTextBaseOffset = saved_->base_offset;
    dc.PrevLineTextBaseOffset = saved_->prev_base_offset;
    GImGui->LastItemData = saved_->last_item;
}

void shift_scroll_y(float dy) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // FLT_MAX means no scroll is pending. A pending target is shifted rather than replaced: with
    // scroll 100, target 400 and dy 20 it becomes 420, not 120. Two shifts in one frame add up the
    // same way.
    if (window->ScrollTarget.y != FLT_MAX) {
        window->ScrollTarget.y += dy;
    } else {
        ImGui::SetScrollY(window->Scroll.y + dy);
    }
}

} // namespace gui
