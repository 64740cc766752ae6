/*
 * Checks how lumo::value turns attribute text into numbers, lengths, page sides and colours. The
 * parsers are driven by tables that pair a text with an expected optional, where an empty optional
 * means the text is refused, and floats are compared exactly, without a tolerance. The side reader
 * gets hand-built attribute lists and a Sides that it updates in place, so its checks also show
 * which earlier values survive.
 */
#include "lumo-core/value.hpp"
#include "lumo-core/xml.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace lumo;

namespace {

// Goes through new_qname with the Fo tag, so an attribute list can be built without parsing any
// XML.
Attribute fo(std::string_view local, std::string_view v) {
    return {ns::new_qname("fo", local, Ns::Fo), std::string(v)};
}

} // namespace

TEST(ParseNumber, DecimalSyntaxOnly) {
    struct Case {
        std::string_view text;
        std::optional<float> want;
    };
    // 1e-50 underflows to zero and is accepted, while 1e39 is above the largest float, about
    // 3.4e38, and is refused. Blanks around the number are refused here, though the length table
    // accepts them.
    const Case cases[] = {
        {"1", 1.0f},
        {"1.", 1.0f},
        {".5", 0.5f},
        {"1.25", 1.25f},
        {"+2", 2.0f},
        {"-2", -2.0f},
        {"1e2", 100.0f},
        {"1E-2", 0.01f},
        {"-.5e+1", -5.0f},
        {"1e-50", 0.0f},
        {"", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"1e", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"1e39", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value::parse_number(c.text), c.want) << c.text;
    }
}

TEST(ParseLength, UnitsAndExactFloats) {
    struct Case {
        std::string_view text;
        std::optional<float> want;
    };
    // Results are in points, so 1in is 72 and 10px is 7.5. A unit is required even for 0, and only
    // its lower-case form counts.
    const Case cases[] = {
        {"12pt", 12.0f},          {" 1in ", 72.0f},
        {"1 cm", 28.346457f},     {"21cm", 595.27557f},
        {"29.7cm", 841.88983f},   {"2cm", 56.692913f},
        {"10mm", 28.346457f},     {"10px", 7.5f},
        {"2pc", 24.0f},           {"-1pt", -1.0f},
        {"12PT", std::nullopt},   {"12", std::nullopt},
        {"0", std::nullopt},      {"pt", std::nullopt},
        {"p", std::nullopt},      {"50%", std::nullopt},
        {"1em", std::nullopt},    {"auto", std::nullopt},
        {"infpt", std::nullopt},  {"nanin", std::nullopt},
        {"3e38in", std::nullopt}, // finite number, infinite length
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value::parse_length(c.text), c.want) << c.text;
    }
    // Computed as number * 72 / 2.54 in 32-bit floats, to the last bit.
    EXPECT_EQ(value::parse_length("21cm"), 21.0f * 72.0f / 2.54f);
    EXPECT_EQ(value::parse_length("1cm"), 28.346457f);
}

TEST(ReadSides, ShorthandThenSides) {
    Sides s;
    // The unreadable margin-left keeps the 1cm that the shorthand gave it.
    value::read_sides({fo("margin", "1cm"), fo("margin-left", "bad")}, "margin", s);
    EXPECT_EQ(s, (Sides{28.346457f, 28.346457f, 28.346457f, 28.346457f}));

    Sides t{1.0f, std::nullopt, 3.0f, std::nullopt};
    // Sides lists left, right, top, bottom. Top goes from 3 to 72 and right becomes 2; the
    // two-value shorthand is not one length, so left keeps 1 and bottom stays unset.
    value::read_sides({fo("margin-top", "1in"), fo("margin-right", "2pt"), fo("margin", "1cm 2cm")},
                      "margin", t);
    EXPECT_EQ(t, (Sides{1.0f, 2.0f, 72.0f, std::nullopt}));

    Sides p;
    value::read_sides({fo("margin", "1pt"), fo("padding-bottom", "4pt")}, "padding", p);
    EXPECT_EQ(p, (Sides{std::nullopt, std::nullopt, std::nullopt, 4.0f}));
}

TEST(ParseColor, HashAndThreePairs) {
    struct Case {
        std::string_view text;
        std::optional<Rgb> want;
    };
    // A pair may be a plus sign and one digit, so +f reads as 15. The rows with a two-byte
    // character have the right length in bytes but not six hex characters.
    const Case cases[] = {
        {"#FF8000", Rgb{255, 128, 0}},
        {" #ff8000 ", Rgb{255, 128, 0}},
        {"#+f+f+f", Rgb{15, 15, 15}},
        {"#000000", Rgb{0, 0, 0}},
        {"#ff80", std::nullopt},
        {"#ff800g", std::nullopt},
        {"#ff8000ff", std::nullopt},
        {"ff8000", std::nullopt},
        {"transparent", std::nullopt},
        {"red", std::nullopt},
        {"#fff", std::nullopt},
        {"#+-+f+f", std::nullopt},
        {"#\xC3\xA9"
         "0000",
         std::nullopt},
        {"#0000\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value::parse_color(c.text), c.want) << c.text;
    }
}
