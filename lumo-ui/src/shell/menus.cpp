#include "gui/panels.hpp"
#include "lumo-ui/files.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/settings.hpp"
#include "lumo-ui/shell.hpp"

#include <imgui_internal.h>

namespace lumo::shell {

namespace {

std::string labelled(std::string_view text, std::string_view id) {
    std::string out(text);
    out += "##";
    out += id;
    return out;
}

bool item(std::string_view text, const char* id, bool enabled = true) {
    return ImGui::MenuItem(labelled(i18n::tr(text), id).c_str(), nullptr, false, enabled);
}

bool check(std::string_view text, const char* id, bool* value) {
    return ImGui::MenuItem(labelled(i18n::tr(text), id).c_str(), nullptr, value);
}

bool begin_menu(std::string_view text, const char* id) {
    return ImGui::BeginMenu(labelled(i18n::tr(text), id).c_str());
}

} // namespace

void file_menu(Shell& shell, gui::Frame& frame) {
    if (item("Open…", "open")) {
        guarded(shell, frame, PendingAction::Open);
    }
    if (item("Reload", "reload", shell.path.has_value())) {
        guarded(shell, frame, PendingAction::Reload);
    }
    if (item("Close", "close", shell.path.has_value())) {
        guarded(shell, frame, PendingAction::Close);
    }
    ImGui::Separator();
    if (item("Save", "save", shell.path.has_value() && shell.has_unsaved_changes())) {
        files::save_current(shell, frame);
    }
    if (item("Save as…", "save-as", shell.path.has_value())) {
        files::save_document_as(shell, frame);
    }
    if (shell.document) {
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
    if (item("Undo", "undo", !shell.history.undo.empty())) {
        undo(shell);
    }
    if (item("Redo", "redo", !shell.history.redo.empty())) {
        redo(shell);
    }
    ImGui::Separator();
    if (item("Find…", "find", shell.document.has_value())) {
        shell.find_bar.open = true;
        shell.find_bar.focus_request = FindFocus::Query;
    }
    if (item("Replace…", "replace", shell.document.has_value() && shell.edit_mode)) {
        shell.find_bar.open = true;
        shell.find_bar.focus_request =
            shell.find_bar.query.empty() ? FindFocus::Query : FindFocus::Replacement;
    }
    ImGui::Separator();
    check("Edit mode", "edit-mode", &shell.edit_mode);
    if (check("Open documents in edit mode", "open-in-edit-mode",
              &shell.settings.open_in_edit_mode)) {
        settings::save(shell);
    }
}

void view_menu(Shell& shell, gui::Frame&) {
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
        // Copying the body text follows with the document model.
        item("Copy the document as text", "copy-text");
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
        ImGui::EndMenu();
    }
    if (begin_menu("Edit", "edit")) {
        edit_menu(shell);
        ImGui::EndMenu();
    }
    if (shell.document && begin_menu("Format", "format")) {
        // The Format menu's entries come from the formatting controls.
        ImGui::EndMenu();
    }
    if (begin_menu("View", "view")) {
        view_menu(shell, frame);
        ImGui::EndMenu();
    }
    zoom_and_editing_controls(shell);
    ImGui::EndMainMenuBar();
}

} // namespace lumo::shell
