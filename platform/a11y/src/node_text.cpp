#include "node_text.hpp"

#include "utf8/utf8.hpp"

#include <algorithm>
#include <cstring>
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

Index::Index(std::string_view text) : offsets_(), bytes_() {
    offsets_.reserve(text.size() / STRIDE + 1);
    bytes_.reserve(text.size() / STRIDE + 1);
    std::size_t at = 0;
    std::int32_t n = 0;
    while (at < text.size() && n < std::numeric_limits<std::int32_t>::max()) {
        if (n % STRIDE == 0) {
            offsets_.push_back(n);
            bytes_.push_back(at);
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
    if (offsets_.empty()) {
        offsets_.push_back(0);
        bytes_.push_back(0);
    }
    end_ = at;
    count_ = n;
}

std::size_t Index::byte_of(std::string_view text, std::int32_t offset) const {
    if (offset >= count_) {
        return end_;
    }
    const std::size_t k = static_cast<std::size_t>(
        std::upper_bound(offsets_.begin(), offsets_.end(), offset) - offsets_.begin() - 1);
    std::size_t at = bytes_[k];
    for (std::int32_t n = offset - offsets_[k]; n > 0; --n) {
        at += character_at(text, at).second;
    }
    return at;
}

namespace {

// How many bytes the two ranges of `n` share at their start, compared a block at a time.
std::size_t common_start(const char* x, const char* y, std::size_t n) {
    constexpr std::size_t BLOCK = 512;
    std::size_t same = 0;
    while (n - same >= BLOCK && std::memcmp(x + same, y + same, BLOCK) == 0) {
        same += BLOCK;
    }
    while (same < n && x[same] == y[same]) {
        ++same;
    }
    return same;
}

// How many bytes the two ranges ending at `x_end` and `y_end` share at their end, at most `n`.
std::size_t common_end(const char* x_end, const char* y_end, std::size_t n) {
    constexpr std::size_t BLOCK = 512;
    std::size_t same = 0;
    while (n - same >= BLOCK &&
           std::memcmp(x_end - same - BLOCK, y_end - same - BLOCK, BLOCK) == 0) {
        same += BLOCK;
    }
    while (same < n && x_end[-1 - static_cast<std::ptrdiff_t>(same)] ==
                           y_end[-1 - static_cast<std::ptrdiff_t>(same)]) {
        ++same;
    }
    return same;
}

// A place in a text where a character begins: its byte and its offset.
struct Reader {
    std::string_view text;
    std::size_t at = 0;
    std::int32_t offset = 0;

    char32_t peek(std::size_t& length) const {
        auto [c, n] = character_at(text, at);
        length = n;
        return c;
    }
};

} // namespace

Change compare(const Index& index, std::string_view before, std::string_view after) {
    Change change;
    if (index.count_ == std::numeric_limits<std::int32_t>::max() ||
        after.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // Too long to count on: read the new text whole (and announce it whole).
        change.index = Index(after);
        change.removed = index.count_;
        change.added = change.index.count_;
        change.old_to = index.end_;
        change.new_to = change.index.end_;
        return change;
    }
    // The bytes the texts share at their start, and those at their end.
    const std::size_t shorter = std::min(before.size(), after.size());
    const std::size_t prefix = common_start(before.data(), after.data(), shorter);
    // Not cut where the common start ends: a character that differs may end in bytes they share.
    const std::size_t suffix =
        common_end(before.data() + before.size(), after.data() + after.size(), shorter);

    // A character read the same in both texts when its decoding looked at no byte from `prefix`
    // on: a sequence is at most 4 bytes long, and a broken one is known at its first wrong byte.
    constexpr std::size_t LOOK = 4;
    auto checkpoint = std::upper_bound(index.bytes_.begin(), index.bytes_.end(), prefix,
                                       [](std::size_t p, std::size_t b) { return p < b + LOOK; });
    std::size_t k = checkpoint == index.bytes_.begin()
                        ? 0
                        : static_cast<std::size_t>(checkpoint - index.bytes_.begin() - 1);
    Reader a{before, index.bytes_[k], index.offsets_[k]};
    while (a.at + LOOK <= prefix) {
        a.at += character_at(before, a.at).second;
        ++a.offset;
    }
    // The new index keeps the checkpoints up to here.
    Index& made = change.index;
    const auto kept = static_cast<std::size_t>(
        std::upper_bound(index.bytes_.begin(), index.bytes_.end(), a.at) - index.bytes_.begin());
    made.offsets_.reserve(index.offsets_.size() + (after.size() - shorter) / Index::STRIDE + 2);
    made.bytes_.reserve(made.offsets_.capacity());
    made.offsets_.assign(index.offsets_.begin(), index.offsets_.begin() + kept);
    made.bytes_.assign(index.bytes_.begin(), index.bytes_.begin() + kept);
    made.plain_ = index.plain_;
    Reader b{after, a.at, a.offset};
    // One character of the new text; lays a checkpoint where one is due.
    auto step_after = [&](std::size_t length, char32_t c) {
        if (b.offset - made.offsets_.back() == Index::STRIDE) {
            made.offsets_.push_back(b.offset);
            made.bytes_.push_back(b.at);
        }
        made.plain_ = made.plain_ && c != utf8::REPLACEMENT;
        b.at += length;
        ++b.offset;
    };
    // From where on the texts are the same to their ends, and read alike: at the same distance
    // from their ends, within the bytes they share at their ends.
    auto same_from_here = [&] {
        return before.size() - a.at == after.size() - b.at && before.size() - a.at <= suffix;
    };

    // The characters they share at their start.
    while (a.at < before.size() && b.at < after.size() && !same_from_here()) {
        std::size_t la = 0;
        std::size_t lb = 0;
        const char32_t ca = a.peek(la);
        const char32_t cb = b.peek(lb);
        if (ca != cb) {
            break;
        }
        a.at += la;
        ++a.offset;
        step_after(lb, cb);
    }
    change.start = a.offset;
    change.old_from = a.at;
    change.new_from = b.at;
    // Then each text on by itself, whichever has more left first, to where they are read alike:
    // the first place at which both texts begin a character, at the same distance from their
    // ends, within the bytes they share there.
    while (!same_from_here()) {
        std::size_t length = 0;
        if (before.size() - a.at > after.size() - b.at) {
            a.peek(length);
            a.at += length;
            ++a.offset;
        } else {
            const char32_t c = b.peek(length);
            step_after(length, c);
        }
    }
    change.old_to = a.at;
    change.new_to = b.at;
    change.removed = a.offset - change.start;
    change.added = b.offset - change.start;

    // The rest is the old text's: its checkpoints move by what the change added. Characters are
    // read on to the first of them; the checkpoint laid last is left out when it lies close
    // before it and the one before is near enough, so that checkpoints do not crowd together
    // over many edits.
    const std::int32_t moved_offsets = change.added - change.removed;
    const auto moved_bytes = static_cast<std::ptrdiff_t>(after.size() - before.size());
    std::size_t next = static_cast<std::size_t>(
        std::lower_bound(index.bytes_.begin(), index.bytes_.end(), a.at) - index.bytes_.begin());
    while (b.at < after.size()) {
        if (next < index.bytes_.size() &&
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(index.bytes_[next]) +
                                     moved_bytes) == b.at) {
            const std::size_t n = made.offsets_.size();
            if (n >= 2 && b.offset - made.offsets_[n - 1] < Index::STRIDE / 2 &&
                b.offset - made.offsets_[n - 2] <= Index::STRIDE) {
                made.offsets_.pop_back();
                made.bytes_.pop_back();
            }
            break;
        }
        std::size_t length = 0;
        const char32_t c = b.peek(length);
        step_after(length, c);
    }
    if (b.at < after.size()) {
        for (; next < index.bytes_.size(); ++next) {
            made.offsets_.push_back(index.offsets_[next] + moved_offsets);
            made.bytes_.push_back(static_cast<std::size_t>(
                static_cast<std::ptrdiff_t>(index.bytes_[next]) + moved_bytes));
        }
    }
    made.count_ = index.count_ + moved_offsets;
    made.end_ = after.size();
    return change;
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

std::string sendable(std::string_view text, std::size_t from, std::size_t to,
                     std::int32_t max_characters) {
    std::string out;
    std::int32_t n = 0;
    for (std::size_t at = from; at < to && n < max_characters; ++n) {
        auto [c, length] = character_at(text, at);
        if (c == utf8::REPLACEMENT) {
            utf8::append(out, c);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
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
