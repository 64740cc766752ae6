// The block walk, one paragraph or heading, soft page breaks and internal link targets.

#include "flow_internal.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::flow {

using detail::is;

namespace detail {

void add_space(float height) {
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
    if (context.trace != nullptr) {
        context.trace->scrolls.push_back({rect, ratio});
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

void layout_blocks(FlowContext& context, const Element& container, ListCounters& counters,
                   float width) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    const std::vector<Node>& children = container.children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i].is_element()) {
            continue;
        }
        const Element& child = children[i].as_element();
        context.block_path.push_back(i);
        bool outline_scope = context.outline_scope;
        if (is(child, Ns::Text, "p") || is(child, Ns::Text, "h")) {
            layout_paragraph(context, child, std::nullopt, width);
        } else if (is(child, Ns::Text, "list")) {
            bool continues =
                xml::attribute(child.attributes, Ns::Text, "continue-numbering") ==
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
        context.block_path.pop_back();
    }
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
    // Depth first in document order, without recursion: documents may nest very deeply.
    std::vector<std::pair<const Element*, std::size_t>> stack{{&element, 0}};
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        if (next >= parent->children.size()) {
            stack.pop_back();
            continue;
        }
        const Node& node = parent->children[next++];
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        if ((is(child, Ns::Text, "bookmark") || is(child, Ns::Text, "bookmark-start")) &&
            xml::attribute(child.attributes, Ns::Text, "name") ==
                std::optional<std::string_view>(target)) {
            return true;
        }
        stack.emplace_back(&child, 0);
    }
    return false;
}

} // namespace lumo::flow
