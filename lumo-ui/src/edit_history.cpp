#include "lumo-ui/edit_history.hpp"

#include <utility>

namespace lumo::edit {

void push_undo(EditHistory& history, Element content_before,
               std::optional<richedit::EditorPosition> cursor) {
    // A saved state among the redo steps is lost with them.
    if (history.saved_at && *history.saved_at > history.undo.size()) {
        history.saved_at.reset();
    }
    history.redo.clear();
    history.undo.push_back(UndoStep{std::move(content_before), std::move(cursor)});
    if (history.undo.size() > UNDO_LIMIT) {
        history.undo.erase(history.undo.begin());
        if (history.saved_at) {
            if (*history.saved_at == 0) {
                history.saved_at.reset(); // the saved state fell off the start
            } else {
                --*history.saved_at;
            }
        }
    }
    ++history.generation;
}

void clear_history(EditHistory& history) {
    history.undo.clear();
    history.redo.clear();
    history.saved_at = 0;
    history.changes.clear();
    ++history.generation;
}

void record_change(EditHistory& history, TreeChange change) {
    // Enough for the edits of a few frames; a screen that has not looked for longer lays the
    // body out afresh.
    constexpr std::size_t KEPT_CHANGES = 64;
    if (history.changes.size() >= KEPT_CHANGES) {
        history.changes.clear();
    }
    history.changes.push_back(std::move(change));
}

} // namespace lumo::edit
