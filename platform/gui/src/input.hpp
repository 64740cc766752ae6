#pragma once
// Feeding the frame's input events to ImGui, shared by the window loop and the harness.

#include "gui/gui.hpp"

namespace gui::detail {

// Sets ImGui's key map to scancodes, as the SDL backend does.
void set_key_map();
// Passes one event to ImGui: key state (except Escape while a text field is active, so Escape
// never reverts the field, and Tab and the arrows while a widget holds a focus claim),
// modifiers and typed text. A press of Escape ends the focus claim.
void feed_imgui(const InputEvent& event, const KeyMask& mask, FocusClaim& focus);
// The scancode that the harness uses for a key symbol.
int scancode_for(Key key);

} // namespace gui::detail
