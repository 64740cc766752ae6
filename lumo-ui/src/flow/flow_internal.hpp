#pragma once
// Painting and scrolling helpers the flow's modules share.

#include "lumo-ui/flow.hpp"

#include <cfloat>
#include <imgui.h>

namespace lumo::flow::detail {

inline ImU32 im_color(text::Color c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}
inline text::Rect rect_of(ImVec2 min, ImVec2 max) {
    return text::Rect{{min.x, min.y}, {max.x, max.y}};
}
inline bool is(const Element& e, Ns ns, std::string_view local) {
    return e.name.ns.tag == ns && e.name.local == local;
}

// Adds vertical space (nothing for zero or less).
void add_space(float height);
// Takes an area of exactly that size at the cursor; returns its rectangle.
text::Rect allocate(float width, float height);
void line(FlowContext& context, const char* kind, text::Vec2 a, text::Vec2 b, text::Color color,
          float width);
void fill(FlowContext& context, const char* kind, const text::Rect& rect, text::Color color);
void scroll_to(FlowContext& context, const text::Rect& rect, float ratio);

// Guards the nesting depth of one layout step; `ok` is false below the deepest level shown.
struct DepthGuard {
    FlowContext& context;
    bool ok;
    explicit DepthGuard(FlowContext& c) : context(c), ok(c.depth < MAX_LAYOUT_DEPTH) {
        ++context.depth;
    }
    ~DepthGuard() { --context.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Steps over children of one container that earlier frames laid out, while they stay far from
// the visible part: the cursor moves, the window's reach grows, and the outline headings and the
// list counters change as laying them out did. Children in a row stepped over make one item.
class BlockSteps {
  public:
    BlockSteps(FlowContext& context, const Element& container);
    ~BlockSteps();
    BlockSteps(const BlockSteps&) = delete;
    BlockSteps& operator=(const BlockSteps&) = delete;

    // Whether child `i` was stepped over; when not, it is to be laid out between begin and end.
    bool step_over(std::size_t i, float width, ListCounters& counters);
    void begin(const ListCounters& counters);
    void end(std::size_t i, float width, const ListCounters& counters);

  private:
    void flush();

    FlowContext& context_;
    std::vector<screen_text::CachedBlock>* known_ = nullptr;
    float height_ = 0;
    float extent_ = -FLT_MAX; // nothing reached yet
    float top_ = 0;
    float left_ = 0;
    float furthest_ = 0;
    std::size_t headings_ = 0;
    ListCounters counters_before_;
};

} // namespace lumo::flow::detail
