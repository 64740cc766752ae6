#pragma once
// The desktop's light or dark preference from the desktop portal, read once at start and then
// followed by the watcher thread "lumo-theme".

#include "gui/gui.hpp"

#include <cstdint>
#include <optional>

namespace lumo::system_theme {

enum class ColorScheme : std::uint8_t { Dark = 0, Light = 1, Unknown = 2 };

// The portal's number: 1 is dark, any other number light; no number is unknown.
ColorScheme scheme_from_value(std::optional<std::uint32_t> value);

// Blocking; every failure gives Unknown.
ColorScheme read_color_scheme();

// Dark or Light set the GUI context's theme preference; Unknown leaves it.
void apply_color_scheme(gui::SharedContext& context, ColorScheme scheme);

// Blocks for the life of the watch: every change of the colour scheme sets the theme preference
// and asks for a repaint. Returns when the bus connection ends or the watch cannot begin.
void watch_color_scheme(const gui::ContextHandle& context, const gui::ContextHandle& repaint);

// The body of the thread "lumo-theme".
void theme_watcher_thread(gui::ContextHandle context, gui::ContextHandle repaint);

// Starts "lumo-theme" detached; false (and nothing else) when it cannot be started.
bool start_theme_watcher(const gui::ContextHandle& context);

} // namespace lumo::system_theme
