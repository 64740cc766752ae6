#pragma once
#include "image/image.hpp"

namespace image::detail {

std::expected<Size, Error> png_size(std::span<const std::uint8_t> bytes);
// Whether the PNG's image data is long enough to hold as many pixels as its header says (false
// only when it certainly cannot).
bool png_data_can_fill(std::span<const std::uint8_t> bytes);
std::expected<Rgba, Error> png_decode(std::span<const std::uint8_t> bytes, Limits limits);
std::expected<JpegInfo, Error> jpeg_info(std::span<const std::uint8_t> bytes);
// Smaller than the picture by a power of two up to 8 while both sides stay at least `at_least`
// (whole when that is zero).
std::expected<Rgba, Error> jpeg_decode(std::span<const std::uint8_t> bytes, Limits limits,
                                       Size at_least = {});
std::expected<JpegCheck, Error> jpeg_check(std::span<const std::uint8_t> bytes, Limits limits);
std::expected<Size, Error> gif_size(std::span<const std::uint8_t> bytes);
// Whole in straight colours, or `within` a size (a side of 0 keeps the picture's) premultiplied,
// made smaller as it decodes: a frame whose lines come in order is never held, an interlaced one
// only as a byte a pixel.
std::expected<Rgba, Error> gif_decode(std::span<const std::uint8_t> bytes, Limits limits,
                                      std::optional<Size> within = std::nullopt);
std::expected<Size, Error> webp_size(std::span<const std::uint8_t> bytes);
// Whether the bytes are a WebP file (a RIFF container) whose picture data chunk lies within them.
bool webp_holds_image_data(std::span<const std::uint8_t> bytes);
// Whether the WebP picture is animated (which is not decoded).
std::expected<bool, Error> webp_animated(std::span<const std::uint8_t> bytes);
std::expected<Rgba, Error> webp_decode(std::span<const std::uint8_t> bytes, Limits limits);
// Premultiplied, made smaller to at most `to` by the decoder's own scaling as it decodes: a lossy
// picture is never held whole (a lossless one is, inside the decoder).
std::expected<Rgba, Error> webp_decode_scaled(std::span<const std::uint8_t> bytes, Limits limits,
                                              Size to);

// A PNG of about sRGB's gamma, read row by row (or pass by pass), each row premultiplied, into a
// picture of at most `to`; none for other PNGs (they are decoded whole).
std::optional<std::expected<Rgba, Error>> png_decode_shrunk(std::span<const std::uint8_t> bytes,
                                                            Size to);

// Allocates the RGBA buffer for a checked size; false when memory runs out.
bool allocate(Rgba& out, Size size);

} // namespace image::detail
