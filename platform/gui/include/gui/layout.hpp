#pragma once
// What widgets of our own need of the current window's layout beyond ImGui's public functions:
// its clip and inner rectangles, measuring what a block lays out, laying out apart from the
// window's flow, and scrolling by a shift. The toolkit's internals stay behind these.

#include <imgui.h>
#include <memory>

namespace gui {

// A rectangle on the screen, in points.
struct ScreenRect {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// The current window's clip rectangle: the part of the screen its content shows in.
ScreenRect clip_rect();
// The current window's inner rectangle: the window without its title bar, menu bar and scroll
// bars.
ScreenRect inner_rect();

// Measuring a block: `begin_measure` takes where the cursor stands and puts the window's
// rightmost reach aside; `end_measure` tells how far down the cursor went since and how far
// right the items reached, then widens the window's reach that was put aside by the block's.
struct MeasureStart {
    float top = 0;
    float left = 0;
    float furthest = 0; // the window's reach before the block
};
struct BlockMeasure {
    float height = 0;
    bool reaches = false; // an item of the block counted for the window's reach
    float extent = 0;     // from the block's left edge to the rightmost such item
};
MeasureStart begin_measure();
BlockMeasure end_measure(const MeasureStart& start);

// The window's content reaches at least to `x` (on the screen) on the right: for content that
// was laid out before and is stepped over now.
void extend_reach_to(float x);

// Lays out apart from the window's flow while it lives, to measure what is laid out: the cursor
// moves to the start of a line at height `y` on the screen, without widening the window's
// content; at its end the cursor, the window's reach and the last item are as they were before,
// as if nothing had been laid out.
class LayoutApart {
  public:
    explicit LayoutApart(float y);
    ~LayoutApart();
    LayoutApart(const LayoutApart&) = delete;
    LayoutApart& operator=(const LayoutApart&) = delete;

  private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Moves the current window's scroll down by `dy` from the next frame on; a scroll asked for in
// this frame moves by as much.
void shift_scroll_y(float dy);

} // namespace gui
