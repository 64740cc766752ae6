#pragma once
// What the menu bar shows and enables, decided from a few facts about the shell so that the rules
// can be read and tested apart from drawing.

#include <cstdint>
#include <string>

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

// Zoom steps of the menus and shortcuts, in 32-bit floating point.
inline constexpr float ZOOM_STEP = 1.1f;
inline constexpr float MIN_ZOOM = 0.4f;
inline constexpr float MAX_ZOOM = 4.0f;
float zoom_in(float zoom);
float zoom_out(float zoom);
// zoom × 100 rounded half away from zero; 0 for negative values and NaN.
std::uint32_t zoom_percent(float zoom);

} // namespace lumo::shell
