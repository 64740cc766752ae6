// Cursor movement over a model of plain blocks, with the blocks of the previous frame laid out
// with the built-in fonts.

#include "editor_test_support.hpp"
#include "richedit/movement.hpp"
#include "text/segments.hpp"

#include <gtest/gtest.h>

namespace {

using namespace editor_test;
using richedit::editor::move_by_page;
using richedit::editor::move_horizontally;
using richedit::editor::move_to_document_edge;
using richedit::editor::move_to_row_edge;
using richedit::editor::move_vertically;
using richedit::editor::next_position;
using richedit::editor::prev_position;
using richedit::editor::row_boundary;
using richedit::editor::select_all;

// Wraps a single index as the block's path. Offsets count characters, not bytes: a Hebrew letter
// is one, an e with a combining accent two.
EditorPosition at(std::size_t block, std::size_t offset) {
    return {{block}, offset};
}

// Passing false collapses the selection onto p, dropping any older anchor. The tests set
// prefer_next_row and column after this call, so their starting values do not depend on what
// set_cursor leaves there.
void place(EditorState& state, EditorPosition p) {
    richedit::editor::set_cursor(state, std::move(p), false);
}

// The last argument asks for a step by word. Crossing into a neighbour uses up the whole step in
// either mode: from the end of "ab" a word step stops at (1, 0) and does not run on to the end of
// "cd".
TEST(Movement, EndsOfBlocksAndOfTheDocument) {
    FakeModel model{{{{0}, "ab"}, {{1}, "cd"}}};
    EXPECT_EQ(next_position(model, at(1, 2), false), at(1, 2)); // end of the last block
    EXPECT_EQ(prev_position(model, at(0, 0), false), at(0, 0)); // start of the first
    EXPECT_EQ(next_position(model, at(0, 2), false), at(1, 0));
    EXPECT_EQ(prev_position(model, at(1, 0), false), at(0, 2));
    EXPECT_EQ(next_position(model, at(0, 2), true), at(1, 0));
    EXPECT_EQ(prev_position(model, at(1, 0), true), at(0, 2));
    // A path that is no block: nothing to step through.
    EXPECT_EQ(next_position(model, at(7, 0), false), at(7, 0));
}

TEST(Movement, WordBoundaries) {
    struct Case {
        std::string text;
        std::size_t from;
        bool forward;
        std::size_t to;
    };
    const std::string long_word(1000, 'w');
    // Forward stops at the end of a word, backward at the start of one, and blanks and punctuation
    // on the way are skipped. From 1 in "a.b.c" the dot is passed and b ends at 3. The last text
    // has 3 + 1000 + 1 + 1000 = 2004 characters, so its second long word begins at 1004.
    const Case cases[] = {
        {"hello world", 0, true, 5},
        {"hello world", 5, true, 11},
        {"hello world", 11, false, 6},
        {"hello world", 6, false, 0},
        {"a.b", 0, true, 1},
        {"abc, def", 0, true, 3},
        {"  abc", 0, true, 5},
        {"a.b.c", 1, true, 3},
        {"abc", 3, true, 3},
        {"abc", 0, false, 0},
        // Longer than the window looked at first: it grows until the answer is certain.
        {long_word + ", x", 0, true, 1000},
        {"x, " + long_word, 1003, false, 3},
        {"x, " + long_word + " " + long_word, 2004, false, 1004},
    };
    for (const Case& c : cases) {
        FakeModel model{{{{0}, c.text}}};
        const EditorPosition got = c.forward ? next_position(model, at(0, c.from), true)
                                             : prev_position(model, at(0, c.from), true);
        EXPECT_EQ(got, at(0, c.to)) << c.text.substr(0, 20) << " from " << c.from;
    }
}

TEST(Movement, WordStepsInALongParagraphMatchTheWholeText) {
    std::string words;
    for (int i = 0; i < 400; ++i) {
        words += "word ";
    }
    FakeModel plain{{{{0}, words}}};
    // Word k runs from 5k to 5k + 4. The largest k is 398 because the second check needs a
    // following word: 5 * 398 + 9 = 1999 is the end of the last one, with a single space after it.
    for (std::size_t k : {0u, 1u, 57u, 398u}) {
        EXPECT_EQ(next_position(plain, at(0, 5 * k), true), at(0, 5 * k + 4));
        EXPECT_EQ(next_position(plain, at(0, 5 * k + 4), true), at(0, 5 * k + 9));
        EXPECT_EQ(prev_position(plain, at(0, 5 * k + 5), true), at(0, 5 * k));
        EXPECT_EQ(prev_position(plain, at(0, 5 * k + 2), true), at(0, 5 * k));
    }
    EXPECT_EQ(prev_position(plain, at(0, 2000), true), at(0, 1995));

    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += i % 7 == 0 ? "end. Next" : "word";
        text += i % 5 == 0 ? ", " : " ";
    }
    FakeModel model{{{{0}, text}}};
    // Every stop going forward is a stop going back, and both walk the whole text.
    std::vector<std::size_t> forward{0};
    while (forward.back() < text.size()) {
        forward.push_back(next_position(model, at(0, forward.back()), true).offset);
        // A step that fails to advance would keep this loop running for ever, so the assertion is
        // fatal. The list starts with 0, which gives the first push an element to be compared
        // with.
        ASSERT_GT(forward.back(), forward[forward.size() - 2]);
    }
    std::size_t back = text.size();
    std::size_t steps = 0;
    while (back > 0) {
        const std::size_t prev = prev_position(model, at(0, back), true).offset;
        ASSERT_LT(prev, back);
        back = prev;
        ++steps;
    }
    // 58 of the 400 rounds add two words, 458 in all. A walk that skipped whole stretches would
    // still advance at each step, but would fall short of these bounds.
    EXPECT_GT(steps, 400u);
    EXPECT_GT(forward.size(), 400u);
}

TEST(Movement, CharactersStepByCluster) {
    struct Case {
        const char* name;
        std::string cluster;
        std::size_t chars;
    };
    const Case cases[] = {
        {"e and a combining acute", "e\xCC\x81", 2},
        {"a flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},
        {"a family emoji",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 5},
        {"Hangul jamo", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 3},
    };
    for (const Case& c : cases) {
        FakeModel model{{{{0}, "a" + c.cluster + "b"}}};
        // The cluster begins at 1, behind the "a"; the flag ends at 3, the family emoji at 6. Each
        // cluster has at least two characters, so offset 2 below is inside it in all the cases.
        const std::size_t after = 1 + c.chars;
        EXPECT_EQ(next_position(model, at(0, 1), false), at(0, after)) << c.name;
        EXPECT_EQ(prev_position(model, at(0, after), false), at(0, 1)) << c.name;
        EXPECT_EQ(next_position(model, at(0, after), false), at(0, after + 1)) << c.name;
        // From inside the cluster (a position left by an edit elsewhere), out to its ends.
        EXPECT_EQ(next_position(model, at(0, 2), false), at(0, after)) << c.name;
        EXPECT_EQ(prev_position(model, at(0, 2), false), at(0, 1)) << c.name;
    }
}

// Forward means towards higher offsets, whatever side the letters are drawn on. The words span 0
// to 4 and 5 to 9, and the end of the row is likewise its last stored offset, 9.
TEST(Movement, HebrewMovesInLogicalOrder) {
    // "shalom olam": two words of four letters, stepped in the order they are stored.
    const std::string text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
    FakeModel model{{{{0}, text}}};
    EXPECT_EQ(next_position(model, at(0, 0), false), at(0, 1));
    EXPECT_EQ(next_position(model, at(0, 0), true), at(0, 4));
    EXPECT_EQ(next_position(model, at(0, 4), true), at(0, 9));
    EXPECT_EQ(prev_position(model, at(0, 9), true), at(0, 5));
    EditorState state;
    state.blocks[{0}] = lay_out({{text}}, {0, 0}, 0);
    EXPECT_EQ(row_boundary(state, model, at(0, 2), true), at(0, 9));
    EXPECT_EQ(row_boundary(state, model, at(0, 2), false), at(0, 0));
}

TEST(Movement, LeftAndRightCollapseFirstAndExtendWithShift) {
    FakeModel model{{{{0}, "abcdef"}}};
    EditorState state;
    // The pair is anchor, then cursor, so this range runs backwards. A plain arrow goes to the
    // lower or higher end, wherever the cursor is, and takes no further step: left gives 2, not 1.
    // With the last flag set the anchor stays at 4 and the cursor steps to 1.
    state.selection = EditorSelection{at(0, 4), at(0, 2)};
    move_horizontally(state, model, false, false, false);
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 2), at(0, 2)}));
    state.selection = EditorSelection{at(0, 4), at(0, 2)};
    move_horizontally(state, model, true, false, false);
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 4), at(0, 4)}));
    state.selection = EditorSelection{at(0, 4), at(0, 2)};
    move_horizontally(state, model, false, false, true);
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 4), at(0, 1)}));
    // The range from 4 to 1 is still selected, so the next press merely collapses it; the row
    // preference and the last edit are reset even then.
    state.prefer_next_row = true;
    state.last_edit = EditKind::Typing;
    move_horizontally(state, model, true, false, false);
    EXPECT_FALSE(state.prefer_next_row);
    EXPECT_EQ(state.last_edit, EditKind::None);
}

TEST(Movement, HomeAndEndAtAWrapPoint) {
    FakeModel model{{{{0}, "aaa bbb ccc"}}};
    EditorState state;
    // Measures two words in the built-in font and allows one unit more as the wrap width, so that
    // "ccc" moves to a second row. With a single row, offset 8 would be no wrap point, hence the
    // fatal check.
    const float two_words = lay_out({{"aaa bbb"}}, {0, 0}, 0).text_layout->size().x;
    state.blocks[{0}] = lay_out({{"aaa bbb ccc"}}, {0, 0}, 0, two_words + 1);
    ASSERT_EQ(state.blocks[{0}].text_layout->rows.size(), 2u);
    // Offset 8 ends the first row and starts the second.
    place(state, at(0, 8));
    // The flag decides which row an offset on the wrap belongs to. When it is set, End goes from 8
    // to 11; when it is clear, End stays at 8 and Home goes to 0.
    state.prefer_next_row = true;
    move_to_row_edge(state, model, true, false);
    EXPECT_EQ(state.selection->cursor, at(0, 11));
    EXPECT_FALSE(state.prefer_next_row);
    place(state, at(0, 8));
    state.prefer_next_row = true;
    move_to_row_edge(state, model, false, true);
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 8), at(0, 8)}));
    // Home found the cursor already at the start of the second row. The flag has to survive, or
    // offset 8 would count as the end of the first row.
    EXPECT_TRUE(state.prefer_next_row);
    place(state, at(0, 8));
    state.prefer_next_row = false;
    move_to_row_edge(state, model, false, false);
    EXPECT_EQ(state.selection->cursor, at(0, 0));
    state.prefer_next_row = false;
    EXPECT_EQ(row_boundary(state, model, at(0, 8), true), at(0, 8));
    // Not laid out: the block's ends.
    state.blocks.clear();
    EXPECT_EQ(row_boundary(state, model, at(0, 5), true), at(0, 11));
    EXPECT_EQ(row_boundary(state, model, at(0, 5), false), at(0, 0));
}

TEST(Movement, AtomicSpans) {
    struct Case {
        const char* name;
        // Display text with an optional model length; a piece without one is plain. The model
        // lengths must add up to model_text, as in 1 + 300 + 1 = 302.
        std::vector<Piece> pieces;
        std::string model_text;
        std::size_t end;
        std::size_t down_display; // a display index in the atomic stretch, and where Down lands
        std::size_t down_offset;
    };
    const std::string spaces300(300, ' ');
    // The tab is shown at display 2 to 6 and stands for model 2 to 3, so display 3 gives 2 and
    // display 5 gives 3. The long run covers display 1 to 257 for model 1 to 301; 200 is past its
    // middle, 129, and gives 301. A citation has no model length, so both its ends are 2.
    const Case cases[] = {
        {"tab, one space in", {{"ab"}, {"    ", 1}, {"cd"}}, "ab\tcd", 5, 3, 2},
        {"tab, three spaces in", {{"ab"}, {"    ", 1}, {"cd"}}, "ab\tcd", 5, 5, 3},
        {"note citation", {{"ab"}, {"1", 0}, {"cd"}}, "abcd", 4, 3, 2},
        {"citation at the end", {{"ab"}, {"1", 0}}, "ab", 2, 3, 2},
        {"300 spaces",
         {{"x"}, {std::string(256, ' '), 300}, {"y"}},
         "x" + spaces300 + "y",
         302,
         200,
         301},
        {"empty paragraph", {{" ", 0}}, "", 0, 1, 0},
    };
    for (const Case& c : cases) {
        FakeModel model{{{{0}, "above"}, {{1}, c.model_text}}};
        EditorState state;
        state.blocks[{0}] = lay_out({{"above"}}, {0, 0}, 0);
        state.blocks[{1}] = lay_out(c.pieces, {0, 40}, 1);
        EXPECT_EQ(row_boundary(state, model, at(1, 1), true), at(1, c.end)) << c.name;
        EXPECT_EQ(row_boundary(state, model, at(1, 1), false), at(1, 0)) << c.name;
        // Down from above at the x of a point inside the generated text: to its nearer end.
        const text::Galley& lower = *state.blocks[{1}].text_layout;
        place(state, at(0, 0));
        // The block sits at x 0, so the galley's own x can serve as the column. Setting it makes
        // Down aim at this point and not at the x of the cursor.
        state.column = lower.cursor_rect(c.down_display, false).min.x;
        move_vertically(state, model, true, false);
        EXPECT_EQ(state.selection->cursor, at(1, c.down_offset)) << c.name;
    }
}

TEST(Movement, DownThreeTimesKeepsTheColumnOverAShortRow) {
    // The rows begin at 0, 11, 14 and 25, so column 8 is offset 22 in the third row and 33 in the
    // fourth.
    const std::string text = "abcdefghij\nab\nabcdefghij\nabcdefghij";
    FakeModel model{{{{0}, text}}};
    EditorState state;
    state.blocks[{0}] = lay_out({{text}}, {10, 10}, 0);
    place(state, at(0, 8));
    move_vertically(state, model, true, false);
    EXPECT_EQ(state.selection->cursor, at(0, 13)); // the end of "ab"
    const std::optional<float> column = state.column;
    ASSERT_TRUE(column);
    // The x of offset 13 would lead to 16. Reaching 22 shows that the stored column is that of the
    // starting point, not of the short row.
    move_vertically(state, model, true, false);
    EXPECT_EQ(state.selection->cursor, at(0, 22));
    move_vertically(state, model, true, true);
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 22), at(0, 33)}));
    EXPECT_EQ(state.column, column);
    // Any other move forgets the column.
    move_horizontally(state, model, false, false, false);
    EXPECT_FALSE(state.column);
}

TEST(Movement, UpAndDownAtTheEdgeOfABlock) {
    FakeModel model{{{{0}, "abc"}, {{1}, "abcde"}, {{2}, "ij"}}};
    struct Case {
        const char* name;
        std::vector<std::size_t> laid_out;
        EditorPosition from;
        bool down;
        EditorPosition to;
    };
    // Between laid-out blocks the x carries over, and the shared prefix "abc" makes equal offsets
    // meet. A neighbour without layout is entered at its near end: the start going down, the end
    // going up. Leaving a block that has no layout gives the next block's start going down, but
    // (0, 0) going up. Without a neighbour the cursor goes to the outer end of its own block.
    const Case cases[] = {
        {"down into a laid-out neighbour", {0, 1}, at(0, 3), true, at(1, 3)},
        {"up into a laid-out neighbour", {0, 1}, at(1, 2), false, at(0, 2)},
        {"down into a neighbour not laid out", {0}, at(0, 2), true, at(1, 0)},
        {"up into a neighbour not laid out", {1}, at(1, 2), false, at(0, 3)},
        {"down from the last block", {2}, at(2, 0), true, at(2, 2)},
        {"up from the first block", {0}, at(0, 2), false, at(0, 0)},
        {"down from a block not laid out", {}, at(1, 2), true, at(2, 0)},
        {"up from a block not laid out", {}, at(1, 2), false, at(0, 0)},
        {"down from the last block not laid out", {}, at(2, 1), true, at(2, 2)},
    };
    for (const Case& c : cases) {
        EditorState state;
        for (std::size_t b : c.laid_out) {
            state.blocks[{b}] = lay_out({{model.blocks[b].second}}, {5, 40.0f * float(b)}, b);
        }
        place(state, c.from);
        move_vertically(state, model, c.down, false);
        EXPECT_EQ(state.selection->cursor, c.to) << c.name;
    }
}

TEST(Movement, PageDownAndUp) {
    FakeModel model{{{{0}, "abcdef"}, {{1}, "abcdef"}, {{2}, "abcdef"}}};
    EditorState state;
    // The blocks below stand 100 units apart, so a page is exactly one block.
    state.page_height = 100;
    place(state, at(0, 3));
    // No laid-out blocks, or the cursor's block not laid out: nothing moves.
    EXPECT_FALSE(move_by_page(state, model, true, false));
    // Order 0 while it is the sole laid-out block; it becomes 1 below, when block 0 joins and
    // takes 0.
    state.blocks[{1}] = lay_out({{"abcdef"}}, {0, 100}, 0);
    EXPECT_FALSE(move_by_page(state, model, true, false));
    EXPECT_EQ(state.selection->cursor, at(0, 3));

    state.blocks[{0}] = lay_out({{"abcdef"}}, {0, 0}, 0);
    state.blocks[{1}].order = 1;
    state.blocks[{2}] = lay_out({{"abcdef"}}, {0, 200}, 2);
    ASSERT_TRUE(move_by_page(state, model, true, false));
    EXPECT_EQ(state.selection->cursor, at(1, 3));
    const std::optional<float> column = state.column;
    ASSERT_TRUE(column);
    ASSERT_TRUE(move_by_page(state, model, true, true));
    EXPECT_EQ(*state.selection, (EditorSelection{at(1, 3), at(2, 3)}));
    // Far beyond the last block: its nearest point, at the same column.
    ASSERT_TRUE(move_by_page(state, model, true, false));
    EXPECT_EQ(state.selection->cursor, at(2, 3));
    EXPECT_EQ(state.column, column);
    // The way back counts from where the cursor is, in block 2, not from the point past the end
    // that the last page down aimed at.
    ASSERT_TRUE(move_by_page(state, model, false, false));
    EXPECT_EQ(state.selection->cursor, at(1, 3));
}

TEST(Movement, DocumentEdgesAndSelectAll) {
    FakeModel empty;
    EditorState state;
    // Without blocks there is no position to take: both calls report false and leave the selection
    // unset.
    EXPECT_FALSE(move_to_document_edge(state, empty, false, false));
    EXPECT_FALSE(select_all(state, empty));
    EXPECT_FALSE(state.selection);

    FakeModel model{{{{0}, "ab"}, {{1}, "cde"}}};
    place(state, at(0, 1));
    EXPECT_TRUE(move_to_document_edge(state, model, true, true));
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 1), at(1, 3)}));
    EXPECT_TRUE(move_to_document_edge(state, model, false, false));
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 0), at(0, 0)}));
    EXPECT_TRUE(select_all(state, model));
    EXPECT_EQ(*state.selection, (EditorSelection{at(0, 0), at(1, 3)}));
}

TEST(Movement, PointsOfLaidOutTextLandOnClusterBoundaries) {
    const std::string text = "xe\xCC\x81y \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 "
                             "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7z";
    const LaidOutBlock block = lay_out({{text}}, {0, 0}, 0);
    // The text is one plain piece, so display indices and model offsets agree and both can be
    // looked up in this list. The accented e covers 1 to 3, so 2 is not in it.
    const std::vector<std::size_t> clusters = text::grapheme_boundaries(text);
    const text::Galley& galley = *block.text_layout;
    const float y = (galley.rows[0].rect.min.y + galley.rows[0].rect.max.y) / 2;
    bool inside_seen = false;
    for (float x = -2; x < galley.size().x + 2; x += 0.5f) {
        const text::Hit hit = galley.nearest({x, y});
        inside_seen =
            inside_seen || std::find(clusters.begin(), clusters.end(), hit.index) == clusters.end();
        const text_rules::BlockHit found = text_rules::block_hit(block, hit, x);
        EXPECT_NE(std::find(clusters.begin(), clusters.end(), found.offset), clusters.end())
            << "x " << x << " gave " << found.offset;
    }
    // Had no raw hit fallen inside a cluster, the loop would pass even if block_hit did no
    // snapping.
    EXPECT_TRUE(inside_seen) << "the text layout alone stops inside clusters";
}

} // namespace
