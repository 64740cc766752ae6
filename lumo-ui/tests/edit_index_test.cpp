/*
 * GoogleTest cases for the list of editable text blocks in a document, where a block is named by
 * the child positions that lead to it. Small XML bodies are loaded through Doc, a model is taken
 * from it, and the index is compared with hand-written paths or with a new walk by
 * collect_block_paths. Later cases follow the index stored in the document's history: models taken
 * one after another share it, and edits, undo and redo must keep it or move it. The order of calls
 * matters there, since an index has to be walked before an edit can carry it along. One further
 * case checks that copied XML nodes equal their source but own separate elements.
 */
#include "bridge_test_support.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace lumo;
using bridge_test::Doc;
using edit::BlockRange;

TEST(BlockIndex, WalksListsTablesFramesAndContainers) {
    // Holds both what the walk enters and what it must pass over: a paragraph directly in a list,
    // a covered cell, a text box inside a paragraph, the second box of a frame, and text within a
    // soft page break.
    Doc doc("<text:p>a</text:p>"
            "<!-- note -->"
            "<text:list><text:list-item><text:p>b</text:p>"
            "<text:list><text:list-header><text:h>c</text:h></text:list-header></text:list>"
            "</text:list-item><text:p>not an item</text:p></text:list>"
            "<table:table><table:table-column/><table:table-row>"
            "<table:table-cell><text:list><text:list-item><table:table><table:table-row>"
            "<table:table-cell><text:p>d</text:p></table:table-cell></table:table-row>"
            "</table:table></text:list-item></text:list></table:table-cell>"
            "<table:covered-table-cell><text:p>covered</text:p></table:covered-table-cell>"
            "</table:table-row></table:table>"
            "<text:p><draw:frame><draw:text-box><text:p>in a paragraph</text:p></draw:text-box>"
            "</draw:frame></text:p>"
            "<draw:frame><draw:text-box><text:p>e</text:p></draw:text-box>"
            "<draw:text-box><text:h>second box</text:h></draw:text-box></draw:frame>"
            "<text:section><text:p>f</text:p></text:section>"
            "<text:soft-page-break><text:p>skipped</text:p></text:soft-page-break>");
    auto model = doc.model();
    // Path numbers count raw child nodes, so things that yield no block still take a place. The
    // comment is child 1, which puts the list at 2. The column is child 0 of the table, so its row
    // is 1, and d is reached by table 3, row 1, cell 0, list 0, item 0, inner table 0, row 0, cell
    // 0, paragraph 0.
    const std::vector<richedit::BlockPath> expected{
        {0}, {2, 0, 0}, {2, 0, 1, 0, 0}, {3, 1, 0, 0, 0, 0, 0, 0, 0}, {4}, {5, 0, 0}, {6, 0}};
    EXPECT_EQ(edit::block_index(model), expected);
    // The accumulator comes back as it was given.
    richedit::BlockPath accumulator{7, 7};
    std::vector<richedit::BlockPath> out;
    edit::collect_block_paths(doc.text(), accumulator, out);
    EXPECT_EQ(accumulator, (richedit::BlockPath{7, 7}));
    ASSERT_EQ(out.size(), expected.size());
    // What the accumulator holds on entry is put before the paths found: {2, 0, 0} comes out as
    // {7, 7, 2, 0, 0}.
    EXPECT_EQ(out[1], (richedit::BlockPath{7, 7, 2, 0, 0}));
}

TEST(BlockIndex, DeepContainersDoNotExhaustTheStack) {
    std::string body;
    // Deep enough that a walk using one call frame per nested section would risk running out of
    // stack.
    constexpr int depth = 20000;
    for (int i = 0; i < depth; ++i) {
        body += "<text:section>";
    }
    body += "<text:p>deep</text:p>";
    for (int i = 0; i < depth; ++i) {
        body += "</text:section>";
    }
    Doc doc(body);
    auto model = doc.model();
    ASSERT_EQ(edit::block_index(model).size(), 1u);
    // The path has one number for each of the 20000 sections plus one for the paragraph, 20001 in
    // total.
    EXPECT_EQ(edit::block_index(model)[0].size(), static_cast<std::size_t>(depth) + 1);
}

// With no edit root the calls must fail softly: the index is an empty list, the lookups and
// selections give no value, and the format state falls back to Mixed.
TEST(BlockIndex, NoEditRootGivesAnEmptyIndex) {
    Doc doc("<text:p>a</text:p>");
    EXPECT_FALSE(edit::make_editor_model(*std::make_unique<Document>(), doc.history));
    auto model = doc.model();
    // This path leads to no element in a document this small. It is set before the first index
    // call, so no earlier walk can answer for it.
    model.base_path = {9, 9};
    EXPECT_TRUE(edit::block_index(model).empty());
    EXPECT_FALSE(edit::first_block(model));
    EXPECT_FALSE(edit::last_block(model));
    EXPECT_FALSE(edit::selected_block_paths(model, {{{0}, 0}, {{0}, 1}}));
    EXPECT_FALSE(edit::selected_block_ranges(model, {{0}, 0}, {{0}, 1}));
    EXPECT_EQ(edit::char_format_state(model, {{0}, 0}, {{0}, 1}, edit::format::CharFormat::Bold),
              edit::format::FormatState::Mixed);
}

// The space between the paragraph and the heading is a text node and takes position 1, so the
// heading is {2} and the table is {3}. Neighbours are the next entries in the index, not the next
// siblings, and stepping past either end gives no value.
TEST(BlockIndex, NeighboursAndText) {
    Doc doc("<text:p>ab</text:p> <text:h>cd</text:h><table:table><table:table-row>"
            "<table:table-cell><text:p>e</text:p></table:table-cell></table:table-row>"
            "</table:table>");
    auto model = doc.model();
    EXPECT_EQ(model.first_block(), (richedit::BlockPath{0}));
    EXPECT_EQ(model.last_block(), (richedit::BlockPath{3, 0, 0, 0}));
    EXPECT_EQ(model.neighbour_block({0}, 1), (richedit::BlockPath{2}));
    EXPECT_EQ(model.neighbour_block({2}, -1), (richedit::BlockPath{0}));
    EXPECT_FALSE(model.neighbour_block({0}, -1));
    EXPECT_FALSE(model.neighbour_block({3, 0, 0, 0}, 1));
    EXPECT_FALSE(model.neighbour_block({1}, 1)); // white space is not a block
    EXPECT_EQ(model.block_text({2}), "cd");
    // The path does lead to an element, but not to a block, so there is no text to give.
    EXPECT_FALSE(model.block_text({3, 0, 0})); // a table cell
    // Outside the scope the index ignores, the text is still answered.
    model.scope_prefix = {3};
    // The earlier calls left the model with an index for the wider scope. It has to be dropped
    // before the new scope_prefix can show in the result.
    model.index.reset();
    // The scope filters the blocks but does not shorten their paths: the cell's paragraph is still
    // {3, 0, 0, 0}, not {0, 0, 0}.
    EXPECT_EQ(edit::block_index(model), (std::vector<richedit::BlockPath>{{3, 0, 0, 0}}));
    EXPECT_EQ(model.block_text({2}), "cd");
}

// A range is a block path with a start and an end offset. Over several blocks the first runs from
// the start offset to its end, those between are covered whole, and the last stops at the end
// offset: 1 to 3 in abc, 0 to 4 in defg, 0 to 1 in hi.
TEST(BlockIndex, SelectedRanges) {
    Doc doc("<text:p>abc</text:p><text:p>defg</text:p><text:p>hi</text:p>");
    auto model = doc.model();
    using Ranges = std::vector<BlockRange>;
    EXPECT_EQ(edit::selected_block_ranges(model, {{0}, 1}, {{0}, 2}), (Ranges{{{0}, 1, 2}}));
    // A reversed selection within one block is not swapped. It collapses to an empty range at the
    // start offset, here 2 to 2.
    EXPECT_EQ(edit::selected_block_ranges(model, {{0}, 2}, {{0}, 1}), (Ranges{{{0}, 2, 2}}));
    EXPECT_EQ(edit::selected_block_ranges(model, {{0}, 1}, {{2}, 1}),
              (Ranges{{{0}, 1, 3}, {{1}, 0, 4}, {{2}, 0, 1}}));
    // Reversed ends in neighbouring blocks give a list with nothing in it, while ends two blocks
    // apart, or a path that is not in the index, give no value. Callers have to tell the two
    // results apart.
    EXPECT_EQ(edit::selected_block_ranges(model, {{1}, 1}, {{0}, 1}), Ranges{});
    EXPECT_FALSE(edit::selected_block_ranges(model, {{2}, 1}, {{0}, 1}));
    EXPECT_FALSE(edit::selected_block_ranges(model, {{5}, 1}, {{0}, 1}));
    // Unlike the ranges, the paths accept a selection whose ends are reversed and return the
    // blocks in document order.
    EXPECT_EQ(edit::selected_block_paths(model, {{{2}, 0}, {{0}, 3}}),
              (std::vector<richedit::BlockPath>{{0}, {1}, {2}}));
    EXPECT_EQ(edit::join_paths({1, 2}, {3}), (std::vector<std::size_t>{1, 2, 3}));
}

} // namespace

namespace {

// The paragraph's children are text, a comment, a processing instruction and an element, so the
// loop meets four kinds of node.
TEST(CloneNode, CopiesEveryKindOfNode) {
    bridge_test::Doc doc("<text:p>a<!--c--><?pi x?><text:s text:c=\"2\"/></text:p>");
    const lumo::Element& paragraph = doc.text().children[0].as_element();
    for (const lumo::Node& node : paragraph.children) {
        const lumo::Node copy = lumo::xml::clone_node(node);
        EXPECT_EQ(copy.kind, node.kind);
        EXPECT_EQ(copy.text, node.text);
        if (node.is_element()) {
            EXPECT_TRUE(lumo::xml::elements_equal(copy.as_element(), node.as_element()));
            // Equal content is not enough: the copy must hold an element of its own, or a change
            // to one would show in the other.
            EXPECT_NE(copy.element.get(), node.element.get());
        }
    }
    EXPECT_TRUE(
        lumo::xml::elements_equal(xml::clone_element(doc.document.content), doc.document.content));
}

TEST(BlockIndex, KeptForLaterModelsWhileTheDocumentStays) {
    Doc doc("<text:p>ab</text:p><text:p>cd</text:p>", "");
    // An index walked half way through an edit that is then taken back is not kept.
    {
        auto model = doc.model();
        const richedit::BlockPath block{0};
        // The edit is driven by its inner steps instead of apply, so that the index can be read
        // between the split and the cancel.
        edit::StepRecording step = edit::detail_bridge::begin_edit(model, {block, 0});
        edit::detail_bridge::watch_blocks(model, step, {&block});
        ASSERT_TRUE(edit::split_block(*edit::detail_bridge::edit_root(model), block, 1));
        // This walk sees the split paragraph and counts three blocks. If it were stored, later
        // models would get paths for a document that no longer exists once the edit is cancelled.
        EXPECT_EQ(edit::block_index(model).size(), 3u);
        edit::detail_bridge::cancel_edit(model, std::move(step), model.base_path);
    }
    auto first = doc.model();
    const std::vector<richedit::BlockPath>& walked = edit::block_index(first);
    EXPECT_EQ(walked.size(), 2u);
    auto second = doc.model();
    // Addresses are compared because a second walk would give equal paths too; the same address
    // shows that the stored list was reused.
    EXPECT_EQ(&edit::block_index(second), &walked);
    // Typing and formats change the inside of a block: the index holds after them.
    ASSERT_TRUE(second.apply(richedit::ReplaceCommand{{{0}, 1}, {{0}, 1}, "x"}, true));
    ASSERT_TRUE(second.apply(
        richedit::ToggleFormatCommand{{{0}, 0}, {{1}, 1}, true, richedit::CharFormat::Bold}, true));
    auto typed = doc.model();
    EXPECT_EQ(&edit::block_index(typed), &walked);

    // A split adds a block, so the two paths kept so far no longer fit and three are expected. The
    // undo takes back just this split, and the count returns to two.
    ASSERT_TRUE(second.apply(richedit::SplitBlockCommand{{{0}, 1}}, true));
    auto after_edit = doc.model();
    EXPECT_EQ(edit::block_index(after_edit).size(), 3u);
    ASSERT_TRUE(edit::undo(doc.history, doc.document, std::nullopt));
    auto after_undo = doc.model();
    EXPECT_EQ(edit::block_index(after_undo).size(), 2u);
}

// A format over paragraphs in lists, tables and sections changes the inside of blocks only: the
// index itself stays, through the edit and its undo and redo.
TEST(BlockIndex, KeptThroughAFormatAcrossListsAndTables) {
    Doc doc("<text:p>ab</text:p>"
            "<text:list><text:list-item><text:p>cd</text:p><text:list><text:list-item>"
            "<text:p>ef</text:p></text:list-item></text:list></text:list-item></text:list>"
            "<table:table><table:table-column/><table:table-row><table:table-cell>"
            "<text:p>gh</text:p></table:table-cell></table:table-row></table:table>"
            "<text:section><text:p>ij</text:p></text:section>"
            "<text:p>kl</text:p>",
            "");
    auto first = doc.model();
    const std::vector<richedit::BlockPath>& walked = edit::block_index(first);
    ASSERT_EQ(walked.size(), 6u);
    // Walks the document as it is now, past any stored index, to give an independent answer to
    // compare with.
    auto fresh = [&] {
        std::vector<richedit::BlockPath> out;
        richedit::BlockPath accumulator;
        edit::collect_block_paths(doc.text(), accumulator, out);
        return out;
    };
    auto model = doc.model();
    // The selection runs from inside ab to inside kl, crossing the nested list, the table cell and
    // the section on the way. Formatting may wrap text in new elements, but no block changes its
    // place among its siblings.
    ASSERT_TRUE(model.apply(
        richedit::ToggleFormatCommand{
            {{0}, 1}, {walked.back(), 1}, true, richedit::CharFormat::Bold},
        true));
    auto formatted = doc.model();
    // The two checks need each other: the address shows that the list was kept, and the comparison
    // with a new walk shows that keeping it was right.
    EXPECT_EQ(&edit::block_index(formatted), &walked);
    EXPECT_EQ(edit::block_index(formatted), fresh());
    // Undo has to come first, since the redo needs a step that was taken back.
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        const auto taken = undo ? edit::undo(doc.history, doc.document, std::nullopt)
                                : edit::redo(doc.history, doc.document, std::nullopt);
        ASSERT_TRUE(taken);
        auto now = doc.model();
        EXPECT_EQ(&edit::block_index(now), &walked);
        EXPECT_EQ(edit::block_index(now), fresh());
    }
}

// Edits that split or join blocks move the kept index; it equals the index walked anew.
TEST(BlockIndex, FollowsEditsThatSplitAndJoinBlocks) {
    using Position = richedit::EditorPosition;
    using Edit = std::function<bool(edit::EditorModel&)>;
    // The command is captured by copy because the returned function runs later, inside the case
    // loop, when this parameter is gone. The result of apply is reduced to whether it succeeded.
    auto command = [](richedit::EditorCommand c) {
        return [c](edit::EditorModel& model) { return model.apply(c, true).has_value(); };
    };
    auto split = [&](richedit::BlockPath path, std::size_t offset) {
        return command(richedit::SplitBlockCommand{{std::move(path), offset}});
    };
    auto remove = [&](Position start, Position end) {
        return command(richedit::ReplaceCommand{std::move(start), std::move(end), ""});
    };
    auto lines = [](Position start, Position end) {
        return [start, end](edit::EditorModel& model) {
            // Four lines, one of them empty, so a paste must also cope with a block that has no
            // text. The views point at string literals and stay valid after the vector is gone.
            const std::vector<std::string_view> pasted{"one", "", "two", "three"};
            return model.paste_lines(start, end, pasted, true).has_value();
        };
    };
    // Pastes whole blocks, with a heading between two paragraphs, where the lines helper pastes
    // plain text.
    auto blocks = [](Position at) {
        return [at](edit::EditorModel& model) {
            return model
                .insert_fragment(at,
                                 bridge_test::fragment({"<text:p>A</text:p>", "<text:h>B</text:h>",
                                                        "<text:p>C</text:p>"}),
                                 true)
                .has_value();
        };
    };
    // Twelve blocks at different depths. The column is child 0 of the table, so kl is {3, 1, 0, 0}
    // and op is {3, 2, 0, 0}; the inner section is {4, 1}, which puts uv at {4, 2}.
    const std::string body =
        "<text:p>ab</text:p><text:p>cd</text:p>"
        "<text:list><text:list-item><text:p>ef</text:p></text:list-item>"
        "<text:list-item><text:p>gh</text:p><text:list><text:list-item><text:p>ij</text:p>"
        "</text:list-item></text:list></text:list-item></text:list>"
        "<table:table><table:table-column/><table:table-row><table:table-cell>"
        "<text:p>kl</text:p><text:p>mn</text:p></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell><text:p>op</text:p></table:table-cell>"
        "</table:table-row></table:table>"
        "<text:section><text:p>qr</text:p><text:section><text:p>st</text:p></text:section>"
        "<text:p>uv</text:p></text:section>"
        "<text:p>wx</text:p>";
    struct Case {
        const char* name;
        Edit edit;
    };
    // The cases differ in which number of the later paths must move. Splitting {1} in the body
    // raises the first number of what follows, so ef goes from {2, 0, 0} to {3, 0, 0}, while an
    // edit in a cell or section leaves the paths outside it alone. Some removals also take away
    // whole containers: from {1} to {5} the list, the table and the section all lie between the
    // ends.
    const std::vector<Case> cases{
        {"split in the body", split({1}, 1)},
        {"split at a block's start", split({0}, 0)},
        {"join two paragraphs", remove({{0}, 1}, {{1}, 1})},
        {"delete across a list", remove({{1}, 1}, {{2, 1, 1, 0, 0}, 1})},
        {"split in a list item", split({2, 0, 0}, 1)},
        {"split in a nested list item", split({2, 1, 1, 0, 0}, 1)},
        {"join two list items", remove({{2, 0, 0}, 1}, {{2, 1, 0}, 1})},
        {"split in a cell", split({3, 1, 0, 0}, 1)},
        {"join in a cell", remove({{3, 1, 0, 0}, 1}, {{3, 1, 0, 1}, 1})},
        {"delete across a table", remove({{1}, 1}, {{5}, 1})},
        {"split in a section", split({4, 0}, 1)},
        {"split in a nested section", split({4, 1, 0}, 1)},
        {"join across sections", remove({{4, 0}, 1}, {{4, 2}, 1})},
        {"join out of a section", remove({{4, 2}, 1}, {{5}, 1})},
        {"lines pasted in the body", lines({{0}, 1}, {{0}, 1})},
        {"lines pasted over two paragraphs", lines({{0}, 1}, {{1}, 1})},
        {"lines pasted in a list item", lines({{2, 1, 0}, 1}, {{2, 1, 0}, 1})},
        {"lines pasted in a cell", lines({{3, 1, 0, 1}, 1}, {{3, 1, 0, 1}, 1})},
        {"lines pasted in a section", lines({{4, 1, 0}, 1}, {{4, 1, 0}, 1})},
        {"blocks pasted in the body", blocks({{1}, 1})},
        {"blocks pasted in a list item", blocks({{2, 0, 0}, 1})},
        {"blocks pasted in a cell", blocks({{3, 1, 0, 0}, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case keeps the paths written in the table valid, as they refer
        // to the unedited body.
        Doc doc(body, "");
        auto model = doc.model();
        // This call also fills the stored index. Without it the edit would have nothing to move.
        ASSERT_FALSE(edit::block_index(model).empty());
        ASSERT_TRUE(c.edit(model));
        // Moved, not walked again.
        ASSERT_TRUE(doc.history.block_index);
        // Matching generations mark the index as current for the edited document. This is checked
        // before the next block_index call, which could store a new walk and hide an index that
        // had been dropped.
        EXPECT_EQ(doc.history.block_index->generation, doc.history.generation);
        auto after = doc.model();
        std::vector<richedit::BlockPath> walked;
        richedit::BlockPath accumulator;
        edit::collect_block_paths(doc.text(), accumulator, walked);
        EXPECT_EQ(edit::block_index(after), walked);
        // A second edit on the moved index moves it again.
        const richedit::BlockPath last = walked.back();
        ASSERT_TRUE(after.apply(richedit::SplitBlockCommand{{last, 1}}, true));
        auto again = doc.model();
        // The list is emptied so that old paths cannot mix with new ones. The accumulator can be
        // used again as it is, because the walk hands it back empty.
        walked.clear();
        edit::collect_block_paths(doc.text(), accumulator, walked);
        EXPECT_EQ(edit::block_index(again), walked);
        // Undo and redo move it over the blocks they swap back, as the edits did.
        auto step = [&](bool undo) {
            const auto taken = undo ? edit::undo(doc.history, doc.document, std::nullopt)
                                    : edit::redo(doc.history, doc.document, std::nullopt);
            // A failed ASSERT here leaves just the lambda, so the remaining undo and redo steps
            // still run and report under their own trace.
            ASSERT_TRUE(taken);
            ASSERT_TRUE(doc.history.block_index);
            EXPECT_EQ(doc.history.block_index->generation, doc.history.generation);
            auto now = doc.model();
            walked.clear();
            edit::collect_block_paths(doc.text(), accumulator, walked);
            EXPECT_EQ(edit::block_index(now), walked);
        };
        // Two undos go back over the second split and then the case's own edit, two redos bring
        // them back, and a last undo shows that the index can still be moved after a redo.
        for (const bool undo : {true, true, false, false, true}) {
            SCOPED_TRACE(undo ? "undo" : "redo");
            step(undo);
        }
    }
}

} // namespace
