/*
 * Checks the block-level edits on an OpenDocument text tree: cutting a paragraph, alone or inside
 * its document, joining two, inserting inline nodes, dropping what lies before or after a path,
 * and telling whether a range enters a table or frame. The table-driven suites parse a small XML
 * string, run one edit and compare the written XML, so prefixes, short tags and the form of spaces
 * count as well as the tree. Refusal tests compare the tree with its state before the call. A path
 * is a list of child indexes from the element handed to the call, with text nodes counted too.
 */
#include "edit_test_support.hpp"
#include "lumo-core/edit.hpp"

#include <gtest/gtest.h>

using namespace lumo;
using edit::ContentPath;
using edit_test::parse;
using edit_test::write;

namespace {

struct SplitCase {
    std::string name;
    std::string in;
    // Counted in characters of plain text: text inside a span counts, text:s counts as many as its
    // text:c says, and a bookmark or comment counts nothing.
    std::size_t offset;
    std::string head;
    // A space that would open the tail becomes text:s, because OpenDocument drops plain white
    // space at the start of a paragraph. Cutting "Hello world" at 5 thus gives text:s followed by
    // world.
    std::string tail;
};

// gtest finds this overload by argument-dependent lookup and prints the case name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitParagraph : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitParagraph, GivesHeadAndTail) {
    const SplitCase& c = GetParam();
    const Element p = parse(c.in);
    // split_paragraph returns two new elements and must leave its input as it was, so a copy is
    // kept to compare with.
    const Element before = xml::clone_element(p);
    auto halves = edit::split_paragraph(p, c.offset);
    ASSERT_TRUE(halves.has_value());
    EXPECT_EQ(write(halves->first), c.head);
    EXPECT_EQ(write(halves->second), c.tail);
    EXPECT_TRUE(xml::elements_equal(p, before));
    // No character may be lost or doubled at the cut, even where a plain space has turned into
    // text:s or one text:s has become two.
    EXPECT_EQ(edit::plain_text(halves->first) + edit::plain_text(halves->second),
              edit::plain_text(p));
}

// Zero-length content exactly at the cut goes to the head, such as the bookmark after ab at offset
// 2. A container cut through appears in both halves with its attributes, but ids stay with the
// head, as an id must be unique in a document; a text:meta that moves over whole keeps its id. In
// InsideSpaces, offset 3 covers the a and two of the five spaces, so text:c is 2 in the head and 3
// in the tail. An offset beyond the text, 99 against three characters, acts as the end.
const SplitCase SPLIT_CASES[] = {
    {"LeadingSpaceOfTail", "<text:p>Hello world</text:p>", 5, "<text:p>Hello</text:p>",
     "<text:p><text:s/>world</text:p>"},
    {"AtStart", "<text:p text:style-name=\"P\">abc</text:p>", 0,
     "<text:p text:style-name=\"P\"></text:p>", "<text:p text:style-name=\"P\">abc</text:p>"},
    {"AtEnd", "<text:p>abc</text:p>", 3, "<text:p>abc</text:p>", "<text:p></text:p>"},
    {"PastEnd", "<text:p>abc</text:p>", 99, "<text:p>abc</text:p>", "<text:p></text:p>"},
    {"EmptyShortForm", "<text:p/>", 0, "<text:p/>", "<text:p/>"},
    {"ZeroLengthAtOffsetToHead",
     "<text:p>ab<text:bookmark text:name=\"m\"/>cd<text:note><text:note-body><text:p>n</text:p>"
     "</text:note-body></text:note>ef</text:p>",
     2, "<text:p>ab<text:bookmark text:name=\"m\"/></text:p>",
     "<text:p>cd<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note>ef"
     "</text:p>"},
    {"SpanCopiedIntoBoth", "<text:p>a<text:span text:style-name=\"T\">bcd</text:span>e</text:p>", 2,
     "<text:p>a<text:span text:style-name=\"T\">b</text:span></text:p>",
     "<text:p><text:span text:style-name=\"T\">cd</text:span>e</text:p>"},
    {"IdsStayWithTheHead", "<text:p xml:id=\"p1\" text:id=\"p2\" text:style-name=\"P\">ab</text:p>",
     1, "<text:p xml:id=\"p1\" text:id=\"p2\" text:style-name=\"P\">a</text:p>",
     "<text:p text:style-name=\"P\">b</text:p>"},
    {"CutContainerLosesIdInTail", "<text:p>a<text:meta xml:id=\"m1\">bc</text:meta></text:p>", 2,
     "<text:p>a<text:meta xml:id=\"m1\">b</text:meta></text:p>",
     "<text:p><text:meta>c</text:meta></text:p>"},
    {"WholeContainerKeepsIdInTail", "<text:p>a<text:meta xml:id=\"m1\">bc</text:meta></text:p>", 1,
     "<text:p>a</text:p>", "<text:p><text:meta xml:id=\"m1\">bc</text:meta></text:p>"},
    {"CommentGoesToOneHalf", "<text:p>ab<!--c-->cd</text:p>", 3, "<text:p>ab<!--c-->c</text:p>",
     "<text:p>d</text:p>"},
    {"CommentAfterCutToTail", "<text:p>ab<!--c-->cd</text:p>", 1, "<text:p>a</text:p>",
     "<text:p>b<!--c-->cd</text:p>"},
    {"InsideSpaces", "<text:p>a<text:s text:c=\"5\"/>b</text:p>", 3,
     "<text:p>a<text:s text:c=\"2\"/></text:p>", "<text:p><text:s text:c=\"3\"/>b</text:p>"},
    {"OwnPrefix", "<t:p>a  b</t:p>", 2, "<t:p>a </t:p>", "<t:p><t:s/>b</t:p>"},
};

// The case name becomes part of the test name, so within one table it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SplitParagraph, ::testing::ValuesIn(SPLIT_CASES),
                         [](const auto& test) { return test.param.name; });

struct SplitBlockCase {
    std::string name;
    std::string text; // an office:text
    ContentPath path;
    std::size_t offset;
    std::string out;
    // Where the second half ends up, which is where a cursor would continue after the split.
    ContentPath next;
};

void PrintTo(const SplitBlockCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitBlock : public ::testing::TestWithParam<SplitBlockCase> {};

// Unlike split_paragraph, split_block changes the tree in place, and the path it returns is valid
// in the changed tree.
TEST_P(SplitBlock, SplitsInTheTree) {
    const SplitBlockCase& c = GetParam();
    Element text = parse(c.text);
    auto next = edit::split_block(text, c.path, c.offset);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, c.next);
    EXPECT_EQ(write(text), c.out);
}

// The parent of the block decides what is split. In a list item the cut opens a new item that
// takes the tail and everything after it, so {0, 0, 0} leads to {0, 1, 0}: next item, first child.
// In a list header or a table cell the tail becomes a plain sibling and only the last step grows,
// as in {0, 0, 1}. Offset 0 leaves an empty paragraph in front, and the new item carries no
// xml:id.
const SplitBlockCase SPLIT_BLOCK_CASES[] = {
    {"Heading",
     "<office:text><text:p>x</text:p><text:h text:outline-level=\"2\" "
     "xml:id=\"h\">abcd</text:h></office:text>",
     {1},
     2,
     "<office:text><text:p>x</text:p><text:h text:outline-level=\"2\" xml:id=\"h\">ab</text:h>"
     "<text:h text:outline-level=\"2\">cd</text:h></office:text>",
     {2}},
    {"ListItemTakesTheRest",
     "<office:text><text:list><text:list-item xml:id=\"i\"><text:p>ab</text:p>\n"
     "<text:p>cd</text:p></text:list-item><text:list-item><text:p>z</text:p></text:list-item>"
     "</text:list></office:text>",
     {0, 0, 0},
     1,
     "<office:text><text:list><text:list-item xml:id=\"i\"><text:p>a</text:p></text:list-item>"
     "<text:list-item><text:p>b</text:p>\n<text:p>cd</text:p></text:list-item><text:list-item>"
     "<text:p>z</text:p></text:list-item></text:list></office:text>",
     {0, 1, 0}},
    {"ListHeaderIsNotAnItem",
     "<office:text><text:list><text:list-header><text:p>ab</text:p></text:list-header>"
     "</text:list></office:text>",
     {0, 0, 0},
     1,
     "<office:text><text:list><text:list-header><text:p>a</text:p><text:p>b</text:p>"
     "</text:list-header></text:list></office:text>",
     {0, 0, 1}},
    {"InCell",
     "<office:text><table:table><table:table-row><table:table-cell><text:p>ab</text:p>"
     "</table:table-cell></table:table-row></table:table></office:text>",
     {0, 0, 0, 0},
     0,
     "<office:text><table:table><table:table-row><table:table-cell><text:p></text:p>"
     "<text:p>ab</text:p></table:table-cell></table:table-row></table:table></office:text>",
     {0, 0, 0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitBlock, ::testing::ValuesIn(SPLIT_BLOCK_CASES),
                         [](const auto& test) { return test.param.name; });

TEST(SplitBlockRefusal, NothingToEditLeavesTheTree) {
    Element text = parse("<office:text><text:p>ab</text:p>text<table:table><table:table-row>"
                         "<table:table-cell><text:p>c</text:p></table:table-cell>"
                         "</table:table-row></table:table></office:text>");
    const Element before = xml::clone_element(text);
    // In order: the root itself, an index past the end, the bare text node, a step below that
    // text, the table, its cell, the text inside the first paragraph, and a step below that text.
    // None of them names a paragraph or heading.
    const ContentPath bad[] = {{}, {9}, {1}, {1, 0}, {2}, {2, 0, 0}, {0, 0}, {0, 0, 0}};
    for (const ContentPath& path : bad) {
        auto next = edit::split_block(text, path, 1);
        ASSERT_FALSE(next.has_value());
        EXPECT_EQ(next.error(), edit::EditRefusal::NothingToEdit);
        // Compared inside the loop because all paths run on the same tree; a refusal that left a
        // trace would otherwise be blamed on a later path.
        EXPECT_TRUE(xml::elements_equal(text, before));
    }
    // A list item at the root has no parent to take the new item.
    Element item = parse("<text:list-item><text:p>ab</text:p></text:list-item>");
    const Element item_before = xml::clone_element(item);
    EXPECT_FALSE(edit::split_block(item, ContentPath{0}, 1).has_value());
    EXPECT_TRUE(xml::elements_equal(item, item_before));
}

TEST(FollowingBlockPath, NextSiblingOrNextItem) {
    const Element root = edit_test::parse_root(
        "<office:body><office:text><text:p/><text:p/><text:list>\n<text:list-item><text:p/>"
        "</text:list-item></text:list></office:text></office:body>");
    // The list at index 2 is the last child, yet the answer is 3: the result is a position where a
    // following block would go, not proof that one is there.
    EXPECT_EQ(edit::following_block_path(root, ContentPath{0, 0, 2}), (ContentPath{0, 0, 3}));
    // The newline is child 0 of the list, so the item is child 1. A block inside an item is
    // followed by the first child of the next item, hence {0, 0, 2, 2, 0}.
    EXPECT_EQ(edit::following_block_path(root, ContentPath{0, 0, 2, 1, 0}),
              (ContentPath{0, 0, 2, 2, 0}));
    // No answer is given for an empty path, for a parent index that does not exist (9), or for a
    // parent that is a text node, here the newline in the list.
    EXPECT_EQ(edit::following_block_path(root, ContentPath{}), std::nullopt);
    EXPECT_EQ(edit::following_block_path(root, ContentPath{0, 0, 9, 0}), std::nullopt);
    EXPECT_EQ(edit::following_block_path(root, ContentPath{0, 0, 2, 0, 0}), std::nullopt);
    // The block itself is not looked at.
    EXPECT_EQ(edit::following_block_path(root, ContentPath{0, 0, 0, 7}), (ContentPath{0, 0, 0, 8}));
    // With the item as root there is no step for its own index that could be raised to reach a
    // next item.
    const Element item = parse("<text:list-item><text:p/></text:list-item>");
    EXPECT_EQ(edit::following_block_path(item, ContentPath{0}), std::nullopt);
}

struct InsertCase {
    std::string name;
    std::string in;
    std::size_t offset;
    // The outer element is only a holder for parsing and is not inserted itself.
    std::string nodes; // the children of this element are inserted
    std::string out;
};

void PrintTo(const InsertCase& c, std::ostream* os) {
    *os << c.name;
}

class InsertInlineNodes : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertInlineNodes, InsertsCopies) {
    const InsertCase& c = GetParam();
    Element p = parse(c.in);
    const Element source = parse(c.nodes);
    // The source is const, so the nodes are copied into the paragraph and the same nodes can be
    // inserted again.
    ASSERT_TRUE(edit::insert_inline_nodes(p, c.offset, source.children).has_value());
    EXPECT_EQ(write(p), c.out);
}

// Inserting follows the rules of a split: a bookmark at the offset stays in front of the new
// nodes, and a span around the offset is closed and opened again with its style. Two inserted
// spaces become one plain space and a text:s, since a run of plain spaces would collapse into one.
// Copied elements take the prefix of the paragraph, t here, unless they declare their namespace
// themselves. Inserting nothing keeps the short form of an empty paragraph.
const InsertCase INSERT_CASES[] = {
    {"IntoEmptyShortForm", "<text:p/>", 0, "<x>a<text:span>b</text:span></x>",
     "<text:p>a<text:span>b</text:span></text:p>"},
    {"MiddleMergesText", "<text:p xml:id=\"k\">abcd</text:p>", 2, "<x>XY</x>",
     "<text:p xml:id=\"k\">abXYcd</text:p>"},
    {"ZeroLengthStaysBefore", "<text:p>ab<text:bookmark text:name=\"b\"/>cd</text:p>", 2,
     "<x><text:span>S</text:span></x>",
     "<text:p>ab<text:bookmark text:name=\"b\"/><text:span>S</text:span>cd</text:p>"},
    {"InsideSpanSplitsIt", "<text:p><text:span text:style-name=\"T\">abcd</text:span></text:p>", 2,
     "<x>  x</x>",
     "<text:p><text:span text:style-name=\"T\">ab</text:span> <text:s/>x<text:span "
     "text:style-name=\"T\">cd</text:span></text:p>"},
    {"PastEnd", "<text:p>ab</text:p>", 9, "<x><text:tab/></x>", "<text:p>ab<text:tab/></text:p>"},
    {"NothingToInsert", "<text:p/>", 0, "<x/>", "<text:p/>"},
    {"CopiesTakeTheParagraphsPrefix", "<t:p>ab</t:p>", 1,
     "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">x<span>y</span></p>",
     "<t:p>ax<t:span>y</t:span>b</t:p>"},
    {"CopiesDeclaringTheirOwnAreLeft", "<t:p>ab</t:p>", 1,
     "<x><span xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">y</span></x>",
     "<t:p>a<span xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">y</span>b</t:p>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InsertInlineNodes, ::testing::ValuesIn(INSERT_CASES),
                         [](const auto& test) { return test.param.name; });

// The nodes form a chain of 301 nested spans, the outer one plus 300 from the loop, which is
// deeper than an insertion accepts. The refusal has to come before the paragraph is cut at offset
// 1, or the comparison at the end would fail.
TEST(InsertInlineNodesRefusal, DeepNodesRefused) {
    Element p = parse("<text:p>ab</text:p>");
    const Element before = xml::clone_element(p);
    Element span = xml::new_element(ns::new_qname("text", "span", Ns::Text));
    Element* at = &span;
    for (int i = 0; i < 300; ++i) {
        xml::append_child(*at, xml::new_element(ns::new_qname("text", "span", Ns::Text)));
        // The pointer is taken after the append, because the child's address is known only once it
        // sits in the children vector. That vector gets no second child, so the pointer holds
        // while the chain grows.
        at = &at->children.back().as_element();
    }
    std::vector<Node> nodes;
    nodes.push_back(Node::make_element(std::move(span)));
    auto done = edit::insert_inline_nodes(p, 1, nodes);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), edit::EditRefusal::NothingToEdit);
    EXPECT_TRUE(xml::elements_equal(p, before));
}

TEST(ExtendWithCopies, DeepCopiesWithMarks) {
    const Element source = parse("<x>a<!--c--><text:s text:c=\"2\"/><?pi x?><![CDATA[d]]></x>");
    std::vector<Node> children;
    edit::extend_with_copies(children, source.children);
    // The second call appends to what is already there and finds the source still complete, so the
    // expected text is the same sequence twice.
    edit::extend_with_copies(children, source.children);
    Element holder = parse("<x/>");
    // The holder was parsed from the short form, so the flag for that form is cleared before
    // children are set by hand.
    holder.empty = false;
    holder.children = std::move(children);
    EXPECT_EQ(write(holder), "<x>a<!--c--><text:s text:c=\"2\"/><?pi x?><![CDATA[d]]>a<!--c-->"
                             "<text:s text:c=\"2\"/><?pi x?><![CDATA[d]]></x>");
}

struct JoinCase {
    std::string name;
    std::string first;
    std::string second;
    std::string out;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

class JoinParagraphs : public ::testing::TestWithParam<JoinCase> {};

// The first paragraph keeps its own kind and attributes; only the content of the second moves
// over.
TEST_P(JoinParagraphs, JoinsOntoTheFirst) {
    const JoinCase& c = GetParam();
    Element first = parse(c.first);
    Element second = parse(c.second);
    ASSERT_TRUE(edit::join_paragraphs(first, second).has_value());
    EXPECT_EQ(write(first), c.out);
    // The children are moved, not copied, which leaves the second element empty but still in
    // existence; taking it out of a tree is up to the caller.
    EXPECT_TRUE(second.children.empty());
}

// The seam is kept free of runs of plain spaces: "a " joined with " b" gives a plain space and a
// text:s, while a single space at the seam stays plain. Style and id of the second paragraph are
// dropped, so a heading stays a heading with its own xml:id. Moved names change to the prefix of
// the first paragraph, attributes included: text:style-name turns into t:style-name.
const JoinCase JOIN_CASES[] = {
    {"SpaceAtSeam", "<text:p>ab </text:p>", "<text:p>cd</text:p>", "<text:p>ab cd</text:p>"},
    {"SKept", "<text:p>ab</text:p>", "<text:p><text:s/>cd</text:p>",
     "<text:p>ab<text:s/>cd</text:p>"},
    {"FirstKeepsKind", "<text:h text:outline-level=\"1\" xml:id=\"h\"/>",
     "<text:p text:style-name=\"P\" xml:id=\"p\">x</text:p>",
     "<text:h text:outline-level=\"1\" xml:id=\"h\">x</text:h>"},
    {"SpaceThenSpace", "<text:p>a </text:p>", "<text:p> b</text:p>",
     "<text:p>a <text:s/>b</text:p>"},
    {"BothEmpty", "<text:p/>", "<text:p/>", "<text:p/>"},
    {"MovedNamesTakeTheFirstsPrefix", "<t:p>a</t:p>",
     "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" text:id=\"x\"><span "
     "text:style-name=\"T\">b</span><s/></p>",
     "<t:p>a<t:span t:style-name=\"T\">b</t:span><t:s/></t:p>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, JoinParagraphs, ::testing::ValuesIn(JOIN_CASES),
                         [](const auto& test) { return test.param.name; });

// The number after the root counts the leading steps that both paths share. {1, 0, 0, 0} and {1,
// 0, 1, 0} share 1, 0, so it is 2 and the common ancestor is the row.
TEST(CrossesTableOrFrame, BelowTheCommonAncestorOnly) {
    // office:text: [0] p, [1] table (row [0]: cells [0] and [1]), [2] p with a frame.
    const Element text = parse(
        "<office:text><text:p>a</text:p><table:table><table:table-row><table:table-cell>"
        "<text:p>b</text:p><text:p>c</text:p></table:table-cell><table:table-cell><text:p>d"
        "</text:p></table:table-cell></table:table-row></table:table><text:p><draw:frame>"
        "<draw:text-box><text:p>e</text:p></draw:text-box></draw:frame></text:p></office:text>");
    // Two cells of one table: the cells lie below the common ancestor (the row).
    EXPECT_TRUE(edit::range_crosses_table_or_frame(text, 2, ContentPath{1, 0, 0, 0},
                                                   ContentPath{1, 0, 1, 0}));
    // One cell: the common ancestor is the cell itself.
    EXPECT_FALSE(edit::range_crosses_table_or_frame(text, 3, ContentPath{1, 0, 0, 0},
                                                    ContentPath{1, 0, 0, 1}));
    // From a paragraph before the table into it.
    EXPECT_TRUE(
        edit::range_crosses_table_or_frame(text, 0, ContentPath{0}, ContentPath{1, 0, 0, 0}));
    // Two plain paragraphs.
    EXPECT_FALSE(edit::range_crosses_table_or_frame(text, 0, ContentPath{0}, ContentPath{2}));
    // Into a text box.
    EXPECT_TRUE(
        edit::range_crosses_table_or_frame(text, 0, ContentPath{0}, ContentPath{2, 0, 0, 0}));
    // Paths that cannot be followed cross nothing.
    EXPECT_FALSE(
        edit::range_crosses_table_or_frame(text, 0, ContentPath{9, 9}, ContentPath{0, 0, 0, 0, 0}));
    // The last two arguments bound the part of the path that is looked at. From 5 to 9 lies beyond
    // this path of four steps, so nothing is found, while 1 to 2 is enough to report a crossing.
    EXPECT_FALSE(edit::path_crosses_table_or_frame(text, ContentPath{1, 0, 0, 0}, 5, 9));
    EXPECT_TRUE(edit::path_crosses_table_or_frame(text, ContentPath{1, 0, 0, 0}, 1, 2));
    // Adding one to SIZE_MAX wraps round to 0, and a start at 0 would take in the table at child
    // 1; the answer has to stay false.
    EXPECT_FALSE(
        edit::range_crosses_table_or_frame(text, SIZE_MAX, ContentPath{1, 0}, ContentPath{1, 0}));
}

TEST(JoinParagraphsRefusal, SameParagraphTwice) {
    Element p = parse("<text:p>ab</text:p>");
    // With one object as both source and target, its children would be moved onto themselves, so
    // the call must refuse before touching them.
    auto done = edit::join_paragraphs(p, p);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(write(p), "<text:p>ab</text:p>");
}

struct DropCase {
    std::string name;
    bool before; // drop_before_path, else drop_after_path
    ContentPath path;
    std::string out;
    // True when no element is left at the top, and also for an empty path, which drops nothing. It
    // is not compared when before is false.
    bool answer; // of drop_before_path
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class DropPath : public ::testing::TestWithParam<DropCase> {};

// Children 0 and 1 are paragraphs, 2 is a section with a, b and c, and 3 is a paragraph. Rows that
// expect no change use this same string as their output.
constexpr const char* DROP_INPUT =
    "<office:text><text:p>0</text:p><text:p>1</text:p><text:section><text:p>a</text:p>"
    "<text:p>b</text:p><text:p>c</text:p></text:section><text:p>3</text:p></office:text>";

TEST_P(DropPath, Removes) {
    const DropCase& c = GetParam();
    Element text = parse(DROP_INPUT);
    if (c.before) {
        EXPECT_EQ(edit::drop_before_path(text, c.path), c.answer);
    } else {
        edit::drop_after_path(text, c.path);
    }
    EXPECT_EQ(write(text), c.out);
}

// drop_before_path also removes the node the path names: {2, 1} takes 0, 1, a and b and keeps c in
// its section, while {2, 2} empties the section, which then goes too. drop_after_path keeps the
// named node: {2, 1} leaves a and b and removes c and 3. A first index past the end drops
// everything before it, and nothing after it.
const DropCase DROP_CASES[] = {
    {"BeforeEmptyPath", true, {}, DROP_INPUT, true},
    {"BeforeTopIndex", true, {2}, "<office:text><text:p>3</text:p></office:text>", false},
    {"BeforeInsideSection",
     true,
     {2, 1},
     "<office:text><text:section><text:p>c</text:p></text:section><text:p>3</text:p>"
     "</office:text>",
     false},
    {"BeforeLastOfSection", true, {2, 2}, "<office:text><text:p>3</text:p></office:text>", false},
    {"BeforePastTheEnd", true, {9}, "<office:text></office:text>", true},
    {"BeforeInsideText", true, {3, 0, 5}, "<office:text></office:text>", true},
    {"AfterInsideSection",
     false,
     {2, 1},
     "<office:text><text:p>0</text:p><text:p>1</text:p><text:section><text:p>a</text:p>"
     "<text:p>b</text:p></text:section></office:text>",
     false},
    {"AfterPastTheEnd", false, {9, 0}, DROP_INPUT, false},
    {"AfterEmptyPath", false, {}, DROP_INPUT, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DropPath, ::testing::ValuesIn(DROP_CASES),
                         [](const auto& test) { return test.param.name; });

TEST(DropBeforePath, KeepsAChildThatStillHoldsElements) {
    // Child 2 keeps an element after the cut, so only children 0 and 1 go at the top.
    Element e = parse("<x>a<y/><z>p<q/>r<w/></z>s</x>");
    EXPECT_FALSE(edit::drop_before_path(e, ContentPath{2, 1}));
    EXPECT_EQ(write(e), "<x><z>r<w/></z>s</x>");
    // Only text is left in child 2: it goes too, and only text is left at the top.
    Element f = parse("<x>a<y/><z>p<q/>r</z>s</x>");
    EXPECT_TRUE(edit::drop_before_path(f, ContentPath{2, 1}));
    EXPECT_EQ(write(f), "<x>s</x>");
}

// A walk that called itself once for each of the 65535 sections could run out of stack, so this
// covers collect_outline, split_block and the range check on such a tree.
TEST(DeepBlocks, SplitAndOutlineBelowManySections) {
    Element text = xml::new_element(ns::new_qname("office", "text", Ns::Office));
    Element* at = &text;
    ContentPath path;
    for (int i = 0; i < 65535; ++i) {
        xml::append_child(*at, xml::new_element(ns::new_qname("text", "section", Ns::Text)));
        at = &at->children.back().as_element();
        path.push_back(0);
    }
    Element h = xml::new_element(ns::new_qname("text", "h", Ns::Text));
    xml::append_child(h, Node::make_text("deep"));
    xml::append_child(*at, std::move(h));
    path.push_back(0);
    std::vector<edit::OutlineEntry> entries;
    edit::collect_outline(text, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "deep");
    auto next = edit::split_block(text, path, 2);
    ASSERT_TRUE(next.has_value());
    // Only the last step changes, from 0 to 1, because the parent is a section and not a list
    // item.
    EXPECT_EQ(next->back(), 1u);
    // The pointer to the innermost section is still good, since the split changes the children of
    // that section and not the section itself.
    EXPECT_EQ(at->children.size(), 2u);
    EXPECT_FALSE(edit::range_crosses_table_or_frame(text, 0, path, *next));
}

// A text node stands in front of the nested element on every level, so the path is all ones and
// drop_before_path has something to remove at each depth.
TEST(DropPaths, DeepPathsWithoutRecursion) {
    Element root = xml::new_element(ns::new_qname("", "x", Ns::None));
    Element* at = &root;
    ContentPath path;
    for (int i = 0; i < 65535; ++i) {
        xml::append_child(*at, Node::make_text("t"));
        xml::append_child(*at, xml::new_element(ns::new_qname("", "x", Ns::None)));
        at = &at->children.back().as_element();
        path.push_back(1);
    }
    EXPECT_FALSE(edit::path_crosses_table_or_frame(root, path, 0, path.size()));
    EXPECT_TRUE(edit::following_block_path(root, path).has_value());
    Element copy = xml::clone_element(root);
    edit::drop_after_path(copy, path);
    // Nothing follows the path on any level, so dropping what comes after it must change nothing.
    EXPECT_TRUE(xml::elements_equal(copy, root));
    // The innermost element goes first, which leaves its parent without elements, so that goes as
    // well, and so on up until the root is empty.
    EXPECT_TRUE(edit::drop_before_path(root, path));
    EXPECT_TRUE(root.children.empty());
}

} // namespace
