// Fuzzes the PDF writer with a hostile picture: building the image (JPEG passed through, the
// others decoded), drawing it as a figure and serialising. Input: the picture's bytes; the
// constructor is chosen by sniffing, so every format's data reaches its own constructor.

#include "image/image.hpp"
#include "pdf_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto format = image::sniff(bytes);
    if (!format) {
        return 0;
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
