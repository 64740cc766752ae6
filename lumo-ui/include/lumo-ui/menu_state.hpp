#pragma once
// What the menu bar shows and enables, decided from a few facts about the shell so that the rules
// can be read and tested apart from drawing.

namespace lumo::shell {

struct MenuInputs {
    bool has_document = false;
    bool has_path = false;
    bool unsaved_changes = false;
    bool can_undo = false; // the history's undo list is not empty
    bool can_redo = false;
    bool edit_mode = false;
};

struct MenuState {
    // File: "Open…" and "Quit" are always enabled.
    bool reload = false;
    bool close = false;
    bool save = false;
    bool save_as = false;
    bool show_export = false; // "Export as PDF/UA…" and its separator
    // Edit: the two checkboxes are always enabled.
    bool undo = false;
    bool redo = false;
    bool find = false;
    bool replace = false;
    // Format menu, View ▸ "Copy the document as text", the "Editing" label.
    bool show_format_menu = false;
    bool show_copy_text = false;
    bool show_editing_label = false;

    friend bool operator==(const MenuState&, const MenuState&) = default;
};

MenuState menu_state(const MenuInputs& inputs);

} // namespace lumo::shell
