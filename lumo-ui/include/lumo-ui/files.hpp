#pragma once
// What the file layer offers beyond the shell: writing a user's file safely and naming a file in
// messages. Everything a program of the suite writes for the user goes through
// write_file_atomically, so that the file on disk is never half written.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace lumo::files {

// A failure of the operating system, shown as the "{reason}" of a message.
struct OsError {
    // UnsafeLink: a symbolic link that another user put in a shared folder, not followed.
    // SpecialFile: a device, pipe or socket where a write would put a file.
    enum class Kind : unsigned char {
        Errno,
        ShortWrite,
        NulInPath,
        NotRegularFile,
        UnsafeLink,
        SpecialFile
    };
    Kind kind = Kind::Errno;
    int code = 0; // errno for Kind::Errno

    static OsError from_errno(int code) { return OsError{Kind::Errno, code}; }
    // "No such file or directory (os error 2)", "failed to write whole buffer", ...
    std::string text() const;
};

// What tells one state of a file on disk from another: which file it is, how long, and when it
// was last written. Another program's save changes at least one of them.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file a path leads to (following symbolic links), or the system's error.
std::expected<FileStamp, OsError> stamp_of(const std::filesystem::path& path);

// The text that names a path: its last component when that is a file name (invalid UTF-8
// replaced by U+FFFD), else the whole path.
std::string display_name(const std::filesystem::path& path);

// Replaces the file's contents so that the file is at every moment either the complete old or
// the complete new file. The new file is made beside the target without a name where the file
// system allows (so that a killed process leaves nothing behind), else under a name no file had
// (a random suffix; created exclusively, mode 0600, no link followed); it is written, given the
// target's permission bits without set-user-ID, set-group-ID and sticky bits, flushed, put in the
// target's place by a rename, and the folder is flushed. A target that is a symbolic link stays
// one: the file it leads to is replaced, in that file's folder, but only for a link the system's
// protected-links rule would follow (in a shared sticky folder only a link of the user's own or
// of the folder's owner). Something at the target that is not a regular file (a device, a pipe,
// a socket, a folder) is refused and left as it is. A temporary file never outlives a failure,
// and no other file is touched.
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes);
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes);

} // namespace lumo::files
