#pragma once
// UTF-8 text: reading one character at a time, replacing what is not UTF-8, validating, counting
// and encoding; and the value of a hexadecimal digit, which every reader of escapes needs. Bytes
// that are not UTF-8 are told apart by the maximal invalid subpart, as the Unicode standard
// recommends: the longest start of a sequence that could still have been valid.

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// One character read from a text.
struct Decoded {
    char32_t scalar = REPLACEMENT; // the character; U+FFFD where the bytes are not UTF-8
    std::size_t length = 1;        // bytes of the sequence, or of the maximal invalid subpart
    bool valid = false;
    // Not valid only because the text ends before the sequence does.
    bool truncated = false;
};

// The character that begins at byte `at` (which must lie inside the text).
Decoded decode_at(std::string_view text, std::size_t at);

// Appends every character of the text to `out`; each byte that does not begin a valid sequence
// gives one U+FFFD.
void append_chars(std::string_view text, std::u32string& out);

// The text with every maximal invalid subpart replaced by one U+FFFD.
std::string lossy(std::string_view bytes);
bool is_valid(std::string_view bytes);

// Appends the UTF-8 bytes of a character.
void append(std::string& out, char32_t scalar);

// The value of an ASCII hexadecimal digit, in either case; -1 for any other byte.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The number of characters: bytes that do not continue a sequence.
std::size_t count(std::string_view text);
// The byte position of character `index` (the text's size when past the last character).
std::size_t byte_offset(std::string_view text, std::size_t index);

} // namespace utf8
