/*
 * Works out which menu entries are enabled or shown from plain flags alone, without touching the
 * shell or the GUI.
 */
#include "shell/shell_internal.hpp"

namespace lumo::shell {

MenuState menu_state(const MenuInputs& in) {
    MenuState state;
    state.reload = in.has_path;
    state.close = in.has_path;
    state.save = in.has_path && in.unsaved_changes;
    state.save_as = in.has_path;
    state.show_export = in.has_document;
    state.undo = in.can_undo;
    state.redo = in.can_redo;
    state.find = in.has_document;
    // Replace needs edit mode as well, whereas Find works while reading.
    state.replace = in.has_document && in.edit_mode;
    state.show_format_menu = in.has_document;
    state.show_copy_text = in.has_document;
    state.show_editing_label = in.has_document && in.edit_mode;
    return state;
}

} // namespace lumo::shell
