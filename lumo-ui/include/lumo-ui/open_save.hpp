#pragma once
// The parts of opening and saving a document that need no window: reading the file whole, the
// extension rule of Save as, and the save dialog that asks again before an appended extension
// would replace another file.

#include "portal/file_chooser.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::files {

// The whole file. The error is the system's text: "No such file or directory (os error 2)";
// a path that is not a regular file (a named pipe, a device) gives "not a regular file", and a
// file larger than a package may hold "File too large (os error 27)", both before anything is
// read.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// A chosen save path after the extension rule: a last component without an extension (no "."
// at all, or only a leading one) gets "." and `extension` appended; any other name is kept.
struct ExtendedPath {
    std::filesystem::path path;
    bool extension_added = false;
};
ExtendedPath apply_extension_rule(const std::filesystem::path& chosen, std::string_view extension);

// Asks the save dialog with a suggested name and start folder (each optional).
using SaveDialog = std::function<portal::DialogResult(std::optional<std::string> current_name,
                                                      std::optional<std::filesystem::path> folder)>;

// Asks for a save path and applies the extension rule. When the rule appended the extension and
// a different file of the extended name exists, the dialog opens again with that name suggested,
// so that it is the dialog that asks before replacing it; the open document's own file
// (`open_file`) is not a different file. Nothing when the user cancelled.
portal::DialogResult choose_save_path(const SaveDialog& dialog,
                                      std::optional<std::string> current_name,
                                      std::optional<std::filesystem::path> folder,
                                      std::string_view extension,
                                      const std::optional<std::filesystem::path>& open_file = {});

} // namespace lumo::files
