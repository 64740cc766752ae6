// The keyboard shortcuts of the frame, as one table: which chords give which command, and where
// the keyboard focus may be for them to act.

#include "gui/widgets.hpp"
#include "shell/shell_internal.hpp"

#include <array>

namespace lumo::shell {

namespace {

constexpr gui::Modifiers NO_MODIFIERS{false, false, false};
constexpr gui::Modifiers CTRL{true, false, false};
constexpr gui::Modifiers CTRL_SHIFT{true, true, false};
constexpr gui::Modifiers SHIFT{false, true, false};

enum class Command : std::uint8_t {
    Find,
    Replace,
    PreviousMatch,
    NextMatch,
    SaveAs,
    Redo,
    Save,
    Undo,
    ToggleEditMode,
    Open,
    Reload,
    Close,
    ZoomIn,
    ZoomOut,
    ActualSize,
};

// Where the keyboard focus may be for a shortcut to act.
enum class Reach : std::uint8_t {
    // With a document open, whatever has the focus: the find keys work from the find bar's
    // fields too.
    AnyFocus,
    // Only while no widget or the editor holds the keyboard focus, so that a text field keeps
    // its own keys.
    OutsideFields,
};

struct Chord {
    gui::Modifiers modifiers;
    gui::Key key = 0; // 0: no chord
};

struct Shortcut {
    Reach reach;
    Command command;
    std::array<Chord, 3> chords; // the first chord pressed gives the command once
};

// In the order they are tried.
constexpr Shortcut SHORTCUTS[] = {
    {Reach::AnyFocus, Command::Find, {{{CTRL, SDLK_f}}}},
    {Reach::AnyFocus, Command::Replace, {{{CTRL, SDLK_h}}}},
    {Reach::AnyFocus, Command::PreviousMatch, {{{SHIFT, SDLK_F3}}}},
    {Reach::AnyFocus, Command::NextMatch, {{{NO_MODIFIERS, SDLK_F3}}}},
    {Reach::OutsideFields, Command::SaveAs, {{{CTRL_SHIFT, SDLK_s}}}},
    {Reach::OutsideFields, Command::Redo, {{{CTRL_SHIFT, SDLK_z}, {CTRL, SDLK_y}}}},
    {Reach::OutsideFields, Command::Save, {{{CTRL, SDLK_s}}}},
    {Reach::OutsideFields, Command::Undo, {{{CTRL, SDLK_z}}}},
    {Reach::OutsideFields, Command::ToggleEditMode, {{{CTRL, SDLK_e}}}},
    {Reach::OutsideFields, Command::Open, {{{CTRL, SDLK_o}}}},
    {Reach::OutsideFields, Command::Reload, {{{CTRL, SDLK_r}}}},
    {Reach::OutsideFields, Command::Close, {{{CTRL, SDLK_w}}}},
    {Reach::OutsideFields,
     Command::ZoomIn,
     {{{CTRL, SDLK_PLUS}, {CTRL, SDLK_KP_PLUS}, {CTRL, SDLK_EQUALS}}}},
    {Reach::OutsideFields, Command::ZoomOut, {{{CTRL, SDLK_MINUS}, {CTRL, SDLK_KP_MINUS}}}},
    {Reach::OutsideFields, Command::ActualSize, {{{CTRL, SDLK_0}, {CTRL, SDLK_KP_0}}}},
};

void run(Shell& shell, gui::Frame& frame, Command command) {
    switch (command) {
    case Command::Find:
        find_bar::open(shell.find_bar, false);
        frame.end_focus_claim();
        break;
    case Command::Replace:
        find_bar::open(shell.find_bar, true);
        frame.end_focus_claim();
        break;
    case Command::PreviousMatch:
        find_bar::navigate(shell.find_bar, shell.find_highlights, find_bar::Navigation::Previous);
        break;
    case Command::NextMatch:
        // F3 opens a closed bar first.
        if (shell.find_bar.open) {
            find_bar::navigate(shell.find_bar, shell.find_highlights, find_bar::Navigation::Next);
            // As after Enter in the query field: what is typed next replaces the query.
            if (shell.find_bar.query_focused) {
                shell.find_bar.focus_request = find_bar::FindFocus::Query;
            }
        } else {
            find_bar::open(shell.find_bar, false);
            frame.end_focus_claim();
        }
        break;
    case Command::SaveAs:
        save_document_as(shell, frame);
        break;
    case Command::Redo:
        redo(shell);
        break;
    case Command::Save:
        if (shell.has_unsaved_changes()) {
            save_current(shell, frame);
        }
        break;
    case Command::Undo:
        undo(shell);
        break;
    case Command::ToggleEditMode:
        if (shell.document) {
            shell.edit_mode = !shell.edit_mode;
        }
        break;
    case Command::Open:
        guarded(shell, frame, PendingAction::Open);
        break;
    case Command::Reload:
        guarded(shell, frame, PendingAction::Reload);
        break;
    case Command::Close:
        guarded(shell, frame, PendingAction::Close);
        break;
    case Command::ZoomIn:
        shell.zoom = zoom_in(shell.zoom);
        break;
    case Command::ZoomOut:
        shell.zoom = zoom_out(shell.zoom);
        break;
    case Command::ActualSize:
        shell.zoom = 1.0f;
        break;
    }
}

} // namespace

void menu_bar_keys(Shell& shell, gui::Frame& frame) {
    bool toggle = frame.consume_shortcut(NO_MODIFIERS, SDLK_F10);
    for (const gui::InputEvent& e : frame.events()) {
        if (e.kind != gui::EventKind::KeyPress) {
            shell.alt_alone = shell.alt_alone && e.kind != gui::EventKind::Text;
            continue;
        }
        const bool alt = e.key == SDLK_LALT || e.key == SDLK_RALT;
        if (alt && e.pressed && !e.repeat) {
            shell.alt_alone = !e.modifiers.ctrl && !e.modifiers.shift;
        } else if (alt && !e.pressed) {
            toggle = toggle || shell.alt_alone;
            shell.alt_alone = false;
        } else if (e.pressed && !alt) {
            shell.alt_alone = false;
        }
    }
    if (ImGui::IsAnyMouseDown()) {
        shell.alt_alone = false;
    }
    if (!toggle || shell.pending_action || shell.describe_pictures) {
        return;
    }
    if (gui::menus_have_keyboard()) {
        gui::focus_menu_bar(false);
        return;
    }
    frame.end_focus_claim();
    gui::focus_menu_bar(true);
}

void keyboard_shortcuts(Shell& shell, gui::Frame& frame) {
    // While the unsaved-changes question waits, its own keys answer it. While the pictures are
    // being described no shortcut acts either: undo, redo, open, reload, close and save as would
    // change what the dialog's rows point at.
    if (shell.pending_action || shell.describe_pictures) {
        return;
    }
    ImGuiID focus = frame.keyboard_focus();
    bool outside_fields = focus == 0 || (shell.editor.id != 0 && focus == shell.editor.id);
    for (const Shortcut& shortcut : SHORTCUTS) {
        bool reaches =
            shortcut.reach == Reach::AnyFocus ? shell.document.has_value() : outside_fields;
        if (!reaches) {
            continue;
        }
        for (const Chord& chord : shortcut.chords) {
            if (chord.key == 0) {
                break;
            }
            if (frame.consume_shortcut(chord.modifiers, chord.key)) {
                run(shell, frame, shortcut.command);
                break;
            }
        }
    }
}

} // namespace lumo::shell
