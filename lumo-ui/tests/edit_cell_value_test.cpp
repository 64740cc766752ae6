// Typed table cells under edits: an edit that changes a cell's text takes its value and value
// type away in the same undo step; a format, or an edit elsewhere, leaves every byte.

#include "bridge_test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using namespace lumo;
using bridge_test::Doc;
using richedit::EditorPosition;

// FLOAT_CELL carries calcext:value-type, so the root has to declare that prefix too or the
// attribute's name could not be resolved.
const std::string NAMESPACES_WITH_CALCEXT =
    std::string(bridge_test::NAMESPACES) +
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";

// One row of cells in a table, as office:text's only child.
std::string table(std::string_view cells) {
    return "<table:table table:name=\"T\"><table:table-row>" + std::string(cells) +
           "</table:table-row></table:table>";
}

const std::string FLOAT_CELL =
    "<table:table-cell table:style-name=\"C\" office:value-type=\"float\""
    " office:value=\"3\" calcext:value-type=\"float\">"
    "<text:p>3</text:p></table:table-cell>";
// Has no value to lose, so a text edit here must leave the style name as the cell's one attribute.
const std::string TEXT_CELL = "<table:table-cell table:style-name=\"C\">"
                              "<text:p>3</text:p></table:table-cell>";
const std::string DATE_CELL = "<table:table-cell office:value-type=\"date\""
                              " office:date-value=\"2024-01-02\"><text:p>2.1.</text:p>"
                              "</table:table-cell>";
const std::string STRING_CELL = "<table:table-cell office:value-type=\"string\""
                                " office:string-value=\"3\"><text:p>3</text:p>"
                                "</table:table-cell>";

// One edit and the body it must lead to. The edit returns false when its command was refused,
// which fails the test. The rows of KEEPING leave expected empty, because their test compares the
// cells' attributes before and after instead.
struct Case {
    const char* name;
    std::string body;
    std::function<bool(Doc&)> edit;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Asks for a new undo step, so a case built on a single call ends with exactly one step.
bool apply(Doc& doc, richedit::EditorCommand command) {
    auto model = doc.model();
    return model.apply(std::move(command), true).has_value();
}

// Start and end are the same position, so nothing is removed and the text is inserted there.
bool type(Doc& doc, EditorPosition at, std::string text) {
    return apply(doc, richedit::ReplaceCommand{at, at, std::move(text)});
}

const Case CASES[] = {
    {"TypingInAFloatCell", table(FLOAT_CELL + FLOAT_CELL),
     [](Doc& doc) {
         // The path runs table, row, cell, paragraph. Offset 1 is behind the "3", so the text
         // becomes "33", and the second cell shows that a neighbour keeps its value.
         return type(doc, {{0, 0, 0, 0}, 1}, "3");
     },
     table("<table:table-cell table:style-name=\"C\"><text:p>33</text:p></table:table-cell>" +
           FLOAT_CELL)},
    // Typing on joins the step: one undo gives back the value.
    {"TypingTwiceInOneStep", table(FLOAT_CELL),
     [](Doc& doc) {
         if (!type(doc, {{0, 0, 0, 0}, 1}, "3")) {
             return false;
         }
         auto model = doc.model();
         // Passing false lets this edit join the step of the first one. Offset 2 is the end of
         // "33", which gives "334" with one step in the history.
         return model
             .apply(richedit::ReplaceCommand{{{0, 0, 0, 0}, 2}, {{0, 0, 0, 0}, 2}, "4"}, false)
             .has_value();
     },
     table("<table:table-cell table:style-name=\"C\"><text:p>334</text:p></table:table-cell>")},
    {"DeletingInADateCell", table(DATE_CELL),
     [](Doc& doc) {
         // Removes the last character of "2.1.", from 3 to 4. This cell has no style name, so no
         // attribute is left on it.
         return apply(doc, richedit::ReplaceCommand{{{0, 0, 0, 0}, 3}, {{0, 0, 0, 0}, 4}, ""});
     },
     table("<table:table-cell><text:p>2.1</text:p></table:table-cell>")},
    {"EnterInAFloatCell", table(FLOAT_CELL),
     [](Doc& doc) {
         // Splitting behind the last character adds an empty second paragraph inside the same
         // cell. The cell's text now spans two paragraphs, so the value goes although no character
         // was typed.
         return apply(doc, richedit::SplitBlockCommand{{{0, 0, 0, 0}, 1}});
     },
     table("<table:table-cell table:style-name=\"C\"><text:p>3</text:p><text:p></text:p>"
           "</table:table-cell>")},
    {"JoiningInsideAFloatCell",
     table("<table:table-cell office:value-type=\"float\" office:value=\"12\">"
           "<text:p>1</text:p><text:p>2</text:p></table:table-cell>"),
     [](Doc& doc) {
         // The range holds just the paragraph break. The joined text reads "12", the same as the
         // old value, and the value is dropped all the same.
         return apply(doc, richedit::ReplaceCommand{{{0, 0, 0, 0}, 1}, {{0, 0, 0, 1}, 0}, ""});
     },
     table("<table:table-cell><text:p>12</text:p></table:table-cell>")},
    {"PastingLines", table(FLOAT_CELL),
     [](Doc& doc) {
         auto model = doc.model();
         const std::string_view lines[] = {"4", "5"};
         // The range 0 to 1 covers the old "3", so the first line takes its place and the second
         // line becomes a paragraph of its own in the cell.
         return model.paste_lines({{0, 0, 0, 0}, 0}, {{0, 0, 0, 0}, 1}, lines, true).has_value();
     },
     table("<table:table-cell table:style-name=\"C\"><text:p>4</text:p><text:p>5</text:p>"
           "</table:table-cell>")},
    {"PastingAFragment", table(FLOAT_CELL),
     [](Doc& doc) {
         auto model = doc.model();
         return model
             .insert_fragment({{0, 0, 0, 0}, 1}, bridge_test::fragment({"<text:p>0</text:p>"}),
                              true)
             .has_value();
     },
     table("<table:table-cell table:style-name=\"C\"><text:p>30</text:p></table:table-cell>")},
    {"ReplaceAll", table(FLOAT_CELL + TEXT_CELL + DATE_CELL),
     [](Doc& doc) {
         // Each match is a path with a start and an end offset. The matches name cells 0 and 1, so
         // the date cell, which is not listed, keeps its value while the float cell loses its own.
         auto model = doc.model();
         return edit::replace_all(model, {{{0, 0, 0, 0}, 0, 1}, {{0, 0, 1, 0}, 0, 1}}, "4")
                    .replaced == 2;
     },
     table("<table:table-cell table:style-name=\"C\"><text:p>4</text:p></table:table-cell>"
           "<table:table-cell table:style-name=\"C\"><text:p>4</text:p></table:table-cell>" +
           DATE_CELL)},
    {"DeletingAcrossTheTable", "<text:p>ab</text:p>" + table(FLOAT_CELL + DATE_CELL + FLOAT_CELL),
     [](Doc& doc) {
         // The end lies in the second cell behind "2.", which leaves "1." there. The first cell is
         // wholly covered and becomes empty, and the third lies behind the range and keeps its
         // value. The cells themselves stay, since a range that crosses a table empties blocks
         // instead of joining them.
         return apply(doc, richedit::ReplaceCommand{{{0}, 1}, {{1, 0, 1, 0}, 2}, ""});
     },
     "<text:p>a</text:p>" +
         table("<table:table-cell table:style-name=\"C\"><text:p></text:p></table:table-cell>"
               "<table:table-cell><text:p>1.</text:p></table:table-cell>" +
               FLOAT_CELL)},
    // A value in a nested table's cell and the cell around it both go.
    {"TypingInANestedCell",
     table("<table:table-cell office:value-type=\"float\" office:value=\"1\">" + table(FLOAT_CELL) +
           "</table:table-cell>"),
     [](Doc& doc) {
         // Seven indices: outer table, row and cell, then inner table, row, cell and paragraph.
         // Typing "1" at offset 0 turns "3" into "13".
         return type(doc, {{0, 0, 0, 0, 0, 0, 0}, 0}, "1");
     },
     table("<table:table-cell>" +
           table("<table:table-cell table:style-name=\"C\"><text:p>13</text:p>"
                 "</table:table-cell>") +
           "</table:table-cell>")},
};

class CellValueEdit : public ::testing::TestWithParam<Case> {};

// Takes each case through edit, undo and redo and compares the whole body at every stage, so a
// lost or reordered attribute shows as well as wrong text.
TEST_P(CellValueEdit, DropsTheValueInTheSameUndoStep) {
    const Case& c = GetParam();
    Doc doc(c.body, std::nullopt, NAMESPACES_WITH_CALCEXT);
    // Taken from the loaded document and not from the case, so that undo is compared with text
    // written in the same way.
    const std::string before = doc.body();
    ASSERT_TRUE(c.edit(doc));
    EXPECT_EQ(doc.body(), c.expected);
    doc.expect_reads_back();
    // A value removed in a step of its own would make this two, and one undo would then bring back
    // the text without its value or the other way round.
    ASSERT_EQ(doc.history.undo.size(), 1u);
    // Undo gives back every attribute in its place, redo takes them again.
    ASSERT_TRUE(edit::undo(doc.history, doc.document, std::nullopt));
    EXPECT_EQ(doc.body(), before);
    ASSERT_TRUE(edit::redo(doc.history, doc.document, std::nullopt));
    EXPECT_EQ(doc.body(), c.expected);
}

// The row names become test names, so they must be unique within the table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Edits, CellValueEdit, ::testing::ValuesIn(CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Edits that leave the cells' text as it was keep every byte of them.
const Case KEEPING[] = {
    {"BoldInAFloatCell", table(FLOAT_CELL),
     [](Doc& doc) {
         // Underlines the whole text of the cell. The paragraph gains a span, but its characters
         // are the same, so the value still fits.
         return apply(
             doc, richedit::ToggleFormatCommand{
                      {{0, 0, 0, 0}, 0}, {{0, 0, 0, 0}, 1}, true, richedit::CharFormat::Underline});
     },
     ""},
    {"TypingInAStringCell", table(STRING_CELL),
     [](Doc& doc) {
         // The text becomes "33" while the type and office:string-value stay as they are, unlike
         // in the float and date cells above.
         return type(doc, {{0, 0, 0, 0}, 1}, "3");
     },
     ""},
    {"TypingBesideTheTable", "<text:p>a</text:p>" + table(FLOAT_CELL),
     [](Doc& doc) {
         return type(doc, {{0}, 1}, "b");
     },
     ""},
    {"ReplacingByTheSameText", table(FLOAT_CELL),
     [](Doc& doc) {
         // The match counts as replaced although "3" gives way to "3"; what decides about the
         // value is whether the text differs.
         auto model = doc.model();
         return edit::replace_all(model, {{{0, 0, 0, 0}, 0, 1}}, "3").replaced == 1;
     },
     ""},
};

// The attributes of every cell, in document order, as written.
std::string cell_attributes(const Element& element) {
    // Gives every cell its own brackets, so a cell without attributes still shows as "[]" and a
    // lost or added cell changes the result. Prefix, name and value are taken in stored order, so
    // a reordering shows too.
    std::string out;
    std::vector<const Element*> pending{&element};
    while (!pending.empty()) {
        const Element* e = pending.back();
        pending.pop_back();
        if (e->name.ns.tag == Ns::Table && e->name.local == "table-cell") {
            out += "[";
            for (const Attribute& a : e->attributes) {
                out += std::string(a.name.prefix.value_or("")) + ":" + std::string(a.name.local) +
                       "=" + a.value + " ";
            }
            out += "]";
        }
        // The stack hands back the last element pushed first, so children go on in reverse to come
        // off in document order. A cell's children are pushed as well, which is how nested tables
        // are reached.
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) {
            if (it->is_element()) {
                pending.push_back(&it->as_element());
            }
        }
    }
    return out;
}

class CellValueKept : public ::testing::TestWithParam<Case> {};

// Compares the attributes and not the body, since some of these edits do change text, such as "ab"
// beside the table.
TEST_P(CellValueKept, KeepsEveryAttributeOfTheCells) {
    const Case& c = GetParam();
    Doc doc(c.body, std::nullopt, NAMESPACES_WITH_CALCEXT);
    const std::string before = cell_attributes(doc.text());
    ASSERT_TRUE(c.edit(doc));
    EXPECT_EQ(cell_attributes(doc.text()), before);
}

INSTANTIATE_TEST_SUITE_P(Edits, CellValueKept, ::testing::ValuesIn(KEEPING),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
