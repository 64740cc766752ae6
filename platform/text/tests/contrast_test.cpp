/*
 * Checks the colour arithmetic that keeps text readable against its background: luminance and
 * contrast ratio, the adjustment of faint text, and the mixing of translucent paint. Tables of
 * colour pairs drive the ratio and adjustment tests, with a trace naming the failing row. The
 * adjustment is judged from outside by measuring the returned colour again with contrast_ratio,
 * and by comparing hue and lightness through a separate HSL conversion written here.
 */
#include "text/contrast.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using text::Color;

constexpr Color WHITE{255, 255, 255, 255};
constexpr Color BLACK{0, 0, 0, 255};
constexpr Color DARK_PAGE{30, 30, 30, 255};

struct RatioCase {
    Color a;
    Color b;
    double ratio;
};

// Ratios as the guidelines' formula gives them, to two decimals (published figures where there are
// any: #767676 is the lightest grey that passes on white, #777777 the darkest that fails).
const RatioCase RATIOS[] = {
    {BLACK, WHITE, 21.0},
    {WHITE, BLACK, 21.0},
    {WHITE, WHITE, 1.0},
    {{0x77, 0x77, 0x77, 255}, WHITE, 4.48},
    {{0x76, 0x76, 0x76, 255}, WHITE, 4.54},
    {{0x59, 0x59, 0x59, 255}, WHITE, 7.00},
    {{255, 0, 0, 255}, WHITE, 4.00},
    {{0, 0, 255, 255}, WHITE, 8.59},
    {{0, 255, 0, 255}, BLACK, 15.30},
    {{212, 212, 212, 255}, DARK_PAGE, 11.25},
    {{55, 148, 255, 255}, DARK_PAGE, 5.43},
    {{0, 0, 128, 255}, DARK_PAGE, 1.04},
    {{26, 95, 180, 255}, WHITE, 6.29},
};

// Black and white appear in both orders because the ratio must not depend on which colour is the
// text: (1 + 0.05) / (0 + 0.05) = 21 either way. The tolerance of 0.005 is half a unit in the
// table's last decimal.
TEST(Contrast, RatiosFollowTheGuidelinesFormula) {
    for (const RatioCase& c : RATIOS) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.a.r) << "," << int(c.a.g) << "," << int(c.a.b) << " on " << int(c.b.r)
                     << "," << int(c.b.g) << "," << int(c.b.b));
        EXPECT_NEAR(text::contrast_ratio(c.a, c.b), c.ratio, 0.005);
    }
    EXPECT_DOUBLE_EQ(text::relative_luminance(BLACK), 0.0);
    EXPECT_DOUBLE_EQ(text::relative_luminance(WHITE), 1.0);
}

// The hue in degrees and the lightness of HSL.
struct HueLightness {
    double hue = 0;
    double lightness = 0;
};
HueLightness hue_lightness(Color c) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    // A grey has no hue, so it keeps 0 here.
    HueLightness out{0, (max + min) / 2};
    const double d = max - min;
    if (d > 0) {
        // Adding 6 before the remainder keeps hues just below red positive: r = 1, g = 0, b = 0.5
        // gives 5.5, or 330 degrees, instead of -30. Navy takes the last branch, 0 + 4, and comes
        // out at 240.
        double h = max == r   ? std::fmod((g - b) / d + 6.0, 6.0)
                   : max == g ? (b - r) / d + 2.0
                              : (r - g) / d + 4.0;
        out.hue = h * 60.0;
    }
    return out;
}

struct AdjustCase {
    const char* what;
    Color text;
    Color behind;
    bool lighter; // whether the lightness goes up
};

// Every pair must start below READABLE_CONTRAST. White on white can only go darker and black on
// black only lighter; against the grey 118, text at 140 is expected to go up and text at 100 down,
// each staying on its own side.
const AdjustCase ADJUSTED[] = {
    {"navy link on the dark page", {0, 0, 128, 255}, DARK_PAGE, true},
    {"dark red heading on the dark page", {128, 0, 0, 255}, DARK_PAGE, true},
    {"mid green on the dark page", {0, 128, 0, 255}, DARK_PAGE, true},
    {"light yellow text on a yellow highlight", {255, 255, 200, 255}, {255, 255, 0, 255}, false},
    {"light blue link on a light cell", {55, 148, 255, 255}, {240, 240, 240, 255}, false},
    {"white text on a white cell", WHITE, WHITE, false},
    {"black text on black", BLACK, BLACK, true},
    {"grey on mid grey", {140, 140, 140, 255}, {118, 118, 118, 255}, true},
    {"dark grey on mid grey", {100, 100, 100, 255}, {118, 118, 118, 255}, false},
};

TEST(Contrast, TooFaintTextChangesItsLightnessOnlyUntilItReadsWell) {
    for (const AdjustCase& c : ADJUSTED) {
        SCOPED_TRACE(c.what);
        // A pair that already reads well would be returned unchanged and prove nothing about the
        // adjustment.
        ASSERT_LT(text::contrast_ratio(c.text, c.behind), text::READABLE_CONTRAST);
        const Color shown = text::with_contrast(c.text, c.behind);
        EXPECT_GE(text::contrast_ratio(shown, c.behind), text::READABLE_CONTRAST);
        // No further than needed: the ratio lands just above the mark.
        EXPECT_LT(text::contrast_ratio(shown, c.behind), text::READABLE_CONTRAST + 0.35);
        EXPECT_EQ(shown.a, c.text.a);
        const HueLightness before = hue_lightness(c.text);
        const HueLightness after = hue_lightness(shown);
        EXPECT_EQ(after.lightness > before.lightness, c.lighter);
        // Greys are skipped because their hue of 0 is only a placeholder. The 3 degrees leave room
        // for rounding to whole channel values.
        if (c.text.r != c.text.g || c.text.g != c.text.b) {
            EXPECT_NEAR(after.hue, before.hue, 3.0);
        }
    }
}

TEST(Contrast, TextThatReadsWellKeepsItsColour) {
    const Color kept[][2] = {{{212, 212, 212, 255}, DARK_PAGE},
                             {{55, 148, 255, 255}, DARK_PAGE},
                             {BLACK, {250, 220, 90, 255}},
                             {{0x76, 0x76, 0x76, 255}, WHITE}};
    for (const auto& pair : kept) {
        // Exact equality, even for #767676 on white, which passes narrowly at 4.54.
        EXPECT_EQ(text::with_contrast(pair[0], pair[1]), pair[0]);
    }
}

TEST(Contrast, AskingMoreThanEitherEndGivesTheBetterEnd) {
    // Against mid grey neither white (4.54:1) nor black (4.62:1) reaches 7:1.
    const Color mid{118, 118, 118, 255};
    EXPECT_EQ(text::with_contrast({100, 100, 100, 255}, mid, 7.0), BLACK);
}

TEST(Contrast, TranslucentPaintIsSeenMixedWithWhatIsBelow) {
    EXPECT_EQ(text::composite({255, 255, 255, 255}, BLACK), WHITE);
    EXPECT_EQ(text::composite({255, 255, 255, 0}, BLACK), BLACK);
    // Red at alpha 128 over black gives 255 * 128 / 255 = 128, and the result is opaque.
    EXPECT_EQ(text::composite({255, 0, 0, 128}, BLACK), (Color{128, 0, 0, 255}));
}

} // namespace
