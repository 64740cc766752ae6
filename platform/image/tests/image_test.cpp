/*
 * Checks recognising, measuring, decoding and shrinking pictures through the public image
 * functions. Most inputs are built in memory by the image::testing encoders, then decoded and
 * compared with the pixels they were made from; a few are headers written or patched by hand to
 * claim sizes their data does not have. Lossless formats are held to exact bytes, lossy ones to
 * loose bounds. The reduced decoders are checked against the size asked for, and the premultiplied
 * one also against the longer path of decoding, premultiplying and shrinking. The tests share no
 * state.
 */
#include "image/image.hpp"
#include "test_pictures.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using image::Error;
using image::Format;

// Gives a view, not a copy, so the vector has to outlive every use of the span.
std::span<const std::uint8_t> view(const std::vector<std::uint8_t>& v) {
    return v;
}

// The cases pin how much is needed: two bytes for a JPEG, four for a PNG (three are not enough),
// and for WebP the tag at offset 8 as well, since other files such as WAVE also begin with RIFF.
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

// An alpha of 100 shows that decode returns straight colours: premultiplied ones would be scaled
// by 100/255 and no longer equal the input.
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

// A PNG of 16 bits a channel is sRGB like one of 8 unless it says otherwise, interlaced or not,
// in colour or grey: each channel comes out as its 8-bit value, give or take the rounding of the
// low byte.
TEST(ImageDecode, PngOf16BitsOrInterlacedKeepsItsPixels) {
    const std::uint32_t w = 37;
    const std::uint32_t h = 23;
    std::vector<std::uint8_t> px = image::testing::gradient(w, h, 255);
    // Gives neighbouring pixels different alphas, 21, 49, 77 and so on modulo 256, so that a pixel
    // put in the wrong place by the interlacing shows up in alpha too.
    for (std::size_t i = 3; i < px.size(); i += 4) {
        px[i] = static_cast<std::uint8_t>(i * 7 % 256);
    }
    for (int depth : {8, 16}) {
        for (bool interlaced : {false, true}) {
            for (bool grey : {false, true}) {
                auto out =
                    image::decode(image::testing::encode_png_as(w, h, px, depth, interlaced, grey));
                ASSERT_TRUE(out.has_value());
                ASSERT_EQ(out->pixels.size(), px.size());
                int worst = 0;
                for (std::size_t i = 0; i < px.size(); ++i) {
                    // In a grey picture all three colour channels are expected to hold the source
                    // pixel's red, while alpha keeps its own value. For i = 6, the blue of pixel
                    // 1, the comparison is with px[4], the red of pixel 1.
                    const std::size_t from = grey && i % 4 != 3 ? i - i % 4 : i;
                    worst = std::max(worst, std::abs(int(out->pixels[i]) - int(px[from])));
                }
                EXPECT_LE(worst, 1)
                    << depth << " bits, interlaced " << interlaced << ", grey " << grey;
            }
        }
    }
}

// The bounds are wide because JPEG is lossy. Only the red channel of the first row's two end
// pixels is looked at, which is enough to catch inverted CMYK: dark and light would change places.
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

// Looks at the first row only. Offset 3 is the alpha of its first pixel, and 5 * 4 = 20 is where
// its sixth and last pixel starts.
TEST(ImageDecode, GifFirstFrameWithTransparency) {
    const auto gif = image::testing::encode_gif(6, 3);
    auto out = image::decode(view(gif));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->width, 6u);
    EXPECT_EQ(out->pixels[3], 0);           // left half transparent
    EXPECT_EQ(out->pixels[5 * 4 + 0], 255); // right half red
    EXPECT_EQ(out->pixels[5 * 4 + 3], 255);
}

// The encoding is lossless and every pixel opaque, so the bytes have to come back exactly, with no
// tolerance.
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
    // 0x4E20 is 20000, so the header claims 400 million pixels. The expected error matters: a
    // decoder that went for the pixels first would run out of data and report something other than
    // TooLarge.
    EXPECT_EQ(image::decode(view(png)).error(), Error::TooLarge);
    // A GIF keeps its screen size right after the six-byte signature, so ten bytes are enough to
    // claim 65535 x 65535.
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(image::decode(view(gif)).error(), Error::TooLarge);

    // 40 x 10 makes 400 pixels. The limits are inclusive: a max_side of 40 lets the picture
    // through, while 32 refuses it, as does a max_pixels of 399, one too few.
    const auto small = image::testing::encode_png(40, 10, image::testing::gradient(40, 10, 255));
    EXPECT_EQ(image::decode(view(small), image::Limits{.max_side = 32}).error(), Error::TooLarge);
    EXPECT_TRUE(image::decode(view(small), image::Limits{.max_side = 40}).has_value());
    EXPECT_EQ(image::decode(view(small), image::Limits{.max_pixels = 399}).error(),
              Error::TooLarge);
}

TEST(ImageDecode, JpegSizeFromTheHeaderIsChecked) {
    // Patch the frame header (SOF0: FF C0, length, precision, height, width) to 20000 x 20000.
    auto jpg = image::testing::encode_jpeg(8, 8, 3);
    // Starts after the two-byte start marker and tries every offset. The bound keeps sof + 8, the
    // last byte patched below, inside the file; if no frame header is found, the assertion after
    // the loop stops the test before anything is written.
    std::size_t sof = 2;
    while (sof + 9 < jpg.size() && !(jpg[sof] == 0xFF && jpg[sof + 1] == 0xC0)) {
        ++sof;
    }
    ASSERT_LT(sof + 9, jpg.size());
    jpg[sof + 5] = 0x4E;
    jpg[sof + 6] = 0x20;
    jpg[sof + 7] = 0x4E;
    jpg[sof + 8] = 0x20;
    // read_size reports what the header claims without applying the limits; decode and
    // read_jpeg_info are the ones that refuse it.
    EXPECT_EQ(image::read_size(jpg, Format::Jpeg), (image::Size{20000, 20000}));
    EXPECT_EQ(image::decode(view(jpg)).error(), Error::TooLarge);
    EXPECT_EQ(image::read_jpeg_info(jpg).error(), Error::TooLarge);
}

// Damaged input may give a picture or an error, and both are accepted. What is checked is that the
// calls return and that any picture has a pixel buffer matching its stated size.
TEST(ImageDecode, MutatedPicturesNeverCrash) {
    const std::vector<std::vector<std::uint8_t>> sources = {
        image::testing::encode_png(16, 16, image::testing::gradient(16, 16, 90)),
        image::testing::encode_jpeg(16, 16, 3),
        image::testing::encode_jpeg(16, 16, 4),
        image::testing::encode_gif(16, 16),
        image::testing::encode_webp(16, 16, image::testing::gradient(16, 16, 90)),
        image::testing::encode_png_as(16, 16, image::testing::gradient(16, 16, 90), 16, true),
        image::testing::encode_gif(16, 16, true),
        image::testing::encode_png_packed(16, 16, 2, true, true),
        image::testing::encode_lossy_webp(16, 16, image::testing::gradient(16, 16, 255)),
    };
    // A fixed seed makes the same damage on every run, so a failure can be repeated. Adding or
    // reordering sources changes the bytes that later ones get.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, the lowest one alternating,
        // so they are dropped.
        return seed >> 8;
    };
    for (const auto& source : sources) {
        for (int round = 0; round < 150; ++round) {
            auto bytes = source;
            const int flips = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < flips; ++k) {
                // The first two bytes are kept, which is all sniff needs to know a JPEG. The same
                // offset can be drawn twice, so fewer bytes than `flips` may change.
                bytes[2 + next() % (bytes.size() - 2)] = static_cast<std::uint8_t>(next());
            }
            // Damage can hit the size fields, so the limit holds a result to 1048576 pixels, 4 MiB
            // of RGBA.
            auto out = image::decode(view(bytes), image::Limits{.max_pixels = 1 << 20});
            if (out) {
                EXPECT_EQ(out->pixels.size(), std::size_t{out->width} * out->height * 4);
            }
            // Smaller than the 16 x 16 sources, so the shrinking paths see the damaged data too.
            // The sides are only bounded from above, because a damaged header may claim a picture
            // smaller than 7 x 5.
            auto shrunk = image::decode_premultiplied_within(view(bytes), {7, 5},
                                                             image::Limits{.max_pixels = 1 << 20});
            if (shrunk) {
                EXPECT_LE(shrunk->width, 7u);
                EXPECT_LE(shrunk->height, 5u);
                EXPECT_EQ(shrunk->pixels.size(), std::size_t{shrunk->width} * shrunk->height * 4);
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
        // The error itself is not compared, since it depends on the cut: 4 bytes of a WebP are
        // just RIFF and not recognised, while 12 bytes are recognised but hold no picture.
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

namespace {

TEST(ImageDecode, ReducedJpegStaysAtLeastAsLargeAsAsked) {
    const auto jpg = image::testing::encode_jpeg(160, 80, 3);
    struct Case {
        image::Size at_least;
        image::Size want;
    };
    // Both sides have to reach what was asked. For 60 x 5 a quarter gives 40 x 20, high enough but
    // too narrow, so the half, 80 x 40, is taken.
    const Case cases[] = {
        {{20, 10}, {20, 10}},   // an eighth
        {{21, 10}, {40, 20}},   // a quarter: an eighth is one pixel short
        {{60, 5}, {80, 40}},    // a half, for the wider side
        {{100, 10}, {160, 80}}, // whole
        {{0, 0}, {160, 80}},    // nothing asked: whole
    };
    for (const Case& c : cases) {
        auto out = image::decode_reduced(jpg, c.at_least);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ((image::Size{out->width, out->height}), c.want) << c.at_least.width;
        EXPECT_EQ(out->pixels.size(), std::size_t{out->width} * out->height * 4);
    }
    // Other formats come whole.
    const auto png = image::testing::encode_png(7, 5, image::testing::gradient(7, 5, 255));
    auto whole = image::decode_reduced(png, {1, 1});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->width, 7u);
}

TEST(ImageShrink, AveragesTheAreaEachPixelCovers) {
    // Filled row by row below, with alpha the opposite of the colour, so a mix-up between colour
    // and alpha channels would show in the averages.
    image::Rgba picture{4, 2, {}};
    // Left half black and opaque, right half white and clear.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t v = x < 2 ? 0 : 255;
            std::uint8_t a = x < 2 ? 255 : 0;
            picture.pixels.insert(picture.pixels.end(), {v, v, v, a});
        }
    }
    struct Case {
        image::Size to;
        image::Size want;
        std::vector<std::uint8_t> first_pixel;
    };
    // shrink averages each channel by itself and does not weight colour by alpha. For 1 x 1, four
    // of the eight pixels hold 255 in any channel: 1020 / 8 = 127.5, rounded up to 128. The clear
    // white pixels count in full, so a picture with transparency should be premultiplied first.
    const std::vector<Case> cases = {
        {{2, 1}, {2, 1}, {0, 0, 0, 255}},
        {{1, 1}, {1, 1}, {128, 128, 128, 128}},
        {{3, 2}, {3, 2}, {0, 0, 0, 255}},
        {{8, 8}, {4, 2}, {0, 0, 0, 255}}, // never larger than the picture
        {{0, 1}, {4, 1}, {0, 0, 0, 255}}, // 0 keeps the side
    };
    for (const Case& c : cases) {
        image::Rgba out = image::shrink(picture, c.to);
        EXPECT_EQ((image::Size{out.width, out.height}), c.want) << c.to.width << "x" << c.to.height;
        ASSERT_EQ(out.pixels.size(), std::size_t{out.width} * out.height * 4);
        EXPECT_EQ(std::vector<std::uint8_t>(out.pixels.begin(), out.pixels.begin() + 4),
                  c.first_pixel)
            << c.to.width << "x" << c.to.height;
    }
}

} // namespace

namespace {

// Reading a PNG row by row gives what decoding it whole, premultiplying and shrinking gives.
TEST(ImageDecode, PremultipliedWithinMatchesTheWholePictureShrunk) {
    const std::uint32_t w = 37;
    const std::uint32_t h = 23;
    std::vector<std::uint8_t> px = image::testing::gradient(w, h, 255);
    for (std::size_t i = 3; i < px.size(); i += 4) {
        // Uneven alpha makes the order of steps visible: shrinking before premultiplying would
        // give other pixels.
        px[i] = static_cast<std::uint8_t>(i * 7 % 256);
    }
    const auto png = image::testing::encode_png(w, h, px);
    const auto jpg = image::testing::encode_jpeg(64, 48, 3);
    // 16 bits a channel, interlaced, both, and grey: read row by row or pass by pass too.
    const auto png16 = image::testing::encode_png_as(w, h, px, 16, false);
    const auto interlaced = image::testing::encode_png_as(w, h, px, 8, true);
    const auto interlaced16 = image::testing::encode_png_as(w, h, px, 16, true);
    const auto grey16 = image::testing::encode_png_as(w, h, px, 16, true, true);
    // Fewer bits a pixel, grey or with a palette.
    const auto bits1 = image::testing::encode_png_packed(w, h, 1, false, false);
    const auto bits2 = image::testing::encode_png_packed(w, h, 2, false, true);
    const auto bits4 = image::testing::encode_png_packed(w, h, 4, true, false);
    const auto palette2 = image::testing::encode_png_packed(w, h, 2, true, true);
    // And GIFs, a line at a time.
    const auto gif = image::testing::encode_gif(int(w), int(h));
    const auto interlaced_gif = image::testing::encode_gif(int(w), int(h), true);
    // Pointers rather than copies, so that the JPEG can be told apart by its address further down.
    for (const auto* bytes : {&png, &jpg, &png16, &interlaced, &interlaced16, &grey16, &bits1,
                              &bits2, &bits4, &palette2, &gif, &interlaced_gif}) {
        auto whole = image::decode(*bytes);
        ASSERT_TRUE(whole.has_value());
        // Done before shrinking, so that clear pixels add no colour to the averages.
        image::premultiply(whole->pixels);
        // A size above the picture's, which leaves it whole; an uneven reduction; a single pixel
        // averaging everything; and 36 x 22, one less than the 37 x 23 pictures on each side,
        // where areas cannot all be equally large.
        for (image::Size size : {image::Size{1000, 1000}, image::Size{10, 9}, image::Size{1, 1},
                                 image::Size{36, 22}}) {
            auto within = image::decode_premultiplied_within(*bytes, size);
            ASSERT_TRUE(within.has_value());
            image::Rgba expected = image::shrink(*whole, size);
            EXPECT_EQ(within->width, expected.width);
            EXPECT_EQ(within->height, expected.height);
            // The JPEG is held to its size only, while all the other formats must match byte for
            // byte.
            if (bytes != &jpg) {
                EXPECT_EQ(within->pixels, expected.pixels) << size.width << "x" << size.height;
            }
        }
    }
    // Broken data past the header is an error, not a picture.
    std::vector<std::uint8_t> cut(png.begin(),
                                  png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_FALSE(image::decode_premultiplied_within(cut, {10, 10}).has_value());
}

} // namespace
