// Drawing records: vertical extents, moves, borders, copies of laid blocks and the untagged copies
// of repeated table header rows.

#include "lumo-pdf/layout.hpp"
#include "test_pictures.hpp"

#include <gtest/gtest.h>

namespace lumo::pdf {

using namespace layout;

namespace {

::pdf::Image picture() {
    // A real encoded picture, since the image is made by the PNG reader from bytes and not from
    // bare dimensions.
    const std::vector<std::uint8_t> png =
        image::testing::encode_png(2, 1, image::testing::gradient(2, 1, 255));
    auto image = ::pdf::Image::from_png(png);
    EXPECT_TRUE(image.has_value());
    return *image;
}

TextOp text_op(std::optional<tags::ContentId> id, float baseline, float size) {
    return TextOp{id, {{3, 0, 1, 0.5f, 0, 0, 0}}, "x", 0, 10, baseline, size, Rgb{}};
}

// A table row: a cell with text and a link, an empty cell, a picture and a background.
LaidBlock header_row() {
    // One operation of each kind, with content identifiers 0 to 3 on the text, the link, the empty
    // cell and the picture. The order matters, because the tests below find the picture at index 4
    // and expect the copy to keep the order.
    LaidBlock row;
    row.ops.emplace_back(RectOp{0, 0, 50, 20, Rgb{200, 200, 200}});
    row.ops.emplace_back(text_op(0, 14, 10));
    row.ops.emplace_back(LinkAreaOp{"https://x.org", 1, 10, 4, 20, 12});
    row.ops.emplace_back(EmptyContentOp{2, 52, 2});
    row.ops.emplace_back(ImageOp{true, 3, picture(), 80, 2, 10, 10});
    row.ops.emplace_back(LineOp{0, 0, 0, 20, 0.5f, Rgb{}});
    row.height = 20;
    row.keep_with_next = true;
    row.outline_level = 2;
    row.outline_title = "Heading in a cell";
    return row;
}

// Tells whether an operation carries a content identifier. Text has an optional one and a picture
// a flag; empty content and links count as tagged by their kind, and rectangles and lines fall
// through to false.
bool tagged(const DrawOp& op) {
    if (const auto* t = std::get_if<TextOp>(&op)) {
        return t->id.has_value();
    }
    if (const auto* i = std::get_if<ImageOp>(&op)) {
        return i->tagged;
    }
    return std::holds_alternative<EmptyContentOp>(op) || std::holds_alternative<LinkAreaOp>(op);
}

} // namespace

TEST(LaidBlocks, VerticalExtents) {
    struct Case {
        const char* name;
        DrawOp op;
        Extent want;
    };
    // Extents run from top to bottom with y growing downwards. Text with baseline 12 and size 10
    // reaches from 12 - 10 = 2 to 15, three tenths of the size below the baseline. A line drawn
    // upwards still has its smaller y first, and empty content has no height.
    const Case cases[] = {
        {"text", text_op(0, 12, 10), {2, 15}},
        {"rect", RectOp{0, 3, 5, 4, Rgb{}}, {3, 7}},
        {"line upwards", LineOp{5, 30, 5, 10, 1, Rgb{}}, {10, 30}},
        {"image", ImageOp{false, 0, picture(), 0, 1, 5, 6}, {1, 7}},
        {"empty content", EmptyContentOp{0, 9, 5}, {5, 5}},
        {"link", LinkAreaOp{"#a", 0, 0, 2, 9, 3}, {2, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vertical_extent(c.op), c.want) << c.name;
        // Moves a copy because the cases are const. Shifting by 4 must shift both ends of the
        // extent by 4, whatever the kind of operation.
        DrawOp moved = c.op;
        move_by(moved, 4);
        EXPECT_EQ(vertical_extent(moved), (Extent{c.want.top + 4, c.want.bottom + 4})) << c.name;
    }
    // Moving leaves x alone.
    DrawOp line = LineOp{5, 30, 7, 10, 1, Rgb{}};
    move_by(line, -10);
    const auto& l = std::get<LineOp>(line);
    EXPECT_EQ(l.x1, 5.0f);
    EXPECT_EQ(l.x2, 7.0f);
    EXPECT_EQ(l.y1, 20.0f);
    EXPECT_EQ(l.y2, 0.0f);
}

TEST(LaidBlocks, Borders) {
    Borders all;
    all.left = Border{0.1f, Rgb{1, 2, 3}};
    all.right = Border{2, Rgb{}};
    all.top = Border{1, Rgb{}};
    all.bottom = Border{1, Rgb{}};
    std::vector<DrawOp> ops;
    // The box starts at (10, 20) and is 100 wide and 50 high, so its right edge is at 110 and its
    // bottom at 70. The lines come in the order left, right, top, bottom, which the indices below
    // rely on.
    draw_borders(ops, all, 10, 20, 100, 50, true, true);
    ASSERT_EQ(ops.size(), 4u);
    const auto& left = std::get<LineOp>(ops[0]);
    EXPECT_EQ(left.width, MIN_BORDER_WIDTH); // never thinner
    EXPECT_EQ(left.color, (Rgb{1, 2, 3}));
    EXPECT_EQ(std::tie(left.x1, left.y1, left.x2, left.y2), std::tuple(10.f, 20.f, 10.f, 70.f));
    const auto& right = std::get<LineOp>(ops[1]);
    EXPECT_EQ(std::tie(right.x1, right.y1, right.x2, right.y2),
              std::tuple(110.f, 20.f, 110.f, 70.f));
    EXPECT_EQ(right.width, 2.0f);
    const auto& top = std::get<LineOp>(ops[2]);
    EXPECT_EQ(std::tie(top.x1, top.y1, top.x2, top.y2), std::tuple(10.f, 20.f, 110.f, 20.f));
    const auto& bottom = std::get<LineOp>(ops[3]);
    EXPECT_EQ(std::tie(bottom.x1, bottom.y1, bottom.x2, bottom.y2),
              std::tuple(10.f, 70.f, 110.f, 70.f));

    // Only the sides present, and top and bottom only when asked.
    ops.clear();
    Borders left_only;
    left_only.left = Border{1, Rgb{}};
    draw_borders(ops, left_only, 0, 0, 10, 10, true, true);
    EXPECT_EQ(ops.size(), 1u);
    ops.clear();
    // With both flags false the top and bottom borders are skipped although `all` has them; left
    // and right remain.
    draw_borders(ops, all, 0, 0, 10, 10, false, false);
    EXPECT_EQ(ops.size(), 2u);
}

TEST(LaidBlocks, CopiesShareTheHeaderRowsAndThePicture) {
    LaidBlock body;
    body.ops.emplace_back(ImageOp{true, 4, picture(), 0, 0, 5, 5});
    body.header_rows = std::make_shared<const std::vector<LaidBlock>>(
        std::vector<LaidBlock>{untagged_copy(header_row())});
    const LaidBlock copy = body;
    // Compares addresses, not contents: copying a block must copy the shared pointer to the header
    // rows and not the rows themselves. The picture's bytes are checked the same way.
    EXPECT_EQ(copy.header_rows.get(), body.header_rows.get());
    EXPECT_EQ(std::get<ImageOp>(copy.ops[0]).image.data(),
              std::get<ImageOp>(body.ops[0]).image.data());
}

TEST(LaidBlocks, HeaderCopiesHoldNoIdentifier) {
    const LaidBlock row = header_row();
    const LaidBlock copy = untagged_copy(row);
    // The background, the text, the picture and the line stay; empty content and the link go.
    ASSERT_EQ(copy.ops.size(), 4u);
    for (const DrawOp& op : copy.ops) {
        EXPECT_FALSE(tagged(op));
    }
    EXPECT_TRUE(std::holds_alternative<RectOp>(copy.ops[0]));
    const auto& t = std::get<TextOp>(copy.ops[1]);
    EXPECT_EQ(t.text, "x");
    EXPECT_EQ(t.glyphs.size(), 1u);
    EXPECT_EQ(t.baseline, 14.0f);
    // The picture moves from index 4 to 2 because the link and the empty content before it are
    // dropped.
    EXPECT_EQ(std::get<ImageOp>(copy.ops[2]).image.data(),
              std::get<ImageOp>(row.ops[4]).image.data());
    EXPECT_TRUE(std::holds_alternative<LineOp>(copy.ops[3]));
    EXPECT_EQ(copy.height, row.height);
    EXPECT_TRUE(copy.keep_with_next);
    // The outline title is dropped along with the identifiers, while the height and
    // `keep_with_next` are carried over.
    EXPECT_FALSE(copy.outline_title.has_value());
    // The original keeps its identifiers.
    EXPECT_EQ(std::count_if(row.ops.begin(), row.ops.end(), tagged), 4);
}

} // namespace lumo::pdf
