// The collected structure tree and its conversion into the writer's tag tree.

#include "lumo-pdf/tags.hpp"

#include <utility>

namespace lumo::pdf::tags {

namespace {

// Appends to `out` what the children of node `index` contribute. Holders below it give their
// own children in their place. Nesting follows the model's, which is bounded.
void contribute(const std::vector<TagNode>& nodes, std::size_t index, const ContentMap& content,
                std::vector<::pdf::TagChild>& out) {
    for (const TagChild& child : nodes[index].children) {
        if (const ContentId* id = std::get_if<ContentId>(&child)) {
            if (*id < content.size() && content[*id]) {
                std::visit([&out](const auto& handle) { out.emplace_back(handle); }, *content[*id]);
            }
            continue;
        }
        const std::size_t ref = std::get<NodeRef>(child).index;
        if (!nodes[ref].tag) {
            contribute(nodes, ref, content, out);
        } else if (std::optional<::pdf::TagGroup> group = build_tag_tree(nodes, ref, content)) {
            out.emplace_back(std::move(*group));
        }
    }
}

} // namespace

std::size_t push_node(std::vector<TagNode>& nodes, std::vector<std::size_t>& roots,
                      std::optional<std::size_t> parent, ::pdf::Tag tag) {
    nodes.push_back(TagNode{std::move(tag), {}});
    const std::size_t index = nodes.size() - 1;
    if (parent) {
        nodes[*parent].children.emplace_back(NodeRef{index});
    } else {
        roots.push_back(index);
    }
    return index;
}

std::size_t push_label(std::vector<TagNode>& nodes, std::size_t parent) {
    const bool in_note = nodes[parent].tag && nodes[parent].tag->kind == ::pdf::TagKind::Note;
    TagNode label;
    if (!in_note) {
        label.tag = ::pdf::Tag::simple(::pdf::TagKind::Lbl);
    }
    nodes.push_back(std::move(label));
    const std::size_t index = nodes.size() - 1;
    nodes[parent].children.emplace_back(NodeRef{index});
    return index;
}

bool has_content(const std::vector<TagNode>& nodes, const TagChild& child) {
    if (std::holds_alternative<ContentId>(child)) {
        return true;
    }
    for (const TagChild& grandchild : nodes[std::get<NodeRef>(child).index].children) {
        if (has_content(nodes, grandchild)) {
            return true;
        }
    }
    return false;
}

std::optional<::pdf::TagGroup> build_tag_tree(const std::vector<TagNode>& nodes, std::size_t index,
                                              const ContentMap& content) {
    const TagNode& node = nodes[index];
    if (!node.tag) {
        return std::nullopt;
    }
    std::vector<::pdf::TagChild> children;
    // A writer's child is large and a paragraph can have a million of them: room for its own
    // children at once, rather than doubling past them.
    children.reserve(node.children.size());
    contribute(nodes, index, content, children);
    if (children.empty()) {
        return std::nullopt;
    }
    ::pdf::TagGroup group(*node.tag);
    group.children = std::move(children);
    return group;
}

} // namespace lumo::pdf::tags
