/*
 * Sorts elements of the text, table and drawing namespaces into the classes that editing code
 * branches on, and words the reasons for refusing an edit. The class tests look at the namespace
 * tag and the local name, so the prefix a document happens to use plays no part. The Node
 * overloads first check that the node is an element and then hand over to the Element ones, so
 * text and comments answer false. Nothing here keeps state or changes the tree.
 */
#include "lumo-core/edit.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace lumo::edit {
namespace {

// Six of these seven, all but `a`, stand in INLINE_FIELD_ELEMENTS too, so the classes overlap: a
// span answers true to both tests, a link only to this one.
constexpr std::array<std::string_view, 7> INLINE_CONTAINER_ELEMENTS = {
    "a", "span", "ruby", "meta", "ruby-base", "meta-field", "bibliography-mark",
};

constexpr std::array<std::string_view, 12> BLOCK_CONTAINER_ELEMENTS = {
    "section",         "deletion",         "index-body",         "user-index",
    "index-title",     "table-index",      "object-index",       "bibliography",
    "tracked-changes", "table-of-content", "illustration-index", "alphabetical-index",
};

constexpr std::array<std::string_view, 39> INLINE_FIELD_ELEMENTS = {
    "span",
    "ruby",
    "meta",
    "date",
    "time",
    "title",
    "subject",
    "chapter",
    "creator",
    "bookmark",
    "keywords",
    "sequence",
    "ruby-base",
    "file-name",
    "meta-field",
    "change-end",
    "page-count",
    "sheet-name",
    "text-input",
    "page-number",
    "author-name",
    "description",
    "placeholder",
    "hidden-text",
    "bookmark-end",
    "change-start",
    "bookmark-ref",
    "sequence-ref",
    "variable-get",
    "variable-set",
    "reference-ref",
    "bookmark-start",
    "reference-mark",
    "user-field-get",
    "author-initials",
    "conditional-text",
    "bibliography-mark",
    "reference-mark-end",
    "reference-mark-start",
};

// The size is a template parameter so that one linear search serves the three tables of different
// lengths.
template <std::size_t N>
bool text_member(const Element& element, const std::array<std::string_view, N>& names) {
    if (element.name.ns.tag != Ns::Text) {
        return false;
    }
    return std::find(names.begin(), names.end(), element.name.local) != names.end();
}

} // namespace

bool is_inline_container(const Element& element) {
    return text_member(element, INLINE_CONTAINER_ELEMENTS);
}

bool is_inline_container(const Node& node) {
    return node.is_element() && is_inline_container(node.as_element());
}

// A container without children counts as a leaf: a walk finds nothing to enter in an empty span
// and treats it as one item.
bool is_open_container(const Node& node) {
    return is_inline_container(node) && !node.as_element().children.empty();
}

bool is_block_container(const Element& element) {
    return text_member(element, BLOCK_CONTAINER_ELEMENTS);
}

bool is_block_container(const Node& node) {
    return node.is_element() && is_block_container(node.as_element());
}

bool is_inline_field(const Element& element) {
    return text_member(element, INLINE_FIELD_ELEMENTS);
}

bool is_inline_field(const Node& node) {
    return node.is_element() && is_inline_field(node.as_element());
}

bool is_table_or_frame(const Element& element) {
    const std::string_view local = element.name.local;
    switch (element.name.ns.tag) {
    case Ns::Table:
        return local == "table" || local == "table-row" || local == "table-cell" ||
               local == "covered-table-cell";
    case Ns::Draw:
        return local == "frame" || local == "text-box";
    default:
        return false;
    }
}

std::string_view refusal_text(EditRefusal refusal) {
    switch (refusal) {
    case EditRefusal::CoveredCell:
        return "the cell is covered by a neighbour's span";
    case EditRefusal::FormulaCell:
        return "the cell holds a formula";
    case EditRefusal::UndeclaredNamespace:
        return "the document does not declare the namespace needed";
    case EditRefusal::NothingToEdit:
        return "nothing is there to edit";
    case EditRefusal::CrossesTableOrFrame:
        return "the range crosses a table or a frame";
    case EditRefusal::OnlyOne:
        return "it is the only one";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new refusal lacks its text.
    return "nothing is there to edit";
}

// Appends to `out` and keeps what it already holds.
void describe_refusal(EditRefusal refusal, std::string& out) {
    out += refusal_text(refusal);
}

} // namespace lumo::edit
