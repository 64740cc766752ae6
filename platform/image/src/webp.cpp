#include "decoders.hpp"

#include <webp/decode.h>

namespace image::detail {

std::expected<Size, Error> webp_size(std::span<const std::uint8_t> b) {
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(b.data(), b.size(), &width, &height) || width <= 0 || height <= 0) {
        return std::unexpected(Error::Malformed);
    }
    return Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::expected<Rgba, Error> webp_decode(std::span<const std::uint8_t> bytes, Limits limits) {
    auto size = webp_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    if (!within_limits(*size, limits)) {
        return std::unexpected(Error::TooLarge);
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
