#pragma once
// Feeding the frame's input events to ImGui, shared by the window loop and the harness.

#include "gui/gui.hpp"

namespace gui::detail {

// Sets ImGui's key map to scancodes, as the SDL backend does.
void set_key_map();
// Passes one event to ImGui: key state (except Escape while a text field is active, so Escape
// never reverts the field), modifiers and typed text.
void feed_imgui(const InputEvent& event, const KeyMask& mask);
// The scancode that the harness uses for a key symbol.
int scancode_for(Key key);

} // namespace gui::detail
