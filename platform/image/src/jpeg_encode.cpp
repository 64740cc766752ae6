/*
 * Compresses an RGBA picture to a JPEG held in memory, leaving out its alpha. The public function
 * checks the picture, owns the row buffer and clamps the quality, then hands over to a helper that
 * repacks each row and feeds it to libjpeg. A fatal libjpeg error jumps back into that helper,
 * which turns it into a false return.
 */
#include "decoders.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace image {

namespace {

// The base must stay the first member: libjpeg keeps only a pointer to it, which the error handler
// casts back to reach the jump buffer.
struct EncodeErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process.
[[noreturn]] void on_encode_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<EncodeErrors*>(info->err)->jump, 1);
}

void on_encode_message(j_common_ptr, int) {}

// Everything between setjmp and a possible longjmp is plain C state, so no destructor is
// skipped. The encoded bytes go to `*buffer` (malloc'ed by libjpeg, also when encoding fails
// half way; the caller frees it). False when encoding failed.
bool run_encode(const Rgba& picture, bool grey, int quality, unsigned char* row,
                unsigned char** buffer, unsigned long* length) {
    jpeg_compress_struct c{};
    EncodeErrors errors{};
    c.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_encode_error;
    errors.base.emit_message = on_encode_message;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, buffer, length);
    c.image_width = picture.width;
    c.image_height = picture.height;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Chooses the JPEG's colour space from the input colour space, so that must be set before. It
    // also resets the quantisation tables, so the quality comes after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const std::size_t stride = std::size_t{picture.width} * 4;
    while (c.next_scanline < c.image_height) {
        const std::uint8_t* src = picture.pixels.data() + c.next_scanline * stride;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            if (grey) {
                // Takes the red byte alone, with no weighting of green and blue, so a coloured
                // picture would come out as its red channel.
                row[x] = src[4 * x];
            } else {
                row[3 * x] = src[4 * x];
                row[3 * x + 1] = src[4 * x + 1];
                row[3 * x + 2] = src[4 * x + 2];
            }
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

} // namespace

std::expected<std::vector<std::uint8_t>, Error> encode_jpeg(const Rgba& picture, bool grey,
                                                            int quality) {
    // The exact size match keeps the row loop inside the pixels.
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() != std::size_t{picture.width} * picture.height * 4 ||
        picture.width > JPEG_MAX_DIMENSION || picture.height > JPEG_MAX_DIMENSION) {
        return std::unexpected(Error::Unsupported);
    }
    try {
        std::vector<unsigned char> row(std::size_t{picture.width} * 3);
        unsigned char* encoded = nullptr;
        unsigned long length = 0;
        // A quality of 0 becomes 1 and one of 250 becomes 100.
        const bool done =
            run_encode(picture, grey, std::clamp(quality, 1, 100), row.data(), &encoded, &length);
        std::vector<std::uint8_t> out;
        try {
            if (done) {
                out.assign(encoded, encoded + length);
            }
        } catch (...) {
            std::free(encoded);
            throw;
        }
        std::free(encoded);
        if (!done) {
            return std::unexpected(Error::Malformed);
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::TooLarge);
    }
}

} // namespace image
