// The page's text selection outside the editor: which part of each paragraph it covers.

#include "flow/flow_internal.hpp"

#include <gtest/gtest.h>

namespace {

using lumo::flow::selected_part;
using lumo::flow::TextSelection;
using Part = std::optional<std::pair<std::size_t, std::size_t>>;

// paragraph_end is the last offset of the paragraph, where the part stops when the selection runs
// on into a later one.
struct PartCase {
    const char* name;
    TextSelection selection;
    richedit::BlockPath path;
    std::size_t paragraph_end;
    Part expected;
};

const TextSelection MIDDLE_1_TO_MIDDLE_3{{{1}, 2}, {{3}, 4}};
const TextSelection MIDDLE_3_TO_MIDDLE_1{{{3}, 4}, {{1}, 2}}; // the anchor after the cursor

// Whichever end is the anchor, the parts come out the same. Path {2, 0, 1} sorts between {1} and
// {3}, so the nested paragraph is covered whole. A part that would be empty is nullopt, not a pair
// of equal offsets: a start of 30 in a paragraph that now ends at 10 leaves nothing, and so does a
// paragraph that ends at 0.
const PartCase PART_CASES[] = {
    {"before", MIDDLE_1_TO_MIDDLE_3, {0}, 10, std::nullopt},
    {"first", MIDDLE_1_TO_MIDDLE_3, {1}, 10, Part{{2, 10}}},
    {"between", MIDDLE_1_TO_MIDDLE_3, {2}, 10, Part{{0, 10}}},
    {"nested between", MIDDLE_1_TO_MIDDLE_3, {2, 0, 1}, 7, Part{{0, 7}}},
    {"last", MIDDLE_1_TO_MIDDLE_3, {3}, 10, Part{{0, 4}}},
    {"after", MIDDLE_1_TO_MIDDLE_3, {4}, 10, std::nullopt},
    {"backwards first", MIDDLE_3_TO_MIDDLE_1, {1}, 10, Part{{2, 10}}},
    {"backwards between", MIDDLE_3_TO_MIDDLE_1, {2}, 10, Part{{0, 10}}},
    {"backwards last", MIDDLE_3_TO_MIDDLE_1, {3}, 10, Part{{0, 4}}},
    {"one paragraph backwards", {{{1}, 7}, {{1}, 3}}, {1}, 10, Part{{3, 7}}},
    {"collapsed", {{{1}, 3}, {{1}, 3}}, {1}, 10, std::nullopt},
    {"past a shortened paragraph", {{{1}, 30}, {{2}, 1}}, {1}, 10, std::nullopt},
    {"empty paragraph between", MIDDLE_1_TO_MIDDLE_3, {2}, 0, std::nullopt},
};

TEST(PageSelection, CoversTheParagraphsBetweenItsEndsInDocumentOrder) {
    for (const PartCase& c : PART_CASES) {
        EXPECT_EQ(selected_part(c.selection, c.path, c.paragraph_end), c.expected) << c.name;
    }
}

} // namespace
