#include "node_text.hpp"

#include "utf8/utf8.hpp"

#include <limits>

namespace a11y::node_text {

namespace {

// Calls `each(character, byte, length)` for every character from byte `from` on, until it
// returns false.
template <typename Each>
void walk(std::string_view text, std::size_t from, Each each) {
    for (std::size_t at = from; at < text.size();) {
        utf8::Decoded d = utf8::decode_at(text, at);
        char32_t c = d.valid && d.scalar != 0 ? d.scalar : utf8::REPLACEMENT;
        if (!each(c, at, d.length)) {
            return;
        }
        at += d.length;
    }
}

} // namespace

std::u32string characters(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    walk(text, 0, [&](char32_t c, std::size_t, std::size_t) {
        out += c;
        return true;
    });
    return out;
}

std::int32_t count(std::string_view text) {
    std::int32_t n = 0;
    walk(text, 0, [&](char32_t, std::size_t, std::size_t) {
        return ++n < std::numeric_limits<std::int32_t>::max();
    });
    return n;
}

std::string slice(std::string_view text, std::int32_t begin, std::int32_t end) {
    std::string out;
    std::int32_t index = 0;
    walk(text, 0, [&](char32_t c, std::size_t at, std::size_t length) {
        if (index >= end) {
            return false;
        }
        if (index >= begin) {
            if (c == utf8::REPLACEMENT) {
                utf8::append(out, c);
            } else {
                out.append(text.substr(at, length));
            }
        }
        ++index;
        return true;
    });
    return out;
}

std::string encode(std::u32string_view characters) {
    std::string out;
    out.reserve(characters.size());
    for (char32_t c : characters) {
        utf8::append(out, c);
    }
    return out;
}

std::string sendable(std::string_view text) {
    return slice(text, 0, std::numeric_limits<std::int32_t>::max());
}

} // namespace a11y::node_text
