/*
 * Reads and writes UTF-8 by hand, with decode_at as the single judge of what is valid.
 * append_chars, lossy and is_valid walk a text by calling it at a position and moving on by the
 * length it reports, which is at least 1, so the loops end. count and byte_offset don't validate:
 * they look only for bytes that are not continuations, so malformed text still gets an answer. No
 * state is kept between calls.
 */
#include "utf8/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace utf8 {

namespace {

bool continues(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Continuation bytes (10xxxxxx) among the eight bytes of a word: their count. One bit per
// continuation byte moved to the byte's lowest bit, then the bytes summed by a multiplication.
std::size_t continuation_bytes(std::uint64_t word) {
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    // The shift brings each byte's bit 6 under its bit 7, so a mark survives only where the top
    // bits are 10: 0xA9 is marked, 0xC3 is not. Bits that cross into the next byte land in its
    // lowest bit, which HIGH discards.
    const std::uint64_t marks = (word & ~(word << 1) & HIGH) >> 7;
    // The top byte of the product is the sum of all eight marks; it is at most 8, so no byte
    // overflows into another.
    return static_cast<std::size_t>((marks * ONES) >> 56);
}

std::uint64_t load_word(const char* p) {
    std::uint64_t word = 0;
    // memcpy allows any alignment; byte order doesn't matter because the marks are only counted.
    std::memcpy(&word, p, sizeof word);
    return word;
}

} // namespace

Decoded decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true, false};
    }
    std::size_t length = 0;
    char32_t scalar = 0;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0) {
            lo = 0xA0;
        } else if (lead == 0xED) {
            hi = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0) {
            lo = 0x90;
        } else if (lead == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot begin a sequence: the
        // defaults give an invalid result one byte long.
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) {
            return {REPLACEMENT, k, false, true};
        }
        const std::uint8_t next = byte(at + k);
        if (next < lo || next > hi) {
            // The rejected byte is not part of the length, so it is read afresh: E2 82 41 gives
            // length 2, then "A".
            return {REPLACEMENT, k, false, false};
        }
        // Only the second byte has a narrowed range.
        lo = 0x80;
        hi = 0xBF;
        scalar = (scalar << 6) | (next & 0x3F);
    }
    return {scalar, length, true, false};
}

void append_chars(std::string_view text, std::u32string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = decode_at(text, i);
        out.push_back(d.scalar);
        // An invalid subpart is stepped through bytewise, so a cut-off E2 82 gives two U+FFFD here
        // but one in lossy.
        i += d.valid ? d.length : 1;
    }
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decode_at(bytes, i);
        if (d.valid) {
            out.append(bytes.substr(i, d.length));
        } else {
            append(out, REPLACEMENT);
        }
        i += d.length;
    }
    return out;
}

bool is_valid(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decode_at(bytes, i);
        if (!d.valid) {
            return false;
        }
        i += d.length;
    }
    return true;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | (c >> 6)),
                           static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 2);
    } else if (c < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | (c >> 12)),
                           static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[4] = {
            static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 4);
    }
}

// Both walk the text eight bytes at a time: a paragraph can be megabytes long.
std::size_t count(std::string_view text) {
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        n += 8 - continuation_bytes(load_word(text.data() + i));
    }
    for (; i < text.size(); ++i) {
        if (!continues(static_cast<unsigned char>(text[i]))) {
            ++n;
        }
    }
    return n;
}

std::size_t byte_offset(std::string_view text, std::size_t index) {
    std::size_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const std::size_t starts = 8 - continuation_bytes(load_word(text.data() + i));
        // Strictly greater: when the block ends exactly at `index` characters, the wanted one
        // starts in a later block.
        if (seen + starts > index) {
            break;
        }
        seen += starts;
    }
    for (; i < text.size(); ++i) {
        if (!continues(static_cast<unsigned char>(text[i]))) {
            if (seen == index) {
                return i;
            }
            ++seen;
        }
    }
    return text.size();
}

} // namespace utf8
