// Block layout for the PDF: the dispatcher that lays a sequence of model blocks into one column,
// and the layout of tables (column widths, header rows), pictures, text boxes and notes.

#include "lumo-pdf/layout.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::pdf::layout {

namespace {

// Distance from the edge of the box to its content on the left and right. Above and below,
// TEXT_BOX_FRAME_OFFSET sets the gap to the frame.
constexpr float TEXT_BOX_INSET = 8.0f;
constexpr float TEXT_BOX_FRAME_WIDTH = 0.75f;
constexpr Rgb TEXT_BOX_FRAME_COLOR{0xB0, 0xB0, 0xB0};
constexpr float TEXT_BOX_FRAME_OFFSET = 4.0f;
constexpr float TEXT_BOX_SPACING = 8.0f;
constexpr float NOTE_SEPARATOR_HEIGHT = 18.0f;
constexpr float NOTE_SEPARATOR_Y = 9.0f;
constexpr float NOTE_SEPARATOR_WIDTH = 0.5f;
constexpr float NOTE_INDENT = 20.0f;
constexpr float TABLE_SPACING = 4.0f;
// Least width of a column that states none, so that it does not vanish when the stated columns
// take up all the room.
constexpr float MIN_UNSET_COLUMN = 16.0f;

// Fixes the column widths first, then lays each row as one block under a TR node. Body rows carry
// shared copies of the header rows. A failing row ends the layout at once, and rows laid before it
// stay in the list.
LayoutResult layout_table(PdfLayoutState& state, const model::TableBlock& table,
                          std::optional<std::size_t> parent, float x, float width,
                          std::vector<LaidBlock>& laid) {
    // A table without columns leaves no trace: the check comes before the Table node is pushed.
    if (table.columns.empty()) {
        return {};
    }
    float stated = 0;
    std::size_t unset = 0;
    for (const std::optional<float>& column : table.columns) {
        if (column) {
            stated += *column;
        } else {
            ++unset;
        }
    }
    // Stated widths shrink in proportion when they exceed the room, but are never stretched.
    // Columns of 300 and 200 in a width of 400 get a scale of 0.8 and become 240 and 160.
    const float scale = stated > width && stated > 0 ? width / stated : 1.0f;
    // Columns without a width share what is left: with 300 stated out of 400, two of them get 50
    // each. With 390 stated, 5 each would remain, so both get 16 and the table grows wider than
    // its column.
    const float share =
        unset > 0 ? std::max((width - stated * scale) / static_cast<float>(unset), MIN_UNSET_COLUMN)
                  : 0.0f;
    std::vector<float> widths;
    widths.reserve(table.columns.size());
    for (const std::optional<float>& column : table.columns) {
        widths.push_back(column ? *column * scale : share);
    }

    const std::size_t node = tags::push_node(state.nodes, state.roots, parent,
                                             ::pdf::Tag::simple(::pdf::TagKind::Table));
    const std::size_t first = laid.size();
    std::vector<LaidBlock> headers;
    std::shared_ptr<const std::vector<LaidBlock>> header_copies;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::size_t row =
            tags::push_node(state.nodes, state.roots, node, ::pdf::Tag::simple(::pdf::TagKind::TR));
        const bool header = r < table.header_rows;
        auto block = layout_table_row(state, table.rows[r], widths, x, header, row);
        if (!block) {
            return std::unexpected(block.error());
        }
        // Header rows are the leading ones, so the list of headers is complete before the first
        // body row. keep_with_next ties a header to the row below it and is set before the copy,
        // which therefore has it too.
        if (header) {
            block->keep_with_next = true;
            headers.push_back(*block);
        } else if (!headers.empty()) {
            // The copies are made once, at the first body row, and all body rows point to the same
            // list. They must be untagged because the original header already stands in the
            // structure tree.
            if (!header_copies) {
                auto copies = std::make_shared<std::vector<LaidBlock>>();
                copies->reserve(headers.size());
                for (const LaidBlock& h : headers) {
                    copies->push_back(untagged_copy(h));
                }
                header_copies = std::move(copies);
            }
            block->header_rows = header_copies;
        }
        laid.push_back(std::move(*block));
    }
    // The spacing is added after the rows are done, so the header copies made above do not carry
    // the space before the table.
    if (laid.size() > first) {
        laid[first].space_before += TABLE_SPACING;
        laid.back().space_after += TABLE_SPACING;
    }
    return {};
}

// Lays a picture as one block. It is limited to the column width and to state.max_picture_height,
// and it gets a Figure node only if it has a text description.
void layout_picture(PdfLayoutState& state, const model::PictureBlock& picture,
                    std::optional<std::size_t> parent, float x, float width,
                    std::vector<LaidBlock>& laid) {
    const std::uint32_t pixel_width = picture.image.width();
    // Height over width in pixels. An 800 by 600 picture gives 0.75, so at a width of 400 it is
    // 300 high. A pixel width of 0 counts as a square, which avoids dividing by zero.
    const float aspect = pixel_width == 0 ? 1.0f
                                          : static_cast<float>(picture.image.height()) /
                                                static_cast<float>(pixel_width);
    const float w = picture.width ? std::min(*picture.width, width) : width;
    const float h = picture.height ? *picture.height : w * aspect;
    float drawn_width = w;
    float drawn_height = h;
    if (h > state.max_picture_height) {
        drawn_height = state.max_picture_height;
        // The width shrinks by the same factor as the height: 500 by 1000 under a limit of 700
        // becomes 350 by 700.
        drawn_width = w * state.max_picture_height / h;
    }
    // A picture with no area would be tagged but never drawn: it is left out entirely, so that
    // no empty element (or an emptied table cell) reaches the structure tree.
    if (!(drawn_width > 0 && drawn_height > 0) || !std::isfinite(drawn_width) ||
        !std::isfinite(drawn_height)) {
        return;
    }
    ImageOp op{false, 0, picture.image, x, 0, drawn_width, drawn_height};
    // Without a text description the picture is still drawn, but the op stays untagged and no
    // content id is spent on it.
    if (picture.description.kind == edit::figure::PictureDescription::Kind::Text) {
        const std::size_t node = tags::push_node(state.nodes, state.roots, parent,
                                                 ::pdf::Tag::figure(picture.description.text));
        op.tagged = true;
        // The op and the Figure node must hold the same id, as it is the link between the drawn
        // content and the structure tree.
        op.id = state.next_mcid++;
        state.nodes[node].children.emplace_back(op.id);
    }
    LaidBlock block;
    block.height = drawn_height;
    block.ops.emplace_back(std::move(op));
    laid.push_back(std::move(block));
}

// Lays the content through layout_blocks into the same list and then adds the frame to those
// blocks piece by piece. The box has no block of its own, so its content stays separate blocks,
// each carrying its own part of the frame.
LayoutResult layout_text_box(PdfLayoutState& state, const model::TextBoxBlock& box,
                             std::optional<std::size_t> parent, float x, float width,
                             std::vector<LaidBlock>& laid) {
    const float box_width = box.width ? std::min(*box.width, width) : width;
    const std::size_t node =
        tags::push_node(state.nodes, state.roots, parent, ::pdf::Tag::simple(::pdf::TagKind::Div));
    const std::size_t first = laid.size();
    // The inset is taken off both sides, so a box 200 wide leaves 184 for its content; a very
    // narrow box still gets a width of 1.
    if (auto done = layout_blocks(state, box.blocks, node, x + TEXT_BOX_INSET,
                                  std::max(box_width - 2 * TEXT_BOX_INSET, 1.0f), laid);
        !done) {
        return done;
    }
    const std::size_t last = laid.size();
    // With no content there is no block to hang the frame on, so nothing is drawn.
    if (last == first) {
        return {};
    }
    for (std::size_t i = first; i < last; ++i) {
        LaidBlock& block = laid[i];
        const float top = i == first ? -TEXT_BOX_FRAME_OFFSET : 0.0f;
        // Side lines of an inner block run on through its space_after to close the gap to the next
        // one. With a height of 20 and a space of 6 they go from 0 to 26; in the last block they
        // end at 24, where the bottom line is drawn.
        const float bottom =
            i + 1 == last ? block.height + TEXT_BOX_FRAME_OFFSET : block.height + block.space_after;
        auto line = [&block](float x1, float y1, float x2, float y2) {
            block.ops.emplace_back(
                LineOp{x1, y1, x2, y2, TEXT_BOX_FRAME_WIDTH, TEXT_BOX_FRAME_COLOR});
        };
        line(x, top, x, bottom);
        line(x + box_width, top, x + box_width, bottom);
        if (i == first) {
            line(x, -TEXT_BOX_FRAME_OFFSET, x + box_width, -TEXT_BOX_FRAME_OFFSET);
        }
        if (i + 1 == last) {
            const float y = block.height + TEXT_BOX_FRAME_OFFSET;
            line(x, y, x + box_width, y);
        }
    }
    laid[first].space_before += TEXT_BOX_SPACING;
    laid[last - 1].space_after += TEXT_BOX_SPACING;
    return {};
}

// Lays one note under a Note node, with its citation as a hanging label. The first note to arrive
// also puts the separator line before itself.
LayoutResult layout_note(PdfLayoutState& state, const model::NoteBlock& note,
                         std::optional<std::size_t> parent, float x, float width,
                         std::vector<LaidBlock>& laid) {
    // The flag lives in the state, so one separator serves all notes laid with that state. It is a
    // block outside the Note node, and its line is a third of the width long.
    if (!state.notes_started) {
        state.notes_started = true;
        LaidBlock separator;
        separator.height = NOTE_SEPARATOR_HEIGHT;
        separator.ops.emplace_back(LineOp{x, NOTE_SEPARATOR_Y, x + width / 3, NOTE_SEPARATOR_Y,
                                          NOTE_SEPARATOR_WIDTH, Rgb{0, 0, 0}});
        laid.push_back(std::move(separator));
    }
    const std::size_t node =
        tags::push_node(state.nodes, state.roots, parent, ::pdf::Tag::simple(::pdf::TagKind::Note));
    const std::size_t label = tags::push_label(state.nodes, node);
    const float body_x = x + NOTE_INDENT;
    const float body_width = std::max(width - NOTE_INDENT, 1.0f);
    // Blocks are passed on one at a time because only a paragraph in first place takes the
    // citation label; the others go through the dispatcher as a sequence of one.
    for (std::size_t i = 0; i < note.blocks.size(); ++i) {
        const model::Block& block = note.blocks[i];
        LayoutResult done;
        if (const auto* paragraph = std::get_if<model::ParagraphBlock>(&block);
            paragraph && i == 0) {
            done = layout_paragraph(state, *paragraph, node, Label{note.citation, label}, body_x,
                                    body_width, laid);
        } else {
            done = layout_blocks(state, std::span(&block, 1), node, body_x, body_width, laid);
        }
        if (!done) {
            return done;
        }
    }
    return {};
}

} // namespace

// Lays blocks in order, appending to laid, and stops at the first error. Tables, text boxes and
// notes come back here for their inner blocks. The function also carries page breaks from the
// paragraph that asks for one to the next block that really lays something.
LayoutResult layout_blocks(PdfLayoutState& state, std::span<const model::Block> blocks,
                           std::optional<std::size_t> parent, float x, float width,
                           std::vector<LaidBlock>& laid) {
    for (const model::Block& block : blocks) {
        const std::size_t start = laid.size();
        // The pending break is taken out of the state before the block is laid, so nested calls do
        // not act on it as well. It is placed below on the first laid block, whatever that turns
        // out to be: a header row, a note separator or a line of text.
        const bool break_owed = std::exchange(state.break_pending, false);
        const LayoutResult done = std::visit(
            [&](const auto& b) -> LayoutResult {
                using T = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<T, model::ParagraphBlock>) {
                    return layout_paragraph(state, b, parent, std::nullopt, x, width, laid);
                } else if constexpr (std::is_same_v<T, model::ListBlock>) {
                    return layout_list(state, b, parent, x, width, laid);
                } else if constexpr (std::is_same_v<T, model::TableBlock>) {
                    return layout_table(state, b, parent, x, width, laid);
                } else if constexpr (std::is_same_v<T, model::PictureBlock>) {
                    layout_picture(state, b, parent, x, width, laid);
                    return {};
                } else if constexpr (std::is_same_v<T, model::TextBoxBlock>) {
                    return layout_text_box(state, b, parent, x, width, laid);
                } else {
                    return layout_note(state, b, parent, x, width, laid);
                }
            },
            static_cast<const model::Block::variant&>(block));
        if (!done) {
            return done;
        }
        if (break_owed) {
            if (laid.size() > start) {
                laid[start].break_before = true;
            } else {
                // The block laid nothing, for example a picture without area, so the break is
                // handed on to the next one instead of being lost.
                state.break_pending = true;
            }
        }
        // Set after the owed break is dealt with, so it applies to what follows this paragraph. If
        // this is the last block, it stays in the state when the function returns, and a break
        // asked for at the end of a text box falls on the block after the box.
        if (const auto* paragraph = std::get_if<model::ParagraphBlock>(&block);
            paragraph && paragraph->break_after) {
            state.break_pending = true;
        }
    }
    return {};
}

} // namespace lumo::pdf::layout
