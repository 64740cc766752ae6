// The body's blocks on screen by where the view is: a long document's first frame lays out what
// it shows and estimates the height of the rest from cheap counts; exact heights replace the
// estimates as blocks come near the view or in idle frames, without moving what the view shows.

#include "flow_internal.hpp"
#include "lumo-core/edit.hpp"
#include "richedit/movement.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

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
// Blocks this far from where a page key takes the editor's cursor are laid out where they stand.
constexpr float PAGE_TARGET_MARGIN = 24.0f;
// How long measuring ahead may take in a frame without input.
constexpr std::chrono::microseconds IDLE_BUDGET{4000};
// Repetitions of a table row beyond this many are not estimated.
constexpr std::size_t MAX_REPEATED_ROWS = 1024;
// A container of at most this many blocks has its paragraphs counted when its index is made.
constexpr std::size_t COUNTED_AT_ONCE = 4096;
// Sections (and other block containers) of at least this many children are laid out by an index
// of their own, as the body is: a body held in one section costs what a body of its own does.
constexpr std::size_t INDEXED_MIN_CHILDREN = 64;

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

// ---- The numbering of a long list's items.

bool continues_numbering(const Element& list) {
    return xml::attribute(list.attributes, Ns::Text, "continue-numbering") ==
               std::optional<std::string_view>("true") ||
           xml::attribute(list.attributes, Ns::Text, "continue-list").has_value();
}

// The counters before a list's first item, from those before the list.
ListCounters list_start(const Element& list, const ListCounters& before) {
    return continues_numbering(list) ? before : ListCounters{};
}

std::string own_list_style(const Element& list) {
    return std::string(xml::attribute(list.attributes, Ns::Text, "style-name").value_or(""));
}

// Makes `index` the index of the items of a list at `level` with that style.
void take_list(BlockIndex& index, std::uint64_t level, std::string_view style) {
    if (!index.items || index.level != level || index.list_style != style) {
        index.items = true;
        index.level = level;
        index.list_style = std::string(style);
        index.stale = true;
    }
}

// The counters as an index of list items records them: the list's level and those above it
// read 0.
void relative(ListCounters& counters, std::uint64_t level) {
    for (std::size_t k = 0; k < counters.size() && k <= level; ++k) {
        counters[k] = 0;
    }
}

// The counters before an index's first block, as its records hold them.
ListCounters counters_at_start(const BlockIndex& index) {
    ListCounters counters = index.counters_in;
    if (index.items) {
        relative(counters, index.level);
    }
    return counters;
}

// The counter of a list's level after `numbered` items were counted from `in`, as counting them
// one by one gives it: the level's start value after 0, else one more.
std::uint64_t counter_after(std::uint64_t in, std::uint64_t start, std::size_t numbered) {
    if (numbered == 0) {
        return in;
    }
    constexpr std::uint64_t FAR_FROM_WRAPPING = std::uint64_t{1} << 62;
    if (in < FAR_FROM_WRAPPING && start < FAR_FROM_WRAPPING) {
        if (in == 0) {
            return start == 0 ? 0 : start + (numbered - 1);
        }
        return in + numbered;
    }
    std::uint64_t counter = in;
    for (std::size_t k = 0; k < numbered; ++k) {
        counter = counter == 0 ? start : counter + 1;
    }
    return counter;
}

// The counters where the records of a list's items hold `recorded`, after `numbered` items.
ListCounters list_counters(const FlowContext& context, const BlockIndex& index,
                           std::size_t numbered, const ListCounters& recorded) {
    const ListCounters& in = index.counters_in;
    auto in_at = [&](std::size_t k) { return k < in.size() ? in[k] : 0; };
    ListCounters out = recorded;
    const std::size_t level = static_cast<std::size_t>(index.level);
    if (numbered == 0) {
        for (std::size_t k = 0; k < out.size() && k <= level; ++k) {
            out[k] = in_at(k);
        }
        return out;
    }
    if (out.size() < level + 1) {
        out.resize(level + 1, 0);
    }
    for (std::size_t k = 0; k < level; ++k) {
        out[k] = in_at(k);
    }
    std::uint64_t start = 1;
    if (const Element* ls =
            style::list_level_style(context.document.sheet, index.list_style, index.level)) {
        start = xml::attribute_usize(ls->attributes, Ns::Text, "start-value").value_or(1);
    }
    out[level] = counter_after(in_at(level), start, numbered);
    return out;
}

// The numbered items before each item of a list, from item `from` on.
void count_numbered(const Element& list, BlockIndex& index, std::size_t from) {
    const std::vector<Node>& children = list.children;
    index.numbered_before.resize(children.size() + 1);
    from = std::min(from, children.size());
    if (from == 0) {
        index.numbered_before[0] = 0;
    }
    for (std::size_t i = from; i < children.size(); ++i) {
        const bool numbered =
            children[i].is_element() && is(children[i].as_element(), Ns::Text, "list-item");
        index.numbered_before[i + 1] = index.numbered_before[i] + (numbered ? 1 : 0);
    }
}

bool is_list_entry(const Element& e) {
    return is(e, Ns::Text, "list-item") || is(e, Ns::Text, "list-header");
}

// ---- Containers laid out by an index of their own.

void sync_index(FlowContext& context, const Element& container, std::vector<CachedBlock>& records,
                BlockIndex& index, float width);

// The index of `container` brought up to date with the edits and the list counters before it
// (when given) at `width` (when given; else at the width it has), or null when the container has
// none, or has none at that width yet without a width given.
BlockIndex* nested_index(FlowContext& context, const Element& container, std::optional<float> width,
                         const ListCounters* counters_in) {
    // Sections nested deeper than the layout shows are not looked into, as it does not.
    const bool list = detail::lays_out_list_by_index(context, container);
    if ((!list && !detail::lays_out_by_index(context, container)) ||
        context.depth >= MAX_LAYOUT_DEPTH) {
        return nullptr;
    }
    screen_text::ParagraphCache& cache = context.screen.paragraphs;
    auto [it, fresh] = cache.indexes.try_emplace(&container);
    BlockIndex& index = it->second;
    ListCounters list_in;
    if (list) {
        // A list among the blocks of a container is a list of the first level.
        take_list(index, 0, own_list_style(container));
        if (counters_in != nullptr) {
            list_in = list_start(container, *counters_in);
            counters_in = &list_in;
        }
    }
    if (!width) {
        if (fresh || index.stale || index.container != &container) {
            return nullptr;
        }
        width = index.width;
    }
    if (counters_in != nullptr && *counters_in != index.counters_in) {
        index.counters_in = *counters_in;
        // The records are counted again from the first on, until they meet those recorded.
        index.changed_from = 0;
        index.unchanged_tail = std::min(index.unchanged_tail, container.children.size());
    }
    ++context.depth;
    sync_index(context, container, cache.blocks[&container], index, *width);
    --context.depth;
    return &index;
}

double total_height(const BlockIndex& index);

// The index of the rows of a long table as its last layout made it, brought up to date with the
// edits at the width of its columns then; null when there is none.
BlockIndex* rows_index(FlowContext& context, const Element& table) {
    if (!detail::lays_out_rows_by_index(context, table) || context.depth >= MAX_LAYOUT_DEPTH) {
        return nullptr;
    }
    screen_text::ParagraphCache& cache = context.screen.paragraphs;
    const auto it = cache.indexes.find(&table);
    if (it == cache.indexes.end() || !it->second.rows || it->second.stale ||
        it->second.container != &table) {
        return nullptr;
    }
    BlockIndex& index = it->second;
    ++context.depth;
    sync_index(context, table, cache.blocks[&table], index, index.width);
    --context.depth;
    return &index;
}

// ---- Estimates from cheap counts. They are kept whole: the toolkit puts items on whole
// points, so a block measured where it stands at a whole point is a whole number high, and
// the blocks below stay on whole points.

struct Estimator {
    FlowContext& context;

    // `exact`: the block is laid out at `width` itself, as the blocks of the body and of the
    // sections in it are (a cell's width is only estimated here).
    float block(const Element& e, float width, std::size_t depth, bool exact = false);
    float paragraph(const Element& p, float width, std::size_t depth);
    float list(const Element& l, std::uint64_t level, float width, std::size_t depth,
               bool exact = false);
    // One item of a list at `level` (its blocks one level deeper than `depth`).
    float item(const Element& i, std::uint64_t level, float width, std::size_t depth);
    float table(const Element& t, float width, std::size_t depth, bool exact = false);
    float rows(const Element& group, float column, std::size_t depth);
    // One row of a table whose columns are `column` wide on average.
    float row(const Element& r, float column, std::size_t depth);
    float frame(const Element& f, float width, std::size_t depth);
    float blocks(const Element& container, float width, std::size_t depth, bool exact = false);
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

float Estimator::list(const Element& l, std::uint64_t level, float width, std::size_t depth,
                      bool exact) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    if (exact && level == 0) {
        if (const BlockIndex* own = nested_index(context, l, width, nullptr)) {
            return static_cast<float>(total_height(*own));
        }
    }
    // The items a walk of the list measured at this width stand at their heights: an edit in a
    // long list estimates the items it replaced, not every item again.
    const std::vector<CachedBlock>* known = nullptr;
    if (exact && !context.read_only) {
        const auto& all = context.screen.paragraphs.blocks;
        if (auto it = all.find(&l); it != all.end() && it->second.size() == l.children.size()) {
            known = &it->second;
        }
    }
    float height = 0;
    for (const Node& node : l.children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& entry = node.as_element();
        if (!is_list_entry(entry)) {
            continue;
        }
        if (known != nullptr) {
            const CachedBlock& r = (*known)[static_cast<std::size_t>(&node - l.children.data())];
            if (r.measured && r.width == width) {
                height += r.height;
                continue;
            }
        }
        height += item(entry, level, width, depth);
    }
    return height;
}

float Estimator::item(const Element& i, std::uint64_t level, float width, std::size_t depth) {
    const float z = context.zoom;
    const float column =
        (static_cast<float>(level) + 1.0f) * LIST_INDENT_STEP * z + LIST_LABEL_WIDTH * z;
    const float inner = width - column;
    float height = 0;
    for (const Node& inside : i.children) {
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
    return height;
}

float Estimator::rows(const Element& group, float column, std::size_t depth) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    float height = 0;
    for (const Node& node : group.children) {
        if (!node.is_element() || node.as_element().name.ns.tag != Ns::Table) {
            continue;
        }
        const Element& child = node.as_element();
        height += child.name.local == "table-row" ? row(child, column, depth)
                                                  : rows(child, column, depth + 1);
    }
    return height;
}

float Estimator::row(const Element& r, float column, std::size_t depth) {
    const float padding = DEFAULT_CELL_PADDING * context.zoom;
    float tallest = 0;
    for (const Node& cell : r.children) {
        if (cell.is_element() && is(cell.as_element(), Ns::Table, "table-cell")) {
            tallest = std::max(tallest, blocks(cell.as_element(),
                                               std::max(column - 2.0f * padding, MIN_CELL_WIDTH),
                                               depth + 1));
        }
    }
    const std::uint64_t repeated = std::clamp<std::uint64_t>(
        xml::attribute_usize(r.attributes, Ns::Table, "number-rows-repeated").value_or(1), 1,
        MAX_REPEATED_ROWS);
    return static_cast<float>(repeated) * (tallest + 2.0f * padding);
}

float Estimator::table(const Element& t, float width, std::size_t depth, bool exact) {
    // A long table laid out before stands at the height its rows' index sums.
    if (const BlockIndex* own = exact ? rows_index(context, t) : nullptr) {
        return static_cast<float>(total_height(*own)) +
               2.0f * std::round(TABLE_SPACING * context.zoom);
    }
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

float Estimator::block(const Element& e, float width, std::size_t depth, bool exact) {
    if (is(e, Ns::Text, "p") || is(e, Ns::Text, "h")) {
        return paragraph(e, width, depth);
    }
    if (is(e, Ns::Text, "list")) {
        return list(e, 0, width, depth + 1, exact);
    }
    if (is(e, Ns::Text, "soft-page-break")) {
        return 2.0f * PAGE_BREAK_SPACE * context.zoom + 1.0f;
    }
    if (is(e, Ns::Table, "table")) {
        return table(e, width, depth + 1, exact);
    }
    if (is(e, Ns::Draw, "frame")) {
        return frame(e, width, depth + 1);
    }
    if (edit::is_block_container(e)) {
        if (exact) {
            if (const BlockIndex* own = nested_index(context, e, width, nullptr)) {
                return static_cast<float>(total_height(*own));
            }
        }
        return blocks(e, width, depth + 1, exact);
    }
    return 0;
}

float Estimator::blocks(const Element& container, float width, std::size_t depth, bool exact) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    float height = 0;
    for (const Node& node : container.children) {
        if (node.is_element()) {
            height += block(node.as_element(), width, depth + 1, exact);
        }
    }
    return height;
}

// The outline headings a block of the body holds: headings, and those of sections within
// sections.
std::size_t outline_headings(FlowContext& context, const Element& e, std::size_t depth) {
    if (is(e, Ns::Text, "h")) {
        return 1;
    }
    if (!is(e, Ns::Text, "section") || depth >= MAX_LAYOUT_DEPTH) {
        return 0;
    }
    if (const BlockIndex* own = nested_index(context, e, std::nullopt, nullptr)) {
        return own->headings_before.back();
    }
    std::size_t n = 0;
    for (const Node& node : e.children) {
        if (node.is_element()) {
            n += outline_headings(context, node.as_element(), depth + 1);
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

// The counters after the blocks of an index, as laying them out would leave them.
ListCounters counters_after_blocks(const FlowContext& context, const BlockIndex& index,
                                   const std::vector<CachedBlock>& records) {
    if (records.empty()) {
        return index.counters_in;
    }
    if (!index.items) {
        return records.back().counters_after;
    }
    return list_counters(context, index, index.numbered_before.back(),
                         records.back().counters_after);
}

// The list counters below a list's level after one of its items, from those before it, as an
// index of the list's items records them.
void count_entry(FlowContext& context, const BlockIndex& index, const Element& entry,
                 ListCounters& counters) {
    if (!is_list_entry(entry)) {
        return;
    }
    if (is(entry, Ns::Text, "list-item")) {
        // Counting the item leaves its level and those above it, which read 0 here.
        counters.assign(static_cast<std::size_t>(index.level) + 1, 0);
    }
    std::optional<std::string> style;
    if (!index.list_style.empty()) {
        style = index.list_style;
    }
    for (const Node& inside : entry.children) {
        if (inside.is_element() && is(inside.as_element(), Ns::Text, "list")) {
            count_list(context.document.sheet, inside.as_element(), index.level + 1, style,
                       counters, context.depth + 1);
        }
    }
}

// The counters after a block of a block walk, as laying it out would leave them.
void count_block(FlowContext& context, const Element& e, ListCounters& counters,
                 std::size_t depth) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return;
    }
    const StyleSheet& sheet = context.document.sheet;
    if (is(e, Ns::Text, "list")) {
        if (!continues_numbering(e)) {
            counters.clear();
        }
        if (const BlockIndex* own = nested_index(context, e, std::nullopt, &counters)) {
            counters = counters_after_blocks(context, *own, context.screen.paragraphs.blocks[&e]);
            return;
        }
        count_list(sheet, e, 0, std::nullopt, counters, depth + 1);
    } else if (edit::is_block_container(e)) {
        if (nested_index(context, e, std::nullopt, &counters) != nullptr) {
            // The counters the index carried through the container's blocks.
            const std::vector<CachedBlock>& records = context.screen.paragraphs.blocks[&e];
            if (!records.empty()) {
                counters = records.back().counters_after;
            }
            return;
        }
        for (const Node& node : e.children) {
            if (node.is_element()) {
                count_block(context, node.as_element(), counters, depth + 1);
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

// The estimated height of a block of the index (an item of a list's).
float estimate_block(Estimator& estimator, const BlockIndex& index, const Element& child,
                     float width) {
    if (index.rows) {
        const float column =
            width / static_cast<float>(std::max<std::size_t>(index.columns.size(), 1));
        if (child.name.ns.tag != Ns::Table) {
            return 0.0f;
        }
        return child.name.local == "table-row"
                   ? estimator.row(child, column, estimator.context.depth + 1)
                   : estimator.rows(child, column, estimator.context.depth + 1);
    }
    if (!index.items) {
        return estimator.block(child, width, estimator.context.depth, true);
    }
    return is_list_entry(child)
               ? estimator.item(child, index.level, width, estimator.context.depth + 1)
               : 0.0f;
}

// The rows of a table and its row groups, as many as its children that are not columns.
std::size_t table_rows_guess(const Element& table) {
    std::size_t rows = 0;
    for (const Node& node : table.children) {
        if (node.is_element() && !is(node.as_element(), Ns::Table, "table-column") &&
            !is(node.as_element(), Ns::Table, "table-columns")) {
            ++rows;
        }
    }
    return std::max<std::size_t>(rows, 1);
}

// A record for a block not laid out or estimated at this width: its height estimated, or only
// guessed for a paragraph or a table, whose counts are taken later (where the view goes first, and
// in frames without input).
void start_record(FlowContext& context, Estimator& estimator, const Node& node, CachedBlock& r,
                  BlockIndex& index, float width, bool guess = true) {
    r = CachedBlock{};
    r.width = width;
    if (!node.is_element()) {
        r.measured = true;
        return;
    }
    const Element& child = node.as_element();
    r.estimated = true;
    if (guess && (is(child, Ns::Text, "p") || is(child, Ns::Text, "h") ||
                  (index.items && is_list_entry(child)) ||
                  (index.rows && is(child, Ns::Table, "table-row")))) {
        r.guessed = true;
        r.height = index.paragraph_guess;
        ++index.guessed;
    } else if (guess && is(child, Ns::Table, "table")) {
        // A row a paragraph high: estimating a table reads the styles of all its cells.
        r.guessed = true;
        r.height = index.paragraph_guess * static_cast<float>(table_rows_guess(child));
        ++index.guessed;
    } else {
        r.height = std::round(estimate_block(estimator, index, child, width));
    }
    // After the estimate: a section with an index of its own has it at this width now.
    r.headings = outline_headings(context, child, 0);
    ++index.unmeasured;
}

// The list counters before and after block `i`, from those the blocks before it left.
void count_record(FlowContext& context, const BlockIndex& index, const Node& node, CachedBlock& r,
                  ListCounters& counters) {
    if (r.counters_before != counters) {
        r.counters_before = counters;
    }
    if (node.is_element()) {
        if (index.items) {
            count_entry(context, index, node.as_element(), counters);
        } else {
            count_block(context, node.as_element(), counters, context.depth);
        }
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

void rebuild(FlowContext& context, const Element& body, std::vector<CachedBlock>& records,
             BlockIndex& index, float width) {
    const std::vector<Node>& children = body.children;
    records.resize(children.size());
    ListCounters counters = counters_at_start(index);
    Estimator estimator{context};
    index.unmeasured = 0;
    index.guessed = 0;
    index.reaches = false;
    index.extent = 0;
    // Two lines of the default size: what a paragraph whose text is not counted yet is taken
    // to be.
    index.paragraph_guess = std::ceil(2.0f * DEFAULT_FONT_SIZE * context.zoom * LINE_FACTOR);
    // Few blocks are counted at once, as cheaply as guessed: the height of the whole is near
    // right from the first frame on.
    const bool guess = children.size() > COUNTED_AT_ONCE;
    for (std::size_t i = 0; i < children.size(); ++i) {
        CachedBlock& r = records[i];
        const bool known = (r.measured || r.estimated) && r.width == width;
        if (!known) {
            start_record(context, estimator, children[i], r, index, width, guess);
        } else {
            index.unmeasured += r.estimated ? 1 : 0;
            index.guessed += r.guessed ? 1 : 0;
        }
        count_record(context, index, children[i], r, counters);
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
    if (index.items) {
        count_numbered(body, index, 0);
    }
    index.container = &body;
    index.width = width;
    index.stale = false;
    index.changed_from = BlockIndex::NONE;
    index.unchanged_tail = BlockIndex::NONE;
    index.next_idle = 0;
    index.next_count = 0;
}

// The numbered items before each item of a list after edits replaced its items [from, to): those
// counted again, and the items after them, which are those last counted, moved on by the
// difference, without looking at them again.
void renumber(const Element& list, BlockIndex& index, std::size_t from, std::size_t to) {
    std::vector<std::size_t>& before = index.numbered_before;
    const std::size_t n = list.children.size();
    const std::size_t tail = n - to;
    if (before.empty() || tail > before.size() - 1 || from > (before.size() - 1) - tail) {
        count_numbered(list, index, 0);
        return;
    }
    const std::size_t old_tail_start = before.size() - 1 - tail;
    const std::size_t numbered_at_tail = before[old_tail_start];
    std::vector<std::size_t> moved(before.begin() + static_cast<std::ptrdiff_t>(old_tail_start) + 1,
                                   before.end());
    before.resize(n + 1);
    for (std::size_t i = from; i < to; ++i) {
        const bool numbered = list.children[i].is_element() &&
                              is(list.children[i].as_element(), Ns::Text, "list-item");
        before[i + 1] = before[i] + (numbered ? 1 : 0);
    }
    for (std::size_t k = 0; k < tail; ++k) {
        before[to + 1 + k] = moved[k] - numbered_at_tail + before[to];
    }
}

// After edits of the body's blocks: the records they replaced are estimated, the list counters
// carried on from the first of them until they meet those recorded, and the heights and
// headings summed again.
void follow_edits(FlowContext& context, const Element& body, std::vector<CachedBlock>& records,
                  BlockIndex& index) {
    const std::vector<Node>& children = body.children;
    const std::size_t n = children.size();
    const std::size_t from = std::min(index.changed_from, n);
    const std::size_t to = n - std::min(index.unchanged_tail, n - from);
    index.changed_from = BlockIndex::NONE;
    index.unchanged_tail = BlockIndex::NONE;
    Estimator estimator{context};
    ListCounters counters = from > 0 ? records[from - 1].counters_after : counters_at_start(index);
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
        count_record(context, index, children[i], r, counters);
    }
    const std::size_t end = std::min(to, n);
    if (index.sums.size() == n + 1 && index.headings_before.size() == n + 1) {
        // As many blocks as before: only the records the edits replaced change the sums, each
        // by what it adds or takes away, without walking the blocks after them.
        bool headings_moved = false;
        for (std::size_t i = from; i < end; ++i) {
            const double old = height_before(index.sums, i + 1) - height_before(index.sums, i);
            if (static_cast<double>(index.heights[i]) != old) {
                add_height(index.sums, i, static_cast<double>(index.heights[i]) - old);
            }
            headings_moved = headings_moved || index.headings[i] != index.headings_before[i + 1] -
                                                                        index.headings_before[i];
        }
        if (headings_moved) {
            sum_headings(index, from);
        }
    } else {
        build_sums(index.sums, index.heights, from);
        sum_headings(index, from);
    }
    if (index.items) {
        renumber(body, index, from, to);
    }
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
void count_guessed(FlowContext& context, const Element& child, std::size_t i,
                   std::vector<CachedBlock>& records, BlockIndex& index) {
    CachedBlock& r = records[i];
    if (!r.guessed) {
        return;
    }
    Estimator estimator{context};
    const float height = std::round(estimate_block(estimator, index, child, index.width));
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
Measured lay_out_block(FlowContext& context, const BlockIndex& index, const Element& child,
                       std::size_t i, const CachedBlock& record, float width,
                       std::size_t headings_before) {
    const gui::MeasureStart start = gui::begin_measure();
    context.heading_count = headings_before;
    context.block_path.push_back(i);
    if (index.rows) {
        layout_table_child(context, child, index.columns);
    } else if (index.items) {
        // The item's numbering from the items counted before it.
        ListCounters counters =
            list_counters(context, index, index.numbered_before[i], record.counters_before);
        if (is_list_entry(child)) {
            std::optional<std::string> style;
            if (!index.list_style.empty()) {
                style = index.list_style;
            }
            layout_list_item(context, child, index.level, style, width, counters);
        }
    } else {
        ListCounters counters = record.counters_before;
        layout_child(context, child, counters, width);
    }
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
Measured measure_ahead(FlowContext& context, const BlockIndex& index, const Element& child,
                       std::size_t i, const CachedBlock& record, float width,
                       std::size_t headings_before, bool keep) {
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
    // The ranges kept around the editor's cursor stand where the view is, not where this is.
    auto cursor_bands = std::exchange(context.cursor_bands, {});
    const std::size_t heading_count = context.heading_count;
    const bool keep_paragraphs = std::exchange(context.keep_paragraphs, keep);
    const bool measuring_ahead = std::exchange(context.measuring_ahead, true);
    Measured m;
    {
        // Two views below the view: farther than anything that starts decoding pictures.
        const gui::ScreenRect clip = gui::clip_rect();
        const gui::LayoutApart apart(std::floor(clip.max.y + 2.0f * clip.height()) + 1.0f);
        m = lay_out_block(context, index, child, i, record, width, headings_before);
    }

    context.measuring_ahead = measuring_ahead;
    context.keep_paragraphs = keep_paragraphs;
    context.heading_count = heading_count;
    context.cursor_bands = std::move(cursor_bands);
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

// Which block of the container laid out now (at the context's block path) holds `path`: -1 when
// the path lies before the container, `n` when after it.
std::ptrdiff_t block_holding(const FlowContext& context, const richedit::BlockPath& path,
                             std::size_t n) {
    const richedit::BlockPath& prefix = context.block_path;
    if (path.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin())) {
        return static_cast<std::ptrdiff_t>(std::min(path[prefix.size()], n));
    }
    return std::lexicographical_compare(path.begin(), path.end(), prefix.begin(), prefix.end())
               ? -1
               : static_cast<std::ptrdiff_t>(n);
}

// The block of the container holding `path`, when it lies inside the container.
std::optional<std::size_t> block_inside(const FlowContext& context, const richedit::BlockPath& path,
                                        std::size_t n) {
    const std::ptrdiff_t b = block_holding(context, path, n);
    if (b < 0 || static_cast<std::size_t>(b) >= n) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(b);
}

// The blocks this frame must lay out wherever they stand: the outline heading and the link
// target to scroll to, the find match to show, and the editor's selection ends. `headings_base`
// counts the outline headings before the container.
std::vector<std::size_t> required_blocks(const FlowContext& context, const Element& container,
                                         const BlockIndex& index, std::size_t headings_base) {
    std::vector<std::size_t> out;
    const std::size_t n = container.children.size();
    const std::vector<std::size_t>& before = index.headings_before;
    if (context.heading_target && *context.heading_target >= headings_base &&
        *context.heading_target - headings_base < before.back()) {
        auto it =
            std::upper_bound(before.begin(), before.end(), *context.heading_target - headings_base);
        out.push_back(static_cast<std::size_t>(it - before.begin()) - 1);
    }
    if (context.jump_target) {
        for (std::size_t i = 0; i < n; ++i) {
            const Node& node = container.children[i];
            if (node.is_element() &&
                holds_link_target(node.as_element(), *context.jump_target, context.depth)) {
                out.push_back(i);
            }
        }
    }
    if (context.find != nullptr && context.find->scroll_to_current && context.find->highlighted &&
        *context.find->highlighted < context.find->matches.size()) {
        const find_bar::FindMatch& match = context.find->matches[*context.find->highlighted];
        if (match.part == 0) {
            if (const auto b = block_inside(context, match.block, n)) {
                out.push_back(*b);
            }
        }
    }
    if (context.editor != nullptr && context.editor->selection) {
        for (const richedit::BlockPath* path :
             {&context.editor->selection->anchor.path, &context.editor->selection->cursor.path}) {
            if (const auto b = block_inside(context, *path, n)) {
                out.push_back(*b);
            }
        }
    }
    // The frame that copies the page's selection collects its text from the paragraphs as they
    // are laid out: every block between its ends must be, however far from the view.
    if (context.copied != nullptr && context.selection != nullptr && *context.selection &&
        !(*context.selection)->anchor.path.empty() && !(*context.selection)->cursor.path.empty()) {
        const std::ptrdiff_t anchor = block_holding(context, (*context.selection)->anchor.path, n);
        const std::ptrdiff_t cursor = block_holding(context, (*context.selection)->cursor.path, n);
        const std::ptrdiff_t low = std::min(anchor, cursor);
        const std::ptrdiff_t high = std::max(anchor, cursor);
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(low, 0);
             i <= high && i < static_cast<std::ptrdiff_t>(n); ++i) {
            out.push_back(static_cast<std::size_t>(i));
        }
    }
    return out;
}

// Where the editor's cursor stands: its block of the container, and how far below that block's
// top, as the last frame laid them out (the block's top when it did not lay out the cursor's
// paragraph or that block in place). None without a cursor in the container or a view's height.
struct CursorPlace {
    std::size_t block = 0;
    double below = 0;
};

std::optional<CursorPlace> cursor_place(const FlowContext& context, const BlockIndex& index,
                                        std::size_t n) {
    if (context.editor == nullptr || !context.editor->selection ||
        context.editor->page_height <= 0) {
        return std::nullopt;
    }
    const richedit::EditorPosition& cursor = context.editor->selection->cursor;
    const std::optional<std::size_t> block = block_inside(context, cursor.path, n);
    if (!block) {
        return std::nullopt;
    }
    CursorPlace place{*block, 0.0};
    const auto placed = std::lower_bound(
        index.placed.begin(), index.placed.end(), place.block,
        [](const std::pair<std::size_t, float>& p, std::size_t i) { return p.first < i; });
    const richedit::LaidOutBlock* laid = richedit::editor::laid_out(*context.editor, cursor.path);
    if (placed != index.placed.end() && placed->first == place.block && laid != nullptr) {
        const std::size_t display =
            richedit::span_map::model_to_display(laid->spans, cursor.offset);
        const text::Rect rect =
            laid->text_layout->cursor_rect(display, context.editor->prefer_next_row);
        place.below = std::max(
            static_cast<double>(laid->origin.y + (rect.min.y + rect.max.y) / 2 - placed->second),
            0.0);
    }
    return place;
}

void sync_index(FlowContext& context, const Element& container, std::vector<CachedBlock>& records,
                BlockIndex& index, float width) {
    const std::size_t n = container.children.size();
    const bool same_blocks = !index.stale && index.container == &container && records.size() == n &&
                             index.heights.size() == n;
    if (!same_blocks) {
        index.placed.clear();
        rebuild(context, container, records, index, width);
        index.rebuilt_at = context.screen.paragraphs.frame;
        return;
    }
    if (index.changed_from != BlockIndex::NONE) {
        // An edit leaves the blocks before it where they were, and the top of its first.
        std::erase_if(index.placed, [&](const std::pair<std::size_t, float>& p) {
            return p.first > index.changed_from;
        });
        follow_edits(context, container, records, index);
    }
    if (index.width != width) {
        rewidth(container, records, index, width);
        index.rebuilt_at = context.screen.paragraphs.frame;
    }
}

double total_height(const BlockIndex& index) {
    return height_before(index.sums, index.heights.size());
}

// The blocks of the body or of a large section in one frame: their records, and the index of
// their heights that the view is placed by.
struct IndexedBlocks {
    FlowContext& context;
    const Element& container;
    std::vector<CachedBlock>& records;
    BlockIndex& index;
    float width;
    // The outline headings before the container.
    std::size_t headings_base = 0;
    // Within a block of the body (whose own walk keeps the room below the view).
    bool nested = false;

    // Takes the counts of block `i` when its height was guessed; true when it was.
    bool count(std::size_t i) {
        if (!records[i].guessed || !container.children[i].is_element()) {
            return false;
        }
        count_guessed(context, container.children[i].as_element(), i, records, index);
        return true;
    }

    // Measures block `i` ahead when it is not measured yet.
    void measure(std::size_t i, bool keep) {
        if (records[i].measured || !container.children[i].is_element()) {
            return;
        }
        const Element& child = container.children[i].as_element();
        // A section with an index of its own stands at the height its index sums: laying it out
        // ahead would find that too, after laying out its first screen for nothing.
        if (const BlockIndex* own =
                nested_index(context, child, width, &records[i].counters_before)) {
            Measured m;
            m.height = static_cast<float>(total_height(*own));
            m.reaches = own->reaches;
            m.extent = own->extent;
            m.headings = own->headings_before.back();
            record_measure(index, records, i, m);
            return;
        }
        Measured m = measure_ahead(context, index, child, i, records[i], width,
                                   headings_base + index.headings_before[i], keep);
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

    // The ranges around the editor's cursor and a view's height above and below it, from the
    // top of the body.
    std::vector<std::pair<double, double>> cursor_bands(const std::optional<CursorPlace>& place,
                                                        double page) const {
        std::vector<std::pair<double, double>> bands;
        if (!place) {
            return bands;
        }
        // Up and Down go to the rows next to the cursor's, a page key to the row at its place.
        const double y = height_before(index.sums, place->block) + place->below;
        bands.emplace_back(y - page - PAGE_TARGET_MARGIN, y - page + PAGE_TARGET_MARGIN);
        bands.emplace_back(y - SHOWN_MARGIN, y + SHOWN_MARGIN);
        bands.emplace_back(y + page - PAGE_TARGET_MARGIN, y + page + PAGE_TARGET_MARGIN);
        return bands;
    }

    // The blocks in those ranges are measured before they are shown, as those near the view.
    void measure_cursor_bands(const std::optional<CursorPlace>& place, double page) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [from, to] : cursor_bands(place, page)) {
                const std::size_t hi = block_at(index.sums, to);
                for (std::size_t i = block_at(index.sums, from); i <= hi; ++i) {
                    count(i);
                    measure(i, true);
                }
            }
        }
    }

    // Frames without input count, then measure, further ahead down the document.
    void measure_while_idle(bool rebuilt) {
        const std::size_t n = container.children.size();
        if (rebuilt || context.measuring_ahead || index.unmeasured == 0 ||
            !context.frame.events().empty()) {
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
            if (!container.children[i].is_element()) {
                continue;
            }
            if (!context.measuring_ahead) {
                index.placed.emplace_back(i, ImGui::GetCursorScreenPos().y);
            }
            Measured m = lay_out_block(context, index, container.children[i].as_element(), i,
                                       records[i], width, headings_base + index.headings_before[i]);
            record_measure(index, records, i, m);
        }
    }

    // The room of the blocks below those laid out, and below the view for the shift (with that
    // of the large sections in the body), so the next frame's scroll is not clamped short of it;
    // the reach, headings and list counters of the whole body.
    void finish(double shift, float top, float left, ListCounters& counters) {
        const double end = total_height(index) - shift;
        const double rest = end - static_cast<double>(ImGui::GetCursorScreenPos().y - top);
        if (rest > 0) {
            ImGui::Dummy(ImVec2(0.0f, static_cast<float>(rest)));
        }
        const double moved = shift + context.sections_shift;
        const double room = gui::clip_rect().max.y + moved - ImGui::GetCursorScreenPos().y;
        if (!nested && moved > 0 && room > 0) {
            ImGui::Dummy(ImVec2(0.0f, static_cast<float>(room)));
        }
        if (index.reaches) {
            gui::extend_reach_to(left + index.extent);
        }
        context.heading_count = headings_base + index.headings_before.back();
        counters = counters_after_blocks(context, index, records);
    }
};

} // namespace

namespace detail {

bool lays_out_by_index(const FlowContext& context, const Element& container) {
    return !context.read_only && edit::is_block_container(container) &&
           container.children.size() >= INDEXED_MIN_CHILDREN;
}

bool lays_out_list_by_index(const FlowContext& context, const Element& list) {
    return !context.read_only && is(list, Ns::Text, "list") &&
           list.children.size() >= INDEXED_MIN_CHILDREN;
}

namespace {

void lay_out_indexed(FlowContext& context, const Element& container, BlockIndex& own, bool nested,
                     ListCounters& counters, float width);

} // namespace

bool lays_out_rows_by_index(const FlowContext& context, const Element& element) {
    return !context.read_only && element.name.ns.tag == Ns::Table &&
           (element.name.local == "table" || element.name.local == "table-header-rows" ||
            element.name.local == "table-rows" || element.name.local == "table-row-group") &&
           element.children.size() >= INDEXED_MIN_CHILDREN;
}

void layout_indexed_rows(FlowContext& context, const Element& element,
                         const std::vector<float>& columns, float width) {
    BlockIndex& own = context.screen.paragraphs.indexes[&element];
    if (!own.rows || own.columns != columns) {
        own.rows = true;
        own.columns = columns;
        own.stale = true;
    }
    ListCounters none;
    lay_out_indexed(context, element, own, true, none, width);
}

void layout_indexed_blocks(FlowContext& context, const Element& container, ListCounters& counters,
                           float width) {
    screen_text::ParagraphCache& cache = context.screen.paragraphs;
    const bool nested = !context.block_path.empty();
    lay_out_indexed(context, container, nested ? cache.indexes[&container] : cache.index, nested,
                    counters, width);
}

void layout_indexed_list(FlowContext& context, const Element& list, std::uint64_t level,
                         std::string_view style_name, float width, ListCounters& counters) {
    BlockIndex& own = context.screen.paragraphs.indexes[&list];
    take_list(own, level, style_name);
    lay_out_indexed(context, list, own, true, counters, width);
}

namespace {

void lay_out_indexed(FlowContext& context, const Element& container, BlockIndex& own, bool nested,
                     ListCounters& counters, float width) {
    screen_text::ParagraphCache& cache = context.screen.paragraphs;
    if (nested) {
        // Its children are not stepped over by the sums of a walk.
        cache.sums.erase(&container);
    }
    if (counters != own.counters_in) {
        own.counters_in = counters;
        own.changed_from = 0;
        own.unchanged_tail = std::min(own.unchanged_tail, container.children.size());
    }
    std::vector<CachedBlock>& records = cache.blocks[&container];
    sync_index(context, container, records, own, width);
    const bool rebuilt = own.rebuilt_at == cache.frame;
    IndexedBlocks blocks{context, container, records, own, width, context.heading_count, nested};
    const std::size_t n = container.children.size();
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

    std::vector<std::size_t> required =
        required_blocks(context, container, index, blocks.headings_base);
    const std::optional<CursorPlace> place = cursor_place(context, index, n);
    const double page = context.editor != nullptr ? context.editor->page_height : 0.0;
    blocks.measure_near_view(view_top, view_bottom, view_height);
    blocks.measure_before_required(required, view_height);
    blocks.measure_cursor_bands(place, page);
    blocks.measure_while_idle(rebuilt);
    const auto [shift, first] = blocks.settle_above_view(anchor, anchor_top, view_top);

    // The blocks laid out in place: those in view, those required and those around the cursor,
    // in order.
    const std::size_t last = block_at(index.sums, view_bottom + shift + SHOWN_MARGIN);
    std::vector<std::size_t> shown = std::move(required);
    for (std::size_t i = first; i <= last; ++i) {
        shown.push_back(i);
    }
    // The ranges of the container around it stand aside while its own are kept.
    std::vector<std::pair<float, float>> enclosing_bands = std::exchange(context.cursor_bands, {});
    for (const auto& [from, to] : blocks.cursor_bands(place, page)) {
        const std::size_t hi = block_at(index.sums, to);
        for (std::size_t i = block_at(index.sums, from); i <= hi; ++i) {
            shown.push_back(i);
        }
        const double screen = static_cast<double>(top) - shift;
        context.cursor_bands.emplace_back(static_cast<float>(screen + from),
                                          static_cast<float>(screen + to));
    }
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    if (!context.measuring_ahead) {
        blocks.index.placed.clear();
    }
    blocks.lay_out_in_place(shown, shift, top);
    context.cursor_bands = std::move(enclosing_bands);
    blocks.finish(shift, top, left, counters);

    // From the next frame on the blocks stand at their new heights: the scroll follows, and so
    // does a scroll asked for in this frame, whose positions were taken less the shift.
    if (shift != 0 && !context.measuring_ahead) {
        gui::shift_scroll_y(static_cast<float>(shift));
        if (nested) {
            context.sections_shift += shift;
        }
    }
}

} // namespace

} // namespace detail

} // namespace lumo::flow
