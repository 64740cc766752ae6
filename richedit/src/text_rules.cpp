/*
 * Moves cursor offsets by cluster and by word and turns points into model offsets. Callers count
 * characters while the cluster queries take bytes, so a step converts the offset to a byte, asks
 * for a boundary, and counts the characters in between to get back. Word steps run one forward
 * rule on a growing window around the offset, the backward step on that window reversed. A hit is
 * first snapped within the displayed text and only then mapped through the spans.
 */
#include "richedit/text_rules.hpp"

#include "text/segments.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

namespace richedit::text_rules {

namespace {

// Word segmentation is run on a window of the text around the offset. Its rules look at most a
// few clusters to either side of a boundary, so an answer found at least MARGIN_CHARS inside a
// cut end of the window is the answer for the whole text; otherwise the window grows.
constexpr std::size_t CONTEXT_BYTES = 64;
constexpr std::size_t FIRST_REACH_BYTES = 256;
constexpr std::size_t MARGIN_CHARS = 32;

// The start of the cluster holding byte `at` (`at` itself when a cluster starts there).
std::size_t cluster_floor(std::string_view text, std::size_t at) {
    return text::grapheme_cluster_at(text, at).start;
}

// The end of the cluster holding byte `at` (`at` itself when a cluster starts there).
std::size_t cluster_ceil(std::string_view text, std::size_t at) {
    const text::ByteRange range = text::grapheme_cluster_at(text, at);
    return range.start == range.end ? at : range.end;
}

// The forward word rule from character c over a whole text: the character index it stops at.
std::size_t forward_rule(std::string_view text, std::size_t c) {
    const std::vector<std::size_t> bounds = text::word_boundaries(text);
    const auto size = static_cast<std::int32_t>(text.size());
    std::int32_t byte = 0;
    std::size_t ch = 0;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::size_t start = bounds[k];
        bool other = false;
        for (; ch < bounds[k + 1] && byte < size; ++ch) {
            UChar32 cp = 0;
            U8_NEXT_OR_FFFD(text.data(), byte, size, cp);
            // A full stop inside a segment counts too: in "3.5 kg" the first segment is "3.5", and
            // a move from 0 stops at 1.
            if (cp == '.' && ch > c) {
                return ch;
            }
            other = other || !is_word_char(static_cast<char32_t>(cp));
        }
        // Tested after the walk, so a full stop in the segment wins over its start. In "ab cd" a
        // move from 0 stops at 2, and one from 2 runs to the end, 5.
        if (start > c && other) {
            return start;
        }
    }
    return bounds.back();
}

// The text with its clusters in reverse order, each cluster's characters kept in order.
std::string reversed_by_cluster(std::string_view text) {
    // Clusters keep their inner order because a combining mark put before its letter would join
    // another one: e with a combining accent, then x, becomes x, then e with its accent.
    const std::vector<std::size_t> bounds = text::grapheme_boundaries(text);
    // Character boundaries to byte offsets, in one walk.
    std::vector<std::size_t> bytes;
    bytes.reserve(bounds.size());
    std::size_t ch = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i <= text.size() && next < bounds.size(); ++i) {
        // Every byte but a UTF-8 continuation byte starts a character; the end of the text counts
        // as a start so that the last boundary gets its byte offset too.
        const bool starts =
            i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (!starts) {
            continue;
        }
        while (next < bounds.size() && bounds[next] == ch) {
            bytes.push_back(i);
            ++next;
        }
        ++ch;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = bytes.size(); k > 1; --k) {
        out.append(text.substr(bytes[k - 2], bytes[k - 1] - bytes[k - 2]));
    }
    return out;
}

} // namespace

bool is_word_char(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    // The mask takes in all number categories, so a fraction such as ½ counts as well as decimal
    // digits.
    return c == '_' || u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) != 0 ||
           (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

std::size_t next_cluster(std::string_view text, std::size_t offset) {
    const std::size_t b = utf8::byte_offset(text, offset);
    if (b >= text.size()) {
        return std::min(offset, utf8::count(text));
    }
    const std::size_t next = text::next_grapheme_break(text, b);
    return offset + utf8::count(text.substr(b, next - b));
}

std::size_t prev_cluster(std::string_view text, std::size_t offset) {
    if (offset == 0) {
        return 0;
    }
    const std::size_t b = utf8::byte_offset(text, offset);
    if (b >= text.size() && offset > utf8::count(text)) {
        return offset - 1;
    }
    const std::size_t prev = text::prev_grapheme_break(text, b);
    return offset - utf8::count(text.substr(prev, b - prev));
}

std::size_t next_word_boundary(std::string_view text, std::size_t offset) {
    const std::size_t b = utf8::byte_offset(text, offset);
    if (b >= text.size()) {
        return utf8::count(text);
    }
    for (std::size_t reach = FIRST_REACH_BYTES;; reach *= 4) {
        // The context behind the offset is fixed and cut at a cluster start; only the far end
        // grows, by 256, 1024, then 4096 bytes.
        const std::size_t start = b > CONTEXT_BYTES ? cluster_floor(text, b - CONTEXT_BYTES) : 0;
        const std::size_t end =
            reach >= text.size() - b ? text.size() : cluster_ceil(text, b + reach);
        const std::string_view window = text.substr(start, end - start);
        const std::size_t before = utf8::count(text.substr(start, b - start));
        const std::size_t answer = forward_rule(window, before);
        // An answer near a cut end could change with the text beyond it, so a larger window is
        // tried until the answer lies well inside or nothing is cut off.
        if (end == text.size() || answer + MARGIN_CHARS <= utf8::count(window)) {
            // The window starts at character offset - before of the whole text: with offset 500,
            // before 64 and answer 70 the result is 506.
            return offset - before + answer;
        }
    }
}

std::size_t prev_word_boundary(std::string_view text, std::size_t offset) {
    const std::size_t b = utf8::byte_offset(text, offset);
    const std::size_t c = b >= text.size() ? utf8::count(text) : offset;
    if (c == 0) {
        return 0;
    }
    for (std::size_t reach = FIRST_REACH_BYTES;; reach *= 4) {
        const std::size_t end =
            CONTEXT_BYTES >= text.size() - b ? text.size() : cluster_ceil(text, b + CONTEXT_BYTES);
        // Mirrored: here the fixed context lies after the offset and the reach grows towards the
        // start.
        const std::size_t start = b > reach ? cluster_floor(text, b - reach) : 0;
        const std::string_view window = text.substr(start, end - start);
        const std::size_t count = utf8::count(window);
        const std::size_t before = utf8::count(text.substr(start, b - start));
        // The characters after the offset, count - before of them, lead in the reversed window.
        // For "ab cd" from 5, "dc ba" is searched from 0 and gives 2, and 5 - 2 = 3 is the start
        // of "cd".
        const std::size_t answer = forward_rule(reversed_by_cluster(window), count - before);
        if (start == 0 || answer + MARGIN_CHARS <= count) {
            return c - before + (count - answer);
        }
    }
}

std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
    const std::size_t a = utf8::byte_offset(text, from);
    // A range whose end lies before its start comes out empty instead of with a wrapped-round
    // length.
    const std::size_t b = std::max(a, utf8::byte_offset(text, to));
    return text.substr(a, b - a);
}

text::Hit snap_to_cluster(const text::Galley& galley, text::Hit hit, float x) {
    const std::string_view t = galley.job->text;
    const std::size_t b = galley.byte_of(hit.index);
    const text::ByteRange range = text::grapheme_cluster_at(t, b);
    if (range.start == range.end) {
        return hit;
    }
    const std::size_t before = hit.index - utf8::count(t.substr(range.start, b - range.start));
    const std::size_t after =
        std::min(galley.char_count, hit.index + utf8::count(t.substr(b, range.end - b)));
    const text::Row& row = galley.rows[galley.row_of(hit.index, hit.prefer_next_row)];
    auto x_of = [&](std::size_t index) {
        // A cluster end can lie outside the row that was hit, which then has no x for it.
        if (index < row.char_start || index > row.char_end()) {
            return galley.cursor_rect(index, false).min.x;
        }
        return row.boundaries[index - row.char_start];
    };
    // Strictly nearer, so a point halfway goes to the start of the cluster.
    const std::size_t chosen =
        std::abs(x - x_of(after)) < std::abs(x - x_of(before)) ? after : before;
    // A boundary between wrapped rows can belong to both; the flag keeps the cursor on the row
    // that was hit when that row starts there.
    return {chosen, chosen == row.char_start};
}

BlockHit block_hit(const LaidOutBlock& block, text::Hit hit, float x) {
    if (block.text_layout) {
        hit = snap_to_cluster(*block.text_layout, hit, x);
    }
    return {span_map::display_to_model(block.spans, hit.index), hit.prefer_next_row};
}

} // namespace richedit::text_rules
