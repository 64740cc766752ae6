#pragma once
// The application state of the one window and its per-frame update.

#include "gui/gui.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-ui/find_match.hpp"
#include "lumo-ui/pictures.hpp"
#include "lumo-ui/screen_text.hpp"
#include "lumo-ui/settings.hpp"
#include "lumo-ui/stand_ins.hpp"
#include "lumo-ui/toolbar.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::flow {
struct FlowTrace;
}

namespace lumo::shell {

struct Shell;

// The static description of the document kind the shell serves, with the kind's view: the
// central panel (given whether a document was opened in this frame) and the outline side panel
// (true when it showed at least one heading). Without a view the shell shows the start screen.
struct DocumentKind {
    std::string_view app_name;
    std::string_view extension;
    std::string_view kind_name; // shown through i18n::tr
    std::span<const std::uint8_t> icon;
    void (*central_panel)(Shell& shell, gui::Frame& frame, bool just_opened) = nullptr;
    bool (*outline_panel)(Shell& shell, gui::Frame& frame) = nullptr;
};

enum class NoticeKind : std::uint8_t { Info = 0, Error = 1 };

struct Notice {
    NoticeKind kind = NoticeKind::Info;
    std::string text; // already translated
};

enum class PendingAction : std::uint8_t { Open = 0, Reload = 1, Close = 2, Quit = 3 };

enum class UnsavedChoice : std::uint8_t { Discard = 0, Save = 1, Cancel = 2 };

// The find bar's state (filled in by the find bar).
enum class FindFocus : std::uint8_t { None, Query, Replacement };

struct FindBar {
    bool open = false;
    std::string query;
    std::string replacement;
    std::optional<std::string> last_query; // none: no search since the bar opened or closed
    std::uint64_t last_generation = 0;
    std::optional<std::string> status; // the report of the last replace
    std::size_t match_count = 0;
    std::size_t current = 0;
    bool searched = false;
    FindFocus focus_request = FindFocus::None;
    bool query_focused = false; // the query field held the keyboard focus in the last frame
};

struct FindHighlights {
    std::vector<FindMatch> matches;
    std::optional<std::size_t> highlighted;
    bool scroll_to_current = false;
};

using pictures::PictureTextureCache;
struct ExportRequest {
    std::optional<std::filesystem::path> path;
};
struct DescribePicturesState {};
// The Format menu's state, prepared by the text view, and the entry chosen in it.
using FormatControls = FormatMenuState;
struct ViewState {
    std::optional<std::size_t> outline_request; // outline row clicked, waiting for the flow
    std::optional<std::string> pending_jump;    // internal link target, waiting for the flow
    flow::FlowTrace* trace = nullptr;           // when set, the page's flow records into it
    // The outline's headings as last collected, and the content tree and history generation
    // they were collected from.
    std::vector<edit::OutlineEntry> outline;
    const void* outline_content = nullptr;
    std::uint64_t outline_generation = 0;
};

using pictures::clear_picture_textures;
struct Shell;
// Hands the fonts the open document names to the screen's text machinery.
void register_document_fonts(Shell& shell);

struct Shell {
    std::optional<Document> document;
    std::optional<std::filesystem::path> path;
    EditHistory history;
    EditorState editor;
    bool edit_mode = false;
    bool unsaved_question_open = false;
    settings::Settings settings;
    float zoom = 1.0f;
    bool show_side_panel = true;
    std::optional<PendingAction> pending_action;
    bool quit_confirmed = false;
    std::optional<std::string> error_notice;
    std::optional<std::string> info_notice;
    std::optional<Notice> incoming_notice;
    FindBar find_bar;
    FindHighlights find_highlights;
    DocumentKind kind;
    PictureTextureCache picture_textures;
    std::optional<ExportRequest> export_request;
    std::optional<DescribePicturesState> describe_pictures;
    FormatControls format_controls;
    FormatMenuAction menu_format_request; // std::monostate while none is waiting
    bool document_just_opened = false;
    ViewState view;
    // The document's text on screen; made with the window (absent in tests that draw no text).
    std::unique_ptr<screen_text::ScreenText> screen_text;

    explicit Shell(DocumentKind kind) : kind(kind) {}

    bool has_unsaved_changes() const { return edit::has_unsaved_changes(history); }
};

// The per-frame update, in its fixed order.
void update_frame(Shell& shell, gui::Frame& frame);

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

// The central panel's content without a document.
void start_screen(Shell& shell, gui::Frame& frame);

// The menu bar and its parts.
void menu_bar(Shell& shell, gui::Frame& frame);
void file_menu(Shell& shell, gui::Frame& frame);
void edit_menu(Shell& shell);
void view_menu(Shell& shell, gui::Frame& frame);
void zoom_and_editing_controls(Shell& shell);

// Undo and redo of the open document: one step of the history each, in edit and view mode.
void undo(Shell& shell);
void redo(Shell& shell);
// Puts the editor's cursor where an undone or redone step says.
void restore_selection(Shell& shell, std::optional<EditorPosition> position);

// The answer of the unsaved-changes question in this frame, in button order: Save (button or
// Enter), then Discard, then Cancel (button or Escape); a later one replaces an earlier one.
std::optional<UnsavedChoice> decide_unsaved_choice(bool save_clicked, bool enter_pressed,
                                                   bool discard_clicked, bool cancel_clicked,
                                                   bool escape_pressed);

// The application object that the GUI platform updates every frame.
std::unique_ptr<gui::App> create_app(gui::CreationContext& context, DocumentKind kind,
                                     std::optional<std::filesystem::path> path);

} // namespace lumo::shell
