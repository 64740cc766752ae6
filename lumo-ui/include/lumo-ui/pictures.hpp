#pragma once
// The pictures of the open package as GUI textures: decoded and uploaded once per link, failures
// remembered, emptied when a document is opened or closed.

#include "gui/gui.hpp"
#include "lumo-core/package.hpp"

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumo::pictures {

struct PictureTextureCache {
    // Link text exactly as asked for -> the texture, or none for a picture that cannot be shown.
    std::unordered_map<std::string, std::optional<gui::Texture>> entries;
};

// The cached texture for `link`, decoding and uploading it on the first request.
std::optional<gui::Texture> picture_texture(PictureTextureCache& cache, gui::Frame& frame,
                                            const Document& document, const std::string& link);

// Releases every texture and empties the cache.
void clear_picture_textures(PictureTextureCache& cache, gui::Frame& frame);

// Straight RGBA to premultiplied RGBA in place (each colour channel times alpha / 255, rounded).
void premultiply(std::span<std::uint8_t> rgba);

} // namespace lumo::pictures
