#include "image/image.hpp"

#include "internal.hpp"

#include <cmath>
#include <optional>

namespace pdf {

std::string_view image_error_text(ImageError error) {
    switch (error) {
    case ImageError::Malformed:
        return "the picture cannot be read";
    case ImageError::TooLarge:
        return "the picture is too large";
    case ImageError::Unsupported:
        return "the picture is of a kind PDF cannot hold";
    }
    return "the picture cannot be read";
}

namespace {

ImageError convert(image::Error e) {
    switch (e) {
    case image::Error::TooLarge:
        return ImageError::TooLarge;
    case image::Error::Unsupported:
        return ImageError::Unsupported;
    default:
        return ImageError::Malformed;
    }
}

// Decoded pixels as deflated RGB and, when any pixel is not opaque, deflated alpha. The pixels
// are used up: the colours are gathered in place, so no second copy of the picture is made.
std::expected<std::shared_ptr<detail::ImageData>, ImageError> compress(image::Rgba decoded) {
    auto data = std::make_shared<detail::ImageData>();
    data->width = decoded.width;
    data->height = decoded.height;
    const std::size_t n = std::size_t{decoded.width} * decoded.height;
    std::vector<std::uint8_t>& pixels = decoded.pixels;
    if (!decoded.opaque()) {
        std::vector<std::uint8_t> alpha(n);
        for (std::size_t i = 0; i < n; ++i) {
            alpha[i] = pixels[4 * i + 3];
        }
        data->smask = detail::deflate(std::span<const std::uint8_t>(alpha), 6);
        if (data->smask.empty()) {
            return std::unexpected(ImageError::TooLarge);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        pixels[3 * i] = pixels[4 * i];
        pixels[3 * i + 1] = pixels[4 * i + 1];
        pixels[3 * i + 2] = pixels[4 * i + 2];
    }
    data->stream = detail::deflate(std::span<const std::uint8_t>(pixels.data(), n * 3), 6);
    if (data->stream.empty()) {
        return std::unexpected(ImageError::TooLarge);
    }
    return data;
}

std::expected<std::shared_ptr<detail::ImageData>, ImageError>
from_pixels(std::span<const std::uint8_t> bytes, image::Format format) {
    auto decoded = image::decode(bytes, format);
    if (!decoded) {
        return std::unexpected(convert(decoded.error()));
    }
    return compress(std::move(*decoded));
}

template <class F>
std::expected<Image, ImageError> wrap(F make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return std::unexpected(ImageError::TooLarge);
    }
}

} // namespace

std::expected<Image, ImageError> Image::from_jpeg(std::span<const std::uint8_t> bytes) {
    return wrap([&]() -> std::expected<Image, ImageError> {
        auto info = image::read_jpeg_info(bytes);
        if (!info) {
            return std::unexpected(convert(info.error()));
        }
        // Data passed through must decode in every reader: data that does not decode at all is
        // refused, data the decoder had to repair is stored as pixels like other formats.
        auto check = image::check_jpeg(bytes);
        if (!check) {
            return std::unexpected(convert(check.error()));
        }
        if (info->arithmetic || check->damaged) {
            // PDF readers need not decode arithmetic-coded JPEG: store the pixels instead.
            auto d = from_pixels(bytes, image::Format::Jpeg);
            if (!d) {
                return std::unexpected(d.error());
            }
            return Image(std::move(*d));
        }
        auto data = std::make_shared<detail::ImageData>();
        data->width = info->size.width;
        data->height = info->size.height;
        data->jpeg = true;
        data->components = info->components;
        data->adobe_cmyk = info->components == 4 && info->adobe_marker;
        data->stream.assign(bytes.begin(), bytes.end());
        return Image(std::move(data));
    });
}

std::expected<Image, ImageError> Image::from_png(std::span<const std::uint8_t> bytes) {
    return wrap([&]() -> std::expected<Image, ImageError> {
        auto d = from_pixels(bytes, image::Format::Png);
        if (!d) {
            return std::unexpected(d.error());
        }
        return Image(std::move(*d));
    });
}

std::expected<Image, ImageError> Image::from_gif(std::span<const std::uint8_t> bytes) {
    return wrap([&]() -> std::expected<Image, ImageError> {
        auto d = from_pixels(bytes, image::Format::Gif);
        if (!d) {
            return std::unexpected(d.error());
        }
        return Image(std::move(*d));
    });
}

std::expected<Image, ImageError> Image::from_webp(std::span<const std::uint8_t> bytes) {
    return wrap([&]() -> std::expected<Image, ImageError> {
        auto d = from_pixels(bytes, image::Format::WebP);
        if (!d) {
            return std::unexpected(d.error());
        }
        return Image(std::move(*d));
    });
}

std::expected<Image, ImageError> Image::from_encoded(std::span<const std::uint8_t> bytes) {
    return wrap([&]() -> std::expected<Image, ImageError> {
        auto header = image::read_header(bytes);
        if (!header) {
            return std::unexpected(convert(header.error()));
        }
        auto data = std::make_shared<detail::ImageData>();
        data->width = header->size.width;
        data->height = header->size.height;
        data->encoded = bytes;
        return Image(std::move(data));
    });
}

bool Image::unreadable() const {
    return data_->unreadable;
}

std::uint32_t Image::width() const {
    return data_->width;
}
std::uint32_t Image::height() const {
    return data_->height;
}

namespace detail {

namespace {

// The quality a JPEG made smaller is encoded at again.
constexpr int REDUCED_JPEG_QUALITY = 90;

// The pixels a side drawn `points` long needs: MAX_PICTURE_DPI to the inch, at least one, at most
// the picture's own.
std::uint32_t pixels_for(float points, std::uint32_t own) {
    const double wanted = std::ceil(static_cast<double>(points) * MAX_PICTURE_DPI / 72.0 - 1e-6);
    if (!(wanted < static_cast<double>(own))) {
        return own;
    }
    return wanted < 1.0 ? 1u : static_cast<std::uint32_t>(wanted);
}

// The encoded picture made ready to write at the size it is drawn: a JPEG that needs all its
// pixels passes through unchanged where every reader decodes it alike; anything else is decoded
// to that size and compressed, a JPEG as JPEG again. None when the picture does not decode.
std::optional<ImageData> decode_for(const ImageData& image, DrawnSize drawn) {
    const std::span<const std::uint8_t> bytes = image.encoded;
    const image::Size size{pixels_for(drawn.width, image.width),
                           pixels_for(drawn.height, image.height)};
    try {
        const bool jpeg = image::sniff(bytes) == image::Format::Jpeg;
        if (jpeg && size.width == image.width && size.height == image.height) {
            auto info = image::read_jpeg_info(bytes);
            if (!info) {
                return std::nullopt;
            }
            auto check = image::check_jpeg(bytes);
            if (!check) {
                return std::nullopt;
            }
            if (!info->arithmetic && !check->damaged) {
                ImageData passed;
                passed.width = info->size.width;
                passed.height = info->size.height;
                passed.jpeg = true;
                passed.components = info->components;
                passed.adobe_cmyk = info->components == 4 && info->adobe_marker;
                passed.encoded = bytes; // written from the borrowed bytes, not copied
                return passed;
            }
        }
        auto decoded = image::decode_within(bytes, size);
        if (!decoded) {
            return std::nullopt;
        }
        // A photograph made smaller is stored as JPEG again: as deflated pixels it would take
        // several times the bytes of the file it came from.
        if (auto info = jpeg ? image::read_jpeg_info(bytes)
                             : std::unexpected(image::Error::UnknownFormat)) {
            const bool grey = info->components == 1;
            if (auto encoded = image::encode_jpeg(*decoded, grey, REDUCED_JPEG_QUALITY)) {
                ImageData reduced;
                reduced.width = decoded->width;
                reduced.height = decoded->height;
                reduced.jpeg = true;
                reduced.components = grey ? 1 : 3;
                reduced.stream = std::move(*encoded);
                return reduced;
            }
        }
        auto compressed = compress(std::move(*decoded));
        if (!compressed) {
            return std::nullopt;
        }
        return std::move(**compressed);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Stands in for a picture that does not decode: one grey pixel stretched over its drawn area.
ImageData placeholder() {
    ImageData grey;
    grey.width = 1;
    grey.height = 1;
    grey.jpeg = false;
    const std::uint8_t pixel[3] = {0xC0, 0xC0, 0xC0};
    grey.stream = deflate(std::span<const std::uint8_t>(pixel), 6);
    return grey;
}

int write_ready(ObjectWriter& w, const ImageData& image) {
    const int id = w.reserve();
    const int mask = image.smask.empty() ? 0 : w.reserve();
    std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                       " /Height " + std::to_string(image.height) + " /BitsPerComponent 8 ";
    if (image.jpeg) {
        dict += image.components == 1   ? "/ColorSpace /DeviceGray "
                : image.components == 3 ? "/ColorSpace /DeviceRGB "
                                        : "/ColorSpace /DeviceCMYK ";
        if (image.adobe_cmyk) {
            dict += "/Decode [1 0 1 0 1 0 1 0] ";
        }
        dict += "/Filter /DCTDecode ";
    } else {
        dict += "/ColorSpace /DeviceRGB /Filter /FlateDecode ";
    }
    if (mask != 0) {
        dict += "/SMask " + std::to_string(mask) + " 0 R ";
    }
    w.stream(id, dict,
             image.encoded.empty() ? std::span<const std::uint8_t>(image.stream) : image.encoded);
    if (mask != 0) {
        w.stream(mask,
                 "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                     " /Height " + std::to_string(image.height) +
                     " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode ",
                 std::span<const std::uint8_t>(image.smask));
    }
    return id;
}

} // namespace

int write_image(ObjectWriter& w, const ImageData& image, DrawnSize drawn) {
    if (image.encoded.empty()) {
        return write_ready(w, image);
    }
    // Decoded here, written, and let go of before the next picture is decoded.
    std::optional<ImageData> ready = decode_for(image, drawn);
    if (!ready) {
        image.unreadable = true;
        ready = placeholder();
    }
    return write_ready(w, *ready);
}

} // namespace detail
} // namespace pdf
