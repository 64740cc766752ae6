#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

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

// Bytes at `at` that are not UTF-8, as one piece: a lead byte with the continuation bytes that
// follow it, as many as it announces at most (so a sequence cut short, or one that encodes an
// overlong form or a value above U+10FFFF, is replaced once); any other byte alone.
std::size_t malformed_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t need = lead >= 0xC2 && lead <= 0xDF   ? 1
                             : lead >= 0xE0 && lead <= 0xEF ? 2
                             : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                            : 0;
    std::size_t taken = 0;
    while (taken < need && at + 1 + taken < text.size() &&
           is_continuation(static_cast<unsigned char>(text[at + 1 + taken]))) {
        ++taken;
    }
    return 1 + taken;
}

// Whether malformed bytes are a surrogate encoded as if it were a character.
bool encodes_surrogate(std::string_view bytes) {
    return bytes.size() == 3 && static_cast<unsigned char>(bytes[0]) == 0xED &&
           static_cast<unsigned char>(bytes[1]) >= 0xA0;
}

} // namespace

std::string sanitize_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const utf8::Decoded d = utf8::decode_at(text, i);
        if (d.valid) {
            if (xml_allows(d.scalar)) {
                out.append(text.substr(i, d.length));
            }
            i += d.length;
            continue;
        }
        const std::size_t length = malformed_length(text, i);
        if (!encodes_surrogate(text.substr(i, length))) {
            out += REPLACEMENT;
        }
        i += length;
    }
    return out;
}

} // namespace lumo::edit
