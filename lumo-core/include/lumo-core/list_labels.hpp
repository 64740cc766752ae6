#pragma once
// How list labels are drawn where the fonts fall short, the same on screen and in the PDF.

#include "lumo-core/style.hpp"

#include <string_view>

namespace lumo::style {

// What is drawn for a list label of the level style `level_style` (null: none) when no installed
// font has some character of it: DEFAULT_BULLET at any level but a numbered one (a bullet of a
// symbol font that is not installed, say); empty at a numbered level, whose label has no stand-in.
std::string_view label_stand_in(const Element* level_style);

} // namespace lumo::style
