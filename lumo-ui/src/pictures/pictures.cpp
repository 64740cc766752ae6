#include "lumo-ui/pictures.hpp"

#include "gui/layout.hpp"
#include "image/image.hpp"

#include <algorithm>
#include <cmath>
#include <imgui.h>

namespace lumo::pictures {

namespace {

using Clock = std::chrono::steady_clock;

// Pictures are decoded this far (in parts of the view's height) before they scroll into view.
constexpr float NEAR_VIEW = 0.5f;

std::size_t texture_bytes(PixelSize size) {
    return std::size_t{size.width} * size.height * 4;
}

image::Limits limits_for(const gui::Frame& frame) {
    image::Limits limits;
    limits.max_side = static_cast<std::uint32_t>(std::max(frame.max_texture_size(), 1));
    return limits;
}

// The picture's bytes in the package, or none when the link does not name a part of it.
std::optional<std::span<const std::uint8_t>> picture_bytes(const Document& document,
                                                           std::string_view link) {
    std::string_view name = link;
    if (name.size() >= 2 && name.starts_with("./")) {
        name.remove_prefix(2);
    }
    // Pictures outside the package are never fetched.
    if (name.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    for (const Part& part : document.package.parts) {
        if (part.name == name) {
            return std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(part.data.data()), part.data.size());
        }
    }
    return std::nullopt;
}

std::optional<PixelSize> read_size(const gui::Frame& frame, const Document& document,
                                   std::string_view link) {
    auto bytes = picture_bytes(document, link);
    if (!bytes) {
        return std::nullopt;
    }
    auto format = image::sniff(*bytes);
    if (!format) {
        return std::nullopt;
    }
    auto size = image::read_size(*bytes, *format);
    if (!size || !image::within_limits(*size, limits_for(frame))) {
        return std::nullopt;
    }
    return PixelSize{size->width, size->height};
}

PictureEntry& entry_for(PictureTextureCache& cache, const gui::Frame& frame,
                        const Document& document, const std::string& link) {
    auto found = cache.entries.find(link);
    if (found == cache.entries.end()) {
        PictureEntry entry;
        entry.size = read_size(frame, document, link);
        found = cache.entries.emplace(link, std::move(entry)).first;
    }
    return found->second;
}

void release(PictureTextureCache& cache, gui::Frame& frame, PictureEntry& entry) {
    if (entry.texture) {
        cache.held -= texture_bytes({static_cast<std::uint32_t>(entry.texture->width),
                                     static_cast<std::uint32_t>(entry.texture->height)});
        frame.free_texture(*entry.texture);
        entry.texture.reset();
    }
}

// Drops the textures drawn least recently, never one drawn in the current frame, until `wanted`
// more bytes fit in the budget or nothing more can be dropped.
void make_room(PictureTextureCache& cache, gui::Frame& frame, std::size_t wanted, int now) {
    while (cache.held + wanted > cache.budget) {
        PictureEntry* oldest = nullptr;
        for (auto& [link, entry] : cache.entries) {
            if (entry.texture && entry.last_drawn != now &&
                (oldest == nullptr || entry.last_drawn < oldest->last_drawn)) {
                oldest = &entry;
            }
        }
        if (oldest == nullptr) {
            return;
        }
        release(cache, frame, *oldest);
    }
}

// The size to upload a picture of `natural` size at to draw it `drawn` large, within the upload
// limit and, when the budget is short, within what is left of it.
PixelSize upload_size(PixelSize natural, PixelSize drawn, std::size_t room) {
    PixelSize size{std::clamp(drawn.width, 1u, std::min(natural.width, MAX_UPLOAD_SIDE)),
                   std::clamp(drawn.height, 1u, std::min(natural.height, MAX_UPLOAD_SIDE))};
    if (texture_bytes(size) > room) {
        double factor =
            std::sqrt(static_cast<double>(room) / static_cast<double>(texture_bytes(size)));
        size.width = std::max(1u, static_cast<std::uint32_t>(size.width * factor));
        size.height = std::max(1u, static_cast<std::uint32_t>(size.height * factor));
    }
    return size;
}

// Whether a texture made for drawing `held` large draws well at `wanted`.
bool large_enough(PixelSize held, PixelSize wanted) {
    auto side = [](std::uint32_t have, std::uint32_t want) {
        // A little blur is cheaper than decoding again on every small step of the zoom.
        return std::uint64_t{have} * 5 >= std::uint64_t{want} * 4;
    };
    return side(held.width, wanted.width) && side(held.height, wanted.height);
}

std::optional<gui::Texture> decode_and_upload(gui::Frame& frame,
                                              std::span<const std::uint8_t> bytes, PixelSize size) {
    std::expected<image::Rgba, image::Error> shown =
        image::decode_premultiplied_within(bytes, {size.width, size.height}, limits_for(frame));
    if (!shown || shown->width == 0 || shown->height == 0) {
        return std::nullopt;
    }
    return frame.create_texture(shown->pixels, static_cast<int>(shown->width),
                                static_cast<int>(shown->height), true);
}

} // namespace

void premultiply(std::span<std::uint8_t> rgba) {
    image::premultiply(rgba);
}

std::optional<PixelSize> picture_size(PictureTextureCache& cache, gui::Frame& frame,
                                      const Document& document, const std::string& link) {
    return entry_for(cache, frame, document, link).size;
}

std::optional<gui::Texture> picture_texture(PictureTextureCache& cache, gui::Frame& frame,
                                            const Document& document, const std::string& link,
                                            PixelSize drawn) {
    PictureEntry& entry = entry_for(cache, frame, document, link);
    if (!entry.size) {
        return std::nullopt;
    }
    const int now = ImGui::GetFrameCount();
    // A texture already drawn in this frame (the same link in two places) is in the frame's draw
    // list: it is replaced in a later frame, never freed under it.
    const bool drawn_now = entry.last_drawn == now;
    entry.last_drawn = now;
    PixelSize wanted{std::min(drawn.width, std::min(entry.size->width, MAX_UPLOAD_SIDE)),
                     std::min(drawn.height, std::min(entry.size->height, MAX_UPLOAD_SIDE))};
    if (entry.texture && drawn_now) {
        if (!large_enough(entry.made_for, wanted)) {
            // The next frame makes it large enough for both places.
            entry.wanted_later = {std::max(entry.wanted_later.width, wanted.width),
                                  std::max(entry.wanted_later.height, wanted.height)};
            frame.request_repaint();
        }
        return entry.texture;
    }
    wanted = {std::max(wanted.width, entry.wanted_later.width),
              std::max(wanted.height, entry.wanted_later.height)};
    entry.wanted_later = {};
    if (entry.texture && large_enough(entry.made_for, wanted)) {
        return entry.texture;
    }
    if (cache.frame != now) {
        cache.frame = now;
        cache.decoding_time = {};
    }
    if (cache.decoding_time >= DECODE_TIME_PER_FRAME) {
        frame.request_repaint();
        return entry.texture;
    }
    const Clock::time_point start = Clock::now();
    release(cache, frame, entry);
    PixelSize size = upload_size(*entry.size, wanted, cache.budget);
    make_room(cache, frame, texture_bytes(size), now);
    size = upload_size(*entry.size, wanted, cache.budget - std::min(cache.held, cache.budget));
    std::optional<gui::Texture> texture;
    if (auto bytes = picture_bytes(document, link)) {
        texture = decode_and_upload(frame, *bytes, size);
        ++cache.decodes;
    }
    cache.decoding_time += Clock::now() - start;
    if (!texture) {
        // Its header promised more than its data holds: the frame shows something else from now on.
        entry.size.reset();
        frame.request_repaint();
        return std::nullopt;
    }
    entry.texture = texture;
    entry.made_for = wanted;
    cache.held += texture_bytes(
        {static_cast<std::uint32_t>(texture->width), static_cast<std::uint32_t>(texture->height)});
    return entry.texture;
}

PixelSize drawn_pixels(ImVec2 size) {
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    auto pixels = [](float points, float factor) {
        return static_cast<std::uint32_t>(
            std::clamp(std::ceil(points * std::max(factor, 1.0f)), 1.0f, 1e6f));
    };
    return {pixels(size.x, scale.x), pixels(size.y, scale.y)};
}

Painted paint_picture(PictureTextureCache& cache, gui::Frame& frame, const Document& document,
                      const std::string& link, ImVec2 min, ImVec2 max) {
    const gui::ScreenRect clip = gui::clip_rect();
    const float margin = clip.height() * NEAR_VIEW;
    if (max.y < clip.min.y - margin || min.y > clip.max.y + margin) {
        return Painted::Far;
    }
    std::optional<gui::Texture> texture = picture_texture(
        cache, frame, document, link, drawn_pixels(ImVec2(max.x - min.x, max.y - min.y)));
    if (!texture) {
        return Painted::Waiting;
    }
    if (ImGui::IsRectVisible(min, max)) {
        frame.paint_texture(ImGui::GetWindowDrawList(), *texture, min, max);
    }
    return Painted::Shown;
}

void clear_picture_textures(PictureTextureCache& cache, gui::Frame& frame) {
    for (auto& [link, entry] : cache.entries) {
        release(cache, frame, entry);
    }
    cache.entries.clear();
    cache.held = 0;
    cache.decoding_time = {};
}

} // namespace lumo::pictures
