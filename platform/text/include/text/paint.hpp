#pragma once
// Drawing galleys: glyphs rasterised by FreeType at their exact pixel size into our own atlas
// (RGBA pixels on the CPU, handed to the GUI through a texture callback), emitted as ImGui
// draw-list quads.

#include "text/contrast.hpp"
#include "text/layout.hpp"

#include <cstdint>
#include <functional>
#include <imgui.h>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace text {

// Text painted so that it can be read: a glyph or stroke whose colour has less than `ratio`
// contrast against what lies behind it (its own or its recoloured background laid over the opaque
// `backdrop`) is painted in the colour of its hue that reaches it (see `with_contrast`).
struct MinimumContrast {
    Color backdrop;
    double ratio = READABLE_CONTRAST;
};

// What the GUI layer supplies: create a texture from RGBA pixels (straight alpha), replace its
// pixels in place, free it. Without `update`, new glyphs go into a new texture and the frame's
// draw commands are pointed at it (see GlyphAtlas::upload).
struct TextureUploader {
    std::function<ImTextureID(int width, int height, std::span<const std::uint8_t> rgba)> create;
    std::function<void(ImTextureID id, int width, int height, std::span<const std::uint8_t> rgba)>
        update;
    std::function<void(ImTextureID id)> destroy;
};

class GlyphAtlas {
  public:
    explicit GlyphAtlas(TextureUploader uploader, int initial_size = 1024);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Grows the atlas (or starts it afresh at its largest size) after a frame that ran out of
    // room; the texture of the previous frame is freed only here, between frames.
    void begin_frame();
    // Adds the galley's backgrounds, glyphs and strokes at `origin` (screen points). Rows that
    // lie wholly outside the list's clip rectangle are left out.
    void paint(ImDrawList& list, const Galley& galley, Vec2 origin, float pixels_per_point);
    // The same with `recolors` applied after the galley's own (the last one holding a character
    // wins), so that a large galley need not be copied to be highlighted.
    void paint(ImDrawList& list, const Galley& galley, Vec2 origin, float pixels_per_point,
               std::span<const Recolor> recolors);
    // The same, with every glyph and stroke kept readable against what is painted behind it
    // when `contrast` is given.
    void paint(ImDrawList& list, const Galley& galley, Vec2 origin, float pixels_per_point,
               std::span<const Recolor> recolors, const std::optional<MinimumContrast>& contrast);
    // Hands new pixels to the GUI; call after painting, before rendering. When the GUI cannot
    // update a texture in place, a new texture is made, the commands of `frame` (the frame's
    // draw data after ImGui::Render) that use the old one are pointed at it, and the old one is
    // freed at the next begin_frame(); without `frame` the next frame is asked for instead.
    void upload(ImDrawData* frame = nullptr);
    ImTextureID texture() const { return texture_; }
    // True when glyphs were left out (no room, or a new texture the frame could not use): the
    // frame should be drawn again.
    bool needs_repaint() const { return (overflowed_ && !gave_up_) || repaint_; }

    int width() const { return width_; }
    int height() const { return height_; }
    std::span<const std::uint8_t> pixels() const { return pixels_; }
    std::size_t glyph_count() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    TextureUploader uploader_;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    ImTextureID texture_ = nullptr;
    std::vector<ImTextureID> retired_; // freed at the next frame start
    bool dirty_ = true;
    bool overflowed_ = false;
    bool restarted_at_max_ = false; // the last frame start emptied the largest atlas
    bool gave_up_ = false;
    bool repaint_ = false;
};

} // namespace text
