#pragma once
// Shared set-up of the formatting, block and picture tests: a content document built from an
// automatic-styles snippet and a body snippet, its style sheet, the character-format pipeline
// the editing bridge runs for one paragraph, and the checks every edit must pass.

#include "edit_test_support.hpp"
#include "invariant_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "odf_snippets.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace format_test {

using edit_test::parse_or_fail;
using odf_test::Doc;
using odf_test::NAMESPACES;
using odf_test::namespaces_without;

// The first element of `snippet`, parsed with the declarations in scope.
inline lumo::Element parse_element(std::string_view snippet) {
    return edit_test::parse(snippet, NAMESPACES);
}

// What the editing bridge does for a character format over [from, to) of one paragraph.
inline void toggle_format(Doc& doc, const lumo::edit::ContentPath& path, std::size_t from,
                          std::size_t to, lumo::edit::format::CharFormat format, bool on) {
    using namespace lumo;
    Node* node = &doc.root.children[path[0]];
    for (std::size_t k = 1; k < path.size(); ++k) {
        node = &node->as_element().children[path[k]];
    }
    Element& paragraph = node->as_element();
    const std::size_t n = edit::char_count(paragraph);
    const std::size_t end = std::min(to, n);
    const std::size_t start = std::min(from, end);
    if (start == end) {
        return;
    }
    Element copy = xml::clone_element(paragraph);
    edit::format::split_runs_at(copy, start);
    edit::format::split_runs_at(copy, end);
    std::set<edit::ContentPath> selected;
    for (const edit::TextRun& run : edit::paragraph_runs(copy)) {
        if (run.length > 0 ? (start <= run.start && run.start + run.length <= end)
                           : (start < run.start && run.start < end)) {
            selected.insert(run.path);
        }
    }
    std::string prefix(copy.name.prefix.value_or(""));
    edit::format::FormatContext context{
        .root_attributes = xml::clone_attributes(doc.root.attributes),
        .prefix = prefix,
        .sheet = doc.sheet,
        .format = format,
        .on = on,
        .selected = std::move(selected),
        .known_text_styles = edit::format::known_text_styles(doc.root),
        .new_styles = {},
    };
    const bool inherited = edit::format::paragraph_format_value(copy, format, doc.sheet);
    edit::ContentPath leaf;
    edit::format::apply_char_format(context, copy, leaf, inherited);
    edit::normalize_paragraph(copy);
    paragraph = std::move(copy);
    edit::format::append_automatic_styles(doc.root, std::move(context.new_styles));
}

// No element that holds children keeps the empty-element mark; no text node is empty, stands
// beside another or holds a character XML forbids; the tree reads back from its writing as it is.
inline void expect_sound(const lumo::Element& root) {
    EXPECT_EQ(invariant_test::tree_fault(root), "");
}

} // namespace format_test
