#include "image/image.hpp"

#include "internal.hpp"

#include <cmath>
#include <cstdlib>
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

// PNG's Paeth predictor of a byte from the bytes to its left, above it and above to the left.
int paeth(int left, int above, int above_left) {
    const int p = left + above - above_left;
    const int to_left = std::abs(p - left);
    const int to_above = std::abs(p - above);
    const int to_above_left = std::abs(p - above_left);
    if (to_left <= to_above && to_left <= to_above_left) {
        return left;
    }
    return to_above <= to_above_left ? above : above_left;
}

// The rows of a picture of `channels` bytes a pixel, taken from pixels `step` bytes apart in
// `from`, written to `to` through PNG's Paeth filter, each row led by its filter type, as
// FlateDecode's predictor 15 reads them back: neighbouring pixels are alike in most pictures, and
// their differences deflate to a fraction of the bytes. `to` may be `from` itself where each
// written row ends before the next row to read begins.
void filter_rows(const std::uint8_t* from, std::size_t step, std::uint32_t width,
                 std::uint32_t height, unsigned channels, std::uint8_t* to) {
    const std::size_t row_bytes = std::size_t{width} * channels;
    std::vector<std::uint8_t> previous(row_bytes, 0);
    std::vector<std::uint8_t> current(row_bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = from + std::size_t{y} * width * step;
        for (std::size_t x = 0; x < width; ++x) {
            for (unsigned c = 0; c < channels; ++c) {
                current[x * channels + c] = in[x * step + c];
            }
        }
        std::uint8_t* out = to + std::size_t{y} * (row_bytes + 1);
        out[0] = 4; // Paeth
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int left = i >= channels ? current[i - channels] : 0;
            const int above_left = i >= channels ? previous[i - channels] : 0;
            out[1 + i] =
                static_cast<std::uint8_t>(current[i] - paeth(left, previous[i], above_left));
        }
        std::swap(previous, current);
    }
}

// Decoded pixels as deflated RGB and, when any pixel is not opaque, deflated alpha, both through
// the Paeth filter. The pixels are used up: the colours are filtered in place, so no second copy
// of the picture is made.
std::expected<std::shared_ptr<detail::ImageData>, ImageError> compress(image::Rgba decoded) {
    auto data = std::make_shared<detail::ImageData>();
    data->width = decoded.width;
    data->height = decoded.height;
    data->predicted = true;
    const std::uint32_t w = decoded.width;
    const std::uint32_t h = decoded.height;
    std::vector<std::uint8_t>& pixels = decoded.pixels;
    if (!decoded.opaque()) {
        std::vector<std::uint8_t> alpha((std::size_t{w} + 1) * h);
        filter_rows(pixels.data() + 3, 4, w, h, 1, alpha.data());
        data->smask = detail::deflate(std::span<const std::uint8_t>(alpha), 6);
        if (data->smask.empty()) {
            return std::unexpected(ImageError::TooLarge);
        }
    }
    // Each filtered row (1 + 3w bytes) ends before the next row of pixels (4w bytes a row).
    filter_rows(pixels.data(), 4, w, h, 3, pixels.data());
    data->stream = detail::deflate(
        std::span<const std::uint8_t>(pixels.data(), (std::size_t{w} * 3 + 1) * h), 6);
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

// The decode parameters of rows written by filter_rows().
std::string predictor(int colours, std::uint32_t width) {
    return "/DecodeParms << /Predictor 15 /Colors " + std::to_string(colours) +
           " /BitsPerComponent 8 /Columns " + std::to_string(width) + " >> ";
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
        if (image.predicted) {
            dict += predictor(3, image.width);
        }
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
                     " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode " +
                     (image.predicted ? predictor(1, image.width) : std::string()),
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
