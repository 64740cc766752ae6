#pragma once
// The one user setting, kept in $XDG_CONFIG_HOME/lumo/settings.toml (else ~/.config/lumo/...).
// The file is read line by line as "key = value", not as TOML.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::shell {
struct Shell;
}

namespace lumo::settings {

struct Settings {
    bool open_in_edit_mode = false;
    friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::string_view key_open_in_edit_mode = "open-in-edit-mode";

// The settings file's path, or none without a configuration base and a home folder.
std::optional<std::filesystem::path> settings_path();

// The setting a file's content gives; invalid UTF-8 anywhere gives the default.
Settings parse(std::string_view content);
// The file's content for a setting: one line.
std::string serialise(const Settings& settings);

// Reads the settings file; every problem gives the default.
Settings load();
Settings load_from(const std::filesystem::path& path);

// Writes the setting in place (creating the folders); the error is the reason to show.
std::expected<void, std::string> save_to(const std::filesystem::path& path,
                                         const Settings& settings);

// Writes the shell's setting; a failure becomes the shell's error notice.
void save(shell::Shell& shell);

} // namespace lumo::settings
