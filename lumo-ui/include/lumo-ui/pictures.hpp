#pragma once
// The pictures of the open package as GUI textures. A picture's size comes from its header alone,
// so the page can be laid out without decoding anything; a picture is decoded only when its frame
// comes near the view, and uploaded at the size it is drawn. The textures share a memory budget:
// when a new one would exceed it, those drawn least recently are dropped, and decoded again when
// they are needed again. Pictures that cannot be shown are remembered, so that they are not read
// again in every frame. Emptied when a document is opened or closed.

#include "gui/gui.hpp"
#include "lumo-core/package.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumo::pictures {

// What the textures of one document may hold together.
inline constexpr std::size_t DEFAULT_BUDGET = std::size_t{256} << 20;
// The longest side a picture is uploaded at, however large it is drawn.
inline constexpr std::uint32_t MAX_UPLOAD_SIDE = 4096;
// How long one frame may spend decoding: the pictures after that wait for the next frames, so the
// window keeps answering while many come into view at once.
inline constexpr std::chrono::milliseconds DECODE_TIME_PER_FRAME{40};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PictureEntry {
    // The picture's own size from its header; none for a picture that cannot be shown.
    std::optional<PixelSize> size;
    // The picture uploaded for the size it was last needed at, while it is held, and that size
    // (the texture is smaller when the budget was short).
    std::optional<gui::Texture> texture;
    PixelSize made_for;
    // A larger size another place asked for after the texture was drawn in the same frame.
    PixelSize wanted_later;
    // The GUI frame that last drew it: the least recent ones are dropped first.
    int last_drawn = -1;
};

struct PictureTextureCache {
    // Link text exactly as asked for -> what is known of its picture.
    std::unordered_map<std::string, PictureEntry> entries;
    // Bytes the held textures may take together, and take now.
    std::size_t budget = DEFAULT_BUDGET;
    std::size_t held = 0;
    // Pictures decoded since the cache was made (each decoding counts), for measurements.
    std::uint64_t decodes = 0;
    // The GUI frame the time below was spent in.
    int frame = -1;
    std::chrono::steady_clock::duration decoding_time{};
};

// The size of the picture `link` names, read from its header (cached): none when it lies outside
// the package, is missing, cannot be read or is too large to be shown.
std::optional<PixelSize> picture_size(PictureTextureCache& cache, gui::Frame& frame,
                                      const Document& document, const std::string& link);

// The pixels a picture drawn `size` points large covers on this display (at least one each way).
PixelSize drawn_pixels(ImVec2 size);

// The texture of `link` for drawing it `drawn` pixels large, decoded and uploaded when it is not
// held or is held too small for that. None when the picture cannot be shown, and also while this
// frame's decoding time is spent (then another frame is asked for, and a texture held at a smaller
// size is returned meanwhile when there is one). The handle is borrowed from the cache, valid until
// the cache is next changed.
std::optional<gui::Texture> picture_texture(PictureTextureCache& cache, gui::Frame& frame,
                                            const Document& document, const std::string& link,
                                            PixelSize drawn);

enum class Painted {
    Shown,   // the picture is ready, and painted where the rectangle is visible
    Far,     // the rectangle lies too far from the view to need the picture
    Waiting, // not painted in this frame; another frame was asked for
};

// Paints the picture `link` into the rectangle [min, max) of the current window when that
// rectangle is near the visible part, decoding it then if needed.
Painted paint_picture(PictureTextureCache& cache, gui::Frame& frame, const Document& document,
                      const std::string& link, ImVec2 min, ImVec2 max);

// Releases every texture and empties the cache (its budget stays).
void clear_picture_textures(PictureTextureCache& cache, gui::Frame& frame);

// Straight RGBA to premultiplied RGBA in place (each colour channel times alpha / 255, rounded).
void premultiply(std::span<std::uint8_t> rgba);

} // namespace lumo::pictures
