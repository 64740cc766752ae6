#pragma once
// Unicode text segmentation for cursor movement: word segments (UAX #29) and grapheme clusters,
// as character indices (Unicode scalar values) of UTF-8 text.

#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

// Every boundary between word segments, from 0 to the character count inclusive.
std::vector<std::size_t> word_boundaries(std::string_view utf8);

// Every boundary between grapheme clusters, from 0 to the character count inclusive.
std::vector<std::size_t> grapheme_boundaries(std::string_view utf8);

} // namespace text
