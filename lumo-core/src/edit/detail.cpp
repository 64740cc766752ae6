#include "edit/edit_detail.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>

namespace lumo::edit::detail {

bool remove_at(Element& base, std::span<const std::size_t> path) {
    if (path.empty()) {
        return false;
    }
    Element* parent = xml::element_at(base, path.first(path.size() - 1));
    if (parent == nullptr || path.back() >= parent->children.size()) {
        return false;
    }
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(path.back()));
    return true;
}

bool is_text_element(const Element& element, std::string_view local) {
    return element.name.ns.tag == Ns::Text && element.name.local == local;
}

void demote_cdata_if_unwritable(Node& node) {
    if (node.kind == NodeKind::CData && node.text.find("]]>") != std::string::npos) {
        node.kind = NodeKind::Text;
    }
}

bool is_id_attribute(const Attribute& attribute) {
    if (attribute.name.local != "id") {
        return false;
    }
    return attribute.name.ns.tag == Ns::Text || attribute.name.prefix == "xml";
}

void remove_ids(Element& element) {
    std::erase_if(element.attributes, is_id_attribute);
}

Leaf classify(const Node& node) {
    switch (node.kind) {
    case NodeKind::Text:
    case NodeKind::CData:
        return Leaf::Text;
    case NodeKind::Comment:
    case NodeKind::ProcessingInstruction:
        return Leaf::Markup;
    case NodeKind::Element:
        break;
    }
    const Element& e = node.as_element();
    if (e.name.ns.tag == Ns::Text) {
        if (e.name.local == "s") {
            return Leaf::Spaces;
        }
        if (e.name.local == "tab") {
            return Leaf::Tab;
        }
        if (e.name.local == "line-break") {
            return Leaf::LineBreak;
        }
        if (!e.children.empty() && is_inline_container(e)) {
            return Leaf::OpenContainer;
        }
    }
    return Leaf::Other;
}

std::size_t leaf_length(const Node& node, Leaf leaf) {
    switch (leaf) {
    case Leaf::Text:
        return utf8::count(node.text);
    case Leaf::Spaces:
        return static_cast<std::size_t>(xml::space_count(node.as_element()));
    case Leaf::Tab:
    case Leaf::LineBreak:
        return 1;
    case Leaf::Other:
    case Leaf::Markup:
    case Leaf::OpenContainer:
        return 0;
    }
    return 0;
}

std::size_t inline_depth(const Element& element, std::size_t limit) {
    struct Frame {
        const Element* element;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({&element, 0});
    std::size_t deepest = 0;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.element->children.size()) {
            stack.pop_back();
            continue;
        }
        const Node& child = top.element->children[top.next++];
        // The children of the element on top of `stack` are at depth stack.size().
        deepest = std::max(deepest, stack.size());
        if (deepest > limit) {
            return limit + 1;
        }
        if (is_open_container(child)) {
            stack.push_back({&child.as_element(), 0});
        }
    }
    return deepest;
}

bool too_deep(const Element& paragraph) {
    return inline_depth(paragraph, MAX_INLINE_DEPTH) > MAX_INLINE_DEPTH;
}

bool too_deep(std::span<const Node> nodes) {
    for (const Node& node : nodes) {
        if (is_open_container(node) &&
            inline_depth(node.as_element(), MAX_INLINE_DEPTH) >= MAX_INLINE_DEPTH) {
            return true;
        }
    }
    return false;
}

namespace {

RunKind run_kind(Leaf leaf) {
    switch (leaf) {
    case Leaf::Text:
        return RunKind::Text;
    case Leaf::Spaces:
        return RunKind::Spaces;
    case Leaf::Tab:
        return RunKind::Tab;
    case Leaf::LineBreak:
        return RunKind::LineBreak;
    case Leaf::Other:
    case Leaf::Markup:
    case Leaf::OpenContainer:
        break;
    }
    return RunKind::Other;
}

} // namespace

void append_runs(const Element& element, ContentPath& prefix, std::size_t& offset,
                 std::vector<TextRun>& runs, MarkupRuns markup) {
    walk_inline(
        element,
        [&](const Node& node, Leaf kind, std::size_t index) {
            if (kind == Leaf::Markup && markup == MarkupRuns::Skip) {
                return;
            }
            const std::size_t length = leaf_length(node, kind);
            prefix.push_back(index);
            runs.push_back({run_kind(kind), length, prefix, offset});
            prefix.pop_back();
            offset = xml::saturating_add(offset, length);
        },
        [&](const Element&, std::size_t index) { prefix.push_back(index); },
        [&](const Element&) { prefix.pop_back(); });
}

std::vector<TextRun> split_runs(const Element& paragraph) {
    std::vector<TextRun> runs;
    ContentPath prefix;
    std::size_t offset = 0;
    append_runs(paragraph, prefix, offset, runs, MarkupRuns::List);
    return runs;
}

} // namespace lumo::edit::detail
