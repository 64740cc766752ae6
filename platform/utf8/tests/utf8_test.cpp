/*
 * Checks the UTF-8 helpers against fixed byte strings: decoding at one position, replacing invalid
 * bytes, validity, counting, offsets, encoding and hex digits. The tests share only the
 * replacement string R, so they can run in any order. Short literals pin down the edge cases, and
 * one long generated text compares counting and offsets with a plain byte-by-byte reckoning.
 */
#include "utf8/utf8.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// A std::string rather than a literal, so that the expected texts can be joined with +.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

TEST(Utf8, DecodeAtTellsCharactersFromMaximalInvalidSubparts) {
    struct Case {
        std::string text;
        char32_t scalar;
        std::size_t length;
        bool valid;
        // Set only when the text ends inside a so far valid sequence: E2 82 at the end is
        // truncated, while E2 82 followed by "x" is merely invalid, though both have length 2.
        bool truncated;
    };
    const Case cases[] = {
        {"a", U'a', 1, true, false},
        {"\xC3\xA9", 0xE9, 2, true, false},
        {"\xE2\x82\xAC", 0x20AC, 3, true, false},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true, false},
        {"\x80", 0xFFFD, 1, false, false},             // a stray continuation byte
        {"\xC0\xAF", 0xFFFD, 1, false, false},         // an overlong lead
        {"\xE0\x80\xAF", 0xFFFD, 1, false, false},     // overlong
        {"\xED\xA0\x80", 0xFFFD, 1, false, false},     // a surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false, false}, // above U+10FFFF
        {"\xF5", 0xFFFD, 1, false, false},
        {"\xE2\x82", 0xFFFD, 2, false, true},
        {"\xF0\x9F\x98", 0xFFFD, 3, false, true},
        {"\xE2\x82x", 0xFFFD, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const utf8::Decoded d = utf8::decode_at(c.text, 0);
        EXPECT_EQ(d.scalar, c.scalar);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.valid, c.valid);
        EXPECT_EQ(d.truncated, c.truncated);
    }
}

// The literals are split because a hex escape takes every hex digit after it: "\xC2b" would read
// as one escape.
TEST(Utf8, LossyReplacesEachMaximalInvalidSubpartOnce) {
    // The example of the Unicode standard's chapter on conformance.
    EXPECT_EQ(utf8::lossy("a\xF1\x80\x80\xE1\x80\xC2"
                          "b\x80"
                          "c\x80\xBF"
                          "d"),
              "a" + R + R + R + "b" + R + "c" + R + R + "d");
    EXPECT_EQ(utf8::lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    // After ED only 80 to 9F may follow, so A0 does not join it and each of the three bytes is
    // replaced alone.
    EXPECT_EQ(utf8::lossy("\xED\xA0\x80"), R + R + R);
    EXPECT_TRUE(utf8::is_valid("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(utf8::is_valid("caf\xC3"));
    EXPECT_FALSE(utf8::is_valid("\xC0\x80"));
}

// Unlike lossy, which replaces E2 82 once, append_chars gives two replacements for it.
TEST(Utf8, CharsGiveOneReplacementPerByteThatBeginsNoCharacter) {
    std::u32string chars;
    utf8::append_chars("a\xE2\x82"
                       "b\xC3\xA9\xF5",
                       chars);
    EXPECT_EQ(chars, (std::u32string{U'a', 0xFFFD, 0xFFFD, U'b', 0xE9, 0xFFFD}));
}

TEST(Utf8, CountsAndOffsetsAndEncodes) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8::count(text), 4u);
    EXPECT_EQ(utf8::byte_offset(text, 2), 3u);
    EXPECT_EQ(utf8::byte_offset(text, 4), text.size());
    std::string encoded;
    for (char32_t c : {U'a', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) {
        utf8::append(encoded, c);
    }
    EXPECT_EQ(encoded, text);
}

TEST(Utf8, CountsAndOffsetsOfLongTexts) {
    // Two-, three- and four-byte characters across the eight-byte steps of the walk.
    std::string text;
    std::vector<std::size_t> starts;
    const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "bc"};
    for (int i = 0; i < 300; ++i) {
        // Five steps take every piece once, in the order 0, 2, 4, 1, 3, adding 12 bytes and 6
        // characters.
        std::string_view piece = pieces[(i * 7) % 5];
        for (std::size_t k = 0; k < piece.size(); ++k) {
            // Continuation bytes have the form 10xxxxxx; any other byte starts a character.
            if ((static_cast<unsigned char>(piece[k]) & 0xC0) != 0x80) {
                starts.push_back(text.size() + k);
            }
        }
        text += piece;
    }
    EXPECT_EQ(utf8::count(text), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        ASSERT_EQ(utf8::byte_offset(text, i), starts[i]) << i;
    }
    EXPECT_EQ(utf8::byte_offset(text, starts.size()), text.size());
    // An index past the last character gives the text's size.
    EXPECT_EQ(utf8::byte_offset(text, starts.size() + 5), text.size());
    // Seven bytes cut the two-byte character starting at 6; its lead still counts, giving 5.
    EXPECT_EQ(utf8::count(std::string_view(text).substr(0, 7)),
              static_cast<std::size_t>(std::count_if(starts.begin(), starts.end(),
                                                     [](std::size_t s) { return s < 7; })));
}

TEST(Utf8, HexDigit) {
    // Includes the direct neighbours of the digit and letter ranges, to catch bounds that are off
    // by one.
    const std::pair<char, int> cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', -1},    {'G', -1},
        {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xC3', -1},
    };
    for (const auto& [c, value] : cases) {
        EXPECT_EQ(utf8::hex_digit(c), value) << static_cast<int>(c);
    }
}

} // namespace
