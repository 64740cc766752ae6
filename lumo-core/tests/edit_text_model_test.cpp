/*
 * Pins down how a paragraph's text is measured and addressed. Snippets are parsed into element
 * trees, handed to the edit and xml functions, and the results compared with literal text,
 * child-index paths, character offsets or rewritten XML. Counting, runs and links are tried on
 * overlapping kinds of markup, because an offset taken from one has to mean the same place in the
 * others. Later tests cover finding the body text, the outline, attribute changes and text
 * cleaning. Each test parses or builds its own tree, so they can run in any order.
 */
#include "edit_test_support.hpp"
#include "lumo-core/edit.hpp"

#include <gtest/gtest.h>

using namespace lumo;
using edit::RunKind;
using edit::TextRun;
using edit_test::parse;
using edit_test::parse_root;

namespace {

// The count is in characters and not in bytes, so it can't be derived from plain.size():
// "\xC3\xA9x<y" is five bytes but counts 4.
struct CountCase {
    const char* name;
    std::string xml;
    std::string plain;
    std::size_t count;
};

class PlainText : public ::testing::TestWithParam<CountCase> {};

TEST_P(PlainText, CountsAsTheScreenDoes) {
    const Element p = parse(GetParam().xml);
    EXPECT_EQ(edit::plain_text(p), GetParam().plain);
    EXPECT_EQ(edit::char_count(p), GetParam().count);
}

// A space count that can't be read means one space. Blanks around the digits and a leading plus
// are accepted. 18446744073709551615 still fits 64 bits and is capped at 256, while
// 99999999999999999999 does not fit and so falls back to one space. The lambda turns each name
// into a test name, for which GoogleTest wants letters and digits without blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainText,
    ::testing::Values(
        CountCase{"SpaceCountZero", "<text:p>a<text:s text:c=\"0\"/>b</text:p>", "ab", 2},
        CountCase{"SpaceCountNotANumber", "<text:p>a<text:s text:c=\"x\"/>b</text:p>", "a b", 3},
        CountCase{"SpaceWithoutCount", "<text:p>a<text:s/>b</text:p>", "a b", 3},
        CountCase{"SpaceCountWithBlanks", "<text:p>a<text:s text:c=\" 3 \"/>b</text:p>", "a   b",
                  5},
        CountCase{"SpaceCountWithPlus", "<text:p>a<text:s text:c=\"+2\"/>b</text:p>", "a  b", 4},
        CountCase{"SpaceCountCappedAt256",
                  "<text:p><text:s text:c=\"18446744073709551615\"/></text:p>",
                  std::string(256, ' '), 256},
        CountCase{"SpaceCountOverflowing",
                  "<text:p><text:s text:c=\"99999999999999999999\"/></text:p>", " ", 1},
        CountCase{"CdataAndTwoByteCharacter", "<text:p>\xC3\xA9<![CDATA[x<y]]></text:p>",
                  "\xC3\xA9x<y", 4},
        CountCase{"TabAndLineBreak", "<text:p>a<text:tab/>b<text:line-break/>c</text:p>", "a\tb\nc",
                  5},
        CountCase{"EmptyAndFullSpans", "<text:p>a<text:span/>b<text:span>cd</text:span></text:p>",
                  "abcd", 4},
        CountCase{"NoteCommentAndField",
                  "<text:p>a<text:note><text:note-body><text:p>x</text:p></text:note-body>"
                  "</text:note><!--c-->b<text:page-number>3</text:page-number></text:p>",
                  "ab", 2},
        CountCase{"ForeignElement", "<text:p><o:s/>a</text:p>", "a", 1},
        CountCase{"LinkAroundASpan",
                  "<text:p><text:a xlink:href=\"u\"><text:span>x</text:span>y</text:a></text:p>",
                  "xy", 2}),
    [](const auto& test) { return std::string(test.param.name); });

// A path index is the node's position among all its siblings. The comment at index 1 yields no run
// but still takes its place, so "cd" is at {3}; numbering only the nodes that yield runs would
// lead an edit to the wrong child.
TEST(ParagraphRuns, PathsCountEveryNode) {
    const Element p = parse("<text:p>ab<!--c--><text:span/>cd<text:span>ef<text:tab/></text:span>"
                            "<text:s text:c=\"0\"/><draw:frame/></text:p>");
    // Each entry reads kind, length, path, start. Every start is the sum of the lengths before it:
    // 2 + 2 + 2 + 1 puts the spaces at 7, and as their count is 0 the frame starts at 7 too. Runs
    // of length 0 stay in the list so that they can still be addressed.
    const std::vector<TextRun> expected = {
        {RunKind::Text, 2, {0}, 0},    {RunKind::Other, 0, {2}, 2},  {RunKind::Text, 2, {3}, 2},
        {RunKind::Text, 2, {4, 0}, 4}, {RunKind::Tab, 1, {4, 1}, 6}, {RunKind::Spaces, 0, {5}, 7},
        {RunKind::Other, 0, {6}, 7},
    };
    EXPECT_EQ(edit::paragraph_runs(p), expected);
}

TEST(ParagraphRuns, CollectRunsContinuesFromPrefixAndOffset) {
    const Element p = parse("<text:p>ab<text:line-break/></text:p>");
    // The walk extends the caller's prefix for each path and must hand it back as it was, while
    // the offset is left advanced past the content. Two letters and a line break take it from 10
    // to 13, with the break itself starting at 12.
    edit::ContentPath prefix{7};
    std::size_t offset = 10;
    std::vector<TextRun> runs;
    edit::collect_runs(p, prefix, offset, runs);
    EXPECT_EQ(offset, 13u);
    EXPECT_EQ(prefix, edit::ContentPath{7});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (TextRun{RunKind::LineBreak, 1, {7, 1}, 12}));
}

// One call frame for each level could exhaust the stack at this depth, so counting, text, runs and
// links are all put through the same tree.
TEST(ParagraphRuns, DeepNestingIsWalkedWithoutRecursion) {
    Element p = xml::new_element(ns::new_qname("text", "p", Ns::Text));
    Element* at = &p;
    for (int i = 0; i < 65535; ++i) {
        xml::append_child(*at, xml::new_element(ns::new_qname("text", "span", Ns::Text)));
        // The pointer stays valid because the next append goes into this new child's own children,
        // not into the list that holds the child.
        at = &at->children.back().as_element();
    }
    xml::append_child(*at, Node::make_text("deep"));
    EXPECT_EQ(edit::char_count(p), 4u);
    EXPECT_EQ(edit::plain_text(p), "deep");
    const auto runs = edit::paragraph_runs(p);
    ASSERT_EQ(runs.size(), 1u);
    // The path has one index for each of the 65535 spans and one more for the text node inside the
    // last.
    EXPECT_EQ(runs[0].path.size(), 65536u);
    std::size_t offset = 0;
    std::vector<edit::LinkRange> links;
    edit::collect_links(p, offset, links);
    // The offset advances over text even where no link is found, since a caller carries it on to
    // the content that follows.
    EXPECT_EQ(offset, 4u);
}

TEST(ElementClasses, OnlyInlineContainersOfTheTextNamespaceCountTheirContent) {
    // Containers count what they hold; fields, marks, notes, unknown elements and a span of
    // another namespace count nothing, whatever text they hold.
    const Element p = parse(
        "<text:p>a<text:span>b</text:span><text:a>c</text:a><text:ruby><text:ruby-base>d"
        "</text:ruby-base></text:ruby><text:meta>e</text:meta><text:meta-field>f</text:meta-field>"
        "<text:bibliography-mark>g</text:bibliography-mark><text:date>1 May</text:date>"
        "<text:bookmark-start "
        "text:name=\"m\"/><text:note><text:note-citation>1</text:note-citation>"
        "</text:note><text:section>s</text:section><text:list>l</text:list><o:span>o</o:span>"
        "<text:span/>h</text:p>");
    EXPECT_EQ(edit::plain_text(p), "abcdefgh");
    EXPECT_EQ(edit::char_count(p), 8u);
    // The seven leading T runs are the letters a to g, so meta-field and bibliography-mark are
    // containers here as well. The d lies in ruby-base inside ruby, hence its depth of 3. Date,
    // bookmark, note, section, list, foreign span and empty span give the seven O runs, and h
    // closes the row.
    std::string kinds;
    std::vector<std::size_t> depths;
    for (const edit::TextRun& run : edit::paragraph_runs(p)) {
        kinds += run.kind == edit::RunKind::Text ? 'T' : 'O';
        depths.push_back(run.path.size());
    }
    // The text inside a container is a run one level down; each other element is one run of
    // length 0, and so is a container without children.
    EXPECT_EQ(kinds, "TTTTTTTOOOOOOOT");
    EXPECT_EQ(depths, (std::vector<std::size_t>{1, 2, 2, 3, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(Refusals, Texts) {
    const std::pair<edit::EditRefusal, const char*> cases[] = {
        {edit::EditRefusal::CoveredCell, "the cell is covered by a neighbour's span"},
        {edit::EditRefusal::FormulaCell, "the cell holds a formula"},
        {edit::EditRefusal::UndeclaredNamespace,
         "the document does not declare the namespace needed"},
        {edit::EditRefusal::NothingToEdit, "nothing is there to edit"},
        {edit::EditRefusal::CrossesTableOrFrame, "the range crosses a table or a frame"},
        {edit::EditRefusal::OnlyOne, "it is the only one"},
    };
    for (const auto& [refusal, text] : cases) {
        // Starting from a filled string shows that the description is appended and leaves the text
        // already there in place.
        std::string out = "reason: ";
        edit::describe_refusal(refusal, out);
        EXPECT_EQ(out, std::string("reason: ") + text);
    }
}

TEST(BodyTextPath, FirstBodyAndFirstText) {
    const Element root = parse_root("<!--x--><office:automatic-styles/> <office:body> "
                                    "<office:text/><office:text/></office:body>");
    // White space between elements is kept as a text node and takes an index. Under the root, the
    // comment is 0, the styles 1, the blank 2 and the body 3; inside the body a blank is 0, so the
    // first office:text is 1.
    EXPECT_EQ(edit::body_text_path(root), (edit::ContentPath{3, 1}));
    EXPECT_EQ(edit::body_text(root), &root.children[3].as_element().children[1].as_element());
    // Only the first body is looked into: the second one holds an office:text, yet the result is
    // empty.
    const Element spreadsheet =
        parse_root("<office:body><office:spreadsheet/></office:body><office:body><office:text/>"
                   "</office:body>");
    EXPECT_EQ(edit::body_text_path(spreadsheet), std::nullopt);
    EXPECT_EQ(edit::body_text(spreadsheet), nullptr);
    EXPECT_EQ(edit::body_text_path(parse_root("<office:text/>")), std::nullopt);
}

TEST(Paths, FollowChildIndicesThroughElementsOnly) {
    const Element root = parse_root("<office:body><office:text>t<text:p>a</text:p></office:text>"
                                    "</office:body>");
    const Element& text = root.children[0].as_element().children[0].as_element();
    // An empty path names the starting element itself. node_at has no answer for it, because the
    // root is an Element and not a Node held in some child list.
    EXPECT_EQ(xml::element_at(root, {}), &root);
    EXPECT_EQ(xml::element_at(root, std::vector<std::size_t>{0, 0, 1}),
              &text.children[1].as_element());
    EXPECT_EQ(xml::element_at(root, std::vector<std::size_t>{0, 0, 0}), nullptr); // a text node
    EXPECT_EQ(xml::element_at(root, std::vector<std::size_t>{0, 0, 2}), nullptr);
    EXPECT_EQ(xml::node_at(root, std::vector<std::size_t>{0, 0, 0}), &text.children[0]);
    // A path can end at a text node but can't lead on through one.
    EXPECT_EQ(xml::node_at(root, std::vector<std::size_t>{0, 0, 0, 0}), nullptr);
    EXPECT_EQ(xml::node_at(root, {}), nullptr);
}

TEST(Outline, HeadingsAtTopAndInSectionsOnly) {
    const Element text = parse(
        "<office:text><text:h text:outline-level=\"0\">Zero</text:h>"
        "<text:h text:outline-level=\"12\">Twelve<text:note><text:note-body><text:p>n</text:p>"
        "</text:note-body></text:note></text:h><text:h text:outline-level=\"x\">X</text:h>"
        "<text:list><text:list-item><text:h>In list</text:h></text:list-item></text:list>"
        "<text:section><text:section><text:h text:outline-level=\"3\">A<text:s text:c=\"2\"/>b"
        "</text:h></text:section></text:section><text:p>para</text:p></office:text>");
    std::vector<edit::OutlineEntry> entries;
    edit::collect_outline(text, entries);
    // Levels are held to 1 to 10, so 0 becomes 1 and 12 becomes 10, and an unreadable level counts
    // as 1. The note's text stays out of the title, nested sections are entered, and the heading
    // inside the list is passed over.
    const std::vector<edit::OutlineEntry> expected = {
        {"Zero", 1}, {"Twelve", 10}, {"X", 1}, {"A  b", 3}};
    EXPECT_EQ(entries, expected);
}

TEST(Links, NestedLinksBeforeOuterAndOffsetsFromTheCounter) {
    const Element p = parse("<text:p>ab<text:a xlink:href=\"outer\">c<text:span>d<text:a "
                            "xlink:href=\"inner\">ef</text:a></text:span>g</text:a>"
                            "<text:a xlink:href=\"empty\"/><text:a>no href</text:a>"
                            "<text:a xlink:href=\"t\">z</text:a></text:p>");
    std::size_t offset = 100;
    std::vector<edit::LinkRange> links;
    edit::collect_links(p, offset, links);
    // Counting from 100, "ab" ends at 102, c and d at 104, "ef" at 106 and g at 107. A link is
    // recorded when it closes, which puts the inner one first. The link without content and the
    // one without an href give no entry, but the seven characters of "no href" still move the
    // offset to 114.
    const std::vector<edit::LinkRange> expected = {
        {104, 106, "inner"}, {102, 107, "outer"}, {114, 115, "t"}};
    EXPECT_EQ(links, expected);
    EXPECT_EQ(offset, 115u);
}

TEST(Attributes, SetKeepsOrderAndTakeRemovesFirst) {
    Element p = parse("<text:p text:style-name=\"A\" xml:id=\"i\" t:style-name=\"B\"/>");
    // Matching goes by namespace and local name, not by prefix, so t:style-name is a second match.
    // Setting changes the first match where it stands and leaves the other; a name not yet present
    // is added at the end.
    edit::set_attribute(p, ns::new_qname("text", "style-name", Ns::Text), "C");
    EXPECT_EQ(edit_test::write(p),
              "<text:p text:style-name=\"C\" xml:id=\"i\" t:style-name=\"B\"/>");
    edit::set_attribute_str(p, ns::new_qname("text", "outline-level", Ns::Text), "2");
    EXPECT_EQ(edit_test::write(p), "<text:p text:style-name=\"C\" xml:id=\"i\" t:style-name=\"B\" "
                                   "text:outline-level=\"2\"/>");
    EXPECT_EQ(edit::take_attribute(p, Ns::Text, "style-name"), "C");
    EXPECT_EQ(edit::take_attribute(p, Ns::Text, "style-name"), "B");
    EXPECT_EQ(edit::take_attribute(p, Ns::Text, "style-name"), std::nullopt);
    EXPECT_EQ(edit_test::write(p), "<text:p xml:id=\"i\" text:outline-level=\"2\"/>");
}

TEST(Sanitize, DropsForbiddenAndReplacesInvalid) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Characters XML forbids vanish, while malformed bytes become U+FFFD. An overlong or too large
    // sequence gives one replacement for the whole of it, but C0 can't lead a sequence, so it and
    // the byte after it give one each. The explicit length 13 is needed because the literal holds
    // a NUL, at which a plain C string would end.
    const Case cases[] = {
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {std::string("a\0b\x01\x08\x0B\x0C\x0E\x1F\tc\n\r", 13), "ab\tc\n\r"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},   // U+FFFE, U+FFFF
        {"s\xED\xA0\x80t", "st"},                 // an encoded lone surrogate
        {"\xFF", "\xEF\xBF\xBD"},                 // impossible byte
        {"a\xC3", "a\xEF\xBF\xBD"},               // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong lead, stray continuation
        {"\xE0\x80\xAF!", "\xEF\xBF\xBD!"},       // overlong
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD"},     // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // an emoji stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit::sanitize_text(c.in), c.out);
    }
}

} // namespace
