/*
 * Builds small PNG, JPEG, GIF and WebP files as byte vectors, with nothing read from or written to
 * disk. A gradient of packed RGBA pixels can feed the PNG and WebP encoders, while the packed PNG,
 * JPEG and GIF encoders compute their own patterns. The libraries hand over their output either
 * through a callback that appends to a vector, or in a buffer they allocate, which is copied and
 * then freed. A finished PNG can be passed on to have its image data damaged. There is no shared
 * state between calls.
 */
#pragma once
// Small encoders that make test pictures in memory (tests and test-only tools only).

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <vector>
#include <webp/encode.h>

namespace image::testing {

// RGBA pixels: a diagonal gradient whose alpha is `alpha`.
inline std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
            // Red runs from 0 to 255 across the width, and green likewise down the height: with w
            // = 5, x = 2 gives 510 / 4 = 127. A width of 1 divides by 1, so the single column is
            // 0.
            p[0] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = 128;
            p[3] = alpha;
        }
    }
    return px;
}

inline std::vector<std::uint8_t> encode_png(std::uint32_t w, std::uint32_t h,
                                            const std::vector<std::uint8_t>& rgba) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The row stride of 0 means rows are
    // tightly packed.
    png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr);
    // The second call sets size to the bytes really written, so the vector is cut to that.
    out.resize(size);
    return out;
}

// Write callback for libpng: the io pointer is the output vector given to png_set_write_fn, which
// must outlive the writing.
inline void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing to flush, as the bytes are already in the vector. It is still passed, because a null
// flush callback makes libpng fall back to its default, which treats the io pointer as a FILE.
inline void png_flush(png_structp) {}

// A PNG of `depth` bits a channel (8 or 16), RGBA or grey with alpha, interlaced or not, of the
// RGBA pixels given; a 16-bit colour channel gets a low byte that varies, so that rounding shows.
inline std::vector<std::uint8_t> encode_png_as(std::uint32_t w, std::uint32_t h,
                                               const std::vector<std::uint8_t>& rgba, int depth,
                                               bool interlaced, bool grey = false) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, png_flush);
    png_set_IHDR(png, info, w, h, depth, grey ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const std::size_t channels = grey ? 2 : 4;
    const std::size_t bytes = static_cast<std::size_t>(depth / 8);
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * channels * bytes);
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
        for (std::size_t c = 0; c < channels; ++c) {
            // Grey takes the red channel as its value and skips to index 3 for alpha.
            const std::uint8_t v = rgba[p * 4 + (grey && c == 1 ? 3 : c)];
            std::uint8_t* to = pixels.data() + (p * channels + c) * bytes;
            // PNG stores 16-bit samples big-endian, so the source value goes first, as the high
            // byte.
            to[0] = v;
            // The low byte of a colour wraps at 256: p = 7, c = 0 gives 259, stored as 3. Alpha
            // 128 becomes 0x8080.
            if (bytes == 2) {
                // Alpha as 16 bits of the same value, so opaque stays opaque.
                to[1] = c + 1 == channels ? v : static_cast<std::uint8_t>(p * 37 + c * 101);
            }
        }
    }
    std::vector<png_bytep> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) {
        rows[y] = pixels.data() + std::size_t{y} * w * channels * bytes;
    }
    png_write_info(png, info);
    // png_write_image runs the Adam7 passes itself, going over the rows several times, so all row
    // pointers must be ready beforehand.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG of fewer than 8 bits a pixel (1, 2 or 4), grey or with a palette of grey steps (the
// last of which is half transparent), interlaced or not: a diagonal pattern of its values.
inline std::vector<std::uint8_t> encode_png_packed(std::uint32_t w, std::uint32_t h, int depth,
                                                   bool palette, bool interlaced) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, png_flush);
    png_set_IHDR(png, info, w, h, depth, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int values = 1 << depth;
    if (palette) {
        std::vector<png_color> colours(static_cast<std::size_t>(values));
        for (int i = 0; i < values; ++i) {
            // Spreads the entries over the full range: depth 2 gives 0, 85, 170, 255 for red,
            // while green falls from 255 to 0 and blue stays at 90.
            const auto v = static_cast<png_byte>(i * 255 / (values - 1));
            colours[static_cast<std::size_t>(i)] = {v, static_cast<png_byte>(255 - v), 90};
        }
        png_set_PLTE(png, info, colours.data(), values);
        std::vector<png_byte> alpha(static_cast<std::size_t>(values), 255);
        alpha.back() = 128;
        png_set_tRNS(png, info, alpha.data(), values, nullptr);
    }
    png_write_info(png, info);
    // Lets the rows below hold one byte per pixel, which libpng packs down to `depth` bits. As a
    // write transformation it comes after png_write_info and before the rows.
    png_set_packing(png);
    std::vector<std::uint8_t> pixels(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The modulo keeps each value within `depth` bits. At depth 2 the rows start with 0,
            // 3, 2, 1; at depth 1 the pattern is a checkerboard.
            pixels[std::size_t{y} * w + x] = static_cast<std::uint8_t>((x + y * 3) % values);
        }
    }
    std::vector<png_bytep> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) {
        rows[y] = pixels.data() + std::size_t{y} * w;
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// components: 1 grey, 3 RGB, 4 CMYK (written with an Adobe marker, so stored inverted).
inline std::vector<std::uint8_t> encode_jpeg(std::uint32_t w, std::uint32_t h, int components,
                                             bool arithmetic = false, bool progressive = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    // Starting from a null buffer, libjpeg allocates and grows its own; buf and len are final only
    // after jpeg_finish_compress.
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Derives its settings from in_color_space, so that is set first. It also resets the coding
    // options, so arithmetic coding and progression must be chosen after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.arith_code = arithmetic ? TRUE : FALSE;
    if (progressive) {
        jpeg_simple_progression(&c);
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t{w} * components);
    while (c.next_scanline < h) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int k = 0; k < components; ++k) {
                // Every row is the same left-to-right ramp: w = 3 gives 0, 127, 255. The fourth
                // CMYK channel stays at 255, which in inverted storage means no black.
                row[x * components + k] = static_cast<std::uint8_t>(
                    components == 4 && k == 3 ? 255 : x * 255 / (w > 1 ? w - 1 : 1));
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> out(buf, buf + len);
    // jpeg_destroy_compress does not release the output buffer; it came from malloc, so free is
    // the match.
    std::free(buf);
    return out;
}

// Write callback for giflib, with the output vector in UserData. It returns the full length
// because giflib takes any other count as a failed write.
inline int gif_write(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

// A two-colour GIF (red, transparent) of w x h; the left half is transparent.
inline std::vector<std::uint8_t> encode_gif(int w, int h, bool interlaced = false) {
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    // Selects GIF89a, which has the graphics control extension used for transparency. The version
    // goes out with the screen descriptor, so it is set before that.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 1, 0, map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 1;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // A graphics control extension applies to the image that follows it, so it must precede the
    // image descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr); // its lines are all alike
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Index 1 is the transparent colour. The halving rounds down: w = 5 makes columns 0
            // and 1 transparent, and w = 1 makes none.
            line[static_cast<std::size_t>(x)] = x < w / 2 ? 1 : 0;
        }
        EGifPutLine(gif, line.data(), w);
    }
    // Closing writes the GIF trailer through the callback, so it must happen before `out` is
    // returned.
    EGifCloseFile(gif, &error);
    // giflib keeps its own copy of the colour map, so this one is still ours to free.
    GifFreeMapObject(map);
    return out;
}

// Lossless for visible pixels; with libwebp's defaults, the colour under fully transparent pixels
// may change.
inline std::vector<std::uint8_t> encode_webp(int w, int h, const std::vector<std::uint8_t>& rgba) {
    std::uint8_t* data = nullptr;
    const std::size_t len = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
    std::vector<std::uint8_t> out(data, data + len);
    WebPFree(data);
    return out;
}

// Lossy, at a quality of 80.
inline std::vector<std::uint8_t> encode_lossy_webp(int w, int h,
                                                   const std::vector<std::uint8_t>& rgba) {
    std::uint8_t* data = nullptr;
    const std::size_t len = WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80, &data);
    std::vector<std::uint8_t> out(data, data + len);
    WebPFree(data);
    return out;
}

// The PNG with the middle of its first image data chunk scrambled: its header and chunk lengths
// stay as they were, so it reads as a picture of its size, but its pixels cannot be decoded.
inline std::vector<std::uint8_t> scrambled_png(std::vector<std::uint8_t> png) {
    // Chunks begin after the 8-byte PNG signature, and each needs 8 readable bytes for its length
    // and type.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                                   (std::size_t{png[at + 2]} << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
            const std::size_t start = at + 8;
            // Covers the middle half of the data: a length of 100 changes bytes 25 to 74, leaving
            // the zlib header at the front intact.
            for (std::size_t i = start + length / 4; i < start + length * 3 / 4; ++i) {
                // XOR with a non-zero constant changes every byte it touches. The chunk's CRC is
                // not recomputed, so it no longer matches either.
                png[i] ^= 0x5A;
            }
            break;
        }
        // Skips length, type and CRC (4 bytes each) plus the data: the 13-byte IHDR at 8 leads to
        // 33.
        at += 12 + length;
    }
    return png;
}

} // namespace image::testing
