#pragma once
// The desktop portal's Settings interface (org.freedesktop.portal.Settings) on the session bus.
// No exception leaves this module: every failure of the bus library becomes an error value.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace portal {

inline constexpr const char* SERVICE = "org.freedesktop.portal.Desktop";
inline constexpr const char* OBJECT_PATH = "/org/freedesktop/portal/desktop";
inline constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";

// A setting's value as the program reads it: an unsigned 32-bit number found after removing at
// most three enclosing variants inside the reply's own variant; nullopt for any other value.
using SettingValue = std::optional<std::uint32_t>;

// Calls Read(namespace, key) on a connection of its own and waits for the reply (the bus
// library's own timeout applies). An error value when there is no bus, no portal or an error
// reply.
std::expected<SettingValue, std::string> read_setting(std::string_view name_space,
                                                      std::string_view key);

// Subscribes to SettingChanged on a connection of its own and calls `on_change` for every
// signal whose body decodes as (string, string, variant), in arrival order, on this thread.
// Blocks until the connection ends; returns why the watch ended (or could not begin).
using ChangeHandler =
    std::function<void(std::string_view name_space, std::string_view key, SettingValue value)>;
std::string watch_settings(const ChangeHandler& on_change);

} // namespace portal
