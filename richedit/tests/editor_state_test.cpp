#include "richedit/editor.hpp"

#include <gtest/gtest.h>

namespace {

using namespace richedit;

// A reset (edit mode off, a document opened or closed) leaves the next frame nothing of the old
// selection to act on, and keeps what that frame's input pass works from.
TEST(EditorState, ResetLeavesNothingOfTheSelectionAndKeepsTheLaidOutBlocks) {
    EditorState state;
    state.blocks[{0}] = LaidOutBlock{};
    editor::set_cursor(state, {{0}, 1}, false);
    editor::set_cursor(state, {{0}, 4}, true);
    state.pending = PendingFormats{{{0}, 4}, {{CharFormat::Bold, true}}};
    state.copied_text = "x";
    state.copied_fragment = CopiedFragment{42};
    state.column = 3.0f;
    state.dragging = true;
    state.reveal = RevealRequest::TakeFocus;
    editor::reset(state);

    // Shift with a click extends nothing: the new selection is collapsed where it starts.
    editor::set_cursor(state, {{0}, 2}, true);
    EXPECT_EQ(*state.selection, (EditorSelection{{{0}, 2}, {{0}, 2}}));
    // Neither the formats chosen for the old cursor nor the old copy come back: a paste of the
    // same text is a plain paste, and a drag does not go on.
    EXPECT_FALSE(state.pending);
    EXPECT_FALSE(state.copied_text || state.copied_fragment);
    EXPECT_FALSE(state.dragging);
    // The blocks laid out in this frame, the widget's identity and a request to take the focus
    // (an undo's) stay for the next frame.
    EXPECT_EQ(state.blocks.size(), 1u);
    EXPECT_EQ(state.id, EDITOR_ID);
    EXPECT_EQ(state.reveal, RevealRequest::TakeFocus);
}

TEST(EditorState, SetCursorCollapsesOrExtends) {
    EditorState state;
    state.last_edit = EditKind::Deleting;
    state.column = 1.0f;
    editor::set_cursor(state, {{1}, 2}, true); // no selection yet: collapsed
    ASSERT_TRUE(state.selection);
    EXPECT_TRUE(state.selection->collapsed());
    EXPECT_EQ(state.last_edit, EditKind::None);
    EXPECT_FALSE(state.column);
    editor::set_cursor(state, {{3}, 0}, true);
    EXPECT_EQ(state.selection->anchor, (EditorPosition{{1}, 2}));
    EXPECT_EQ(state.selection->cursor, (EditorPosition{{3}, 0}));
    editor::set_cursor(state, {{4}, 1}, false);
    EXPECT_EQ(*state.selection, (EditorSelection{{{4}, 1}, {{4}, 1}}));
}

TEST(EditorState, OrderedSelectionFollowsTheDocument) {
    EditorState state;
    struct Case {
        EditorSelection selection;
        bool reversed;
    };
    const Case cases[] = {
        {{{{0}, 5}, {{0}, 2}}, true},
        {{{{0}, 2}, {{0}, 5}}, false},
        {{{{0}, 2}, {{0}, 2}}, false}, // equal ends: anchor first
        {{{{4}, 0}, {{1}, 3}}, true},  // across blocks, anchor later
        {{{{1}, 3}, {{4}, 0}}, false},
        {{{{2, 1}, 0}, {{2, 0, 7}, 9}}, true},  // index by index
        {{{{3}, 4}, {{3, 1, 0, 0}, 0}}, false}, // a block before the blocks inside it
        {{{{10}, 0}, {{9, 5}, 0}}, true},
    };
    for (const Case& c : cases) {
        const auto [start, end] = editor::ordered_selection(state, c.selection);
        EXPECT_EQ(start, c.reversed ? c.selection.cursor : c.selection.anchor);
        EXPECT_EQ(end, c.reversed ? c.selection.anchor : c.selection.cursor);
    }
    // Whatever the previous frame laid out (or did not), the order is the document's.
    const EditorSelection across{{{4}, 0}, {{1}, 3}};
    state.blocks[{4}] = LaidOutBlock{{}, nullptr, {}, 0};
    state.blocks[{1}] = LaidOutBlock{{}, nullptr, {}, 1};
    EXPECT_EQ(editor::ordered_selection(state, across).first, across.cursor);
}

} // namespace
