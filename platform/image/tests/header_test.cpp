// Reading what a picture's header says without its pixels, and decoding a picture straight (not
// premultiplied) at a reduced size.

#include "allocation_probe.hpp"
#include "image/image.hpp"
#include "test_pictures.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using image::Error;
using image::Format;
using Bytes = std::vector<std::uint8_t>;

// The same colour in every pixel.
Bytes flat(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    Bytes px(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = rgba[i % 4];
    }
    return px;
}

TEST(ImageHeader, GivesTheFormatAndSizeWithoutDecodingThePixels) {
    const std::uint32_t w = 1200;
    const std::uint32_t h = 900;
    struct Case {
        Bytes bytes;
        Format format;
    };
    const Case cases[] = {
        {image::testing::encode_png(w, h, image::testing::gradient(w, h, 200)), Format::Png},
        {image::testing::scrambled_png(
             image::testing::encode_png(w, h, image::testing::gradient(w, h, 200))),
         Format::Png},
        {image::testing::encode_jpeg(w, h, 3), Format::Jpeg},
        {image::testing::encode_webp(w, h, image::testing::gradient(w, h, 255)), Format::WebP},
    };
    for (const Case& c : cases) {
        allocation_probe::reset();
        auto header = image::read_header(c.bytes);
        // The pixels would take 4 MB; the header takes a decoder's own state at most.
        EXPECT_LT(allocation_probe::largest(), std::size_t{256} << 10);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->format, c.format);
        EXPECT_EQ(header->size, (image::Size{w, h}));
    }
    // The scrambled picture's header reads, its pixels do not.
    EXPECT_FALSE(image::decode(cases[1].bytes).has_value());
    EXPECT_FALSE(image::decode_within(cases[1].bytes, {100, 100}).has_value());
}

TEST(ImageHeader, RefusesWhatDecodingWouldRefuseFirst) {
    const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(image::read_header(junk).error(), Error::UnknownFormat);
    const Bytes png = image::testing::encode_png(40, 30, image::testing::gradient(40, 30, 255));
    // Above the caller's limit.
    EXPECT_EQ(image::read_header(png, {.max_pixels = 1000}).error(), Error::TooLarge);
    EXPECT_EQ(image::read_header(png, {.max_side = 32}).error(), Error::TooLarge);
    // A header claiming 60000 x 60000 pixels: above the limit whatever the caller says.
    Bytes huge = png;
    for (std::size_t at : {16u, 20u}) {
        huge[at] = 0;
        huge[at + 1] = 0;
        huge[at + 2] = 0xEA;
        huge[at + 3] = 0x60;
    }
    EXPECT_EQ(image::read_header(huge).error(), Error::TooLarge);
    // 4000 x 4000 claimed by the same few hundred bytes: far more than they can hold.
    Bytes bomb = png;
    for (std::size_t at : {16u, 20u}) {
        bomb[at + 2] = 0x0F;
        bomb[at + 3] = 0xA0;
    }
    EXPECT_FALSE(image::read_header(bomb).has_value());
    // Cut in its header.
    const Bytes cut(png.begin(), png.begin() + 20);
    EXPECT_EQ(image::read_header(cut).error(), Error::Malformed);
}

TEST(ImageDecodeWithin, KeepsStraightColoursWhileMakingThePictureSmaller) {
    const std::array<std::uint8_t, 4> colour = {200, 100, 50, 128};
    const Bytes px = flat(64, 48, colour);
    const Bytes sources[] = {
        image::testing::encode_png(64, 48, px),
        image::testing::encode_webp(64, 48, px),
    };
    for (const Bytes& bytes : sources) {
        auto small = image::decode_within(bytes, {16, 12});
        ASSERT_TRUE(small.has_value());
        EXPECT_EQ(small->width, 16u);
        EXPECT_EQ(small->height, 12u);
        for (std::size_t i = 0; i < small->pixels.size(); ++i) {
            EXPECT_NEAR(small->pixels[i], colour[i % 4], 2) << i;
        }
    }
}

TEST(ImageDecodeWithin, GivesEachSideAtMostItsOwnAndNoMoreThanAsked) {
    const Bytes png = image::testing::encode_png(64, 48, image::testing::gradient(64, 48, 255));
    const Bytes jpg = image::testing::encode_jpeg(640, 480, 3);
    const Bytes gif = image::testing::encode_gif(64, 48);
    const Bytes webp = image::testing::encode_webp(64, 48, image::testing::gradient(64, 48, 255));
    struct Case {
        const Bytes* bytes;
        image::Size asked;
        image::Size expected;
    };
    const Case cases[] = {
        {&png, {16, 12}, {16, 12}},   {&png, {1000, 1000}, {64, 48}}, {&png, {0, 10}, {64, 10}},
        {&png, {30, 1000}, {30, 48}}, {&jpg, {100, 75}, {100, 75}},   {&jpg, {700, 10}, {640, 10}},
        {&gif, {8, 6}, {8, 6}},       {&webp, {16, 12}, {16, 12}},    {&webp, {0, 10}, {64, 10}},
        {&webp, {1000, 1}, {64, 1}},
    };
    for (const Case& c : cases) {
        auto out = image::decode_within(*c.bytes, c.asked);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ((image::Size{out->width, out->height}), c.expected)
            << c.asked.width << "x" << c.asked.height;
        EXPECT_EQ(out->pixels.size(), std::size_t{out->width} * out->height * 4);
    }
    // No smaller than itself: exactly what decoding it whole gives.
    EXPECT_EQ(image::decode_within(png, {64, 48})->pixels, image::decode(png)->pixels);
}

// A large PNG of 16 bits a channel, or interlaced, made smaller is read a row or a pass at a time
// (a lossy WebP by its decoder's scaling, a GIF a line at a time): its largest allocation is a row
// or the result's sums (300 KB here), never the picture (7.7 MB).
TEST(ImageDecodeWithin, LargePngsOf16BitsOrInterlacedAreNeverHeldWhole) {
    const std::uint32_t w = 1600;
    const std::uint32_t h = 1200;
    const Bytes px = image::testing::gradient(w, h, 255);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"16 bits", image::testing::encode_png_as(w, h, px, 16, false)},
        {"interlaced", image::testing::encode_png_as(w, h, px, 8, true)},
        {"interlaced, 16 bits", image::testing::encode_png_as(w, h, px, 16, true)},
        {"lossy WebP", image::testing::encode_lossy_webp(int(w), int(h), px)},
    };
    for (const Case& c : cases) {
        allocation_probe::reset();
        auto small = image::decode_within(c.bytes, {160, 120});
        EXPECT_LT(allocation_probe::largest(), std::size_t{1} << 20) << c.name;
        ASSERT_TRUE(small.has_value()) << c.name;
        EXPECT_EQ(small->width, 160u);
        EXPECT_EQ(small->height, 120u);
        // The middle of the gradient: half red, half green, the blue of every pixel (a lossy
        // picture a little off).
        const std::uint8_t* middle = small->pixels.data() + (60 * 160 + 80) * 4;
        EXPECT_NEAR(middle[0], 128, 4) << c.name;
        EXPECT_NEAR(middle[1], 128, 4) << c.name;
        EXPECT_NEAR(middle[2], 128, 4) << c.name;
        EXPECT_EQ(middle[3], 255) << c.name;
    }
    // A PNG of 1 bit a pixel (a scanned page), or 4 with a palette, interlaced, likewise.
    for (const Bytes& packed : {image::testing::encode_png_packed(w, h, 1, false, false),
                                image::testing::encode_png_packed(w, h, 4, true, true)}) {
        allocation_probe::reset();
        auto small = image::decode_within(packed, {160, 120});
        EXPECT_LT(allocation_probe::largest(), std::size_t{1} << 20);
        ASSERT_TRUE(small.has_value());
        EXPECT_EQ(small->width, 160u);
    }
    // A GIF whose lines come in order is made smaller a line at a time.
    const Bytes gif = image::testing::encode_gif(int(w), int(h));
    allocation_probe::reset();
    auto small = image::decode_within(gif, {160, 120});
    EXPECT_LT(allocation_probe::largest(), std::size_t{1} << 20);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width, 160u);
    // The left half transparent, the right half red.
    EXPECT_EQ(small->pixels[3], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(small->pixels.end() - 4, small->pixels.end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(ImageEncodeJpeg, WritesWhatDecodesAgainToNearlyTheSamePicture) {
    const image::Rgba picture{96, 64, flat(96, 64, {180, 90, 40, 255})};
    for (const bool grey : {false, true}) {
        auto encoded = image::encode_jpeg(picture, grey, 90);
        ASSERT_TRUE(encoded.has_value());
        auto info = image::read_jpeg_info(*encoded);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->components, grey ? 1 : 3);
        EXPECT_EQ(info->size, (image::Size{96, 64}));
        auto decoded = image::decode(*encoded);
        ASSERT_TRUE(decoded.has_value());
        for (std::size_t i = 0; i < decoded->pixels.size(); ++i) {
            const int want = grey && i % 4 != 3 ? 180 : picture.pixels[i];
            EXPECT_NEAR(decoded->pixels[i], want, 3) << i;
        }
    }
    // Nothing to encode.
    EXPECT_FALSE(image::encode_jpeg(image::Rgba{}, false, 90).has_value());
    EXPECT_FALSE(image::encode_jpeg(image::Rgba{4, 4, {}}, false, 90).has_value());
}

} // namespace
