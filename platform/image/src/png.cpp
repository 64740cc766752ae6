#include "decoders.hpp"
#include "shrink.hpp"

#include <algorithm>
#include <csetjmp>
#include <png.h>

namespace image::detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Reads a PNG of about sRGB's gamma with the library's row reading: whole in straight colours
// (`whole`), or made smaller to `to` in premultiplied ones, a row or a pass at a time. None for
// other PNGs, which are left to the library's whole-picture reading.
std::optional<std::expected<Rgba, Error>> read_plain(std::span<const std::uint8_t> bytes, Size to,
                                                     bool whole);

} // namespace

bool png_data_can_fill(std::span<const std::uint8_t> b) {
    // The header gives the bits a pixel takes; deflate packs at most 1032 bytes into one, so
    // image data that is too short for that cannot hold the picture, whatever it says.
    if (b.size() < 33) {
        return true; // too short for a header: the decoder itself refuses it
    }
    const Size size{be32(b.data() + 16), be32(b.data() + 20)};
    const unsigned depth = b[24];
    unsigned channels = 0;
    switch (b[25]) {
    case 0:
    case 3:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return true; // not a colour type: the decoder refuses it
    }
    const std::uint64_t needed = std::uint64_t{size.width} * size.height * depth * channels / 8;
    std::uint64_t data = 0;
    for (std::size_t at = 8; b.size() - at >= 12;) {
        const std::uint64_t length = be32(b.data() + at);
        if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                       b.begin() + static_cast<std::ptrdiff_t>(at) + 8, "IDAT")) {
            data += length;
        }
        if (length > b.size() - at - 12) {
            data += b.size() - at - 12; // a cut last chunk: count what is there
            break;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return data * 1032 + 1024 >= needed;
}

std::expected<Size, Error> png_size(std::span<const std::uint8_t> b) {
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4).
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin()) ||
        !std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) {
        return std::unexpected(Error::Malformed);
    }
    Size size{be32(b.data() + 16), be32(b.data() + 20)};
    if (size.width == 0 || size.height == 0 || size.width > 0x7FFFFFFF ||
        size.height > 0x7FFFFFFF) {
        return std::unexpected(Error::Malformed);
    }
    return size;
}

std::expected<Rgba, Error> png_decode(std::span<const std::uint8_t> bytes, Limits limits) {
    auto size = png_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    if (!within_limits(*size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    // Checked before the pixels are allocated: a few bytes claiming a huge picture would
    // otherwise cost hundreds of megabytes before the decoder finds its data missing.
    if (!png_data_can_fill(bytes)) {
        return std::unexpected(Error::Malformed);
    }
    // The library's whole-picture reading gets the pixels of an interlaced picture of 16 bits a
    // channel wrong; its row reading does not.
    if (bytes.size() > 28 && bytes[24] == 16 && bytes[28] != 0) {
        if (auto read = read_plain(bytes, *size, true)) {
            return std::move(*read);
        }
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        png_image_free(&img);
        return std::unexpected(Error::Malformed);
    }
    if (img.width != size->width || img.height != size->height) {
        png_image_free(&img);
        return std::unexpected(Error::Malformed);
    }
    img.format = PNG_FORMAT_RGBA;
    // A picture of 16 bits a channel that says nothing of its gamma is sRGB, as every viewer
    // takes it; the library would take it as linear and lighten it. So it also reads as its rows
    // read one at a time.
    img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    Rgba out;
    if (!allocate(out, *size)) {
        png_image_free(&img);
        return std::unexpected(Error::TooLarge);
    }
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(),
                               static_cast<png_int_32>(size->width * 4), nullptr)) {
        png_image_free(&img);
        return std::unexpected(Error::Malformed);
    }
    png_image_free(&img);
    return out;
}

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->at) {
        png_error(png, "read past the end");
    }
    std::copy_n(reader->bytes.data() + reader->at, length, out);
    reader->at += length;
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
    std::longjmp(png_jmpbuf(png), 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Whether the picture's colours come out of libpng's plain row reading as the whole-picture
// decoding gives them: no gamma other than about sRGB's (at any depth).
bool plain_colours(png_structp png, png_infop info) {
    png_fixed_point gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_sRGB) == 0 &&
        png_get_gAMA_fixed(png, info, &gamma) != 0) {
        return gamma >= 45000 && gamma <= 46000; // 1/2.2, as sRGB
    }
    return true;
}

} // namespace

std::optional<std::expected<Rgba, Error>> png_decode_shrunk(std::span<const std::uint8_t> bytes,
                                                            Size to) {
    return read_plain(bytes, to, false);
}

namespace {

std::optional<std::expected<Rgba, Error>> read_plain(std::span<const std::uint8_t> bytes, Size to,
                                                     bool whole) {
    auto size = png_size(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    to = {std::min(to.width, size->width), std::min(to.height, size->height)};
    if (to.width == 0 || to.height == 0) {
        return std::nullopt;
    }
    // An interlaced picture brings its pixels in seven passes over the whole picture, so the
    // result's sums are all held until the last: worth it only while they take less than the
    // picture itself.
    // Volatile: read after the jump point.
    const volatile bool interlaced = bytes.size() > 28 && bytes[28] != 0;
    if (!whole && interlaced &&
        GridShrinker::bytes_needed(*size, to) >= std::uint64_t{size->width} * size->height * 4) {
        return std::nullopt;
    }
    // Everything C++ owns is made before the jump point, so a jump back skips no destructor.
    std::vector<std::uint8_t> row;
    std::optional<RowShrinker> shrinker;
    std::optional<GridShrinker> passes;
    Rgba out;
    std::vector<png_bytep> row_pointers;
    try {
        if (whole) {
            if (!allocate(out, *size)) {
                return std::unexpected(Error::TooLarge);
            }
            row_pointers.resize(size->height);
            for (std::uint32_t y = 0; y < size->height; ++y) {
                row_pointers[y] = out.pixels.data() + std::size_t{y} * size->width * 4;
            }
        } else if (interlaced) {
            passes.emplace(*size, to);
        } else {
            shrinker.emplace(*size, to);
        }
        row.resize(std::size_t{size->width} * 4);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::TooLarge);
    }
    MemoryReader reader{bytes};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) {
        return std::unexpected(Error::TooLarge);
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::unexpected(Error::TooLarge);
    }
    // Set before the jump point and only read after it.
    volatile bool plain = false;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (!plain) {
            return std::nullopt;
        }
        return std::unexpected(Error::Malformed);
    }
    png_set_read_fn(png, &reader, read_from_memory);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != size->width ||
        png_get_image_height(png, info) != size->height || !plain_colours(png, info) ||
        (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) != interlaced) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    plain = true;
    png_set_scale_16(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_packing(png);
    png_set_palette_to_rgb(png);
    png_set_tRNS_to_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (whole) {
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != row.size()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    if (whole) {
        png_read_image(png, row_pointers.data());
        png_destroy_read_struct(&png, &info, nullptr);
        return out;
    }
    if (shrinker) {
        for (std::uint32_t y = 0; y < size->height; ++y) {
            png_read_row(png, row.data(), nullptr);
            premultiply(row);
            shrinker->add_row(row.data());
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return std::move(shrinker->result());
    }
    // Without the library's own interlace handling each pass reads as a small picture of its
    // own (passes without pixels left out), whose pixels go to their places in the result.
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint32_t rows = PNG_PASS_ROWS(size->height, pass);
        const std::uint32_t columns = PNG_PASS_COLS(size->width, pass);
        if (rows == 0 || columns == 0) {
            continue;
        }
        const std::span<std::uint8_t> pixels(row.data(), std::size_t{columns} * 4);
        for (std::uint32_t r = 0; r < rows; ++r) {
            png_read_row(png, row.data(), nullptr);
            premultiply(pixels);
            passes->add(PNG_ROW_FROM_PASS_ROW(r, pass), PNG_PASS_START_COL(pass),
                        PNG_PASS_COL_OFFSET(pass), row.data(), columns);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    try {
        return passes->result();
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::TooLarge);
    }
}

} // namespace

} // namespace image::detail
