#pragma once
// What the file layer offers beyond the shell: writing a user's file safely and naming a file in
// messages. Everything a program of the suite writes for the user goes through
// write_file_atomically, so that the file on disk is never half written.

#include <expected>
#include <filesystem>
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

} // namespace lumo::files
