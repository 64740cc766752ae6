// Pictures whose header claims far more pixels than their data can hold must be refused before
// the pixels are allocated: a few hundred bytes would otherwise cost hundreds of megabytes and
// seconds of work (found by tools/fuzz-media). This program counts the largest allocation.

#include "image/image.hpp"
#include "test_pictures.hpp"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <zlib.h>

// The replacements below pair operator new with free() on purpose; g++ sees only the calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> largest_allocation{0};
}

void* operator new(std::size_t size) {
    std::size_t seen = largest_allocation.load();
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using image::Error;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t one_mib = 1 << 20;

// The largest allocation while decoding.
std::size_t decode_allocates(const Bytes& bytes, std::expected<image::Rgba, Error>& out) {
    largest_allocation = 0;
    out = image::decode(std::span<const std::uint8_t>(bytes));
    return largest_allocation.load();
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
    const Bytes jpg = cut_jpeg(image::testing::encode_jpeg(16, 16, 3), 4000, 4000, 20);
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(jpg, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

TEST(ImageBombs, CutProgressiveJpegIsRefusedBeforeThePixels) {
    const Bytes jpg = cut_jpeg(image::testing::encode_jpeg(16, 16, 3, false, true), 4000, 4000, 20);
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(jpg, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

TEST(ImageBombs, CutPngIsRefusedBeforeThePixels) {
    // IHDR 4000 x 4000 RGB, then one short IDAT (the first rows of a real picture's data).
    Bytes small = image::testing::encode_png(4000, 2, image::testing::gradient(4000, 2, 255));
    for (std::size_t at = 8; at + 12 <= small.size();) {
        const std::size_t length = (std::size_t{small[at]} << 24) |
                                   (std::size_t{small[at + 1]} << 16) |
                                   (std::size_t{small[at + 2]} << 8) | small[at + 3];
        if (std::equal(small.begin() + static_cast<long>(at) + 4,
                       small.begin() + static_cast<long>(at) + 8, "IHDR")) {
            small[at + 8 + 6] = 0x0F; // height 2 -> 4000 (0x0FA0), with the chunk's CRC anew
            small[at + 8 + 7] = 0xA0;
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
    // A lossless WebP whose header claims 4000 x 4000 pixels, cut after its header.
    Bytes webp = image::testing::encode_webp(8, 8, image::testing::gradient(8, 8, 255));
    ASSERT_GT(webp.size(), 40u);
    ASSERT_EQ(webp[20], 0x2F); // the VP8L signature; then 14 bits width - 1, 14 bits height - 1
    const std::uint32_t size_bits = (4000 - 1) | ((4000 - 1) << 14);
    webp[21] = static_cast<std::uint8_t>(size_bits);
    webp[22] = static_cast<std::uint8_t>(size_bits >> 8);
    webp[23] = static_cast<std::uint8_t>(size_bits >> 16);
    webp[24] = static_cast<std::uint8_t>((webp[24] & 0xF0) | ((size_bits >> 24) & 0x0F));
    webp.resize(32);
    ASSERT_EQ(image::read_size(webp, image::Format::WebP), (image::Size{4000, 4000}));
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(webp, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
}

// A WebP file with an extended header (VP8X) for a 4000 x 4000 canvas and the given chunks.
Bytes extended_webp(std::uint8_t flags, const Bytes& chunks) {
    Bytes out = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W',   'E', 'B', 'P',
                 'V', 'P', '8', 'X', 10, 0, 0, 0, flags, 0,   0,   0};
    for (int side = 0; side < 2; ++side) {
        const std::uint32_t minus_one = 4000 - 1;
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
    ASSERT_EQ(image::read_size(webp, image::Format::WebP), (image::Size{4000, 4000}));
    std::expected<image::Rgba, Error> out;
    EXPECT_LT(decode_allocates(webp, out), one_mib);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Error::Malformed);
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
    // A 4000 x 4000 screen whose one frame's data is cut short (found by fuzzing).
    Bytes gif = image::testing::encode_gif(8, 8);
    gif[6] = gif[8] = 0xA0;
    gif[7] = gif[9] = 0x0F;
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
