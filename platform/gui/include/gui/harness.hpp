#pragma once
// Runs frames of ImGui without a window or renderer, with scripted input, for tests.

#include "gui/gui.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui {

namespace detail {
class InputQueue;
}

struct FrameOutcome {
    std::optional<std::string> title;
    bool close_requested = false;
    bool close_cancelled = false;
    bool close_sent = false;
    std::optional<std::chrono::milliseconds> repaint_after;
};

class Harness {
  public:
    explicit Harness(ImVec2 display_size = ImVec2(1000, 760));
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Input for the next frame. Input that one frame of ImGui cannot take as it came is taken by
    // as many frames as it needs, as in the window: `run_frame` runs them all.
    void press(Key key, Modifiers modifiers = {}); // a press and its release
    void key_down(Key key, Modifiers modifiers = {});
    void key_up(Key key, Modifiers modifiers = {});
    // Text typed with `modifiers` held (Alt+F types "f" on some desktops).
    void type(std::string text, Modifiers modifiers = {});
    void request_close();
    void mouse_move(ImVec2 pos);
    void mouse_button(bool down);
    // Modifier keys held for the pointer from the next frame on (none: as the keys left them).
    void hold_modifiers(std::optional<Modifiers> modifiers);
    // `count` clicks at `pos` in quick succession (2: a double click), with `modifiers` held
    // when given: one frame to move there, then a frame to press and one to release per click.
    void click(ImVec2 pos, const std::function<void(Frame&)>& fn, int count = 1,
               std::optional<Modifiers> modifiers = std::nullopt);

    // Runs a frame, and more right after it while queued input waits: the outcome tells what any
    // of them asked of the window, with the title and the repaint request of the last.
    FrameOutcome run_frame(const std::function<void(Frame&)>& fn);
    FrameOutcome run_frame(App& app);

    // Accessibility, off until a test turns it on: frames then describe themselves, and the tree
    // of the last frame is published to `accessibility` (the window: the last title, at 0, 0,
    // with the input focus). `activate` queues an activation for the next frame.
    void enable_accessibility();
    void activate(a11y::NodeId node, std::int32_t action = 0);
    std::shared_ptr<a11y::Publisher> accessibility;

    ContextHandle shared = std::make_shared<SharedContext>();
    Services services;
    std::string clipboard;
    bool clipboard_fails = false; // the clipboard refuses copied text
    // The last rectangle given to the input method.
    std::optional<std::pair<ImVec2, ImVec2>> text_input_rect;
    std::vector<std::string> opened_urls;
    bool window_closed = false;
    std::optional<std::string> last_title;

  private:
    FrameOutcome run_one_frame(const std::function<void(Frame&)>& fn);

    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    std::unique_ptr<detail::InputQueue> input_;
    KeyMask mask_;
    FocusClaim focus_;
    std::optional<Modifiers> held_;
    int click_count_ = 1; // of the latest press
    bool close_pending_ = false;
    std::uint64_t applied_theme_ = ~std::uint64_t{0};
    std::uintptr_t next_texture_ = 1;
    a11y::TreeBuilder described_;
};

} // namespace gui
