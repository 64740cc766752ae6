#pragma once
// Cursor movement: by cluster and by word through the model alone (so it also works in blocks the
// previous frame did not lay out), and by row, column and page through the blocks the previous
// frame laid out. Positions taken from laid-out text stand at cluster boundaries.

#include "richedit/editor.hpp"
#include "richedit/text_rules.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace richedit::editor {

// The block as the previous frame laid it out, or null.
inline const LaidOutBlock* laid_out(const EditorState& state, const BlockPath& path) {
    const auto found = state.blocks.find(path);
    if (found == state.blocks.end() || !found->second.text_layout) {
        return nullptr;
    }
    return &found->second;
}

// One cluster (or word) forward; from a block's end to the start of the next block.
template <RichTextModel M>
EditorPosition next_position(M& model, const EditorPosition& p, bool by_word) {
    const std::string text = model.block_text(p.path).value_or(std::string());
    const std::size_t n = utf8::count(text);
    if (p.offset < n) {
        const std::size_t next = by_word ? text_rules::next_word_boundary(text, p.offset)
                                         : text_rules::next_cluster(text, p.offset);
        return {p.path, std::min(n, next)};
    }
    if (std::optional<BlockPath> following = model.neighbour_block(p.path, 1)) {
        return {std::move(*following), 0};
    }
    return p;
}

// One cluster (or word) back; from a block's start to the end of the previous block.
template <RichTextModel M>
EditorPosition prev_position(M& model, const EditorPosition& p, bool by_word) {
    if (p.offset > 0) {
        const std::string text = model.block_text(p.path).value_or(std::string());
        return {p.path, by_word ? text_rules::prev_word_boundary(text, p.offset)
                                : text_rules::prev_cluster(text, p.offset)};
    }
    if (std::optional<BlockPath> previous = model.neighbour_block(p.path, -1)) {
        return block_end(model, *previous);
    }
    return {p.path, 0};
}

// The start or end of the row holding `p`; of the block when it was not laid out.
template <RichTextModel M>
EditorPosition row_boundary(EditorState& state, M& model, const EditorPosition& p, bool to_end) {
    if (const LaidOutBlock* block = laid_out(state, p.path)) {
        const text::Galley& galley = *block->text_layout;
        const std::size_t display = span_map::model_to_display(block->spans, p.offset);
        const std::size_t row = galley.row_of(display, state.prefer_next_row);
        const std::size_t index = to_end ? galley.row_end(row) : galley.row_start(row);
        state.prefer_next_row = !to_end;
        return {p.path, span_map::display_to_model(block->spans, index)};
    }
    if (to_end) {
        return block_end(model, p.path);
    }
    return {p.path, 0};
}

namespace detail {

// The horizontal middle of the cursor at display index `display`, on the screen.
inline float cursor_x(const LaidOutBlock& block, std::size_t display, bool prefer_next_row) {
    const text::Rect rect = block.text_layout->cursor_rect(display, prefer_next_row);
    return block.origin.x + (rect.min.x + rect.max.x) / 2;
}

// The position in `block` nearest to a point on the screen.
inline EditorPosition nearest_in(EditorState& state, const BlockPath& path,
                                 const LaidOutBlock& block, text::Vec2 point) {
    const text::Vec2 local{point.x - block.origin.x, point.y - block.origin.y};
    const text::Hit hit = block.text_layout->nearest(local);
    const text_rules::BlockHit found = text_rules::block_hit(block, hit, local.x);
    state.prefer_next_row = found.prefer_next_row;
    return {path, found.offset};
}

} // namespace detail

// Up and Down: to the row above or below at the remembered column, into the neighbouring block at
// a block's first or last row.
template <RichTextModel M>
void move_vertically(EditorState& state, M& model, bool down, bool extend) {
    if (!state.selection) {
        return;
    }
    const EditorPosition c = state.selection->cursor;
    std::optional<BlockPath> neighbour = model.neighbour_block(c.path, down ? 1 : -1);
    EditorPosition target;
    if (const LaidOutBlock* block = laid_out(state, c.path)) {
        const text::Galley& galley = *block->text_layout;
        const std::size_t display = span_map::model_to_display(block->spans, c.offset);
        const float x =
            state.column.value_or(detail::cursor_x(*block, display, state.prefer_next_row));
        state.column = x;
        const std::size_t row = galley.row_of(display, state.prefer_next_row);
        // A galley holding some rows of a longer text has more beyond its first and last.
        const bool at_edge = down ? row + 1 >= galley.rows.size() && !galley.more_below
                                  : row == 0 && !galley.more_above;
        if (!at_edge) {
            const float local_x = x - block->origin.x;
            const text::Hit hit = down ? galley.row_down(display, state.prefer_next_row, local_x)
                                       : galley.row_up(display, state.prefer_next_row, local_x);
            const text_rules::BlockHit found = text_rules::block_hit(*block, hit, local_x);
            state.prefer_next_row = found.prefer_next_row;
            target = {c.path, found.offset};
        } else if (!neighbour) {
            target = down ? block_end(model, c.path) : EditorPosition{c.path, 0};
        } else if (const LaidOutBlock* next = laid_out(state, *neighbour)) {
            const text::Galley& other = *next->text_layout;
            const text::Rect edge = down ? other.rows.front().rect : other.rows.back().rect;
            const float y = next->origin.y + (edge.min.y + edge.max.y) / 2;
            target = detail::nearest_in(state, *neighbour, *next, {x, y});
        } else {
            target = down ? EditorPosition{*neighbour, 0} : block_end(model, *neighbour);
        }
    } else if (neighbour) {
        target = {std::move(*neighbour), 0};
    } else {
        target = down ? block_end(model, c.path) : EditorPosition{c.path, 0};
    }
    const std::optional<float> column = state.column;
    set_cursor(state, std::move(target), extend);
    state.column = column;
}

// Page Up and Page Down: a view's height up or down at the remembered column, into whichever
// laid-out block is nearest there. False when nothing moved (the cursor's block not laid out).
template <RichTextModel M>
bool move_by_page(EditorState& state, M& model, bool down, bool extend) {
    static_cast<void>(model);
    if (!state.selection) {
        return false;
    }
    const LaidOutBlock* block = laid_out(state, state.selection->cursor.path);
    if (block == nullptr) {
        return false;
    }
    const std::size_t display =
        span_map::model_to_display(block->spans, state.selection->cursor.offset);
    const text::Rect rect = block->text_layout->cursor_rect(display, state.prefer_next_row);
    const float x = state.column.value_or(block->origin.x + (rect.min.x + rect.max.x) / 2);
    const float y = block->origin.y + (rect.min.y + rect.max.y) / 2 +
                    (down ? state.page_height : -state.page_height);

    // The nearest block; among equally near ones (cells side by side) the earlier laid out.
    const BlockPath* best_path = nullptr;
    const LaidOutBlock* best = nullptr;
    float best_distance = 0;
    for (const auto& [path, candidate] : state.blocks) {
        if (!candidate.text_layout) {
            continue;
        }
        const float top = candidate.origin.y + candidate.text_layout->rect.min.y;
        const float bottom = candidate.origin.y + candidate.text_layout->rect.max.y;
        const float distance = std::max({top - y, y - bottom, 0.0f});
        if (best == nullptr || distance < best_distance ||
            (distance == best_distance && candidate.order < best->order)) {
            best_path = &path;
            best = &candidate;
            best_distance = distance;
        }
    }
    EditorPosition target = detail::nearest_in(state, *best_path, *best, {x, y});
    set_cursor(state, std::move(target), extend);
    state.column = x;
    return true;
}

// Left and Right: a selection collapses to its start or end first (without Shift); otherwise one
// cluster, or one word with `by_word`.
template <RichTextModel M>
void move_horizontally(EditorState& state, M& model, bool right, bool by_word, bool extend) {
    if (!state.selection) {
        return;
    }
    state.prefer_next_row = false;
    if (!state.selection->collapsed() && !extend) {
        auto [start, end] = ordered_selection(state, *state.selection);
        set_cursor(state, right ? std::move(end) : std::move(start), false);
        return;
    }
    const EditorPosition& c = state.selection->cursor;
    EditorPosition target =
        right ? next_position(model, c, by_word) : prev_position(model, c, by_word);
    set_cursor(state, std::move(target), extend);
}

// Home and End: the start or end of the cursor's row.
template <RichTextModel M>
void move_to_row_edge(EditorState& state, M& model, bool to_end, bool extend) {
    if (!state.selection) {
        return;
    }
    EditorPosition target = row_boundary(state, model, state.selection->cursor, to_end);
    set_cursor(state, std::move(target), extend);
}

// Ctrl+Home and Ctrl+End: the start of the first block or the end of the last. False when the
// model has no block.
template <RichTextModel M>
bool move_to_document_edge(EditorState& state, M& model, bool to_end, bool extend) {
    std::optional<BlockPath> block = to_end ? model.last_block() : model.first_block();
    if (!block) {
        return false;
    }
    EditorPosition target = to_end ? block_end(model, *block) : EditorPosition{*block, 0};
    state.prefer_next_row = false;
    set_cursor(state, std::move(target), extend);
    return true;
}

// Ctrl+A: from the start of the first block to the end of the last. False without blocks.
template <RichTextModel M>
bool select_all(EditorState& state, M& model) {
    std::optional<BlockPath> first = model.first_block();
    std::optional<BlockPath> last = model.last_block();
    if (!first || !last) {
        return false;
    }
    set_cursor(state, EditorPosition{std::move(*first), 0}, false);
    set_cursor(state, block_end(model, *last), true);
    return true;
}

} // namespace richedit::editor
