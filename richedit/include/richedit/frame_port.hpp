#pragma once
// The editor's port over a frame of the GUI platform, made inside the scroll area that shows the
// page: the area's visible rectangle is taken when the port is made, and scrolling moves that
// area.

#include "gui/gui.hpp"
#include "richedit/input.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace richedit {

class FramePort {
  public:
    explicit FramePort(gui::Frame& frame);

    text::Rect visible_rect() const { return visible_; }
    void sense_focus(std::uint32_t id) { frame_.keep_keyboard_focus(id); }
    void take_focus(std::uint32_t id) { frame_.claim_keyboard_focus(id); }
    bool has_focus(std::uint32_t id) const { return frame_.keyboard_focus() == id; }
    std::optional<text::Vec2> pointer() const;
    void scroll_by(float dy);
    void request_repaint() { frame_.request_repaint(); }
    bool copy_text(const std::string& text) { return frame_.copy_text(text); }
    double time() const;

  private:
    gui::Frame& frame_;
    text::Rect visible_;
};

static_assert(EditorPort<FramePort>);

} // namespace richedit
