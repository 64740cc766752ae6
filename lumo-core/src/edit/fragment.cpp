/*
 * Cuts a range of characters out of a paragraph and strips the copy down to what a fragment may
 * hold. extract_fragment splits twice to isolate the range, passes each child to
 * clean_fragment_node and normalizes what is left. Text, spaces, tabs, line breaks and inline
 * containers stay, and containers lose their ids.
 */
#include "edit/edit_detail.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>

namespace lumo::edit {
namespace {

// Whether a node may stay in a fragment as it is, without looking inside it.
enum class Keep : std::uint8_t { No, AsIs, Container };

Keep fragment_keep(const Node& node) {
    switch (node.kind) {
    case NodeKind::Text:
    case NodeKind::CData:
        return Keep::AsIs;
    case NodeKind::Comment:
    case NodeKind::ProcessingInstruction:
        return Keep::No;
    case NodeKind::Element:
        break;
    }
    const Element& e = node.as_element();
    if (detail::is_text_element(e, "s") || detail::is_text_element(e, "tab") ||
        detail::is_text_element(e, "line-break")) {
        return Keep::AsIs;
    }
    return is_inline_container(e) ? Keep::Container : Keep::No;
}

} // namespace

// False means the node itself has to go, which is left to the caller; a container is cleaned in
// place at every depth and kept, even if it ends up without children.
bool clean_fragment_node(Node& node) {
    const Keep keep = fragment_keep(node);
    if (keep != Keep::Container) {
        return keep == Keep::AsIs;
    }
    // Each container is cleaned before the walk goes into it, so the walk meets only the
    // children that stay.
    auto clean = [](Element& container) {
        detail::remove_ids(container);
        std::erase_if(container.children,
                      [](const Node& child) { return fragment_keep(child) == Keep::No; });
    };
    clean(node.as_element());
    xml::walk(node.as_element(), [&](Node& child, std::size_t) {
        if (fragment_keep(child) != Keep::Container) {
            return xml::Walk::Over;
        }
        clean(child.as_element());
        return xml::Walk::Into;
    });
    return true;
}

std::expected<Element, EditRefusal> extract_fragment(const Element& paragraph, std::size_t from,
                                                     std::size_t to) {
    // The start is limited to the length of the paragraph. The second split counts from the start
    // of the rest: for 3 to 7 the first is at 3 and the second at 4. A reversed range uses 0, as
    // the unsigned subtraction would wrap around.
    const std::size_t len = char_count(paragraph);
    auto first = split_paragraph(paragraph, std::min(len, from));
    if (!first) {
        return std::unexpected(first.error());
    }
    Element rest = std::move(first->second);
    auto second = split_paragraph(rest, to > from ? to - from : 0);
    if (!second) {
        return std::unexpected(second.error());
    }
    Element piece = std::move(second->first);
    detail::remove_ids(piece);
    std::erase_if(piece.children, [](Node& child) { return !clean_fragment_node(child); });
    normalize_paragraph(piece);
    return piece;
}

} // namespace lumo::edit
