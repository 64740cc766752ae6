/*
 * Checks how list numbers become text in decimal, letters or Roman numerals, with the weight on
 * the edges of each scheme: zero, the step to another letter, and numbers too large for Roman
 * numerals.
 */
#include "lumo-core/style.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

using namespace lumo;

TEST(ListNumber, FormatsByFirstCharacter) {
    struct Case {
        std::uint64_t number;
        std::string_view format;
        std::string_view want;
    };
    // Only the first character of the format decides, so "A." gives no dot and "01" no padding.
    // Letters have no zero digit: 26 is z, 27 is aa, and 28 is 1 * 26 + 2, hence AB. Roman
    // numerals cover 1 to 3999 and fall back to decimal outside that range.
    const Case cases[] = {
        {3, "1", "3"},
        {3, "a", "c"},
        {28, "A", "AB"},
        {4, "i", "iv"},
        {1994, "I", "MCMXCIV"},
        {3999, "I", "MMMCMXCIX"},
        {4000, "I", "4000"},
        {4000, "i", "4000"},
        {0, "i", "0"},
        {12, "01", "12"},
        {0, "a", ""},
        {0, "A", ""},
        {5, "", ""},
        {0, "", ""},
        {1, "A.", "A"},
        {7, "1)", "7"},
        {7, "x", "7"},
        {0, "1", "0"},
        {26, "a", "z"},
        {27, "a", "aa"},
        {52, "a", "az"},
        {53, "a", "ba"},
        {702, "a", "zz"},
        {703, "a", "aaa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(style::format_list_number(c.number, c.format), c.want)
            << c.number << " " << c.format;
    }
}

TEST(ListNumber, RomanNumerals) {
    EXPECT_EQ(style::roman_number(4), "IV");
    EXPECT_EQ(style::roman_number(9), "IX");
    EXPECT_EQ(style::roman_number(14), "XIV");
    EXPECT_EQ(style::roman_number(40), "XL");
    EXPECT_EQ(style::roman_number(90), "XC");
    EXPECT_EQ(style::roman_number(400), "CD");
    EXPECT_EQ(style::roman_number(0), "0");
    EXPECT_EQ(style::roman_number(std::numeric_limits<std::uint64_t>::max()),
              "18446744073709551615");
}

TEST(ListNumber, LettersOfTheLargestNumber) {
    const std::string s = style::alphabetic_number(std::numeric_limits<std::uint64_t>::max(), 'a');
    // Thirteen letters reach only to about 2.6e18, and the largest 64-bit number is about 1.8e19,
    // so it takes fourteen.
    EXPECT_EQ(s.size(), 14u);
    for (char c : s) {
        EXPECT_TRUE(c >= 'a' && c <= 'z');
    }
    EXPECT_EQ(style::alphabetic_number(1, 'A'), "A");
    EXPECT_EQ(style::alphabetic_number(26, 'A'), "Z");
}
