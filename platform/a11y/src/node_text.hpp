#pragma once
// A node's text as assistive technologies count it: one offset per Unicode character. Each byte
// sequence that is not UTF-8 counts as one U+FFFD, and so does U+0000, which a bus string cannot
// carry; what is sent is always valid UTF-8 with those replacements.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace a11y::node_text {

// Where the characters of one text begin, so that a question about any offset costs the same in
// a paragraph of ten megabytes as in a line: the byte of every `STRIDE`-th character is kept, and
// an offset is found by reading at most `STRIDE - 1` characters past the nearest one before it.
// Every use passes the text the index was made from.
class Index {
  public:
    static constexpr std::int32_t STRIDE = 256;

    explicit Index(std::string_view text);

    // The number of characters, at most INT32_MAX.
    std::int32_t count() const { return count_; }
    // The byte where character `offset` (0 to `count`) begins; the text's end for `count`.
    std::size_t byte_of(std::string_view text, std::int32_t offset) const;
    // The characters [begin, end) (0 <= begin <= end <= count), as they are sent and as decoded.
    std::string slice(std::string_view text, std::int32_t begin, std::int32_t end) const;
    std::u32string characters(std::string_view text, std::int32_t begin, std::int32_t end) const;
    // The character at `offset` (below `count`).
    char32_t at(std::string_view text, std::int32_t offset) const;

  private:
    std::vector<std::size_t> checkpoints_; // [k]: the byte of character k * STRIDE
    std::size_t end_ = 0;                  // the byte after the last counted character
    std::int32_t count_ = 0;
    bool plain_ = true; // valid UTF-8 without U+0000: what is sent is the bytes as they stand
};

std::u32string characters(std::string_view text);

// The number of characters, at most INT32_MAX.
std::int32_t count(std::string_view text);

// The characters [begin, end) (both within the text) as they are sent.
std::string slice(std::string_view text, std::int32_t begin, std::int32_t end);

std::string encode(std::u32string_view characters);

// The whole text as it is sent.
std::string sendable(std::string_view text);

} // namespace a11y::node_text
