// Links on the page: which targets are followed, and the character under the pointer.

#include "flow_internal.hpp"

#include <algorithm>

namespace lumo::flow {

namespace {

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
    if (hit.index > 0 && galley.cursor_rect(hit.index, hit.prefer_next_row).min.x > point.x) {
        return hit.index - 1;
    }
    return hit.index;
}

const edit::LinkRange* link_at(const std::vector<edit::LinkRange>& links, std::size_t offset) {
    for (const edit::LinkRange& link : links) {
        if (link.start <= offset && offset < link.end) {
            return &link;
        }
    }
    return nullptr;
}

} // namespace lumo::flow
