#include "lumo-ui/pictures.hpp"

#include "image/image.hpp"

#include <algorithm>

namespace lumo::pictures {

namespace {

std::optional<gui::Texture> load(gui::Frame& frame, const Document& document,
                                 std::string_view link) {
    std::string_view name = link;
    if (name.size() >= 2 && name.starts_with("./")) {
        name.remove_prefix(2);
    }
    // Pictures outside the package are never fetched.
    if (name.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    const Part* part = nullptr;
    for (const Part& p : document.package.parts) {
        if (p.name == name) {
            part = &p;
            break;
        }
    }
    if (part == nullptr) {
        return std::nullopt;
    }
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(part->data.data()),
                                        part->data.size());
    image::Limits limits;
    limits.max_side = static_cast<std::uint32_t>(std::max(frame.max_texture_size(), 1));
    std::expected<image::Rgba, image::Error> decoded = image::decode(bytes, limits);
    if (!decoded || decoded->width == 0 || decoded->height == 0) {
        return std::nullopt;
    }
    premultiply(decoded->pixels);
    return frame.create_texture(decoded->pixels, static_cast<int>(decoded->width),
                                static_cast<int>(decoded->height), true);
}

} // namespace

void premultiply(std::span<std::uint8_t> rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        unsigned a = rgba[i + 3];
        if (a == 255) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            rgba[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
        }
    }
}

std::optional<gui::Texture> picture_texture(PictureTextureCache& cache, gui::Frame& frame,
                                            const Document& document, const std::string& link) {
    if (auto found = cache.entries.find(link); found != cache.entries.end()) {
        return found->second;
    }
    std::optional<gui::Texture> entry = load(frame, document, link);
    cache.entries.emplace(link, entry);
    return entry;
}

void clear_picture_textures(PictureTextureCache& cache, gui::Frame& frame) {
    for (auto& [link, texture] : cache.entries) {
        if (texture) {
            frame.free_texture(*texture);
        }
    }
    cache.entries.clear();
}

} // namespace lumo::pictures
