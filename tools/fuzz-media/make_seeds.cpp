// Writes small seed inputs for the fuzzers: pictures of every format and colour kind, and small
// fonts made by subsetting installed ones (a TrueType font, a CFF font, a CID-keyed CFF font and
// a two-face collection).
//
// Usage: fuzz-media-seeds OUT_FOLDER  (writes OUT_FOLDER/image and OUT_FOLDER/font)

#include "test_pictures.hpp"

#include <filesystem>
#include <fstream>
#include <hb-subset.h>
#include <hb.h>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Replaces a file of the same name. The stream is a temporary, so the file is flushed and closed
// by the end of the statement.
void save(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Encodes through libpng's simplified API. With colormap set, the format must be a colour-mapped
// one with four 8-bit channels, because the map below is written out as RGBA bytes.
Bytes png_of(std::uint32_t w, std::uint32_t h, png_uint_32 format, bool colormap) {
    std::vector<std::uint8_t> rgba = image::testing::gradient(w, h, 200);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = format;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> map;
    const unsigned channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
    const unsigned sample = PNG_IMAGE_SAMPLE_COMPONENT_SIZE(format);
    if (colormap) {
        // Four entries of four bytes fill the 16-byte map. Their alpha values are 255, 128, 0 and
        // 255, so the palette has opaque, half transparent and fully transparent colours.
        img.colormap_entries = 4;
        map = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255};
        pixels.resize(std::size_t{w} * h);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The indices cycle through 0 to 3 and so stay below colormap_entries.
            pixels[i] = static_cast<std::uint8_t>(i % 4);
        }
    } else {
        // The size is in bytes: a 3 by 2 picture of four 16-bit channels needs 3 * 2 * 4 * 2 = 48.
        // The gradient's bytes are repeated as often as needed to fill it, whatever the channel
        // layout.
        pixels.resize(std::size_t{w} * h * channels * sample);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = rgba[i % rgba.size()];
        }
    }
    png_alloc_size_t size = 0;
    // With no buffer given, this call only works out the size needed; the second call writes into
    // a buffer of that size. The row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0,
                              colormap ? map.data() : nullptr);
    Bytes out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0,
                              colormap ? map.data() : nullptr);
    out.resize(size);
    return out;
}

Bytes progressive_jpeg(std::uint32_t w, std::uint32_t h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    // Starting from a null buffer, libjpeg allocates the memory itself and enlarges it as needed.
    // It stays the caller's, so it is freed by hand after the bytes are copied.
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. The progression and the
    // restart interval come after, because this call would reset them.
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    c.restart_interval = 2;
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t{w} * 3);
    while (c.next_scanline < h) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The sum wraps at 256: byte 40 of scanline 4 is 280 + 12 = 292, stored as 36.
            row[i] = static_cast<std::uint8_t>(i * 7 + c.next_scanline * 3);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buf, buf + len);
    std::free(buf);
    return out;
}

// Two frames, the second interlaced with its own colour map and offset; a comment and a loop
// extension.
Bytes animated_gif(int w, int h) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, image::testing::gif_write, &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The version must be chosen before the screen descriptor, since that call writes the file's
    // signature. The extensions that follow belong to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    // Sub-block 1 followed by a 16-bit loop count, low byte first; a count of 0 means looping for
    // ever.
    const GifByteType loop_data[] = {1, 0, 0};
    EGifPutExtensionBlock(gif, sizeof loop_data, loop_data);
    EGifPutExtensionTrailer(gif);
    EGifPutComment(gif, "fuzz seed");
    for (int frame = 0; frame < 2; ++frame) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = frame == 0 ? 3 : NO_TRANSPARENT_COLOR;
        gcb.DelayTime = 10;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        // The second frame is half the size and starts at (1, 1). At 8 by 8 it covers 4 by 4
        // pixels and lies within the screen, which holds for sides of 2 or more.
        const int fw = frame == 0 ? w : w / 2;
        const int fh = frame == 0 ? h : h / 2;
        EGifPutImageDesc(gif, frame == 0 ? 0 : 1, frame == 0 ? 0 : 1, fw, fh, frame == 1,
                         frame == 1 ? map : nullptr);
        std::vector<GifPixelType> line(static_cast<std::size_t>(fw));
        for (int y = 0; y < fh; ++y) {
            for (int x = 0; x < fw; ++x) {
                // Taking the remainder by 4 keeps every index inside the four-colour map: x = 2, y
                // = 3 in the second frame gives 6 % 4 = 2.
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y + frame) % 4);
            }
            EGifPutLine(gif, line.data(), fw);
        }
    }
    // Closing writes the trailer and frees the encoder, so the bytes in out are complete only
    // after this call. The colour map made above is still owned here and is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes lossy_webp(int w, int h, bool alpha) {
    std::vector<std::uint8_t> rgba = image::testing::gradient(
        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), alpha ? 100 : 255);
    std::uint8_t* data = nullptr;
    // The stride is four bytes a pixel and the quality is 50. The encoder allocates the result,
    // which has to be released with WebPFree once copied.
    const std::size_t len = WebPEncodeRGBA(rgba.data(), w, h, w * 4, 50, &data);
    Bytes out(data, data + len);
    WebPFree(data);
    return out;
}

// The face's glyphs 0..n-1 (or those of the characters given) as a font of its own.
Bytes subset_font(const std::string& path, unsigned index, const std::string& text) {
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    hb_face_t* face = hb_face_create(blob, index);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    // Each byte counts as one code point, so the text should be plain ASCII. The unsigned type
    // keeps bytes above 127 from turning into huge code points through sign extension.
    for (unsigned char c : text) {
        hb_set_add(unicodes, c);
    }
    // These two lie outside ASCII and are also among the characters fuzz_font.cpp looks up, so a
    // seed whose source font has them gives that lookup something to find.
    hb_set_add(unicodes, 0xE9);
    hb_set_add(unicodes, 0x20AC);
    hb_face_t* result = hb_subset_or_fail(face, input);
    Bytes out;
    if (result != nullptr) {
        hb_blob_t* b = hb_face_reference_blob(result);
        unsigned len = 0;
        const char* d = hb_blob_get_data(b, &len);
        // The data belongs to the blob, so it is copied before the blob is released. When
        // subsetting fails, out stays empty, and main takes that as a missing seed.
        out.assign(d, d + len);
        hb_blob_destroy(b);
        hb_face_destroy(result);
    }
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

// Reads a big-endian number; the caller makes sure that four bytes exist from at. Each byte is
// widened before the shift, as shifting a plain int by 24 could overflow for bytes above 127.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

// A collection of two single-face fonts: a TTC header, then each font with its table offsets
// moved to where the font now lies.
Bytes collection(const Bytes& a, const Bytes& b) {
    // The 20-byte header: the tag, version 1.0, a count of 2 fonts, then two offsets at bytes 12
    // and 16 that the loop fills in.
    Bytes out = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const Bytes* font : {&a, &b}) {
        while (out.size() % 4 != 0) {
            // Padding starts each font on a multiple of 4. The first lies at 20; if it is 1001
            // bytes long, it ends at 1021 and the second starts at 1024.
            out.push_back(0);
        }
        const std::size_t base = out.size();
        put32(out, font == &a ? 12 : 16, static_cast<std::uint32_t>(base));
        out.insert(out.end(), font->begin(), font->end());
        // The table count is a 16-bit number at byte 4 of the font. Both fonts must therefore be
        // non-empty, which main checks before calling.
        const std::size_t tables = (std::size_t{out[base + 4]} << 8) | out[base + 5];
        for (std::size_t i = 0; i < tables; ++i) {
            const std::size_t rec = base + 12 + 16 * i;
            // Offsets in a collection count from the start of the whole file. A table at 300 in a
            // font placed at 1024 gets 1324; the tables' own bytes stay as they are.
            put32(out, rec + 8, be32(out, rec + 8) + static_cast<std::uint32_t>(base));
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz-media-seeds OUT_FOLDER\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path img = root / "image";
    const fs::path fnt = root / "font";
    fs::create_directories(img);
    fs::create_directories(fnt);
    using namespace image::testing;

    // All these pictures stay within the tight limit of fuzz_image.cpp (4096 pixels, sides up to
    // 100), so unmutated they are not turned away there for their size. The closing message states
    // their number as a fixed 16, so it must change with this list.
    save(img / "rgba.png", png_of(5, 4, PNG_FORMAT_RGBA, false));
    save(img / "grey.png", png_of(7, 3, PNG_FORMAT_GRAY, false));
    save(img / "grey-alpha.png", png_of(3, 3, PNG_FORMAT_GA, false));
    save(img / "rgb.png", png_of(4, 6, PNG_FORMAT_RGB, false));
    save(img / "rgba16.png", png_of(3, 2, PNG_FORMAT_LINEAR_RGB_ALPHA, false));
    save(img / "palette.png", png_of(6, 5, PNG_FORMAT_RGBA_COLORMAP, true));
    save(img / "grey.jpg", encode_jpeg(9, 7, 1));
    save(img / "rgb.jpg", encode_jpeg(17, 9, 3));
    save(img / "cmyk.jpg", encode_jpeg(8, 8, 4));
    save(img / "arithmetic.jpg", encode_jpeg(16, 8, 3, true));
    save(img / "progressive.jpg", progressive_jpeg(20, 12));
    save(img / "two-colour.gif", encode_gif(6, 4));
    save(img / "animated.gif", animated_gif(8, 8));
    save(img / "lossless.webp", encode_webp(5, 5, gradient(5, 5, 120)));
    save(img / "lossy.webp", lossy_webp(16, 16, false));
    save(img / "lossy-alpha.webp", lossy_webp(12, 10, true));

    // Font seeds carry the control byte the font fuzzers read first (0: face 0; 1: face 1;
    // 4: a bare cmap table).
    auto with_control = [](std::uint8_t control, const Bytes& font) {
        Bytes out{control};
        out.insert(out.end(), font.begin(), font.end());
        return out;
    };
    const Bytes ttf = subset_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, "Ab1");
    const Bytes ttf2 = subset_font("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 0, "xyz");
    const Bytes cff =
        subset_font("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, "Qa");
    const Bytes cid =
        subset_font("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, "ab");
    int written = 0;
    for (const auto& [name, font] : {std::pair<const char*, const Bytes*>{"truetype", &ttf},
                                     {"truetype2", &ttf2},
                                     {"cff", &cff},
                                     {"cid-cff", &cid}}) {
        // A font that is not installed costs only its own seeds: the program reports it, goes on
        // and still returns 0.
        if (font->empty()) {
            std::cerr << "fuzz-media-seeds: no " << name << " seed\n";
            continue;
        }
        save(fnt / (std::string(name) + ".font"), with_control(0, *font));
        ++written;
    }
    if (!ttf.empty() && !cff.empty()) {
        const Bytes ttc = collection(ttf, cff);
        // The same collection is saved twice, and only the control byte differs: face 0 is the
        // TrueType font and face 1 the CFF one.
        save(fnt / "collection-0.font", with_control(0, ttc));
        save(fnt / "collection-1.font", with_control(1, ttc));
    }
    // Bare cmap tables, cut from the seeds.
    for (const Bytes* font : {&ttf, &cid}) {
        const std::size_t tables =
            font->size() > 12 ? (std::size_t{(*font)[4]} << 8) | (*font)[5] : 0;
        // The second condition requires the whole 16-byte record to be present: record 2 spans
        // bytes 44 to 59, so the font must have at least 60 bytes.
        for (std::size_t i = 0; i < tables && 12 + 16 * i + 16 <= font->size(); ++i) {
            const std::size_t rec = 12 + 16 * i;
            if (be32(*font, rec) == 0x636D6170) { // "cmap"
                const std::size_t off = be32(*font, rec + 8);
                const std::size_t len = be32(*font, rec + 12);
                // Guards the iterators below against a table that runs past the end of the font.
                if (off + len <= font->size()) {
                    save(fnt / (font == &ttf ? "cmap-truetype.font" : "cmap-cid.font"),
                         with_control(4, Bytes(font->begin() + static_cast<long>(off),
                                               font->begin() + static_cast<long>(off + len))));
                }
            }
        }
    }
    std::cout << "fuzz-media-seeds: wrote " << written << " fonts and 16 pictures to " << root
              << "\n";
    return 0;
}
