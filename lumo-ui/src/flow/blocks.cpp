// The block walk, one paragraph or heading, soft page breaks and internal link targets.

#include "flow_internal.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace lumo::flow {

using detail::is;

namespace detail {

void add_space(float height) {
    // On whole points: the toolkit truncates the cursor toward zero, so a fraction would round
    // down below the window's top and up above it, and a block would measure differently in
    // place than where it is measured ahead.
    height = std::round(height);
    if (height > 0) {
        ImGui::Dummy(ImVec2(0.0f, height));
    }
}

text::Rect allocate(float width, float height) {
    // The toolkit places items on whole points; a box taller than its area would overlap the next.
    height = std::ceil(height);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    return rect_of(pos, ImVec2(pos.x + width, pos.y + height));
}

void line(FlowContext& context, const char* kind, text::Vec2 a, text::Vec2 b, text::Color color,
          float width) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, a.y), ImVec2(b.x, b.y), im_color(color), width);
    if (context.trace != nullptr) {
        context.trace->shapes.push_back({kind, {a, b}, color, width});
    }
}

void fill(FlowContext& context, const char* kind, const text::Rect& rect, text::Color color) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.min.x, rect.min.y),
                                              ImVec2(rect.max.x, rect.max.y), im_color(color));
    if (context.trace != nullptr) {
        context.trace->shapes.push_back({kind, rect, color, 0.0f});
    }
}

void scroll_to(FlowContext& context, const text::Rect& rect, float ratio) {
    ImVec2 window = ImGui::GetWindowPos();
    float y = ratio <= 0.0f ? rect.min.y : (rect.min.y + rect.max.y) * 0.5f;
    ImGui::SetScrollFromPosY(y - window.y, ratio);
    if (ratio > 0.0f) {
        float x = (rect.min.x + rect.max.x) * 0.5f;
        ImGui::SetScrollFromPosX(x - window.x, ratio);
    }
    // The scroll shows in the next frame: without it, what this frame drew under the pointer
    // before the scroll (a link's tooltip) would stay on the screen.
    context.frame.request_repaint();
    if (context.trace != nullptr) {
        context.trace->scrolls.push_back({rect, ratio});
    }
}

namespace {

// Blocks farther than this from the clip rectangle may be stepped over.
constexpr float STEP_OVER_MARGIN = 64.0f;

// Whether a block laid out before may be stepped over in this frame: nothing in the frame asks
// to scroll to something inside it, the editor's selection does not touch it (its blocks must be
// recorded), and it lies wholly outside the visible part with the same list counters before it.
bool may_step_over(const FlowContext& context, const screen_text::CachedBlock& block, float width,
                   const ListCounters& counters, float top) {
    if (!block.measured || block.width != width || context.heading_target || context.jump_target ||
        context.copied != nullptr || (context.find != nullptr && context.find->scroll_to_current)) {
        return false;
    }
    if (context.editor != nullptr && context.editor->selection) {
        auto inside = [&](const richedit::BlockPath& path) {
            return path.size() >= context.block_path.size() &&
                   std::equal(context.block_path.begin(), context.block_path.end(), path.begin());
        };
        if (inside(context.editor->selection->anchor.path) ||
            inside(context.editor->selection->cursor.path)) {
            return false;
        }
    }
    const gui::ScreenRect clip = gui::clip_rect();
    bool outside =
        top + block.height < clip.min.y - STEP_OVER_MARGIN || top > clip.max.y + STEP_OVER_MARGIN;
    for (const auto& [band_top, band_bottom] : context.cursor_bands) {
        if (top < band_bottom && top + block.height > band_top) {
            return false;
        }
    }
    return outside && block.counters_before == counters;
}

} // namespace

BlockSteps::BlockSteps(FlowContext& context, const Element& container, StepKind kind)
    : context_(context), container_(container), kind_(kind) {
    // Blocks of frames standing in paragraphs are copies made anew in every frame: their
    // addresses say nothing, so they are neither kept nor stepped over.
    if (!context.read_only) {
        known_ = &context.screen.paragraphs.blocks[&container];
        known_->resize(container.children.size());
    }
}

BlockSteps::~BlockSteps() {
    flush();
}

bool BlockSteps::step_over(std::size_t i, float width, ListCounters& counters) {
    // Blocks measured ahead in a frame's budget are not what its walk looks at.
    if (!context_.measuring_ahead) {
        ++context_.screen.paragraphs.stepped;
    }
    if (known_ == nullptr || i >= known_->size()) {
        return false;
    }
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // The cursor stands where it would if the blocks stepped over so far had been laid out.
    const float top = cursor.y + height_;
    const screen_text::CachedBlock& block = (*known_)[i];
    if (!may_step_over(context_, block, width, counters, top)) {
        flush();
        return false;
    }
    height_ += block.height;
    if (block.reaches) {
        extent_ = std::max(extent_, cursor.x + block.extent);
    }
    context_.heading_count += block.headings;
    counters = block.counters_after;
    return true;
}

bool BlockSteps::laid_out(const Node& child) const {
    if (!child.is_element()) {
        return false;
    }
    const Element& e = child.as_element();
    switch (kind_) {
    case StepKind::ListItems:
        return is(e, Ns::Text, "list-item") || is(e, Ns::Text, "list-header");
    case StepKind::Rows:
        return e.name.ns.tag == Ns::Table;
    case StepKind::Blocks:
        break;
    }
    return true;
}

screen_text::BlockSums* BlockSteps::sums() {
    // A record that changes in this frame lies before the children still to come: the sums of
    // those stay right, while the frame goes on.
    if (sums_tried_) {
        return sums_;
    }
    sums_tried_ = true;
    auto& all = context_.screen.paragraphs.sums;
    if (auto it = all.find(&container_); it != all.end() && !it->second.stale) {
        sums_ = &it->second;
        return sums_;
    }
    // Summed once every child was laid out, each with the counters the one before it left.
    const std::vector<Node>& children = container_.children;
    screen_text::BlockSums made;
    made.tops.assign(children.size() + 1, 0.0);
    made.headings.assign(children.size() + 1, 0);
    made.last_laid_out.assign(children.size() + 1, 0);
    const screen_text::CachedBlock* before = nullptr;
    for (std::size_t i = 0; i < children.size(); ++i) {
        made.tops[i + 1] = made.tops[i];
        made.headings[i + 1] = made.headings[i];
        made.last_laid_out[i + 1] = made.last_laid_out[i];
        if (!laid_out(children[i])) {
            continue;
        }
        const screen_text::CachedBlock& r = (*known_)[i];
        if (!r.measured || (before != nullptr && r.counters_before != before->counters_after)) {
            return nullptr;
        }
        made.tops[i + 1] += r.height;
        made.headings[i + 1] += r.headings;
        made.last_laid_out[i + 1] = i + 1;
        if (r.reaches) {
            made.extent = made.reaches ? std::max(made.extent, r.extent) : r.extent;
            made.reaches = true;
        }
        before = &r;
    }
    sums_ = &(all[&container_] = std::move(made));
    return sums_;
}

std::size_t BlockSteps::skip(std::size_t i, ListCounters& counters) {
    // Few children are stepped over one by one as cheaply.
    constexpr std::size_t MANY = 32;
    if (known_ == nullptr || known_->size() < MANY || i >= known_->size() ||
        context_.heading_target || context_.jump_target || context_.copied != nullptr ||
        (context_.find != nullptr && context_.find->scroll_to_current) ||
        (*known_)[i].counters_before != counters) {
        return i;
    }
    const screen_text::BlockSums* s = sums();
    if (s == nullptr) {
        return i;
    }
    // The run ends before a child holding an end of the editor's selection.
    std::size_t limit = known_->size();
    if (context_.editor != nullptr && context_.editor->selection) {
        const std::size_t depth = context_.block_path.size() - 1;
        for (const richedit::BlockPath* path :
             {&context_.editor->selection->anchor.path, &context_.editor->selection->cursor.path}) {
            if (path->size() > depth &&
                std::equal(context_.block_path.begin(), context_.block_path.begin() + depth,
                           path->begin()) &&
                (*path)[depth] >= i) {
                limit = std::min(limit, (*path)[depth]);
            }
        }
    }
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const gui::ScreenRect clip = gui::clip_rect();
    const double origin = static_cast<double>(cursor.y + height_) - s->tops[i];
    // ... and before the first child reaching into a range kept around the editor's cursor.
    for (const auto& [band_top, band_bottom] : context_.cursor_bands) {
        if (band_bottom <= origin + s->tops[i]) {
            continue;
        }
        const auto reaching =
            std::upper_bound(s->tops.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             s->tops.begin() + static_cast<std::ptrdiff_t>(limit) + 1,
                             static_cast<double>(band_top) - origin);
        limit = std::min(limit, static_cast<std::size_t>(reaching - s->tops.begin()) - 1);
    }
    std::size_t j = i;
    if (origin + s->tops[i] > clip.max.y + STEP_OVER_MARGIN) {
        j = limit; // all below the view
    } else {
        // Those whose bottom lies above the view.
        const double above = clip.min.y - STEP_OVER_MARGIN - origin;
        const auto first_reaching =
            std::lower_bound(s->tops.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             s->tops.begin() + static_cast<std::ptrdiff_t>(limit) + 1, above);
        j = static_cast<std::size_t>(first_reaching - s->tops.begin()) - 1;
    }
    if (j <= i + 1) {
        return i; // one child is stepped over as well one by one
    }
    height_ += static_cast<float>(s->tops[j] - s->tops[i]);
    if (s->reaches) {
        extent_ = std::max(extent_, cursor.x + s->extent);
    }
    context_.heading_count += s->headings[j] - s->headings[i];
    if (const std::size_t last = s->last_laid_out[j]; last > i) {
        counters = (*known_)[last - 1].counters_after;
    }
    return j;
}

void BlockSteps::flush() {
    if (height_ > 0) {
        ImGui::Dummy(ImVec2(0.0f, height_));
    }
    gui::extend_reach_to(extent_);
    height_ = 0;
    extent_ = -FLT_MAX;
}

void BlockSteps::begin(const ListCounters& counters) {
    // Measured for the frames to come: the cursor's advance, and how far right the block
    // reached, with the window's furthest point put aside meanwhile.
    measure_ = gui::begin_measure();
    headings_ = context_.heading_count;
    counters_before_ = counters;
}

void BlockSteps::end(std::size_t i, float width, const ListCounters& counters) {
    const gui::BlockMeasure m = gui::end_measure(measure_);
    screen_text::CachedBlock measured;
    measured.measured = true;
    measured.width = width;
    measured.height = m.height;
    measured.reaches = m.reaches;
    measured.extent = m.extent;
    measured.headings = context_.heading_count - headings_;
    measured.counters_before = std::move(counters_before_);
    measured.counters_after = counters;
    if (known_ != nullptr && i < known_->size()) {
        screen_text::CachedBlock& kept = (*known_)[i];
        const bool same = kept.measured && kept.width == measured.width &&
                          kept.height == measured.height && kept.reaches == measured.reaches &&
                          kept.extent == measured.extent && kept.headings == measured.headings &&
                          kept.counters_before == measured.counters_before &&
                          kept.counters_after == measured.counters_after;
        if (!same) {
            auto& all = context_.screen.paragraphs.sums;
            if (auto it = all.find(&container_); it != all.end()) {
                it->second.stale = true;
            }
            kept = std::move(measured);
        }
    }
}

} // namespace detail

text::Color opaque(Rgb rgb) {
    return text::Color{rgb.red, rgb.green, rgb.blue, 255};
}

text::Color faded(text::Color c, float factor) {
    auto f = [factor](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(v) * factor));
    };
    return text::Color{f(c.r), f(c.g), f(c.b), f(c.a)};
}

std::optional<text::MinimumContrast> readable_over(const FlowContext& context,
                                                   const std::optional<Rgb>& background) {
    if (!context.backdrop) {
        return std::nullopt;
    }
    return text::MinimumContrast{background ? opaque(*background) : *context.backdrop};
}

namespace {

void page_break_rule(FlowContext& context, float width) {
    float space = PAGE_BREAK_SPACE * context.zoom;
    detail::add_space(space);
    text::Rect r = detail::allocate(width, 1.0f);
    float y = (r.min.y + r.max.y) * 0.5f;
    detail::line(context, "rule", {r.min.x, y}, {r.max.x, y}, faded(context.text_color, 0.3f),
                 1.0f);
    detail::add_space(space);
}

} // namespace

void layout_child(FlowContext& context, const Element& child, ListCounters& counters, float width) {
    bool outline_scope = context.outline_scope;
    if (is(child, Ns::Text, "p") || is(child, Ns::Text, "h")) {
        layout_paragraph(context, child, std::nullopt, width);
    } else if (is(child, Ns::Text, "list")) {
        bool continues = xml::attribute(child.attributes, Ns::Text, "continue-numbering") ==
                             std::optional<std::string_view>("true") ||
                         xml::attribute(child.attributes, Ns::Text, "continue-list").has_value();
        if (!continues) {
            counters.clear();
        }
        context.outline_scope = false;
        layout_list(context, child, 0, std::nullopt, width, counters);
    } else if (is(child, Ns::Text, "soft-page-break")) {
        page_break_rule(context, width);
    } else if (is(child, Ns::Table, "table")) {
        context.outline_scope = false;
        layout_table(context, child, width);
    } else if (is(child, Ns::Draw, "frame")) {
        context.outline_scope = false;
        layout_frame(context, child, width);
    } else if (edit::is_block_container(child)) {
        // Only sections keep their headings in the outline.
        context.outline_scope = outline_scope && is(child, Ns::Text, "section");
        layout_blocks(context, child, counters, width);
    }
    context.outline_scope = outline_scope;
}

void layout_blocks(FlowContext& context, const Element& container, ListCounters& counters,
                   float width) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    // The body's own walk (the only one whose path is empty), and those of large sections in it.
    if (!context.read_only &&
        (context.block_path.empty() || detail::lays_out_by_index(context, container))) {
        detail::layout_indexed_blocks(context, container, counters, width);
        return;
    }
    detail::BlockSteps steps(context, container);
    steps.walk(width, counters,
               [&](const Element& child) { layout_child(context, child, counters, width); });
}

bool is_link_target(const Element& element, std::string_view target) {
    constexpr std::string_view outline = "|outline";
    if (target.size() >= outline.size() && target.ends_with(outline)) {
        if (!is(element, Ns::Text, "h")) {
            return false;
        }
        std::string content;
        xml::append_text_content(element, content);
        return xml::trim_unicode_space(content) ==
               xml::trim_unicode_space(target.substr(0, target.size() - outline.size()));
    }
    return !xml::walk(element, [&](const Node& node, std::size_t) {
        if (!node.is_element()) {
            return xml::Walk::Over;
        }
        const Element& child = node.as_element();
        if ((is(child, Ns::Text, "bookmark") || is(child, Ns::Text, "bookmark-start")) &&
            xml::attribute(child.attributes, Ns::Text, "name") ==
                std::optional<std::string_view>(target)) {
            return xml::Walk::Stop;
        }
        return xml::Walk::Into;
    });
}

} // namespace lumo::flow
