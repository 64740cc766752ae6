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

TEST(Segments, ClusterAroundAByteIsFoundLocally) {
    // "a", "e" with a combining acute, a flag of two regional indicators, "b": bytes 0, 1-4,
    // 4-12, 12.
    const std::string text = "ae\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
                             "b";
    EXPECT_EQ(text::grapheme_cluster_at(text, 1), (text::ByteRange{1, 1}));
    EXPECT_EQ(text::grapheme_cluster_at(text, 2), (text::ByteRange{1, 4}));
    EXPECT_EQ(text::grapheme_cluster_at(text, 8), (text::ByteRange{4, 12}));
    EXPECT_EQ(text::grapheme_cluster_at(text, 6), (text::ByteRange{4, 12})); // inside a sequence
    EXPECT_EQ(text::grapheme_cluster_at(text, 13), (text::ByteRange{13, 13}));
    EXPECT_EQ(text::grapheme_cluster_at(text, 99), (text::ByteRange{13, 13}));
    EXPECT_EQ(text::next_grapheme_break(text, 1), 4u);
    EXPECT_EQ(text::next_grapheme_break(text, 4), 12u);
    EXPECT_EQ(text::next_grapheme_break(text, 13), 13u);
    EXPECT_EQ(text::prev_grapheme_break(text, 12), 4u);
    EXPECT_EQ(text::prev_grapheme_break(text, 8), 4u);
    EXPECT_EQ(text::prev_grapheme_break(text, 0), 0u);
    // Deep inside a long text the answer is the same as near its start.
    std::string long_text(300000, 'x');
    long_text += "e\xCC\x81y";
    EXPECT_EQ(text::grapheme_cluster_at(long_text, 300001), (text::ByteRange{300000, 300003}));
}
