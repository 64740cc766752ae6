// The collected structure tree and its conversion into the writer's tag tree.

#include "lumo-pdf/tags.hpp"

#include <cstdint>
#include <utility>

namespace lumo::pdf::tags {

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
    TagTreeBuild build = start_tag_tree(nodes, index);
    continue_tag_tree(nodes, content, build, SIZE_MAX);
    return std::move(build.result);
}

namespace {

// A level of the build that is a node of the writer's own, and the children it has so far.
TagTreeBuild::Level open_level(const std::vector<TagNode>& nodes, std::size_t index) {
    TagTreeBuild::Level level{index, 0, std::nullopt};
    const TagNode& node = nodes[index];
    if (node.tag) {
        level.group.emplace(*node.tag);
        // A writer's child is large and a paragraph can have a million of them: room for its
        // own children at once, rather than doubling past them.
        level.group->children.reserve(node.children.size());
    }
    return level;
}

// The group the children of the top level go to: its own, or a holder's nearest group below.
::pdf::TagGroup& receiver(std::vector<TagTreeBuild::Level>& levels) {
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (it->group) {
            return *it->group;
        }
    }
    // The first level always has a group: a holder is never converted on its own.
    return *levels.front().group;
}

} // namespace

TagTreeBuild start_tag_tree(const std::vector<TagNode>& nodes, std::size_t index) {
    TagTreeBuild build;
    if (nodes[index].tag) {
        build.levels.push_back(open_level(nodes, index));
    }
    return build;
}

bool continue_tag_tree(const std::vector<TagNode>& nodes, const ContentMap& content,
                       TagTreeBuild& build, std::size_t children) {
    std::vector<TagTreeBuild::Level>& levels = build.levels;
    while (!levels.empty()) {
        TagTreeBuild::Level& top = levels.back();
        const std::vector<TagChild>& own = nodes[top.node].children;
        if (top.next == own.size()) {
            // A node without anything drawn below it has no group.
            std::optional<::pdf::TagGroup> done = std::move(top.group);
            levels.pop_back();
            if (done && done->children.empty()) {
                done.reset();
            }
            if (levels.empty()) {
                build.result = std::move(done);
            } else if (done) {
                receiver(levels).children.emplace_back(std::move(*done));
            }
            continue;
        }
        if (children == 0) {
            return false;
        }
        --children;
        const TagChild& child = own[top.next++];
        if (const ContentId* id = std::get_if<ContentId>(&child)) {
            if (*id < content.size() && content[*id]) {
                ::pdf::TagGroup& to = receiver(levels);
                std::visit([&to](const auto& handle) { to.children.emplace_back(handle); },
                           *content[*id]);
            }
            continue;
        }
        // A holder's children go in its own place to the group below it. Nesting follows the
        // model's, which is bounded.
        levels.push_back(open_level(nodes, std::get<NodeRef>(child).index));
    }
    return true;
}

} // namespace lumo::pdf::tags
