// Pagination: the laid blocks stacked onto pages of one content height, with keeps, page
// breaks, repeated table header rows, and blocks cut between their operations where they are
// taller than the space left.

#include "lumo-pdf/writer.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace lumo::pdf::writer {

namespace {

constexpr float MIN_CUT_SPACE = 1.0f;

using layout::DrawOp;
using layout::LaidBlock;

// A comparison with a value that is not a number counts as not fitting.
bool fits(float value, float limit) {
    return value <= limit;
}

float finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Where a block taller than `avail` is cut: at `avail`, raised to the top of any glyph run or
// picture that begins inside the block and would cross that line.
float cut_line(const LaidBlock& block, float avail) {
    float cut = avail;
    for (const DrawOp& op : block.ops) {
        if (!std::holds_alternative<layout::TextOp>(op) &&
            !std::holds_alternative<layout::ImageOp>(op)) {
            continue;
        }
        const layout::Extent e = layout::vertical_extent(op);
        if (0 < e.top && e.top < avail && avail < e.bottom) {
            cut = std::min(cut, e.top);
        }
    }
    return cut;
}

// Splits the block at `cut` into what stays above it and the rest, which is moved up to start
// at 0. Glyph runs, pictures and link areas that cross the line go whole to the rest;
// rectangles and lines are split.
std::pair<LaidBlock, LaidBlock> split(LaidBlock& block, float cut) {
    LaidBlock first;
    first.outline_level = block.outline_level;
    first.outline_title = std::move(block.outline_title);
    first.header_rows = block.header_rows;
    first.space_before = block.space_before;
    first.break_before = block.break_before;
    first.height = cut;
    LaidBlock rest;
    rest.header_rows = block.header_rows;
    rest.space_after = block.space_after;
    rest.keep_with_next = block.keep_with_next;
    rest.height = std::max(block.height - cut, 0.0f);
    for (DrawOp& op : block.ops) {
        const layout::Extent e = layout::vertical_extent(op);
        if (e.bottom <= cut) {
            first.ops.push_back(std::move(op));
            continue;
        }
        if (e.top >= cut) {
            layout::move_by(op, -cut);
            rest.ops.push_back(std::move(op));
            continue;
        }
        if (auto* rect = std::get_if<layout::RectOp>(&op)) {
            layout::RectOp upper = *rect;
            upper.height = cut - rect->y;
            layout::RectOp lower = *rect;
            lower.y = 0;
            lower.height = rect->y + rect->height - cut;
            first.ops.emplace_back(upper);
            rest.ops.emplace_back(lower);
        } else if (auto* line = std::get_if<layout::LineOp>(&op)) {
            layout::LineOp upper = *line;
            if (upper.y1 > upper.y2) {
                std::swap(upper.x1, upper.x2);
                std::swap(upper.y1, upper.y2);
            }
            layout::LineOp lower = upper;
            const float bottom = upper.y2;
            upper.y2 = cut;
            lower.y1 = 0;
            lower.y2 = bottom - cut;
            first.ops.emplace_back(upper);
            rest.ops.emplace_back(lower);
        } else if (std::holds_alternative<layout::EmptyContentOp>(op)) {
            // Only a position that is not a number gets here; its content is drawn once.
            first.ops.push_back(std::move(op));
        } else {
            layout::move_by(op, -cut);
            rest.ops.push_back(std::move(op));
        }
    }
    return {std::move(first), std::move(rest)};
}

} // namespace

void paginate_more(Paginator& paginator, bool last,
                   const std::function<void(PageBlocks&&)>& page_done) {
    Paginator& p = paginator;
    auto new_page = [&] {
        ++p.pages;
        page_done(std::move(p.page));
        p.page = PageBlocks();
        p.y = 0;
    };
    // A block is placed once the block after it is known (a heading keeps with its next line),
    // or when no more come.
    while (!p.stopped && (p.queue.size() >= 2 || (last && !p.queue.empty()))) {
        if (p.pages >= p.max_pages) {
            p.stopped = true;
            break;
        }
        std::deque<LaidBlock>& queue = p.queue;
        LaidBlock block = std::move(queue.front());
        queue.pop_front();
        block.height = finite_or_zero(block.height);
        float spacing = 0;
        if (!p.page.empty()) {
            const float bottom = p.y + block.space_before + block.height;
            bool needed = false;
            if (block.keep_with_next && !queue.empty()) {
                const LaidBlock& next = queue.front();
                const float pair = block.space_before + block.height + block.space_after +
                                   next.space_before + finite_or_zero(next.height);
                if (fits(pair, p.height)) {
                    needed = !fits(bottom, p.height) || !fits(p.y + pair, p.height) ||
                             block.break_before;
                } else {
                    needed = !fits(bottom, p.height) || block.break_before;
                }
            } else {
                needed = !fits(bottom, p.height) || !fits(p.y, p.height) || block.break_before;
            }
            if (!needed) {
                spacing = block.space_before;
            } else {
                new_page();
                bool repeated = false;
                if (block.header_rows) {
                    for (const LaidBlock& header : *block.header_rows) {
                        p.page.push_back({p.y, header});
                        p.y += header.height;
                        repeated = true;
                    }
                }
                spacing = repeated ? block.space_before : 0.0f;
            }
        }
        const float top = p.y + spacing;
        if (!(top + block.height > p.height)) {
            p.y = top + block.height + block.space_after;
            p.page.push_back({top, std::move(block)});
            continue;
        }
        const float avail = std::max(p.height - p.y - spacing, MIN_CUT_SPACE);
        const float cut = cut_line(block, avail);
        if (!std::isfinite(cut) || !(block.height - cut < block.height)) {
            // A cut that would leave as much as before is never made, so pagination ends: the
            // block goes whole onto a page of its own and overflows it.
            if (!p.page.empty()) {
                new_page();
            }
            p.y = block.height + block.space_after;
            p.page.push_back({0, std::move(block)});
            continue;
        }
        auto [upper, rest] = split(block, cut);
        p.page.push_back({top, std::move(upper)});
        new_page();
        queue.push_front(std::move(rest));
    }
    if (last && (p.queue.empty() || p.stopped)) {
        // The last page, also when it is the one past the limit.
        new_page();
        p.queue.clear();
    }
}

std::vector<PageBlocks> paginate(std::deque<LaidBlock> queue, float height, std::size_t max_pages) {
    std::vector<PageBlocks> pages;
    Paginator paginator;
    paginator.height = height;
    paginator.max_pages = max_pages;
    paginator.queue = std::move(queue);
    paginate_more(paginator, true,
                  [&pages](PageBlocks&& page) { pages.push_back(std::move(page)); });
    return pages;
}

} // namespace lumo::pdf::writer
