#include "lumo-core/edit.hpp"

namespace lumo::edit {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

bool xml_allows(char32_t c) {
    if (c < 0x20) {
        return c == 0x09 || c == 0x0A || c == 0x0D;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        return false; // a lone surrogate, however it was encoded
    }
    return c != 0xFFFE && c != 0xFFFF;
}

} // namespace

std::string sanitize_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (xml_allows(lead)) {
                out += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        std::size_t need = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            c = lead & 0x1F;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            c = lead & 0x0F;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            c = lead & 0x07;
            min = 0x10000;
        } else {
            out += REPLACEMENT; // a stray continuation byte or an impossible lead byte
            ++i;
            continue;
        }
        // Take continuation bytes as far as they go; a short sequence is one replacement.
        std::size_t taken = 0;
        while (taken < need && i + 1 + taken < text.size() &&
               is_continuation(static_cast<unsigned char>(text[i + 1 + taken]))) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + 1 + taken]) & 0x3F);
            ++taken;
        }
        if (taken < need || c < min || c > 0x10FFFF) {
            out += REPLACEMENT;
            i += 1 + taken;
            continue;
        }
        if (xml_allows(c)) {
            out.append(text.substr(i, 1 + need));
        }
        i += 1 + need;
    }
    return out;
}

} // namespace lumo::edit
