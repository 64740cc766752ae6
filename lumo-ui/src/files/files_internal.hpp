#pragma once
// The file layer: reading a user's file whole, writing it safely, naming files in messages, and
// the extension rule of Save as. Nothing here needs a window. The safe write and the display
// name are public (lumo-ui/files.hpp).

#include "lumo-ui/files.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace lumo::files {

// Where the random suffixes of the temporary names come from; tests name them.
using SuffixSource = std::function<std::string()>;
std::string random_suffix();

struct WriteOptions {
    SuffixSource suffixes = random_suffix;
    // Whether the new file starts without a name where the file system allows; tests turn it off
    // to reach the named temporary file that is the fallback.
    bool unnamed = true;
};

// The safe write, giving the stamp of the file it put in place.
std::expected<FileStamp, OsError> write_file(const std::filesystem::path& target,
                                             std::span<const std::byte> bytes,
                                             const WriteOptions& options = {});
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes,
                                                   const SuffixSource& suffixes);

// The stamp of what `stat` reported.
FileStamp stamp_from(const struct stat& st);

// Who owns a symbolic link and the folder that holds it, and the folder's mode.
struct LinkOwnership {
    uid_t link_owner = 0;
    uid_t folder_owner = 0;
    mode_t folder_mode = 0;
};

// Whether `user` may follow the link, as the system's protected-links rule has it: anywhere but
// in a sticky world-writable folder, and there only a link of the user's own or of the folder's
// owner, so that nobody can point another user's write at a file of their choosing.
bool may_follow_link(const LinkOwnership& link, uid_t user);

// The permission bits a write gives the new file, given the type and mode of what stands at the
// target (as lstat reports it after the links were followed; nothing when no file is there) and
// the process's umask: a regular file's own bits without set-user-ID, set-group-ID and sticky
// bits; 0666 less the umask for a new file. A folder fails as "Is a directory", and anything else
// that is not a regular file (a device, a pipe, a socket, a link that was not followed) is refused
// as a special file.
std::expected<mode_t, OsError> mode_for_new_file(std::optional<mode_t> existing, mode_t umask);

// The temporary path a write to `target` tries with a suffix: beside the target, its name
// (shortened to fit the longest file name) followed by "." and the suffix and ".part".
std::filesystem::path temporary_path(const std::filesystem::path& target, std::string_view suffix);

// The whole file. A path that is not a regular file (a named pipe, a device) gives "not a regular
// file", and a file larger than a package may hold "File too large (os error 27)", both before
// anything is read.
std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path);

// The same, with the stamp of the file as it was when the reading began.
struct FileContents {
    std::string bytes;
    FileStamp stamp;
};
std::expected<FileContents, OsError> read_file(const std::filesystem::path& path);

// A chosen save path after the extension rule: a last component without an extension (no "."
// at all, or only a leading one) gets "." and `extension` appended; any other name is kept.
struct ExtendedPath {
    std::filesystem::path path;
    bool extension_added = false;
};
ExtendedPath apply_extension_rule(const std::filesystem::path& chosen, std::string_view extension);

} // namespace lumo::files
