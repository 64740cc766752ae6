#pragma once
// Panels carve the window from its edges inwards: bars across the top and bottom, a resizable
// panel at the left edge, and the central area with what is left. Each begin_* that returns is
// paired with end_panel().

#include <imgui.h>

namespace gui {

// A bar across the top; its height follows its content of the previous frame, at least
// `min_height` points.
void begin_top_panel(const char* name, float min_height);
// A bar across the bottom, above any bottom bar drawn before it in this frame.
void begin_bottom_panel(const char* name, float min_height);
// A panel at the left edge that the user can widen or narrow by dragging its right edge.
void begin_left_panel(const char* name, float default_width, float min_width);
// The rest of the window.
void begin_central_panel(const char* name);
void end_panel();

// Whether a bar drawn in this frame was given another height than its content now takes (a notice
// appeared, a row wrapped): one more frame draws it whole. The frame loop asks for that frame.
bool bars_need_another_frame();

} // namespace gui
