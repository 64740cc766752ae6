#include "decoders.hpp"
#include "shrink.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <optional>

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

std::expected<Rgba, Error> gif_decode(std::span<const std::uint8_t> bytes, Limits limits,
                                      std::optional<Size> within) {
    auto size = gif_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    if (!within_limits(*size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    Size to = *size;
    if (within) {
        to = {within->width == 0 ? size->width : std::min(within->width, size->width),
              within->height == 0 ? size->height : std::min(within->height, size->height)};
    }
    const bool shrinking = to != *size;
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
        // The frame's pixels on one row of the screen.
        auto paint = [&](const GifPixelType* src, std::uint8_t* screen_row) {
            std::uint8_t* dst = screen_row + std::size_t{static_cast<std::uint32_t>(desc.Left)} * 4;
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
        };
        // Made smaller, a frame whose lines come in order goes to the result a line at a time,
        // the screen's empty rows around it as they fall.
        std::optional<RowShrinker> shrinker;
        std::vector<std::uint8_t> screen_row;
        std::uint32_t given = 0; // rows of the screen given to the shrinker
        if (shrinking) {
            shrinker.emplace(*size, to);
            screen_row.resize(std::size_t{size->width} * 4);
        }
        auto give_row = [&](const GifPixelType* src) {
            std::fill(screen_row.begin(), screen_row.end(), 0);
            if (src != nullptr) {
                paint(src, screen_row.data());
                premultiply(screen_row);
            }
            shrinker->add_row(screen_row.data());
            ++given;
        };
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
                if (shrinking && !desc.Interlace) {
                    while (given < row) {
                        give_row(nullptr);
                    }
                    give_row(line.data());
                    continue;
                }
                rows.push_back(static_cast<std::uint32_t>(row));
                visible.insert(visible.end(), line.begin(),
                               line.begin() + static_cast<std::ptrdiff_t>(visible_width));
            }
        }
        if (shrinking) {
            // An interlaced frame's lines are kept as they came (a byte a pixel) and given in
            // the screen's order.
            std::vector<std::uint32_t> line_of(rows.empty() ? 0 : size->height, UINT32_MAX);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                line_of[rows[r]] = static_cast<std::uint32_t>(r);
            }
            while (given < size->height) {
                const std::uint32_t r = line_of.empty() ? UINT32_MAX : line_of[given];
                give_row(r == UINT32_MAX ? nullptr
                                         : visible.data() + std::size_t{r} * visible_width);
            }
            return std::move(shrinker->result());
        }
        Rgba out;
        if (!allocate(out, *size)) {
            return std::unexpected(Error::TooLarge);
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            paint(visible.data() + r * visible_width,
                  out.pixels.data() + std::size_t{rows[r]} * out.width * 4);
        }
        if (within) {
            premultiply(out.pixels);
        }
        return out;
    }
}

} // namespace image::detail
