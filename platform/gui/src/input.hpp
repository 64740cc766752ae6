#pragma once
// Feeding the frame's input events to ImGui, shared by the window loop and the harness.

#include "gui/gui.hpp"

#include <deque>
#include <vector>

namespace gui::detail {

// Sets ImGui's key map to scancodes, as the SDL backend does.
void set_key_map();
// Passes one event to ImGui: key state (except Escape while a text field is active, so Escape
// never reverts the field, and Tab and the arrows while a widget holds a focus claim),
// modifiers and typed text. A press of Escape ends the focus claim.
void feed_imgui(const InputEvent& event, const KeyMask& mask, FocusClaim& focus);
// Switches the toolkit's keyboard navigation on for the next frame exactly while a menu, a dialog
// or the menu bar has the keyboard (see `menus_have_keyboard`).
void choose_keyboard_navigation();
// The scancode that the harness uses for a key symbol.
int scancode_for(Key key);

// The input that has arrived and the frames that take it. ImGui reads the keyboard as one state
// per key and frame, so several events of one frame would reach it merged: a key pressed and
// released within the frame is never seen, the text typed after a shortcut reaches the field
// that had the focus before it, and a key after Enter arrives while the field is still taking the
// focus back. Each frame therefore takes the events that ImGui can see as they came, and the rest
// wait for the next frame, which follows at once:
// - a key whose state already changed in the frame waits;
// - a key that is not plain typing (a shortcut, Enter, Escape, Tab, arrows, ...) is the frame's
//   last event, since what it does may move the keyboard focus;
// - a key with other modifiers than those in force when text was typed in the frame waits, so
//   that the text is not taken for a shortcut;
// - while the keyboard focus is on its way somewhere (a field asked for it, or the focused field
//   let it go), the waiting events wait a few frames longer for it to arrive.
class InputQueue {
  public:
    void push(InputEvent event);
    bool empty() const { return waiting_.empty(); }

    // The events of the next frame, in the order they came, already passed to ImGui; called
    // before ImGui::NewFrame. Releases of keys hidden from ImGui leave `mask`. While a widget
    // holds `focus`, Tab and the arrows are its own and ImGui does not see them (its Tab would
    // jump into a text field); Escape ends the claim.
    std::vector<InputEvent> next_frame(KeyMask& mask, FocusClaim& focus);
    // Called after the frame has been drawn: notes where the keyboard focus is going.
    void frame_ended();
    // Drops every waiting event but the releases of keys (see `Frame::drop_waiting_input`).
    void drop_all_but_releases();

  private:
    std::deque<InputEvent> waiting_;
    Modifiers modifiers_; // those ImGui holds, from the last key event it was given
    ImGuiID focus_ = 0;   // ImGui's active item at the end of the last frame
    bool focus_moving_ = false;
    int frames_waited_ = 0;
};

} // namespace gui::detail
