// Pagination of synthetic laid blocks: fitting, keeps, breaks, repeated header rows, cuts, and
// that it always ends.

#include "lumo-pdf/writer.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace lumo::pdf {

using namespace layout;
using writer::paginate;

namespace {

LaidBlock block(float height, float before = 0, float after = 0) {
    LaidBlock b;
    b.height = height;
    b.space_before = before;
    b.space_after = after;
    return b;
}

TextOp text(float baseline, float size = 10) {
    TextOp t;
    t.id = 0;
    t.baseline = baseline;
    t.size = size;
    return t;
}

// The y of every placed block, page by page.
std::vector<std::vector<float>> layout_of(std::deque<LaidBlock> blocks, float height = 648) {
    std::vector<std::vector<float>> out;
    for (const auto& page : paginate(std::move(blocks), height)) {
        out.emplace_back();
        for (const auto& placed : page) {
            out.back().push_back(placed.y);
        }
    }
    return out;
}

using Pages = std::vector<std::vector<float>>;

TEST(Pagination, PlacementTable) {
    LaidBlock heading = block(20);
    heading.keep_with_next = true;
    LaidBlock breaking = block(10);
    breaking.break_before = true;
    struct Case {
        const char* name;
        std::deque<LaidBlock> blocks;
        Pages want;
    };
    const Case cases[] = {
        {"nothing", {}, {{}}},
        {"space before dropped at the top, the second does not fit",
         {block(600, 12), block(40, 12)},
         {{0}, {0}}},
        {"spaces around a page boundary are lost", {block(600, 0, 30), block(30, 5)}, {{0}, {0}}},
        {"a heading moves with the line it keeps with",
         {block(610), heading, block(20)},
         {{0}, {0, 20}}},
        {"a keep that could never be met is ignored",
         {block(600), heading, block(700)},
         {{0, 600}, {0}, {0}}},
        {"a break before the first block has no effect", {breaking, block(10)}, {{0, 10}}},
        {"a break before a later block starts a page", {block(10), breaking}, {{0}, {0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout_of(c.blocks), c.want) << c.name;
    }
}

TEST(Pagination, HeaderRowsRepeatOnPagesThatBodyRowsBegin) {
    auto headers = std::make_shared<std::vector<LaidBlock>>(std::vector{block(15)});
    std::deque<LaidBlock> rows;
    for (int i = 0; i < 4; ++i) {
        rows.push_back(block(200));
        rows.back().header_rows = headers;
    }
    rows.front().space_before = 4;
    const auto pages = paginate(rows, 648);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[1].size(), 2u);
    EXPECT_EQ(pages[1][0].block.height, 15); // the copy
    EXPECT_EQ(pages[1][1].y, 15);
}

TEST(Pagination, TallRowIsCutAtTheFirstCrossingLineOfText) {
    LaidBlock row = block(700);
    row.ops.emplace_back(RectOp{0, 0, 100, 700, {}});
    row.ops.emplace_back(LineOp{0, 0, 0, 700, 1, {}});
    row.ops.emplace_back(text(12));
    row.ops.emplace_back(text(650)); // reaches from 640 to 653: crosses 648
    row.ops.emplace_back(text(690));
    const auto pages = paginate({row}, 648);
    ASSERT_EQ(pages.size(), 2u);
    const LaidBlock& first = pages[0][0].block;
    const LaidBlock& rest = pages[1][0].block;
    EXPECT_EQ(first.height, 640);
    EXPECT_EQ(rest.height, 60);
    ASSERT_EQ(first.ops.size(), 3u);
    EXPECT_EQ(std::get<RectOp>(first.ops[0]).height, 640);
    EXPECT_EQ(std::get<LineOp>(first.ops[1]).y2, 640);
    ASSERT_EQ(rest.ops.size(), 4u);
    EXPECT_EQ(std::get<RectOp>(rest.ops[0]).y, 0);
    EXPECT_EQ(std::get<RectOp>(rest.ops[0]).height, 60);
    EXPECT_EQ(std::get<LineOp>(rest.ops[1]).y2, 60);
    EXPECT_EQ(std::get<TextOp>(rest.ops[2]).baseline, 10);
    EXPECT_EQ(std::get<TextOp>(rest.ops[3]).baseline, 50);
}

TEST(Pagination, CutKeepsTheRestAtTheTopAndItsFlags) {
    LaidBlock tall = block(1000, 7, 9);
    tall.keep_with_next = true;
    tall.outline_title = "Title";
    tall.header_rows = std::make_shared<std::vector<LaidBlock>>(std::vector{block(15)});
    tall.ops.emplace_back(text(12));
    const auto pages = paginate({block(100), tall, block(10)}, 648);
    ASSERT_EQ(pages.size(), 3u);
    // It does not fit below the first block: a new page with the header copy, then its first
    // part up to the page's end.
    ASSERT_EQ(pages[1].size(), 2u);
    EXPECT_EQ(pages[1][0].block.height, 15);
    EXPECT_EQ(pages[1][1].y, 22);
    EXPECT_EQ(pages[1][1].block.height, 626);
    EXPECT_TRUE(pages[1][1].block.outline_title);
    EXPECT_FALSE(pages[1][1].block.keep_with_next);
    EXPECT_EQ(pages[1][1].block.ops.size(), 1u);
    // The rest starts the next page without header copies; with all operations above the cut
    // it is empty space.
    ASSERT_EQ(pages[2].size(), 2u);
    EXPECT_EQ(pages[2][0].y, 0);
    EXPECT_TRUE(pages[2][0].block.ops.empty());
    EXPECT_EQ(pages[2][0].block.height, 374);
    EXPECT_FALSE(pages[2][0].block.outline_title);
    EXPECT_TRUE(pages[2][0].block.keep_with_next);
    EXPECT_EQ(pages[2][1].y, 383);
}

TEST(Pagination, AlwaysEnds) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float height;
        std::size_t pages;
    };
    const Case cases[] = {
        {"taller than float steps can cut", 1e30f, 3},
        {"infinitely tall counts as nothing", inf, 1},
        {"not a number counts as nothing", std::nanf(""), 1},
        {"many pages", 648 * 40 - 1, 42},
    };
    for (const Case& c : cases) {
        LaidBlock huge = block(c.height);
        huge.ops.emplace_back(text(c.height / 2, 1e6f));
        EXPECT_EQ(paginate({block(10), huge, block(10)}, 648).size(), c.pages) << c.name;
    }
    // Past the most pages it stops with one page more than allowed.
    EXPECT_EQ(paginate({block(648 * 40 - 1)}, 648, 10).size(), 11u);
    EXPECT_EQ(paginate({block(648 * 10)}, 648, 10).size(), 10u);
}

// The y and height of every placed block, page by page.
std::vector<std::vector<std::pair<float, float>>>
placed(const std::vector<writer::PageBlocks>& pages) {
    std::vector<std::vector<std::pair<float, float>>> out;
    for (const auto& page : pages) {
        out.emplace_back();
        for (const auto& p : page) {
            out.back().emplace_back(p.y, p.block.height);
        }
    }
    return out;
}

// Blocks handed over one at a time while they are laid out are paginated as all of them at once:
// a keep waits for the block after it, and a cut block's rest for the next one.
TEST(Pagination, BlockByBlockAsAllAtOnce) {
    std::deque<LaidBlock> blocks;
    for (int i = 0; i < 40; ++i) {
        LaidBlock b = block(static_cast<float>(20 + (i * 37) % 90), 6, 4);
        b.keep_with_next = i % 5 == 0;
        b.break_before = i % 13 == 12;
        if (i % 11 == 7) {
            b.height = 900;
            b.ops.emplace_back(text(400));
        }
        blocks.push_back(std::move(b));
    }
    for (const std::size_t limit : {writer::MAX_PAGES, std::size_t{3}}) {
        SCOPED_TRACE(limit);
        const auto at_once = paginate(blocks, 648, limit);
        writer::Paginator paginator;
        paginator.height = 648;
        paginator.max_pages = limit;
        std::vector<writer::PageBlocks> pages;
        auto done = [&pages](writer::PageBlocks&& page) { pages.push_back(std::move(page)); };
        for (const LaidBlock& b : blocks) {
            paginator.queue.push_back(b);
            writer::paginate_more(paginator, false, done);
            // Until the limit, never more than the block after the one placed last waits.
            EXPECT_LE(paginator.queue.size(), paginator.stopped ? blocks.size() : 1u);
        }
        writer::paginate_more(paginator, true, done);
        EXPECT_EQ(placed(pages), placed(at_once));
        EXPECT_EQ(paginator.stopped, limit == 3);
    }
}

} // namespace

} // namespace lumo::pdf
