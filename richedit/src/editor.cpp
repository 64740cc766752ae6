/*
 * Changes and reads the selection held in an EditorState: a reset drops it, a cursor move
 * collapses or extends it, and a query returns its two ends in document order, leaving the stored
 * anchor and cursor as they are.
 */
#include "richedit/editor.hpp"

namespace richedit::editor {

// Leaves blocks, id and reveal untouched, because the next frame still works from them.
void reset(EditorState& state) {
    state.selection.reset();
    state.pending.reset();
    state.copied_text.reset();
    state.copied_fragment.reset();
    state.column.reset();
    state.last_edit = EditKind::None;
    state.dragging = false;
}

void set_cursor(EditorState& state, EditorPosition position, bool extend) {
    state.last_edit = EditKind::None;
    state.column.reset();
    // With no selection there is no anchor to keep, so an extending move also starts a collapsed
    // one.
    if (extend && state.selection) {
        state.selection->cursor = std::move(position);
        return;
    }
    state.selection = EditorSelection{position, position};
}

std::pair<EditorPosition, EditorPosition> ordered_selection(const EditorState&,
                                                            const EditorSelection& selection) {
    const EditorPosition& anchor = selection.anchor;
    const EditorPosition& cursor = selection.cursor;
    // Block paths compare index by index, an enclosing block before what it holds: that is
    // document order, whatever was laid out.
    if (cursor.path < anchor.path ||
        (cursor.path == anchor.path && cursor.offset < anchor.offset)) {
        return {cursor, anchor};
    }
    return {anchor, cursor};
}

EditorSelection clone_selection(const EditorSelection& selection) {
    return selection;
}

} // namespace richedit::editor
