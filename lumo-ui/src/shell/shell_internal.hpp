#pragma once
// The shell's own parts: the steps of the frame, the menus and the shortcuts, the commands on
// the document file, and the rules the menus and the unsaved-changes question follow.

#include "lumo-ui/shell.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumo::shell {

enum class UnsavedChoice : std::uint8_t { Discard = 0, Save = 1, Cancel = 2 };

// The window title for the shell's state.
std::string window_title(const Shell& shell);

// Zoom steps, in 32-bit floating point, kept between 0.4 and 4.0.
float zoom_in(float zoom);
float zoom_out(float zoom);
// The zoom as a whole percentage (halves away from zero; negative and NaN give 0).
std::uint32_t zoom_percent(float zoom);

// Guarded commands: run at once without unsaved changes, else wait for the question's answer.
void guarded(Shell& shell, gui::Frame& frame, PendingAction action);
void perform_pending_action(Shell& shell, gui::Frame& frame, PendingAction action);
void close_document(Shell& shell, gui::Frame& frame);
// Runs the export on its way, if any, to its end, leaving its outcome in the incoming notice.
void finish_running_work(Shell& shell);

// The central panel's content without a document.
void start_screen(Shell& shell, gui::Frame& frame);

// The answer of the unsaved-changes question in this frame, in button order: Save (button or
// Enter), then Discard, then Cancel (button or Escape); a later one replaces an earlier one.
std::optional<UnsavedChoice> decide_unsaved_choice(bool save_clicked, bool enter_pressed,
                                                   bool discard_clicked, bool cancel_clicked,
                                                   bool escape_pressed);

// The keyboard shortcuts of the frame.
void keyboard_shortcuts(Shell& shell, gui::Frame& frame);
// F10, and Alt pressed and let go alone, give the menu bar the keyboard, or take it back from the
// menu bar and its menus; not while a dialog is open.
void menu_bar_keys(Shell& shell, gui::Frame& frame);

// The menu bar and its parts.
void menu_bar(Shell& shell, gui::Frame& frame);
void file_menu(Shell& shell, gui::Frame& frame);
void edit_menu(Shell& shell, gui::Frame& frame);
void view_menu(Shell& shell, gui::Frame& frame);
void zoom_and_editing_controls(Shell& shell, gui::Frame& frame);

// What the menu bar shows and enables, decided from a few facts about the shell so that the rules
// can be read and tested apart from drawing.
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

// Writes the setting; a failure becomes the error notice.
void save_settings(Shell& shell);

// Puts the editor's cursor where an undone or redone step says.
void restore_selection(Shell& shell, std::optional<richedit::EditorPosition> position);

// The text of the first office:text inside the first office:body of the content root, for View ▸
// Copy the document as text: every paragraph and heading in document order with its text
// content, joined by "\n". Nothing when either element is missing.
std::optional<std::string> document_plain_text(const Element& content_root);

// --- the commands on the document file ---------------------------------------------------------

// Reads and opens a document; a failure becomes the error notice.
void open_document(Shell& shell, gui::Frame& frame, const std::filesystem::path& path);
// Asks for a document with the file dialog and opens it.
void open_dialog(Shell& shell, gui::Frame& frame);
// Saves to the current path; true when the file was written.
bool save_current(Shell& shell, gui::Frame& frame);
// Asks for a file name (the extension rule applied) and saves there; true when the file was
// written, and the path then becomes the shell's.
bool save_document_as(Shell& shell, gui::Frame& frame);
// Writes the open document to `path` after the read-back check; true when the file was written.
// Failures go to the error row.
bool save_document(Shell& shell, const std::filesystem::path& path);

} // namespace lumo::shell
