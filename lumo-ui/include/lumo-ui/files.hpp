#pragma once
// Writing a user's file safely and naming files in messages.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lumo::files {

// A failure of the operating system, shown as the "{reason}" of a message.
struct OsError {
    enum class Kind : unsigned char { Errno, ShortWrite, NulInPath };
    Kind kind = Kind::Errno;
    int code = 0; // errno for Kind::Errno

    static OsError from_errno(int code) { return OsError{Kind::Errno, code}; }
    // "No such file or directory (os error 2)", "failed to write whole buffer", ...
    std::string text() const;
};

// The text that names a path: its last component when that is a file name (invalid UTF-8
// replaced by U+FFFD), else the whole path.
std::string display_name(const std::filesystem::path& path);

// Replaces the file's contents so that the file is at every moment either the complete old or
// the complete new file: a new temporary file beside it, under a name no file had (a random
// suffix; created exclusively, mode 0600, no link followed), written, given the target's
// permission bits, flushed and renamed over the target. A target that is a symbolic link stays
// one: the file it leads to is replaced, in that file's folder. The temporary file never outlives
// a failure, and no other file is touched.
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes);
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes);

// Where the random suffixes of the temporary names come from; tests name them.
using SuffixSource = std::function<std::string()>;
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes,
                                                   const SuffixSource& suffixes);

// The temporary path a write to `target` tries with a suffix: beside the target, its name
// (shortened to fit the longest file name) followed by "." and the suffix and ".part".
std::filesystem::path temporary_path(const std::filesystem::path& target, std::string_view suffix);

} // namespace lumo::files

namespace gui {
class Frame;
}
namespace lumo::shell {
struct Shell;
}

namespace lumo::files {

// The document commands of the shell.
// Reads and opens a document; a failure becomes the shell's error notice.
void open_document(shell::Shell& shell, gui::Frame& frame, const std::filesystem::path& path);
// Asks for a document with the file dialog and opens it.
void open_dialog(shell::Shell& shell, gui::Frame& frame);
// Saves to the current path; true when the file was written.
bool save_current(shell::Shell& shell, gui::Frame& frame);
// Asks for a file name (the extension rule applied) and saves there; true when the file was
// written, and the path then becomes the shell's.
bool save_document_as(shell::Shell& shell, gui::Frame& frame);
// Writes the open document to `path` after the read-back check; true when the file was written.
// Failures go to the shell's error row.
bool save_document(shell::Shell& shell, const std::filesystem::path& path);

} // namespace lumo::files
