// The menu bar: File, Edit, Format and View, and the zoom and editing indicators at its right.

#include "gui/labels.hpp"
#include "gui/panels.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/toolbar.hpp"
#include "settings_internal.hpp"
#include "shell/shell_internal.hpp"

#include <imgui_internal.h>

namespace lumo::shell {

namespace {

bool item(std::string_view text, const char* id, bool enabled = true) {
    return ImGui::MenuItem(gui::labelled(i18n::tr(text), id).c_str(), nullptr, false, enabled);
}

bool check(std::string_view text, const char* id, bool* value) {
    return ImGui::MenuItem(gui::labelled(i18n::tr(text), id).c_str(), nullptr, value);
}

bool begin_menu(std::string_view text, const char* id) {
    return ImGui::BeginMenu(gui::labelled(i18n::tr(text), id).c_str());
}

// Any click inside an open menu closes it once handled, also on a greyed entry or a separator.
void end_menu() {
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        ImGui::IsMouseHoveringRect(min, ImVec2(min.x + size.x, min.y + size.y), false)) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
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
    const MenuState state = current_menu_state(shell);
    if (item("Open…", "open")) {
        guarded(shell, frame, PendingAction::Open);
    }
    if (item("Reload", "reload", state.reload)) {
        guarded(shell, frame, PendingAction::Reload);
    }
    if (item("Close", "close", state.close)) {
        guarded(shell, frame, PendingAction::Close);
    }
    ImGui::Separator();
    if (item("Save", "save", state.save)) {
        save_current(shell, frame);
    }
    if (item("Save as…", "save-as", state.save_as)) {
        save_document_as(shell, frame);
    }
    if (state.show_export) {
        ImGui::Separator();
        if (item("Export as PDF/UA…", "export")) {
            shell.export_request = ExportRequest{shell.path};
        }
    }
    ImGui::Separator();
    if (item("Quit", "quit")) {
        guarded(shell, frame, PendingAction::Quit);
    }
}

void edit_menu(Shell& shell) {
    const MenuState state = current_menu_state(shell);
    if (item("Undo", "undo", state.undo)) {
        undo(shell);
    }
    if (item("Redo", "redo", state.redo)) {
        redo(shell);
    }
    ImGui::Separator();
    if (item("Find…", "find", state.find)) {
        find_bar::open(shell.find_bar, false);
    }
    if (item("Replace…", "replace", state.replace)) {
        find_bar::open(shell.find_bar, true);
    }
    ImGui::Separator();
    check("Edit mode", "edit-mode", &shell.edit_mode);
    if (check("Open documents in edit mode", "open-in-edit-mode",
              &shell.settings.open_in_edit_mode)) {
        save_settings(shell);
    }
}

void view_menu(Shell& shell, gui::Frame& frame) {
    if (item("Zoom in", "zoom-in")) {
        shell.zoom = zoom_in(shell.zoom);
    }
    if (item("Zoom out", "zoom-out")) {
        shell.zoom = zoom_out(shell.zoom);
    }
    if (item("Actual size", "actual-size")) {
        shell.zoom = 1.0f;
    }
    ImGui::Separator();
    check("Show the side panel", "side-panel", &shell.show_side_panel);
    if (shell.document) {
        ImGui::Separator();
        if (item("Copy the document as text", "copy-text")) {
            if (std::optional<std::string> text = document_plain_text(shell.document->content)) {
                frame.copy_text(*text);
            }
        }
    }
}

void zoom_and_editing_controls(Shell& shell) {
    std::string percent =
        i18n::tr_named("{percent}%", {{"percent", std::to_string(zoom_percent(shell.zoom))}});
    bool editing = shell.edit_mode && shell.document;
    std::string_view editing_label = i18n::tr("Editing");
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = ImGui::CalcTextSize(percent.c_str()).x + style.ItemSpacing.x;
    if (editing) {
        ImGui::PushFont(gui::bold_font());
        width +=
            ImGui::CalcTextSize(editing_label.data(), editing_label.data() + editing_label.size())
                .x;
        ImGui::PopFont();
        width += 2 * style.ItemSpacing.x + 1.0f;
    }
    float right = ImGui::GetWindowContentRegionMax().x;
    float x = right - width;
    if (x > ImGui::GetCursorPosX()) {
        ImGui::SetCursorPosX(x);
    }
    if (editing) {
        ImGui::PushFont(gui::bold_font());
        ImGui::TextUnformatted(editing_label.data(), editing_label.data() + editing_label.size());
        ImGui::PopFont();
        ImGui::Separator();
    }
    ImGui::TextUnformatted(percent.c_str());
}

void menu_bar(Shell& shell, gui::Frame& frame) {
    if (!ImGui::BeginMainMenuBar()) {
        return;
    }
    if (begin_menu("File", "file")) {
        file_menu(shell, frame);
        end_menu();
    }
    if (begin_menu("Edit", "edit")) {
        edit_menu(shell);
        end_menu();
    }
    if (shell.document && begin_menu("Format", "format")) {
        FormatMenuAction action = toolbar::format_menu(shell.format_controls);
        if (!std::holds_alternative<std::monostate>(action)) {
            shell.menu_format_request = std::move(action);
        }
        end_menu();
    }
    if (begin_menu("View", "view")) {
        view_menu(shell, frame);
        end_menu();
    }
    zoom_and_editing_controls(shell);
    ImGui::EndMainMenuBar();
}

void save_settings(Shell& shell) {
    if (auto saved = settings::save(shell.settings); !saved) {
        shell.error_notice = i18n::tr_named("The setting could not be saved: {reason}",
                                            {{"reason", saved.error().text()}});
    }
}

} // namespace lumo::shell
