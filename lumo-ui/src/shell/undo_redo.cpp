// The shell's Undo and Redo: exchange the document's content tree with a stored copy and put the
// editor's cursor where the step says.

#include "lumo-core/style.hpp"
#include "lumo-ui/edit_history.hpp"
#include "shell/shell_internal.hpp"

#include <utility>

namespace lumo::shell {

namespace {

void step_history(Shell& shell, std::vector<UndoStep>& from, std::vector<UndoStep>& to) {
    std::optional<richedit::EditorPosition> cursor;
    if (shell.editor.selection) {
        cursor = shell.editor.selection->cursor;
    }
    if (!shell.document || from.empty()) {
        return;
    }
    UndoStep taken = std::move(from.back());
    from.pop_back();
    ++shell.history.generation;
    Document& document = *shell.document;
    // The tree shown now goes to the other list as it is: no copy of a whole document is needed.
    to.push_back(UndoStep{std::move(document.content), std::move(cursor)});
    document.content = std::move(taken.content);
    // A restored tree may name styles that only the tree it replaced had created (or the other
    // way round), so the sheet is filed again from the trees as they now are.
    document.sheet =
        style::build_style_sheet(document.styles ? &*document.styles : nullptr, document.content);
    restore_selection(shell, std::move(taken.cursor));
}

} // namespace

void undo(Shell& shell) {
    step_history(shell, shell.history.undo, shell.history.redo);
}

void redo(Shell& shell) {
    step_history(shell, shell.history.redo, shell.history.undo);
}

void restore_selection(Shell& shell, std::optional<richedit::EditorPosition> position) {
    richedit::EditorState& editor = shell.editor;
    editor.last_edit = richedit::EditKind::None;
    editor.column.reset();
    editor.pending.reset();
    if (!position) {
        return;
    }
    editor.selection = richedit::EditorSelection{*position, *position};
    editor.reveal = richedit::RevealRequest::TakeFocus;
}

} // namespace lumo::shell
