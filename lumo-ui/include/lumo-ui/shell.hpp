#pragma once
// The application state of the one window and its per-frame update.

#include "gui/gui.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/files.hpp"
#include "lumo-ui/find_bar.hpp"
#include "lumo-ui/flow.hpp"
#include "lumo-ui/pictures.hpp"
#include "lumo-ui/screen_text.hpp"
#include "lumo-ui/settings.hpp"
#include "lumo-ui/toolbar.hpp"
#include "portal/file_chooser.hpp"
#include "richedit/editor.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace lumo::shell {

struct Shell;

// The static description of the document kind the shell serves, with the kind's view: the
// central panel while a document is open (given whether it was opened in this frame) and the
// outline side panel (true when it showed at least one heading). Without a view the central panel
// of an open document stays empty.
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

struct ExportRequest {
    std::optional<std::filesystem::path> path;
};

// Work that goes on over many frames on the window's thread, such as the export of a long
// document: every frame runs one slice of it, so that the window keeps drawing (and shows the
// progress the slice leaves in `progress`). A slice returns false once the work is over, having
// left its outcome in the incoming notice.
struct SlicedWork {
    std::function<bool(std::optional<Notice>& incoming, std::string& progress)> slice;
    std::string progress; // translated; shown in the notice row while the work goes on
};

// One picture of the "Describe the pictures" dialog and what the user answered for it.
struct PictureToDescribe {
    richedit::BlockPath path;        // of the picture's draw:frame, from office:text
    std::string description;         // as typed
    std::optional<std::string> link; // the xlink:href of the frame's first draw:image
    bool decorative = false;
};

// The dialog while it is open: its rows in document order, where the PDF goes afterwards, and
// the history's generation when it opened (a change means the rows may point elsewhere now).
struct DescribePicturesState {
    std::vector<PictureToDescribe> rows;
    std::optional<std::filesystem::path> export_path;
    std::uint64_t generation = 0;
};

// The document's file as this program last read or wrote it, so that a save notices when another
// program changed it meanwhile; and the changed state the user was told about, which the next
// save replaces.
struct FileOnDisk {
    std::filesystem::path path;
    files::FileStamp stamp;
    std::optional<files::FileStamp> change_shown;
};

struct Shell {
    std::optional<Document> document;
    std::optional<std::filesystem::path> path;
    std::optional<FileOnDisk> on_disk;
    EditHistory history;
    richedit::EditorState editor;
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
    find_bar::FindBar find_bar;
    find_bar::FindHighlights find_highlights;
    DocumentKind kind;
    pictures::PictureTextureCache picture_textures;
    std::optional<ExportRequest> export_request;
    std::optional<DescribePicturesState> describe_pictures;
    // An export on its way; the menu starts no other meanwhile. It reads the pictures from the
    // document's package as it writes them, so closing, replacing or saving the document first
    // runs it to its end.
    std::optional<SlicedWork> running_work;
    // The Format menu's state, prepared by the text view, and the entry chosen in it.
    FormatMenuState format_controls;
    FormatMenuAction menu_format_request; // std::monostate while none is waiting
    bool document_just_opened = false;
    // Alt is held and nothing else was pressed since it went down: its release gives the menu
    // bar the keyboard.
    bool alt_alone = false;
    flow::ViewState view;
    // The document's text on screen; made with the window (absent in tests that draw no text).
    std::unique_ptr<screen_text::ScreenText> screen_text;

    explicit Shell(DocumentKind document_kind) : kind(document_kind) {}

    bool has_unsaved_changes() const { return edit::has_unsaved_changes(history); }
};

// The per-frame update, in its fixed order.
void update_frame(Shell& shell, gui::Frame& frame);

// The application object that the GUI platform updates every frame.
std::unique_ptr<gui::App> create_app(gui::CreationContext& context, DocumentKind kind,
                                     std::optional<std::filesystem::path> path);

// Undo and redo of the open document: one step of the history each, in edit and view mode.
void undo(Shell& shell);
void redo(Shell& shell);

// Asks the save dialog with a suggested name and start folder (each optional).
using SaveDialog = std::function<portal::DialogResult(std::optional<std::string> current_name,
                                                      std::optional<std::filesystem::path> folder)>;

// Asks for a save path and applies the extension rule. When the rule appended the extension and
// a different file of the extended name exists, the dialog opens again with that name suggested,
// so that it is the dialog that asks before replacing it; the open document's own file
// (`open_file`) is not a different file. An answer that names an existing folder is kept as it
// is, so that the write reports it rather than putting a file beside it. Nothing when the user
// cancelled.
portal::DialogResult choose_save_path(const SaveDialog& dialog,
                                      std::optional<std::string> current_name,
                                      std::optional<std::filesystem::path> folder,
                                      std::string_view extension,
                                      const std::optional<std::filesystem::path>& open_file = {});

// The error row's text when no file dialog could be shown or the dialog failed.
std::string dialog_failure_text(const portal::DialogError& error);

// Hands the fonts the open document names to the screen's text machinery, which installs them
// at the next frame start.
void register_document_fonts(Shell& shell);

} // namespace lumo::shell
