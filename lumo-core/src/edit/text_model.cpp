/*
 * Reads an element tree as text and finds places in it by character offset. Plain text, character
 * count and link ranges come from the same inline walk, which sorts nodes into leaf kinds, while
 * runs are built by a shared helper and carry paths that lead back to the nodes. Offsets and
 * output strings are passed by reference and added to, so a caller can carry on from one element
 * to the next. The attribute helpers at the end change an element in place.
 */
#include "edit/edit_detail.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>

namespace lumo::edit {

using detail::Leaf;

std::optional<ContentPath> body_text_path(const Element& root) {
    return body_text_path(root.children);
}

// The path holds child indices in which every node counts, not just elements: an office:body at
// index 1 whose office:text is its first child gives {1, 0}.
std::optional<ContentPath> body_text_path(const std::vector<Node>& root_children) {
    for (std::size_t b = 0; b < root_children.size(); ++b) {
        const Node& body = root_children[b];
        if (!body.is_element() || !xml::has_name(body.as_element(), Ns::Office, "body")) {
            continue;
        }
        const auto& body_children = body.as_element().children;
        for (std::size_t t = 0; t < body_children.size(); ++t) {
            const Node& text = body_children[t];
            if (text.is_element() && xml::has_name(text.as_element(), Ns::Office, "text")) {
                return ContentPath{b, t};
            }
        }
        return std::nullopt; // a later office:body is not looked at
    }
    return std::nullopt;
}

const Element* body_text(const Element& root) {
    const std::optional<ContentPath> path = body_text_path(root);
    return path ? xml::element_at(root, *path) : nullptr;
}

Element* body_text(Element& root) {
    // The cast only takes off the const added for the call, as the caller's root is mutable.
    return const_cast<Element*>(body_text(static_cast<const Element&>(root)));
}

// Appends to out without clearing it. Containers add nothing themselves, as the walk delivers
// their contents as separate leaves.
void append_plain_text(const Element& element, std::string& out) {
    detail::walk_inline(
        element,
        [&](const Node& node, Leaf kind, std::size_t) {
            switch (kind) {
            case Leaf::Text:
                out += node.text;
                break;
            case Leaf::Spaces:
                out.append(static_cast<std::size_t>(xml::space_count(node.as_element())), ' ');
                break;
            case Leaf::Tab:
                out += '\t';
                break;
            case Leaf::LineBreak:
                out += '\n';
                break;
            case Leaf::Other:
            case Leaf::Markup:
            case Leaf::OpenContainer:
                break;
            }
        },
        [](const Element&, std::size_t) {}, [](const Element&) {});
}

std::string plain_text(const Element& element) {
    std::string out;
    append_plain_text(element, out);
    return out;
}

std::size_t char_count(const Element& element) {
    std::size_t count = 0;
    detail::walk_inline(
        element,
        [&](const Node& node, Leaf kind, std::size_t) {
            // Space counts come from the document and can be huge, so the sum stops at its maximum
            // instead of wrapping round to a small number.
            count = xml::saturating_add(count, detail::leaf_length(node, kind));
        },
        [](const Element&, std::size_t) {}, [](const Element&) {});
    return count;
}

void collect_runs(const Element& element, ContentPath& prefix, std::size_t& offset,
                  std::vector<TextRun>& runs) {
    detail::append_runs(element, prefix, offset, runs, detail::MarkupRuns::Skip);
}

// Starting from an empty prefix and offset 0 makes each run's path and start relative to this
// paragraph, as node_at(paragraph, run.path) expects.
std::vector<TextRun> paragraph_runs(const Element& paragraph) {
    std::vector<TextRun> runs;
    ContentPath prefix;
    std::size_t offset = 0;
    collect_runs(paragraph, prefix, offset, runs);
    return runs;
}

// Collects headings that are direct children of the element or lie within text:section elements,
// however deeply nested. Other elements are stepped over, so a heading inside a list or table is
// not listed.
void collect_outline(const Element& element, std::vector<OutlineEntry>& entries) {
    xml::walk(element, [&](const Node& child, std::size_t) {
        if (!child.is_element()) {
            return xml::Walk::Over;
        }
        const Element& e = child.as_element();
        if (detail::is_text_element(e, "section")) {
            return xml::Walk::Into;
        }
        if (detail::is_text_element(e, "h")) {
            auto level = xml::attribute_usize(e.attributes, Ns::Text, "outline-level");
            std::uint64_t value = level.value_or(1);
            // Keeps the level within 1 to 10, which also makes the narrowing cast below lossless:
            // 0 becomes 1 and 14 becomes 10.
            value = std::clamp<std::uint64_t>(value == 0 ? 1 : value, 1, 10);
            entries.push_back({xml::text_content(e), static_cast<std::uint8_t>(value)});
        }
        return xml::Walk::Over;
    });
}

// Records the character range of each text:a that has an href. With offset at 10 on entry, two
// characters before the link and two inside it give the range 12 to 14. A link is added when its
// container closes, so one nested in another comes first.
void collect_links(const Element& element, std::size_t& offset, std::vector<LinkRange>& links) {
    std::vector<std::size_t> starts;
    detail::walk_inline(
        element,
        [&](const Node& node, Leaf kind, std::size_t) {
            offset = xml::saturating_add(offset, detail::leaf_length(node, kind));
        },
        [&](const Element&, std::size_t) { starts.push_back(offset); },
        [&](const Element& container) {
            // Each container pushed a start on opening, so it has to be popped before the check
            // for a link, or later closings would take the wrong start.
            const std::size_t start = starts.back();
            starts.pop_back();
            if (!detail::is_text_element(container, "a")) {
                return;
            }
            if (auto href = xml::attribute(container.attributes, Ns::Xlink, "href")) {
                links.push_back({start, offset, std::string(*href)});
            }
        });
}

// Removes the first attribute with this namespace and local name, whatever its prefix, and returns
// its value, or nothing if there is none.
std::optional<std::string> take_attribute(Element& element, const Namespace& ns,
                                          std::string_view local) {
    auto& attributes = element.attributes;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it->name.ns == ns && it->name.local == local) {
            // The value is moved out first because erasing destroys or overwrites the attribute.
            std::string value = std::move(it->value);
            attributes.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

// The prefix is part of the match here, unlike in take_attribute. An existing attribute keeps its
// position and gets the new value; otherwise one is added at the end.
void set_attribute(Element& element, QName name, std::string value) {
    for (Attribute& attribute : element.attributes) {
        if (attribute.name.ns == name.ns && attribute.name.local == name.local &&
            attribute.name.prefix == name.prefix) {
            attribute.value = std::move(value);
            return;
        }
    }
    element.attributes.push_back({std::move(name), std::move(value)});
}

void set_attribute_str(Element& element, const QName& name, std::string_view value) {
    set_attribute(element, name, std::string(value));
}

} // namespace lumo::edit
