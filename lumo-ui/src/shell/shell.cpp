#include "lumo-ui/shell.hpp"

#include "gui/panels.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/files.hpp"
#include "lumo-ui/find_bar.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/system_theme.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::shell {

namespace {

constexpr gui::Modifiers no_mods{false, false, false};
constexpr gui::Modifiers ctrl{true, false, false};
constexpr gui::Modifiers ctrl_shift{true, true, false};
constexpr gui::Modifiers shift{false, true, false};

// A label with a fixed ImGui id, so the id does not change with the language.
std::string labelled(std::string_view text, std::string_view id) {
    std::string out(text);
    out += "##";
    out += id;
    return out;
}

void open_find_bar(Shell& shell, bool prefer_replacement) {
    shell.find_bar.open = true;
    shell.find_bar.focus_request = prefer_replacement && !shell.find_bar.query.empty()
                                       ? FindFocus::Replacement
                                       : FindFocus::Query;
}

void reveal_current_match(Shell& shell) {
    std::size_t index = shell.find_bar.current;
    if (index < shell.find_highlights.matches.size()) {
        shell.find_highlights.highlighted = index;
        shell.find_highlights.scroll_to_current = true;
    }
}

void keyboard_shortcuts(Shell& shell, gui::Frame& frame) {
    if (shell.pending_action) {
        return;
    }
    ImGuiID focus = frame.keyboard_focus();

    // Group A: the find keys, whatever has the focus.
    if (shell.document) {
        if (frame.consume_shortcut(ctrl, SDLK_f)) {
            open_find_bar(shell, false);
        }
        if (frame.consume_shortcut(ctrl, SDLK_h)) {
            open_find_bar(shell, true);
        }
        if (frame.consume_shortcut(shift, SDLK_F3)) {
            std::size_t count = shell.find_bar.match_count;
            if (count > 0) {
                shell.find_bar.current = (shell.find_bar.current + count - 1) % count;
                reveal_current_match(shell);
            }
        }
        if (frame.consume_shortcut(no_mods, SDLK_F3)) {
            if (shell.find_bar.open) {
                std::size_t count = shell.find_bar.match_count;
                if (count > 0) {
                    shell.find_bar.current = (shell.find_bar.current + 1) % count;
                    reveal_current_match(shell);
                }
                // As after Enter in the query field: what is typed next replaces the query.
                if (shell.find_bar.query_focused) {
                    shell.find_bar.focus_request = FindFocus::Query;
                }
            } else {
                open_find_bar(shell, false);
            }
        }
    }

    // Group B: only when no widget or the editor holds the keyboard focus.
    bool group_b = focus == 0 || (shell.editor.id != 0 && focus == shell.editor.id);
    if (!group_b) {
        return;
    }
    if (frame.consume_shortcut(ctrl_shift, SDLK_s)) {
        files::save_document_as(shell, frame);
    }
    if (frame.consume_shortcut(ctrl_shift, SDLK_z) || frame.consume_shortcut(ctrl, SDLK_y)) {
        redo(shell);
    }
    if (frame.consume_shortcut(ctrl, SDLK_s) && shell.has_unsaved_changes()) {
        files::save_current(shell, frame);
    }
    if (frame.consume_shortcut(ctrl, SDLK_z)) {
        undo(shell);
    }
    if (frame.consume_shortcut(ctrl, SDLK_e) && shell.document) {
        shell.edit_mode = !shell.edit_mode;
    }
    if (frame.consume_shortcut(ctrl, SDLK_o)) {
        guarded(shell, frame, PendingAction::Open);
    }
    if (frame.consume_shortcut(ctrl, SDLK_r)) {
        guarded(shell, frame, PendingAction::Reload);
    }
    if (frame.consume_shortcut(ctrl, SDLK_w)) {
        guarded(shell, frame, PendingAction::Close);
    }
    if (frame.consume_shortcut(ctrl, SDLK_PLUS) || frame.consume_shortcut(ctrl, SDLK_KP_PLUS) ||
        frame.consume_shortcut(ctrl, SDLK_EQUALS)) {
        shell.zoom = zoom_in(shell.zoom);
    }
    if (frame.consume_shortcut(ctrl, SDLK_MINUS) || frame.consume_shortcut(ctrl, SDLK_KP_MINUS)) {
        shell.zoom = zoom_out(shell.zoom);
    }
    if (frame.consume_shortcut(ctrl, SDLK_0) || frame.consume_shortcut(ctrl, SDLK_KP_0)) {
        shell.zoom = 1.0f;
    }
}

ImVec4 error_colour(const gui::Frame& frame) {
    return frame.shared()->theme() == gui::Theme::Dark ? ImVec4(1.0f, 0.45f, 0.4f, 1.0f)
                                                       : ImVec4(0.75f, 0.1f, 0.1f, 1.0f);
}

// One notice row: an optional sign, the text, and "Dismiss". True when dismissed.
bool notice_row(const char* panel, const std::string& text, const ImVec4* sign_colour) {
    gui::begin_bottom_panel(panel, 20.0f);
    if (sign_colour != nullptr) {
        ImGui::PushStyleColor(ImGuiCol_Text, *sign_colour);
        ImGui::TextUnformatted("\u26A0");
        ImGui::PopStyleColor();
        ImGui::SameLine();
    }
    std::string button = labelled(i18n::tr("Dismiss"), "dismiss");
    float button_width =
        ImGui::CalcTextSize(button.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
    float wrap_at = ImGui::GetContentRegionMax().x - button_width - ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushTextWrapPos(std::max(wrap_at, ImGui::GetCursorPosX() + 40.0f));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::SameLine();
    bool dismissed = ImGui::Button(button.c_str());
    gui::end_panel();
    return dismissed;
}

// The least room kept between the unsaved-changes question and each side of the window.
constexpr float kQuestionMargin = 24.0f;

void unsaved_changes_question(Shell& shell, gui::Frame& frame) {
    const char* popup = "##unsaved-changes";
    if (!ImGui::IsPopupOpen(popup)) {
        ImGui::OpenPopup(popup);
    }
    ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    std::optional<UnsavedChoice> choice;
    if (ImGui::BeginPopupModal(popup, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        std::string file = shell.path ? files::display_name(*shell.path) : std::string();
        // A long file name wraps within the window instead of widening the question past it.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float widest = ImGui::GetMainViewport()->Size.x - 2.0f * style.WindowPadding.x -
                             2.0f * style.DisplaySafeAreaPadding.x - 2.0f * kQuestionMargin;
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(widest, kQuestionMargin));
        ImGui::PushFont(gui::bold_font());
        ImGui::TextUnformatted(i18n::tr_named("Save changes to {file}?", {{"file", file}}).c_str());
        ImGui::PopFont();
        ImGui::TextUnformatted(i18n::tr("The document has changes that are not saved.").data());
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8.0f));
        bool save = ImGui::Button(labelled(i18n::tr("Save"), "save").c_str());
        ImGui::SameLine();
        bool discard = ImGui::Button(labelled(i18n::tr("Discard"), "discard").c_str());
        ImGui::SameLine();
        bool cancel = ImGui::Button(labelled(i18n::tr("Cancel"), "cancel").c_str());
        bool enter = frame.key_pressed(SDLK_RETURN) || frame.key_pressed(SDLK_KP_ENTER);
        bool escape = frame.key_pressed(SDLK_ESCAPE);
        choice = decide_unsaved_choice(save, enter, discard, cancel, escape);
        if (choice) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (!choice) {
        return;
    }
    PendingAction action = *shell.pending_action;
    shell.pending_action.reset();
    switch (*choice) {
    case UnsavedChoice::Discard:
        perform_pending_action(shell, frame, action);
        break;
    case UnsavedChoice::Save:
        if (files::save_current(shell, frame)) {
            perform_pending_action(shell, frame, action);
        }
        break;
    case UnsavedChoice::Cancel:
        break;
    }
}

// The kind's view draws the central panel; without one only the start screen is shown.
void central_panel(Shell& shell, gui::Frame& frame, bool just_opened) {
    if (shell.kind.central_panel != nullptr) {
        shell.kind.central_panel(shell, frame, just_opened);
        return;
    }
    // The Format menu's choice lives for this frame only.
    shell.menu_format_request = std::monostate{};
    if (!just_opened && !shell.document) {
        start_screen(shell, frame);
    }
}

// The outline; reports whether it showed at least one heading.
bool outline_panel(Shell& shell, gui::Frame& frame) {
    return shell.kind.outline_panel != nullptr && shell.kind.outline_panel(shell, frame);
}

} // namespace

std::optional<UnsavedChoice> decide_unsaved_choice(bool save_clicked, bool enter_pressed,
                                                   bool discard_clicked, bool cancel_clicked,
                                                   bool escape_pressed) {
    std::optional<UnsavedChoice> choice;
    if (save_clicked || enter_pressed) {
        choice = UnsavedChoice::Save;
    }
    if (discard_clicked) {
        choice = UnsavedChoice::Discard;
    }
    if (cancel_clicked || escape_pressed) {
        choice = UnsavedChoice::Cancel;
    }
    return choice;
}

float zoom_in(float zoom) {
    return std::min(zoom * 1.1f, 4.0f);
}
float zoom_out(float zoom) {
    return std::max(zoom / 1.1f, 0.4f);
}

std::uint32_t zoom_percent(float zoom) {
    float percent = std::round(zoom * 100.0f);
    if (!(percent > 0.0f)) {
        return 0;
    }
    if (percent >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(percent);
}

std::string window_title(const Shell& shell) {
    std::string name;
    bool has_name = false;
    if (shell.document && shell.document->meta.title &&
        !xml::trim_unicode_space(*shell.document->meta.title).empty()) {
        name = *shell.document->meta.title;
        has_name = true;
    } else if (shell.path) {
        name = files::display_name(*shell.path);
        has_name = true;
    }
    if (!has_name) {
        return std::string(shell.kind.app_name);
    }
    std::string title = shell.has_unsaved_changes() ? "\u25CF " : "";
    title += name;
    title += " \u2014 ";
    title += shell.kind.app_name;
    return title;
}

void close_document(Shell& shell, gui::Frame& frame) {
    shell.document.reset();
    shell.export_request.reset();
    shell.describe_pictures.reset();
    shell.incoming_notice.reset();
    clear_picture_textures(shell.picture_textures, frame);
    reset_editor(shell.editor);
    shell.find_highlights = FindHighlights{};
}

void perform_pending_action(Shell& shell, gui::Frame& frame, PendingAction action) {
    switch (action) {
    case PendingAction::Open:
        files::open_dialog(shell, frame);
        break;
    case PendingAction::Reload:
        if (shell.path) {
            std::filesystem::path path = *shell.path;
            files::open_document(shell, frame, path);
        }
        break;
    case PendingAction::Close:
        close_document(shell, frame);
        shell.path.reset();
        shell.error_notice.reset();
        shell.info_notice.reset();
        clear_history(shell.history);
        break;
    case PendingAction::Quit:
        shell.quit_confirmed = true;
        frame.send_close();
        break;
    }
}

void guarded(Shell& shell, gui::Frame& frame, PendingAction action) {
    if (shell.has_unsaved_changes()) {
        shell.pending_action = action;
        return;
    }
    perform_pending_action(shell, frame, action);
}

void start_screen(Shell& shell, gui::Frame& frame) {
    float avail_height = ImGui::GetContentRegionAvail().y;
    float space = std::round(avail_height * 0.3f * 32.0f) / 32.0f;
    ImGui::Dummy(ImVec2(0, std::max(0.0f, space)));
    float width = ImGui::GetContentRegionAvail().x;
    auto centre = [&](float item_width) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - item_width) / 2));
    };

    ImGui::PushFont(gui::heading_font());
    std::string heading(shell.kind.app_name);
    centre(ImGui::CalcTextSize(heading.c_str()).x);
    ImGui::TextUnformatted(heading.c_str());
    ImGui::PopFont();

    std::string kind(i18n::tr(shell.kind.kind_name));
    centre(ImGui::CalcTextSize(kind.c_str()).x);
    ImGui::TextUnformatted(kind.c_str());
    ImGui::Dummy(ImVec2(0, 12.0f));

    std::string button = labelled(i18n::tr("Open a document…"), "open-a-document");
    centre(ImGui::CalcTextSize(button.c_str(), nullptr, true).x +
           2 * ImGui::GetStyle().FramePadding.x);
    if (ImGui::Button(button.c_str())) {
        files::open_dialog(shell, frame);
    }
}

void update_frame(Shell& shell, gui::Frame& frame) {
    // 1. A close while there are unsaved changes waits for the question's answer.
    if (frame.close_requested() && !shell.quit_confirmed && shell.has_unsaved_changes()) {
        frame.cancel_close();
        shell.pending_action = PendingAction::Quit;
    }
    // 2.
    shell.unsaved_question_open = shell.pending_action.has_value();
    // 3.
    keyboard_shortcuts(shell, frame);
    // 4.
    frame.set_title(window_title(shell));
    // 5.
    menu_bar(shell, frame);
    // 6.
    find_bar::update(shell, frame);
    // 7.
    if (shell.incoming_notice) {
        Notice notice = std::move(*shell.incoming_notice);
        shell.incoming_notice.reset();
        if (notice.kind == NoticeKind::Info) {
            shell.info_notice = std::move(notice.text);
            shell.error_notice.reset();
        } else {
            shell.error_notice = std::move(notice.text);
            shell.info_notice.reset();
        }
    }
    // 8.
    if (shell.info_notice && notice_row("##info-row", *shell.info_notice, nullptr)) {
        shell.info_notice.reset();
    }
    if (shell.error_notice) {
        ImVec4 colour = error_colour(frame);
        if (notice_row("##error-row", *shell.error_notice, &colour)) {
            shell.error_notice.reset();
        }
    }
    // 9.
    if (shell.show_side_panel && shell.document) {
        gui::begin_left_panel("##side-panel", 220.0f, 120.0f);
        ImGui::BeginChild("##outline-scroll");
        bool any_heading = outline_panel(shell, frame);
        ImGui::EndChild();
        gui::end_panel();
        if (!any_heading) {
            shell.show_side_panel = false;
        }
    }
    // 10.
    bool just_opened = shell.document_just_opened;
    if (just_opened) {
        shell.document_just_opened = false;
        frame.request_repaint();
    }
    // 11.
    gui::begin_central_panel("##central-panel");
    central_panel(shell, frame, just_opened);
    gui::end_panel();
    // 12.
    if (shell.pending_action) {
        unsaved_changes_question(shell, frame);
    }
}

namespace {

class ShellApp final : public gui::App {
  public:
    explicit ShellApp(std::unique_ptr<Shell> shell, std::optional<std::filesystem::path> path)
        : shell_(std::move(shell)), path_(std::move(path)) {}

    void update(gui::Frame& frame) override {
        // The command-line document is opened before the first frame is drawn.
        if (path_) {
            std::filesystem::path path = std::move(*path_);
            path_.reset();
            files::open_document(*shell_, frame, path);
        }
        if (shell_->screen_text) {
            screen_text::begin_frame(*shell_->screen_text);
        }
        update_frame(*shell_, frame);
        if (shell_->screen_text) {
            screen_text::end_frame(*shell_->screen_text, frame);
        }
    }

  private:
    std::unique_ptr<Shell> shell_;
    std::optional<std::filesystem::path> path_;
};

} // namespace

std::unique_ptr<gui::App> create_app(gui::CreationContext& context, DocumentKind kind,
                                     std::optional<std::filesystem::path> path) {
    system_theme::apply_color_scheme(*context.shared, system_theme::read_color_scheme());
    system_theme::start_theme_watcher(context.shared);
    auto shell = std::make_unique<Shell>(kind);
    shell->settings = settings::load();
    if (context.services != nullptr) {
        shell->screen_text =
            std::make_unique<screen_text::ScreenText>(screen_text::uploader_for(*context.services));
    }
    return std::make_unique<ShellApp>(std::move(shell), std::move(path));
}

} // namespace lumo::shell
