#pragma once
// The structure tree the PDF layout collects while it lays the document out, and its conversion
// into the writer's tag tree once every page is drawn.
//
// Each node carries the writer's own tag (kind and attributes), or none: a holder, which stands
// for no structure element and gives its content to its parent in its own place (a note's number
// is content of the Note itself, never a Lbl). Children are node references or marked-content
// identifiers; identifiers are handed out densely from 0 by the layout, one counter for content
// and links alike.

#include "pdf/tags.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace lumo::pdf::tags {

// A marked-content (or link) identifier.
using ContentId = std::uint64_t;

// A child that is another node: its index in the node list.
struct NodeRef {
    std::size_t index = 0;
    friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

using TagChild = std::variant<NodeRef, ContentId>;

struct TagNode {
    std::optional<::pdf::Tag> tag; // none: a holder
    std::vector<TagChild> children;
};

// What was drawn for an identifier: marked content or a link annotation.
using DrawnContent = std::variant<::pdf::ContentHandle, ::pdf::AnnotationHandle>;
// Indexed by identifier; none for an identifier whose operation was never drawn.
using ContentMap = std::vector<std::optional<DrawnContent>>;

// Creates a node as the last child of `parent`, or as a root (appended to `roots`) without one;
// returns its index.
std::size_t push_node(std::vector<TagNode>& nodes, std::vector<std::size_t>& roots,
                      std::optional<std::size_t> parent, ::pdf::Tag tag);
// Appends the label node of a list item or a note as the last child of `parent` and returns its
// index: a Lbl inside an LI, a holder inside a Note. The parent must exist.
std::size_t push_label(std::vector<TagNode>& nodes, std::size_t parent);

// Whether the child is an identifier, or a node with content anywhere below it.
bool has_content(const std::vector<TagNode>& nodes, const TagChild& child);

// The writer's group for the node with everything of it that was drawn, in order; none when
// nothing below it was drawn (or the node is a holder, which has no group of its own).
std::optional<::pdf::TagGroup> build_tag_tree(const std::vector<TagNode>& nodes, std::size_t index,
                                              const ContentMap& content);

// The same conversion in steps, for a caller that must not stop for long: a node can hold a
// million drawn lines. The build refers to nothing; the nodes and the content map are handed in
// at each step and must not change between them.
struct TagTreeBuild {
    // A node being converted: its next child, and its group (none for a holder, whose children
    // go to the group of the level below it).
    struct Level {
        std::size_t node = 0;
        std::size_t next = 0;
        std::optional<::pdf::TagGroup> group;
    };
    std::vector<Level> levels;             // from the node converted down to the deepest
    std::optional<::pdf::TagGroup> result; // once done, what build_tag_tree gives
};
TagTreeBuild start_tag_tree(const std::vector<TagNode>& nodes, std::size_t index);
// Converts at most `children` more children of the nodes; true once the conversion is done.
bool continue_tag_tree(const std::vector<TagNode>& nodes, const ContentMap& content,
                       TagTreeBuild& build, std::size_t children);

} // namespace lumo::pdf::tags
