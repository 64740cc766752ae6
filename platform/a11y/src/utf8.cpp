/*
 * Reads UTF-8 one character at a time and builds counting, offsets, slices and conversion on that
 * step. The functions that read text all walk with decode(), so they agree on what one character
 * is. Offsets are found by walking from the start, so their cost grows with the text.
 */
#include "utf8.hpp"

#include <limits>

namespace a11y::utf8 {

namespace {

constexpr char32_t REPLACEMENT = 0xfffd;

bool continuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

} // namespace

// The lead byte gives the length and the top bits, and each further byte adds six: C3 A9 is 3 << 6
// | 0x29, which is U+00E9 with length 2.
Step decode(std::string_view text, std::size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead == 0 ? REPLACEMENT : char32_t{lead}, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1f;
        smallest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0f;
        smallest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {REPLACEMENT, 1};
    }
    // Only the lead byte is used up, so the bytes after it are read afresh: a text ending in E2 82
    // counts as two bad bytes.
    if (at + length > text.size()) {
        return {REPLACEMENT, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[at + i]);
        if (!continuation(byte)) {
            return {REPLACEMENT, 1};
        }
        code = (code << 6) | (byte & 0x3f);
    }
    // Refuses codes written longer than needed (C0 80 for 0), surrogates, and values past
    // Unicode's end, which four bytes can reach.
    if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return {REPLACEMENT, 1};
    }
    return {code, length};
}

std::int32_t count(std::string_view text) {
    std::int32_t n = 0;
    // Stopping at the maximum keeps n from overflowing.
    for (std::size_t at = 0; at < text.size() && n < std::numeric_limits<std::int32_t>::max();
         ++n) {
        at += decode(text, at).length;
    }
    return n;
}

std::size_t byte_offset(std::string_view text, std::int32_t index) {
    std::size_t at = 0;
    for (std::int32_t n = 0; n < index && at < text.size(); ++n) {
        at += decode(text, at).length;
    }
    return at;
}

// The code is not checked here, so it must be a Unicode character. U+20AC becomes E2 82 AC.
void append(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::string valid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Step step = decode(text, at);
        // The length tells a bad byte from a U+FFFD really in the text, which takes three bytes
        // and is copied as it is.
        if (step.code == REPLACEMENT && step.length == 1) {
            append(out, REPLACEMENT);
        } else {
            out.append(text.substr(at, step.length));
        }
        at += step.length;
    }
    return out;
}

std::u32string characters(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Step step = decode(text, at);
        out += step.code;
        at += step.length;
    }
    return out;
}

std::string encode(std::u32string_view characters) {
    std::string out;
    out.reserve(characters.size());
    for (char32_t c : characters) {
        append(out, c);
    }
    return out;
}

std::string slice(std::string_view text, std::int32_t begin, std::int32_t end) {
    std::size_t from = byte_offset(text, begin);
    // The second walk starts at begin, so the characters before it are not decoded twice.
    std::string_view rest = text.substr(from);
    return valid(rest.substr(0, byte_offset(rest, end - begin)));
}

} // namespace a11y::utf8
