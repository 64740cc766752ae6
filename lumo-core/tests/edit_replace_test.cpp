/*
 * Checks edits inside a single paragraph by parsing a snippet, changing it in place and comparing
 * the XML written back. A table drives edit::replace_text through ordinary edits, and each row is
 * also checked for its cursor and character count. The tests after it build paragraphs in memory
 * to find the nesting depth at which edits are refused, and make sure a refusal leaves the tree as
 * it was. The last ones call the smaller helpers for space counts, empty containers and text nodes
 * directly.
 */
#include "edit_test_support.hpp"
#include "lumo-core/edit.hpp"

#include <gtest/gtest.h>

using namespace lumo;
using edit_test::parse;
using edit_test::write;

namespace {

struct ReplaceCase {
    std::string name;
    std::string in;
    // Offsets count characters, not bytes: NonAsciiOffsets replaces 1 to 2 in a text of three
    // characters and five bytes. They may be reversed or lie past the end.
    std::size_t from;
    std::size_t to;
    std::string text;
    std::string out;
    // Expected position just behind the inserted text, so 5 + 1 = 6 for AppendContinuesText and
    // simply the start for a deletion.
    std::size_t cursor;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplaceText : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceText, GivesTheTree) {
    const ReplaceCase& c = GetParam();
    Element p = parse(c.in);
    // Taken before the edit, because the count check at the end needs the old length.
    const std::size_t len = edit::char_count(p);
    auto done = edit::replace_text(p, c.from, c.to, c.text);
    // Has to be an ASSERT: the lines below dereference the result.
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(write(p), c.out);
    EXPECT_EQ(done->cursor(), c.cursor);
    // The cursor counts exactly the characters that went in.
    const std::size_t start = std::min(c.from, len);
    // Mirrors the clamping expected of replace_text. For ReversedRangeAppends, 7 to 3 in "Hello",
    // start is min(7, 5) = 5 and end is min(max(3, 5), 5) = 5, an empty range at the end, so the
    // text is appended.
    const std::size_t end = std::min(std::max(c.to, start), len);
    EXPECT_EQ(done->start, start);
    EXPECT_EQ(edit::char_count(p), len - (end - start) + done->inserted);
}

// Several rows rest on how spaces are written: the first after text stays literal and the rest of
// the run becomes text:s, so four spaces after "a" give one literal space and a count of 3. At the
// start of a paragraph even the first is a text:s. CapsHugeCount shows an enormous count read as
// 256, since deleting one leaves 255. CDATA cannot hold its own terminator, so an edit that would
// form one turns the section into escaped text. ForbiddenDropped passes its length, as the NUL
// would otherwise end the string early.
const ReplaceCase REPLACE_CASES[] = {
    {"AppendContinuesText", "<text:p>Hello</text:p>", 5, 5, "!", "<text:p>Hello!</text:p>", 6},
    {"PrependWithoutEarlierText", "<text:p>Hello</text:p>", 0, 0, ">", "<text:p>&gt;Hello</text:p>",
     1},
    {"TextBeforeSpanWins", "<text:p>ab<text:span>cd</text:span></text:p>", 2, 2, "x",
     "<text:p>abx<text:span>cd</text:span></text:p>", 3},
    {"InsertFirstKeepsSpan", "<text:p><text:span text:style-name=\"T1\">bold</text:span></text:p>",
     0, 4, "X", "<text:p><text:span text:style-name=\"T1\">X</text:span></text:p>", 1},
    {"DeletingSpanTextRemovesSpan", "<text:p>a<text:span>bc</text:span>d</text:p>", 1, 3, "",
     "<text:p>ad</text:p>", 1},
    {"DeletingLinkTextRemovesLink", "<text:p><text:a xlink:href=\"u\">ab</text:a></text:p>", 0, 2,
     "", "<text:p></text:p>", 0},
    {"LinkWithNoteStays",
     "<text:p><text:a xlink:href=\"u\">ab<text:note text:id=\"n\"/></text:a></text:p>", 0, 2, "",
     "<text:p><text:a xlink:href=\"u\"><text:note text:id=\"n\"/></text:a></text:p>", 0},
    {"SpacesLowered", "<text:p>a<text:s text:c=\"4\"/>b</text:p>", 1, 3, "",
     "<text:p>a<text:s text:c=\"2\"/>b</text:p>", 1},
    {"SpacesToOne", "<text:p>a<text:s text:c=\"4\"/>b</text:p>", 1, 4, "",
     "<text:p>a<text:s/>b</text:p>", 1},
    {"SpacesRemovedTextsMerge", "<text:p>a<text:s text:c=\"4\"/>b</text:p>", 1, 5, "",
     "<text:p>ab</text:p>", 1},
    {"CapsHugeCount", "<text:p>a<text:s text:c=\"18446744073709551615\"/>b</text:p>", 1, 2, "",
     "<text:p>a<text:s text:c=\"255\"/>b</text:p>", 1},
    {"ZeroLengthContentStays",
     "<text:p>ab<text:bookmark text:name=\"m\"/>c<draw:frame draw:name=\"f\"/>"
     "<text:note/>d</text:p>",
     1, 3, "",
     "<text:p>a<text:bookmark text:name=\"m\"/><draw:frame draw:name=\"f\"/><text:note/>d</text:p>",
     1},
    {"ReversedRangeAppends", "<text:p>Hello</text:p>", 7, 3, "x", "<text:p>Hellox</text:p>", 6},
    {"PastTheEndClamped", "<text:p>Hello</text:p>", 2, 99, "", "<text:p>He</text:p>", 2},
    {"SecondSpaceBecomesS", "<text:p>a </text:p>", 2, 2, " ", "<text:p>a <text:s/></text:p>", 3},
    {"ThirdSpaceIsAnotherS", "<text:p>a <text:s/></text:p>", 3, 3, " ",
     "<text:p>a <text:s/><text:s/></text:p>", 4},
    {"Tab", "<text:p>ab</text:p>", 1, 1, "\t", "<text:p>a<text:tab/>b</text:p>", 2},
    {"CarriageReturnVanishes", "<text:p/>", 0, 0, "a\r\nb", "<text:p>a<text:line-break/>b</text:p>",
     3},
    {"LeadingSpace", "<text:p/>", 0, 0, " x", "<text:p><text:s/>x</text:p>", 2},
    {"TrailingSpaceLiteral", "<text:p/>", 0, 0, "x ", "<text:p>x </text:p>", 2},
    {"RunOfSpaces", "<text:p>a</text:p>", 1, 1, "    b",
     "<text:p>a <text:s text:c=\"3\"/>b</text:p>", 6},
    {"EmptyParagraphGetsEndTag", "<text:p/>", 0, 0, "abc", "<text:p>abc</text:p>", 3},
    {"EmptyTextEmptyRangeNormalises", "<text:p>a  b</text:p>", 0, 0, "",
     "<text:p>a <text:s/>b</text:p>", 0},
    {"InsideSpacesSplitsThem", "<text:p>a<text:s text:c=\"4\"/>b</text:p>", 3, 3, "x",
     "<text:p>a<text:s text:c=\"2\"/>x<text:s text:c=\"2\"/>b</text:p>", 4},
    {"InsideSpacesSplitsOneOff", "<text:p>a<text:s text:c=\"4\"/>b</text:p>", 2, 2, "x",
     "<text:p>a<text:s/>x<text:s text:c=\"3\"/>b</text:p>", 3},
    {"ReplaceInsideSpaces", "<text:p>a<text:s text:c=\"4\"/>b</text:p>", 2, 3, "x",
     "<text:p>a<text:s/>x<text:s text:c=\"2\"/>b</text:p>", 3},
    {"ForbiddenDropped", "<text:p>ab</text:p>", 1, 1, std::string("x\0\x01y\xEF\xBF\xBF", 7),
     "<text:p>axyb</text:p>", 3},
    {"InvalidUtf8Replaced", "<text:p>ab</text:p>", 1, 1, "\xFF",
     "<text:p>a\xEF\xBF\xBD"
     "b</text:p>",
     2},
    {"OnlyForbiddenDeletes", "<text:p>abc</text:p>", 1, 2, "\x02", "<text:p>ac</text:p>", 1},
    {"CdataTakingTerminatorBecomesText", "<text:p><![CDATA[x]]]]></text:p>", 3, 3, ">",
     "<text:p>x]]&gt;</text:p>", 4},
    {"CdataDeletionMakingTerminator", "<text:p><![CDATA[]]x>]]></text:p>", 2, 3, "",
     "<text:p>]]&gt;</text:p>", 2},
    {"CdataTypedStaysCdata", "<text:p><![CDATA[a<b]]></text:p>", 3, 3, "c",
     "<text:p><![CDATA[a<bc]]></text:p>", 4},
    {"OwnPrefix", "<t:p>a</t:p>", 1, 1, "   b\t", "<t:p>a <t:s t:c=\"2\"/>b<t:tab/></t:p>", 6},
    {"NoPrefixNeverUndeclared", "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">a</p>",
     1, 1, "   b", "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">a <s/><s/>b</p>",
     5},
    {"NoPrefixCountFromAttribute",
     "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" t:style-name=\"P\">a</p>", 1, 1,
     "   b",
     "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" t:style-name=\"P\">a <s "
     "t:c=\"2\"/>b</p>",
     5},
    {"AfterTabStartsNewNode", "<text:p>a<text:tab/></text:p>", 2, 2, "b",
     "<text:p>a<text:tab/>b</text:p>", 3},
    {"AfterOtherAtEnd", "<text:p><text:bookmark text:name=\"x\"/></text:p>", 0, 0, "b",
     "<text:p><text:bookmark text:name=\"x\"/>b</text:p>", 1},
    {"DeletionAcrossSpans",
     "<text:p>a<text:span text:style-name=\"A\">bc</text:span><text:span "
     "text:style-name=\"B\">de</text:span>f</text:p>",
     2, 4, "",
     "<text:p>a<text:span text:style-name=\"A\">b</text:span><text:span "
     "text:style-name=\"B\">e</text:span>f</text:p>",
     2},
    {"ReplaceAcrossSpansTakesFirstFormat",
     "<text:p>a<text:span text:style-name=\"A\">bc</text:span><text:span "
     "text:style-name=\"B\">de</text:span>f</text:p>",
     2, 4, "XY",
     "<text:p>a<text:span text:style-name=\"A\">bXY</text:span><text:span "
     "text:style-name=\"B\">e</text:span>f</text:p>",
     4},
    {"TabsAndBreaksDeleted",
     "<text:p>a<text:tab/><text:span><text:line-break/></text:span>b</text:p>", 1, 3, "",
     "<text:p>ab</text:p>", 1},
    {"NonAsciiOffsets", "<text:p>\xC3\xA9t\xC3\xA9</text:p>", 1, 2, "\xE2\x82\xAC",
     "<text:p>\xC3\xA9\xE2\x82\xAC\xC3\xA9</text:p>", 2},
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceText, ::testing::ValuesIn(REPLACE_CASES),
                         [](const auto& test) { return test.param.name; });

TEST(ReplaceTextBadInput, DeepParagraphRefusedUnchanged) {
    // Both depths lie beyond the limit. The larger one also makes sure the refusal comes without a
    // recursive walk of the whole tree, which could exhaust the stack.
    for (int depth : {300, 65535}) {
        Element p = xml::new_element(ns::new_qname("text", "p", Ns::Text));
        Element* at = &p;
        for (int i = 0; i < depth; ++i) {
            xml::append_child(*at, xml::new_element(ns::new_qname("text", "span", Ns::Text)));
            // The pointer stays valid because later children are appended only to the innermost
            // element, so no vector that holds an ancestor grows again.
            at = &at->children.back().as_element();
        }
        // The double space is deliberately not in its written form: a refused call that had
        // already normalised spaces would show up in the comparison.
        xml::append_child(*at, Node::make_text("x  y"));
        const Element before = xml::clone_element(p);
        auto done = edit::replace_text(p, 0, 1, "z");
        // Reading error() is only valid when there is no value, hence the ASSERT.
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), edit::EditRefusal::NothingToEdit);
        EXPECT_TRUE(xml::elements_equal(p, before));
        EXPECT_FALSE(edit::split_paragraph(p, 1).has_value());
        EXPECT_FALSE(edit::extract_fragment(p, 0, 1).has_value());
        // Joining takes two paragraphs and could alter either, so both are compared with the copy
        // afterwards. The comparison of p also covers the split and the extraction above.
        Element other = xml::clone_element(before);
        EXPECT_FALSE(edit::join_paragraphs(p, other).has_value());
        EXPECT_TRUE(xml::elements_equal(p, before));
        EXPECT_TRUE(xml::elements_equal(other, before));
    }
}

// Puts the text under the given number of nested spans, so it stands `containers` + 1 levels below
// the paragraph.
Element nested_paragraph(std::size_t containers) {
    Element p = xml::new_element(ns::new_qname("text", "p", Ns::Text));
    Element* at = &p;
    for (std::size_t i = 0; i < containers; ++i) {
        xml::append_child(*at, xml::new_element(ns::new_qname("text", "span", Ns::Text)));
        at = &at->children.back().as_element();
    }
    xml::append_child(*at, Node::make_text("xy"));
    return p;
}

TEST(ReplaceTextBadInput, NestingUpToTheLimitIsEdited) {
    // The text stands MAX_INLINE_DEPTH levels down: still edited.
    Element p = nested_paragraph(edit::MAX_INLINE_DEPTH - 1);
    // These two lines pin the boundary from both sides: one span fewer than MAX_INLINE_DEPTH
    // passes, exactly that many is too deep.
    EXPECT_FALSE(edit::nests_too_deep(p));
    EXPECT_TRUE(edit::nests_too_deep(nested_paragraph(edit::MAX_INLINE_DEPTH)));
    auto done = edit::replace_text(p, 1, 1, "z");
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(edit::plain_text(p), "xzy");
    // One level more is refused.
    Element deeper = nested_paragraph(edit::MAX_INLINE_DEPTH);
    const Element before = xml::clone_element(deeper);
    auto refused = edit::replace_text(deeper, 1, 1, "z");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(xml::elements_equal(deeper, before));
}

// One text:s holds at most 256 spaces, so a long run needs several. Of the 600 spaces the first
// stays literal and the other 599 are split into 256 + 256 + 87. The cursor is 1 + 600 + 1 = 602.
TEST(ReplaceTextBadInput, HugeRunOfSpacesKeepsEveryOne) {
    Element p = parse("<text:p>a</text:p>");
    const std::string spaces(600, ' ');
    auto done = edit::replace_text(p, 1, 1, spaces + "b");
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->cursor(), 602u);
    EXPECT_EQ(edit::char_count(p), 602u);
    EXPECT_EQ(write(p), "<text:p>a <text:s text:c=\"256\"/><text:s text:c=\"256\"/><text:s "
                        "text:c=\"87\"/>b</text:p>");
}

TEST(SetSpaceCount, WritesCappedCountsInPlace) {
    Element s = parse("<text:s text:style-name=\"x\" t:c=\"9\"/>");
    // The existing count is found by namespace, not by prefix: t:c is overwritten under its own
    // prefix and no second text:c appears beside it.
    ASSERT_TRUE(edit::set_space_count(s, 1000));
    EXPECT_EQ(write(s), "<text:s text:style-name=\"x\" t:c=\"256\"/>");
    // A text:s without a count means one space, so the attribute is removed instead of being set
    // to 1.
    ASSERT_TRUE(edit::set_space_count(s, 1));
    EXPECT_EQ(write(s), "<text:s text:style-name=\"x\"/>");
    // With no count left to reuse, the new attribute takes the prefix of the element itself.
    ASSERT_TRUE(edit::set_space_count(s, 3));
    EXPECT_EQ(write(s), "<text:s text:style-name=\"x\" text:c=\"3\"/>");
    // A default namespace does not apply to attributes, so without a prefix in sight a count of 3
    // cannot be written and the call reports false. A count of 0 needs no attribute and succeeds.
    Element bare = parse("<s xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"/>");
    EXPECT_FALSE(edit::set_space_count(bare, 3));
    EXPECT_TRUE(edit::set_space_count(bare, 0));
}

TEST(PruneEmptyContainers, StopsAtTheFirstNonEmpty) {
    Element p = parse("<text:p><text:span><text:a><text:span/></text:a>x</text:span>"
                      "<text:a><text:span/></text:a></text:p>");
    // The path gives child indexes from the paragraph down, and pruning goes from the innermost
    // element outwards. The empty span goes first, which empties the link, which goes too; the
    // outer span still holds "x" and ends the climb.
    edit::prune_empty_containers(p, edit::ContentPath{0, 0, 0}, 3);
    EXPECT_EQ(write(p), "<text:p><text:span>x</text:span><text:a><text:span/></text:a></text:p>");
    edit::prune_empty_containers(p, edit::ContentPath{0, 0, 0}, 3); // leads to the text
    // The link at [1] counts as filled because it has a child, even though that child is itself
    // empty, so both stay.
    edit::prune_empty_containers(p, edit::ContentPath{1, 0}, 1);    // only [1] is looked at
    EXPECT_EQ(write(p), "<text:p><text:span>x</text:span><text:a><text:span/></text:a></text:p>");
}

TEST(InsertIntoTextNode, OnlyIntoTextAndCdata) {
    Element p = parse("<text:p>ab<text:tab/></text:p>");
    edit::insert_into_text_node(p, edit::ContentPath{0}, 1, "X");
    // An offset past the end is clamped, so "Y" lands behind "aXb".
    edit::insert_into_text_node(p, edit::ContentPath{0}, 99, "Y");
    // Index 1 is the tab, which holds no text, and index 5 does not exist; both calls must leave
    // the paragraph alone.
    edit::insert_into_text_node(p, edit::ContentPath{1}, 0, "Z");
    edit::insert_into_text_node(p, edit::ContentPath{5}, 0, "Z");
    EXPECT_EQ(write(p), "<text:p>aXbY<text:tab/></text:p>");
}

} // namespace
