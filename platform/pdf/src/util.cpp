/*
 * Turns values into PDF syntax and assembles the file from numbered objects. The free functions
 * format numbers, names, strings and XML text, with utf32() as the shared decoder beneath utf16()
 * and xml_escape(). ObjectWriter hands out ids through reserve(), gathers small objects between
 * begin() and end() in a batch, and writes streams straight to out_. flush() packs the batch into
 * one object stream; finish() flushes, then writes the cross-reference stream, so it comes last.
 * entries_ holds one record per id, at index id - 1, from which finish() builds its rows.
 */
#include "internal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <zlib.h>

namespace pdf::detail {

bool finite(double v) {
    return std::isfinite(v);
}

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
    // Room for the longest fixed double: 309 digits, a sign, the dot and four decimals. Whole
    // values from 1e15 up also take this path.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
    char* end = r.ptr;
    char* dot = std::find(buf, end, '.');
    if (dot != end) {
        // Zeros after the dot go first, then the dot itself, and there it stops: 2.5000 becomes
        // 2.5, while 1e15 keeps the zeros before its dot.
        while (end > dot && (end[-1] == '0' || end[-1] == '.')) {
            const bool was_dot = end[-1] == '.';
            --end;
            if (was_dot) {
                break;
            }
        }
    }
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    // A small negative such as -0.00001 rounds to -0.0000 and is trimmed to -0.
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

std::u32string utf32(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        // The smallest code point that needs each length, indexed by len: C0 80 decodes to 0,
        // below 0x80, so it is refused as overlong. A failure skips one byte, not len, so C3 41
        // gives U+FFFD and then A.
        static constexpr char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    for (char32_t cp : utf32(utf8)) {
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void put_hex16(std::string& out, std::uint16_t unit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back(digits[(unit >> 12) & 15]);
    out.push_back(digits[(unit >> 8) & 15]);
    out.push_back(digits[(unit >> 4) & 15]);
    out.push_back(digits[unit & 15]);
}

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
        // Line ends are escaped because a PDF reader takes a raw carriage return in a literal
        // string for a line feed.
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

// Printable ASCII, and the empty string, become a literal; anything else becomes hexadecimal
// UTF-16BE behind a byte order mark, so a lone U+00E9 gives <FEFF00E9>.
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
        // Delimiters, the escape sign # itself, blanks and bytes outside printable ASCII are
        // written as # and two digits: "A B" becomes /A#20B.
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

std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> data, int level) {
    // compress2 reads bound as the room available and sets it to the length used, hence the resize
    // below. An empty result means failure, since even empty input compresses to a few bytes.
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(bound);
    if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level) !=
        Z_OK) {
        return {};
    }
    out.resize(bound);
    return out;
}

std::vector<std::uint8_t> deflate(std::string_view data, int level) {
    return deflate(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                   level);
}

std::array<std::uint8_t, 16> hash128(std::string_view data) {
    // Two FNV-1a 64-bit streams with different offsets, mixed at the end.
    std::uint64_t a = 0xcbf29ce484222325ULL;
    std::uint64_t b = 0x84222325cbf29ce4ULL;
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    for (char c : data) {
        a = (a ^ static_cast<unsigned char>(c)) * prime;
        b = (b ^ static_cast<unsigned char>(c ^ 0x5A)) * prime;
    }
    a ^= data.size();
    // Uses a after the length was mixed into it, so the order of these two lines is part of the
    // result.
    b ^= a >> 29;
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(a >> (8 * i));
        out[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
    }
    return out;
}

// A percent sign passes through as it is, so an address that is already encoded does not change.
std::string percent_encode_uri(std::string_view uri) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : uri) {
        const auto c = static_cast<unsigned char>(ch);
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

// U+0000 gives an empty string. Surrogates are not checked here; xml_escape() passes code points
// from utf32(), which yields none.
std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp == 0) {
        return out;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::string xml_escape(std::string_view text) {
    // Characters XML cannot hold at all are dropped; invalid UTF-8 becomes U+FFFD.
    std::string out;
    for (char32_t c : utf32(text)) {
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
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
                break;
            }
            out += utf8_of(c);
        }
    }
    return out;
}

// ---- object writer ----

namespace {

// Objects per object stream: enough for good compression, little to inflate for any one object.
constexpr std::size_t OBJECTS_PER_STREAM = 500;

void put_be(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

int bytes_for(std::uint64_t value) {
    int n = 1;
    // The n < 8 test comes first because shifting a 64-bit value by 64 is undefined. 0 and 255
    // need one byte, 256 needs two.
    while (n < 8 && (value >> (8 * n)) != 0) {
        ++n;
    }
    return n;
}

} // namespace

ObjectWriter::ObjectWriter() {
    out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
}

// Ids start at 1 and can be handed out before their object is written, which allows references
// forward.
int ObjectWriter::reserve() {
    entries_.emplace_back();
    return static_cast<int>(entries_.size());
}

void ObjectWriter::begin(int id) {
    current_ = id;
    body_.clear();
}

void ObjectWriter::end() {
    // The offset is taken before the body is added, so it counts from the start of the batch's
    // data, as the object stream's header needs.
    batch_.emplace_back(current_, batch_data_.size());
    batch_data_ += body_;
    batch_data_ += '\n';
    if (batch_.size() >= OBJECTS_PER_STREAM) {
        flush();
    }
}

std::string_view ObjectWriter::flush() {
    if (batch_.empty()) {
        return out_;
    }
    std::string header;
    for (const auto& [id, offset] : batch_) {
        header += std::to_string(id);
        header += ' ';
        header += std::to_string(offset);
        header += ' ';
    }
    // The header is pairs of id and offset, such as "5 0 8 27", its last blank turned into a
    // newline.
    header.back() = '\n';
    const int id = reserve();
    for (std::size_t i = 0; i < batch_.size(); ++i) {
        entries_[static_cast<std::size_t>(batch_[i].first - 1)] = {
            2, static_cast<std::uint64_t>(id), static_cast<std::uint32_t>(i)};
    }
    // /First is the header's length, so it has to be read before the bodies are appended to the
    // same string.
    const std::string dict = "/Type /ObjStm /N " + std::to_string(batch_.size()) + " /First " +
                             std::to_string(header.size()) + " /Filter /FlateDecode ";
    header += batch_data_;
    batch_.clear();
    batch_data_.clear();
    stream(id, dict, std::span<const std::uint8_t>(deflate(header, 6)));
    return out_;
}

void ObjectWriter::stream(int id, std::string_view dict, std::span<const std::uint8_t> data) {
    // Type 1 records a byte offset, taken before the object's first byte is written; flush()
    // records type 2, the stream's id and the index within it.
    entries_[static_cast<std::size_t>(id - 1)] = {1, out_.size(), 0};
    out_ += std::to_string(id);
    out_ += " 0 obj\n<<";
    out_ += dict;
    out_ += "/Length ";
    out_ += std::to_string(data.size());
    out_ += ">>\nstream\n";
    out_.append(reinterpret_cast<const char*>(data.data()), data.size());
    out_ += "\nendstream\nendobj\n";
}

void ObjectWriter::stream(int id, std::string_view dict, std::string_view data) {
    stream(id, dict, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void ObjectWriter::finish(std::string_view trailer_entries) {
    // Has to come first: it may add an object and an entry that the table must cover.
    flush();
    const int id = reserve();
    const std::size_t xref = out_.size();
    // The table lists itself, and its own offset, the largest so far, must count towards the
    // column width.
    entries_.back() = {1, xref, 0};
    std::uint64_t largest = 0;
    for (const Entry& e : entries_) {
        largest = std::max(largest, e.where);
    }
    const int width = bytes_for(largest);
    const int row = 1 + width + 2;
    // Rows with the PNG "Up" predictor: each byte less the byte above it, which turns runs of
    // growing offsets and indices into runs of small numbers.
    std::string rows;
    std::string previous(static_cast<std::size_t>(row), '\0');
    std::string current;
    auto add = [&](std::uint8_t type, std::uint64_t where, std::uint32_t index) {
        current.clear();
        current.push_back(static_cast<char>(type));
        put_be(current, where, width);
        put_be(current, index, 2);
        // Each row starts with its filter type, 2 for Up. Offsets 1000 (03 E8) and then 1300 (05
        // 14) store the second as 02 2C, modulo 256.
        rows.push_back(2);
        for (int i = 0; i < row; ++i) {
            rows.push_back(static_cast<char>(current[static_cast<std::size_t>(i)] -
                                             previous[static_cast<std::size_t>(i)]));
        }
        previous.swap(current);
    };
    add(0, 0, 0xFFFF);
    for (const Entry& e : entries_) {
        add(e.type, e.where, e.index);
    }
    // One more than the entries, for object 0, the free entry added first.
    const std::string size = std::to_string(entries_.size() + 1);
    const std::string dict = "/Type /XRef /Size " + size + " /W [1 " + std::to_string(width) +
                             " 2] /Filter /FlateDecode /DecodeParms <</Columns " +
                             std::to_string(row) + " /Predictor 12>>" +
                             std::string(trailer_entries) + " ";
    stream(id, dict, std::span<const std::uint8_t>(deflate(rows, 9)));
    out_ += "startxref\n";
    out_ += std::to_string(xref);
    out_ += "\n%%EOF\n";
}

} // namespace pdf::detail
