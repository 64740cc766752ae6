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

struct Change;

// Where the characters of one text begin, so that a question about any offset costs the same in
// a paragraph of ten megabytes as in a line: the byte of a character at most every `STRIDE`
// characters is kept, and an offset is found by reading at most `STRIDE - 1` characters past the
// nearest one before it. Every use passes the text the index was made from.
class Index {
  public:
    static constexpr std::int32_t STRIDE = 256;

    // The index of the empty text.
    Index() = default;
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
    friend Change compare(const Index& index, std::string_view before, std::string_view after);

    // Checkpoint k: character offsets_[k] begins at byte bytes_[k]. The first is (0, 0); the
    // offsets rise by at most STRIDE from one to the next.
    std::vector<std::int32_t> offsets_{0};
    std::vector<std::size_t> bytes_{0};
    std::size_t end_ = 0; // the byte after the last counted character
    std::int32_t count_ = 0;
    bool plain_ = true; // valid UTF-8 without U+0000: what is sent is the bytes as they stand
};

// How a text changed: the characters [start, start + removed) of the old text gave way to
// [start, start + added) of the new one, which are the bytes [old_from, old_to) and
// [new_from, new_to); none when removed and added are 0. `index` is the new text's.
struct Change {
    std::int32_t start = 0;
    std::int32_t removed = 0;
    std::int32_t added = 0;
    std::size_t old_from = 0;
    std::size_t old_to = 0;
    std::size_t new_from = 0;
    std::size_t new_to = 0;
    Index index;
};

// The change from `before` (the text of `index`) to `after`, found by comparing their bytes from
// both ends and reading characters only about the bytes that differ: the cost of an edit of a
// long paragraph follows the edit, not the paragraph (apart from comparing bytes and moving the
// checkpoints after it). Where the bytes that differ are UTF-8, the change is the smallest one:
// what the texts have in common at their start, then at their end, is left out.
Change compare(const Index& index, std::string_view before, std::string_view after);

// The characters of `text` from byte `from` to byte `to` (both where characters begin), at most
// `max_characters` of them, as they are sent.
std::string sendable(std::string_view text, std::size_t from, std::size_t to,
                     std::int32_t max_characters);

std::u32string characters(std::string_view text);

// The number of characters, at most INT32_MAX.
std::int32_t count(std::string_view text);

// The characters [begin, end) (both within the text) as they are sent.
std::string slice(std::string_view text, std::int32_t begin, std::int32_t end);

std::string encode(std::u32string_view characters);

// The whole text as it is sent.
std::string sendable(std::string_view text);

} // namespace a11y::node_text
