#include "text/segments.hpp"

#include <gtest/gtest.h>

using text::grapheme_boundaries;
using text::word_boundaries;
using V = std::vector<std::size_t>;

TEST(Segments, WordBoundaries) {
    EXPECT_EQ(word_boundaries("hello world"), (V{0, 5, 6, 11}));
    EXPECT_EQ(word_boundaries("a.b"), (V{0, 3})); // a full stop between letters joins them
    EXPECT_EQ(word_boundaries("abc, def"), (V{0, 3, 4, 5, 8}));
    EXPECT_EQ(word_boundaries("  abc"), (V{0, 2, 5}));
    EXPECT_EQ(word_boundaries(""), (V{0}));
    EXPECT_EQ(word_boundaries("\xC3\xA9t\xC3\xA9 x"), (V{0, 3, 4, 5})); // counts scalar values
}

TEST(Segments, GraphemeClusters) {
    // "e" with a combining acute, then an emoji with a skin-tone modifier, then "x".
    EXPECT_EQ(grapheme_boundaries("e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx"), (V{0, 2, 4, 5}));
    EXPECT_EQ(grapheme_boundaries("\r\n"), (V{0, 2}));
    EXPECT_EQ(grapheme_boundaries("a\xFF"), (V{0, 1, 2}));
}
