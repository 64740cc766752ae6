/*
 * Checks pasting copied paragraphs into a document and replacing many matches at once, by
 * comparing the written body, the returned cursor and the undo history. A paste splits the target
 * when it brings several paragraphs: the first joins the text before the cursor, the last the text
 * after it, and those between go in whole. What cannot be pasted gives no position and changes
 * nothing. Replace all works on ranges found beforehand and makes one step, or none if no range
 * could be replaced.
 */
#include "bridge_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using bridge_test::Doc;
using bridge_test::fragment;

// Returns the cursor after the pasted content, or nothing when the paste is refused. Each call
// makes its own model, so a second paste sees the result of the first.
std::optional<richedit::EditorPosition> paste(Doc& doc, richedit::EditorPosition at,
                                              const richedit::CopiedFragment& f,
                                              bool new_step = true) {
    auto model = doc.model();
    return model.insert_fragment(at, f, new_step);
}

TEST(RichPaste, NoParagraphs) {
    Doc doc("<text:p>xy</text:p>");
    // Offset 9 is past the end of "xy" and is pulled back to 2. An empty fragment is accepted and
    // does not count as a refusal.
    EXPECT_EQ(paste(doc, {{0}, 9}, fragment({})), (richedit::EditorPosition{{0}, 2}));
    EXPECT_EQ(doc.body(), "<text:p>xy</text:p>");
    EXPECT_EQ(doc.history.undo.size(), 1u); // an edit all the same
}

TEST(RichPaste, OneParagraphTakesTheTargetsStyle) {
    Doc doc("<text:p text:style-name=\"Target\">word</text:p>");
    // A single paragraph gives only its content: the heading element, its style and its level are
    // dropped, while the span inside keeps its own style.
    const auto f = fragment({"<text:h text:style-name=\"Other\" text:outline-level=\"2\">A"
                             "<text:span text:style-name=\"T1\">B</text:span></text:h>"});
    // Offset 2 plus the two characters "AB" gives 4.
    EXPECT_EQ(paste(doc, {{0}, 2}, f), (richedit::EditorPosition{{0}, 4}));
    EXPECT_EQ(doc.body(), "<text:p text:style-name=\"Target\">woA"
                          "<text:span text:style-name=\"T1\">B</text:span>rd</text:p>");
    // Past the end pastes at the end.
    EXPECT_EQ(paste(doc, {{0}, 99}, f), (richedit::EditorPosition{{0}, 8}));
    // The text was "woABrd" by then, so 99 became 6, and two more characters put the cursor at 8.
    doc.expect_reads_back();
}

TEST(RichPaste, TwoParagraphsSplitTheTarget) {
    Doc doc("<text:p>xy</text:p>");
    // The cursor ends after "B" and before the "y" that was split off, in the new second block.
    EXPECT_EQ(paste(doc, {{0}, 1}, fragment({"<text:p>A</text:p>", "<text:p>B</text:p>"})),
              (richedit::EditorPosition{{1}, 1}));
    EXPECT_EQ(doc.body(), "<text:p>xA</text:p><text:p>By</text:p>");
    doc.expect_reads_back();
}

TEST(RichPaste, ThreeParagraphsPutTheMiddleOneWhole) {
    Doc doc("<text:p>xy</text:p>");
    // The middle paragraph is not merged with anything, so it stays a heading with its level. The
    // cursor lands after "BB" in the third block.
    EXPECT_EQ(paste(doc, {{0}, 1},
                    fragment({"<text:p>A</text:p>",
                              "<text:h text:outline-level=\"1\">M<text:tab/>N</text:h>",
                              "<text:p>BB</text:p>"})),
              (richedit::EditorPosition{{2}, 2}));
    EXPECT_EQ(doc.body(), "<text:p>xA</text:p><text:h text:outline-level=\"1\">M<text:tab/>N"
                          "</text:h><text:p>BBy</text:p>");
    doc.expect_reads_back();
}

TEST(RichPaste, InsideListItems) {
    Doc two("<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>");
    // Pasting at the end of an item splits the item and not just its paragraph, so "B" gets an
    // item of its own at {0, 1, 0}.
    EXPECT_EQ(paste(two, {{0, 0, 0}, 4}, fragment({"<text:p>A</text:p>", "<text:p>B</text:p>"})),
              (richedit::EditorPosition{{0, 1, 0}, 1}));
    EXPECT_EQ(two.body(), "<text:list><text:list-item><text:p>itemA</text:p></text:list-item>"
                          "<text:list-item><text:p>B</text:p></text:list-item></text:list>");

    Doc three("<text:list><text:list-item><text:p>xy</text:p></text:list-item></text:list>");
    // The middle paragraph gets its own item too, which puts the last one at {0, 2, 0}.
    EXPECT_EQ(paste(three, {{0, 0, 0}, 1},
                    fragment({"<text:p>A</text:p>", "<text:p>M</text:p>", "<text:p>B</text:p>"})),
              (richedit::EditorPosition{{0, 2, 0}, 1}));
    EXPECT_EQ(three.body(), "<text:list><text:list-item><text:p>xA</text:p></text:list-item>"
                            "<text:list-item><text:p>M</text:p></text:list-item>"
                            "<text:list-item><text:p>By</text:p></text:list-item></text:list>");
    two.expect_reads_back();
    three.expect_reads_back();
}

TEST(RichPaste, IntoAnEmptyShortFormParagraph) {
    Doc doc("<text:p/>");
    // The paragraph has no child nodes to split, yet "A" goes into it and "B" follows as a new
    // one.
    EXPECT_TRUE(paste(doc, {{0}, 0}, fragment({"<text:p>A</text:p>", "<text:p>B</text:p>"})));
    EXPECT_EQ(doc.body(), "<text:p>A</text:p><text:p>B</text:p>");
    doc.expect_reads_back();
}

TEST(RichPaste, RefusesWhatItCannotPaste) {
    Doc doc("<text:p>xy</text:p><table:table/>");
    // A fragment holding a number does not hold copied paragraphs.
    EXPECT_FALSE(paste(doc, {{0}, 0}, richedit::CopiedFragment{42}));
    // The block at {1} is a table and cannot take text.
    EXPECT_FALSE(paste(doc, {{1}, 0}, fragment({"<text:p>A</text:p>"})));
    // Here the target is fine but the content is a table.
    EXPECT_FALSE(paste(doc, {{0}, 0}, fragment({"<table:table/>"})));
    EXPECT_EQ(doc.body(), "<text:p>xy</text:p><table:table/>");
    // A refused paste does not count as a change either.
    EXPECT_EQ(doc.history.generation, 0u);
}

TEST(RichPaste, CopyThenPasteKeepsFormattingAndOneStep) {
    Doc doc("<text:p>ab<text:span text:style-name=\"T1\">cd</text:span>"
            "<text:note><text:note-citation>1</text:note-citation></text:note></text:p>"
            "<text:p>ef</text:p>",
            "<style:style style:name=\"T1\" style:family=\"text\">"
            "<style:text-properties fo:font-style=\"italic\"/></style:style>");
    auto model = doc.model();
    // Takes "b", the styled "cd" and the note from the first paragraph, and "e" from the second.
    auto copied = model.copy_fragment({{0}, 1}, {{1}, 1});
    ASSERT_TRUE(copied);
    // The editor deletes the selection first, then pastes into the same step.
    ASSERT_TRUE(model.apply(richedit::ReplaceCommand{{{1}, 0}, {{1}, 0}, ""}, true));
    // Passing false joins the paste to the step opened by the replacement above. The second
    // paragraph "ef" is split after "e", so the cursor ends after the pasted "e" in block {2}.
    EXPECT_EQ(model.insert_fragment({{1}, 1}, *copied, false), (richedit::EditorPosition{{2}, 1}));
    EXPECT_EQ(doc.history.undo.size(), 1u);
    // The note stays in the source paragraph but is not in the pasted copy.
    EXPECT_EQ(doc.body(), "<text:p>ab<text:span text:style-name=\"T1\">cd</text:span>"
                          "<text:note><text:note-citation>1</text:note-citation></text:note>"
                          "</text:p><text:p>eb<text:span text:style-name=\"T1\">cd</text:span>"
                          "</text:p><text:p>ef</text:p>");
    // Block {1} now reads "ebcd", so offsets 2 to 4 are the pasted "cd", still italic through T1.
    EXPECT_EQ(edit::char_format_state(model, {{1}, 2}, {{1}, 4}, edit::format::CharFormat::Italic),
              edit::format::FormatState::On);
    doc.expect_reads_back();
}

TEST(ReplaceAll, OneStepWithSkippedMatches) {
    Doc doc("<text:p>a cat, a cat</text:p><text:p>cat</text:p>");
    // Each range is a block path with a start and an end offset. There is no block {7}, so the
    // last match cannot be replaced.
    const std::vector<edit::BlockRange> matches{
        {{0}, 2, 5}, {{0}, 9, 12}, {{1}, 0, 3}, {{7}, 0, 3}};
    auto model = doc.model();
    const Element before = xml::clone_element(doc.document.content);
    // Three matches replaced and one skipped; the skipped one does not undo the others.
    EXPECT_EQ(edit::replace_all(model, matches, "dog"), (edit::ReplaceAllCount{3, 1}));
    EXPECT_EQ(doc.body(), "<text:p>a dog, a dog</text:p><text:p>dog</text:p>");
    ASSERT_EQ(doc.history.undo.size(), 1u);
    // Taking the single step back restores the whole tree, both blocks included.
    EXPECT_TRUE(xml::elements_equal(doc.before_steps(), before));
    doc.expect_reads_back();
}

TEST(ReplaceAll, EmptyReplacementDeletesAndNothingReplacedMakesNoStep) {
    Doc doc("<text:p>xaxbx</text:p>");
    auto model = doc.model();
    // The ranges all refer to the text as it was before the call. Deleting the first "x" moves the
    // others to the left, and they must still be hit.
    EXPECT_EQ(edit::replace_all(model, {{{0}, 0, 1}, {{0}, 2, 3}, {{0}, 4, 5}}, ""),
              (edit::ReplaceAllCount{3, 0}));
    EXPECT_EQ(doc.body(), "<text:p>ab</text:p>");
    // The current depth is marked as saved, then a call that can replace nothing must leave both
    // depth and generation as they are.
    doc.history.saved_at = doc.history.undo.size();
    const auto depth = doc.history.undo.size();
    const auto generation = doc.history.generation;
    // The document has no block {3}, so the only match is skipped.
    EXPECT_EQ(edit::replace_all(model, {{{3}, 0, 1}}, "y"), (edit::ReplaceAllCount{0, 1}));
    EXPECT_EQ(doc.history.undo.size(), depth);
    EXPECT_EQ(doc.history.generation, generation);
    // Text entering through replace all is filtered.
    EXPECT_EQ(edit::replace_all(model, {{{0}, 0, 1}}, "\x02z"), (edit::ReplaceAllCount{1, 0}));
    // The control character is dropped and only "z" takes the place of "a". The escape ends before
    // the z, which is not a hexadecimal digit.
    EXPECT_EQ(doc.body(), "<text:p>zb</text:p>");
}

} // namespace
