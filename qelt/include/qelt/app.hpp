#pragma once
// The qelt program as its entry starts it: the shell's text kind and the window it opens.

#include "gui/gui.hpp"
#include "lumo-ui/shell.hpp"

namespace qelt::app {

// The text kind: its icon is carried but not used (the window keeps the platform's own).
const lumo::shell::DocumentKind& text_kind();

// The main window: its title, size and limits, with the accessibility bridge on.
gui::WindowOptions window_options();

} // namespace qelt::app
