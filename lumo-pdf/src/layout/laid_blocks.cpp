// Operations on drawing records that several layout stages use.

#include "lumo-pdf/layout.hpp"

#include <algorithm>

namespace lumo::pdf::layout {

namespace {

// Depth reckoned below the baseline, as a part of the font size. It is one estimate for all fonts,
// not a value read from the face.
constexpr float TEXT_DESCENT = 0.3f;

// Joins several lambdas into one visitor. An exact parameter type wins over a generic auto one,
// which move_by relies on.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

} // namespace

// Shifts an op down by dy, or up if dy is negative. Text is placed by its baseline and a line by
// two ends; the generic case serves every op that has a single y.
void move_by(DrawOp& op, float dy) {
    std::visit(Overloaded{
                   [dy](TextOp& o) { o.baseline += dy; },
                   [dy](LineOp& o) {
                       o.y1 += dy;
                       o.y2 += dy;
                   },
                   [dy](auto& o) { o.y += dy; },
               },
               op);
}

// Top and bottom of an op, with y growing downwards. There is no generic case, so a new kind of op
// does not compile until its extent is stated here.
Extent vertical_extent(const DrawOp& op) {
    return std::visit(
        Overloaded{
            [](const TextOp& o) {
                // The full font size is counted above the baseline: size 10 at baseline 100 covers
                // 90 to 103.
                return Extent{o.baseline - o.size, o.baseline + TEXT_DESCENT * o.size};
            },
            [](const RectOp& o) {
                return Extent{o.y, o.y + o.height};
            },
            [](const LineOp& o) {
                // The ends of a line may come in either order, and the extent needs the smaller y
                // first.
                return Extent{std::min(o.y1, o.y2), std::max(o.y1, o.y2)};
            },
            [](const ImageOp& o) {
                return Extent{o.y, o.y + o.height};
            },
            [](const EmptyContentOp& o) {
                return Extent{o.y, o.y};
            },
            [](const LinkAreaOp& o) {
                return Extent{o.y, o.y + o.height};
            },
        },
        op);
}

// Appends the stated borders of a rectangle as lines. Left and right depend only on being stated,
// while top and bottom can also be switched off by the caller, for instance for a box that
// continues elsewhere.
void draw_borders(std::vector<DrawOp>& ops, const Borders& borders, float x, float y, float width,
                  float height, bool draw_top, bool draw_bottom) {
    auto line = [&ops](const std::optional<Border>& border, float x1, float y1, float x2,
                       float y2) {
        if (border) {
            // Very thin borders, including those of width 0, are raised to MIN_BORDER_WIDTH; only
            // an absent border draws nothing.
            ops.emplace_back(
                LineOp{x1, y1, x2, y2, std::max(border->width, MIN_BORDER_WIDTH), border->color});
        }
    };
    line(borders.left, x, y, x, y + height);
    line(borders.right, x + width, y, x + width, y + height);
    if (draw_top) {
        line(borders.top, x, y, x + width, y);
    }
    if (draw_bottom) {
        line(borders.bottom, x, y + height, x + width, y + height);
    }
}

// Copies what a block looks like and how it is spaced, without its ties to the structure tree.
// layout_table uses it for header rows that are attached to body rows. A new field of LaidBlock
// keeps its default in the copy unless it is added here.
LaidBlock untagged_copy(const LaidBlock& block) {
    // Not an outline entry either: the original is.
    LaidBlock copy;
    copy.header_rows = block.header_rows;
    copy.height = block.height;
    copy.space_before = block.space_before;
    copy.space_after = block.space_after;
    copy.keep_with_next = block.keep_with_next;
    copy.break_before = block.break_before;
    copy.ops.reserve(block.ops.size());
    for (const DrawOp& op : block.ops) {
        // An EmptyContentOp stands for tagged content that has nothing to show, and a link area
        // draws nothing either, so neither belongs in a copy that is only looked at.
        if (std::holds_alternative<EmptyContentOp>(op) || std::holds_alternative<LinkAreaOp>(op)) {
            continue;
        }
        DrawOp& added = copy.ops.emplace_back(op);
        if (auto* text = std::get_if<TextOp>(&added)) {
            // The content id belongs to the original text. Keeping it would make the same
            // structure element claim the repeated text too.
            text->id.reset();
        } else if (auto* image = std::get_if<ImageOp>(&added)) {
            image->tagged = false;
            image->id = 0;
        }
    }
    return copy;
}

} // namespace lumo::pdf::layout
