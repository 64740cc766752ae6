#pragma once
// The one user setting, kept in $XDG_CONFIG_HOME/lumo/settings.toml (else ~/.config/lumo/...).
// The file is read line by line as "key = value", not as TOML.

#include <string>
#include <string_view>

namespace lumo::settings {

struct Settings {
    bool open_in_edit_mode = false;
    friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::string_view KEY_OPEN_IN_EDIT_MODE = "open-in-edit-mode";

// The setting a file's content gives; invalid UTF-8 anywhere gives the default.
Settings parse(std::string_view content);
// The file's content for a setting: one line.
std::string serialise(const Settings& settings);

} // namespace lumo::settings
