#pragma once
// Pictures for the PDF writer, made from encoded bytes: one constructor per format, each returning
// the picture with its pixel size or failing. JPEG data is passed through unchanged (DCTDecode);
// PNG, GIF and WebP are decoded and stored as Flate-compressed RGB with a soft mask when any
// pixel is not opaque. Size limits are those of the image decoders (100 million pixels).

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

namespace pdf {

namespace detail {
struct ImageData;
}

enum class ImageError {
    Malformed,   // the header or the data cannot be read
    TooLarge,    // too many pixels
    Unsupported, // e.g. a JPEG colour space or precision PDF cannot take
};

std::string_view image_error_text(ImageError error);

class Image {
  public:
    static std::expected<Image, ImageError> from_png(std::span<const std::uint8_t> bytes);
    static std::expected<Image, ImageError> from_jpeg(std::span<const std::uint8_t> bytes);
    static std::expected<Image, ImageError> from_gif(std::span<const std::uint8_t> bytes);
    static std::expected<Image, ImageError> from_webp(std::span<const std::uint8_t> bytes);

    std::uint32_t width() const;  // pixels
    std::uint32_t height() const; // pixels

    // Copies share the picture; a document writes each shared picture once.
    const std::shared_ptr<const detail::ImageData>& data() const { return data_; }

  private:
    explicit Image(std::shared_ptr<const detail::ImageData> data) : data_(std::move(data)) {}
    std::shared_ptr<const detail::ImageData> data_;
};

} // namespace pdf
