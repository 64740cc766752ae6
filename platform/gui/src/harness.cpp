/*
 * Runs interface frames in an ImGui context of its own, without a window, and records what they
 * ask of the clipboard, the browser and the window. Keys and text go into an InputQueue, while
 * mouse state is written straight into ImGui and needs a frame to be seen. `run_frame` then draws
 * frames until the queue is empty or the window has closed. Key mask, focus claim, pending close
 * and last title carry over from one frame to the next. The `detail` functions translate keys and
 * pass single events to ImGui.
 */
#include "gui/harness.hpp"

#include "gui/panels.hpp"
#include "gui/widgets.hpp"
#include "input.hpp"

#include <SDL_scancode.h>
#include <cstring>
#include <utility>

namespace gui {

namespace detail {

// The map belongs to the current context, so each new context needs it before its first frame.
// ImGui then looks for Enter at KeysDown[SDL_SCANCODE_RETURN], the same index that `feed_imgui`
// writes.
void set_key_map() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

namespace {

// Keys that ImGui uses to move between widgets.
bool moves_focus(Key key) {
    return key == SDLK_TAB || key == SDLK_LEFT || key == SDLK_RIGHT || key == SDLK_UP ||
           key == SDLK_DOWN;
}

} // namespace

void feed_imgui(const InputEvent& event, const KeyMask& mask, FocusClaim& focus) {
    ImGuiIO& io = ImGui::GetIO();
    // Comes before the filters below, so an Escape that ImGui never gets to see still ends the
    // claim.
    if (event.kind == EventKind::KeyPress && event.pressed && event.key == SDLK_ESCAPE) {
        focus.holder = 0;
    }
    if (event.kind == EventKind::Text) {
        io.AddInputCharactersUTF8(event.text.c_str());
        return;
    }
    // Modifiers are taken over even when the key itself has no usable scancode or is held back
    // below.
    io.KeyCtrl = event.modifiers.ctrl;
    io.KeyShift = event.modifiers.shift;
    io.KeyAlt = event.modifiers.alt;
    int sc = event.scancode;
    // Scancode 0 is SDL's unknown key; the upper bound protects the KeysDown array.
    if (sc <= 0 || sc >= IM_ARRAYSIZE(io.KeysDown)) {
        return;
    }
    // Only presses are filtered. A release always goes through, or ImGui would believe the key is
    // still down.
    if (event.pressed) {
        // A held key can send further presses; after a consumed shortcut they stay hidden until
        // `InputQueue::next_frame` sees the release.
        if (mask.contains(sc)) {
            return;
        }
        // ImGui's text fields revert their edit on Escape; the application handles Escape itself.
        if (event.key == SDLK_ESCAPE && io.WantTextInput) {
            return;
        }
        if (focus.holder != 0 && moves_focus(event.key) && !menus_have_keyboard()) {
            return;
        }
    }
    io.KeysDown[sc] = event.pressed;
}

// Maps through SDL's consecutive scancode ranges where there are any: 'c' gives SDL_SCANCODE_A +
// 2. A key without an entry gives 0, which `feed_imgui` does not enter in KeysDown, though the
// event still reaches the Frame.
int scancode_for(Key key) {
    if (key >= 'a' && key <= 'z') {
        return SDL_SCANCODE_A + (key - 'a');
    }
    if (key >= '1' && key <= '9') {
        return SDL_SCANCODE_1 + (key - '1');
    }
    switch (key) {
    // SDL places 0 after 9, so it falls outside the range above.
    case '0':
        return SDL_SCANCODE_0;
    case SDLK_RETURN:
        return SDL_SCANCODE_RETURN;
    case SDLK_ESCAPE:
        return SDL_SCANCODE_ESCAPE;
    case SDLK_BACKSPACE:
        return SDL_SCANCODE_BACKSPACE;
    case SDLK_TAB:
        return SDL_SCANCODE_TAB;
    case SDLK_SPACE:
        return SDL_SCANCODE_SPACE;
    case SDLK_MINUS:
        return SDL_SCANCODE_MINUS;
    case SDLK_EQUALS:
        return SDL_SCANCODE_EQUALS;
    // SDL has no scancode for a plus of its own, so it shares the keypad's. The queue therefore
    // treats both as the same physical key.
    case SDLK_PLUS:
        return SDL_SCANCODE_KP_PLUS;
    case SDLK_KP_PLUS:
        return SDL_SCANCODE_KP_PLUS;
    case SDLK_KP_MINUS:
        return SDL_SCANCODE_KP_MINUS;
    case SDLK_LEFT:
        return SDL_SCANCODE_LEFT;
    case SDLK_RIGHT:
        return SDL_SCANCODE_RIGHT;
    case SDLK_UP:
        return SDL_SCANCODE_UP;
    case SDLK_DOWN:
        return SDL_SCANCODE_DOWN;
    case SDLK_HOME:
        return SDL_SCANCODE_HOME;
    case SDLK_END:
        return SDL_SCANCODE_END;
    case SDLK_DELETE:
        return SDL_SCANCODE_DELETE;
    case SDLK_INSERT:
        return SDL_SCANCODE_INSERT;
    case SDLK_PAGEUP:
        return SDL_SCANCODE_PAGEUP;
    case SDLK_PAGEDOWN:
        return SDL_SCANCODE_PAGEDOWN;
    case SDLK_LALT:
        return SDL_SCANCODE_LALT;
    case SDLK_RALT:
        return SDL_SCANCODE_RALT;
    case SDLK_KP_ENTER:
        return SDL_SCANCODE_KP_ENTER;
    default:
        break;
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return SDL_SCANCODE_F1 + (key - SDLK_F1);
    }
    return SDL_SCANCODE_UNKNOWN;
}

} // namespace detail

Harness::Harness(ImVec2 display_size) : input_(std::make_unique<detail::InputQueue>()) {
    // Remembered so that the destructor can make it current again; nested harnesses must be
    // destroyed in reverse order.
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // No settings file, so window positions do not carry over from one run to another.
    io.IniFilename = nullptr;
    io.DisplaySize = display_size;
    // Time advances by a fixed step per frame: 30 frames are half a second for ImGui, however long
    // they take.
    io.DeltaTime = 1.0f / 60.0f;
    // As the window's OpenGL 3 renderer does: a draw list past 64K vertices goes on in a new
    // command instead of failing ImGui's 16-bit index check.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    detail::set_key_map();
    load_ui_fonts(15.0f);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // ImGui::NewFrame needs a built font atlas, and fetching the pixels builds it. They are not
    // uploaded, so the texture id is only a marker.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::uintptr_t{0x1000}));

    // The callbacks capture `this`, so the harness must stay at its address while they are in use.
    services.set_clipboard = [this](const std::string& text) {
        if (clipboard_fails) {
            return false;
        }
        clipboard = text;
        return true;
    };
    services.get_clipboard = [this] { return clipboard; };
    services.set_text_input_rect = [this](ImVec2 min, ImVec2 max) {
        text_input_rect = std::make_pair(min, max);
    };
    services.open_url = [this](const std::string& url) {
        opened_urls.push_back(url);
        return true;
    };
    // Ignores the pixels and hands out a new id each time, so that textures can be told apart.
    // Sizes are checked earlier, in `Frame::create_texture`.
    services.create_texture = [this](std::span<const std::uint8_t>, int width, int height,
                                     bool premultiplied) -> std::optional<Texture> {
        return Texture{reinterpret_cast<ImTextureID>(next_texture_++), width, height,
                       premultiplied};
    };
    services.free_texture = [](const Texture&) {};
    services.update_texture = [](const Texture&, std::span<const std::uint8_t>) {};
}

Harness::~Harness() {
    // Destroying the current context leaves none current, so the previous one is restored
    // afterwards.
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
}

void Harness::key_down(Key key, Modifiers modifiers) {
    InputEvent e;
    e.key = key;
    e.scancode = detail::scancode_for(key);
    e.modifiers = modifiers;
    e.pressed = true;
    // Ctrl+C, X and V arrive as clipboard events instead of key presses, so `consume_shortcut` and
    // `key_pressed` do not match them. The pasted text is fixed here: a clipboard changed before
    // the next frame does not alter it.
    if (modifiers.ctrl && !modifiers.alt && (key == SDLK_c || key == SDLK_x || key == SDLK_v)) {
        e.kind = key == SDLK_c   ? EventKind::Copy
                 : key == SDLK_x ? EventKind::Cut
                                 : EventKind::Paste;
        if (e.kind == EventKind::Paste) {
            e.text = clipboard;
        }
    }
    input_->push(std::move(e));
}

void Harness::key_up(Key key, Modifiers modifiers) {
    InputEvent e;
    e.key = key;
    e.scancode = detail::scancode_for(key);
    e.modifiers = modifiers;
    e.pressed = false;
    input_->push(std::move(e));
}

// For a key with a scancode the queue splits the pair, since one key may change state only once in
// a frame: `run_frame` then draws at least two frames.
void Harness::press(Key key, Modifiers modifiers) {
    key_down(key, modifiers);
    key_up(key, modifiers);
}

// Sends text alone, without key presses. `feed_imgui` does not read the modifiers of a text event.
void Harness::type(std::string text, Modifiers modifiers) {
    InputEvent e;
    e.kind = EventKind::Text;
    e.text = std::move(text);
    e.modifiers = modifiers;
    input_->push(std::move(e));
}

void Harness::request_close() {
    close_pending_ = true;
}

void Harness::mouse_move(ImVec2 pos) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = pos;
}

// Not queued: a press and release without a frame between them go unnoticed by ImGui.
void Harness::mouse_button(bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[0] = down;
    if (down) {
        click_count_ = 1;
    }
}

// While set, these replace in ImGui the modifiers that each frame's key events brought.
void Harness::hold_modifiers(std::optional<Modifiers> modifiers) {
    held_ = modifiers;
}

// The first frame only moves the mouse, so that the widget is hovered before the press. Each press
// and release then gets its own run: a count of 2 makes five, and the frames see click counts 1
// and then 2.
void Harness::click(ImVec2 pos, const std::function<void(Frame&)>& fn, int count,
                    std::optional<Modifiers> modifiers) {
    std::optional<Modifiers> before = held_;
    if (modifiers) {
        held_ = modifiers;
    }
    mouse_move(pos);
    run_frame(fn);
    for (int i = 0; i < count; ++i) {
        mouse_button(true);
        // Set after `mouse_button`, which resets the count to 1.
        click_count_ = i + 1;
        run_frame(fn);
        mouse_button(false);
        run_frame(fn);
    }
    // With nothing held before, no later frame would overwrite the flags. Otherwise the next frame
    // writes the earlier modifiers again.
    if (modifiers && !before) {
        // Released with the click.
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = false;
        io.KeyShift = false;
        io.KeyAlt = false;
    }
    held_ = before;
}

FrameOutcome Harness::run_frame(App& app) {
    return run_frame([&](Frame& frame) { app.update(frame); });
}

// Draws at least one frame, even without input. The loop ends because the queue holds its events
// back for a limited number of frames only.
FrameOutcome Harness::run_frame(const std::function<void(Frame&)>& fn) {
    FrameOutcome outcome = run_one_frame(fn);
    while (!input_->empty() && !window_closed) {
        FrameOutcome next = run_one_frame(fn);
        // What any of the frames asked of the window, and the title and repaint of the last.
        next.close_requested = next.close_requested || outcome.close_requested;
        next.close_cancelled = next.close_cancelled || outcome.close_cancelled;
        next.close_sent = next.close_sent || outcome.close_sent;
        if (!next.title) {
            next.title = outcome.title;
        }
        outcome = std::move(next);
    }
    return outcome;
}

FrameOutcome Harness::run_one_frame(const std::function<void(Frame&)>& fn) {
    ImGui::SetCurrentContext(context_);
    // Input, navigation, modifiers and style must all be in place before ImGui::NewFrame reads
    // them. Held modifiers come after the queue, which writes the same flags from its events.
    std::vector<InputEvent> events = input_->next_frame(mask_, focus_);
    mask_.apply_to_imgui();
    detail::choose_keyboard_navigation();
    if (held_) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = held_->ctrl;
        io.KeyShift = held_->shift;
        io.KeyAlt = held_->alt;
    }
    if (std::uint64_t generation = shared->theme_generation(); generation != applied_theme_) {
        applied_theme_ = generation;
        apply_theme(shared->theme(), 1.0f);
    }
    // This frame answers any earlier request. One made while it is drawn stays set.
    shared->take_repaint_request();

    bool close_requested = std::exchange(close_pending_, false);
    Frame frame(shared, services, mask_, focus_, std::move(events), close_requested, 1.0f);
    frame.set_click_count(click_count_);
    if (accessibility) {
        described_.begin();
        frame.set_accessibility(&described_, accessibility->take_activations());
    }
    ImGui::NewFrame();
    fn(frame);
    // Must follow `fn`, in which the widgets renew their claim.
    focus_.end_frame();
    ImGui::Render();
    input_->frame_ended();
    if (frame.waiting_input_dropped()) {
        // Releases are kept, or a key already passed on as pressed would stay down in ImGui.
        input_->drop_all_but_releases();
    }

    FrameOutcome outcome;
    outcome.title = frame.title();
    outcome.close_requested = frame.close_requested();
    outcome.close_cancelled = frame.close_cancelled();
    outcome.close_sent = frame.close_sent();
    outcome.repaint_after = frame.repaint_after();
    if (bars_need_another_frame()) {
        // Overrides any longer delay the frame asked for.
        outcome.repaint_after = std::chrono::milliseconds(0);
    }
    if (frame.title()) {
        last_title = frame.title();
    }
    // A close sent by the frame itself reaches the next frame as a close request, which that frame
    // may still cancel. Only a request left standing closes the window, and that stops the loop in
    // `run_frame`.
    if (frame.close_sent()) {
        close_pending_ = true;
    }
    if (frame.close_requested() && !frame.close_cancelled()) {
        window_closed = true;
    }
    if (accessibility) {
        ImVec2 size = ImGui::GetIO().DisplaySize;
        // A frame that sets no title is described under the last one set.
        described_.set_window(last_title.value_or(""), a11y::Rect{0, 0, size.x, size.y}, true);
        accessibility->publish(described_);
    }
    return outcome;
}

void Harness::enable_accessibility() {
    if (!accessibility) {
        accessibility = std::make_shared<a11y::Publisher>();
    }
}

// Only queues the activation: the next frame collects it, and `Frame::activated` reports it during
// that frame.
void Harness::activate(a11y::NodeId node, std::int32_t action) {
    enable_accessibility();
    accessibility->request_activation(a11y::Activation{node, action});
}

} // namespace gui
