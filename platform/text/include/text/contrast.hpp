#pragma once
// Legibility of coloured text: the relative luminance and contrast ratio of the Web Content
// Accessibility Guidelines, and a colour of the same hue whose lightness is moved until it stands
// out from what lies behind it.

#include "text/layout.hpp"

namespace text {

// The contrast ratio small text needs to be read by people with moderately low vision.
inline constexpr double READABLE_CONTRAST = 4.5;

// Relative luminance of an sRGB colour, from 0 (black) to 1 (white); alpha is not looked at.
double relative_luminance(Color c);
// (lighter + 0.05) / (darker + 0.05): from 1 (the same luminance) to 21 (black on white).
double contrast_ratio(Color a, Color b);
// What is seen when `top` is painted with its alpha over the opaque colour `below`.
Color composite(Color top, Color below);
// `color` when it has at least `ratio` contrast against the opaque `behind`; else the colour of
// the same hue and saturation (in HSL) whose lightness is moved the least towards white or black
// that reaches `ratio`, away from the background first. When neither end reaches it, the end of
// the higher contrast. Alpha is kept.
Color with_contrast(Color color, Color behind, double ratio = READABLE_CONTRAST);

} // namespace text
