// The undo history: the lists of steps with their limit and saved depth, and the recording of what
// an edit changed, kept as the smallest changed run of siblings and swapped back by undo and redo.

#include "lumo-core/edit/format.hpp"
#include "lumo-ui/edit.hpp"
#include "odf_snippets.hpp"

#include <functional>
#include <gtest/gtest.h>

using namespace lumo;

namespace {

// A step told apart from the others by its cursor.
UndoStep marked(std::size_t mark) {
    // The step has no changes; these tests look at the lists and do not undo it.
    return UndoStep{{}, richedit::EditorPosition{{mark}, 0}};
}

// Reads the mark back. A step without a cursor gives SIZE_MAX, which no test uses as a mark.
std::size_t mark_of(const UndoStep& step) {
    return step.cursor ? step.cursor->path.front() : SIZE_MAX;
}

TEST(EditHistory, PushEmptiesRedoAndRaisesGeneration) {
    EditHistory history;
    // A new history counts as saved at depth 0, where it stands.
    EXPECT_FALSE(edit::has_unsaved_changes(history));
    edit::push_undo(history, marked(0));
    EXPECT_TRUE(edit::has_unsaved_changes(history));
    EXPECT_EQ(history.generation, 1u);
    // Put in by hand, as if a step had been undone, so that the next push has something to drop.
    history.redo.push_back(marked(9));
    edit::push_undo(history, marked(1));
    EXPECT_TRUE(history.redo.empty());
    ASSERT_EQ(history.undo.size(), 2u);
    EXPECT_EQ(mark_of(history.undo[0]), 0u);
}

TEST(EditHistory, LimitDropsOldestAndShiftsSavedDepth) {
    EditHistory history;
    for (std::size_t i = 0; i < 5; ++i) {
        edit::push_undo(history, marked(i));
    }
    history.saved_at = 5;
    // With the five before, UNDO_LIMIT + 3 steps are pushed in total. Steps 0, 1 and 2 fall off,
    // which leaves 3 in front and moves the saved depth from 5 to 2.
    for (std::size_t i = 5; i < edit::UNDO_LIMIT + 3; ++i) {
        edit::push_undo(history, marked(i));
    }
    EXPECT_EQ(history.undo.size(), edit::UNDO_LIMIT);
    EXPECT_EQ(mark_of(history.undo.front()), 3u);
    EXPECT_EQ(history.saved_at, std::optional<std::size_t>(2));

    EditHistory clean; // saved at 0 falls off the start with the 101st step
    for (std::size_t i = 0; i <= edit::UNDO_LIMIT; ++i) {
        edit::push_undo(clean, marked(i));
    }
    // Depth 0 cannot move down any further. The saved state lies before the oldest step kept, so
    // no number of undos can reach it and the document counts as changed.
    EXPECT_EQ(clean.saved_at, std::nullopt);
    EXPECT_TRUE(edit::has_unsaved_changes(clean));
}

TEST(EditHistory, SavedStateAmongRedoStepsIsLostByANewEdit) {
    EditHistory history;
    edit::push_undo(history, marked(0));
    history.saved_at = 1;
    // Does by hand what an undo does to the lists: the saved state, depth 1, can now be reached
    // only by redo.
    history.redo.push_back(std::move(history.undo.back()));
    history.undo.pop_back();
    edit::push_undo(history, marked(1));
    // The push brings the depth back to 1, but with other contents. Had saved_at stayed 1, the
    // document would wrongly pass for saved.
    EXPECT_EQ(history.saved_at, std::nullopt);
}

// A step holding many copied paragraphs, as a format over a whole long document keeps.
UndoStep large_step(std::size_t mark) {
    UndoStep step = marked(mark);
    ChangedRange change;
    for (std::size_t i = 0; i < 2000; ++i) {
        // Real elements are needed here, because the test below measures the storage that elements
        // take.
        Element paragraph = xml::new_element(ns::new_qname("text", "p", Namespace(Ns::Text)));
        xml::append_child(paragraph, Node::make_text("a paragraph long enough to be allocated"));
        change.nodes.push_back(Node::make_element(std::move(paragraph)));
    }
    step.changes.push_back(std::move(change));
    return step;
}

// Large steps the lists let go of are freed out of the way; the lists are as they would be, and
// everything is freed once the history has waited for it.
TEST(EditHistory, LargeStepsLetGoOfAreFreed) {
    // Elements made elsewhere may still be alive, so the end is compared with this figure and not
    // with zero.
    const std::size_t live_before = xml::element_slot_bytes();
    {
        EditHistory history;
        edit::push_undo(history, large_step(0));
        history.redo.push_back(large_step(9));
        edit::push_undo(history, large_step(1)); // drops the redo step
        EXPECT_TRUE(history.redo.empty());
        ASSERT_EQ(history.undo.size(), 2u);
        EXPECT_EQ(mark_of(history.undo[1]), 1u);
        // Dropping the large redo step must not touch the one just pushed.
        EXPECT_EQ(history.undo[1].changes.front().nodes.size(), 2000u);
        // Together with steps 0 and 1 this makes UNDO_LIMIT + 1 pushes, so the last one drops step
        // 0. Every tenth step is large, which mixes both kinds in the list.
        for (std::size_t i = 2; i <= edit::UNDO_LIMIT; ++i) {
            edit::push_undo(history, i % 10 == 0 ? large_step(i) : marked(i));
        }
        EXPECT_EQ(history.undo.size(), edit::UNDO_LIMIT);
        EXPECT_EQ(mark_of(history.undo.front()), 1u); // the oldest, large, step went
        // Moved while its steps are being freed, the history keeps working.
        history.redo.push_back(large_step(99));
        // Lets go of two large steps at once: 99 from the redo list, and step 1, which falls off
        // the start of the full undo list.
        edit::push_undo(history, marked(200));
        EditHistory moved = std::move(history);
        edit::clear_history(moved);
        EXPECT_TRUE(moved.undo.empty());
        EXPECT_TRUE(moved.redo.empty());
        // Freeing may still be running when clear_history returns, so the storage can be measured
        // only after this wait. It is done on the moved-to history, which has taken over the
        // pending work.
        moved.dropped.wait();
        EXPECT_EQ(xml::element_slot_bytes(), live_before);
    }
    // Measured again once both histories are destroyed, the moved-from one included.
    EXPECT_EQ(xml::element_slot_bytes(), live_before);
}

TEST(EditHistory, ClearIsSavedAtZero) {
    EditHistory history;
    edit::push_undo(history, marked(0));
    // Forgets the saved depth first, to show that clearing sets it to 0 and does not merely keep
    // it.
    history.saved_at.reset();
    edit::clear_history(history);
    EXPECT_TRUE(history.undo.empty());
    EXPECT_EQ(history.saved_at, std::optional<std::size_t>(0));
    // One for the push and one for the clear: emptying the lists counts as a change of its own.
    EXPECT_EQ(history.generation, 2u);
    EXPECT_FALSE(edit::has_unsaved_changes(history));
}

TEST(EditHistory, SaveAtFullDepthThenOneMoreStep) {
    EditHistory history;
    for (std::size_t i = 0; i < edit::UNDO_LIMIT; ++i) {
        edit::push_undo(history, marked(i));
    }
    history.saved_at = edit::UNDO_LIMIT;
    const auto generation = history.generation;
    edit::push_undo(history, marked(100));
    EXPECT_EQ(history.undo.size(), edit::UNDO_LIMIT);
    // The oldest step fell off, so the saved state is now one undo away, at UNDO_LIMIT - 1, and
    // can still be reached.
    EXPECT_EQ(history.saved_at, std::optional<std::size_t>(edit::UNDO_LIMIT - 1));
    // Dropping a step at the limit does not raise the generation a second time.
    EXPECT_EQ(history.generation, generation + 1);
}

// --- recording what an edit changed -------------------------------------------------------------

constexpr std::string_view BODY =
    "<text:p>one</text:p><text:p>two <text:span>x</text:span></text:p><text:p/>"
    "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>";

// The path counts from office:text: in BODY, 0 is "one", 1 holds "two " and a span, 2 is the empty
// paragraph and 3 the list. It is looked up again on each call, because a new
// office:automatic-styles moves office:body and with it the full path.
Element& element(odf_test::Doc& doc, std::initializer_list<std::size_t> rest) {
    return *xml::element_at(doc.root, doc.body_path(rest));
}

// The same path from a vector, which is how RecordCase stores it. Recorded changes give their
// parent from the root, so the expected ones need the prefix too.
edit::ContentPath below_text(const odf_test::Doc& doc, const std::vector<std::size_t>& rest) {
    edit::ContentPath path = doc.body_path();
    path.insert(path.end(), rest.begin(), rest.end());
    return path;
}

// Adds the style to the tree alone. The tests enter it in doc.sheet themselves, so that undo can
// be checked on both.
void append_style(odf_test::Doc& doc, Element style) {
    std::vector<Element> styles;
    styles.push_back(std::move(style));
    edit::format::append_automatic_styles(doc.root, std::move(styles));
}

// An edit that must be recorded as a single run of siblings. For a paragraph split in two the run
// starts at 0 and holds 2 nodes now where it held 1 before.
struct RecordCase {
    const char* name;
    std::optional<std::string_view> automatic;
    // The path watched, below office:text, before the edit.
    std::vector<std::size_t> watched;
    std::function<void(odf_test::Doc&)> edit;
    // The one change kept: its parent below office:text, its first child and how many children
    // it holds now and held before.
    std::vector<std::size_t> parent;
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t was = 0;
};

class Recording : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Recording, KeepsTheSmallestChangedRunAndSwapsItBack) {
    const RecordCase& c = GetParam();
    odf_test::Doc doc(c.automatic, BODY);
    const Element before = xml::clone_element(doc.root);
    EditHistory history;
    edit::StepRecording step = edit::begin_step(doc.root, richedit::EditorPosition{{0}, 1});
    // Has to come before the edit, since the state noted here is the one that undo brings back.
    edit::watch_node(step, below_text(doc, c.watched));
    c.edit(doc);
    const Element after = xml::clone_element(doc.root);
    edit::commit_step(history, std::move(step), true);

    ASSERT_EQ(history.undo.size(), 1u);
    const std::vector<ChangedRange>& changes = history.undo[0].changes;
    ASSERT_EQ(changes.size(), 1u);
    // The parent can lie deeper than the watched node, as for text inside a span, or above it, as
    // for a paragraph that is renamed.
    EXPECT_EQ(changes[0].parent, below_text(doc, c.parent));
    EXPECT_EQ(changes[0].first, c.first);
    EXPECT_EQ(changes[0].count, c.count);
    // The step stores the earlier nodes; the present ones stay in the tree and are described by
    // first and count alone.
    EXPECT_EQ(changes[0].nodes.size(), c.was);

    // Undo and redo swap the step's nodes with those in the tree. The second undo checks that the
    // redo has left the step fit to be used again.
    ASSERT_TRUE(edit::undo(history, doc.document, std::nullopt));
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
    ASSERT_TRUE(edit::redo(history, doc.document, std::nullopt));
    EXPECT_TRUE(xml::elements_equal(doc.root, after));
    ASSERT_TRUE(edit::undo(history, doc.document, std::nullopt));
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Recording,
    ::testing::Values(RecordCase{"TypingInsideOneTextNode",
                                 std::nullopt,
                                 {0},
                                 [](odf_test::Doc& doc) {
                                     // The paragraph itself is unchanged, so the run is its one
                                     // text node and the parent is the paragraph.
                                     element(doc, {0}).children[0].text = "once";
                                 },
                                 {0},
                                 0,
                                 1,
                                 1},
                      RecordCase{"TextInsideASpan",
                                 std::nullopt,
                                 {1},
                                 [](odf_test::Doc& doc) {
                                     // Paragraph 1 is watched, but the change lies in its second
                                     // child, so the parent narrows to {1, 1}.
                                     element(doc, {1, 1}).children[0].text = "y";
                                 },
                                 {1, 1},
                                 0,
                                 1,
                                 1},
                      RecordCase{"ParagraphRenamed",
                                 std::nullopt,
                                 {0},
                                 [](odf_test::Doc& doc) { element(doc, {0}).name.local = "h"; },
                                 {},
                                 0,
                                 1,
                                 1},
                      RecordCase{"EmptyParagraphGainsText",
                                 std::nullopt,
                                 {2},
                                 [](odf_test::Doc& doc) {
                                     // The kept run is the whole paragraph at index 2, one node
                                     // now and one before, and not a text node added below it.
                                     xml::append_child(element(doc, {2}), Node::make_text("new"));
                                 },
                                 {},
                                 2,
                                 1,
                                 1},
                      RecordCase{"ParagraphSplitInTwo",
                                 std::nullopt,
                                 {0},
                                 [](odf_test::Doc& doc) {
                                     // Divides "one" into "on" and "e". Blocks 2 and later just
                                     // move along by one, so they must stay out of the run, which
                                     // ends after the two halves.
                                     Element second = xml::new_element(element(doc, {0}).name);
                                     xml::append_child(second, Node::make_text("e"));
                                     element(doc, {0}).children[0].text = "on";
                                     auto& children = doc.text().children;
                                     children.insert(children.begin() + 1,
                                                     Node::make_element(std::move(second)));
                                 },
                                 {},
                                 0,
                                 2,
                                 1},
                      RecordCase{"ItemAddedToAList",
                                 std::nullopt,
                                 {3},
                                 [](odf_test::Doc& doc) {
                                     Element& list = element(doc, {3});
                                     // The first item is untouched, so the run starts at 1. There
                                     // was nothing at that place before, hence no stored nodes,
                                     // and undo has only to take the new item out.
                                     list.children.push_back(xml::clone_node(list.children[0]));
                                 },
                                 {3},
                                 1,
                                 1,
                                 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Recording, AnEditThatChangesNothingKeepsNothing) {
    odf_test::Doc doc(std::nullopt, BODY);
    edit::StepRecording step = edit::begin_step(doc.root, std::nullopt);
    edit::watch_node(step, doc.body_path({1}));
    // The text is changed and then put back, so the node was written to but equals what it was.
    // The recording must compare contents, not notice writes.
    element(doc, {1}).children[0].text = "changed";
    element(doc, {1}).children[0].text = "two ";
    EXPECT_FALSE(edit::changed_anything(step));
}

// An operation that changes more than it was watched for leaves no step that could undo it:
// the older steps go too, and the document no longer matches its file.
TEST(Recording, AChangeBeyondTheWatchedSiblingsEndsTheHistory) {
    odf_test::Doc doc(std::nullopt, BODY);
    EditHistory history;
    edit::clear_history(history);
    edit::push_undo(history, marked(1));
    // Marks the present state as saved, so that the unsaved changes found at the end can come only
    // from the commit.
    history.saved_at = 1;
    edit::StepRecording step = edit::begin_step(doc.root, std::nullopt);
    edit::watch_node(step, doc.body_path({1}));
    auto& children = doc.text().children;
    // Removes blocks 0 to 2 although only block 1 was watched, so the recording cannot bring back
    // the other two.
    children.erase(children.begin(), children.begin() + 3);
    edit::commit_step(history, std::move(step), true);
    EXPECT_TRUE(history.undo.empty());
    EXPECT_TRUE(history.redo.empty());
    EXPECT_TRUE(edit::has_unsaved_changes(history));
    StyleSheet sheet;
    // With the older steps gone there is nothing to undo. Had step 1 stayed, it would be applied
    // to a tree that it does not fit.
    EXPECT_FALSE(edit::undo(history, doc.root, sheet, nullptr, std::nullopt));
}

// Styles appended outside the watched block, office:automatic-styles made in front of office:body
// and a namespace declared on the root are noticed without being watched.
TEST(Recording, WhatOperationsAddBesideTheBlockComesBackToo) {
    // The container is absent at first, then present but empty, then already holds a style: the
    // three ways in which the added style can meet the tree.
    for (const std::optional<std::string_view> automatic :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>("<style:style style:name=\"T1\" "
                                          "style:family=\"text\"/>")}) {
        // The svg prefix is left out so that declaring it below really adds an attribute to the
        // root.
        odf_test::Doc doc(automatic, BODY, std::nullopt, std::nullopt,
                          odf_test::namespaces_without("svg"));
        if (automatic && automatic->empty()) {
            edit::format::automatic_styles(doc.root).empty = true; // read as the empty element
        }
        const Element before = xml::clone_element(doc.root);
        EditHistory history;
        edit::StepRecording step = edit::begin_step(doc.root, std::nullopt);
        edit::watch_node(step, doc.body_path({1}));
        Element style = xml::new_element(QName{Ns::Style, "style", std::string("style")});
        style.attributes.push_back({QName{Ns::Style, "name", std::string("style")}, "T9"});
        style.attributes.push_back({QName{Ns::Style, "family", std::string("style")}, "text"});
        // The sheet is filled apart from the tree, as the two are separate records of the same
        // style; undo and redo must keep them in step.
        style::replace_style_element(doc.sheet, style);
        append_style(doc, std::move(style));
        ASSERT_TRUE(ns::declare_namespace(doc.root, Ns::Svg));
        // The block's path moved with office:body when the container was made.
        element(doc, {1}).attributes.push_back(
            {QName{Ns::Text, "style-name", std::string("text")}, "T9"});
        const Element after = xml::clone_element(doc.root);
        edit::commit_step(history, std::move(step), true);

        ASSERT_TRUE(edit::undo(history, doc.document, std::nullopt));
        // Covers the root's attributes and its list of children, so the namespace declaration and
        // a newly made container must both be gone.
        EXPECT_TRUE(xml::elements_equal(doc.root, before)) << doc.automatic();
        // The sheet no longer knows the style the undone step made.
        EXPECT_EQ(style::find_style(doc.sheet, StyleFamilyTag::Text, "T9"), nullptr);
        // Redo has to enter T9 in the sheet again as well as put its element back into the tree.
        ASSERT_TRUE(edit::redo(history, doc.document, std::nullopt));
        EXPECT_TRUE(xml::elements_equal(doc.root, after));
        EXPECT_NE(style::find_style(doc.sheet, StyleFamilyTag::Text, "T9"), nullptr);
    }
}

// Typing joins the newest step: the earlier state is kept once, not per keystroke.
TEST(Recording, JoinedEditsInsideOneBlockKeepOneChange) {
    odf_test::Doc doc(std::nullopt, BODY);
    const Element before = xml::clone_element(doc.root);
    EditHistory history;
    for (int k = 0; k < 20; ++k) {
        edit::StepRecording step = edit::begin_step(doc.root, richedit::EditorPosition{{0}, 3});
        edit::watch_node(step, doc.body_path({0}));
        element(doc, {0}).children[0].text += "x";
        // The first round starts the step and the other 19 join it.
        edit::commit_step(history, std::move(step), k == 0);
    }
    // Enter then splits the block: the block's earlier change folds into the larger one.
    edit::StepRecording step = edit::begin_step(doc.root, richedit::EditorPosition{{0}, 3});
    edit::watch_node(step, doc.body_path({0}));
    auto& children = doc.text().children;
    // The copy is made before the insertion, and then both texts are set to stand for the two
    // halves of a split block.
    children.insert(children.begin() + 1, xml::clone_node(children[0]));
    children[0].as_element().children[0].text = "on";
    children[1].as_element().children[0].text = "exx";
    edit::commit_step(history, std::move(step), false);
    ASSERT_EQ(history.undo.size(), 1u);
    // The typing was recorded as a text node below block 0, and the split as a run of blocks that
    // contains it. Kept side by side they would overlap; folded into one, they lead straight back
    // to "one".
    EXPECT_EQ(history.undo[0].changes.size(), 1u);
    ASSERT_TRUE(edit::undo(history, doc.document, std::nullopt));
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
}

TEST(Recording, SeveralWatchedPlacesInOneStep) {
    odf_test::Doc doc(std::nullopt, BODY);
    const Element before = xml::clone_element(doc.root);
    EditHistory history;
    edit::StepRecording step = edit::begin_step(doc.root, std::nullopt);
    edit::watch_node(step, doc.body_path({3, 0, 0}));
    element(doc, {3, 0, 0}).children[0].text = "first";
    // Watching after the first edit is fine, because this block has not been touched yet.
    edit::watch_node(step, doc.body_path({0}));
    element(doc, {0}).children[0].text = "second";
    edit::commit_step(history, std::move(step), true);
    // The two places have different parents with unchanged blocks between them, so they stay two
    // small changes instead of one run from block 0 to block 3.
    EXPECT_EQ(history.undo[0].changes.size(), 2u);
    ASSERT_TRUE(edit::undo(history, doc.document, std::nullopt));
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
}

TEST(Recording, CancelPutsEverythingBackAndFilesTheSheetAgain) {
    odf_test::Doc doc("", BODY);
    const Element before = xml::clone_element(doc.root);
    edit::StepRecording step = edit::begin_step(doc.root, std::nullopt);
    edit::watch_node(step, doc.body_path({0}));
    element(doc, {0}).children.clear();
    Element style = xml::new_element(QName{Ns::Style, "style", std::string("style")});
    style.attributes.push_back({QName{Ns::Style, "name", std::string("style")}, "P7"});
    style.attributes.push_back({QName{Ns::Style, "family", std::string("style")}, "paragraph"});
    style::replace_style_element(doc.sheet, style);
    append_style(doc, std::move(style));
    // Watched after the style was added, so the cancel has to put back changes noted at different
    // moments of the same step.
    edit::watch_node(step, doc.body_path({1}));
    element(doc, {1}).name.local = "h";
    // No history takes part: the step is used up and the document goes back to the state at
    // begin_step, with its sheet.
    edit::cancel_step(std::move(step), doc.document);
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
    EXPECT_EQ(style::find_style(doc.sheet, StyleFamilyTag::Paragraph, "P7"), nullptr);
}

TEST(Recording, CommitStartsOrJoinsSteps) {
    odf_test::Doc doc(std::nullopt, BODY);
    EditHistory history;
    // Types one "x" into the first paragraph as a complete recording, so the calls below differ
    // only in whether they ask for a new step.
    auto edit_once = [&](bool new_step) {
        edit::StepRecording step = edit::begin_step(doc.root, std::nullopt);
        edit::watch_node(step, doc.body_path({0}));
        element(doc, {0}).children[0].text += "x";
        edit::commit_step(history, std::move(step), new_step);
    };
    // At the saved depth, and with no step to join, an edit starts one whatever it asks.
    edit_once(false);
    EXPECT_EQ(history.undo.size(), 1u);
    // A started step counts two and a joined one counts one, which gives 2, 3 and 5 below.
    EXPECT_EQ(history.generation, 2u);
    edit_once(false);
    EXPECT_EQ(history.undo.size(), 1u);
    EXPECT_EQ(history.generation, 3u);
    edit_once(true);
    EXPECT_EQ(history.undo.size(), 2u);
    EXPECT_EQ(history.generation, 5u);
    // A joining edit after an undo builds on another state than the redo step: it goes.
    ASSERT_TRUE(edit::undo(history, doc.document, std::nullopt));
    // The undo left one step, so depth 2 is the state held by the redo step. Once that step is
    // dropped the saved state is out of reach, and saved_at must be empty.
    history.saved_at = 2;
    edit_once(false);
    EXPECT_TRUE(history.redo.empty());
    EXPECT_EQ(history.saved_at, std::nullopt);
    // The edit joined the remaining step, since the depth of 1 is not the saved one.
    EXPECT_EQ(history.undo.size(), 1u);
}

TEST(Recording, UndoAndRedoWithNothingToDoChangeNothing) {
    odf_test::Doc doc(std::nullopt, BODY);
    EditHistory history;
    EXPECT_FALSE(edit::undo(history, doc.document, std::nullopt));
    EXPECT_FALSE(edit::redo(history, doc.document, std::nullopt));
    // A call that does nothing must not count as a change of the document.
    EXPECT_EQ(history.generation, 0u);
}

} // namespace
