// The menu bar: File, Edit, Format and View, and the zoom and editing indicators at its right.

#include "gui/accessible.hpp"
#include "gui/labels.hpp"
#include "gui/panels.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/toolbar.hpp"
#include "settings_internal.hpp"
#include "shell/shell_internal.hpp"

namespace lumo::shell {

namespace {

// Draws one entry and returns true in the frame it is chosen. The translated text is both the
// visible label and the described name, while the untranslated id goes into the label beside it.
bool item(gui::Frame& frame, std::string_view text, const char* id, bool enabled = true) {
    std::string_view name = i18n::tr(text);
    return gui::described_menu_item(frame, gui::labelled(name, id).c_str(), name,
                                    {.enabled = enabled});
}

// An entry with a check mark on `value`, which a click or an activation toggles.
bool check(gui::Frame& frame, std::string_view text, const char* id, bool* value) {
    std::string_view name = i18n::tr(text);
    if (gui::described_menu_item(frame, gui::labelled(name, id).c_str(), name,
                                 {.checkable = true, .checked = *value})) {
        *value = !*value;
        return true;
    }
    return false;
}

// end_menu may follow only when this returns true, as it measures and closes the menu window
// opened here.
bool begin_menu(gui::Frame& frame, std::string_view text, const char* id) {
    std::string_view name = i18n::tr(text);
    return gui::begin_described_menu(frame, gui::labelled(name, id).c_str(), name);
}

// Any click inside an open menu closes it once handled, also on a greyed entry or a separator.
void end_menu(gui::Frame& frame) {
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // This runs after the entries were drawn, so the chosen one has already acted on the same
    // release. The test is purely geometric, and the final false keeps the current clip rectangle
    // from cutting down the window's area.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        ImGui::IsMouseHoveringRect(min, ImVec2(min.x + size.x, min.y + size.y), false)) {
        ImGui::CloseCurrentPopup();
    }
    gui::end_described_menu(frame);
}

MenuState current_menu_state(const Shell& shell) {
    return menu_state(MenuInputs{.has_document = shell.document.has_value(),
                                 .has_path = shell.path.has_value(),
                                 .unsaved_changes = shell.has_unsaved_changes(),
                                 .can_undo = !shell.history.undo.empty(),
                                 .can_redo = !shell.history.redo.empty(),
                                 .edit_mode = shell.edit_mode});
}

} // namespace

void file_menu(Shell& shell, gui::Frame& frame) {
    // Taken once before any entry acts, so the entries below keep this state for the frame even if
    // Open or Close changes the shell on the way.
    const MenuState state = current_menu_state(shell);
    if (item(frame, "Open…", "open")) {
        guarded(shell, frame, PendingAction::Open);
    }
    if (item(frame, "Reload", "reload", state.reload)) {
        guarded(shell, frame, PendingAction::Reload);
    }
    if (item(frame, "Close", "close", state.close)) {
        guarded(shell, frame, PendingAction::Close);
    }
    ImGui::Separator();
    if (item(frame, "Save", "save", state.save)) {
        save_current(shell, frame);
    }
    if (item(frame, "Save as…", "save-as", state.save_as)) {
        save_document_as(shell, frame);
    }
    if (state.show_export) {
        ImGui::Separator();
        // Greyed while an export is running, so a second one cannot be requested from here until
        // running_work is cleared.
        if (item(frame, "Export as PDF/UA…", "export", !shell.running_work)) {
            // The request carries its own copy of the path and is only recorded here; nothing is
            // exported while the menu is drawn.
            shell.export_request = ExportRequest{shell.path};
        }
    }
    ImGui::Separator();
    if (item(frame, "Quit", "quit")) {
        guarded(shell, frame, PendingAction::Quit);
    }
}

void edit_menu(Shell& shell, gui::Frame& frame) {
    const MenuState state = current_menu_state(shell);
    if (item(frame, "Undo", "undo", state.undo)) {
        undo(shell);
    }
    if (item(frame, "Redo", "redo", state.redo)) {
        redo(shell);
    }
    ImGui::Separator();
    if (item(frame, "Find…", "find", state.find)) {
        find_bar::open(shell.find_bar, false);
    }
    if (item(frame, "Replace…", "replace", state.replace)) {
        find_bar::open(shell.find_bar, true);
    }
    ImGui::Separator();
    // Changes the mode of the current session only; nothing is written to the settings file.
    check(frame, "Edit mode", "edit-mode", &shell.edit_mode);
    // Leaves the current mode alone: the setting is copied into edit_mode when the next document
    // is opened. It is saved at once on each toggle.
    if (check(frame, "Open documents in edit mode", "open-in-edit-mode",
              &shell.settings.open_in_edit_mode)) {
        save_settings(shell);
    }
}

void view_menu(Shell& shell, gui::Frame& frame) {
    if (item(frame, "Zoom in", "zoom-in")) {
        shell.zoom = zoom_in(shell.zoom);
    }
    if (item(frame, "Zoom out", "zoom-out")) {
        shell.zoom = zoom_out(shell.zoom);
    }
    if (item(frame, "Actual size", "actual-size")) {
        shell.zoom = 1.0f;
    }
    ImGui::Separator();
    check(frame, "Show the side panel", "side-panel", &shell.show_side_panel);
    if (shell.document) {
        ImGui::Separator();
        if (item(frame, "Copy the document as text", "copy-text")) {
            // A document without a text body gives no value and leaves the clipboard as it was; an
            // empty body still copies an empty text.
            if (std::optional<std::string> text = document_plain_text(shell.document->content)) {
                frame.copy_text(*text);
            }
        }
    }
}

// Right-aligns the percentage, preceded by the editing label when a document is open in edit mode.
// The whole width must be known before the first item is drawn, so everything is measured first.
void zoom_and_editing_controls(Shell& shell, gui::Frame& frame) {
    std::string percent =
        i18n::tr_named("{percent}%", {{"percent", std::to_string(zoom_percent(shell.zoom))}});
    bool editing = shell.edit_mode && shell.document;
    std::string_view editing_label = i18n::tr("Editing");
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = ImGui::CalcTextSize(percent.c_str()).x + style.ItemSpacing.x;
    if (editing) {
        // Measured in the bold font because it is drawn in it below; the regular font would give
        // another width and shift the row.
        ImGui::PushFont(gui::bold_font());
        width +=
            ImGui::CalcTextSize(editing_label.data(), editing_label.data() + editing_label.size())
                .x;
        ImGui::PopFont();
        // Room for the separator and the spacing on both sides of it. With a percentage 40 wide, a
        // label 60 wide and a spacing of 8, the width is 40 + 8 + 60 + 17 = 125.
        width += 2 * style.ItemSpacing.x + 1.0f;
    }
    float right = ImGui::GetWindowContentRegionMax().x;
    float x = right - width;
    // In a narrow window the cursor stays where the menus end, so the indicators are never moved
    // back over them.
    if (x > ImGui::GetCursorPosX()) {
        ImGui::SetCursorPosX(x);
    }
    if (editing) {
        ImGui::PushFont(gui::bold_font());
        gui::described_text(frame, editing_label);
        ImGui::PopFont();
        ImGui::Separator();
    }
    gui::described_text(frame, percent, "##zoom");
}

void menu_bar(Shell& shell, gui::Frame& frame) {
    if (!ImGui::BeginMainMenuBar()) {
        return;
    }
    gui::open_window_node(frame, a11y::Role::MenuBar, "");
    if (begin_menu(frame, "File", "file")) {
        file_menu(shell, frame);
        end_menu(frame);
    }
    if (begin_menu(frame, "Edit", "edit")) {
        edit_menu(shell, frame);
        end_menu(frame);
    }
    // The document is checked here, after the File menu has run, so closing it there also drops
    // this menu in the same frame.
    if (shell.document && begin_menu(frame, "Format", "format")) {
        FormatMenuAction action = toolbar::format_menu(shell.format_controls, frame);
        // An empty action means nothing was chosen and must not overwrite a request already
        // waiting. A real one is only stored: the central panel comes later in the frame, and
        // discards it when no document is open.
        if (!std::holds_alternative<std::monostate>(action)) {
            shell.menu_format_request = std::move(action);
        }
        end_menu(frame);
    }
    if (begin_menu(frame, "View", "view")) {
        view_menu(shell, frame);
        end_menu(frame);
    }
    // Comes after the menus because it compares its position with where they end.
    zoom_and_editing_controls(shell, frame);
    gui::close_node(frame);
    ImGui::EndMainMenuBar();
}

// A failed write becomes an error notice, while the changed value stays in force in memory until
// the program ends.
void save_settings(Shell& shell) {
    if (auto saved = settings::save(shell.settings); !saved) {
        shell.error_notice = i18n::tr_named("The setting could not be saved: {reason}",
                                            {{"reason", saved.error().text()}});
    }
}

} // namespace lumo::shell
