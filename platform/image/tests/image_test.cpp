#include "image/image.hpp"
#include "test_pictures.hpp"

#include <gtest/gtest.h>

namespace {

using image::Error;
using image::Format;

std::span<const std::uint8_t> view(const std::vector<std::uint8_t>& v) {
    return v;
}

TEST(ImageSniff, RecognisesFormatsByTheirFirstBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<Format> want;
    };
    const std::vector<Case> cases = {
        {{0x89, 'P', 'N', 'G'}, Format::Png},
        {{0x89, 'P', 'N'}, std::nullopt},
        {{0xFF, 0xD8}, Format::Jpeg},
        {{'G', 'I', 'F'}, Format::Gif},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, Format::WebP},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image::sniff(c.bytes), c.want);
    }
}

TEST(ImageDecode, PngKeepsPixelsAndAlpha) {
    const auto px = image::testing::gradient(7, 5, 100);
    const auto png = image::testing::encode_png(7, 5, px);
    auto out = image::decode(view(png));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->width, 7u);
    EXPECT_EQ(out->height, 5u);
    EXPECT_EQ(out->pixels, px);
    EXPECT_FALSE(out->opaque());
    EXPECT_EQ(image::read_size(png, Format::Png), (image::Size{7, 5}));
}

TEST(ImageDecode, JpegGreyRgbAndCmykBecomeRgba) {
    for (int components : {1, 3, 4}) {
        const auto jpg = image::testing::encode_jpeg(16, 8, components);
        auto info = image::read_jpeg_info(jpg);
        ASSERT_TRUE(info.has_value()) << components;
        EXPECT_EQ(info->components, components);
        EXPECT_EQ(info->size, (image::Size{16, 8}));
        auto out = image::decode(view(jpg));
        ASSERT_TRUE(out.has_value()) << components;
        EXPECT_TRUE(out->opaque());
        // The left column is dark and the right one light in all three encodings.
        const std::uint8_t* left = out->pixels.data();
        const std::uint8_t* right = out->pixels.data() + 15 * 4;
        EXPECT_LT(left[0], 40) << components;
        EXPECT_GT(right[0], 215) << components;
    }
    EXPECT_TRUE(image::read_jpeg_info(image::testing::encode_jpeg(4, 4, 4))->adobe_marker);
}

TEST(ImageDecode, GifFirstFrameWithTransparency) {
    const auto gif = image::testing::encode_gif(6, 3);
    auto out = image::decode(view(gif));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->width, 6u);
    EXPECT_EQ(out->pixels[3], 0);           // left half transparent
    EXPECT_EQ(out->pixels[5 * 4 + 0], 255); // right half red
    EXPECT_EQ(out->pixels[5 * 4 + 3], 255);
}

TEST(ImageDecode, WebPLossless) {
    const auto px = image::testing::gradient(9, 4, 255);
    const auto webp = image::testing::encode_webp(9, 4, px);
    auto out = image::decode(view(webp));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->pixels, px);
    EXPECT_TRUE(out->opaque());
}

TEST(ImageDecode, SizeIsCheckedBeforeDecoding) {
    // A PNG header that claims 20000 x 20000 pixels and has no data: refused as too large,
    // which shows that nothing was decoded (or allocated) first.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,    13,
                                     'I',  'H', 'D', 'R', 0,    0,    0x4E, 0x20, 0, 0, 0x4E, 0x20};
    EXPECT_EQ(image::decode(view(png)).error(), Error::TooLarge);
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(image::decode(view(gif)).error(), Error::TooLarge);

    const auto small = image::testing::encode_png(40, 10, image::testing::gradient(40, 10, 255));
    EXPECT_EQ(image::decode(view(small), image::Limits{.max_side = 32}).error(), Error::TooLarge);
    EXPECT_TRUE(image::decode(view(small), image::Limits{.max_side = 40}).has_value());
    EXPECT_EQ(image::decode(view(small), image::Limits{.max_pixels = 399}).error(),
              Error::TooLarge);
}

TEST(ImageDecode, JpegSizeFromTheHeaderIsChecked) {
    // Patch the frame header (SOF0: FF C0, length, precision, height, width) to 20000 x 20000.
    auto jpg = image::testing::encode_jpeg(8, 8, 3);
    std::size_t sof = 2;
    while (sof + 9 < jpg.size() && !(jpg[sof] == 0xFF && jpg[sof + 1] == 0xC0)) {
        ++sof;
    }
    ASSERT_LT(sof + 9, jpg.size());
    jpg[sof + 5] = 0x4E;
    jpg[sof + 6] = 0x20;
    jpg[sof + 7] = 0x4E;
    jpg[sof + 8] = 0x20;
    EXPECT_EQ(image::read_size(jpg, Format::Jpeg), (image::Size{20000, 20000}));
    EXPECT_EQ(image::decode(view(jpg)).error(), Error::TooLarge);
    EXPECT_EQ(image::read_jpeg_info(jpg).error(), Error::TooLarge);
}

TEST(ImageDecode, MutatedPicturesNeverCrash) {
    const std::vector<std::vector<std::uint8_t>> sources = {
        image::testing::encode_png(16, 16, image::testing::gradient(16, 16, 90)),
        image::testing::encode_jpeg(16, 16, 3),
        image::testing::encode_jpeg(16, 16, 4),
        image::testing::encode_gif(16, 16),
        image::testing::encode_webp(16, 16, image::testing::gradient(16, 16, 90)),
    };
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const auto& source : sources) {
        for (int round = 0; round < 150; ++round) {
            auto bytes = source;
            const int flips = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < flips; ++k) {
                bytes[2 + next() % (bytes.size() - 2)] = static_cast<std::uint8_t>(next());
            }
            auto out = image::decode(view(bytes), image::Limits{.max_pixels = 1 << 20});
            if (out) {
                EXPECT_EQ(out->pixels.size(), std::size_t{out->width} * out->height * 4);
            }
        }
    }
}

TEST(ImageDecode, BrokenDataIsAnErrorValue) {
    const std::vector<std::vector<std::uint8_t>> sources = {
        image::testing::encode_png(8, 8, image::testing::gradient(8, 8, 255)),
        image::testing::encode_jpeg(8, 8, 3),
        image::testing::encode_gif(8, 8),
        image::testing::encode_webp(8, 8, image::testing::gradient(8, 8, 255)),
    };
    for (const auto& full : sources) {
        for (std::size_t cut : {std::size_t{4}, std::size_t{12}, full.size() / 2}) {
            std::vector<std::uint8_t> part(full.begin(), full.begin() + cut);
            auto out = image::decode(view(part));
            EXPECT_FALSE(out.has_value()) << cut;
        }
    }
    std::vector<std::uint8_t> noise = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(image::decode(view(noise)).error(), Error::UnknownFormat);
}

} // namespace
