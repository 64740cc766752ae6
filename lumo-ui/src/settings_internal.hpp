#pragma once
// Where the settings file lives, reading it at start and writing it when the setting changes.

#include "files/files_internal.hpp"
#include "lumo-ui/settings.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lumo::settings {

// The settings file's path, or none without a configuration base and a home folder.
std::optional<std::filesystem::path> settings_path();

// Reads the settings file; every problem gives the default.
Settings load();
Settings load_from(const std::filesystem::path& path);

// Writes the setting in place, creating the folders.
std::expected<void, files::OsError> save_to(const std::filesystem::path& path,
                                            const Settings& settings);

// Why the setting could not be saved: no configuration folder is known, or the system refused.
struct SaveError {
    std::optional<files::OsError> system; // none: there is no configuration folder
    // The reason to show: "no configuration directory", or the system's text.
    std::string text() const;
};

// Writes the setting to the settings file.
std::expected<void, SaveError> save(const Settings& settings);

} // namespace lumo::settings
