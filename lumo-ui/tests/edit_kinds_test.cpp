/*
 * Exercises block kinds (body, heading, lists) and character formats through the edit functions,
 * on small document bodies. A test puts a selection into a shared editor state, runs an edit or a
 * question on a model made from the document, then checks the resulting tree, the undo history and
 * the state. Questions about a selection hold only if all its blocks or characters agree, and a
 * kind that already holds toggles off when set again. Later tests compare the combined menu answer
 * with the single questions, and the last one checks that the enum conversions run both ways.
 */
#include "bridge_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using bridge_test::Doc;
using richedit::FormatState;

// GoogleTest builds a new fixture for each test, so state starts there without a selection. Within
// a test it lives on from call to call, while set and has make a new model each time and so see
// the tree as the last edit left it.
struct Kinds : ::testing::Test {
    richedit::EditorState state;

    // The anchor may lie after the cursor, which is how the tests select backwards. Only the
    // selection is replaced: pending formats, column and last edit stay as an earlier step left
    // them.
    void select(richedit::EditorPosition anchor, richedit::EditorPosition cursor) {
        state.selection = richedit::EditorSelection{std::move(anchor), std::move(cursor)};
    }
    // The state goes in by reference, and an edit that changes block paths rewrites its selection,
    // so a second call without a new select acts on the same blocks.
    void set(Doc& doc, ParagraphKind kind, std::uint8_t level = 0) {
        auto model = doc.model();
        edit::set_block_kind(model, state, kind, level);
    }
    // Dereferences the selection without a check, so select must have run first. The test without
    // a selection calls the overload that takes the whole state instead.
    bool has(Doc& doc, ParagraphKind kind, std::uint8_t level = 0) {
        auto model = doc.model();
        return edit::selection_has_block_kind(model, *state.selection, kind, level);
    }
};

TEST_F(Kinds, HeadingTogglesBackToBody) {
    Doc doc("<text:p>a</text:p><text:p>b</text:p><text:p>c</text:p>");
    // From the start of the first block to after the letter of the third, so all three blocks are
    // covered.
    select({{0}, 0}, {{2}, 1});
    set(doc, ParagraphKind::Heading, 2);
    // A heading question matches on the level too: level 2 answers yes, level 1 no.
    EXPECT_TRUE(has(doc, ParagraphKind::Heading, 2));
    EXPECT_FALSE(has(doc, ParagraphKind::Heading, 1));
    EXPECT_FALSE(has(doc, ParagraphKind::Body));
    for (int i = 0; i < 3; ++i) {
        // The blocks are turned into headings in place, so each is still found at its old index.
        const Element& block = doc.text().children[static_cast<std::size_t>(i)].as_element();
        EXPECT_EQ(block.name.local, "h");
        EXPECT_EQ(xml::attribute(block.attributes, Ns::Text, "outline-level"), "2");
    }
    // Three blocks changed, but one call is one undo step.
    EXPECT_EQ(doc.history.undo.size(), 1u);
    // The step keeps the cursor end of the selection, {2} offset 1, and not the anchor.
    EXPECT_EQ(doc.history.undo[0].cursor, (richedit::EditorPosition{{2}, 1}));
    EXPECT_EQ(state.reveal, richedit::RevealRequest::TakeFocus);
    doc.expect_reads_back();

    set(doc, ParagraphKind::Heading, 2); // every block already is one: back to body text
    EXPECT_TRUE(has(doc, ParagraphKind::Body));
    // Toggling back is an edit of its own, so it adds a second step instead of removing the first.
    EXPECT_EQ(doc.history.undo.size(), 2u);
    doc.expect_reads_back();
}

TEST_F(Kinds, MixedSelectionBecomesHeadings) {
    Doc doc("<text:h text:outline-level=\"2\">a</text:h><text:p>b</text:p>");
    // Selected backwards, from the second block up to the first.
    select({{1}, 0}, {{0}, 0});
    // One plain paragraph is enough for a no. That is why the call below makes headings of both
    // blocks instead of toggling the first one back to body text.
    EXPECT_FALSE(has(doc, ParagraphKind::Heading, 2));
    set(doc, ParagraphKind::Heading, 2);
    EXPECT_TRUE(has(doc, ParagraphKind::Heading, 2));
}

TEST_F(Kinds, BodyOnBodyRecordsNothing) {
    Doc doc("<text:p>a</text:p><text:list><text:list-item><text:p>b</text:p></text:list-item>"
            "</text:list>");
    // The path {1, 0, 0} reads as second block, first item, first paragraph in it.
    select({{0}, 0}, {{1, 0, 0}, 1});
    EXPECT_TRUE(has(doc, ParagraphKind::Body)); // a paragraph in a list is body text
    // Set to a known value so that the check at the end can tell an untouched request from a new
    // one.
    state.reveal = richedit::RevealRequest::Idle;
    set(doc, ParagraphKind::Body);
    // All blocks are body text already, so there is no step, the generation stays at 0 and no
    // reveal is asked for.
    EXPECT_TRUE(doc.history.undo.empty());
    EXPECT_EQ(doc.history.generation, 0u);
    EXPECT_EQ(state.reveal, richedit::RevealRequest::Idle);
}

TEST_F(Kinds, ListsToggleAndTheSelectionFollowsTheBlocks) {
    Doc doc("<text:p>one</text:p><text:p>two</text:p><text:p>three</text:p>");
    // Covers the first two paragraphs only; the third stays plain and is needed for the mix
    // further down.
    select({{0}, 1}, {{1}, 2});
    // The last edit and the column get values other than their empty ones here, so the checks
    // below can see that the kind change clears them.
    state.last_edit = richedit::EditKind::Typing;
    state.column = 4.0f;
    set(doc, ParagraphKind::Numbered);
    EXPECT_TRUE(has(doc, ParagraphKind::Numbered));
    EXPECT_FALSE(has(doc, ParagraphKind::Bulleted));
    ASSERT_TRUE(state.selection);
    // Made after the edit, because the paths in the selection now lead through the new list.
    // Looking up the text shows that each end still names the paragraph it was in, whatever its
    // path has become.
    auto model = doc.model();
    EXPECT_EQ(model.block_text(state.selection->anchor.path), "one");
    EXPECT_EQ(model.block_text(state.selection->cursor.path), "two");
    // Only the paths change; the offsets 1 and 2 inside the paragraphs are kept.
    EXPECT_EQ(state.selection->anchor.offset, 1u);
    EXPECT_EQ(state.selection->cursor.offset, 2u);
    // List, item and paragraph give three numbers where {0} had one.
    EXPECT_EQ(state.selection->anchor.path.size(), 3u); // now inside list items
    EXPECT_EQ(state.last_edit, richedit::EditKind::None);
    EXPECT_FALSE(state.column);
    doc.expect_reads_back();

    // Numbered again on numbered items takes them out of their list.
    set(doc, ParagraphKind::Numbered);
    // The selection still held the paths inside the list, as the first call had rewritten them, so
    // this call found the same two paragraphs.
    EXPECT_FALSE(has(doc, ParagraphKind::Numbered));
    EXPECT_EQ(doc.body().find("<text:list"), std::string::npos) << doc.body();
    EXPECT_EQ(doc.history.undo.size(), 2u);

    // A mix of a listed and a plain paragraph becomes one bulleted list.
    select({{0}, 0}, {{0}, 0});
    set(doc, ParagraphKind::Bulleted);
    // The first paragraph now sits in a list, so its path is no longer {0}. The ends are taken
    // from a new model instead of being written out.
    auto m2 = doc.model();
    select({*m2.first_block(), 0}, {*m2.last_block(), 0});
    // Only the first of the three paragraphs is listed, so the answer is no and the next call adds
    // the others to a list.
    EXPECT_FALSE(has(doc, ParagraphKind::Bulleted));
    set(doc, ParagraphKind::Bulleted);
    EXPECT_TRUE(has(doc, ParagraphKind::Bulleted));
    doc.expect_reads_back();
}

TEST_F(Kinds, RefusalPutsEverythingBack) {
    // Without the style namespace nothing can be made; the content stays as it was.
    Doc doc("<text:p>a</text:p><text:p>b</text:p>", std::nullopt,
            " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
            " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"");
    // A copy of the whole content and not only of the body, so a style left behind by a refused
    // edit would show as well.
    const Element before = xml::clone_element(doc.document.content);
    select({{0}, 0}, {{1}, 0});
    set(doc, ParagraphKind::Numbered);
    set(doc, ParagraphKind::Heading, 1);
    EXPECT_TRUE(xml::elements_equal(doc.document.content, before)) << doc.body();
    // Neither of the two refused calls leaves an empty step behind.
    EXPECT_TRUE(doc.history.undo.empty());
}

TEST_F(Kinds, HeadingLevels) {
    // Three odd levels: zero, none at all, and one larger than the 255 that a std::uint8_t can
    // hold.
    Doc doc("<text:h text:outline-level=\"0\">a</text:h><text:h>b</text:h>"
            "<text:h text:outline-level=\"300\">c</text:h>");
    select({{0}, 0}, {{0}, 0});
    // A written level of 0 is kept as 0 and is not raised to 1.
    EXPECT_FALSE(has(doc, ParagraphKind::Heading, 1));
    EXPECT_TRUE(has(doc, ParagraphKind::Heading, 0));
    select({{1}, 0}, {{2}, 0});
    // The heading without a level and the one with 300 both count as level 1. The large number is
    // not wrapped around to 44, which is what a plain cast to eight bits would give.
    EXPECT_TRUE(has(doc, ParagraphKind::Heading, 1));
}

TEST_F(Kinds, NothingWithoutASelection) {
    Doc doc("<text:p>a</text:p>");
    set(doc, ParagraphKind::Heading, 1);
    // With no selection the edit returns without touching the tree.
    EXPECT_EQ(doc.body(), "<text:p>a</text:p>");
    {
        auto model = doc.model();
        // The overload that takes the state answers no when nothing is selected, even for Body,
        // which the only paragraph is.
        EXPECT_FALSE(edit::selection_has_block_kind(model, state, ParagraphKind::Body, 0));
    }
    auto model = doc.model();
    // Without a selection the format question answers Mixed, so a caller sees neither On nor Off.
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Bold), FormatState::Mixed);
}

TEST_F(Kinds, SelectionFormat) {
    // The first paragraph reads "plboldain", with the bold span over offsets 2 to 6. The other two
    // have no span and are bold through their paragraph style PB.
    Doc doc(
        "<text:p>pl<text:span text:style-name=\"B\">bold</text:span>ain</text:p>"
        "<text:p text:style-name=\"PB\">all</text:p><text:p text:style-name=\"PB\">bold</text:p>",
        "<style:style style:name=\"B\" style:family=\"text\">"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"PB\" style:family=\"paragraph\">"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>");
    auto model = doc.model();
    // Offsets 4 to 7 cover "ld" from the span and the plain "a" after it, hence Mixed.
    select({{0}, 4}, {{0}, 7});
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Bold), FormatState::Mixed);
    // Offsets 3 to 5 cover "ol", wholly inside the span.
    select({{0}, 3}, {{0}, 5});
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Bold), FormatState::On);
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Italic), FormatState::Off);
    select({{2}, 4}, {{1}, 0}); // backwards across blocks, both laid out
    state.blocks[{1}] = richedit::LaidOutBlock{{}, nullptr, {}, 0};
    state.blocks[{2}] = richedit::LaidOutBlock{{}, nullptr, {}, 1};
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Bold), FormatState::On);
    // A collapsed cursor answers from a pending toggle at that very place.
    select({{0}, 1}, {{0}, 1});
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Bold), FormatState::Off);
    // The pending toggle sits at {0} offset 1, exactly where the cursor is, and says Bold is on
    // although the text there is plain.
    state.pending = richedit::PendingFormats{{{0}, 1}, {{richedit::CharFormat::Bold, true}}};
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Bold), FormatState::On);
    // The pending set names only Bold, so Italic is still answered from the text.
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Italic), FormatState::Off);
    // One character away from the cursor the pending toggle no longer counts, and Bold is again
    // answered from the text.
    state.pending->position = {{0}, 2};
    EXPECT_EQ(edit::selection_format(state, model, richedit::CharFormat::Bold), FormatState::Off);
}

TEST_F(Kinds, FormatMenuState) {
    Doc doc(
        "<text:h text:outline-level=\"2\"><text:span text:style-name=\"B\">ab</text:span></text:h>",
        "<style:style style:name=\"B\" style:family=\"text\">"
        "<style:text-properties fo:font-weight=\"bold\" fo:font-style=\"italic\"/>"
        "</style:style>");
    auto model = doc.model();
    // Without a selection the menu is disabled and both of its lists are empty.
    const FormatMenuState none = edit::format_menu_state(state, model);
    EXPECT_FALSE(none.enabled);
    EXPECT_TRUE(none.formats_on.empty());
    EXPECT_TRUE(none.kinds_active.empty());
    select({{0}, 0}, {{0}, 2});
    const FormatMenuState menu = edit::format_menu_state(state, model);
    EXPECT_TRUE(menu.enabled);
    EXPECT_TRUE(menu.show_kinds);
    // Comparing vectors checks the order as well: Bold comes before Italic.
    EXPECT_EQ(menu.formats_on, (std::vector<richedit::CharFormat>{richedit::CharFormat::Bold,
                                                                  richedit::CharFormat::Italic}));
    // A heading is listed together with its level, so level 2 does not mark the other levels.
    EXPECT_EQ(menu.kinds_active, (std::vector<BlockKind>{{ParagraphKind::Heading, 2}}));
}

// The menu's answers come from one walk over the selected blocks: they are the answers each
// question gives on its own, for selections over a body held in one section, with headings, a
// list, a table, styled spans and an empty paragraph, in either direction.
TEST_F(Kinds, FormatMenuStateAnswersAsTheSingleQuestions) {
    // The section is the only top block, so every path starts with 0: heading {0, 0}, text {0, 1},
    // empty paragraph {0, 2}, list {0, 3}, table {0, 4} and last heading {0, 5}.
    Doc doc("<text:section text:name=\"All\">"
            "<text:h text:outline-level=\"1\"><text:span text:style-name=\"B\">Title</text:span>"
            "</text:h>"
            "<text:p>plain <text:span text:style-name=\"B\">bold</text:span> tail</text:p>"
            "<text:p/>"
            "<text:list><text:list-item><text:p>item one</text:p></text:list-item>"
            "<text:list-item><text:p><text:span text:style-name=\"B\">item two</text:span>"
            "</text:p></text:list-item></text:list>"
            "<table:table><table:table-row><table:table-cell><text:p>cell</text:p>"
            "</table:table-cell></table:table-row></table:table>"
            "<text:h text:outline-level=\"2\"><text:span text:style-name=\"U\">End</text:span>"
            "</text:h></text:section>",
            "<style:style style:name=\"B\" style:family=\"text\">"
            "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
            "<style:style style:name=\"U\" style:family=\"text\">"
            "<style:text-properties fo:font-weight=\"bold\" "
            "style:text-underline-style=\"solid\"/></style:style>");
    struct Case {
        richedit::EditorPosition anchor;
        richedit::EditorPosition cursor;
        // Written out by hand, so the test also fails if the menu and the single question agree on
        // a wrong answer.
        FormatState bold;
    };
    // In "plain bold tail" the bold span covers offsets 6 to 10, so offset 7 lies inside it. The
    // cell's paragraph needs five numbers: section child, row, cell and paragraph follow the
    // section itself.
    const Case cases[] = {
        {{{0, 0}, 0}, {{0, 5}, 3}, FormatState::Mixed},       // the whole document
        {{{0, 5}, 3}, {{0, 0}, 0}, FormatState::Mixed},       // the same, backwards
        {{{0, 0}, 0}, {{0, 0}, 5}, FormatState::On},          // one bold heading
        {{{0, 1}, 6}, {{0, 1}, 10}, FormatState::On},         // a bold span
        {{{0, 1}, 0}, {{0, 3, 0, 0}, 4}, FormatState::Mixed}, // from body text into the list
        {{{0, 3, 1, 0}, 0}, {{0, 3, 1, 0}, 8}, FormatState::On},
        {{{0, 5}, 0}, {{0, 5}, 3}, FormatState::On},  // bold and underlined
        {{{0, 0}, 5}, {{0, 1}, 0}, FormatState::On},  // no character between two blocks
        {{{0, 2}, 0}, {{0, 2}, 0}, FormatState::Off}, // the cursor in the empty paragraph
        {{{0, 1}, 7}, {{0, 1}, 7}, FormatState::On},  // the cursor inside the bold span
        {{{0, 4, 0, 0, 0}, 1}, {{0, 5}, 1}, FormatState::Mixed}, // from a cell on
    };
    for (const Case& c : cases) {
        // Each selection runs twice. The pending toggle is Italic only, so the expected Bold
        // answer is the same in both passes.
        for (const bool pending : {false, true}) {
            SCOPED_TRACE(::testing::PrintToString(c.cursor.path) + " pending " +
                         (pending ? "yes" : "no"));
            select(c.anchor, c.cursor);
            // select leaves pending alone, so the toggle of the previous case has to be cleared
            // here.
            state.pending.reset();
            if (pending) {
                // Placed at the cursor, where a collapsed selection takes it into account.
                state.pending =
                    richedit::PendingFormats{c.cursor, {{richedit::CharFormat::Italic, true}}};
            }
            auto model = doc.model();
            // Filled by the call below with one answer for each format, indexed by the value of
            // the widget's CharFormat.
            edit::FormatAnswers answers;
            const FormatMenuState menu = edit::format_menu_state(answers, state, model);
            // Collected in the order Bold, Italic, Underline, Strikethrough, which the menu's list
            // has to share.
            std::vector<richedit::CharFormat> on;
            for (const richedit::CharFormat f :
                 {richedit::CharFormat::Bold, richedit::CharFormat::Italic,
                  richedit::CharFormat::Underline, richedit::CharFormat::Strikethrough}) {
                const FormatState alone = edit::selection_format(state, model, f);
                // Tells Off from Mixed, which formats_on cannot do because it lists only the
                // formats that are On.
                EXPECT_EQ(answers.formats[static_cast<std::size_t>(f)], alone);
                if (alone == FormatState::On) {
                    on.push_back(f);
                }
            }
            EXPECT_EQ(answers.formats[static_cast<std::size_t>(richedit::CharFormat::Bold)],
                      c.bold);
            EXPECT_EQ(menu.formats_on, on);
            // Holds those of the six kinds below that the single question confirms, in the order
            // the menu lists them. Heading 3 occurs nowhere in the document and must not turn up.
            std::vector<BlockKind> kinds;
            for (const BlockKind kind :
                 {BlockKind{ParagraphKind::Body, 0}, BlockKind{ParagraphKind::Heading, 1},
                  BlockKind{ParagraphKind::Heading, 2}, BlockKind{ParagraphKind::Heading, 3},
                  BlockKind{ParagraphKind::Bulleted, 0}, BlockKind{ParagraphKind::Numbered, 0}}) {
                if (edit::selection_has_block_kind(model, state, kind.kind, kind.level)) {
                    kinds.push_back(kind);
                }
            }
            EXPECT_EQ(menu.kinds_active, kinds);
        }
    }
}

} // namespace

namespace {

// The widget's formats and answers and the format operations' ones name each other one for one.
TEST(FormatConversion, EveryValueHasItsNamesake) {
    using Core = lumo::edit::format::CharFormat;
    using Widget = richedit::CharFormat;
    // This unnamed namespace is the same one as above, so its using lines still apply and plain
    // FormatState means the widget's type.
    const std::pair<Widget, Core> formats[] = {{Widget::Bold, Core::Bold},
                                               {Widget::Italic, Core::Italic},
                                               {Widget::Underline, Core::Underline},
                                               {Widget::Strikethrough, Core::Strikethrough}};
    for (const auto& [widget, core] : formats) {
        // Both directions are checked, since a mapping could be right one way and send two values
        // to one the other way.
        EXPECT_EQ(lumo::edit::from_widget(widget), core);
        EXPECT_EQ(lumo::edit::to_widget(core), widget);
    }
    using CoreState = lumo::edit::format::FormatState;
    const std::pair<FormatState, CoreState> states[] = {{FormatState::Off, CoreState::Off},
                                                        {FormatState::On, CoreState::On},
                                                        {FormatState::Mixed, CoreState::Mixed}};
    for (const auto& [widget, core] : states) {
        EXPECT_EQ(lumo::edit::from_widget(widget), core);
        EXPECT_EQ(lumo::edit::to_widget(core), widget);
    }
}

} // namespace
