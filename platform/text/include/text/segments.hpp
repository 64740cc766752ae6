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

// The extended grapheme cluster around byte `at` of UTF-8 text, in bytes: {at, at} when a
// cluster begins there (or `at` is at either end), else the cluster holding it. Found from the
// text near `at`: the cost does not grow with the length of the text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
ByteRange grapheme_cluster_at(std::string_view utf8, std::size_t at);
// The first cluster boundary after byte `at` (the text's size at its end), and the last one
// before it (0 at its start); as local as `grapheme_cluster_at`.
std::size_t next_grapheme_break(std::string_view utf8, std::size_t at);
std::size_t prev_grapheme_break(std::string_view utf8, std::size_t at);

} // namespace text
