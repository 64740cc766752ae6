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
    // A file shorter than its RIFF header says is refused by the decoder too, but only after the
    // pixels were allocated: a few bytes claiming a huge picture would cost hundreds of
    // megabytes first.
    if (bytes.size() >= 8) {
        const std::uint64_t riff = std::uint64_t{bytes[4]} | (std::uint64_t{bytes[5]} << 8) |
                                   (std::uint64_t{bytes[6]} << 16) |
                                   (std::uint64_t{bytes[7]} << 24);
        if (riff + 8 > bytes.size()) {
            return std::unexpected(Error::Malformed);
        }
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
