#include "input.hpp"

#include <algorithm>
#include <imgui_internal.h>
#include <optional>
#include <utility>

namespace gui::detail {

namespace {

// How many frames the waiting input gives the keyboard focus to arrive: a field that takes it back
// after Enter needs two (it asks again, then it is activated), and a widget that asks for the
// focus in every frame must not hold the input for ever.
constexpr int MAX_FRAMES_WAITED = 4;

bool is_modifier_key(Key key) {
    switch (key) {
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

// A press that only types its character.
bool types_text(const InputEvent& event) {
    if (event.kind != EventKind::KeyPress || event.modifiers.ctrl || event.modifiers.alt) {
        return false;
    }
    const Key key = event.key;
    return (key >= SDLK_SPACE && key < SDLK_DELETE) ||
           (key > SDLK_DELETE && (key & SDLK_SCANCODE_MASK) == 0);
}

// A press after which the frame takes no more events.
bool ends_frame_input(const InputEvent& event) {
    return event.kind != EventKind::Text && event.pressed && !is_modifier_key(event.key) &&
           !types_text(event);
}

} // namespace

void InputQueue::push(InputEvent event) {
    waiting_.push_back(std::move(event));
}

std::vector<InputEvent> InputQueue::next_frame(KeyMask& mask, FocusClaim& focus) {
    std::vector<InputEvent> taken;
    if (waiting_.empty()) {
        return taken;
    }
    if (focus_moving_ && frames_waited_ < MAX_FRAMES_WAITED) {
        ++frames_waited_;
        return taken;
    }
    frames_waited_ = 0;
    std::vector<int> changed; // scancodes whose state changed in this frame
    std::optional<Modifiers> text_modifiers;
    while (!waiting_.empty()) {
        InputEvent& event = waiting_.front();
        if (event.kind == EventKind::Text) {
            if (!text_modifiers) {
                text_modifiers = modifiers_;
            }
        } else {
            const bool known = event.scancode > 0;
            if (known &&
                std::find(changed.begin(), changed.end(), event.scancode) != changed.end()) {
                break;
            }
            if (text_modifiers && event.modifiers != *text_modifiers) {
                break;
            }
            if (known) {
                changed.push_back(event.scancode);
            }
            if (!event.pressed) {
                mask.release(event.scancode);
            }
            modifiers_ = event.modifiers;
        }
        feed_imgui(event, mask, focus);
        const bool last = ends_frame_input(event);
        taken.push_back(std::move(event));
        waiting_.pop_front();
        if (last) {
            break;
        }
    }
    return taken;
}

void InputQueue::drop_all_but_releases() {
    std::erase_if(waiting_, [](const InputEvent& event) {
        return event.kind != EventKind::KeyPress || event.pressed;
    });
}

void InputQueue::frame_ended() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) {
        return;
    }
    const ImGuiID focus = g->ActiveId;
    // A focus request (SetKeyboardFocusHere, Tab) is resolved in the next frame and the item
    // activated in the one after; an item that let the focus go may be about to take it back.
    const bool requested = g->NavMoveSubmitted || g->NavNextActivateId != 0;
    const bool released = focus_ != 0 && focus == 0;
    focus_moving_ = requested || released;
    focus_ = focus;
}

} // namespace gui::detail
