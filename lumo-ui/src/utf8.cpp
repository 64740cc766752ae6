/*
 * Walks a byte string one UTF-8 sequence at a time, either to copy it with bad stretches replaced
 * or to tell whether it is well formed. Both public functions move on by the count the decoder
 * returns: positive for a whole sequence, negative for a bad stretch. That count is never zero, so
 * neither loop can stall.
 */
#include "utf8.hpp"

#include <cstdint>

namespace lumo::ui_text {

namespace {

// Decodes one scalar value at `i`; returns the number of bytes of a valid sequence, or the
// negated length of the maximal invalid subpart (at least 1).
int decode(std::string_view s, std::size_t i, char32_t& out) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = b(i);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    int length = 0;
    // Bounds for the second byte, narrowed by some leads: after E0 it starts at A0 and after F0 at
    // 90, which bars overlong forms; after ED it ends at 9F, which bars surrogates; after F4 it
    // ends at 8F, which bars values above U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        out = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        out = lead & 0x0F;
        if (lead == 0xE0) {
            lo = 0xA0;
        } else if (lead == 0xED) {
            hi = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        out = lead & 0x07;
        if (lead == 0xF0) {
            lo = 0x90;
        } else if (lead == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            return -k;
        }
        std::uint8_t c = b(i + k);
        if (c < lo || c > hi) {
            // The byte that broke the sequence is not counted, so the caller decodes it afresh: E2
            // 82 41 gives -2, then a plain A.
            return -k;
        }
        lo = 0x80;
        hi = 0xBF;
        out = (out << 6) | (c & 0x3F);
    }
    return length;
}

} // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        int n = decode(bytes, i, c);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out += "\xEF\xBF\xBD";
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

bool valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        int n = decode(bytes, i, c);
        if (n < 0) {
            return false;
        }
        i += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace lumo::ui_text
