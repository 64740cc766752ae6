// Fuzzes the picture decoders: sniffing, header reading and decoding under the default and a
// tight limit. Besides the sanitizers, it checks that what a decoder returns agrees with the
// header it read and with the limits it was given.

#include "image/image.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void require(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void check_decoded(const std::expected<image::Rgba, image::Error>& rgba, image::Limits limits,
                   std::span<const std::uint8_t> bytes, image::Format format) {
    if (!rgba) {
        return;
    }
    require(image::within_limits({rgba->width, rgba->height}, limits));
    require(rgba->pixels.size() == std::size_t{rgba->width} * rgba->height * 4);
    auto size = image::read_size(bytes, format);
    require(size.has_value());
    require(size->width == rgba->width && size->height == rgba->height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto format = image::sniff(bytes);
    if (!format) {
        require(!image::decode(bytes).has_value());
        return 0;
    }
    (void)image::read_size(bytes, *format);
    if (*format == image::Format::Jpeg) {
        if (auto info = image::read_jpeg_info(bytes)) {
            require(info->components == 1 || info->components == 3 || info->components == 4);
        }
    }
    const image::Limits tight{.max_pixels = 4096, .max_side = 100};
    check_decoded(image::decode(bytes, *format, tight), tight, bytes, *format);
    // FUZZ_IMAGE_MAX_PIXELS lowers the main limit, so that a search already stuck on huge
    // pictures can look for other faults.
    static const image::Limits limits = [] {
        image::Limits l;
        if (const char* v = std::getenv("FUZZ_IMAGE_MAX_PIXELS")) {
            l.max_pixels = std::stoull(v);
        }
        return l;
    }();
    check_decoded(image::decode(bytes, *format, limits), limits, bytes, *format);
    // Row by row or at a reduced scale, as the screen decodes pictures.
    if (auto shrunk = image::decode_premultiplied_within(bytes, {33, 17}, tight)) {
        require(shrunk->width <= 33 && shrunk->height <= 17);
        require(shrunk->pixels.size() == std::size_t{shrunk->width} * shrunk->height * 4);
    }
    return 0;
}
