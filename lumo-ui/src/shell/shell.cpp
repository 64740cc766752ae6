// The shell's frame: its steps in their fixed order, the notice rows, the unsaved-changes
// question, the central panel (the start screen, or the kind's view of the open document), the
// window title, zoom steps, the guarded commands, and the application object the GUI platform
// updates.

#include "files/files_internal.hpp"
#include "gui/accessible.hpp"
#include "gui/labels.hpp"
#include "gui/panels.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/i18n.hpp"
#include "settings_internal.hpp"
#include "shell/shell_internal.hpp"
#include "system_theme_internal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace lumo::shell {

namespace {

ImVec4 error_colour(const gui::Frame& frame) {
    return frame.shared()->theme() == gui::Theme::Dark ? ImVec4(1.0f, 0.45f, 0.4f, 1.0f)
                                                       : ImVec4(0.75f, 0.1f, 0.1f, 1.0f);
}

// One notice row: an optional sign, the text, and "Dismiss". True when dismissed.
bool notice_row(gui::Frame& frame, const char* panel, const std::string& text,
                const ImVec4* sign_colour) {
    gui::begin_bottom_panel(panel, 20.0f);
    gui::open_window_node(frame, a11y::Role::Panel, "");
    if (sign_colour != nullptr) {
        ImGui::PushStyleColor(ImGuiCol_Text, *sign_colour);
        ImGui::TextUnformatted("\u26A0");
        ImGui::PopStyleColor();
        ImGui::SameLine();
    }
    std::string_view dismiss = i18n::tr("Dismiss");
    float button_width =
        ImGui::CalcTextSize(gui::labelled(dismiss, "dismiss").c_str(), nullptr, true).x +
        2 * ImGui::GetStyle().FramePadding.x;
    float wrap_at = ImGui::GetContentRegionMax().x - button_width - ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushTextWrapPos(std::max(wrap_at, ImGui::GetCursorPosX() + 40.0f));
    gui::described_text(frame, text);
    ImGui::PopTextWrapPos();
    ImGui::SameLine();
    bool dismissed = gui::described_button(frame, dismiss, "dismiss");
    gui::close_node(frame);
    gui::end_panel();
    return dismissed;
}

// The least room kept between the unsaved-changes question and each side of the window.
constexpr float QUESTION_MARGIN = 24.0f;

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
        std::string question = i18n::tr_named("Save changes to {file}?", {{"file", file}});
        gui::open_window_node(frame, a11y::Role::Dialog, question, {.modal = true});
        // A long file name wraps within the window instead of widening the question past it.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float widest = ImGui::GetMainViewport()->Size.x - 2.0f * style.WindowPadding.x -
                             2.0f * style.DisplaySafeAreaPadding.x - 2.0f * QUESTION_MARGIN;
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(widest, QUESTION_MARGIN));
        ImGui::PushFont(gui::bold_font());
        gui::described_text(frame, question);
        ImGui::PopFont();
        gui::described_text(frame, i18n::tr("The document has changes that are not saved."));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8.0f));
        bool save = gui::described_button(frame, i18n::tr("Save"), "save");
        ImGui::SameLine();
        bool discard = gui::described_button(frame, i18n::tr("Discard"), "discard");
        ImGui::SameLine();
        bool cancel = gui::described_button(frame, i18n::tr("Cancel"), "cancel");
        gui::close_node(frame);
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
        if (save_current(shell, frame)) {
            perform_pending_action(shell, frame, action);
        }
        break;
    case UnsavedChoice::Cancel:
        break;
    }
}

// The start screen stands wherever no document is open; the kind's view shows an open one. The
// Format menu acts only on what the view prepared in this frame.
void central_panel(Shell& shell, gui::Frame& frame, bool just_opened) {
    if (!shell.document) {
        shell.menu_format_request = std::monostate{};
        shell.format_controls = FormatMenuState{};
        if (!just_opened) {
            start_screen(shell, frame);
        }
        return;
    }
    if (shell.kind.central_panel != nullptr) {
        shell.kind.central_panel(shell, frame, just_opened);
        return;
    }
    shell.menu_format_request = std::monostate{};
}

// The outline; reports whether it showed at least one heading.
bool outline_panel(Shell& shell, gui::Frame& frame) {
    return shell.kind.outline_panel != nullptr && shell.kind.outline_panel(shell, frame);
}

// A close request finishes an export on its way and cancels the picture-description dialog first,
// so that two modal dialogs never stand over each other; a close while there are unsaved changes
// then waits for the question's answer.
void hold_close_for_question(Shell& shell, gui::Frame& frame) {
    if (frame.close_requested()) {
        shell.describe_pictures.reset();
        // An export on its way is finished before the window may close, so that its file is
        // written; its outcome is shown should the window stay.
        finish_running_work(shell);
    }
    if (frame.close_requested() && !shell.quit_confirmed && shell.has_unsaved_changes()) {
        frame.cancel_close();
        shell.pending_action = PendingAction::Quit;
    }
}

// The notice a view or the export handed over in the previous frame replaces both rows.
void take_incoming_notice(Shell& shell) {
    if (!shell.incoming_notice) {
        return;
    }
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

// A paste that waited for the clipboard's owner until it gave up held the window meanwhile; the
// notice says why nothing came.
void clipboard_notice(Shell& shell, const gui::Frame& frame) {
    for (const gui::InputEvent& event : frame.events()) {
        if (event.kind == gui::EventKind::Paste && event.clipboard_timed_out) {
            shell.error_notice = std::string(
                i18n::tr("The program that holds the clipboard did not hand over its text in "
                         "time; nothing was pasted."));
            shell.info_notice.reset();
            return;
        }
    }
}

// A slice of the work on its way, and another frame soon for the next one.
void run_work(Shell& shell, gui::Frame& frame) {
    if (!shell.running_work) {
        return;
    }
    SlicedWork& work = *shell.running_work;
    if (work.slice(shell.incoming_notice, work.progress)) {
        shell.info_notice = work.progress;
        shell.error_notice.reset();
        frame.request_repaint();
    } else {
        shell.running_work.reset();
    }
}

void notice_rows(Shell& shell, gui::Frame& frame) {
    if (shell.info_notice && notice_row(frame, "##info-row", *shell.info_notice, nullptr)) {
        shell.info_notice.reset();
    }
    if (shell.error_notice) {
        ImVec4 colour = error_colour(frame);
        if (notice_row(frame, "##error-row", *shell.error_notice, &colour)) {
            shell.error_notice.reset();
        }
    }
}

// The outline side panel; it hides itself for good when it has no heading to show.
void side_panel(Shell& shell, gui::Frame& frame) {
    if (!shell.show_side_panel || !shell.document) {
        return;
    }
    gui::begin_left_panel("##side-panel", 220.0f, 120.0f);
    ImGui::BeginChild("##outline-scroll");
    bool any_heading = outline_panel(shell, frame);
    ImGui::EndChild();
    gui::end_panel();
    if (!any_heading) {
        shell.show_side_panel = false;
    }
}

// The first frame after an open shows the title and the notices; the page follows from the next
// frame, which is asked for here.
bool take_just_opened(Shell& shell, gui::Frame& frame) {
    bool just_opened = shell.document_just_opened;
    if (just_opened) {
        shell.document_just_opened = false;
        frame.request_repaint();
    }
    return just_opened;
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

void finish_running_work(Shell& shell) {
    if (!shell.running_work) {
        return;
    }
    std::string progress;
    while (shell.running_work->slice(shell.incoming_notice, progress)) {
    }
    shell.running_work.reset();
}

void close_document(Shell& shell, gui::Frame& frame) {
    // The export reads the pictures from the document's package as it writes them; its outcome
    // is the one notice that outlives the document.
    finish_running_work(shell);
    std::optional<Notice> exported = std::exchange(shell.incoming_notice, std::nullopt);
    shell.document.reset();
    shell.export_request.reset();
    shell.describe_pictures.reset();
    shell.incoming_notice = std::move(exported);
    pictures::clear_picture_textures(shell.picture_textures, frame);
    richedit::editor::reset(shell.editor);
    shell.find_highlights = find_bar::FindHighlights{};
}

void perform_pending_action(Shell& shell, gui::Frame& frame, PendingAction action) {
    switch (action) {
    case PendingAction::Open:
        open_dialog(shell, frame);
        break;
    case PendingAction::Reload:
        if (shell.path) {
            std::filesystem::path path = *shell.path;
            open_document(shell, frame, path);
        }
        break;
    case PendingAction::Close:
        close_document(shell, frame);
        shell.path.reset();
        shell.error_notice.reset();
        shell.info_notice.reset();
        edit::clear_history(shell.history);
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
    gui::described_text(frame, heading);
    ImGui::PopFont();

    std::string kind(i18n::tr(shell.kind.kind_name));
    centre(ImGui::CalcTextSize(kind.c_str()).x);
    gui::described_text(frame, kind);
    ImGui::Dummy(ImVec2(0, 12.0f));

    std::string_view open = i18n::tr("Open a document…");
    centre(ImGui::CalcTextSize(gui::labelled(open, "open-a-document").c_str(), nullptr, true).x +
           2 * ImGui::GetStyle().FramePadding.x);
    if (gui::described_button(frame, open, "open-a-document")) {
        open_dialog(shell, frame);
    }
}

void update_frame(Shell& shell, gui::Frame& frame) {
    hold_close_for_question(shell, frame);
    shell.unsaved_question_open = shell.pending_action.has_value();
    menu_bar_keys(shell, frame);
    keyboard_shortcuts(shell, frame);
    frame.set_title(window_title(shell));
    menu_bar(shell, frame);
    find_bar::update(shell.find_bar, shell.find_highlights,
                     shell.document ? &*shell.document : nullptr, shell.history, shell.edit_mode,
                     frame);
    run_work(shell, frame);
    take_incoming_notice(shell);
    clipboard_notice(shell, frame);
    notice_rows(shell, frame);
    side_panel(shell, frame);
    bool just_opened = take_just_opened(shell, frame);
    gui::begin_central_panel("##central-panel");
    central_panel(shell, frame, just_opened);
    gui::end_panel();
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
            open_document(*shell_, frame, path);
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
