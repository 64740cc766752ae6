/*
 * Sends replace, split and format commands to a document's model and checks the cursor that comes
 * back, the resulting XML and the undo history. The replace, split and toggle helpers make a new
 * model for each call, so what lasts between calls is held by the Doc: its tree, its styles and
 * its history. A refused command returns no position and must leave the tree, the undo list and
 * the generation as they were. Paths count children below office:text, and offsets count
 * characters within the block.
 */
#include "bridge_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using bridge_test::Doc;
using richedit::ReplaceCommand;
using richedit::SplitBlockCommand;
using richedit::ToggleFormatCommand;

// By default this asks for no new step, so calls in a row can join one undo step, while split and
// toggle below ask for their own.
std::optional<richedit::EditorPosition> replace(Doc& doc, richedit::EditorPosition start,
                                                richedit::EditorPosition end, std::string text,
                                                bool new_step = false) {
    auto model = doc.model();
    return model.apply(ReplaceCommand{std::move(start), std::move(end), std::move(text)}, new_step);
}

std::optional<richedit::EditorPosition> split(Doc& doc, richedit::EditorPosition at) {
    auto model = doc.model();
    return model.apply(SplitBlockCommand{std::move(at)}, true);
}

// Takes the format in the edit layer's enumeration and converts it, because the command carries
// the widget's.
std::optional<richedit::EditorPosition> toggle(Doc& doc, richedit::EditorPosition start,
                                               richedit::EditorPosition end,
                                               edit::format::CharFormat format, bool on = true) {
    auto model = doc.model();
    return model.apply(
        ToggleFormatCommand{std::move(start), std::move(end), on, edit::to_widget(format)}, true);
}

TEST(ApplyCommand, ReplaceInsideOneBlock) {
    Doc doc("<text:p text:style-name=\"S\">hello</text:p>");
    // The range 1 to 3 is "el". Two characters replace it, so the cursor lands at 1 + 2 = 3.
    EXPECT_EQ(replace(doc, {{0}, 1}, {{0}, 3}, "EY"), (richedit::EditorPosition{{0}, 3}));
    EXPECT_EQ(doc.body(), "<text:p text:style-name=\"S\">hEYlo</text:p>");
    // An empty range with an empty text succeeds where it is.
    EXPECT_EQ(replace(doc, {{0}, 2}, {{0}, 2}, ""), (richedit::EditorPosition{{0}, 2}));
    // Characters XML forbids do not enter, and the cursor follows what did.
    EXPECT_EQ(replace(doc, {{0}, 0}, {{0}, 0}, std::string("a\x01") + "b"),
              (richedit::EditorPosition{{0}, 2}));
    // Three characters were given and two went in, hence the cursor at 2 above. That literal is
    // written in two pieces because in "\x01b" the b would be read as a further hex digit.
    EXPECT_EQ(doc.body(), "<text:p text:style-name=\"S\">abhEYlo</text:p>");
    doc.expect_reads_back();
}

TEST(ApplyCommand, ImpossibleCommandsChangeNothing) {
    // Blocks 0 and 1 are paragraphs and block 2 is a table, so index 5 names nothing and index 2
    // names something that holds no text of its own.
    Doc doc("<text:p>ab</text:p><text:p>cd</text:p><table:table/>");
    const std::string before = doc.body();
    EXPECT_FALSE(replace(doc, {{5}, 0}, {{5}, 1}, "x")); // no such block
    EXPECT_FALSE(replace(doc, {{2}, 0}, {{2}, 0}, "x")); // not a paragraph
    EXPECT_FALSE(replace(doc, {{1}, 0}, {{0}, 1}, ""));  // end before start
    EXPECT_FALSE(split(doc, {{2}, 0}));
    // An empty path names no paragraph to split.
    EXPECT_FALSE(split(doc, {{}, 0}));
    EXPECT_EQ(doc.body(), before);
    // A refusal must not leave an empty step behind, or the next undo would appear to do nothing.
    EXPECT_TRUE(doc.history.undo.empty());
    EXPECT_EQ(doc.history.generation, 0u);
}

TEST(ApplyCommand, TypingCoalescesIntoOneStep) {
    Doc doc("<text:p>ab</text:p>");
    // The first edit after opening starts a step though none was asked for.
    ASSERT_TRUE(replace(doc, {{0}, 2}, {{0}, 2}, "c"));
    EXPECT_EQ(doc.history.undo.size(), 1u);
    // Starting a step raises the generation by two and joining one raises it by one, which gives
    // 2, 3 and 5 over the three edits.
    EXPECT_EQ(doc.history.generation, 2u);
    // The step keeps the position where the edit began, 2, and not the one behind the typed "c".
    EXPECT_EQ(doc.history.undo[0].cursor, (richedit::EditorPosition{{0}, 2}));
    ASSERT_TRUE(replace(doc, {{0}, 3}, {{0}, 3}, "d"));
    EXPECT_EQ(doc.history.undo.size(), 1u);
    EXPECT_EQ(doc.history.generation, 3u);
    ASSERT_TRUE(replace(doc, {{0}, 3}, {{0}, 4}, "", true)); // a new kind of edit
    EXPECT_EQ(doc.history.undo.size(), 2u);
    EXPECT_EQ(doc.history.generation, 5u);
    EXPECT_EQ(doc.body(), "<text:p>abc</text:p>");
    // The step holds the tree from before its first edit.
    const Element first = doc.before_steps(2);
    // Two steps back is before both "c" and "d", so the joined edit did not refresh what the step
    // holds. The two nested first children are office:body and office:text.
    EXPECT_EQ(bridge_test::inner(first.children[0].as_element().children[0].as_element()),
              "<text:p>ab</text:p>");
    // At the saved depth every edit starts a step again.
    doc.history.saved_at = doc.history.undo.size();
    // No new step was asked for, yet one is made. Joining would change the document while the
    // depth still equalled saved_at, and the change would pass for saved.
    ASSERT_TRUE(replace(doc, {{0}, 3}, {{0}, 3}, "e"));
    EXPECT_EQ(doc.history.undo.size(), 3u);
}

TEST(ApplyCommand, DeletingAcrossParagraphsJoinsThem) {
    Doc doc(
        "<text:p text:style-name=\"A\">abc</text:p><text:p>middle</text:p>"
        "<text:h text:style-name=\"B\" text:outline-level=\"2\">def</text:h><text:p>z</text:p>");
    // What is left is "a" from the first block and "f" from the heading, with "X" between them.
    // The first block's kind and style win, and the heading and the middle paragraph go.
    EXPECT_EQ(replace(doc, {{0}, 1}, {{2}, 2}, "X"), (richedit::EditorPosition{{0}, 2}));
    EXPECT_EQ(doc.body(), "<text:p text:style-name=\"A\">aXf</text:p><text:p>z</text:p>");
    doc.expect_reads_back();
}

TEST(ApplyCommand, DeletingIntoAListDropsWhatItEmptied) {
    Doc doc("<text:p>abc</text:p><text:list><text:list-item><text:p>def</text:p></text:list-item>"
            "<text:list-item><text:p>ghi</text:p><text:p>jk</text:p></text:list-item>"
            "</text:list>");
    // The end is in the second item, behind the "g" of its first paragraph. Its remaining "hi"
    // joins the "a", the first item is left without content and goes, and the second item stays
    // for the sake of "jk".
    EXPECT_EQ(replace(doc, {{0}, 1}, {{1, 1, 0}, 1}, ""), (richedit::EditorPosition{{0}, 1}));
    EXPECT_EQ(doc.body(), "<text:p>ahi</text:p><text:list><text:list-item><text:p>jk</text:p>"
                          "</text:list-item></text:list>");
    doc.expect_reads_back();

    Doc whole("<text:p>abc</text:p><text:list><text:list-item><text:p>def</text:p>"
              "</text:list-item></text:list><text:p>x</text:p>");
    // Here the list's one paragraph is used up by the join, so the item goes and the list with it,
    // instead of staying as an empty shell.
    EXPECT_TRUE(replace(whole, {{0}, 3}, {{1, 0, 0}, 3}, ""));
    EXPECT_EQ(whole.body(), "<text:p>abc</text:p><text:p>x</text:p>");
}

TEST(ApplyCommand, RangeCrossingATableEmptiesBlocks) {
    Doc doc("<text:p>ab</text:p><table:table><table:table-row><table:table-cell>"
            "<text:p>cd</text:p><text:p>ef</text:p></table:table-cell></table:table-row>"
            "</table:table><text:p>gh</text:p>");
    // The paragraphs inside the cell cannot be joined to the one outside, so each block just loses
    // its selected part: "b", then "cd", then "e". The new text goes into the first block and the
    // cursor stands behind it.
    EXPECT_EQ(replace(doc, {{0}, 1}, {{1, 0, 0, 1}, 1}, "Z"), (richedit::EditorPosition{{0}, 2}));
    EXPECT_EQ(doc.body(), "<text:p>aZ</text:p><table:table><table:table-row><table:table-cell>"
                          "<text:p></text:p><text:p>f</text:p></table:table-cell>"
                          "</table:table-row></table:table><text:p>gh</text:p>");
    doc.expect_reads_back();
    // Nothing selected in any block and nothing to insert: no effect.
    const auto generation = doc.history.generation;
    // The range runs from the end of "aZ" to the start of an emptied paragraph, so it covers no
    // character. Across blocks this is reported as no effect, whereas an empty range inside one
    // block succeeds.
    EXPECT_FALSE(replace(doc, {{0}, 2}, {{1, 0, 0, 0}, 0}, ""));
    EXPECT_EQ(doc.history.generation, generation);
}

TEST(ApplyCommand, EnterInHeadings) {
    Doc doc("<text:h text:outline-level=\"1\">Title</text:h>");
    // Enter at the end of a heading starts body text: the new block is a text:p and must not
    // inherit the outline level, which belongs to headings.
    EXPECT_EQ(split(doc, {{0}, 5}), (richedit::EditorPosition{{1}, 0}));
    const Element& made = doc.text().children[1].as_element();
    EXPECT_EQ(made.name.local, "p");
    EXPECT_EQ(xml::attribute(made.attributes, Ns::Text, "outline-level"), std::nullopt);

    Doc middle("<text:h text:outline-level=\"1\">Title</text:h>");
    // In the middle of the text both halves stay headings of the same level.
    EXPECT_EQ(split(middle, {{0}, 2}), (richedit::EditorPosition{{1}, 0}));
    EXPECT_EQ(middle.body(), "<text:h text:outline-level=\"1\">Ti</text:h>"
                             "<text:h text:outline-level=\"1\">tle</text:h>");
    doc.expect_reads_back();
    middle.expect_reads_back();
}

TEST(ApplyCommand, EnterInAnEmptyListItemEndsTheList) {
    Doc doc("<text:list><text:list-item><text:p>a</text:p></text:list-item>"
            "<text:list-item><text:p/></text:list-item></text:list>");
    // The empty item is taken out of the list and an empty paragraph behind the list receives the
    // cursor, so the path shrinks from {0, 1, 0} to {1}.
    EXPECT_EQ(split(doc, {{0, 1, 0}, 0}), (richedit::EditorPosition{{1}, 0}));
    EXPECT_EQ(doc.body(), "<text:list><text:list-item><text:p>a</text:p></text:list-item>"
                          "</text:list><text:p/>");
    doc.expect_reads_back();

    // The paragraph is empty but the item is not, since "b" follows. The item is therefore split
    // in two, and the cursor moves to the first paragraph of the new item.
    Doc two("<text:list><text:list-item><text:p/><text:p>b</text:p></text:list-item></text:list>");
    EXPECT_EQ(split(two, {{0, 0, 0}, 0}), (richedit::EditorPosition{{0, 1, 0}, 0}));
    EXPECT_EQ(two.body(),
              "<text:list><text:list-item><text:p/></text:list-item>"
              "<text:list-item><text:p/><text:p>b</text:p></text:list-item></text:list>");
}

TEST(ApplyCommand, BoldNeedsTheFoNamespaceUnderlineDoesNot) {
    Doc doc("<text:p>abc</text:p>", std::nullopt, bridge_test::namespaces_without("fo"));
    // Bold is written as fo:font-weight. With no fo prefix declared the command is refused as a
    // whole, before any span or style is made.
    EXPECT_FALSE(toggle(doc, {{0}, 0}, {{0}, 2}, edit::format::CharFormat::Bold));
    EXPECT_EQ(doc.body(), "<text:p>abc</text:p>");
    EXPECT_EQ(doc.history.generation, 0u);
    EXPECT_EQ(toggle(doc, {{0}, 0}, {{0}, 2}, edit::format::CharFormat::Underline),
              (richedit::EditorPosition{{0}, 2}));
    EXPECT_EQ(doc.body(), "<text:p><text:span text:style-name=\"T1\">ab</text:span>c</text:p>");
    // Underline is written with an attribute of the style namespace, which this document does
    // declare.
    EXPECT_NE(doc.automatic().find("style:text-underline-style=\"solid\""), std::string::npos);
    doc.expect_reads_back();
}

// A paragraph in the default namespace, with no prefix for the text namespace anywhere: the new
// span must not take a "text" prefix nobody declares, or the save's read-back refuses it.
TEST(ApplyCommand, ToggleInADefaultNamespaceParagraphWritesNoUndeclaredPrefix) {
    Doc doc("<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">abc</p>", std::nullopt,
            bridge_test::namespaces_without("text"));
    EXPECT_EQ(toggle(doc, {{0}, 0}, {{0}, 2}, edit::format::CharFormat::Underline),
              (richedit::EditorPosition{{0}, 2}));
    EXPECT_NE(doc.body().find("<span "), std::string::npos) << doc.body();
    doc.expect_reads_back();
}

TEST(ApplyCommand, ToggleOverSeveralBlocksMakesOneStyleAndFollowsTheBody) {
    Doc doc("<text:p>one</text:p><text:p>two</text:p><text:p>three</text:p>");
    // Starts without a container for automatic styles, so that the toggle has to make one.
    ASSERT_EQ(doc.automatic(), "none");
    EXPECT_EQ(toggle(doc, {{0}, 1}, {{2}, 2}, edit::format::CharFormat::Bold),
              (richedit::EditorPosition{{2}, 2}));
    EXPECT_EQ(doc.body(), "<text:p>o<text:span text:style-name=\"T1\">ne</text:span></text:p>"
                          "<text:p><text:span text:style-name=\"T1\">two</text:span></text:p>"
                          "<text:p><text:span text:style-name=\"T1\">th</text:span>ree</text:p>");
    // Counts the containers and notes where they stand among the root's children, since a toggle
    // over three blocks could make one for each block.
    std::size_t containers = 0;
    std::optional<std::size_t> styles_at, body_at;
    const auto& children = doc.document.content.children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i].is_element()) {
            continue;
        }
        const std::string_view local = children[i].as_element().name.local;
        containers += local == "automatic-styles";
        if (local == "automatic-styles") {
            styles_at = i;
        } else if (local == "body") {
            body_at = i;
        }
    }
    EXPECT_EQ(containers, 1u);
    ASSERT_TRUE(styles_at && body_at);
    EXPECT_LT(*styles_at, *body_at); // made in front of office:body
    const std::string automatic = doc.automatic();
    // The three spans share T1; a style for each block would have reached T2.
    EXPECT_EQ(automatic.find("style:name=\"T2\""), std::string::npos) << automatic;
    auto model = doc.model();
    // The first range is exactly what was made bold. The second also takes in the leading "o",
    // which is not bold, and so reads as mixed.
    EXPECT_EQ(edit::char_format_state(model, {{0}, 1}, {{2}, 2}, edit::format::CharFormat::Bold),
              edit::format::FormatState::On);
    EXPECT_EQ(edit::char_format_state(model, {{0}, 0}, {{2}, 2}, edit::format::CharFormat::Bold),
              edit::format::FormatState::Mixed);
    // The widget asks in its own enumerations.
    EXPECT_EQ(model.char_format_state({{1}, 0}, {{1}, 3}, richedit::CharFormat::Bold),
              richedit::FormatState::On);
    EXPECT_EQ(model.char_format_state({{1}, 0}, {{1}, 3}, richedit::CharFormat::Italic),
              richedit::FormatState::Off);
    doc.expect_reads_back();
}

TEST(ApplyCommand, ToggleWithNothingSelectedStillCountsAsAnEdit) {
    Doc doc("<text:p>ab</text:p><text:p>cd</text:p>");
    // The range runs from the end of one paragraph to the start of the next and holds no
    // character. Unlike a replace with such a range, the toggle succeeds, returns the end and
    // records a step, though the body stays the same.
    EXPECT_EQ(toggle(doc, {{0}, 2}, {{1}, 0}, edit::format::CharFormat::Bold),
              (richedit::EditorPosition{{1}, 0}));
    EXPECT_EQ(doc.body(), "<text:p>ab</text:p><text:p>cd</text:p>");
    EXPECT_EQ(doc.history.undo.size(), 1u);
    EXPECT_EQ(doc.history.generation, 2u);
}

TEST(ApplyCommand, ToggleOffInsideABoldParagraph) {
    Doc doc("<text:p text:style-name=\"B\">abcd</text:p>",
            "<style:style style:name=\"B\" style:family=\"paragraph\">"
            "<style:text-properties fo:font-weight=\"bold\"/></style:style>");
    // The weight comes from the paragraph's style, so there is no bold span to take away. It has
    // to be overridden for "bc" alone, and "a" must still read as bold afterwards.
    EXPECT_TRUE(toggle(doc, {{0}, 1}, {{0}, 3}, edit::format::CharFormat::Bold, false));
    auto model = doc.model();
    EXPECT_EQ(edit::char_format_state(model, {{0}, 1}, {{0}, 3}, edit::format::CharFormat::Bold),
              edit::format::FormatState::Off);
    EXPECT_EQ(edit::char_format_state(model, {{0}, 0}, {{0}, 1}, edit::format::CharFormat::Bold),
              edit::format::FormatState::On);
    doc.expect_reads_back();
}

// A paragraph whose spans nest deeper than edits rebuild: its edits refuse.
std::string deep_paragraph(std::string_view text) {
    // 300 levels of spans go beyond the depth that edits rebuild; fewer might be accepted, and the
    // refusal tests below would then fail.
    std::string p = "<text:p>";
    for (int i = 0; i < 300; ++i) {
        p += "<text:span>";
    }
    p += text;
    for (int i = 0; i < 300; ++i) {
        p += "</text:span>";
    }
    return p + "</text:p>";
}

// Bold over "a" and into content below the depth edits rebuild: the whole command refuses, also
// over a range that starts in an ordinary block, and nothing changes.
TEST(ApplyCommand, ToggleReachingTooDeepRefusesTheWholeCommand) {
    for (bool from_earlier_block : {false, true}) {
        SCOPED_TRACE(from_earlier_block ? "from an earlier block" : "within the block");
        const std::string deep = deep_paragraph("deep");
        // Cuts the paragraph's own tags off, 8 characters in front and 9 behind, 17 together, and
        // keeps the nested spans. The block then reads "adeepb", with "a" and "b" at ordinary
        // depth.
        Doc doc("<text:p>x</text:p><text:p>a" + deep.substr(8, deep.size() - 17) + "b</text:p>");
        const Element before = xml::clone_element(doc.document.content);
        const richedit::EditorPosition start = from_earlier_block
                                                   ? richedit::EditorPosition{{0}, 0}
                                                   : richedit::EditorPosition{{1}, 0};
        // Offset 3 reaches "de" inside the deep spans. The "a", and "x" in the earlier block,
        // could have been formatted alone, so a partial result would show here.
        EXPECT_FALSE(toggle(doc, start, {{1}, 3}, edit::format::CharFormat::Bold));
        // Compares the whole content and not just the body, so a style left over from the refused
        // command would be found too.
        EXPECT_TRUE(xml::elements_equal(doc.document.content, before));
        EXPECT_TRUE(doc.history.undo.empty());
        EXPECT_EQ(doc.history.generation, 0u);
    }
}

TEST(ApplyCommand, RefusalHalfWayThroughAJoinPutsEverythingBack) {
    Doc doc(deep_paragraph("ab") + "<text:p>middle</text:p><text:p>cd</text:p>");
    const Element before = xml::clone_element(doc.document.content);
    // The first block is the deep one, and "middle" lies wholly inside the range. If it were
    // removed before the refusal, it would have to come back.
    EXPECT_FALSE(replace(doc, {{0}, 1}, {{2}, 1}, "x"));
    EXPECT_TRUE(xml::elements_equal(doc.document.content, before));
    EXPECT_TRUE(doc.history.undo.empty());
    EXPECT_EQ(doc.history.generation, 0u);
}

TEST(ApplyCommand, RefusalHalfWayAcrossATablePutsEverythingBack) {
    Doc doc(deep_paragraph("ab") +
            "<table:table><table:table-row><table:table-cell><text:p>cd</text:p>"
            "</table:table-cell></table:table-row></table:table>");
    const Element before = xml::clone_element(doc.document.content);
    // Crossing into a table takes the way that empties blocks one by one instead of joining them,
    // so its refusal needs a test of its own: the "c" in the cell must still be there.
    EXPECT_FALSE(replace(doc, {{0}, 1}, {{1, 0, 0, 0}, 1}, ""));
    EXPECT_TRUE(xml::elements_equal(doc.document.content, before));
    EXPECT_TRUE(doc.history.undo.empty());
}

} // namespace
