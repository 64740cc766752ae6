#include "decoders.hpp"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

namespace image::detail {

namespace {

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

int read_bytes(GifFileType* gif, GifByteType* dst, int wanted) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t left = r->bytes.size() - r->pos;
    const std::size_t n =
        wanted < 0 ? 0 : std::min<std::size_t>(left, static_cast<std::size_t>(wanted));
    std::memcpy(dst, r->bytes.data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

struct Closer {
    GifFileType* gif;
    ~Closer() {
        if (gif != nullptr) {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    }
};

} // namespace

std::expected<Size, Error> gif_size(std::span<const std::uint8_t> b) {
    // "GIF87a"/"GIF89a", then the logical screen's width and height, little-endian.
    if (b.size() < 10 || std::memcmp(b.data(), "GIF8", 4) != 0) {
        return std::unexpected(Error::Malformed);
    }
    Size size{static_cast<std::uint32_t>(b[6] | (b[7] << 8)),
              static_cast<std::uint32_t>(b[8] | (b[9] << 8))};
    if (size.width == 0 || size.height == 0) {
        return std::unexpected(Error::Malformed);
    }
    return size;
}

std::expected<Rgba, Error> gif_decode(std::span<const std::uint8_t> bytes, Limits limits) {
    auto size = gif_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    if (!within_limits(*size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    Reader reader{bytes};
    int error = 0;
    Closer closer{DGifOpen(&reader, read_bytes, &error)};
    GifFileType* gif = closer.gif;
    if (gif == nullptr) {
        return std::unexpected(Error::Malformed);
    }
    int transparent = -1;
    for (;;) {
        GifRecordType type{};
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return std::unexpected(Error::Malformed);
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return std::unexpected(Error::Malformed); // no frame at all
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                return std::unexpected(Error::Malformed);
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4 && (ext[1] & 1)) {
                transparent = ext[4];
            }
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    return std::unexpected(Error::Malformed);
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            return std::unexpected(Error::Malformed);
        }
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 ||
            desc.Top < 0) {
            return std::unexpected(Error::Malformed);
        }
        // A frame may claim more than the screen; its pixels are decoded even where they are
        // clipped, so it must pass the limits as well.
        if (!within_limits(Size{static_cast<std::uint32_t>(desc.Width),
                                static_cast<std::uint32_t>(desc.Height)},
                           limits)) {
            return std::unexpected(Error::TooLarge);
        }
        // The frame is decoded first and the screen allocated after: a few bytes claiming a
        // huge screen would otherwise cost hundreds of megabytes before the frame's data turns
        // out to be missing. Only the part of the frame on the screen is kept, growing as its
        // lines arrive.
        const std::uint64_t left = static_cast<std::uint64_t>(desc.Left);
        const std::size_t visible_width = left >= size->width
                                              ? 0
                                              : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                    size->width - left, std::uint64_t(desc.Width)));
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        std::vector<GifPixelType> visible;
        std::vector<std::uint32_t> rows;
        // Interlaced frames arrive in four passes.
        static constexpr int starts[4] = {0, 4, 2, 1};
        static constexpr int steps[4] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? starts[pass] : 0;
            const int step = desc.Interlace ? steps[pass] : 1;
            for (int y = start; y < desc.Height; y += step) {
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                    return std::unexpected(Error::Malformed);
                }
                const std::uint64_t row = static_cast<std::uint64_t>(desc.Top) + y;
                if (row >= size->height || visible_width == 0) {
                    continue;
                }
                rows.push_back(static_cast<std::uint32_t>(row));
                visible.insert(visible.end(), line.begin(),
                               line.begin() + static_cast<std::ptrdiff_t>(visible_width));
            }
        }
        Rgba out;
        if (!allocate(out, *size)) {
            return std::unexpected(Error::TooLarge);
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const GifPixelType* src = visible.data() + r * visible_width;
            std::uint8_t* dst =
                out.pixels.data() + (std::size_t{rows[r]} * out.width + desc.Left) * 4;
            for (std::size_t x = 0; x < visible_width; ++x, dst += 4) {
                const int index = src[x];
                if (index == transparent || index >= map->ColorCount) {
                    continue;
                }
                dst[0] = map->Colors[index].Red;
                dst[1] = map->Colors[index].Green;
                dst[2] = map->Colors[index].Blue;
                dst[3] = 255;
            }
        }
        return out;
    }
}

} // namespace image::detail
