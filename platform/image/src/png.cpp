#include "decoders.hpp"

#include <algorithm>
#include <png.h>

namespace image::detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

} // namespace

bool png_data_can_fill(std::span<const std::uint8_t> b) {
    // The header gives the bits a pixel takes; deflate packs at most 1032 bytes into one, so
    // image data that is too short for that cannot hold the picture, whatever it says.
    if (b.size() < 33) {
        return true; // too short for a header: the decoder itself refuses it
    }
    const Size size{be32(b.data() + 16), be32(b.data() + 20)};
    const unsigned depth = b[24];
    unsigned channels = 0;
    switch (b[25]) {
    case 0:
    case 3:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return true; // not a colour type: the decoder refuses it
    }
    const std::uint64_t needed = std::uint64_t{size.width} * size.height * depth * channels / 8;
    std::uint64_t data = 0;
    for (std::size_t at = 8; b.size() - at >= 12;) {
        const std::uint64_t length = be32(b.data() + at);
        if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                       b.begin() + static_cast<std::ptrdiff_t>(at) + 8, "IDAT")) {
            data += length;
        }
        if (length > b.size() - at - 12) {
            data += b.size() - at - 12; // a cut last chunk: count what is there
            break;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return data * 1032 + 1024 >= needed;
}

std::expected<Size, Error> png_size(std::span<const std::uint8_t> b) {
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4).
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin()) ||
        !std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) {
        return std::unexpected(Error::Malformed);
    }
    Size size{be32(b.data() + 16), be32(b.data() + 20)};
    if (size.width == 0 || size.height == 0 || size.width > 0x7FFFFFFF ||
        size.height > 0x7FFFFFFF) {
        return std::unexpected(Error::Malformed);
    }
    return size;
}

std::expected<Rgba, Error> png_decode(std::span<const std::uint8_t> bytes, Limits limits) {
    auto size = png_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    if (!within_limits(*size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    // Checked before the pixels are allocated: a few bytes claiming a huge picture would
    // otherwise cost hundreds of megabytes before the decoder finds its data missing.
    if (!png_data_can_fill(bytes)) {
        return std::unexpected(Error::Malformed);
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        png_image_free(&img);
        return std::unexpected(Error::Malformed);
    }
    if (img.width != size->width || img.height != size->height) {
        png_image_free(&img);
        return std::unexpected(Error::Malformed);
    }
    img.format = PNG_FORMAT_RGBA;
    Rgba out;
    if (!allocate(out, *size)) {
        png_image_free(&img);
        return std::unexpected(Error::TooLarge);
    }
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(),
                               static_cast<png_int_32>(size->width * 4), nullptr)) {
        png_image_free(&img);
        return std::unexpected(Error::Malformed);
    }
    png_image_free(&img);
    return out;
}

} // namespace image::detail
