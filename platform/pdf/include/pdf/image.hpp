#pragma once
// Pictures for the PDF writer, made from encoded bytes: one constructor per format, each returning
// the picture with its pixel size or failing. JPEG data is passed through unchanged (DCTDecode);
// PNG, GIF and WebP are decoded and stored as Flate-compressed RGB with a soft mask when any
// pixel is not opaque. Size limits are those of the image decoders (100 million pixels).
//
// A picture made with from_encoded() is read from its header alone and decoded only when the
// document is written, at the resolution its largest drawn size needs, and let go of once
// written: a document of many large pictures never holds more than one of them decoded.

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

// A picture made with from_encoded() is written with at most this many pixels to the inch of the
// size it is drawn at (its largest, when drawn more than once), and never above its own size.
inline constexpr float MAX_PICTURE_DPI = 300.0f;

class Image {
  public:
    static std::expected<Image, ImageError> from_png(std::span<const std::uint8_t> bytes);
    static std::expected<Image, ImageError> from_jpeg(std::span<const std::uint8_t> bytes);
    static std::expected<Image, ImageError> from_gif(std::span<const std::uint8_t> bytes);
    static std::expected<Image, ImageError> from_webp(std::span<const std::uint8_t> bytes);
    // A PNG, JPEG, GIF or WebP picture of which only the header is read now (its format, its
    // size within the limits, data long enough for it); its pixels are decoded when a document
    // that draws it is written. The bytes are borrowed: they must stay unchanged until every
    // document that draws the picture has been written. A picture that then turns out not to
    // decode is written as a grey area of its drawn size and counts as unreadable().
    static std::expected<Image, ImageError> from_encoded(std::span<const std::uint8_t> bytes);

    std::uint32_t width() const;  // pixels
    std::uint32_t height() const; // pixels
    // Whether writing the picture found that its pixels could not be decoded.
    bool unreadable() const;

    // Copies share the picture; a document writes each shared picture once.
    const std::shared_ptr<const detail::ImageData>& data() const { return data_; }

  private:
    explicit Image(std::shared_ptr<const detail::ImageData> data) : data_(std::move(data)) {}
    std::shared_ptr<const detail::ImageData> data_;
};

} // namespace pdf
