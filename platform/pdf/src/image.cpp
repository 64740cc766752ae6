#include "image/image.hpp"

#include "internal.hpp"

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

std::expected<std::shared_ptr<detail::ImageData>, ImageError>
from_pixels(std::span<const std::uint8_t> bytes, image::Format format) {
    auto decoded = image::decode(bytes, format);
    if (!decoded) {
        return std::unexpected(convert(decoded.error()));
    }
    auto data = std::make_shared<detail::ImageData>();
    data->width = decoded->width;
    data->height = decoded->height;
    const std::size_t n = std::size_t{decoded->width} * decoded->height;
    std::vector<std::uint8_t> rgb(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        rgb[3 * i] = decoded->pixels[4 * i];
        rgb[3 * i + 1] = decoded->pixels[4 * i + 1];
        rgb[3 * i + 2] = decoded->pixels[4 * i + 2];
    }
    data->stream = detail::deflate(std::span<const std::uint8_t>(rgb), 6);
    if (!decoded->opaque()) {
        std::vector<std::uint8_t> alpha(n);
        for (std::size_t i = 0; i < n; ++i) {
            alpha[i] = decoded->pixels[4 * i + 3];
        }
        data->smask = detail::deflate(std::span<const std::uint8_t>(alpha), 6);
    }
    if (data->stream.empty()) {
        return std::unexpected(ImageError::TooLarge);
    }
    return data;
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

std::uint32_t Image::width() const {
    return data_->width;
}
std::uint32_t Image::height() const {
    return data_->height;
}

namespace detail {

int write_image(ObjectWriter& w, const ImageData& image) {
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
    w.stream(id, dict, std::span<const std::uint8_t>(image.stream));
    if (mask != 0) {
        w.stream(mask,
                 "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                     " /Height " + std::to_string(image.height) +
                     " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode ",
                 std::span<const std::uint8_t>(image.smask));
    }
    return id;
}

} // namespace detail
} // namespace pdf
