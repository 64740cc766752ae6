#pragma once
// The file layer: reading a user's file whole, writing it safely, naming files in messages, and
// the extension rule of Save as. Nothing here needs a window.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lumo::files {

// A failure of the operating system, shown as the "{reason}" of a message.
struct OsError {
    enum class Kind : unsigned char { Errno, ShortWrite, NulInPath, NotRegularFile };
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

// The whole file. A path that is not a regular file (a named pipe, a device) gives "not a regular
// file", and a file larger than a package may hold "File too large (os error 27)", both before
// anything is read.
std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path);

// A chosen save path after the extension rule: a last component without an extension (no "."
// at all, or only a leading one) gets "." and `extension` appended; any other name is kept.
struct ExtendedPath {
    std::filesystem::path path;
    bool extension_added = false;
};
ExtendedPath apply_extension_rule(const std::filesystem::path& chosen, std::string_view extension);

} // namespace lumo::files
