// Links on the page: which targets are followed, and the character under the pointer.

#include "flow_internal.hpp"

#include <algorithm>

namespace lumo::flow {

namespace {

// Only A to Z are folded, whatever the locale; other bytes must match exactly. The sizes are
// compared first because std::equal takes no end for `b` and would read past a shorter one.
bool equal_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

LinkTarget classify_link(std::string_view target) {
    if (target.starts_with('#')) {
        if (target.size() == 1) {
            return {};
        }
        return {LinkKind::Internal, target.substr(1)};
    }
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    const std::string_view scheme = target.substr(0, colon);
    for (std::string_view known : LINK_SCHEMES) {
        if (equal_ascii_case(scheme, known)) {
            return {LinkKind::External, {}};
        }
    }
    return {};
}

std::size_t char_under(const text::Galley& galley, text::Vec2 point) {
    const text::Hit hit = galley.nearest(point);
    // With boundaries 4 at x = 40 and 5 at x = 50, a point at x = 47 is nearest to 5, which lies
    // right of it, so the character is 4. Passing on the hit's row preference measures a boundary
    // at a row break on the row that was hit.
    if (hit.index > 0 && galley.cursor_rect(hit.index, hit.prefer_next_row).min.x > point.x) {
        return hit.index - 1;
    }
    return hit.index;
}

const edit::LinkRange* link_at(const std::vector<edit::LinkRange>& links, std::size_t offset) {
    for (const edit::LinkRange& link : links) {
        // The end is exclusive: with links at 3 to 7 and 7 to 9, offset 7 belongs to the second.
        if (link.start <= offset && offset < link.end) {
            return &link;
        }
    }
    return nullptr;
}

} // namespace lumo::flow

namespace lumo::flow::detail {

void follow_links(FlowContext& context, const EditedParagraph& edited, bool editing) {
    const BoxPointer& pointer = edited.pointer;
    if ((!pointer.hovered && !pointer.released) || !ImGui::IsMousePosValid()) {
        return;
    }
    const ImVec2 point = ImGui::GetIO().MousePos;
    const screen_text::CachedParagraph& paragraph = edited.paragraph;
    const std::size_t under =
        char_under(*paragraph.galley, {point.x - edited.origin.x, point.y - edited.origin.y});
    // Links are kept in model offsets, which differ from display indices: after a leading tab,
    // shown as four spaces, display index 4 is model offset 1.
    const edit::LinkRange* link =
        link_at(paragraph.links, richedit::span_map::display_to_model(paragraph.spans, under));
    if (link == nullptr) {
        return;
    }
    const LinkTarget target = classify_link(link->target);
    if (target.kind == LinkKind::Ignored) {
        return;
    }
    const bool activatable = !editing || ImGui::GetIO().KeyCtrl;
    // In edit mode without Ctrl the tooltip still shows the target, but the pointer keeps its
    // shape because a click would not follow the link.
    if (pointer.hovered) {
        if (activatable) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        ImGui::SetTooltip("%s", link->target.c_str());
    }
    // A press and release that stayed within the drag threshold: a drag selects text instead.
    const ImGuiIO& io = ImGui::GetIO();
    // Both sides are squared distances. The left one is the farthest the pointer got from the
    // press, so a drag that returns to its start is still no click.
    const bool clicked = pointer.released && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] <
                                                 io.MouseDragThreshold * io.MouseDragThreshold;
    if (!activatable || !clicked) {
        return;
    }
    if (target.kind == LinkKind::Internal) {
        // `jump` points into the paragraph's own link text, so the context gets its own copy.
        context.clicked_target = std::string(target.jump);
    } else {
        context.frame.open_url(link->target);
    }
}

} // namespace lumo::flow::detail
