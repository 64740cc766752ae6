// Fuzzes the PDF writer with a hostile picture: building the image (JPEG passed through, the
// others decoded), drawing it as a figure and serialising. Input: the picture's bytes; the
// constructor is chosen by sniffing, so every format's data reaches its own constructor. The same
// bytes also go through the picture read from its header and decoded while the file is written,
// drawn at its own size and smaller.

#include "image/image.hpp"
#include "pdf_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto format = image::sniff(bytes);
    if (!format) {
        return 0;
    }
    if (auto deferred = pdf::Image::from_encoded(bytes)) {
        if (deferred->width() == 0 || deferred->height() == 0) {
            std::abort();
        }
        for (const float scale : {0.24f, 0.05f}) {
            const float w = static_cast<float>(deferred->width()) * scale;
            const float h = static_cast<float>(deferred->height()) * scale;
            auto out =
                fuzz::one_page(pdf::Tag::figure("A fuzzed picture"), pdf::ContentTag::Content,
                               [&](pdf::Surface& s) { s.draw_image(*deferred, w, h); });
            fuzz::check_written(out, {reinterpret_cast<const char*>(data), size});
        }
    }
    std::expected<pdf::Image, pdf::ImageError> picture =
        std::unexpected(pdf::ImageError::Malformed);
    switch (*format) {
    case image::Format::Png:
        picture = pdf::Image::from_png(bytes);
        break;
    case image::Format::Jpeg:
        picture = pdf::Image::from_jpeg(bytes);
        break;
    case image::Format::Gif:
        picture = pdf::Image::from_gif(bytes);
        break;
    case image::Format::WebP:
        picture = pdf::Image::from_webp(bytes);
        break;
    }
    if (!picture) {
        return 0;
    }
    if (picture->width() == 0 || picture->height() == 0) {
        std::abort();
    }
    auto out = fuzz::one_page(pdf::Tag::figure("A fuzzed picture"), pdf::ContentTag::Content,
                              [&](pdf::Surface& s) { s.draw_image(*picture, 100, 80); });
    fuzz::check_written(out, {reinterpret_cast<const char*>(data), size});
    return 0;
}
