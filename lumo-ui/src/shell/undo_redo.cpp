// The shell's Undo and Redo: swap a step's changes of the content tree back and put the editor's
// cursor where the step says.

#include "lumo-ui/edit.hpp"
#include "shell/shell_internal.hpp"

#include <utility>

namespace lumo::shell {

namespace {

void step_history(Shell& shell, bool undo) {
    std::optional<richedit::EditorPosition> cursor;
    if (shell.editor.selection) {
        cursor = shell.editor.selection->cursor;
    }
    if (!shell.document) {
        return;
    }
    std::optional<edit::StepTaken> taken =
        undo ? edit::undo(shell.history, *shell.document, std::move(cursor))
             : edit::redo(shell.history, *shell.document, std::move(cursor));
    if (taken) {
        restore_selection(shell, std::move(taken->cursor));
    }
}

} // namespace

void undo(Shell& shell) {
    step_history(shell, true);
}

void redo(Shell& shell) {
    step_history(shell, false);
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
