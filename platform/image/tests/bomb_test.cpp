// Pictures whose header claims far more pixels than their data can hold must be refused before
// the pixels are allocated: a few hundred bytes would otherwise cost hundreds of megabytes and
// seconds of work (found by tools/fuzz-media). This program counts the largest allocation.

#include "allocation_probe.hpp"
#include "image/image.hpp"
#include "test_pictures.hpp"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <zlib.h>

namespace {

using image::Error;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t one_mib = 1 << 20;

// The pictures below claim 2000 x 2000 pixels: few enough that their small files are not refused
// for their size alone (which the last tests show), so the checks of their data are what is
// shown here; and still 16 MB to allocate.

// The largest allocation while decoding.
std::size_t decode_allocates(const Bytes& bytes, std::expected<image::Rgba, Error>& out) {
    allocation_probe::reset();
    out = image::decode(std::span<const std::uint8_t>(bytes));
    return allocation_probe::largest();
}

// The JPEG with its frame header (SOFn) claiming w x h, cut `keep` bytes after its first scan
// header.
Bytes cut_jpeg(Bytes jpg, std::uint16_t w, std::uint16_t h, std::size_t keep) {
    std::size_t at = 2;
    while (at + 4 < jpg.size()) {
        const std::uint8_t marker = jpg[at + 1];
        const std::size_t length = (std::size_t{jpg[at + 2]} << 8) | jpg[at + 3];
        if (marker == 0xC0 || marker == 0xC2) {
            jpg[at + 5] = static_cast<std::uint8_t>(h >> 8);
            jpg[at + 6] = static_cast<std::uint8_t>(h);
            jpg[at + 7] = static_cast<std::uint8_t>(w >> 8);
            jpg[at + 8] = static_cast<std::uint8_t>(w);
        }
        if (marker == 0xDA) {
            jpg.resize(at + 2 + length + keep);
            return jpg;
        }
        at += 2 + length;
    }
    ADD_FAILURE() << "no scan header";
    return jpg;
}

TEST(ImageBombs, CutBaselineJpegIsRefusedBeforeThePixels) {
    const Bytes jpg = cut_jpeg(image::testing::encode_jpeg(16, 16, 3), 2000, 2000, 20);
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(jpg, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

TEST(ImageBombs, CutProgressiveJpegIsRefusedBeforeThePixels) {
    const Bytes jpg = cut_jpeg(image::testing::encode_jpeg(16, 16, 3, false, true), 2000, 2000, 20);
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(jpg, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

TEST(ImageBombs, CutPngIsRefusedBeforeThePixels) {
    // IHDR 2000 x 2000 RGB, then one short IDAT (the first rows of a real picture's data).
    Bytes small = image::testing::encode_png(2000, 2, image::testing::gradient(2000, 2, 255));
    for (std::size_t at = 8; at + 12 <= small.size();) {
        const std::size_t length = (std::size_t{small[at]} << 24) |
                                   (std::size_t{small[at + 1]} << 16) |
                                   (std::size_t{small[at + 2]} << 8) | small[at + 3];
        if (std::equal(small.begin() + static_cast<long>(at) + 4,
                       small.begin() + static_cast<long>(at) + 8, "IHDR")) {
            small[at + 8 + 6] = 0x07; // height 2 -> 2000 (0x07D0), with the chunk's CRC anew
            small[at + 8 + 7] = 0xD0;
            const auto crc = static_cast<std::uint32_t>(
                crc32(0, small.data() + at + 4, static_cast<unsigned>(4 + length)));
            for (int k = 0; k < 4; ++k) {
                small[at + 8 + length + static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(crc >> (24 - 8 * k));
            }
        }
        at += 12 + length;
    }
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(small, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

TEST(ImageBombs, CutWebPIsRefusedBeforeThePixels) {
    // A lossless WebP whose header claims 2000 x 2000 pixels, cut after its header.
    Bytes webp = image::testing::encode_webp(8, 8, image::testing::gradient(8, 8, 255));
    ASSERT_GT(webp.size(), 40u);
    ASSERT_EQ(webp[20], 0x2F); // the VP8L signature; then 14 bits width - 1, 14 bits height - 1
    const std::uint32_t size_bits = (2000 - 1) | ((2000 - 1) << 14);
    webp[21] = static_cast<std::uint8_t>(size_bits);
    webp[22] = static_cast<std::uint8_t>(size_bits >> 8);
    webp[23] = static_cast<std::uint8_t>(size_bits >> 16);
    webp[24] = static_cast<std::uint8_t>((webp[24] & 0xF0) | ((size_bits >> 24) & 0x0F));
    webp.resize(32);
    ASSERT_EQ(image::read_size(webp, image::Format::WebP), (image::Size{2000, 2000}));
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(webp, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

// A WebP file with an extended header (VP8X) for a 2000 x 2000 canvas and the given chunks.
Bytes extended_webp(std::uint8_t flags, const Bytes& chunks) {
    Bytes out = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W',   'E', 'B', 'P',
                 'V', 'P', '8', 'X', 10, 0, 0, 0, flags, 0,   0,   0};
    for (int side = 0; side < 2; ++side) {
        const std::uint32_t minus_one = 2000 - 1;
        out.push_back(static_cast<std::uint8_t>(minus_one));
        out.push_back(static_cast<std::uint8_t>(minus_one >> 8));
        out.push_back(static_cast<std::uint8_t>(minus_one >> 16));
    }
    out.insert(out.end(), chunks.begin(), chunks.end());
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int k = 0; k < 4; ++k) {
        out[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(riff >> (8 * k));
    }
    return out;
}

TEST(ImageBombs, WebPCanvasWithoutItsPictureDataIsRefusedBeforeThePixels) {
    // Only a metadata chunk follows the header: the file ends before any picture data, which
    // the header reader takes for a file still arriving (found by fuzzing).
    const Bytes webp = extended_webp(0x10, {'E', 'X', 'I', 'F', 4, 0, 0, 0, 1, 2, 3, 4});
    ASSERT_EQ(image::read_size(webp, image::Format::WebP), (image::Size{2000, 2000}));
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(webp, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

TEST(ImageBombs, WebPChunkWalkStopsAtTheFilesEnd) {
    // An odd-sized last chunk whose padding byte lies past the RIFF length (found by fuzzing).
    const Bytes webp = {0x52, 0x49, 0x46, 0x46, 0x35, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42,
                        0x50, 0x2f, 0x04, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x56, 0x00, 0x00, 0x00, 0x19,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x10, 0x99, 0x32, 0xf4, 0x7e};
    auto out = image::decode(std::span<const std::uint8_t>(webp));
    EXPECT_FALSE(out.has_value());
}

TEST(ImageBombs, AnimatedWebPIsUnsupportedBeforeThePixels) {
    // Animation flag, an ANIM chunk (background colour, loop count) and no frame.
    const Bytes webp = extended_webp(0x02, {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(webp, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Unsupported);
}

TEST(ImageBombs, GifScreenIsAllocatedOnlyAfterItsFrameDecodes) {
    // A 2000 x 2000 screen whose one frame's data is cut short (found by fuzzing).
    Bytes gif = image::testing::encode_gif(8, 8);
    gif[6] = gif[8] = 0xD0;
    gif[7] = gif[9] = 0x07;
    gif.resize(gif.size() - 6);
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(gif, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);

    // The same frame whole (left half transparent, right half red), one row down on a 6 x 4
    // screen: clipped to it.
    Bytes whole = image::testing::encode_gif(8, 8);
    whole[6] = 6;
    whole[8] = 4;
    for (std::size_t at = 13; at + 9 < whole.size(); ++at) {
        if (whole[at] == 0x2C && whole[at + 5] == 8 && whole[at + 7] == 8) { // image descriptor
            whole[at + 3] = 1;
            break;
        }
    }
    auto clipped = image::decode(std::span<const std::uint8_t>(whole));
    ASSERT_TRUE(clipped.has_value());
    ASSERT_EQ(clipped->width, 6u);
    ASSERT_EQ(clipped->height, 4u);
    auto px = [&](std::uint32_t x, std::uint32_t y, int channel) {
        return clipped->pixels[(std::size_t{y} * 6 + x) * 4 + static_cast<std::size_t>(channel)];
    };
    EXPECT_EQ(px(4, 0, 3), 0);   // above the frame
    EXPECT_EQ(px(3, 1, 3), 0);   // its transparent half
    EXPECT_EQ(px(4, 1, 3), 255); // its red half
    EXPECT_EQ(px(4, 1, 0), 255);
    EXPECT_EQ(px(5, 3, 3), 255);
}

TEST(ImageBombs, HugeCanvasFromAFewBytesIsTooLarge) {
    // Whole, valid pictures found by fuzzing: a 60-byte lossless WebP of 16133 x 1024 pixels and
    // a 48-byte GIF whose 518 x 41476 screen holds a 5 x 4 frame.
    const Bytes webp = {0x52, 0x49, 0x46, 0x46, 0x34, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50,
                        0x56, 0x50, 0x38, 0x4c, 0x27, 0x00, 0x00, 0x00, 0x2f, 0x04, 0xff, 0xff,
                        0x10, 0x99, 0x32, 0x44, 0xf4, 0x7e, 0x36, 0x11, 0xd1, 0xff, 0x1c, 0x00,
                        0xb6, 0x4d, 0xcd, 0x76, 0x7f, 0xb1, 0x2b, 0x08, 0x04, 0x52, 0x98, 0xd9,
                        0x0f, 0xe0, 0xe4, 0x05, 0x0b, 0x63, 0x4c, 0x89, 0x50, 0x54, 0x82, 0x00};
    const Bytes gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x06, 0x02, 0x04, 0xa2, 0x80, 0x00,
                       0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00,
                       0x00, 0x01, 0x00, 0x2c, 0x00, 0x00, 0xfe, 0xff, 0x05, 0x00, 0x04, 0x00,
                       0x00, 0x02, 0x07, 0x8c, 0x81, 0x16, 0x08, 0xca, 0x30, 0x0a, 0x00, 0x3b};
    for (const Bytes* bytes : {&webp, &gif}) {
        ASSERT_TRUE(image::read_size(*bytes, *image::sniff(*bytes)).has_value());
        std::expected<image::Rgba, Error> out;
        EXPECT_LT(decode_allocates(*bytes, out), one_mib);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), Error::TooLarge);
    }
    // A one-colour PNG of 6 million pixels packs as tightly as PNG can, and still decodes.
    const Bytes png = image::testing::encode_png(3000, 2000, Bytes(3000 * 2000 * 4, 200));
    auto big = image::decode(std::span<const std::uint8_t>(png));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->width, 3000u);
}

TEST(ImageBombs, WholePicturesStillDecode) {
    const Bytes sources[] = {
        image::testing::encode_jpeg(40, 24, 3),
        image::testing::encode_jpeg(40, 24, 1, false, true),
        image::testing::encode_jpeg(40, 24, 3, true),
        image::testing::encode_png(40, 24, image::testing::gradient(40, 24, 99)),
        image::testing::encode_webp(40, 24, image::testing::gradient(40, 24, 99)),
    };
    for (const Bytes& bytes : sources) {
        auto out = image::decode(std::span<const std::uint8_t>(bytes));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->width, 40u);
        EXPECT_EQ(out->height, 24u);
    }
}

} // namespace
