/*
 * Keeps the state that outlives a frame (theme, repaint request, hidden keys, focus claim) and
 * gives the code that draws one frame its input and the window's services. SharedContext guards
 * its fields with one mutex. A Frame is built with the events of that frame; shortcuts taken from
 * it also disappear from ImGui, through the key mask for as long as the key stays down. A focus
 * claim must be renewed in each frame, and `FocusClaim::end_frame` settles it once the widgets
 * have run. Services that are not set make the calls here fail quietly.
 */
#include "gui/gui.hpp"

#include <algorithm>
#include <imgui_internal.h>
#include <utility>

namespace gui {

void SharedContext::set_theme(Theme theme) {
    std::unique_lock lock(mutex_);
    // Generation 0 means that no theme was set yet, so the first call counts as a change even when
    // it names the initial theme. Setting the same theme again leaves the generation alone, and
    // whoever compares generations does not rebuild the style.
    if (theme_ != theme || theme_generation_ == 0) {
        theme_ = theme;
        ++theme_generation_;
    }
}

Theme SharedContext::theme() const {
    std::shared_lock lock(mutex_);
    return theme_;
}

std::uint64_t SharedContext::theme_generation() const {
    std::shared_lock lock(mutex_);
    return theme_generation_;
}

void SharedContext::request_repaint() {
    std::function<void()> waker;
    {
        std::unique_lock lock(mutex_);
        repaint_requested_ = true;
        // The waker is copied and called after the lock is released: one that calls back into this
        // object would otherwise deadlock. The flag is set first, so a woken loop finds it.
        waker = waker_;
    }
    if (waker) {
        waker();
    }
}

void SharedContext::set_waker(std::function<void()> waker) {
    std::unique_lock lock(mutex_);
    waker_ = std::move(waker);
}

bool SharedContext::take_repaint_request() {
    std::unique_lock lock(mutex_);
    // Reading and clearing are one step under the exclusive lock, so a request from another thread
    // is either returned here or kept for the next call.
    return std::exchange(repaint_requested_, false);
}

void KeyMask::add(int scancode) {
    if (!contains(scancode)) {
        scancodes.push_back(scancode);
    }
}

void KeyMask::release(int scancode) {
    std::erase(scancodes, scancode);
}

bool KeyMask::contains(int scancode) const {
    return std::find(scancodes.begin(), scancodes.end(), scancode) != scancodes.end();
}

void KeyMask::apply_to_imgui() const {
    if (ImGui::GetCurrentContext() == nullptr) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    for (int sc : scancodes) {
        // Scancodes index KeysDown directly, so any outside the array are skipped.
        if (sc >= 0 && sc < IM_ARRAYSIZE(io.KeysDown)) {
            io.KeysDown[sc] = false;
        }
    }
}

namespace {

// The ImGui text field being edited, or 0.
ImGuiID active_text_field() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    // ActiveId may just as well be a held button; ImGui returns a text state only for the id of
    // the field that owns it.
    if (g == nullptr || g->ActiveId == 0 || ImGui::GetInputTextState(g->ActiveId) == nullptr) {
        return 0;
    }
    return g->ActiveId;
}

} // namespace

// A claim lasts only while its widget renews it: one frame without renewal ends it, and so does an
// open modal or an active text field, renewed or not.
void FocusClaim::end_frame() {
    bool modal = ImGui::GetCurrentContext() != nullptr && ImGui::GetTopMostPopupModal() != nullptr;
    if (!renewed || modal || active_text_field() != 0) {
        holder = 0;
    }
    renewed = false;
}

bool Frame::activated(a11y::NodeId node) const {
    return std::any_of(activations_.begin(), activations_.end(),
                       [node](const a11y::Activation& a) { return a.node == node; });
}

void Frame::set_accessibility(a11y::TreeBuilder* tree, std::vector<a11y::Activation> activations) {
    accessibility_ = tree;
    activations_ = std::move(activations);
}

Frame::Frame(ContextHandle shared, Services& services, KeyMask& mask, FocusClaim& focus,
             std::vector<InputEvent> events, bool close_requested, float scale)
    : shared_(std::move(shared)), services_(services), mask_(mask), focus_(focus),
      events_(std::move(events)), close_requested_(close_requested), scale_(scale) {}

namespace {

bool matches(const InputEvent& e, Modifiers mods, Key key) {
    if (e.kind != EventKind::KeyPress || !e.pressed || e.key != key) {
        return false;
    }
    // Ctrl must match exactly, while Shift and Alt are only checked when asked for. Ctrl+Shift+S
    // therefore also matches a request for Ctrl+S, so the shortcut with more modifiers has to be
    // tried first.
    if (e.modifiers.ctrl != mods.ctrl) {
        return false;
    }
    if (mods.shift && !e.modifiers.shift) {
        return false;
    }
    if (mods.alt && !e.modifiers.alt) {
        return false;
    }
    return true;
}

} // namespace

// Takes all matching presses out of the frame, so a later caller does not see them, and returns
// true once however many there were.
bool Frame::consume_shortcut(Modifiers mods, Key key) {
    std::vector<int> hidden;
    for (const InputEvent& e : events_) {
        if (matches(e, mods, key)) {
            hidden.push_back(e.scancode);
        }
    }
    if (hidden.empty()) {
        return false;
    }
    for (int sc : hidden) {
        // Still held at the end of the frame's input: keep it from ImGui until it is released,
        // so its next frame does not look like a fresh press.
        bool held = false;
        // The last event of the key decides: a press followed by its release leaves `held` false
        // and the mask unchanged.
        for (const InputEvent& e : events_) {
            if (e.kind == EventKind::KeyPress && e.scancode == sc) {
                held = e.pressed;
            }
        }
        if (held) {
            mask_.add(sc);
        }
        if (ImGui::GetCurrentContext() != nullptr) {
            ImGuiIO& io = ImGui::GetIO();
            if (sc >= 0 && sc < IM_ARRAYSIZE(io.KeysDown)) {
                // ImGui::NewFrame has already turned the key state into durations, where 0 is a
                // fresh press and -1 a key that is up. Both are cleared so that widgets drawn
                // later in this frame do not react.
                io.KeysDown[sc] = false;
                io.KeysDownDuration[sc] = -1.0f;
            }
        }
    }
    // Removed only now, because the loop above still reads these events. Releases stay, since
    // `matches` accepts presses only.
    std::erase_if(events_, [&](const InputEvent& e) { return matches(e, mods, key); });
    return true;
}

// Ignores modifiers and leaves the event in place; presses taken by `consume_shortcut` no longer
// count.
bool Frame::key_pressed(Key key) const {
    return std::any_of(events_.begin(), events_.end(), [&](const InputEvent& e) {
        return e.kind == EventKind::KeyPress && e.pressed && e.key == key;
    });
}

ImGuiID Frame::keyboard_focus() const {
    if (ImGuiID field = active_text_field(); field != 0) {
        return field;
    }
    return focus_.holder;
}

// The claim counts as renewed for this frame. An active text field has to let go, or `end_frame`
// would drop the new claim at once.
void Frame::claim_keyboard_focus(ImGuiID id) {
    focus_.holder = id;
    focus_.renewed = true;
    if (active_text_field() != 0) {
        ImGui::ClearActiveID();
    }
}

void Frame::keep_keyboard_focus(ImGuiID id) {
    // Only the present holder can renew. Id 0 is excluded because it stands for no holder.
    if (id != 0 && focus_.holder == id) {
        focus_.renewed = true;
    }
}

void Frame::end_focus_claim() {
    focus_.holder = 0;
}

void Frame::request_repaint_after(std::chrono::milliseconds delay) {
    if (delay.count() < 0) {
        delay = std::chrono::milliseconds(0);
    }
    // The shortest delay wins: requests for 500, 100 and 300 ms leave 100 ms.
    if (!repaint_after_ || delay < *repaint_after_) {
        repaint_after_ = delay;
    }
}

bool Frame::copy_text(const std::string& text) {
    return services_.set_clipboard ? services_.set_clipboard(text) : false;
}

void Frame::set_text_input_rect(ImVec2 min, ImVec2 max) {
    if (services_.set_text_input_rect) {
        services_.set_text_input_rect(min, max);
    }
}

bool Frame::open_url(const std::string& url) {
    return services_.open_url ? services_.open_url(url) : false;
}

std::optional<Texture> Frame::create_texture(std::span<const std::uint8_t> rgba, int width,
                                             int height, bool premultiplied) {
    // The pixels must fill the texture exactly at 4 bytes each: 2 by 3 needs 24 bytes. The sides
    // are widened before multiplying so that the product does not overflow an int.
    if (width <= 0 || height <= 0 || width > services_.max_texture_size ||
        height > services_.max_texture_size ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return std::nullopt;
    }
    if (!services_.create_texture) {
        return std::nullopt;
    }
    return services_.create_texture(rgba, width, height, premultiplied);
}

void Frame::free_texture(const Texture& texture) {
    if (services_.free_texture && texture.id != nullptr) {
        services_.free_texture(texture);
    }
}

void Frame::paint_texture(ImDrawList* draw_list, const Texture& texture, ImVec2 min, ImVec2 max,
                          ImVec2 uv_min, ImVec2 uv_max, ImU32 tint) const {
    // Callbacks run in draw list order when the list is rendered. The blend switch thus covers
    // just this image, and the reset puts the renderer's own state back for what follows.
    bool switch_blend = texture.premultiplied && services_.premultiplied_blend != nullptr;
    if (switch_blend) {
        draw_list->AddCallback(services_.premultiplied_blend, nullptr);
    }
    draw_list->AddImage(texture.id, min, max, uv_min, uv_max, tint);
    if (switch_blend) {
        draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }
}

// Starts from a fresh style each time, so the scale never compounds: at scale 2 the rounding of 3
// becomes 6, and a second call gives 6 again. Sizes must be set before ScaleAllSizes; it leaves
// the frame border at its width.
void apply_theme(Theme theme, float scale) {
    ImGuiStyle style;
    if (theme == Theme::Dark) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
        // The light visuals draw text fields and check boxes white on near-white without an
        // outline: a field can hardly be told from the dialog it sits in. An outline that stands
        // out from the window at least 3:1 shows where each one is.
        style.FrameBorderSize = 1.0f;
        style.Colors[ImGuiCol_Border] = ImVec4(0.42f, 0.42f, 0.42f, 1.0f);
        style.Colors[ImGuiCol_BorderShadow] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Menus, popups, tooltips and dialogs stand over the page: its text must not show through.
    for (ImGuiCol col : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_MenuBarBg, ImGuiCol_TitleBg,
                         ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed}) {
        style.Colors[col].w = 1.0f;
    }
    style.WindowRounding = 0.0f;
    style.FrameRounding = 3.0f;
    style.ScaleAllSizes(scale);
    ImGui::GetStyle() = style;
}

} // namespace gui
