#pragma once
// The text rules of cursor movement: steps by extended grapheme cluster (so that the cursor never
// stands inside an accented letter, a flag or an emoji sequence), the word boundaries of word-wise
// movement, word characters, and turning a point of laid-out text into a model position.
// Offsets count Unicode scalar values of UTF-8 text; the cost of every query grows with the text
// around the offset, not with the whole text.

#include "richedit/span_map.hpp"
#include "text/layout.hpp"

#include <cstddef>
#include <string_view>

namespace richedit::text_rules {

// Letters and digits (Unicode alphabetic or numeric) and "_".
bool is_word_char(char32_t c);

// The first cluster boundary after `offset` (the character count at the end of the text).
std::size_t next_cluster(std::string_view text, std::size_t offset);
// The last cluster boundary before `offset` (0 at the start; `offset` − 1 past the end).
std::size_t prev_cluster(std::string_view text, std::size_t offset);

// Word-wise movement. The text is split into word segments (Unicode word boundaries); going
// forward from offset c, the first segment that holds a full stop after c stops at that full
// stop, else the first segment starting after c that holds a character other than a word
// character stops at its start; the end of the text when none does. Backward is the same rule
// on the text reversed cluster by cluster.
std::size_t next_word_boundary(std::string_view text, std::size_t offset);
std::size_t prev_word_boundary(std::string_view text, std::size_t offset);

// Characters [from, to) of the text, both clamped to it.
std::string_view slice(std::string_view text, std::size_t from, std::size_t to);

// A point of a block's laid-out text as a model position: the boundary `hit` found by the text
// layout, moved to the nearer end of the cluster it falls into (by the x of the point, in the
// text layout's coordinates), then mapped through the block's spans.
struct BlockHit {
    std::size_t offset = 0;
    bool prefer_next_row = false;
    friend bool operator==(const BlockHit&, const BlockHit&) = default;
};
text::Hit snap_to_cluster(const text::Galley& galley, text::Hit hit, float x);
BlockHit block_hit(const LaidOutBlock& block, text::Hit hit, float x);

} // namespace richedit::text_rules
