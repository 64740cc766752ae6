#include "decoders.hpp"

#include <algorithm>
#include <webp/decode.h>

namespace image::detail {

namespace {

std::uint64_t le32(const std::uint8_t* p) {
    return std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
           (std::uint64_t{p[3]} << 24);
}

} // namespace

bool webp_holds_image_data(std::span<const std::uint8_t> b) {
    if (b.size() < 12 || !std::equal(b.begin(), b.begin() + 4, "RIFF") ||
        !std::equal(b.begin() + 8, b.begin() + 12, "WEBP")) {
        return false;
    }
    const std::uint64_t end = le32(b.data() + 4) + 8;
    if (end > b.size()) {
        return false; // shorter than its RIFF header says
    }
    for (std::uint64_t at = 12; at <= end && end - at >= 8;) {
        const std::uint8_t* chunk = b.data() + at;
        const std::uint64_t size = le32(chunk + 4);
        if (size > end - at - 8) {
            return false;
        }
        if (std::equal(chunk, chunk + 4, "VP8 ") || std::equal(chunk, chunk + 4, "VP8L")) {
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

std::expected<Size, Error> webp_size(std::span<const std::uint8_t> b) {
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(b.data(), b.size(), &width, &height) || width <= 0 || height <= 0) {
        return std::unexpected(Error::Malformed);
    }
    return Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::expected<bool, Error> webp_animated(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return std::unexpected(Error::Malformed);
    }
    return features.has_animation != 0;
}

std::expected<Rgba, Error> webp_decode(std::span<const std::uint8_t> bytes, Limits limits) {
    auto size = webp_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    if (!within_limits(*size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    // Checked before the pixels are allocated: the decoder refuses such data too, but only after
    // a few bytes claiming a huge picture have cost hundreds of megabytes.
    auto animated = webp_animated(bytes);
    if (!animated) {
        return std::unexpected(animated.error());
    }
    if (*animated) {
        return std::unexpected(Error::Unsupported);
    }
    if (!webp_holds_image_data(bytes)) {
        return std::unexpected(Error::Malformed);
    }
    Rgba out;
    if (!allocate(out, *size)) {
        return std::unexpected(Error::TooLarge);
    }
    if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(),
                           static_cast<int>(size->width * 4)) == nullptr) {
        return std::unexpected(Error::Malformed);
    }
    return out;
}

} // namespace image::detail
