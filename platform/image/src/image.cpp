/*
 * Routes a picture's bytes to the decoder of its format and hands back pixels or an error value.
 * The format comes from the first bytes, and the size in the header is held against the length of
 * the file before a decoder runs. Whole decoding goes through decode_at(). The shrinking path
 * first tries a format's own way of decoding smaller, and otherwise decodes, premultiplies and
 * then averages, in that order. No state is kept between calls.
 */
#include "decoders.hpp"

#include <algorithm>
#include <new>

namespace image {

std::string_view error_text(Error error) {
    switch (error) {
    case Error::UnknownFormat:
        return "not a PNG, JPEG, GIF or WebP picture";
    case Error::Malformed:
        return "the picture cannot be read";
    case Error::TooLarge:
        return "the picture is too large";
    case Error::Unsupported:
        return "the picture is of a kind that cannot be decoded";
    }
    // Reached only by a value outside the enumerators, which would otherwise run off the end of
    // the function.
    return "the picture cannot be read";
}

// Looks at every fourth byte, the alpha, and stops at the first that is not 255. A picture without
// pixels counts as opaque.
bool Rgba::opaque() const {
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        if (pixels[i] != 255) {
            return false;
        }
    }
    return true;
}

// Each length test comes before the bytes it guards, so short or empty input gives none. For WebP,
// bytes 4 to 7 hold the RIFF length and are skipped. A match promises little: "GIF" passes here,
// yet gif_size() still wants "GIF8".
std::optional<Format> sniff(std::span<const std::uint8_t> b) {
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        return Format::Png;
    }
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
        return Format::Jpeg;
    }
    if (b.size() >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') {
        return Format::Gif;
    }
    if (b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") &&
        std::equal(b.begin() + 8, b.begin() + 12, "WEBP")) {
        return Format::WebP;
    }
    return std::nullopt;
}

bool within_limits(Size size, Limits limits) {
    if (size.width == 0 || size.height == 0) {
        return false;
    }
    // A caller can lower the pixel limit but not raise it.
    const std::uint64_t cap = std::min(limits.max_pixels, image::MAX_PIXELS);
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (std::uint64_t{size.width} * size.height > cap) {
        return false;
    }
    if (limits.max_side != 0 && (size.width > limits.max_side || size.height > limits.max_side)) {
        return false;
    }
    return true;
}

std::expected<Size, Error> read_size(std::span<const std::uint8_t> bytes, Format format) {
    switch (format) {
    case Format::Png:
        return detail::png_size(bytes);
    case Format::Jpeg: {
        auto info = detail::jpeg_info(bytes);
        if (!info) {
            return std::unexpected(info.error());
        }
        return info->size;
    }
    case Format::Gif:
        return detail::gif_size(bytes);
    case Format::WebP:
        return detail::webp_size(bytes);
    }
    return std::unexpected(Error::UnknownFormat);
}

namespace {

// Above this many pixels a picture must bring at least one byte of file for every
// MAX_PIXELS_PER_BYTE pixels. No PNG or sequential JPEG comes near that (their coding cannot pack
// so much into a byte); only the formats that can paint a huge canvas from a handful of bytes
// (a GIF screen around a tiny frame, a one-colour lossless WebP, a progressive JPEG of empty
// scans) can, and decoding those costs as much as a real picture of that size: seconds and
// hundreds of megabytes for a file of a few dozen bytes.
constexpr std::uint64_t FREE_PIXELS = 4'000'000;
constexpr std::uint64_t MAX_PIXELS_PER_BYTE = 16384;

bool plausible_for_file_size(std::span<const std::uint8_t> bytes, Format format) {
    auto size = read_size(bytes, format);
    if (!size) {
        return true; // the decoder reports what is wrong with the header
    }
    const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
    // The division rounds down: 10000 x 10000 pixels give 100000000 / 16384 = 6103, so a file of
    // 6103 bytes passes and one of 6102 does not. Up to and including FREE_PIXELS the file's
    // length does not matter.
    return pixels <= FREE_PIXELS || pixels / MAX_PIXELS_PER_BYTE <= bytes.size();
}

} // namespace

std::expected<Header, Error> read_header(std::span<const std::uint8_t> bytes, Limits limits) {
    const std::optional<Format> format = sniff(bytes);
    if (!format) {
        return std::unexpected(Error::UnknownFormat);
    }
    auto size = read_size(bytes, *format);
    if (!size) {
        return std::unexpected(size.error());
    }
    // The size is judged before the picture data, so a picture that fails both ways is reported as
    // too large, not malformed.
    if (!within_limits(*size, limits) || !plausible_for_file_size(bytes, *format)) {
        return std::unexpected(Error::TooLarge);
    }
    if (*format == Format::Png && !detail::png_data_can_fill(bytes)) {
        return std::unexpected(Error::Malformed);
    }
    if (*format == Format::WebP) {
        // Two failures share this branch: a header that cannot be read keeps its own error, and a
        // readable one that says animated becomes Unsupported.
        if (auto animated = detail::webp_animated(bytes); !animated || *animated) {
            return std::unexpected(animated ? Error::Unsupported : animated.error());
        }
        if (!detail::webp_holds_image_data(bytes)) {
            return std::unexpected(Error::Malformed);
        }
    }
    return Header{*format, *size};
}

namespace {

// Only the JPEG decoder takes `at_least`; the other formats ignore it and come out whole.
std::expected<Rgba, Error> decode_at(std::span<const std::uint8_t> bytes, Format format,
                                     Limits limits, Size at_least) {
    if (!plausible_for_file_size(bytes, format)) {
        return std::unexpected(Error::TooLarge);
    }
    try {
        switch (format) {
        case Format::Png:
            return detail::png_decode(bytes, limits);
        case Format::Jpeg:
            return detail::jpeg_decode(bytes, limits, at_least);
        case Format::Gif:
            return detail::gif_decode(bytes, limits);
        case Format::WebP:
            return detail::webp_decode(bytes, limits);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an error value here, which keeps the promise that nothing
        // throws.
        return std::unexpected(Error::TooLarge);
    }
    return std::unexpected(Error::UnknownFormat);
}

} // namespace

std::expected<Rgba, Error> decode(std::span<const std::uint8_t> bytes, Format format,
                                  Limits limits) {
    return decode_at(bytes, format, limits, {});
}

std::expected<Rgba, Error> decode(std::span<const std::uint8_t> bytes, Limits limits) {
    auto format = sniff(bytes);
    if (!format) {
        return std::unexpected(Error::UnknownFormat);
    }
    return decode_at(bytes, *format, limits, {});
}

std::expected<Rgba, Error> decode_reduced(std::span<const std::uint8_t> bytes, Size at_least,
                                          Limits limits) {
    auto format = sniff(bytes);
    if (!format) {
        return std::unexpected(Error::UnknownFormat);
    }
    return decode_at(bytes, *format, limits, at_least);
}

std::expected<Rgba, Error> decode_premultiplied_within(std::span<const std::uint8_t> bytes,
                                                       Size size, Limits limits) {
    // May be empty. An empty optional equals no format, so unknown bytes pass both branches below
    // and decode_reduced() reports them.
    auto format = sniff(bytes);
    if (format == Format::Png) {
        // The checks a whole decoding makes first.
        auto header = detail::png_size(bytes);
        if (!header) {
            return std::unexpected(header.error());
        }
        if (!within_limits(*header, limits) || !plausible_for_file_size(bytes, *format)) {
            return std::unexpected(Error::TooLarge);
        }
        if (!detail::png_data_can_fill(bytes)) {
            return std::unexpected(Error::Malformed);
        }
        // This call takes no limits, so the checks above must come first. An empty result means
        // the PNG is not one it reads by rows, and control falls through to whole decoding.
        if (auto rows = detail::png_decode_shrunk(bytes, size)) {
            return std::move(*rows);
        }
    }
    if (format == Format::WebP || format == Format::Gif) {
        if (!plausible_for_file_size(bytes, *format)) {
            return std::unexpected(Error::TooLarge);
        }
        try {
            // Passing `size` also makes gif_decode() premultiply, even when the picture is small
            // enough to keep its size.
            return format == Format::WebP ? detail::webp_decode_scaled(bytes, limits, size)
                                          : detail::gif_decode(bytes, limits, size);
        } catch (const std::bad_alloc&) {
            return std::unexpected(Error::TooLarge);
        }
    }
    // For a 4000 x 3000 JPEG and a size of 900 x 600, a quarter (1000 x 750) still covers both
    // sides but an eighth (500 x 375) does not, so shrink() has at most the last step left to do.
    auto decoded = decode_reduced(bytes, size, limits);
    if (!decoded) {
        return decoded;
    }
    // Must come before shrink(), or the colours of transparent pixels would weigh in the averages.
    premultiply(decoded->pixels);
    return shrink(std::move(*decoded), size);
}

std::expected<Rgba, Error> decode_within(std::span<const std::uint8_t> bytes, Size size,
                                         Limits limits) {
    auto header = read_header(bytes, limits);
    if (!header) {
        return std::unexpected(header.error());
    }
    const Size picture = header->size;
    const Size to{size.width == 0 ? picture.width : std::min(size.width, picture.width),
                  size.height == 0 ? picture.height : std::min(size.height, picture.height)};
    // Taken for a 200 x 100 picture and a size of 300 x 0, as both sides clamp to the picture's.
    // It avoids premultiplying and back, which loses precision at low alpha: 100 at alpha 10
    // becomes 4, then 102.
    if (to == picture) {
        return decode(bytes, header->format, limits);
    }
    auto shrunk = decode_premultiplied_within(bytes, to, limits);
    if (shrunk) {
        unpremultiply(shrunk->pixels);
    }
    return shrunk;
}

void unpremultiply(std::span<std::uint8_t> rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        // Opaque pixels need no change, and alpha 0 would divide by zero.
        if (a == 255 || a == 0) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            rgba[i + c] =
                static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
        }
    }
}

void premultiply(std::span<std::uint8_t> rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        unsigned a = rgba[i + 3];
        if (a == 255) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: 128 at alpha 128 gives 16511 / 255 = 64.
            rgba[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
        }
    }
}

std::expected<JpegCheck, Error> check_jpeg(std::span<const std::uint8_t> bytes, Limits limits) {
    if (!plausible_for_file_size(bytes, Format::Jpeg)) {
        return std::unexpected(Error::TooLarge);
    }
    return detail::jpeg_check(bytes, limits);
}

std::expected<JpegInfo, Error> read_jpeg_info(std::span<const std::uint8_t> bytes, Limits limits) {
    auto info = detail::jpeg_info(bytes);
    // An unreadable header keeps its own error; only a size that was read is held against the
    // limits.
    if (info && !within_limits(info->size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    return info;
}

namespace detail {

// The buffer starts as zeros, that is transparent black, and gif_decode() relies on this for the
// screen its frame does not paint. On failure `out` already carries the new width and height
// without the pixels to match, so it must be dropped.
bool allocate(Rgba& out, Size size) {
    try {
        out.width = size.width;
        out.height = size.height;
        out.pixels.assign(std::size_t{size.width} * size.height * 4, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace detail
} // namespace image
