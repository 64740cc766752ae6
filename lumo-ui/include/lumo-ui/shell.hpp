#pragma once
// The application state of the one window and its per-frame update.

#include "gui/gui.hpp"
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

namespace lumo::shell {

// The static description of the document kind the shell serves.
struct DocumentKind {
    std::string_view app_name;
    std::string_view extension;
    std::string_view kind_name; // shown through i18n::tr
    std::span<const std::uint8_t> icon;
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
    std::size_t match_count = 0;
    std::size_t current = 0;
    FindFocus focus_request = FindFocus::None;
};

struct FindMatch {
    std::vector<std::size_t> block;
    std::size_t start = 0;
    std::size_t end = 0;
};

struct FindHighlights {
    std::vector<FindMatch> matches;
    std::optional<std::size_t> highlighted;
    bool scroll_to_current = false;
};

// What the text view and the export keep in the shell (filled in with the view and the export).
struct PictureTextureCache {
    std::vector<gui::Texture> textures;
};
struct ExportRequest {
    std::optional<std::filesystem::path> path;
};
struct DescribePicturesState {};
// The Format menu's state, prepared by the text view, and the entry chosen in it.
using FormatControls = FormatMenuState;
struct ViewState {
    std::optional<std::size_t> outline_request; // outline row clicked, waiting for the flow
    std::optional<std::string> pending_jump;    // internal link target, waiting for the flow
};

// Empties the picture texture cache, releasing its textures.
void clear_picture_textures(PictureTextureCache& cache, gui::Frame& frame);
// Hands the fonts the document names to the GUI toolkit.
void register_document_fonts(const Document& document, gui::Frame& frame);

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
