#pragma once
// The GUI platform: one window, one application object, one frame at a time on the GUI thread.
// The platform owns the ImGui context; the application draws with ImGui inside `App::update`.

#include "a11y/publisher.hpp"

#include <SDL_keycode.h>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <imgui.h>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

// Keys are SDL key symbols (layout-dependent, so Ctrl+Z is the key that types "z").
using Key = SDL_Keycode;

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class EventKind : std::uint8_t { KeyPress, Text, Copy, Cut, Paste };

// One input event of the frame. Copy, cut and paste stand in place of the key presses that ask for
// them; a paste carries the clipboard's text.
struct InputEvent {
    EventKind kind = EventKind::KeyPress;
    Key key = SDLK_UNKNOWN;
    int scancode = 0; // the physical key, used to hide a consumed press from ImGui
    Modifiers modifiers;
    bool pressed = true;
    bool repeat = false;
    std::string text; // Text and Paste
    // Paste: the clipboard's owner did not hand its text over in time, and the paste was given up.
    bool clipboard_timed_out = false;
};

enum class Theme : std::uint8_t { Dark, Light };

// The part of the GUI context that other threads may touch: the theme preference and repaint
// requests. Shared through `ContextHandle`; every member is safe to call from any thread.
class SharedContext {
  public:
    void set_theme(Theme theme);
    Theme theme() const;
    // Asks for a frame as soon as possible and wakes the loop if it sleeps.
    void request_repaint();

    // Used by the loop: the wake-up hook and the request taken at the top of a frame.
    void set_waker(std::function<void()> waker);
    bool take_repaint_request();
    std::uint64_t theme_generation() const;

  private:
    mutable std::shared_mutex mutex_;
    Theme theme_ = Theme::Dark;
    std::uint64_t theme_generation_ = 0;
    bool repaint_requested_ = false;
    std::function<void()> waker_;
};

using ContextHandle = std::shared_ptr<SharedContext>;

// A texture made from RGBA pixels. `premultiplied` textures are drawn with the blend mode for
// premultiplied alpha (see `paint_texture`).
struct Texture {
    ImTextureID id = nullptr;
    int width = 0;
    int height = 0;
    bool premultiplied = false;
};

// Clipboard texts longer than this are treated as unreadable.
inline constexpr std::size_t MAX_CLIPBOARD_BYTES = std::size_t{64} << 20;

// The bytes another program put on the clipboard as text: each malformed UTF-8 sequence becomes
// one U+FFFD, as everywhere text is read, and NUL characters are dropped (a C string would end
// there); everything else is kept, for the place the text goes to judge.
std::string clipboard_text(std::string_view bytes);

// How long a paste waits for the clipboard's owner at most, however it sends its text: the window
// does not draw meanwhile.
inline constexpr std::chrono::milliseconds PASTE_DEADLINE{4000};

// What a paste found on the clipboard.
struct ClipboardContent {
    std::string text;       // empty when it holds none or it cannot be read
    bool timed_out = false; // the owner did not hand its text over within `PASTE_DEADLINE`
};

// What the frame can ask of the machinery behind it; the window loop and the headless harness each
// fill it.
struct Services {
    // Puts text on the clipboard; false when the platform did not take it.
    std::function<bool(const std::string&)> set_clipboard;
    // The clipboard's text.
    std::function<ClipboardContent()> get_clipboard;
    // Where the input method shows its candidates: the text cursor's rectangle, in window
    // coordinates. May be empty.
    std::function<void(ImVec2 min, ImVec2 max)> set_text_input_rect;
    std::function<bool(const std::string&)> open_url;
    std::function<std::optional<Texture>(std::span<const std::uint8_t> rgba, int width, int height,
                                         bool premultiplied)>
        create_texture;
    std::function<void(const Texture&)> free_texture;
    // Replaces the pixels of a texture made by `create_texture` (same size); may be empty.
    std::function<void(const Texture&, std::span<const std::uint8_t> rgba)> update_texture;
    // Draw-list callback that switches to the blend mode for premultiplied alpha (none headless).
    ImDrawCallback premultiplied_blend = nullptr;
    int max_texture_size = 4096;
};

// Keys whose presses were consumed and that ImGui must not see until they are released.
struct KeyMask {
    std::vector<int> scancodes;
    void add(int scancode);
    void release(int scancode);
    bool contains(int scancode) const;
    void apply_to_imgui() const; // between feeding events and ImGui::NewFrame
};

// The keyboard focus as held by a widget that is not an ImGui text field (the editor). The claim
// lasts across frames while its widget renews it in every frame; Escape, an active text field, a
// modal window and a frame without renewal end it. While it holds, Tab and the arrow keys do not
// reach ImGui, whose Tab would move the focus into a text field.
struct FocusClaim {
    ImGuiID holder = 0;
    bool renewed = false;
    // After the application's update.
    void end_frame();
};

class Frame {
  public:
    Frame(ContextHandle shared, Services& services, KeyMask& mask, FocusClaim& focus,
          std::vector<InputEvent> events, bool close_requested, float scale);

    // Input of this frame, in arrival order, without the presses that were consumed.
    const std::vector<InputEvent>& events() const { return events_; }
    std::vector<InputEvent>& events() { return events_; }

    // Removes every press of `key` whose Ctrl state equals `mods.ctrl` and that holds every other
    // modifier `mods` names, and hides those presses from ImGui. True when at least one matched.
    bool consume_shortcut(Modifiers mods, Key key);
    // Whether `key` was pressed in this frame and not consumed; does not consume.
    bool key_pressed(Key key) const;

    // The widget that holds the keyboard focus (an active text field or a widget that claimed it),
    // or 0 when none does.
    ImGuiID keyboard_focus() const;
    // Gives the keyboard focus to widget `id` (an active text field is left) until the claim
    // ends; see `FocusClaim`.
    void claim_keyboard_focus(ImGuiID id);
    // The widget `id` is there in this frame: a claim it holds goes on into the next frame.
    void keep_keyboard_focus(ImGuiID id);
    // Ends a claim at once, for a text field that takes the keys from the next frame on: what
    // is typed meanwhile reaches no widget rather than the one that held the focus.
    void end_focus_claim();

    // How many clicks in quick succession the primary button's latest press completed (2 for a
    // double click), as the platform counts them from the times of the presses themselves, so
    // that a slow frame does not split a double click.
    int click_count() const { return click_count_; }
    void set_click_count(int count) { click_count_ = count; }

    // A dialog of another program held this frame up (a file dialog, which blocks until it is
    // answered): the keys and clicks that came while it was open, and those that wait for the
    // next frames, were meant for it, whether or not it had the keyboard. After this frame they
    // are dropped; the releases of keys still count, so that no key stays held down.
    void drop_waiting_input() { drop_waiting_input_ = true; }
    bool waiting_input_dropped() const { return drop_waiting_input_; }

    // Window commands.
    bool close_requested() const { return close_requested_; }
    void cancel_close() { close_cancelled_ = true; }
    bool close_cancelled() const { return close_cancelled_; }
    void send_close() { send_close_ = true; }
    bool close_sent() const { return send_close_; }
    void set_title(std::string title) { title_ = std::move(title); }
    const std::optional<std::string>& title() const { return title_; }

    // Repaints: another frame right after this one, or after a delay.
    void request_repaint() { repaint_after_ = std::chrono::milliseconds(0); }
    void request_repaint_after(std::chrono::milliseconds delay);
    std::optional<std::chrono::milliseconds> repaint_after() const { return repaint_after_; }

    // Services.
    // Puts text on the clipboard; false when the platform did not take it.
    bool copy_text(const std::string& text);
    // Tells the input method where the text cursor is (window coordinates).
    void set_text_input_rect(ImVec2 min, ImVec2 max);
    bool open_url(const std::string& url);
    std::optional<Texture> create_texture(std::span<const std::uint8_t> rgba, int width, int height,
                                          bool premultiplied);
    void free_texture(const Texture& texture);
    // Draws a texture; premultiplied textures switch the blend mode around the draw.
    void paint_texture(ImDrawList* draw_list, const Texture& texture, ImVec2 min, ImVec2 max,
                       ImVec2 uv_min = ImVec2(0, 0), ImVec2 uv_max = ImVec2(1, 1),
                       ImU32 tint = IM_COL32_WHITE) const;
    int max_texture_size() const { return services_.max_texture_size; }

    const ContextHandle& shared() const { return shared_; }
    float scale() const { return scale_; }

    // Accessibility: the tree the frame describes itself into, in drawing order (the frame's own
    // node is the window's, filled in by the loop); null while no assistive technology listens,
    // and then nothing need be described. The activations assistive technologies asked for since
    // the last frame, which the widgets they name treat as clicks.
    a11y::TreeBuilder* accessibility() const { return accessibility_; }
    const std::vector<a11y::Activation>& activations() const { return activations_; }
    bool activated(a11y::NodeId node) const;
    void set_accessibility(a11y::TreeBuilder* tree, std::vector<a11y::Activation> activations);

  private:
    ContextHandle shared_;
    Services& services_;
    KeyMask& mask_;
    FocusClaim& focus_;
    std::vector<InputEvent> events_;
    bool close_requested_ = false;
    bool close_cancelled_ = false;
    bool send_close_ = false;
    bool drop_waiting_input_ = false;
    std::optional<std::string> title_;
    std::optional<std::chrono::milliseconds> repaint_after_;
    float scale_ = 1.0f;
    int click_count_ = 1;
    a11y::TreeBuilder* accessibility_ = nullptr;
    std::vector<a11y::Activation> activations_;
};

// The application object: created once when the window and renderer exist, then updated once a
// frame until the window closes.
class App {
  public:
    virtual ~App() = default;
    virtual void update(Frame& frame) = 0;
};

struct CreationContext {
    ContextHandle shared;
    Services* services = nullptr;
};

using Creator = std::function<std::unique_ptr<App>(CreationContext&)>;

struct WindowOptions {
    std::string title;
    std::string app_id;
    float width = 1000;
    float height = 760;
    float min_width = 420;
    float min_height = 320;
    // Serve the window to assistive technologies over the desktop's accessibility bus, when the
    // session has one.
    bool accessibility = false;
};

// Why the window, its renderer or its event loop could not be had.
struct RunError {
    enum class Kind : std::uint8_t { EventLoop, Display, Window, OpenGl, Renderer };
    Kind kind = Kind::Window;
    std::string detail; // the platform's own words; for Display, each driver's failure
    // "the window could not be created: {detail}", ...
    std::string text() const;
};

// Opens the window and runs frames until it closes.
std::expected<void, RunError> run(const std::string& app_name, const WindowOptions& options,
                                  Creator creator);

// Applies ImGui's dark or light visuals at the given scale.
void apply_theme(Theme theme, float scale);

// The UI font: DejaVu Sans from the system at `pixel_size`, with a bold face for strong text and
// a slanted one for italics.
// Falls back to ImGui's built-in font when the files are missing. Builds the font atlas.
void load_ui_fonts(float pixel_size);
// The bold face (the regular one when no bold face could be loaded).
ImFont* bold_font();
// A larger bold face for headings.
ImFont* heading_font();
// The slanted face of the UI font; null when no such file could be loaded.
ImFont* italic_font();

} // namespace gui
