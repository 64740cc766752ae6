#pragma once
// Native file dialogs: the desktop portal's file chooser, else a command-line dialog program
// (zenity, then kdialog). Every call blocks the calling thread until the user has answered.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portal {

// One name filter: a shown name (already translated) and one glob pattern such as "*.odt".
struct FileFilter {
    std::string name;
    std::string pattern;
};

enum class DialogKind : std::uint8_t { Open = 0, Save = 1 };

struct FileDialogRequest {
    DialogKind kind = DialogKind::Open;
    FileFilter filter;
    // Save only: the suggested file name and the folder the dialog starts in. An empty folder
    // means the program's current folder.
    std::optional<std::string> current_name;
    std::optional<std::filesystem::path> current_folder;
};

enum class DialogErrorKind : std::uint8_t {
    // Neither a portal nor one of the dialog programs could be reached.
    NoDialogAvailable = 0,
    // A dialog program was started but failed (exit status, signal, unreadable output).
    ProgramFailed = 1,
};

struct DialogError {
    DialogErrorKind kind = DialogErrorKind::NoDialogAvailable;
    std::string detail; // lower-case English, no final period
};

// The chosen file, or nothing when the user cancelled.
using DialogResult = std::expected<std::optional<std::filesystem::path>, DialogError>;

// Asks for one existing file to open.
DialogResult open_file(const FileFilter& filter);
// Asks for a file to save to; the dialog itself asks before an existing file is replaced.
DialogResult save_file(const FileFilter& filter, std::optional<std::string> current_name,
                       std::optional<std::filesystem::path> current_folder);
// Runs the dialog a request describes.
DialogResult run_file_dialog(const FileDialogRequest& request);

// --- pieces, public for their tests ------------------------------------------------------

// The byte path of a local "file://" URI with its percent escapes decoded. Nothing for another
// scheme, a remote host, a malformed escape or an escaped NUL.
std::optional<std::filesystem::path> decode_file_uri(std::string_view uri);

// A start folder as a dialog in another process must be given it: a relative folder (a document
// named by a relative path on the command line) is resolved against this process's current
// folder; one that cannot be resolved stays as it is.
std::filesystem::path absolute_folder(const std::filesystem::path& folder);

// The argument vectors (program name first) of the fallback dialog programs; the save
// dialog's suggestion lies in the absolute start folder.
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);
std::vector<std::string> kdialog_arguments(const FileDialogRequest& request);

// The portal's handle token and the request object path it predicts for a bus unique name
// (":1.42" gives "/org/freedesktop/portal/desktop/request/1_42/<token>").
std::string request_object_path(std::string_view unique_name, std::string_view token);

// Starts `arguments` (looked up on PATH, never through a shell), waits for it and returns its
// standard output. Nothing when the program does not exist.
struct ProgramOutcome {
    int exit_status = 0; // -1 when a signal ended it
    std::string output;
};
std::optional<std::expected<ProgramOutcome, DialogError>>
run_program(const std::vector<std::string>& arguments);

// The answer of a fallback program turned into the dialog's result.
DialogResult program_result(const ProgramOutcome& outcome, std::string_view program);

} // namespace portal
