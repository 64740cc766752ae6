#pragma once
// The file layer: reading a user's file whole, writing it safely, naming files in messages, and
// the extension rule of Save as. Nothing here needs a window.

#include <expected>
#include <filesystem>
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
// the complete new file: a temporary file beside it (the display name followed by ".part"),
// written, given the target's permission bits, flushed and renamed over the target.
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes);
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes);

// The temporary path that a write to `target` uses.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// The whole file.
std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path);

// A chosen save path after the extension rule: a last component without an extension (no "."
// at all, or only a leading one) gets "." and `extension` appended; any other name is kept.
struct ExtendedPath {
    std::filesystem::path path;
    bool extension_added = false;
};
ExtendedPath apply_extension_rule(const std::filesystem::path& chosen, std::string_view extension);

} // namespace lumo::files
