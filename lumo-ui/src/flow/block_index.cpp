// The body's blocks on screen by where the view is: a long document's first frame lays out what
// it shows and estimates the height of the rest from cheap counts; exact heights replace the
// estimates as blocks come near the view or in idle frames, without moving what the view shows.

#include "flow_internal.hpp"
#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <utility>

namespace lumo::flow {

using detail::is;

namespace {

using screen_text::BlockIndex;
using screen_text::CachedBlock;

// The natural line height and the average advance of the screen fonts, as parts of the font
// size: what an estimate takes a line and a character to be.
constexpr float LINE_FACTOR = 1.17f;
constexpr float ADVANCE_FACTOR = 0.5f;
// Blocks this far from the visible part are laid out where they stand (as stepped-over blocks
// are elsewhere).
constexpr float SHOWN_MARGIN = 64.0f;
// How long measuring ahead may take in a frame without input.
constexpr std::chrono::microseconds IDLE_BUDGET{4000};
// Repetitions of a table row beyond this many are not estimated.
constexpr std::size_t MAX_REPEATED_ROWS = 1024;

// ---- Heights summed over the blocks (a Fenwick tree, 1-based).

// The tree's nodes that sum blocks from `from` on, from the heights; those before stay.
void build_sums(std::vector<double>& sums, const std::vector<float>& heights, std::size_t from) {
    const std::size_t n = heights.size();
    from = std::min(from, sums.empty() ? 0 : sums.size() - 1);
    sums.resize(n + 1);
    sums[0] = 0.0;
    for (std::size_t k = from + 1; k <= n; ++k) {
        sums[k] = heights[k - 1];
    }
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t up = i + (i & (~i + 1));
        if (up <= n && up > from) {
            sums[up] += sums[i];
        }
    }
}

void add_height(std::vector<double>& sums, std::size_t i, double delta) {
    for (std::size_t k = i + 1; k < sums.size(); k += k & (~k + 1)) {
        sums[k] += delta;
    }
}

// The height of the blocks before block `i`.
double height_before(const std::vector<double>& sums, std::size_t i) {
    double sum = 0;
    for (std::size_t k = i; k > 0; k -= k & (~k + 1)) {
        sum += sums[k];
    }
    return sum;
}

// The block standing at height `y` from the top (the last one when `y` lies below them all).
std::size_t block_at(const std::vector<double>& sums, double y) {
    const std::size_t n = sums.size() - 1;
    if (n == 0) {
        return 0;
    }
    std::size_t pos = 0;
    double left = y;
    for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
        if (pos + step <= n && sums[pos + step] <= left) {
            pos += step;
            left -= sums[pos];
        }
    }
    return std::min(pos, n - 1);
}

// ---- Estimates from cheap counts. They are kept whole: the toolkit puts items on whole
// points, so a block measured where it stands at a whole point is a whole number high, and
// the blocks below stay on whole points.

struct Estimator {
    const FlowContext& context;

    float block(const Element& e, float width, std::size_t depth);
    float paragraph(const Element& p, float width, std::size_t depth);
    float list(const Element& l, std::uint64_t level, float width, std::size_t depth);
    float table(const Element& t, float width, std::size_t depth);
    float rows(const Element& group, float column, std::size_t depth);
    float frame(const Element& f, float width, std::size_t depth);
    float blocks(const Element& container, float width, std::size_t depth);
};

struct TextCount {
    std::size_t chars = 0;
    std::size_t breaks = 0;
    float frames = 0;
};

void count_text(Estimator& est, const Element& e, float width, std::size_t depth,
                TextCount& count) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return;
    }
    for (const Node& node : e.children) {
        if (node.kind == NodeKind::Text || node.kind == NodeKind::CData) {
            // Bytes for characters: text beyond ASCII takes more bytes, and mostly more room.
            count.chars += node.text.size();
            continue;
        }
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        if (is(child, Ns::Text, "s")) {
            count.chars += static_cast<std::size_t>(
                std::min<std::uint64_t>(xml::space_count(child), MAX_SPACES_SHOWN));
        } else if (is(child, Ns::Text, "tab")) {
            count.chars += TAB_TEXT.size();
        } else if (is(child, Ns::Text, "line-break")) {
            ++count.breaks;
        } else if (is(child, Ns::Text, "note")) {
            count.chars += 2; // its citation
        } else if (is(child, Ns::Draw, "frame")) {
            count.frames += est.frame(child, width, depth + 1);
        } else if (!is(child, Ns::Office, "annotation")) {
            count_text(est, child, width, depth + 1, count);
        }
    }
}

float Estimator::paragraph(const Element& p, float width, std::size_t depth) {
    const float z = context.zoom;
    ResolvedStyleHandle handle = style::resolve_style(
        context.document.sheet, StyleFamilyTag::Paragraph, style::element_style_name(p));
    const ResolvedStyle& st = *handle;
    const float size = size_in(st.text_properties.font_size, DEFAULT_FONT_SIZE) * z;
    float line = size * LINE_FACTOR;
    if (st.line_height) {
        line = st.line_height->kind == LineHeight::Kind::Percent
                   ? size * st.line_height->value / 100.0f
                   : st.line_height->value * z;
    }
    const float left = st.margins.left.value_or(0.0f) * z;
    const float right = st.margins.right.value_or(0.0f) * z;
    const float indent = std::max(st.text_indent.value_or(0.0f) * z, 0.0f);
    const float wrap = std::max(width - left - right - indent, 1.0f);
    TextCount count;
    count_text(*this, p, std::max(width - left - right, 1.0f), depth, count);
    const double per_line =
        std::max(std::floor(wrap / std::max(size * ADVANCE_FACTOR, 0.1f)), 1.0f);
    const double lines = std::max(std::ceil(static_cast<double>(count.chars) / per_line), 1.0) +
                         static_cast<double>(count.breaks);
    return st.margins.top.value_or(0.0f) * z + std::ceil(static_cast<float>(lines) * line) +
           count.frames + st.margins.bottom.value_or(0.0f) * z;
}

float Estimator::list(const Element& l, std::uint64_t level, float width, std::size_t depth) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    const float z = context.zoom;
    const float column =
        (static_cast<float>(level) + 1.0f) * LIST_INDENT_STEP * z + LIST_LABEL_WIDTH * z;
    const float inner = width - column;
    float height = 0;
    for (const Node& node : l.children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& item = node.as_element();
        if (!is(item, Ns::Text, "list-item") && !is(item, Ns::Text, "list-header")) {
            continue;
        }
        for (const Node& inside : item.children) {
            if (!inside.is_element()) {
                continue;
            }
            const Element& b = inside.as_element();
            if (is(b, Ns::Text, "list")) {
                height += list(b, level + 1, width, depth + 1);
            } else if (is(b, Ns::Text, "p") || is(b, Ns::Text, "h")) {
                height += paragraph(b, inner, depth + 1);
            } else if (is(b, Ns::Table, "table")) {
                height += table(b, inner, depth + 1);
            } else if (is(b, Ns::Draw, "frame")) {
                height += frame(b, inner, depth + 1);
            }
        }
    }
    return height;
}

float Estimator::rows(const Element& group, float column, std::size_t depth) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    const float padding = DEFAULT_CELL_PADDING * context.zoom;
    float height = 0;
    for (const Node& node : group.children) {
        if (!node.is_element() || node.as_element().name.ns.tag != Ns::Table) {
            continue;
        }
        const Element& row = node.as_element();
        if (row.name.local != "table-row") {
            height += rows(row, column, depth + 1);
            continue;
        }
        float tallest = 0;
        for (const Node& cell : row.children) {
            if (cell.is_element() && is(cell.as_element(), Ns::Table, "table-cell")) {
                tallest = std::max(
                    tallest, blocks(cell.as_element(),
                                    std::max(column - 2.0f * padding, MIN_CELL_WIDTH), depth + 1));
            }
        }
        const std::uint64_t repeated = std::clamp<std::uint64_t>(
            xml::attribute_usize(row.attributes, Ns::Table, "number-rows-repeated").value_or(1), 1,
            MAX_REPEATED_ROWS);
        height += static_cast<float>(repeated) * (tallest + 2.0f * padding);
    }
    return height;
}

float Estimator::table(const Element& t, float width, std::size_t depth) {
    std::uint64_t columns = 0;
    for (const Node& node : t.children) {
        if (node.is_element() && is(node.as_element(), Ns::Table, "table-column")) {
            columns +=
                std::clamp<std::uint64_t>(xml::attribute_usize(node.as_element().attributes,
                                                               Ns::Table, "number-columns-repeated")
                                              .value_or(1),
                                          1, style::MAX_REPEATED_COLUMNS);
        }
    }
    const float column =
        width /
        static_cast<float>(std::clamp<std::uint64_t>(columns, 1, style::MAX_REPEATED_COLUMNS));
    return rows(t, column, depth) + 2.0f * std::round(TABLE_SPACING * context.zoom);
}

float Estimator::frame(const Element& f, float width, std::size_t depth) {
    const float z = context.zoom;
    std::optional<float> height;
    if (auto h = xml::attribute(f.attributes, Ns::Svg, "height")) {
        if (auto parsed = value::parse_length(*h)) {
            height = *parsed * z;
        }
    }
    for (const Node& node : f.children) {
        if (!node.is_element()) {
            continue;
        }
        if (is(node.as_element(), Ns::Draw, "image")) {
            return height.value_or(PICTURE_PLACEHOLDER_HEIGHT * z);
        }
        if (is(node.as_element(), Ns::Draw, "text-box")) {
            return blocks(node.as_element(), std::max(width - TEXT_BOX_INSET * z, 1.0f),
                          depth + 1) +
                   12.0f;
        }
    }
    return height.value_or(PICTURE_PLACEHOLDER_HEIGHT * z);
}

float Estimator::block(const Element& e, float width, std::size_t depth) {
    if (is(e, Ns::Text, "p") || is(e, Ns::Text, "h")) {
        return paragraph(e, width, depth);
    }
    if (is(e, Ns::Text, "list")) {
        return list(e, 0, width, depth + 1);
    }
    if (is(e, Ns::Text, "soft-page-break")) {
        return 2.0f * PAGE_BREAK_SPACE * context.zoom + 1.0f;
    }
    if (is(e, Ns::Table, "table")) {
        return table(e, width, depth + 1);
    }
    if (is(e, Ns::Draw, "frame")) {
        return frame(e, width, depth + 1);
    }
    if (edit::is_block_container(e)) {
        return blocks(e, width, depth + 1);
    }
    return 0;
}

float Estimator::blocks(const Element& container, float width, std::size_t depth) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    float height = 0;
    for (const Node& node : container.children) {
        if (node.is_element()) {
            height += block(node.as_element(), width, depth + 1);
        }
    }
    return height;
}

// The outline headings a block of the body holds: headings, and those of sections within
// sections.
std::size_t outline_headings(const Element& e, std::size_t depth) {
    if (is(e, Ns::Text, "h")) {
        return 1;
    }
    if (!is(e, Ns::Text, "section") || depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    std::size_t n = 0;
    for (const Node& node : e.children) {
        if (node.is_element()) {
            n += outline_headings(node.as_element(), depth + 1);
        }
    }
    return n;
}

// ---- List numbering through blocks that are not laid out.

void count_list(const StyleSheet& sheet, const Element& list, std::uint64_t level,
                const std::optional<std::string>& inherited, ListCounters& counters,
                std::size_t depth) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return;
    }
    std::optional<std::string> own;
    if (auto name = xml::attribute(list.attributes, Ns::Text, "style-name")) {
        own = std::string(*name);
    }
    const std::optional<std::string>& effective = own ? own : inherited;
    const std::string_view style_name = effective ? std::string_view(*effective) : "";
    for (const Node& node : list.children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& item = node.as_element();
        const bool header = is(item, Ns::Text, "list-header");
        if (!header && !is(item, Ns::Text, "list-item")) {
            continue;
        }
        if (!header) {
            count_list_item(sheet, style_name, level, counters);
        }
        for (const Node& inside : item.children) {
            if (inside.is_element() && is(inside.as_element(), Ns::Text, "list")) {
                count_list(sheet, inside.as_element(), level + 1, effective, counters, depth + 1);
            }
        }
    }
}

// The counters after a block of a block walk, as laying it out would leave them.
void count_block(const StyleSheet& sheet, const Element& e, ListCounters& counters,
                 std::size_t depth) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return;
    }
    if (is(e, Ns::Text, "list")) {
        const bool continues = xml::attribute(e.attributes, Ns::Text, "continue-numbering") ==
                                   std::optional<std::string_view>("true") ||
                               xml::attribute(e.attributes, Ns::Text, "continue-list").has_value();
        if (!continues) {
            counters.clear();
        }
        count_list(sheet, e, 0, std::nullopt, counters, depth + 1);
    } else if (edit::is_block_container(e)) {
        for (const Node& node : e.children) {
            if (node.is_element()) {
                count_block(sheet, node.as_element(), counters, depth + 1);
            }
        }
    }
}

bool holds_link_target(const Element& e, std::string_view target, std::size_t depth) {
    if (is(e, Ns::Text, "p") || is(e, Ns::Text, "h")) {
        return is_link_target(e, target);
    }
    if (depth >= MAX_LAYOUT_DEPTH) {
        return false;
    }
    return std::any_of(e.children.begin(), e.children.end(), [&](const Node& node) {
        return node.is_element() && holds_link_target(node.as_element(), target, depth + 1);
    });
}

// ---- The index.

// A record for a block not laid out or estimated at this width: its height estimated, or only
// guessed for a paragraph, whose counts are taken later (where the view goes first, and in
// frames without input).
void start_record(const FlowContext& context, Estimator& estimator, const Node& node,
                  CachedBlock& r, BlockIndex& index, float width) {
    r = CachedBlock{};
    r.width = width;
    if (!node.is_element()) {
        r.measured = true;
        return;
    }
    const Element& child = node.as_element();
    r.estimated = true;
    r.headings = outline_headings(child, 0);
    if (is(child, Ns::Text, "p") || is(child, Ns::Text, "h")) {
        r.guessed = true;
        r.height = index.paragraph_guess;
        ++index.guessed;
    } else {
        r.height = std::round(estimator.block(child, width, context.depth));
    }
    ++index.unmeasured;
}

// The list counters before and after block `i`, from those the blocks before it left.
void count_record(const FlowContext& context, const Node& node, CachedBlock& r,
                  ListCounters& counters) {
    if (r.counters_before != counters) {
        r.counters_before = counters;
    }
    if (node.is_element()) {
        count_block(context.document.sheet, node.as_element(), counters, context.depth);
    }
    if (r.counters_after != counters) {
        r.counters_after = counters;
    }
}

void sum_headings(BlockIndex& index, std::size_t from) {
    index.headings_before.resize(index.headings.size() + 1);
    if (from == 0) {
        index.headings_before[0] = 0;
    }
    for (std::size_t i = from; i < index.headings.size(); ++i) {
        index.headings_before[i + 1] = index.headings_before[i] + index.headings[i];
    }
}

void rebuild(const FlowContext& context, const Element& body, std::vector<CachedBlock>& records,
             BlockIndex& index, float width) {
    const std::vector<Node>& children = body.children;
    records.resize(children.size());
    ListCounters counters;
    Estimator estimator{context};
    index.unmeasured = 0;
    index.guessed = 0;
    index.reaches = false;
    index.extent = 0;
    // Two lines of the default size: what a paragraph whose text is not counted yet is taken
    // to be.
    index.paragraph_guess = std::ceil(2.0f * DEFAULT_FONT_SIZE * context.zoom * LINE_FACTOR);
    for (std::size_t i = 0; i < children.size(); ++i) {
        CachedBlock& r = records[i];
        const bool known = (r.measured || r.estimated) && r.width == width;
        if (!known) {
            start_record(context, estimator, children[i], r, index, width);
        } else {
            index.unmeasured += r.estimated ? 1 : 0;
            index.guessed += r.guessed ? 1 : 0;
        }
        count_record(context, children[i], r, counters);
        if (r.measured && r.reaches) {
            index.extent = index.reaches ? std::max(index.extent, r.extent) : r.extent;
            index.reaches = true;
        }
    }
    index.heights.resize(records.size());
    index.headings.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        index.heights[i] = records[i].height;
        index.headings[i] = records[i].headings;
    }
    build_sums(index.sums, index.heights, 0);
    sum_headings(index, 0);
    index.container = &body;
    index.width = width;
    index.stale = false;
    index.changed_from = BlockIndex::NONE;
    index.unchanged_tail = BlockIndex::NONE;
    index.next_idle = 0;
    index.next_count = 0;
}

// After edits of the body's blocks: the records they replaced are estimated, the list counters
// carried on from the first of them until they meet those recorded, and the heights and
// headings summed again.
void follow_edits(const FlowContext& context, const Element& body,
                  std::vector<CachedBlock>& records, BlockIndex& index) {
    const std::vector<Node>& children = body.children;
    const std::size_t n = children.size();
    const std::size_t from = std::min(index.changed_from, n);
    const std::size_t to = n - std::min(index.unchanged_tail, n - from);
    index.changed_from = BlockIndex::NONE;
    index.unchanged_tail = BlockIndex::NONE;
    Estimator estimator{context};
    ListCounters counters = from > 0 ? records[from - 1].counters_after : ListCounters{};
    for (std::size_t i = from; i < n; ++i) {
        CachedBlock& r = records[i];
        if (i >= to && r.counters_before == counters) {
            break;
        }
        if (!r.measured && !r.estimated) {
            start_record(context, estimator, children[i], r, index, index.width);
            index.heights[i] = r.height;
            index.headings[i] = r.headings;
        }
        count_record(context, children[i], r, counters);
    }
    build_sums(index.sums, index.heights, from);
    sum_headings(index, from);
    index.next_idle = std::min(index.next_idle, from);
    index.next_count = std::min(index.next_count, from);
}

// After the width changed: every block keeps the height it had as the guess of its height at
// the new width, counted and measured again where the view goes and in frames without input, as
// after opening; nothing else about them depends on the width.
void rewidth(const Element& body, std::vector<CachedBlock>& records, BlockIndex& index,
             float width) {
    index.unmeasured = 0;
    index.guessed = 0;
    index.reaches = false;
    index.extent = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        CachedBlock& r = records[i];
        r.width = width;
        if (body.children[i].is_element()) {
            r.measured = false;
            r.estimated = true;
            r.guessed = true;
            ++index.unmeasured;
            ++index.guessed;
        }
    }
    index.width = width;
    index.next_idle = 0;
    index.next_count = 0;
}

// Takes the counts of a block whose height was guessed.
void count_guessed(const FlowContext& context, const Element& child, std::size_t i,
                   std::vector<CachedBlock>& records, BlockIndex& index) {
    CachedBlock& r = records[i];
    if (!r.guessed) {
        return;
    }
    Estimator estimator{context};
    const float height = std::round(estimator.block(child, index.width, context.depth));
    add_height(index.sums, i, static_cast<double>(height) - r.height);
    r.height = height;
    index.heights[i] = height;
    r.guessed = false;
    --index.guessed;
}

// What laying out one block did, for its record.
struct Measured {
    float height = 0;
    bool reaches = false;
    float extent = 0;
    std::size_t headings = 0;
};

void record_measure(BlockIndex& index, std::vector<CachedBlock>& records, std::size_t i,
                    const Measured& m) {
    CachedBlock& r = records[i];
    if (r.estimated && index.unmeasured > 0) {
        --index.unmeasured;
    }
    if (r.guessed) {
        r.guessed = false;
        --index.guessed;
    }
    const double change = static_cast<double>(m.height) - r.height;
    if (change != 0) {
        add_height(index.sums, i, change);
    }
    if (r.headings != m.headings) {
        // Counted ahead from the tree the same way: only a nesting too deep to show differs.
        r.headings = m.headings;
        index.headings[i] = m.headings;
    }
    r.measured = true;
    r.estimated = false;
    r.height = m.height;
    index.heights[i] = m.height;
    r.reaches = m.reaches;
    r.extent = m.extent;
    if (m.reaches) {
        index.extent = index.reaches ? std::max(index.extent, m.extent) : m.extent;
        index.reaches = true;
    }
}

// Lays out block `i` at the cursor and measures it; the cursor's reach is put aside meanwhile.
Measured lay_out_block(FlowContext& context, const Element& child, std::size_t i,
                       const CachedBlock& record, float width, std::size_t headings_before) {
    const gui::MeasureStart start = gui::begin_measure();
    context.heading_count = headings_before;
    ListCounters counters = record.counters_before;
    context.block_path.push_back(i);
    layout_child(context, child, counters, width);
    context.block_path.pop_back();
    const gui::BlockMeasure block = gui::end_measure(start);
    Measured m;
    m.height = block.height;
    m.reaches = block.reaches;
    m.extent = block.extent;
    m.headings = context.heading_count - headings_before;
    return m;
}

// Measures block `i` below everything the window shows, where nothing of it is painted or
// reached by the pointer, with nothing recorded for the editor, the find bar, the accessibility
// tree or a trace; the window's cursor and reach are as they were afterwards.
Measured measure_ahead(FlowContext& context, const Element& child, std::size_t i,
                       const CachedBlock& record, float width, std::size_t headings_before,
                       bool keep) {
    auto heading_target = std::exchange(context.heading_target, std::nullopt);
    auto jump_target = std::exchange(context.jump_target, std::nullopt);
    auto clicked_target = std::exchange(context.clicked_target, std::nullopt);
    const auto* find = std::exchange(context.find, nullptr);
    auto* editor = std::exchange(context.editor, nullptr);
    auto* trace = std::exchange(context.trace, nullptr);
    auto* accessible = std::exchange(context.accessible, nullptr);
    // Copied text is collected where the block is laid out in place, in document order.
    auto* selection = std::exchange(context.selection, nullptr);
    auto* copied = std::exchange(context.copied, nullptr);
    const std::size_t heading_count = context.heading_count;
    const bool keep_paragraphs = std::exchange(context.keep_paragraphs, keep);
    Measured m;
    {
        // Two views below the view: farther than anything that starts decoding pictures.
        const gui::ScreenRect clip = gui::clip_rect();
        const gui::LayoutApart apart(std::floor(clip.max.y + 2.0f * clip.height()) + 1.0f);
        m = lay_out_block(context, child, i, record, width, headings_before);
    }

    context.keep_paragraphs = keep_paragraphs;
    context.heading_count = heading_count;
    context.trace = trace;
    context.accessible = accessible;
    context.copied = copied;
    context.selection = selection;
    context.editor = editor;
    context.find = find;
    context.clicked_target = std::move(clicked_target);
    context.jump_target = std::move(jump_target);
    context.heading_target = heading_target;
    return m;
}

// The blocks this frame must lay out wherever they stand: the outline heading and the link
// target to scroll to, the find match to show, and the editor's selection ends.
std::vector<std::size_t> required_blocks(const FlowContext& context, const Element& body,
                                         const BlockIndex& index) {
    std::vector<std::size_t> out;
    const std::size_t n = body.children.size();
    const std::vector<std::size_t>& before = index.headings_before;
    if (context.heading_target && *context.heading_target < before.back()) {
        auto it = std::upper_bound(before.begin(), before.end(), *context.heading_target);
        out.push_back(static_cast<std::size_t>(it - before.begin()) - 1);
    }
    if (context.jump_target) {
        for (std::size_t i = 0; i < n; ++i) {
            const Node& node = body.children[i];
            if (node.is_element() &&
                holds_link_target(node.as_element(), *context.jump_target, context.depth)) {
                out.push_back(i);
            }
        }
    }
    if (context.find != nullptr && context.find->scroll_to_current && context.find->highlighted &&
        *context.find->highlighted < context.find->matches.size()) {
        const find_bar::FindMatch& match = context.find->matches[*context.find->highlighted];
        if (match.part == 0 && !match.block.empty() && match.block.front() < n) {
            out.push_back(match.block.front());
        }
    }
    if (context.editor != nullptr && context.editor->selection) {
        for (const richedit::BlockPath* path :
             {&context.editor->selection->anchor.path, &context.editor->selection->cursor.path}) {
            if (!path->empty() && path->front() < n) {
                out.push_back(path->front());
            }
        }
    }
    // The frame that copies the page's selection collects its text from the paragraphs as they
    // are laid out: every block between its ends must be, however far from the view.
    if (context.copied != nullptr && context.selection != nullptr && *context.selection &&
        !(*context.selection)->anchor.path.empty() && !(*context.selection)->cursor.path.empty()) {
        const auto [low, high] = std::minmax((*context.selection)->anchor.path.front(),
                                             (*context.selection)->cursor.path.front());
        for (std::size_t i = low; i <= high && i < n; ++i) {
            out.push_back(i);
        }
    }
    return out;
}

// The body's blocks in one frame: their records, and the index of their heights that the view
// is placed by.
struct BodyBlocks {
    FlowContext& context;
    const Element& body;
    std::vector<CachedBlock>& records;
    BlockIndex& index;
    float width;

    // The index follows the body as edits and the width left it; true when every block is to
    // be counted and measured afresh.
    bool update_index() {
        const std::size_t n = body.children.size();
        const bool same_blocks = !index.stale && index.container == &body && records.size() == n &&
                                 index.heights.size() == n;
        const bool rebuilt = !same_blocks || index.width != width;
        if (!same_blocks) {
            rebuild(context, body, records, index, width);
        } else {
            if (index.changed_from != BlockIndex::NONE) {
                follow_edits(context, body, records, index);
            }
            if (index.width != width) {
                rewidth(body, records, index, width);
            }
        }
        return rebuilt;
    }

    // Takes the counts of block `i` when its height was guessed; true when it was.
    bool count(std::size_t i) {
        if (!records[i].guessed || !body.children[i].is_element()) {
            return false;
        }
        count_guessed(context, body.children[i].as_element(), i, records, index);
        return true;
    }

    // Measures block `i` ahead when it is not measured yet.
    void measure(std::size_t i, bool keep) {
        if (records[i].measured || !body.children[i].is_element()) {
            return;
        }
        Measured m = measure_ahead(context, body.children[i].as_element(), i, records[i], width,
                                   index.headings_before[i], keep);
        record_measure(index, records, i, m);
    }

    // What comes near the view is counted, then measured before it is shown, so that it is
    // shown at its height.
    void measure_near_view(double view_top, double view_bottom, double view_height) {
        for (int pass = 0; pass < 4 && index.guessed > 0; ++pass) {
            const std::size_t lo = block_at(index.sums, view_top - view_height);
            const std::size_t hi = block_at(index.sums, view_bottom + view_height);
            bool counted = false;
            for (std::size_t i = lo; i <= hi; ++i) {
                counted = count(i) || counted;
            }
            if (!counted) {
                break;
            }
        }
        const std::size_t near_first = block_at(index.sums, view_top - view_height);
        const std::size_t near_last = block_at(index.sums, view_bottom + view_height);
        for (std::size_t i = near_first; i <= near_last; ++i) {
            measure(i, true);
        }
    }

    // A block the view is going to is measured with a screenful above it: whatever the view
    // shows around it then stands at its height.
    void measure_before_required(const std::vector<std::size_t>& required, double view_height) {
        for (std::size_t r : required) {
            for (int pass = 0; pass < 2; ++pass) {
                const std::size_t lo =
                    block_at(index.sums, height_before(index.sums, r) - view_height);
                for (std::size_t i = lo; i <= r; ++i) {
                    count(i);
                    measure(i, true);
                }
            }
        }
    }

    // Frames without input count, then measure, further ahead down the document.
    void measure_while_idle(bool rebuilt) {
        const std::size_t n = body.children.size();
        if (rebuilt || index.unmeasured == 0 || !context.frame.events().empty()) {
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        auto in_budget = [&] { return std::chrono::steady_clock::now() - start < IDLE_BUDGET; };
        while (index.guessed > 0 && index.next_count < n && in_budget()) {
            // Counting is cheap: a few hundred blocks between looks at the clock.
            for (std::size_t k = 0; k < 256 && index.next_count < n; ++k) {
                count(index.next_count++);
            }
        }
        while (index.guessed == 0 && index.unmeasured > 0 && index.next_idle < n && in_budget()) {
            const std::size_t i = index.next_idle++;
            measure(i, false);
        }
        if (index.unmeasured > 0 && index.next_idle < n) {
            context.frame.request_repaint();
        }
    }

    // How far the heights found in this frame moved the block at the top of the view, which
    // stays where it is on screen (nothing stays in a frame that jumps elsewhere); the first
    // block laid out in place. The blocks above the view that are laid out in place are
    // measured too, however far the heights found so far move them.
    std::pair<double, std::size_t> settle_above_view(std::size_t anchor, double anchor_top,
                                                     double view_top) {
        // A frame that jumps elsewhere keeps nothing where it was: its blocks stand at their new
        // heights, and so does the place it scrolls to.
        const bool jumps = context.heading_target || context.jump_target ||
                           (context.find != nullptr && context.find->scroll_to_current);
        auto shift_now = [&] {
            return jumps ? 0.0 : height_before(index.sums, anchor) - anchor_top;
        };
        double shift = 0;
        std::size_t first = 0;
        for (int pass = 0; pass < 4; ++pass) {
            shift = shift_now();
            first = block_at(index.sums, view_top + shift - SHOWN_MARGIN);
            bool measured = true;
            for (std::size_t i = first; i < anchor; ++i) {
                if (!records[i].measured) {
                    measure(i, true);
                    measured = false;
                }
            }
            if (measured) {
                break;
            }
        }
        return {shift_now(), first};
    }

    // Lays out the blocks `shown` (in order) where the new heights less the shift put them:
    // the blocks above the view absorb it.
    void lay_out_in_place(const std::vector<std::size_t>& shown, double shift, float top) {
        for (std::size_t i : shown) {
            const double at = height_before(index.sums, i) - shift;
            const double gap = at - static_cast<double>(ImGui::GetCursorScreenPos().y - top);
            if (gap > 0) {
                ImGui::Dummy(ImVec2(0.0f, static_cast<float>(gap)));
            }
            if (!body.children[i].is_element()) {
                continue;
            }
            Measured m = lay_out_block(context, body.children[i].as_element(), i, records[i], width,
                                       index.headings_before[i]);
            record_measure(index, records, i, m);
        }
    }

    // The room of the blocks below those laid out, and below the view for the shift, so the next
    // frame's scroll is not clamped short of it; the reach, headings and list counters of the
    // whole body.
    void finish(double shift, float top, float left, ListCounters& counters) {
        const double end = height_before(index.sums, body.children.size()) - shift;
        const double rest = end - static_cast<double>(ImGui::GetCursorScreenPos().y - top);
        if (rest > 0) {
            ImGui::Dummy(ImVec2(0.0f, static_cast<float>(rest)));
        }
        const double room = gui::clip_rect().max.y + shift - ImGui::GetCursorScreenPos().y;
        if (shift > 0 && room > 0) {
            ImGui::Dummy(ImVec2(0.0f, static_cast<float>(room)));
        }
        if (index.reaches) {
            gui::extend_reach_to(left + index.extent);
        }
        context.heading_count = index.headings_before.back();
        counters = records.back().counters_after;
    }
};

} // namespace

namespace detail {

void layout_body_blocks(FlowContext& context, const Element& body, ListCounters& counters,
                        float width) {
    screen_text::ParagraphCache& cache = context.screen.paragraphs;
    BodyBlocks blocks{context, body, cache.blocks[&body], cache.index, width};
    const bool rebuilt = blocks.update_index();
    const std::size_t n = body.children.size();
    if (n == 0) {
        return;
    }
    const BlockIndex& index = blocks.index;
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float top = cursor.y;
    const float left = cursor.x;
    const gui::ScreenRect clip = gui::clip_rect();
    const double view_top = std::max(static_cast<double>(clip.min.y - top), 0.0);
    const double view_bottom = std::max(static_cast<double>(clip.max.y - top), 0.0);
    const double view_height = std::max(view_bottom - view_top, 1.0);

    // The block at the top of the view stays where it is on screen while heights above it
    // change.
    const std::size_t anchor = block_at(index.sums, view_top);
    const double anchor_top = height_before(index.sums, anchor);

    std::vector<std::size_t> required = required_blocks(context, body, index);
    blocks.measure_near_view(view_top, view_bottom, view_height);
    blocks.measure_before_required(required, view_height);
    blocks.measure_while_idle(rebuilt);
    const auto [shift, first] = blocks.settle_above_view(anchor, anchor_top, view_top);

    // The blocks laid out in place: those in view and those required, in order.
    const std::size_t last = block_at(index.sums, view_bottom + shift + SHOWN_MARGIN);
    std::vector<std::size_t> shown = std::move(required);
    for (std::size_t i = first; i <= last; ++i) {
        shown.push_back(i);
    }
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    blocks.lay_out_in_place(shown, shift, top);
    blocks.finish(shift, top, left, counters);

    // From the next frame on the blocks stand at their new heights: the scroll follows, and so
    // does a scroll asked for in this frame, whose positions were taken less the shift.
    if (shift != 0) {
        gui::shift_scroll_y(static_cast<float>(shift));
    }
}

} // namespace detail

} // namespace lumo::flow
