#pragma once
// Editing operations on the content tree: how positions inside a paragraph are counted,
// the read-only views of paragraph text, text replacement with the ODF white-space form,
// block splitting, joining and trimming, and clipboard fragments.
//
// Every operation either changes the tree it is given or refuses and leaves it exactly as it
// was. Walks that only read are iterative, so they cope with trees as deep as the reader
// accepts; operations that rebuild inline content refuse paragraphs whose inline containers
// nest deeper than MAX_INLINE_DEPTH.

#include "lumo-core/namespace.hpp"
#include "lumo-core/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::edit {

// Child indices from an element (the content root, office:text or a paragraph) down to one
// node; every kind of child node counts. The empty path names the element itself.
using ContentPath = std::vector<std::size_t>;

// The deepest nesting of inline containers that an edit rebuilds; content below it is not
// shown on screen or in the PDF, so edits of such a paragraph refuse with NothingToEdit.
inline constexpr std::size_t MAX_INLINE_DEPTH = 256;

// Whether the paragraph's inline containers nest deeper than MAX_INLINE_DEPTH: every edit that
// rebuilds its inline content refuses it, as a whole.
bool nests_too_deep(const Element& paragraph);

// --- paragraph text model ------------------------------------------------------------------

enum class RunKind : std::uint8_t {
    Text = 0,      // a text node or CDATA section
    Spaces = 1,    // text:s
    Tab = 2,       // text:tab
    LineBreak = 3, // text:line-break
    Other = 4,     // any other element, an inline container without children included
};

// One leaf of a paragraph's inline content.
struct TextRun {
    RunKind kind = RunKind::Other;
    std::size_t length = 0; // characters
    ContentPath path;       // from the paragraph, through open inline containers, to the leaf
    std::size_t start = 0;  // offset of the first character

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// One heading of the outline.
struct OutlineEntry {
    std::string text;
    std::uint8_t level = 1; // 1 to 10

    friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

// One hyperlink of a paragraph: the offsets of its content and its xlink:href.
struct LinkRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string target;

    friend bool operator==(const LinkRange&, const LinkRange&) = default;
};

// Why an editing operation changed nothing.
enum class EditRefusal : std::uint8_t {
    CoveredCell = 0,
    FormulaCell = 1,
    UndeclaredNamespace = 2,
    NothingToEdit = 3,
    CrossesTableOrFrame = 4,
    OnlyOne = 5,
};

// Success, or the reason nothing was changed.
using EditResult = std::expected<void, EditRefusal>;

// The English text of a refusal (lower case, no final period), appended to `out`.
void describe_refusal(EditRefusal refusal, std::string& out);
std::string_view refusal_text(EditRefusal refusal);

// Element classes; all are text-namespace elements, tested by namespace, then local name.
// Their content counts as paragraph text: a, span, ruby, meta, ruby-base, meta-field,
// bibliography-mark.
bool is_inline_container(const Element& element);
bool is_inline_container(const Node& node);
// An inline container that holds at least one child node.
bool is_open_container(const Node& node);
// Elements whose children are walked as blocks (section, index bodies, tracked changes...).
bool is_block_container(const Element& element);
bool is_block_container(const Node& node);
// Inline elements laid out with the paragraph's text (spans, fields, marks, bookmarks).
bool is_inline_field(const Element& element);
bool is_inline_field(const Node& node);
// table:table, table:table-row, table:table-cell, table:covered-table-cell, draw:frame,
// draw:text-box.
bool is_table_or_frame(const Element& element);

// [index of office:body, index of office:text] among the content root's children, or none.
std::optional<ContentPath> body_text_path(const Element& root);
std::optional<ContentPath> body_text_path(const std::vector<Node>& root_children);
// The element at body_text_path: office:text, where the document's body text lives; or null.
const Element* body_text(const Element& root);
Element* body_text(Element& root);

// The text the offsets count: text and CDATA as they stand, text:s as its capped count of
// spaces, text:tab as TAB, text:line-break as LF, open inline containers by their content.
void append_plain_text(const Element& element, std::string& out);
std::string plain_text(const Element& element);
// The length of the plain text in Unicode scalar values.
std::size_t char_count(const Element& element);

std::vector<TextRun> paragraph_runs(const Element& paragraph);
// Appends the runs of the element's children; each path is `prefix` followed by the child's
// index, and `offset` advances by each run's length. `prefix` is as it was on return.
void collect_runs(const Element& element, ContentPath& prefix, std::size_t& offset,
                  std::vector<TextRun>& runs);

// Appends an entry for each text:h among the element's children, descending into
// text:section only.
void collect_outline(const Element& element, std::vector<OutlineEntry>& entries);
// Appends a range for each text:a with an xlink:href inside the element's open inline
// containers (nested links before the link around them); `offset` advances by the element's
// content.
void collect_links(const Element& element, std::size_t& offset, std::vector<LinkRange>& links);

// Removes the first attribute of that name and returns its value.
std::optional<std::string> take_attribute(Element& element, const Namespace& ns,
                                          std::string_view local);
// Sets the attribute of exactly that name (prefix included) in place, else appends it.
void set_attribute(Element& element, QName name, std::string value);
void set_attribute_str(Element& element, const QName& name, std::string_view value);

// --- text entering the document --------------------------------------------------------------

// `text` with invalid UTF-8 replaced by U+FFFD and the characters XML forbids dropped
// (C0 controls but TAB, LF and CR; U+FFFE, U+FFFF; surrogates).
std::string sanitize_text(std::string_view text);

// --- text replacement and white-space normalisation -------------------------------------------

// Where replaced text went: it occupies [start, start + inserted).
struct ReplaceOutcome {
    std::size_t start = 0;
    std::size_t inserted = 0; // characters actually inserted
    std::size_t cursor() const { return start + inserted; }

    friend bool operator==(const ReplaceOutcome&, const ReplaceOutcome&) = default;
};

// Replaces the characters [from, to) of a text:p or text:h with `text` (empty: deletes);
// offsets are clamped to the paragraph, a `to` before `from` gives an empty range. The text is
// sanitised first and carriage returns are dropped. Refuses with NothingToEdit when the
// paragraph's inline containers nest deeper than MAX_INLINE_DEPTH.
std::expected<ReplaceOutcome, EditRefusal> replace_text(Element& paragraph, std::size_t from,
                                                        std::size_t to, std::string_view text);

// A stretch of a paragraph's characters, [start, end).
struct CharRange {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const CharRange&, const CharRange&) = default;
};

// Replaces every range by `text`, with the result of replacing them one by one from the last to
// the first with replace_text; ranges in order and apart (the matches of a search) take one pass
// over the paragraph instead of one each. How many were replaced: the others were refused.
std::size_t replace_ranges(Element& paragraph, std::span<const CharRange> ranges,
                           std::string_view text);

// The names the normalisation gives the elements it creates.
struct SpaceNames {
    OptionalName element_prefix; // of text:s, text:tab and text:line-break
    // Of text:c; none when no prefix bound to the text namespace is known, and then runs of
    // spaces are written as single-space text:s elements.
    OptionalName count_prefix;
};
// The paragraph's own prefix (none when it has none, so no undeclared prefix is ever
// written); text:c takes it too, or that of a text-namespace attribute of the paragraph.
SpaceNames space_names_for(const Element& paragraph);

// Rewrites the paragraph's white space into the ODF form: runs of adjacent text nodes merged,
// empty text nodes dropped, tabs, line feeds and runs of spaces turned into text:tab,
// text:line-break and text:s, carriage returns dropped.
void normalize_paragraph(Element& paragraph);
// The worker over one element's children with the after-space flag, which it updates.
void normalize_inline(Element& element, const SpaceNames& names, bool& after_space);
// Writes out `pending` spaces of a text being rewritten into `out`.
void flush_spaces(const SpaceNames& names, std::vector<Node>& out, std::string& buffer,
                  std::uint64_t& pending, bool& after_space);

// Inserts text into the text node or CDATA section at `path` (from the paragraph) before the
// character `offset` (past the end appends). Nothing happens when the path leads elsewhere.
void insert_into_text_node(Element& paragraph, std::span<const std::size_t> path,
                           std::size_t offset, std::string_view text);
// Sets the count of a text:s (0 or 1: text:c removed; more: capped at xml::MAX_SPACE_COUNT).
// False, and nothing changed, when a count above 1 needs a new text:c but the element has no
// prefix to give it.
bool set_space_count(Element& element, std::uint64_t count);
// Removes the inline containers left without children along `path` (from the paragraph),
// from path[0..depth] upward; stops at the first that is not such an empty container.
void prune_empty_containers(Element& paragraph, std::span<const std::size_t> path,
                            std::size_t depth);

// --- splitting, joining and trimming blocks ----------------------------------------------------

// Head and tail of a paragraph cut at `offset` (clamped); the paragraph is not changed.
// Content of length 0 at the offset stays in the head; the tail carries no text:id or xml:id,
// nor do its inline containers whose copy stays in the head.
std::expected<std::pair<Element, Element>, EditRefusal> split_paragraph(const Element& paragraph,
                                                                        std::size_t offset);
// Splits the text:p or text:h at `path` below `root` in the tree; inside a text:list-item the
// tail opens a new item. Returns the path of the new second block.
std::expected<ContentPath, EditRefusal>
split_block(Element& root, std::span<const std::size_t> path, std::size_t offset);
// The path of the place right after a block (the first child of the next list item when the
// block is in a text:list-item), or none.
std::optional<ContentPath> following_block_path(const Element& root,
                                                std::span<const std::size_t> path);
// Inserts deep copies of inline nodes into the paragraph at `offset` (clamped).
EditResult insert_inline_nodes(Element& paragraph, std::size_t offset, std::span<const Node> nodes);
// Appends deep copies of `nodes` to `children`. The caller clears the owner's empty mark.
void extend_with_copies(std::vector<Node>& children, std::span<const Node> nodes);
// Moves all children of `second` to the end of `first` and normalises `first`; `second` is
// left without children (its element is the caller's to drop). Moved content takes the first's
// text prefix. Refuses with NothingToEdit for one paragraph given twice.
EditResult join_paragraphs(Element& first, Element& second);
// Whether the branches below the common ancestor at `depth` down to two blocks pass through a
// table or a frame (the ancestor and the blocks themselves are not tested).
bool range_crosses_table_or_frame(const Element& root, std::size_t depth,
                                  std::span<const std::size_t> start_path,
                                  std::span<const std::size_t> end_path);
// Whether a node reached by following the first d indices of `path`, from_depth <= d <
// to_depth, is in the table-or-frame class.
bool path_crosses_table_or_frame(const Element& root, std::span<const std::size_t> path,
                                 std::size_t from_depth, std::size_t to_depth);
// Removes everything before the node at `path` inside `element`, and that node; true when no
// element child is left in `element`.
bool drop_before_path(Element& element, std::span<const std::size_t> path);
// Removes everything after the node at `path` inside `element`, at every level of the path.
void drop_after_path(Element& element, std::span<const std::size_t> path);

// --- names that stay bound --------------------------------------------------------------------

// Makes every name of the element at `path` below `root` (root itself for the empty path) and of
// its descendants read back in its namespace where it now stands (xml::bind_names, with the
// declarations of `root` and of the elements on the way). Given the content root, this is exact;
// a path that cannot be followed changes nothing.
void bind_names_at(Element& root, std::span<const std::size_t> path);

// --- clipboard fragments ----------------------------------------------------------------------

// A cleaned copy of the characters [from, to) of a text:p or text:h: its name and attributes
// without identifiers, holding only text, spaces, tabs, line breaks and inline containers.
std::expected<Element, EditRefusal> extract_fragment(const Element& paragraph, std::size_t from,
                                                     std::size_t to);
// Cleans one child node of a fragment in place; false when it is to be dropped.
bool clean_fragment_node(Node& node);

} // namespace lumo::edit
