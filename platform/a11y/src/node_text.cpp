#include "node_text.hpp"

#include "utf8/utf8.hpp"

#include <limits>
#include <utility>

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

// The character at byte `at` as it is counted and sent, and its length.
inline std::pair<char32_t, std::size_t> character_at(std::string_view text, std::size_t at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte != 0 && byte < 0x80) {
        return {byte, 1};
    }
    utf8::Decoded d = utf8::decode_at(text, at);
    return {d.valid && d.scalar != 0 ? d.scalar : utf8::REPLACEMENT, d.length};
}

} // namespace

Index::Index(std::string_view text) {
    checkpoints_.reserve(text.size() / STRIDE + 1);
    std::size_t at = 0;
    std::int32_t n = 0;
    while (at < text.size() && n < std::numeric_limits<std::int32_t>::max()) {
        if (n % STRIDE == 0) {
            checkpoints_.push_back(at);
        }
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte != 0 && byte < 0x80) {
            ++at;
        } else {
            utf8::Decoded d = utf8::decode_at(text, at);
            plain_ = plain_ && d.valid && d.scalar != 0;
            at += d.length;
        }
        ++n;
    }
    if (n % STRIDE == 0) {
        checkpoints_.push_back(at);
    }
    end_ = at;
    count_ = n;
}

std::size_t Index::byte_of(std::string_view text, std::int32_t offset) const {
    if (offset >= count_) {
        return end_;
    }
    std::size_t at = checkpoints_[static_cast<std::size_t>(offset / STRIDE)];
    for (std::int32_t k = offset % STRIDE; k > 0; --k) {
        at += character_at(text, at).second;
    }
    return at;
}

std::string Index::slice(std::string_view text, std::int32_t begin, std::int32_t end) const {
    const std::size_t from = byte_of(text, begin);
    const std::size_t to = end == begin ? from : byte_of(text, end);
    if (plain_) {
        return std::string(text.substr(from, to - from));
    }
    std::string out;
    out.reserve(to - from);
    for (std::size_t at = from; at < to;) {
        utf8::Decoded d = utf8::decode_at(text, at);
        if (d.valid && d.scalar != 0) {
            out.append(text.substr(at, d.length));
        } else {
            utf8::append(out, utf8::REPLACEMENT);
        }
        at += d.length;
    }
    return out;
}

std::u32string Index::characters(std::string_view text, std::int32_t begin,
                                 std::int32_t end) const {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(end - begin));
    for (std::size_t at = byte_of(text, begin);
         static_cast<std::int32_t>(out.size()) < end - begin;) {
        auto [c, length] = character_at(text, at);
        out += c;
        at += length;
    }
    return out;
}

char32_t Index::at(std::string_view text, std::int32_t offset) const {
    return character_at(text, byte_of(text, offset)).first;
}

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
