/*
 * Computes replies about position, text and actions from a tree or a single node, keeping no state
 * between calls. Geometry is worked out in window coordinates: an incoming point passes through
 * `to_window` and an outgoing box through `convert`, both taking their offset from `origin_of`.
 * Questions about where characters lie build ordered rows with `rows_of`, then look up characters
 * with `character_box` or `edges_of`. Text questions count characters through a `node_text::Index`
 * and cut long results to `MAX_CHARACTERS`. Bad arguments come back as an unexpected `Failure`.
 */
#include "answers.hpp"

#include "atspi.hpp"
#include "node_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace a11y::answer {

namespace {

// Rounds to the nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). NaN and the
// infinities give 0.
std::int32_t to_int(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // The clamp has to come before the cast, because converting a double outside the range of the
    // integer type is undefined behaviour.
    value = std::clamp(std::round(value), double(std::numeric_limits<std::int32_t>::min()),
                       double(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(value);
}

Box to_box(Rect r) {
    return Box{to_int(r.x), to_int(r.y), to_int(r.width), to_int(r.height)};
}

Failure unknown_coord_type(std::uint32_t coord_type) {
    return invalid("unknown coordinate type " + std::to_string(coord_type));
}

// Where the origin of a coordinate type lies in window coordinates.
Answer<std::pair<double, double>> origin_of(const Tree& tree, Place place,
                                            std::uint32_t coord_type) {
    // The window's rectangle is placed on the screen, so the screen's origin lies at its negated
    // position. With the window at (100, 50), screen origin is (-100, -50) in window coordinates.
    const Rect& window = tree.snapshot().window;
    switch (static_cast<atspi::CoordType>(coord_type)) {
    case atspi::CoordType::Screen:
        return std::pair{-double(window.x), -double(window.y)};
    case atspi::CoordType::Window:
        return std::pair{0.0, 0.0};
    case atspi::CoordType::Parent: {
        std::optional<Place> parent = tree.parent(place);
        // A node directly below the application has no parent box to measure from, so its parent
        // coordinates are the screen's.
        if (!parent || parent->kind == Place::Kind::Application) {
            return std::pair{-double(window.x), -double(window.y)};
        }
        Rect box = tree.window_bounds(*parent);
        return std::pair{double(box.x), double(box.y)};
    }
    }
    // Reached by numbers outside the enumeration: the cast accepts any 32-bit value, and the
    // switch has no default. Callers pass this failure on unchanged.
    return std::unexpected(unknown_coord_type(coord_type));
}

// A box in window coordinates, in the coordinates asked for.
Answer<Box> convert(const Tree& tree, Place place, Rect r, std::uint32_t coord_type) {
    // Subtracting the origin undoes what `to_window` adds. With the origin at (-100, -50), a box
    // at (20, 10) comes out at (120, 60); its size does not depend on the origin.
    auto origin = origin_of(tree, place, coord_type);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    return to_box(Rect{static_cast<float>(r.x - origin->first),
                       static_cast<float>(r.y - origin->second), r.width, r.height});
}

// A point in the coordinates given, in window coordinates.
Answer<std::pair<double, double>> to_window(const Tree& tree, Place place, std::int32_t x,
                                            std::int32_t y, std::uint32_t coord_type) {
    auto origin = origin_of(tree, place, coord_type);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    return std::pair{x + origin->first, y + origin->second};
}

// Left and top edges belong to the box, right and bottom edges do not, so boxes that share an edge
// do not both claim a point on it. A box from 10 with width 5 holds 10 but not 15, and a box of no
// width or height holds nothing.
bool inside(Rect r, double x, double y) {
    return x >= r.x && y >= r.y && x < double(r.x) + r.width && y < double(r.y) + r.height;
}

// The rows of a node's text in window coordinates, ordered, with their character ranges; a node
// without rows has one row, its box.
struct Row {
    // The range [start, end) counts characters from the start of the node's text, not of the row.
    std::int32_t start = 0;
    std::int32_t end = 0;
    Rect box;
    const std::vector<float>* edges = nullptr; // in the node's coordinates
    float dx = 0;                              // from those to the window's
};

// Builds the rows for one answer. The result is never empty, and its `edges` point into
// `node.rows`, so the node must outlive it. Each row runs to the start of the next: starts 0, 12
// and 30 in 40 characters give [0, 12), [12, 30) and [30, 40).
std::vector<Row> rows_of(const Tree& tree, Place place, const Node& node, std::int32_t count) {
    Rect window = tree.window_bounds(place);
    // The node's box is known both in its own coordinates and in the window's; the difference
    // between the two moves its rows across.
    float dx = window.x - node.bounds.x;
    float dy = window.y - node.bounds.y;
    std::vector<Row> rows;
    if (node.rows.empty()) {
        rows.push_back(Row{0, count, window});
        return rows;
    }
    for (const TextRow& r : node.rows) {
        // The end is set to `count` for now; the loop below replaces it in each row but the last,
        // which keeps it. Clamping the start keeps a row that points past the text from producing
        // offsets outside it.
        rows.push_back(Row{std::clamp(r.start, 0, count), count,
                           Rect{r.box.x + dx, r.box.y + dy, r.box.width, r.box.height}, &r.edges,
                           dx});
    }
    // A stable sort keeps rows with equal starts in the node's order. The earlier of them then end
    // where they start and hold no characters, and the last one takes the range.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.start < b.start; });
    // Characters before the first row's start would belong to no row, so the first row is
    // stretched back to cover them.
    rows.front().start = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        rows[i].end = rows[i + 1].start;
    }
    return rows;
}

// Finds the last row that starts at or before the offset. With starts 0, 12 and 30, offset 12
// gives the second row and 11 the first. The rows must be sorted and not empty, and the reference
// lives only as long as the vector.
const Row& row_holding(const std::vector<Row>& rows, std::int32_t offset) {
    auto after = std::upper_bound(rows.begin(), rows.end(), offset,
                                  [](std::int32_t o, const Row& r) { return o < r.start; });
    return after == rows.begin() ? rows.front() : *(after - 1);
}

// The left and right x of character `k` of a row from its boundaries, when they reach it; a
// character past the last boundary but one (a row's closing line break) has no width.
std::optional<std::pair<float, float>> edges_of(const Row& row, std::int32_t k) {
    if (row.edges == nullptr || k < 0 || std::size_t(k) >= row.edges->size()) {
        return std::nullopt;
    }
    float left = (*row.edges)[std::size_t(k)] + row.dx;
    float right =
        std::size_t(k) + 1 < row.edges->size() ? (*row.edges)[std::size_t(k) + 1] + row.dx : left;
    // Boundaries may decrease along a row, as in right-to-left text; ordering the pair keeps the
    // width from going negative.
    return std::pair{std::min(left, right), std::max(left, right)};
}

// The box of the character at `offset` (offset == count: an empty box after the last one).
Rect character_box(const std::vector<Row>& rows, std::int32_t offset) {
    const Row& row = row_holding(rows, offset);
    std::int32_t n = row.end - row.start;
    // This holds for the offset after the last character of the text, or for a row without
    // characters. Boundary `n` is the far side of the last character; without it the right side of
    // the row's box is used.
    if (offset >= row.end || n <= 0) {
        if (auto edge = edges_of(row, n)) {
            return Rect{edge->first, row.box.y, 0, row.box.height};
        }
        return Rect{row.box.x + row.box.width, row.box.y, 0, row.box.height};
    }
    if (auto edge = edges_of(row, offset - row.start)) {
        return Rect{edge->first, row.box.y, edge->second - edge->first, row.box.height};
    }
    // Without a boundary for this character the row's width is shared out equally: in a row 100
    // wide with 4 characters, the third begins at 50 and is 25 wide.
    float width = row.box.width / float(n);
    return Rect{row.box.x + width * float(offset - row.start), row.box.y, width, row.box.height};
}

Failure offset_outside(std::int32_t offset, std::int32_t count) {
    return invalid("offset " + std::to_string(offset) + " lies outside the text of " +
                   std::to_string(count) + " characters");
}

// Letters outside ASCII, such as é, count as part of a word. An apostrophe does not, neither the
// ASCII one nor U+2019, so "don't" is two words.
bool word_character(char32_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    }
    // Spaces and the general and CJK punctuation blocks end words; other letters do not.
    return !(c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x206f) ||
             (c >= 0x3000 && c <= 0x303f));
}

bool sentence_end(char32_t c) {
    return c == '.' || c == '!' || c == '?';
}

bool space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == 0xa0;
}

} // namespace

Failure invalid(std::string message) {
    return Failure{Fault::InvalidArgs, std::move(message)};
}

Answer<Place> child_at(const Tree& tree, Place place, std::int32_t index) {
    std::optional<Place> child;
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index.
    if (index >= 0) {
        child = tree.child(place, static_cast<std::size_t>(index));
    }
    if (!child) {
        return std::unexpected(invalid("no child number " + std::to_string(index) + " among " +
                                       std::to_string(tree.child_count(place))));
    }
    return *child;
}

// A null node gives an empty list, as does any role other than a heading.
std::vector<std::pair<std::string, std::string>> attributes(const Node* node) {
    std::vector<std::pair<std::string, std::string>> out;
    if (node != nullptr && node->role == Role::Heading) {
        out.emplace_back("level", std::to_string(node->level));
    }
    return out;
}

Answer<Box> extents(const Tree& tree, Place place, std::uint32_t coord_type) {
    return convert(tree, place, tree.window_bounds(place), coord_type);
}

Answer<bool> contains(const Tree& tree, Place place, std::int32_t x, std::int32_t y,
                      std::uint32_t coord_type) {
    auto point = to_window(tree, place, x, y, coord_type);
    if (!point) {
        return std::unexpected(point.error());
    }
    return inside(tree.window_bounds(place), point->first, point->second);
}

// Looks at the direct children of `place` only and does not descend into them. An empty optional
// is a successful answer, distinct from the failure for an unknown coordinate type.
Answer<std::optional<Place>> accessible_at_point(const Tree& tree, Place place, std::int32_t x,
                                                 std::int32_t y, std::uint32_t coord_type) {
    auto point = to_window(tree, place, x, y, coord_type);
    if (!point) {
        return std::unexpected(point.error());
    }
    // Later children are drawn over earlier ones.
    for (std::size_t i = tree.child_count(place); i-- > 0;) {
        // The index stays below `child_count`, which is what allows the optional to be
        // dereferenced without a test.
        Place child = *tree.child(place, i);
        const Node* node = tree.node(child);
        if (node != nullptr && !node->states.offscreen &&
            inside(tree.window_bounds(child), point->first, point->second)) {
            return child;
        }
    }
    return std::optional<Place>{};
}

// The constants are the protocol's layer numbers. Menus, menu items and dialogs are reported above
// ordinary widgets, and a frame as a window.
std::uint32_t layer(const Node& node) {
    constexpr std::uint32_t WIDGET = 3;
    constexpr std::uint32_t POPUP = 5;
    constexpr std::uint32_t WINDOW = 7;
    switch (node.role) {
    case Role::Frame:
        return WINDOW;
    case Role::Menu:
    case Role::MenuItem:
    case Role::Dialog:
        return POPUP;
    default:
        return WIDGET;
    }
}

std::int32_t character_count(const Node& node) {
    return node_text::count(node.text);
}

std::int32_t caret_offset(const Node& node) {
    return node.caret;
}

Answer<std::string> text(const Node& node, const node_text::Index& index, std::int32_t start,
                         std::int32_t end) {
    std::int32_t count = index.count();
    if (end == -1) {
        end = count;
    }
    // By now an end of -1 has become the count, so other negative ends fail here, as does a start
    // past the end. An empty range, even at the very end of the text, is accepted.
    if (start < 0 || end < start || end > count) {
        return std::unexpected(invalid("the range " + std::to_string(start) + " to " +
                                       std::to_string(end) + " does not lie within the text of " +
                                       std::to_string(count) + " characters"));
    }
    // Cuts long ranges without failing: 0 to -1 in a text of 100000 characters gives characters 0
    // to 65535. Limiting the length, not the end, keeps the sum from going past the checked `end`.
    end = start + std::min(end - start, MAX_CHARACTERS);
    return index.slice(node.text, start, end);
}

Answer<std::string> text(const Node& node, std::int32_t start, std::int32_t end) {
    return text(node, node_text::Index(node.text), start, end);
}

// A node has at most one selection. A negative anchor or caret, or the two at the same offset,
// means there is none.
std::int32_t selection_count(const Node& node) {
    return node.anchor >= 0 && node.caret >= 0 && node.anchor != node.caret ? 1 : 0;
}

Answer<std::pair<std::int32_t, std::int32_t>> selection(const Node& node, std::int32_t index) {
    if (index != 0 || selection_count(node) == 0) {
        return std::unexpected(invalid("no selection number " + std::to_string(index)));
    }
    // The anchor lies after the caret when the selection was made backwards; anchor 9 and caret 4
    // are reported as 4 to 9.
    return std::minmax(node.anchor, node.caret);
}

// The place must name a node, because the pointer from `tree.node` is dereferenced unchecked. An
// offset equal to the count is accepted and gives the empty box after the last character.
Answer<Box> character_extents(const Tree& tree, Place place, std::int32_t offset,
                              std::uint32_t coord_type) {
    const Node& node = *tree.node(place);
    std::int32_t count = tree.text_index(place).count();
    if (offset < 0 || offset > count) {
        return std::unexpected(offset_outside(offset, count));
    }
    return convert(tree, place, character_box(rows_of(tree, place, node, count), offset),
                   coord_type);
}

// Gives one box around the whole range, so a range over several rows also covers parts of those
// rows outside it. Like `character_extents`, it needs a place that names a node.
Answer<Box> range_extents(const Tree& tree, Place place, std::int32_t start, std::int32_t end,
                          std::uint32_t coord_type) {
    const Node& node = *tree.node(place);
    std::int32_t count = tree.text_index(place).count();
    if (end == -1) {
        end = count;
    }
    if (start < 0 || end < start || end > count) {
        return std::unexpected(invalid("the range " + std::to_string(start) + " to " +
                                       std::to_string(end) + " does not lie within the text"));
    }
    std::vector<Row> rows = rows_of(tree, place, node, count);
    Rect first = character_box(rows, start);
    // An empty range gets the left side of the character at `start` with the row's height and no
    // width, as a caret would have.
    if (end == start) {
        return convert(tree, place, Rect{first.x, first.y, 0, first.height}, coord_type);
    }
    float left = first.x;
    float top = first.y;
    float right = first.x + first.width;
    float bottom = first.y + first.height;
    for (const Row& row : rows) {
        if (row.end <= start || row.start >= end) {
            continue;
        }
        // Only the first and last characters of the range within each row are measured. For 10 to
        // 15 over rows [0, 12) and [12, 30), those are 10 and 11, then 12 and 14; the -1 is there
        // because ends are exclusive.
        Rect a = character_box(rows, std::max(start, row.start));
        Rect b = character_box(rows, std::min(end, row.end) - 1);
        left = std::min({left, a.x, b.x});
        right = std::max({right, a.x + a.width, b.x + b.width});
        top = std::min(top, row.box.y);
        bottom = std::max(bottom, row.box.y + row.box.height);
    }
    return convert(tree, place, Rect{left, top, right - left, bottom - top}, coord_type);
}

Answer<std::int32_t> offset_at_point(const Tree& tree, Place place, std::int32_t x, std::int32_t y,
                                     std::uint32_t coord_type) {
    auto point = to_window(tree, place, x, y, coord_type);
    if (!point) {
        return std::unexpected(point.error());
    }
    const Node& node = *tree.node(place);
    std::int32_t count = tree.text_index(place).count();
    for (const Row& row : rows_of(tree, place, node, count)) {
        std::int32_t n = row.end - row.start;
        // Rows without characters are passed over, as they have no offset to give. Passing
        // `inside` also proves that the row's width is above zero, which the division further down
        // relies on.
        if (n <= 0 || !inside(row.box, point->first, point->second)) {
            continue;
        }
        // `n` characters need `n` + 1 boundaries. With that many, `edges_of` has a value for each
        // `k` below `n`, so the loop can dereference it untested.
        if (row.edges != nullptr && row.edges->size() > std::size_t(n)) {
            // The character whose box is nearest to the point along the row.
            std::int32_t nearest = 0;
            double best = std::numeric_limits<double>::infinity();
            for (std::int32_t k = 0; k < n; ++k) {
                auto [left, right] = *edges_of(row, k);
                // A point within a character scores -1, which beats any real distance, as those
                // are 0 or more. On a tie the earlier character stays, because the comparison is
                // strict.
                double off = point->first < left     ? left - point->first
                             : point->first >= right ? point->first - right
                                                     : -1.0;
                if (off < best) {
                    best = off;
                    nearest = k;
                }
            }
            return row.start + nearest;
        }
        // Equal shares again, matching `character_box`: a point 60 into a row 100 wide with 4
        // characters gives 2.4, hence the third character. The clamp guards against rounding up to
        // `n`.
        double fraction = (point->first - row.box.x) / row.box.width;
        auto within = static_cast<std::int32_t>(fraction * n);
        return row.start + std::clamp(within, 0, n - 1);
    }
    // A point outside the rows is a successful answer of -1, not a failure.
    return -1;
}

// Finds the piece around an offset in three steps: decode a window of characters around it, set
// `start` and `end` by granularity within that window, then trim to the answer's limit. An offset
// equal to the count is allowed.
Answer<Piece> string_at_offset(const Node& node, const node_text::Index& index, std::int32_t offset,
                               std::uint32_t granularity) {
    const std::int32_t count = index.count();
    if (offset < 0 || offset > count) {
        return std::unexpected(offset_outside(offset, count));
    }
    // A piece is looked for among the characters up to `MAX_CHARACTERS` on either side of the
    // offset, [lo, hi), and no further.
    const std::int32_t lo = offset - std::min(offset, MAX_CHARACTERS);
    const std::int32_t hi = offset + std::min(count - offset, MAX_CHARACTERS);
    const std::u32string chars = index.characters(node.text, lo, hi);
    // Takes offsets into the whole text, while `chars` begins at `lo`. The offset must lie in [lo,
    // hi).
    auto at = [&](std::int32_t p) { return chars[static_cast<std::size_t>(p - lo)]; };
    std::int32_t start = offset;
    std::int32_t end = offset;
    switch (static_cast<atspi::Granularity>(granularity)) {
    case atspi::Granularity::Char:
        end = std::min(offset + 1, count);
        break;
    case atspi::Granularity::Word: {
        // The word at the offset, else the one that ends there.
        std::int32_t p = offset < hi && word_character(at(offset)) ? offset : offset - 1;
        // Between two characters that are not part of words, or at offset 0 before one, the piece
        // stays empty at the offset.
        if (p < lo || !word_character(at(p))) {
            break;
        }
        start = p;
        while (start > lo && word_character(at(start - 1))) {
            --start;
        }
        end = p;
        while (end < hi && word_character(at(end))) {
            ++end;
        }
        break;
    }
    case atspi::Granularity::Sentence: {
        // A sentence starts after a full stop, question or exclamation mark and a space.
        start = lo;
        end = hi;
        bool ended = false;
        bool spaced = false;
        for (std::int32_t p = lo; p < hi; ++p) {
            if (space(at(p))) {
                // Spaces leave `ended` as it is, so several in a row still count as one gap. A
                // stop with no space after it, as in "3.14", does not split the sentence.
                spaced = ended;
                continue;
            }
            if (ended && spaced) {
                // Boundaries up to the offset move the start, and the first one after it is the
                // end. In "Hi. Yes." offset 1 gives 0 to 4, so the space belongs to the sentence
                // before it.
                if (p <= offset) {
                    start = p;
                } else {
                    end = p;
                    break;
                }
            }
            ended = sentence_end(at(p));
            spaced = false;
        }
        break;
    }
    case atspi::Granularity::Line: {
        // Rows are in order of their starts; the last one starting at or before the offset.
        start = 0;
        end = count;
        for (const TextRow& row : node.rows) {
            std::int32_t s = std::clamp(row.start, 0, count);
            // Keeps the greatest start up to the offset and the smallest one after it: starts 0,
            // 10 and 25 with offset 12 give 10 to 25. Without rows the whole text is one line.
            if (s <= offset && s >= start) {
                start = s;
            } else if (s > offset && s < end) {
                end = s;
            }
        }
        // A line may reach beyond the decoded window, and the substring below must not.
        start = std::max(start, lo);
        end = std::min(end, hi);
        break;
    }
    case atspi::Granularity::Paragraph:
        // The node's text is one paragraph, so the piece is the whole window around the offset.
        start = lo;
        end = hi;
        break;
    default:
        return std::unexpected(invalid("unknown granularity " + std::to_string(granularity)));
    }
    // The window can be twice as long as an answer, so a piece may still be too long here.
    if (end - start > MAX_CHARACTERS) {
        // As much of the piece as an answer holds, the offset in its middle where it can be.
        std::int32_t from = std::max(start, offset - MAX_CHARACTERS / 2);
        end = std::min(end, from + MAX_CHARACTERS);
        // Counting back from the end fills the answer even when the offset is near the end of the
        // piece. For 0 to 100000 with offset 90000, `from` is 57232, the end stays 100000 and the
        // start becomes 34464.
        start = end - MAX_CHARACTERS;
    }
    return Piece{node_text::encode(std::u32string_view(chars).substr(
                     static_cast<std::size_t>(start - lo), static_cast<std::size_t>(end - start))),
                 start, end};
}

Answer<Piece> string_at_offset(const Node& node, std::int32_t offset, std::uint32_t granularity) {
    return string_at_offset(node, node_text::Index(node.text), offset, granularity);
}

Answer<std::int32_t> character_at(const Node& node, const node_text::Index& index,
                                  std::int32_t offset) {
    std::int32_t count = index.count();
    // Unlike `string_at_offset`, this refuses an offset equal to the count, as no character stands
    // there to return.
    if (offset < 0 || offset >= count) {
        return std::unexpected(offset_outside(offset, count));
    }
    return static_cast<std::int32_t>(index.at(node.text, offset));
}

Answer<std::int32_t> character_at(const Node& node, std::int32_t offset) {
    return character_at(node, node_text::Index(node.text), offset);
}

// `has_action` also decides whether the node offers the Action interface, so the two cannot
// disagree. The functions below accept index 0 alone, and only when this gives 1.
std::int32_t action_count(const Node& node) {
    return atspi::has_action(node) ? 1 : 0;
}

Answer<std::string_view> action_name(const Node& node, std::int32_t index) {
    if (index != 0 || action_count(node) == 0) {
        return std::unexpected(invalid("no action number " + std::to_string(index)));
    }
    return "click";
}

Answer<std::string> key_binding(const Node& node, std::int32_t index) {
    if (index != 0 || action_count(node) == 0) {
        return std::unexpected(invalid("no action number " + std::to_string(index)));
    }
    return node.shortcut;
}

// A missing action is a failure, while a disabled node gives a plain false and nothing is queued.
Answer<bool> do_action(Publisher& publisher, const Node& node, std::int32_t index) {
    if (index != 0 || action_count(node) == 0) {
        return std::unexpected(invalid("no action number " + std::to_string(index)));
    }
    if (node.states.disabled) {
        return false;
    }
    return publisher.request_activation(Activation{node.id, index});
}

} // namespace a11y::answer
