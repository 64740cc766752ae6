// Every accepted edit leaves a document that saves: content that leaves the element that declared
// its prefixes, and headings and lists made in a document whose root binds the text namespace as
// the default one, still read back as they are held.

#include "bridge_test_support.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace lumo;
using bridge_test::Doc;
using bridge_test::fragment;

// Has to stay above DEFAULT_TEXT and CASES: globals of one source file are initialised in the
// order they are written, and both are built from this string.
const std::string TEXT_URI = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// The kind of the first block, as the toolbar sets it for a selection in it.
std::function<bool(edit::EditorModel&)> first_block_kind(ParagraphKind kind, std::uint8_t level) {
    // Captures by value, because the parameters are gone by the time the test calls the function.
    // It returns true whatever happened, so for these cases the expected body and the step count
    // do the checking.
    return [kind, level](edit::EditorModel& m) {
        richedit::EditorState state;
        state.selection = richedit::EditorSelection{{{0}, 0}, {{0}, 1}};
        edit::set_block_kind(m, state, kind, level);
        return true;
    };
}

// One edit with the namespace declarations of the root, the body before it and the body it must
// give. The edit returns whether it was accepted.
struct Case {
    const char* name;
    std::string namespaces;
    std::string body;
    std::function<bool(edit::EditorModel&)> edit;
    std::string expected;
};

// GoogleTest finds this by argument lookup and then prints a failing case by its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class NamesStayBound : public ::testing::TestWithParam<Case> {};

// Applies the edit in an inner scope, so the model is gone before the document is compared and
// saved.
TEST_P(NamesStayBound, TheEditIsAcceptedAndTheDocumentSaves) {
    const Case& c = GetParam();
    Doc doc(c.body, std::nullopt, c.namespaces);
    {
        auto model = doc.model();
        ASSERT_TRUE(c.edit(model));
    }
    EXPECT_EQ(doc.body(), c.expected);
    EXPECT_EQ(doc.history.undo.size(), 1u);
    auto saved = package::save_to_bytes(doc.document);
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // successful save.
    EXPECT_TRUE(saved.has_value()) << package::describe_error(saved.error());
}

// The root binds the text namespace as the default one and has no text prefix.
const std::string DEFAULT_TEXT =
    " xmlns=\"" + TEXT_URI + "\"" + bridge_test::namespaces_without("text");

// In the default namespace cases, new elements are written with the text prefix while the
// paragraph moved into the list keeps its plain p.
const Case CASES[] = {
    {"EnterInAnEmptyItemOfAListThatDeclaresText", bridge_test::namespaces_without("text"),
     "<text:list xmlns:text=\"" + TEXT_URI +
         "\"><text:list-item><text:p>a</text:p></text:list-item>"
         "<text:list-item><text:p/></text:list-item></text:list>",
     [](edit::EditorModel& m) {
         // Enter in the empty last item takes its paragraph out of the list that declared the
         // prefix, so the paragraph must declare it itself.
         return m.apply(richedit::SplitBlockCommand{{{0, 1, 0}, 0}}, true).has_value();
     },
     "<text:list xmlns:text=\"" + TEXT_URI +
         "\"><text:list-item><text:p>a</text:p></text:list-item></text:list><text:p xmlns:text=\"" +
         TEXT_URI + "\"/>"},
    {"DeletingIntoAListItemThatDeclaresAPrefix", std::string(bridge_test::NAMESPACES),
     "<text:p>ab</text:p><text:list><text:list-item xmlns:y=\"http://www.w3.org/1999/xlink\">"
     "<text:p>c<text:a y:href=\"http://e\">d</text:a></text:p></text:list-item></text:list>",
     [](edit::EditorModel& m) {
         // Deletes "b" and "c" and joins the rest. The link leaves the item that bound y, and
         // takes the root's xlink prefix for the same namespace.
         return m.apply(richedit::ReplaceCommand{{{0}, 1}, {{1, 0, 0}, 1}, ""}, true).has_value();
     },
     "<text:p>a<text:a xlink:href=\"http://e\">d</text:a></text:p>"},
    {"PastingTwoParagraphsOneDeclaringItsOwnPrefix", std::string(bridge_test::NAMESPACES),
     "<text:p>xy</text:p>",
     [](edit::EditorModel& m) {
         // x is bound to the text namespace on the pasted paragraph only, so its tab must come out
         // as text:tab.
         const auto f = fragment(
             {"<text:p xmlns:x=\"" + TEXT_URI + "\">a<x:tab/>b</text:p>", "<text:p>c</text:p>"});
         return m.insert_fragment({{0}, 1}, f, true).has_value();
     },
     "<text:p>xa<text:tab/>b</text:p><text:p>cy</text:p>"},
    {"HeadingInADefaultNamespaceRoot", DEFAULT_TEXT, "<p>a</p>",
     first_block_kind(ParagraphKind::Heading, 1),
     "<text:h text:outline-level=\"1\" text:style-name=\"P1\">a</text:h>"},
    {"NumberedListInADefaultNamespaceRoot", DEFAULT_TEXT, "<p>a</p>",
     first_block_kind(ParagraphKind::Numbered, 0),
     "<text:list text:style-name=\"L1\"><text:list-item><p>a</p></text:list-item></text:list>"},
};

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NamesStayBound, ::testing::ValuesIn(CASES),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
