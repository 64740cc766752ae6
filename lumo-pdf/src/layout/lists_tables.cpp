// List and table-row layout for the PDF: list items with hanging labels (L, LI, Lbl, LBody),
// and one table row as a single laid block with its cells side by side (TH or TD).

#include "lumo-pdf/layout.hpp"

#include <algorithm>
#include <limits>

namespace lumo::pdf::layout {

namespace {

// Serves twice: as the least width of a cell and as the least width left for its content after
// padding.
constexpr float MIN_CELL_WIDTH = 8.0f;
constexpr float MIN_ROW_HEIGHT = 1.0f;

// A span the PDF cannot state counts as none.
std::uint32_t span_of(std::size_t span) {
    // The count becomes 1 rather than the largest possible number, so the cell is then tagged as
    // an ordinary one.
    return span > std::numeric_limits<std::uint32_t>::max() ? 1 : static_cast<std::uint32_t>(span);
}

} // namespace

// Builds L, then an LI for each item with an optional Lbl and an LBody, and lays the item's blocks
// under the LBody. Nested lists come back here directly, other blocks go through layout_blocks.
// The first error ends the whole list.
LayoutResult layout_list(PdfLayoutState& state, const model::ListBlock& list,
                         std::optional<std::size_t> parent, float x, float width,
                         std::vector<LaidBlock>& laid) {
    const std::size_t node =
        tags::push_node(state.nodes, state.roots, parent, ::pdf::Tag::list(list.numbering));
    for (const model::ListItem& item : list.items) {
        const std::size_t entry =
            tags::push_node(state.nodes, state.roots, node, ::pdf::Tag::simple(::pdf::TagKind::LI));
        std::optional<std::size_t> label_node;
        if (item.label) {
            label_node = tags::push_label(state.nodes, entry);
        }
        const std::size_t body = tags::push_node(state.nodes, state.roots, entry,
                                                 ::pdf::Tag::simple(::pdf::TagKind::LBody));
        // The indent moves the left edge and narrows the width by the same amount, so the right
        // edge stays put: 72 and 400 with an indent of 18 become 90 and 382. The floor of 1 keeps
        // a deep indent from giving a width of zero or less.
        const float content_x = x + item.indent;
        const float content_width = std::max(width - item.indent, 1.0f);
        // The label hangs beside the first paragraph, unless something else comes first.
        bool label_offered = true;
        for (const model::Block& block : item.blocks) {
            LayoutResult done;
            if (const auto* paragraph = std::get_if<model::ParagraphBlock>(&block)) {
                std::optional<Label> label;
                if (label_node && label_offered) {
                    label = Label{*item.label, *label_node, list.label_stand_in};
                }
                done = layout_paragraph(state, *paragraph, body, label, content_x, content_width,
                                        laid);
            } else if (const auto* nested = std::get_if<model::ListBlock>(&block)) {
                // A nested list gets the x and width of this list, not those of the item, so the
                // indents of its items count from the same left edge and do not add up.
                done = layout_list(state, *nested, body, x, width, laid);
            } else {
                done = layout_blocks(state, std::span(&block, 1), body, content_x, content_width,
                                     laid);
            }
            if (!done) {
                return done;
            }
            // The offer survives only nested lists. For a list followed by two paragraphs the
            // first paragraph takes the label; once a paragraph, table or picture has passed, no
            // later paragraph gets it.
            label_offered = label_offered && std::holds_alternative<model::ListBlock>(block);
        }
    }
    return {};
}

// Works in two passes. The first lays each cell on its own, starting at y 0, and measures it; the
// second takes the tallest cell as the row height and gathers all ops into one block. Backgrounds
// and borders have to wait for the second pass, since they span the full height.
std::expected<LaidBlock, writer::ExportError>
layout_table_row(PdfLayoutState& state, std::span<const model::CellBlock> cells,
                 std::span<const float> column_widths, float x, bool header, std::size_t row) {
    struct Cell {
        float left = 0;
        float width = 0;
        float height = 0;
        std::vector<DrawOp> ops;
    };
    std::vector<Cell> laid_cells;
    laid_cells.reserve(cells.size());
    const std::size_t columns = column_widths.size();
    for (const model::CellBlock& cell : cells) {
        Cell out;
        float offset = 0;
        // The left edge is the sum of the columns before the cell. With widths 100, 50 and 80, a
        // cell in column 1 that spans 2 starts at x + 100 and is 130 wide.
        for (std::size_t c = 0; c < std::min(cell.column, columns); ++c) {
            offset += column_widths[c];
        }
        out.left = x + offset;
        // The span is cut to the columns that exist: a span of 5 from column 2 of 3 counts as 1. A
        // cell that starts past the last column counts 0 and gets the least width. The comparison
        // comes first because the unsigned subtraction would wrap otherwise.
        const std::size_t counted =
            cell.column < columns ? std::min(cell.column_span, columns - cell.column) : 0;
        float spanned = 0;
        for (std::size_t c = 0; c < counted; ++c) {
            spanned += column_widths[cell.column + c];
        }
        out.width = counted == 0 ? MIN_CELL_WIDTH : std::max(spanned, MIN_CELL_WIDTH);

        // The tag states the spans as the model gives them, not the number counted for the width.
        const ::pdf::Tag tag =
            header ? ::pdf::Tag::header_cell(::pdf::TableHeaderScope::Column,
                                             span_of(cell.column_span), span_of(cell.row_span))
                   : ::pdf::Tag::data_cell(span_of(cell.column_span), span_of(cell.row_span));
        const std::size_t node = tags::push_node(state.nodes, state.roots, row, tag);

        // A page break asked for inside a cell does not reach the table.
        const float padding = cell.padding;
        // A break owed from before the table is set aside, so that it does not land on a block
        // inside the cell, and is put back afterwards. This also discards a break set by the last
        // paragraph of the cell.
        const bool break_owed = std::exchange(state.break_pending, false);
        std::vector<LaidBlock> content;
        LayoutResult done =
            layout_blocks(state, cell.blocks, node, out.left + padding,
                          std::max(out.width - 2 * padding, MIN_CELL_WIDTH), content);
        state.break_pending = break_owed;
        if (!done) {
            return std::unexpected(done.error());
        }
        // A cell without tagged content gets an id and an op that draws nothing, so that its node
        // is not left empty in the structure tree. An undescribed picture alone also leads here,
        // as it has no id.
        if (!tags::has_content(state.nodes, tags::NodeRef{node})) {
            const tags::ContentId id = state.next_mcid++;
            state.nodes[node].children.emplace_back(id);
            out.ops.emplace_back(EmptyContentOp{id, out.left + padding, padding});
        }
        // Stacks the blocks below the top padding. With padding 4 and two blocks of height 12,
        // space before 2 and space after 6, they start at 4 and 24, and the cell is 46 high. The
        // first block's space before is ignored, the last one's space after counts.
        float y = padding;
        for (std::size_t i = 0; i < content.size(); ++i) {
            LaidBlock& block = content[i];
            if (i > 0) {
                y += block.space_before;
            }
            // Only the ops are taken over. Break, keep and header settings of the inner blocks are
            // dropped, since the row is a single block.
            for (DrawOp& op : block.ops) {
                move_by(op, y);
                out.ops.push_back(std::move(op));
            }
            y += block.height + block.space_after;
        }
        out.height = y + padding;
        laid_cells.push_back(std::move(out));
    }

    LaidBlock block;
    // The floor gives a row without cells some height.
    float height = MIN_ROW_HEIGHT;
    for (const Cell& cell : laid_cells) {
        height = std::max(height, cell.height);
    }
    block.height = height;
    // The order of the three loops is the painting order: all backgrounds, then all content, then
    // all borders, so no background covers the text or border of a neighbouring cell. laid_cells
    // has one entry for each cell, in the same order, which lets one index serve both.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].background) {
            block.ops.emplace_back(
                RectOp{laid_cells[i].left, 0, laid_cells[i].width, height, *cells[i].background});
        }
    }
    for (Cell& cell : laid_cells) {
        for (DrawOp& op : cell.ops) {
            block.ops.push_back(std::move(op));
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        draw_borders(block.ops, cells[i].borders, laid_cells[i].left, 0, laid_cells[i].width,
                     height, true, true);
    }
    return block;
}

} // namespace lumo::pdf::layout
