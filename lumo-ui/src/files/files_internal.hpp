#pragma once
// The file layer: reading a user's file whole, writing it safely, naming files in messages, and
// the extension rule of Save as. Nothing here needs a window. The safe write and the display
// name are public (lumo-ui/files.hpp).

#include "lumo-ui/files.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lumo::files {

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
