// The PDF's own syntax: numbers, strings, names and URIs, and the text encodings of strings and
// of the XML metadata.

#include "internal.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace pdf::detail {

bool finite(double v) {
    return std::isfinite(v);
}

// PDF numbers have no exponent form, so output is plain decimal with at most four places. NaN and
// infinity become 0, which keeps the syntax valid; callers that want an error must test with
// finite first.
void put_num(std::string& out, double value) {
    if (!std::isfinite(value)) {
        value = 0;
    }
    // Whole numbers are by far the most common; keep them short and fast.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        out.append(buf, r.ptr);
        return;
    }
    // The largest double has 309 digits before the point, so with a sign, the point and four
    // decimals it fits.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
    char* end = r.ptr;
    char* dot = std::find(buf, end, '.');
    if (dot != end) {
        // Trims "0.5000" to "0.5" and "2.0000" to "2". Stopping at the dot matters: without it
        // "10.0000" would shrink to "1".
        while (end > dot && (end[-1] == '0' || end[-1] == '.')) {
            const bool was_dot = end[-1] == '.';
            --end;
            if (was_dot) {
                break;
            }
        }
    }
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0".
    if (s == "-0" || s.empty()) {
        s = "0";
    }
    out.append(s);
}

std::string num(double value) {
    std::string s;
    put_num(s, value);
    return s;
}

std::u16string utf16(std::string_view text) {
    std::u32string chars;
    utf8::append_chars(text, chars);
    std::u16string out;
    for (char32_t cp : chars) {
        // Characters past U+FFFF take two units. U+1F600 less 0x10000 is 0xF600; its upper bits
        // give D83D and its low ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Always four digits, high byte first, so units can be written back to back without separators.
void put_hex16(std::string& out, std::uint16_t unit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back(digits[(unit >> 12) & 15]);
    out.push_back(digits[(unit >> 8) & 15]);
    out.push_back(digits[(unit >> 4) & 15]);
    out.push_back(digits[unit & 15]);
}

// Parentheses and backslashes would end or alter the string. Line breaks are escaped because a PDF
// reader turns a raw carriage return into a newline. Other bytes pass through as they are.
std::string literal_string(std::string_view bytes) {
    std::string out = "(";
    for (char c : bytes) {
        switch (c) {
        case '(':
        case ')':
        case '\\':
            out.push_back('\\');
            out.push_back(c);
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    out.push_back(')');
    return out;
}

// Printable ASCII stays a readable literal. Anything else, even a tab, switches the whole string
// to UTF-16 in hex, with FEFF in front to mark the encoding: "é" becomes <FEFF00E9>.
std::string text_string(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (ascii) {
        return literal_string(utf8);
    }
    std::string out = "<FEFF";
    for (char16_t u : utf16(utf8)) {
        put_hex16(out, u);
    }
    out.push_back('>');
    return out;
}

std::string name(std::string_view raw) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "/";
    for (char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        // Delimiters, spaces, control bytes and non-ASCII bytes are written as # and two hex
        // digits, so "A B" becomes /A#20B. The # itself is included, or it would be read as the
        // start of an escape.
        const bool regular = c > 0x20 && c < 0x7F &&
                             std::string_view("()<>[]{}/%#").find(ch) == std::string_view::npos;
        if (regular) {
            out.push_back(ch);
        } else {
            out.push_back('#');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string percent_encode_uri(std::string_view uri) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : uri) {
        const auto c = static_cast<unsigned char>(ch);
        // A percent sign is kept, so a URI that is already encoded is not encoded twice. A space
        // becomes %20, and each byte of a UTF-8 character is encoded separately.
        if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Zero stands for no character and gives an empty string, which draw_glyphs tests for when a glyph
// has no character of its own.
std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp != 0) {
        utf8::append(out, cp);
    }
    return out;
}

// Double quotes are escaped but apostrophes are not, so the result fits element text and
// attributes in double quotes.
std::string xml_escape(std::string_view text) {
    // Characters XML cannot hold at all are dropped; invalid UTF-8 becomes U+FFFD.
    std::u32string chars;
    utf8::append_chars(text, chars);
    std::string out;
    for (char32_t c : chars) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Tab, newline and carriage return are the only control characters below U+0020 that
            // XML 1.0 allows.
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
                break;
            }
            out += utf8_of(c);
        }
    }
    return out;
}

} // namespace pdf::detail
