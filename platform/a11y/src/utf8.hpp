#pragma once
// Character offsets in UTF-8 text as assistive technologies count them: one per Unicode character.
// Text that is not valid UTF-8 (or holds U+0000, which a bus string cannot carry) counts each bad
// byte as one U+FFFD, and slices are always valid UTF-8 with those bytes replaced.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace a11y::utf8 {

struct Step {
    char32_t code = 0;
    std::size_t length = 1;
};

// The character that starts at byte `at` (< text.size()).
Step decode(std::string_view text, std::size_t at);

// The number of characters, at most INT32_MAX.
std::int32_t count(std::string_view text);

// The byte where character `index` starts; text.size() at or past the end.
std::size_t byte_offset(std::string_view text, std::int32_t index);

// The characters [begin, end) (both within the text) as valid UTF-8.
std::string slice(std::string_view text, std::int32_t begin, std::int32_t end);

// The text as valid UTF-8.
std::string valid(std::string_view text);

void append(std::string& out, char32_t code);

// The characters of a text, and characters back as UTF-8.
std::u32string characters(std::string_view text);
std::string encode(std::u32string_view characters);

} // namespace a11y::utf8
