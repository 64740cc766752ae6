/*
 * Finds a table in a font file and tells whether a character map gives a character a glyph.
 * locate_table does its reading through the caller's Fetch, so one directory walk serves both open
 * files and bytes in memory; find_table is the in-memory case. cmap_has_char goes through the
 * encoding records in order and hands each Unicode subtable to the reader for its format. Those
 * readers take the whole table plus the subtable's start `at`, and their Entry decides whether the
 * walk stops or goes on.
 */
#include "lumo-fonts/sfnt.hpp"

namespace lumo::fonts::sfnt {
namespace {

// A cmap table larger than this is not a real one.
constexpr std::uint64_t MAX_TABLE_SIZE = 64ull << 20;

// What one subtable says of a character.
enum class Entry { None, Glyph, Zero };

// Zero is a definite answer that ends the walk with false, while None passes the character on to
// the next subtable.
Entry glyph_entry(std::uint32_t glyph) {
    return glyph == 0 ? Entry::Zero : Entry::Glyph;
}

Entry format0(std::span<const std::uint8_t> t, std::uint64_t at, char32_t c) {
    if (c > 0xFF) {
        return Entry::None;
    }
    std::uint64_t off = at + 6 + c;
    if (off >= t.size()) {
        return Entry::None;
    }
    // A zero in the glyph array lets the walk go on to the next subtable.
    return t[off] == 0 ? Entry::None : Entry::Glyph;
}

Entry format2(std::span<const std::uint8_t> t, std::uint64_t at, char32_t c) {
    if (c > 0xFFFF) {
        return Entry::None;
    }
    std::uint32_t high = c >> 8;
    std::uint32_t low = c & 0xFF;
    // The high byte picks one of 256 two-byte keys, and a key is 8 times the subheader's number,
    // hence the division below. For 0x8140 the key is read at `at` + 6 + 258 and the low byte is
    // 0x40.
    auto key = u16(t, at + 6 + 2 * high);
    if (!key) {
        return Entry::None;
    }
    std::uint32_t sub = *key / 8;
    if (sub == 0) {
        // Subheader 0 serves the one-byte codes only.
        if (high != 0) {
            return Entry::None;
        }
    } else if (high == 0) {
        return Entry::None; // a lead byte alone is no character
    }
    std::uint64_t sh = at + 6 + 512 + 8ull * sub;
    auto first = u16(t, sh);
    auto count = u16(t, sh + 2);
    auto delta = u16(t, sh + 4);
    auto range = u16(t, sh + 6);
    if (!first || !count || !delta || !range) {
        return Entry::None;
    }
    if (low < *first || low >= std::uint32_t{*first} + *count) {
        return Entry::None;
    }
    // The range offset counts from its own position, sh + 6, not from the start of the subtable.
    auto g = u16(t, sh + 6 + *range + 2ull * (low - *first));
    if (!g || *g == 0) {
        return Entry::None;
    }
    return glyph_entry((*g + *delta) & 0xFFFF);
}

Entry format4(std::span<const std::uint8_t> t, std::uint64_t at, char32_t c) {
    if (c > 0xFFFF) {
        return Entry::None;
    }
    auto seg_x2 = u16(t, at + 6);
    if (!seg_x2) {
        return Entry::None;
    }
    std::uint64_t segs = *seg_x2 / 2;
    // Four parallel arrays follow each other, with two bytes of padding after the first. With 3
    // segments they start at `at` + 14, 22, 28 and 34.
    std::uint64_t ends = at + 14;
    std::uint64_t starts = ends + 2 * segs + 2;
    std::uint64_t deltas = starts + 2 * segs;
    std::uint64_t ranges = deltas + 2 * segs;
    for (std::uint64_t i = 0; i < segs; ++i) {
        auto end = u16(t, ends + 2 * i);
        if (!end) {
            return Entry::None;
        }
        // Segments are expected in ascending order of their end, so the first one ending at or
        // after `c` decides; if it starts after `c`, the character lies in a gap.
        if (*end < c) {
            continue;
        }
        auto start = u16(t, starts + 2 * i);
        auto delta = u16(t, deltas + 2 * i);
        auto range = u16(t, ranges + 2 * i);
        if (!start || !delta || !range || *start > c) {
            return Entry::None;
        }
        if (*range == 0) {
            // The sum is taken modulo 65536, which lets a delta act as a negative number: 65 +
            // 65506 gives glyph 35.
            return glyph_entry((c + *delta) & 0xFFFF);
        }
        // The offset counts from this segment's own range word: with that word at p, an offset of
        // 4 and `c` one past the start, the glyph is read at p + 6.
        auto g = u16(t, ranges + 2 * i + *range + 2ull * (c - *start));
        if (!g || *g == 0) {
            return Entry::None;
        }
        return glyph_entry((*g + *delta) & 0xFFFF);
    }
    return Entry::None;
}

// A dense glyph array for `count` characters from `first`: 32 and 3 cover 32 to 34. Unlike in
// format0, a zero in the array ends the walk.
Entry format6(std::span<const std::uint8_t> t, std::uint64_t at, char32_t c) {
    auto first = u16(t, at + 6);
    auto count = u16(t, at + 8);
    if (!first || !count || c < *first || c >= std::uint32_t{*first} + *count) {
        return Entry::None;
    }
    auto g = u16(t, at + 10 + 2ull * (c - *first));
    return g ? glyph_entry(*g) : Entry::None;
}

Entry format10(std::span<const std::uint8_t> t, std::uint64_t at, char32_t c) {
    auto first = u32(t, at + 12);
    auto count = u32(t, at + 16);
    // The sum is made in 64 bits, since two 32-bit values could wrap and turn away characters that
    // are in range.
    if (!first || !count || c < *first || std::uint64_t{c} >= std::uint64_t{*first} + *count) {
        return Entry::None;
    }
    auto g = u16(t, at + 20 + 2ull * (c - *first));
    return g ? glyph_entry(*g) : Entry::None;
}

Entry format12_13(std::span<const std::uint8_t> t, std::uint64_t at, char32_t c, bool constant) {
    auto groups = u32(t, at + 12);
    if (!groups) {
        return Entry::None;
    }
    // A count that cannot fit in the table is cut to what can.
    std::uint64_t n = std::min<std::uint64_t>(
        *groups, (t.size() - std::min<std::uint64_t>(t.size(), at + 16)) / 12);
    // Groups take 12 bytes each: with 60 bytes left after the group count, at most 5 are looked at
    // whatever the count claims.
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t g = at + 16 + 12 * i;
        auto start = u32(t, g);
        auto end = u32(t, g + 4);
        auto glyph = u32(t, g + 8);
        if (!start || !end || !glyph) {
            return Entry::None;
        }
        if (c >= *start && c <= *end) {
            // For a group starting at 0x4E00 with glyph 100, 0x4E05 gets glyph 105, or 100 when
            // `constant` gives the whole group one glyph.
            return glyph_entry(constant ? *glyph : *glyph + (c - *start));
        }
    }
    return Entry::None;
}

} // namespace

bool cmap_has_char(std::span<const std::uint8_t> cmap, char32_t c) {
    auto count = u16(cmap, 2);
    if (!count) {
        return false;
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
        std::uint64_t rec = 4 + 8ull * i;
        auto platform = u16(cmap, rec);
        auto encoding = u16(cmap, rec + 2);
        auto offset = u32(cmap, rec + 4);
        // A record cut off by the end of the table ends the search, as later ones lie further out
        // still; an unreadable subtable merely skips its record.
        if (!platform || !encoding || !offset) {
            return false;
        }
        auto format = u16(cmap, *offset);
        if (!format) {
            continue;
        }
        bool unicode = *platform == 0 || (*platform == 3 && *encoding == 1) ||
                       (*platform == 3 && *encoding == 10 && (*format == 12 || *format == 13));
        if (!unicode) {
            continue;
        }
        Entry e = Entry::None;
        switch (*format) {
        case 0:
            e = format0(cmap, *offset, c);
            break;
        case 2:
            e = format2(cmap, *offset, c);
            break;
        case 4:
            e = format4(cmap, *offset, c);
            break;
        case 6:
            e = format6(cmap, *offset, c);
            break;
        case 10:
            e = format10(cmap, *offset, c);
            break;
        case 12:
            e = format12_13(cmap, *offset, c, false);
            break;
        case 13:
            e = format12_13(cmap, *offset, c, true);
            break;
        default: // 8, 14 and unknown formats give no entry
            break;
        }
        if (e != Entry::None) {
            return e == Entry::Glyph;
        }
    }
    return false;
}

std::optional<TableRange> locate_table(const Fetch& fetch, std::uint32_t index,
                                       std::uint32_t wanted) {
    auto head = fetch(0, 12);
    if (!head) {
        return std::nullopt;
    }
    std::uint64_t face_offset = 0;
    // A collection lists its faces' offsets from byte 12, so face 2 has its entry at byte 20. The
    // header is then read again at that offset, since the table count and directory belong to the
    // face.
    if (u32(*head, 0) == tag('t', 't', 'c', 'f')) {
        auto faces = u32(*head, 8);
        if (!faces || index >= *faces) {
            return std::nullopt;
        }
        auto entry = fetch(12 + 4ull * index, 4);
        if (!entry) {
            return std::nullopt;
        }
        // The dereference relies on Fetch giving all 4 bytes or nothing.
        face_offset = *u32(*entry, 0);
        head = fetch(face_offset, 12);
        if (!head) {
            return std::nullopt;
        }
    } else if (index != 0) {
        return std::nullopt;
    }
    auto tables = u16(*head, 4);
    if (!tables) {
        return std::nullopt;
    }
    auto dir = fetch(face_offset + 12, 16ull * *tables);
    if (!dir) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < *tables; ++i) {
        if (u32(*dir, 16ull * i) != wanted) {
            continue;
        }
        // Offsets in the directory count from the start of the file, even within a collection, so
        // face_offset is not added.
        auto offset = u32(*dir, 16ull * i + 8);
        auto length = u32(*dir, 16ull * i + 12);
        if (!offset || !length || *length > MAX_TABLE_SIZE) {
            return std::nullopt;
        }
        return TableRange{*offset, *length};
    }
    return std::nullopt;
}

// The pieces of the directory are copied while searching, but the result is a view into `file`, so
// the caller must keep those bytes alive while using it.
std::optional<std::span<const std::uint8_t>> find_table(std::span<const std::uint8_t> file,
                                                        std::uint32_t index, std::uint32_t wanted) {
    Fetch fetch = [file](std::uint64_t off,
                         std::uint64_t len) -> std::optional<std::vector<std::uint8_t>> {
        if (off > file.size() || file.size() - off < len) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(file.begin() + off, file.begin() + off + len);
    };
    auto range = locate_table(fetch, index, wanted);
    if (!range || range->offset > file.size() || file.size() - range->offset < range->length) {
        return std::nullopt;
    }
    return file.subspan(range->offset, range->length);
}

} // namespace lumo::fonts::sfnt
