/*
 * Decodes WebP pictures with libwebp into RGBA, refusing bad input before the pixel buffer exists.
 * Both decoders start with checked_size, which checks size, limits, animation and chunks in that
 * order; only then do they allocate the result and let the library write straight into it.
 * webp_decode gives the whole picture with straight colours, webp_decode_scaled one no larger on
 * either side with premultiplied colours. Nothing is kept between calls.
 */
#include "decoders.hpp"

#include <algorithm>
#include <webp/decode.h>

namespace image::detail {

namespace {

// Little-endian, widened to 64 bits so that a caller can add to it: 0xFFFFFFFF + 8 would wrap to 7
// in 32 bits.
std::uint64_t le32(const std::uint8_t* p) {
    return std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
           (std::uint64_t{p[3]} << 24);
}

} // namespace

// Walks the chunks after the 12-byte RIFF header until one carries a still picture's pixels. Only
// chunk headers are read, so true does not mean that the data inside decodes.
bool webp_holds_image_data(std::span<const std::uint8_t> b) {
    if (b.size() < 12 || !std::equal(b.begin(), b.begin() + 4, "RIFF") ||
        !std::equal(b.begin() + 8, b.begin() + 12, "WEBP")) {
        return false;
    }
    const std::uint64_t end = le32(b.data() + 4) + 8;
    if (end > b.size()) {
        return false; // shorter than its RIFF header says
    }
    // An odd-sized last chunk can put `at` one past `end`: 25 bytes of data in a chunk at 28 move
    // it to 62 when `end` is 61. Without the first test the unsigned subtraction would wrap and
    // the walk would read on past the data.
    for (std::uint64_t at = 12; at <= end && end - at >= 8;) {
        const std::uint8_t* chunk = b.data() + at;
        const std::uint64_t size = le32(chunk + 4);
        if (size > end - at - 8) {
            return false;
        }
        if (std::equal(chunk, chunk + 4, "VP8 ") || std::equal(chunk, chunk + 4, "VP8L")) {
            return true;
        }
        // Chunks are padded to an even length and the size leaves the padding out: 5 bytes of data
        // move `at` by 14.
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

namespace {

// The checks made before the pixels are allocated: the decoder refuses such data too, but only
// after a few bytes claiming a huge picture have cost hundreds of megabytes.
std::expected<Size, Error> checked_size(std::span<const std::uint8_t> bytes, Limits limits) {
    auto size = webp_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    if (!within_limits(*size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    auto animated = webp_animated(bytes);
    if (!animated) {
        return std::unexpected(animated.error());
    }
    // Asked before the chunk walk, which sees top-level chunks only: an animation keeps its
    // pictures inside frame chunks and would come out as Malformed instead of Unsupported.
    if (*animated) {
        return std::unexpected(Error::Unsupported);
    }
    if (!webp_holds_image_data(bytes)) {
        return std::unexpected(Error::Malformed);
    }
    return size;
}

} // namespace

std::expected<Rgba, Error> webp_decode_scaled(std::span<const std::uint8_t> bytes, Limits limits,
                                              Size to) {
    auto size = checked_size(bytes, limits);
    if (!size) {
        return std::unexpected(size.error());
    }
    // A side of 0 keeps the picture's.
    to = {to.width == 0 ? size->width : std::min(to.width, size->width),
          to.height == 0 ? size->height : std::min(to.height, size->height)};
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return std::unexpected(Error::Unsupported);
    }
    Rgba out;
    if (!allocate(out, to)) {
        return std::unexpected(Error::TooLarge);
    }
    if (to != *size) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(to.width);
        config.options.scaled_height = static_cast<int>(to.height);
    }
    // Straight colours: the decoder's scaling averages them weighted by their alpha all the same,
    // and its own premultiplying is coarser than ours.
    config.output.colorspace = MODE_RGBA;
    // The decoder writes into out.pixels, so that buffer must stay put until WebPDecode returns;
    // WebPFreeDecBuffer leaves external memory alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(to.width * 4);
    config.output.u.RGBA.size = out.pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return std::unexpected(status == VP8_STATUS_OUT_OF_MEMORY ? Error::TooLarge
                                                                  : Error::Malformed);
    }
    premultiply(out.pixels);
    return out;
}

std::expected<Rgba, Error> webp_decode(std::span<const std::uint8_t> bytes, Limits limits) {
    auto size = checked_size(bytes, limits);
    if (!size) {
        return std::unexpected(size.error());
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
