/*
 * Checks the two-way mapping between the characters of laid-out text and the offsets of the model
 * behind it. Pushes append display text to a job together with spans: plain text maps one to one,
 * while an atomic push ties generated text to a model length of its own. The tests build a job in
 * display order, check its spans, and most then run tables of conversions each way. Indices past
 * the last span clamp to its end.
 */
#include "richedit/span_map.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using richedit::MappedLayoutJob;
using richedit::MappedSpan;
namespace span_map = richedit::span_map;

const text::TextFormat plain{};

struct Conversion {
    std::size_t from;
    std::size_t to;
};

void expect_display_to_model(const std::vector<MappedSpan>& spans,
                             const std::vector<Conversion>& table) {
    for (const Conversion& c : table) {
        EXPECT_EQ(span_map::display_to_model(spans, c.from), c.to) << "display " << c.from;
    }
}

void expect_model_to_display(const std::vector<MappedSpan>& spans,
                             const std::vector<Conversion>& table) {
    for (const Conversion& c : table) {
        EXPECT_EQ(span_map::model_to_display(spans, c.from), c.to) << "model " << c.from;
    }
}

TEST(SpanMap, NoSpansMapEverythingToZero) {
    const std::vector<MappedSpan> none;
    expect_display_to_model(none, {{0, 0}, {1, 0}, {99, 0}});
    expect_model_to_display(none, {{0, 0}, {1, 0}, {99, 0}});
}

TEST(SpanMap, PlainPushesMergeAndCountScalarValues) {
    MappedLayoutJob job;
    span_map::push_text(job, "x", plain);
    span_map::push_text(job, "x", plain);
    span_map::push_text(job, "", plain);
    span_map::push_text(job, "\xc3\xa4\xe2\x82\xac", plain); // two characters, five bytes
    ASSERT_EQ(job.spans.size(), 1u);
    // The fields are display start and end, model start and end, then the atomic flag. Both sides
    // count 4 although the text has 7 bytes, and model 7 clamps to 4.
    EXPECT_EQ(job.spans[0], (MappedSpan{0, 4, 0, 4, false}));
    EXPECT_EQ(job.job.text, "xx\xc3\xa4\xe2\x82\xac");
    expect_display_to_model(job.spans, {{0, 0}, {3, 3}, {4, 4}, {10, 4}});
    expect_model_to_display(job.spans, {{0, 0}, {4, 4}, {7, 4}});
}

TEST(SpanMap, NoteCitationBetweenTexts) {
    MappedLayoutJob job;
    span_map::push_text(job, "ab", plain);
    span_map::push_atomic(job, "1", 0, plain);
    span_map::push_text(job, "cd", plain);
    const std::vector<MappedSpan> expected{
        {0, 2, 0, 2, false}, {2, 3, 2, 2, true}, {3, 5, 2, 4, false}};
    ASSERT_EQ(job.spans, expected);
    EXPECT_EQ(job.job.text, "ab1cd");
    // Both sides of the "1" give 2. Display 4 is one character past it, so it gives 2 + (4 - 3) =
    // 3.
    expect_display_to_model(job.spans, {{0, 0}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {50, 4}});
    // The seam before generated text maps in front of it.
    expect_model_to_display(job.spans, {{2, 2}, {3, 4}, {4, 5}, {9, 5}});
}

TEST(SpanMap, LongSpaceRunIsAtomic) {
    MappedLayoutJob job;
    span_map::push_text(job, "a", plain);
    span_map::push_atomic(job, std::string(256, ' '), 300, plain);
    span_map::push_text(job, "b", plain);
    ASSERT_EQ(job.spans.size(), 3u);
    EXPECT_EQ(job.spans[1], (MappedSpan{1, 257, 1, 301, true}));
    // Inside the run: the nearer end, the exact middle going to the start.
    expect_display_to_model(job.spans, {{1, 1}, {101, 1}, {129, 1}, {130, 301}, {201, 301}});
    // This direction does not pick the nearer end: model 2, just inside the run, already goes to
    // the display end, 257.
    expect_model_to_display(job.spans, {{1, 1}, {2, 257}, {150, 257}, {301, 257}, {302, 258}});
}

TEST(SpanMap, TabSnapsToNearerEnd) {
    MappedLayoutJob job;
    span_map::push_atomic(job, "    ", 1, plain);
    ASSERT_EQ(job.spans, (std::vector<MappedSpan>{{0, 4, 0, 1, true}}));
    expect_display_to_model(job.spans, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}});
    expect_model_to_display(job.spans, {{0, 0}, {1, 4}});
}

TEST(SpanMap, EmptyParagraphSpace) {
    MappedLayoutJob job;
    span_map::push_atomic(job, " ", 0, plain);
    expect_display_to_model(job.spans, {{0, 0}, {1, 0}});
    // The space has no model length, so model 1 is past the end and clamps to display 1.
    expect_model_to_display(job.spans, {{0, 0}, {1, 1}});
}

TEST(SpanMap, HiddenModelContentAndEmptyPushes) {
    MappedLayoutJob job;
    span_map::push_atomic(job, "", 0, plain);
    EXPECT_TRUE(job.spans.empty());
    EXPECT_TRUE(job.job.text.empty());
    span_map::push_text(job, "ab", plain);
    span_map::push_atomic(job, "", 3, plain); // hidden model content
    span_map::push_text(job, "c", plain);
    ASSERT_EQ(job.spans.size(), 3u);
    EXPECT_EQ(job.spans[1], (MappedSpan{2, 2, 2, 5, true}));
    EXPECT_EQ(job.job.text, "abc");
    // A zero-width atomic span is never chosen from the display side.
    expect_display_to_model(job.spans, {{1, 1}, {2, 5}, {3, 6}});
    expect_model_to_display(job.spans, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 3}});
}

TEST(SpanMap, AtomicAfterAtomicDoesNotMerge) {
    MappedLayoutJob job;
    span_map::push_atomic(job, "    ", 1, plain);
    span_map::push_atomic(job, "    ", 1, plain);
    span_map::push_text(job, "a", plain);
    span_map::push_text(job, "b", plain);
    // Kept apart, the seam at display 4 can map to model 1. A merged span of 8 spaces would have 4
    // as its middle and snap it to 0, losing the stop between the two.
    const std::vector<MappedSpan> expected{
        {0, 4, 0, 1, true}, {4, 8, 1, 2, true}, {8, 10, 2, 4, false}};
    EXPECT_EQ(job.spans, expected);
}

} // namespace
