#pragma once
// The file layer: reading a user's file whole, writing it safely, naming files in messages, and
// the extension rule of Save as. Nothing here needs a window. The safe write and the display
// name are public (lumo-ui/files.hpp).

#include "lumo-ui/files.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace lumo::files {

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
