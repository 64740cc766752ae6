// Block, list and table-row layout for the PDF: pictures, tables, text boxes, notes, page
// breaks, list labels and the structure they build.

#include "export_fixture.hpp"
#include "test_pictures.hpp"

#include <gtest/gtest.h>

namespace lumo::pdf {

using namespace layout;
using qelt_test::ops_of;
using qelt_test::paragraph;

namespace {

// Checks what block layout yields for hand-built model blocks, as laid blocks with their drawing
// operations and as structure nodes. Each case fills a list of blocks, lays it out through this
// fixture and then reads positions from the operations and the nesting from a text form of the
// node tree. The state refers to the font cache, so the cache must stay declared before it. Laid
// blocks and nodes pile up over calls on one fixture, which is why tests that look at index 0
// start with a new one.
struct Layout {
    fonts::FontCache cache{qelt_test::export_font_set()};
    PdfLayoutState state{cache};
    std::vector<LaidBlock> laid;

    Layout() { state.max_picture_height = 648; }

    // The left edge is fixed at 72, so expected positions are written as 72 plus an offset.
    [[nodiscard]] LayoutResult lay(std::vector<model::Block> blocks, float width = 451) {
        return layout_blocks(state, blocks, std::nullopt, 72, width, laid);
    }
    // The tags of the nodes, depth first from the roots, "(" and ")" around children.
    std::string tree() const {
        std::string out;
        for (std::size_t root : state.roots) {
            out += out.empty() ? "" : " ";
            write(root, out);
        }
        return out;
    }
    // A node without a tag is written as "holder" and a child that is not a node as "#".
    // Parentheses appear only around children, so a Note whose number was drawn starts with
    // "holder(#)" and one without it with a bare "holder".
    void write(std::size_t index, std::string& out) const {
        const tags::TagNode& n = state.nodes[index];
        out += n.tag ? std::string(tag_name(n.tag->kind)) : "holder";
        std::string inner;
        for (const tags::TagChild& c : n.children) {
            if (const auto* ref = std::get_if<tags::NodeRef>(&c)) {
                inner += inner.empty() ? "" : " ";
                write(ref->index, inner);
            } else {
                inner += inner.empty() ? "#" : " #";
            }
        }
        if (!inner.empty()) {
            out += "(" + inner + ")";
        }
    }
    static std::string_view tag_name(::pdf::TagKind k) {
        // Indexed by the enumerator's value, so the names must stand in the order of TagKind, and
        // a kind after the last one here needs an entry before a test can print it.
        static const char* names[] = {"P",  "H",  "L",  "LI",     "Lbl", "LBody", "Table",
                                      "TR", "TH", "TD", "Figure", "Div", "Note",  "Link"};
        return names[static_cast<int>(k)];
    }
};

model::PictureBlock picture(std::uint32_t w, std::uint32_t h, std::optional<float> width,
                            std::optional<float> height, bool described = true) {
    // A real PNG is encoded and read back, and the result is dereferenced unchecked, so the pixel
    // size must be one that encodes and decodes.
    const auto png = image::testing::encode_png(w, h, image::testing::gradient(w, h, 255));
    model::PictureBlock p{{}, {}, width, height, *::pdf::Image::from_png(png)};
    p.width = width;
    p.height = height;
    p.description.kind = described ? edit::figure::PictureDescription::Kind::Text
                                   : edit::figure::PictureDescription::Kind::Decorative;
    p.description.text = described ? "alt" : "";
    return p;
}

TEST(BlockLayout, PictureSizes) {
    struct Case {
        std::uint32_t pixels_w, pixels_h;
        std::optional<float> width, height;
        float want_w, want_h;
    };
    // The column is 451 wide and the height limit 648. With no size given, the first picture fills
    // the column and keeps its pixel ratio: 451 * 400 / 800 = 225.5. The second has both sizes, so
    // its stated ratio counts and not the square pixels: 648 / 1000 scales 300 to 194.4.
    const Case cases[] = {
        {800, 400, std::nullopt, std::nullopt, 451, 225.5f},
        {10, 10, 300, 1000, 194.4f, 648},
        {10, 20, 600, std::nullopt, 324, 648}, // capped to 451 wide, 902 high, then scaled
    };
    for (const Case& c : cases) {
        Layout l;
        ASSERT_TRUE(l.lay({picture(c.pixels_w, c.pixels_h, c.width, c.height)}));
        ASSERT_EQ(l.laid.size(), 1u);
        const ImageOp& op = *ops_of<ImageOp>(l.laid[0])[0];
        EXPECT_NEAR(op.width, c.want_w, 1e-3);
        EXPECT_NEAR(op.height, c.want_h, 1e-3);
        EXPECT_EQ(l.laid[0].height, op.height);
        EXPECT_EQ(op.x, 72);
    }
}

TEST(BlockLayout, PicturesTaggedOrDecorativeOrLeftOut) {
    Layout l;
    // A picture with a zero or negative side is skipped without an error and leaves neither a laid
    // block nor a node. The decorative one is drawn but untagged, so the tree holds a single
    // Figure.
    ASSERT_TRUE(l.lay({picture(4, 4, 10, 10), picture(4, 4, 10, 10, false), picture(4, 4, 0, 10),
                       picture(4, 4, 10, -5)}));
    ASSERT_EQ(l.laid.size(), 2u);
    EXPECT_TRUE(ops_of<ImageOp>(l.laid[0])[0]->tagged);
    EXPECT_FALSE(ops_of<ImageOp>(l.laid[1])[0]->tagged);
    EXPECT_EQ(l.tree(), "Figure(#)");
    EXPECT_EQ(*l.state.nodes[0].tag->alt, "alt");
}

model::TableBlock table(std::vector<std::optional<float>> columns, std::size_t rows,
                        std::size_t header_rows = 0) {
    // The header rows are counted within rows: 4 rows with 1 header row give 3 body rows. Cells
    // get no blocks, so each is laid as an empty cell with a marker.
    model::TableBlock t;
    t.columns = std::move(columns);
    t.header_rows = header_rows;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<model::CellBlock> row;
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            model::CellBlock cell;
            cell.column = c;
            row.push_back(std::move(cell));
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Where the cells of the laid row start: their empty-content markers sit at left edge + 2.
std::vector<float> cell_edges(const LaidBlock& row) {
    std::vector<float> out;
    for (const EmptyContentOp* op : ops_of<EmptyContentOp>(row)) {
        out.push_back(op->x - 2 - 72);
    }
    return out;
}

TEST(BlockLayout, ColumnWidths) {
    struct Case {
        std::vector<std::optional<float>> columns;
        std::vector<float> edges;
    };
    // In a width of 300, three columns of 200 are halved to 100 each. An unset column takes what
    // is left, 300 - 200 = 100. In the last case only 10 is left for two columns, so both get the
    // minimum of 16 and the table runs to 322, with the set column not shrunk to make room.
    const Case cases[] = {
        {{200, 200, 200}, {0, 100, 200}},
        {{100, 100, std::nullopt}, {0, 100, 200}},
        {{290, std::nullopt, std::nullopt}, {0, 290, 306}}, // unset columns at least 16
    };
    for (const Case& c : cases) {
        Layout l;
        ASSERT_TRUE(l.lay({table(c.columns, 1)}, 300));
        ASSERT_EQ(l.laid.size(), 1u);
        EXPECT_EQ(cell_edges(l.laid[0]), c.edges);
        EXPECT_EQ(l.laid[0].space_before, 4);
        EXPECT_EQ(l.laid[0].space_after, 4);
    }
    Layout l;
    // Without columns the cell's text has nowhere to go: the layout succeeds, but lays no block
    // and makes no node.
    model::TableBlock no_columns = table({}, 0);
    no_columns.rows.resize(2);
    model::CellBlock cell;
    cell.blocks.push_back(paragraph("lost"));
    no_columns.rows[0].push_back(std::move(cell));
    ASSERT_TRUE(l.lay({no_columns}));
    EXPECT_TRUE(l.laid.empty());
    EXPECT_TRUE(l.state.nodes.empty());
}

TEST(BlockLayout, HeaderRowsAreCopiedUntaggedForEveryBodyRow) {
    Layout l;
    model::TableBlock t = table({100, 100}, 4, 1);
    t.rows[0][0].blocks.push_back(paragraph("Name"));
    ASSERT_TRUE(l.lay({t}));
    ASSERT_EQ(l.laid.size(), 4u);
    // Pagination reads this flag to keep the header row on the same page as the first body row.
    // The header row carries no header rows itself, or it would be repeated above itself.
    EXPECT_TRUE(l.laid[0].keep_with_next);
    EXPECT_FALSE(l.laid[0].header_rows);
    ASSERT_TRUE(l.laid[1].header_rows);
    EXPECT_EQ(l.laid[1].header_rows, l.laid[3].header_rows);
    // Pagination puts these copies at the top of a new page. They carry no content ids and no
    // empty-cell markers, so a repeat adds nothing to the structure tree, where the header row
    // appears once.
    const LaidBlock& copy = l.laid[1].header_rows->front();
    EXPECT_TRUE(ops_of<EmptyContentOp>(copy).empty());
    ASSERT_EQ(ops_of<TextOp>(copy).size(), 1u);
    EXPECT_FALSE(ops_of<TextOp>(copy)[0]->id);
    EXPECT_EQ(l.tree(),
              "Table(TR(TH(P(#)) TH(#)) TR(TD(#) TD(#)) TR(TD(#) TD(#)) TR(TD(#) TD(#)))");
}

TEST(BlockLayout, PageBreakPassesOverBlocksThatLayNothing) {
    Layout l;
    model::ParagraphBlock first = paragraph("one");
    first.break_after = true;
    // The empty text box lays nothing, so the break owed by the first paragraph stays pending
    // until "two" takes it and clears the flag.
    ASSERT_TRUE(l.lay({first, model::TextBoxBlock{}, paragraph("two")}));
    ASSERT_EQ(l.laid.size(), 2u);
    EXPECT_TRUE(l.laid[1].break_before);
    EXPECT_FALSE(l.state.break_pending);
}

TEST(BlockLayout, TextBoxFrame) {
    Layout l;
    model::TextBoxBlock box;
    box.width = 200;
    box.blocks.push_back(paragraph("one\ntwo\nthree"));
    ASSERT_TRUE(l.lay({box}));
    // Each text line is its own laid block, so a page can end between them. The frame is therefore
    // drawn in pieces: both sides on every block, the top only on the first and the bottom only on
    // the last.
    ASSERT_EQ(l.laid.size(), 3u);
    EXPECT_EQ(ops_of<LineOp>(l.laid[0]).size(), 3u); // sides and top
    EXPECT_EQ(ops_of<LineOp>(l.laid[1]).size(), 2u);
    EXPECT_EQ(ops_of<LineOp>(l.laid[2]).size(), 3u); // sides and bottom
    // The frame starts 4 above the first line, within the 8 of space before the block. The sides
    // come before the top, so index 1 is the right side.
    EXPECT_EQ(ops_of<LineOp>(l.laid[0])[0]->y1, -4);
    EXPECT_EQ(ops_of<LineOp>(l.laid[0])[1]->x1, 72 + 200);
    EXPECT_EQ(ops_of<TextOp>(l.laid[0])[0]->x, 72 + 8);
    EXPECT_EQ(l.laid[0].space_before, 8);
    EXPECT_EQ(l.laid[2].space_after, 8);
    EXPECT_EQ(l.tree(), "Div(P(# # #))");
    Layout empty;
    ASSERT_TRUE(empty.lay({model::TextBoxBlock{}}));
    EXPECT_TRUE(empty.laid.empty());
}

TEST(BlockLayout, NotesHaveOneSeparatorAndTheirNumberFirst) {
    Layout l;
    model::NoteBlock note{"1", {}};
    note.blocks.push_back(paragraph("the note"));
    model::NoteBlock second{"2", {}};
    second.blocks.push_back(model::Block(table({50}, 1)));
    ASSERT_TRUE(l.lay({note, second}));
    // One separator for both notes, then the first note's line and the second note's table row.
    ASSERT_EQ(l.laid.size(), 3u);
    EXPECT_EQ(l.laid[0].height, 18);
    EXPECT_EQ(ops_of<LineOp>(l.laid[0]).size(), 1u);
    const auto texts = ops_of<TextOp>(l.laid[1]);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "1");
    EXPECT_EQ(texts[1]->x, 72 + 20);
    // The number is content of the Note itself; a note that begins with a table has none.
    EXPECT_EQ(l.tree(), "Note(holder(#) P(#)) Note(holder Table(TR(TD(#))))");
}

model::ListItem item(std::optional<std::string> label, std::vector<model::Block> blocks) {
    // The 38 is the indent of the item's text from the list's left edge.
    return {std::move(blocks), std::move(label), 38};
}

TEST(ListLayout, LabelsHangBesideTheFirstParagraph) {
    Layout l;
    model::ListBlock inner;
    inner.items.push_back(item("a)", {paragraph("inner")}));
    model::ListBlock list;
    list.numbering = ::pdf::ListNumbering::Decimal;
    list.items.push_back(item("1.", {paragraph("first"), paragraph("second")}));
    list.items.push_back(item("2.", {inner, paragraph("after the nested list")}));
    list.items.push_back(item("3.", {table({50}, 1), paragraph("after a table")}));
    list.items.push_back(item(std::nullopt, {paragraph("header")}));
    ASSERT_TRUE(l.lay({list}));
    // The label is drawn with the item's first paragraph, even one inside a nested list, as for
    // "2.". An item that starts with a table keeps an Lbl without content, although a paragraph
    // follows, and an item without a label gets no Lbl.
    EXPECT_EQ(l.tree(), "L(LI(Lbl(#) LBody(P(#) P(#))) "
                        "LI(Lbl(#) LBody(L(LI(Lbl(#) LBody(P(#)))) P(#))) "
                        "LI(Lbl LBody(Table(TR(TD(#))) P(#))) "
                        "LI(LBody(P(#))))");
    EXPECT_EQ(l.state.nodes[0].tag->numbering, ::pdf::ListNumbering::Decimal);
    const auto first = ops_of<TextOp>(l.laid[0]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->text, "1.");
    EXPECT_EQ(first[1]->x, 72 + 38);
    // Labels are aligned to the right: they end 5 before the text, whatever their width.
    EXPECT_NEAR(first[0]->x, first[1]->x - qelt_test::width_of(*first[0]) - 5, 1e-3);
}

TEST(ListLayout, BulletOfAMissingSymbolFontBecomesTheDefaultBullet) {
    Layout l;
    model::ListBlock list; // Disc
    list.items.push_back(item("\xEF\x82\x95", {paragraph("item")}));
    ASSERT_TRUE(l.lay({list}));
    EXPECT_EQ(ops_of<TextOp>(l.laid[0])[0]->text, "\xE2\x80\xA2");
    model::ListBlock numbered;
    numbered.numbering = ::pdf::ListNumbering::Decimal;
    numbered.label_stand_in = {}; // as the model gives a numbered level
    numbered.items.push_back(item("\xEF\x82\x95", {paragraph("item")}));
    std::vector<model::Block> blocks{numbered};
    EXPECT_FALSE(layout_blocks(l.state, blocks, std::nullopt, 0, 100, l.laid));
}

TEST(TableRowLayout, CellPositionsSpansAndEmptyCells) {
    Layout l;
    const std::size_t row = tags::push_node(l.state.nodes, l.state.roots, std::nullopt,
                                            ::pdf::Tag::simple(::pdf::TagKind::TR));
    std::vector<model::CellBlock> cells(3);
    // Positions come from the column index alone, not from the spans of earlier cells: the first
    // cell covers columns 1 and 2, yet the second still starts at column 2. With a left edge of 10
    // the cells start at 10 + 100 = 110, 10 + 250 = 260 and, past the last column, 10 + 450 = 460.
    cells[0].column = 1;
    cells[0].column_span = 2;
    cells[1].column = 2;
    cells[1].column_span = 3;
    cells[1].row_span = 2;
    cells[2].column = 3;
    for (auto& c : cells) {
        c.borders.left = Border{1, {}};
    }
    const std::vector<float> widths{100, 150, 200};
    auto laid = layout_table_row(l.state, cells, widths, 10, true, row);
    ASSERT_TRUE(laid);
    const auto lines = ops_of<LineOp>(*laid);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->x1, 110);
    EXPECT_EQ(lines[1]->x1, 260);
    EXPECT_EQ(lines[2]->x1, 460);
    const auto empty = ops_of<EmptyContentOp>(*laid);
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[0]->x, 112);
    EXPECT_EQ(empty[0]->y, 2);
    EXPECT_EQ(laid->height, 4);
    // The cells' nodes follow the row's node in cell order. This reference points into the node
    // list, so it must not be read after the second layout below, which can add nodes and move
    // them.
    const ::pdf::Tag& th = *l.state.nodes[row + 1].tag;
    EXPECT_EQ(th.kind, ::pdf::TagKind::TH);
    EXPECT_EQ(th.scope, ::pdf::TableHeaderScope::Column);
    EXPECT_EQ(th.col_span, 2u);
    EXPECT_EQ(th.row_span, 1u);
    EXPECT_EQ(l.state.nodes[row + 2].tag->row_span, 2u);
    // The cell beyond the last column is 8 wide.
    cells[2].borders.right = Border{1, {}};
    laid = layout_table_row(l.state, cells, widths, 10, false, row);
    // The three left borders come first, so index 3 is the only right border, at 460 + 8.
    EXPECT_EQ(ops_of<LineOp>(*laid)[3]->x1, 468);
}

TEST(TableRowLayout, PageBreakInsideACellStaysThere) {
    Layout l;
    model::ParagraphBlock p = paragraph("cell");
    p.break_after = true;
    model::TableBlock t = table({100}, 2);
    t.rows[0][0].blocks.push_back(p);
    ASSERT_TRUE(l.lay({t, paragraph("after")}));
    ASSERT_EQ(l.laid.size(), 3u);
    // Unlike a break after a top-level paragraph, this one reaches neither the next row nor the
    // paragraph after the table.
    EXPECT_FALSE(l.laid[1].break_before);
    EXPECT_FALSE(l.laid[2].break_before);
}

} // namespace

} // namespace lumo::pdf
