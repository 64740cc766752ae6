#pragma once
// Helpers shared by the editing modules: following paths, counting UTF-8 characters,
// classifying the inline content of a paragraph and walking it without recursion.

#include "lumo-core/edit.hpp"
#include "lumo-core/xml.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace lumo::edit::detail {

// --- paths ---

// Removes the node at a non-empty path; false when the path cannot be followed.
bool remove_at(Element& base, std::span<const std::size_t> path);

// --- characters ---

inline bool is_text_like(const Node& node) {
    return node.kind == NodeKind::Text || node.kind == NodeKind::CData;
}
inline bool is_markup(const Node& node) {
    return node.kind == NodeKind::Comment || node.kind == NodeKind::ProcessingInstruction;
}
bool is_text_element(const Element& element, std::string_view local);
// A CDATA section that holds "]]>" could not be written back as one: it becomes text.
void demote_cdata_if_unwritable(Node& node);

// --- identifiers ---

bool is_id_attribute(const Attribute& attribute);
void remove_ids(Element& element);

// --- namespaces ---

// Declares on a node that leaves the elements `left` (outermost first) the declarations of theirs
// that its names use, so that what it names stays bound where it arrives. Declarations the node
// makes itself win; an inner element of `left` wins over an outer one. Not an element: nothing.
void carry_declarations(Node& moved, std::span<const Element* const> left);

// --- inline content ---

enum class Leaf : std::uint8_t {
    Text,
    Spaces,
    Tab,
    LineBreak,
    Other,
    Markup, // comment or processing instruction
    OpenContainer,
};
Leaf classify(const Node& node);
// Characters a leaf stands for (0 for Other, Markup and containers).
std::size_t leaf_length(const Node& node, Leaf leaf);

// Depth-first walk over a paragraph's inline content without recursion: `leaf(node, kind,
// index)` for every child that is not an open container, `enter(container, index)` before and
// `leave(container)` after the content of each open container.
template <class LeafFn, class EnterFn, class LeaveFn>
void walk_inline(const Element& root, LeafFn&& leaf, EnterFn&& enter, LeaveFn&& leave) {
    xml::walk(
        root,
        [&](const Node& child, std::size_t index) {
            const Leaf kind = classify(child);
            if (kind == Leaf::OpenContainer) {
                enter(child.as_element(), index);
                return xml::Walk::Into;
            }
            leaf(child, kind, index);
            return xml::Walk::Over;
        },
        [&](const Element& container) { leave(container); });
}

// The deepest nesting of open inline containers below `element` (its own children are at
// depth 1); stops counting past `limit`, returning limit + 1.
std::size_t inline_depth(const Element& element, std::size_t limit);
bool too_deep(const Element& paragraph);
bool too_deep(std::span<const Node> nodes);

// Whether comments and processing instructions give runs (zero-length Other ones) or none.
enum class MarkupRuns : std::uint8_t { Skip, List };
// collect_runs, with the choice of what comments and processing instructions give.
void append_runs(const Element& element, ContentPath& prefix, std::size_t& offset,
                 std::vector<TextRun>& runs, MarkupRuns markup);

// Runs for the deletions of a split: like paragraph_runs, with comments and processing
// instructions listed as zero-length Other runs, so each goes to one half only.
std::vector<TextRun> split_runs(const Element& paragraph);

// How a deletion treats zero-length content (Other runs).
enum class ZeroLength : std::uint8_t {
    Keep,           // never touched (text replacement)
    DropAfter,      // dropped when it starts after the cut (head of a split)
    DropAtOrBefore, // dropped when it starts at the cut or before (tail of a split)
};
// Deletes [start, end) of the paragraph whose runs are given, visiting them from the last.
void delete_range(Element& paragraph, const std::vector<TextRun>& runs, std::size_t start,
                  std::size_t end, ZeroLength zero, std::size_t cut);

} // namespace lumo::edit::detail
