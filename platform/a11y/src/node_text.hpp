#pragma once
// A node's text as assistive technologies count it: one offset per Unicode character. Each byte
// sequence that is not UTF-8 counts as one U+FFFD, and so does U+0000, which a bus string cannot
// carry; what is sent is always valid UTF-8 with those replacements.

#include <cstdint>
#include <string>
#include <string_view>

namespace a11y::node_text {

std::u32string characters(std::string_view text);

// The number of characters, at most INT32_MAX.
std::int32_t count(std::string_view text);

// The characters [begin, end) (both within the text) as they are sent.
std::string slice(std::string_view text, std::int32_t begin, std::int32_t end);

std::string encode(std::u32string_view characters);

// The whole text as it is sent.
std::string sendable(std::string_view text);

} // namespace a11y::node_text
