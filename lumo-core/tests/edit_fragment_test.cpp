/*
 * Checks how a range of characters is copied out of a paragraph or heading as a new element. A
 * table of cases drives one parameterized test, which parses the source, extracts the range,
 * compares the written result and confirms that the source was left as it was. A separate test
 * calls the node cleaner directly, because it both edits a node in place and returns whether the
 * node may stay.
 */
#include "edit_test_support.hpp"
#include "lumo-core/edit.hpp"

#include <gtest/gtest.h>

using namespace lumo;
using edit_test::parse;
using edit_test::write;

namespace {

// The range runs from the first offset up to but not including the second, counted in characters
// of the parsed block: 2 and 5 on "abcdefg" give "cde".
struct FragmentCase {
    std::string name;
    std::string in;
    std::size_t from;
    std::size_t to;
    std::string out;
};

void PrintTo(const FragmentCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractFragment : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(ExtractFragment, CopiesAndCleans) {
    const FragmentCase& c = GetParam();
    const Element p = parse(c.in);
    const Element before = xml::clone_element(p);
    auto fragment = edit::extract_fragment(p, c.from, c.to);
    ASSERT_TRUE(fragment.has_value());
    EXPECT_EQ(write(*fragment), c.out);
    EXPECT_TRUE(xml::elements_equal(p, before));
}

// Notes and frames take up no characters, so 1 to 3 over "ab", a note and "cd" gives "bc". A tab,
// a line break and each space that text:s counts take one, so TabsBreaksSpaces spans 1 + 1 + 3 + 1
// + 1 = 7. An end past the text is clamped, and a reversed range gives an empty paragraph, not a
// refusal.
const FragmentCase FRAGMENT_CASES[] = {
    {"Middle", "<text:p text:style-name=\"P1\">abcdefg</text:p>", 2, 5,
     "<text:p text:style-name=\"P1\">cde</text:p>"},
    {"WholeHeading",
     "<text:h text:style-name=\"H\" text:outline-level=\"2\" xml:id=\"h1\" text:id=\"h2\">Title"
     "</text:h>",
     0, 5, "<text:h text:style-name=\"H\" text:outline-level=\"2\">Title</text:h>"},
    {"NoteLeftBehind",
     "<text:p>ab<text:note text:id=\"n\"><text:note-citation>1</text:note-citation>"
     "<text:note-body><text:p>x</text:p></text:note-body></text:note>cd</text:p>",
     1, 3, "<text:p>bc</text:p>"},
    {"OnlyAFrame", "<text:p><draw:frame><draw:image/></draw:frame></text:p>", 0, 0,
     "<text:p></text:p>"},
    {"FrameAtTheEndOfTheRange", "<text:p>ab<draw:frame><draw:image/></draw:frame>c</text:p>", 1, 2,
     "<text:p>b</text:p>"},
    {"Link", "<text:p>a<text:a xlink:href=\"http://x\" xml:id=\"l\">bc</text:a>d</text:p>", 1, 3,
     "<text:p><text:a xlink:href=\"http://x\">bc</text:a></text:p>"},
    {"SpanCut", "<text:p>a<text:span text:style-name=\"T\">bcd</text:span>e</text:p>", 2, 4,
     "<text:p><text:span text:style-name=\"T\">cd</text:span></text:p>"},
    {"Reversed", "<text:p>abc</text:p>", 2, 1, "<text:p></text:p>"},
    {"PastEnd", "<text:p>abc</text:p>", 1, 99, "<text:p>bc</text:p>"},
    {"LiteralSpaceBecomesS", "<text:p>a <text:s/>b</text:p>", 1, 3,
     "<text:p><text:s/><text:s/></text:p>"},
    {"FieldsMarksCommentsDropped",
     "<text:p>a<text:page-number>3</text:page-number><!--c--><text:bookmark text:name=\"b\"/>"
     "<text:span xml:id=\"s\">b<text:date>d</text:date>c<?pi?></text:span>d</text:p>",
     0, 4, "<text:p>a<text:span>bc</text:span>d</text:p>"},
    {"EmptyContainerKept", "<text:p>a<text:span><text:note/></text:span>b</text:p>", 0, 2,
     "<text:p>a<text:span></text:span>b</text:p>"},
    {"TabsBreaksSpaces", "<text:p>a<text:tab/><text:s text:c=\"3\"/><text:line-break/>b</text:p>",
     0, 7, "<text:p>a<text:tab/><text:s text:c=\"3\"/><text:line-break/>b</text:p>"},
    {"CdataStays", "<text:p><![CDATA[a<b]]></text:p>", 0, 3, "<text:p><![CDATA[a<b]]></text:p>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtractFragment, ::testing::ValuesIn(FRAGMENT_CASES),
                         [](const auto& test) { return test.param.name; });

TEST(CleanFragmentNode, KeepsOnlyInlineContent) {
    std::vector<Node> nodes;
    nodes.push_back(Node::make_text("t"));
    nodes.push_back(Node::make_comment("c"));
    Element kept = parse("<x><text:meta text:id=\"m\" xml:id=\"n\" text:style-name=\"s\">a"
                         "<text:bookmark/><text:ruby><text:ruby-base>r</text:ruby-base><text:note/>"
                         "</text:ruby></text:meta><draw:frame/></x>");
    // The children follow the text and the comment in document order, so nodes[2] is the text:meta
    // and nodes[3] the frame, matching the order of the expected flags.
    for (Node& child : kept.children) {
        nodes.push_back(std::move(child));
    }
    const bool expected[] = {true, false, true, false};
    ASSERT_EQ(nodes.size(), 4u);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(edit::clean_fragment_node(nodes[i]), expected[i]) << i;
    }
    // Cleaning reaches nested levels: the ids, the bookmark and the note inside the ruby are gone,
    // while the style name and the ruby base stay.
    EXPECT_EQ(write(nodes[2].as_element()),
              "<text:meta text:style-name=\"s\">a<text:ruby><text:ruby-base>r</text:ruby-base>"
              "</text:ruby></text:meta>");
}

} // namespace
