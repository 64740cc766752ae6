// Character-map reading over synthetic font files, including lying ones.

#include "lumo-fonts/fonts.hpp"

#include <gtest/gtest.h>
#include <random>

using lumo::fonts::face_has_char;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Font files are big-endian. Only the low 16 bits are written; anything above them is dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// One cmap subtable: its platform and encoding go into the record, its body is appended as it is.
struct Subtable {
    std::uint16_t platform;
    std::uint16_t encoding;
    Bytes body;
};

// Writes the header, the records in the given order, then the bodies in that same order. Order
// matters to the tests, since it decides which subtable is consulted first.
Bytes cmap_table(const std::vector<Subtable>& subs) {
    Bytes t;
    put16(t, 0);
    put16(t, static_cast<std::uint32_t>(subs.size()));
    // Offsets count from the start of the cmap table: 4 header bytes plus 8 per record. With two
    // subtables the first body is at 20 and the second at 20 plus the first one's size.
    std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(subs.size());
    for (const Subtable& s : subs) {
        put16(t, s.platform);
        put16(t, s.encoding);
        put32(t, offset);
        offset += static_cast<std::uint32_t>(s.body.size());
    }
    for (const Subtable& s : subs) {
        t.insert(t.end(), s.body.begin(), s.body.end());
    }
    return t;
}

// A one-table font: offset table, one directory entry, the cmap at `at`.
Bytes sfnt_with_cmap(const Bytes& cmap, std::uint32_t at = 0, std::uint32_t base = 0) {
    Bytes f;
    put32(f, 0x00010000);
    put16(f, 1);
    put16(f, 16);
    put16(f, 0);
    put16(f, 0);
    put32(f, 0x636D6170); // 'cmap'
    put32(f, 0);
    // The cmap follows the 12-byte header and the one 16-byte entry, hence 28. Table offsets count
    // from the start of the file, so a face inside a collection adds its own position as `base`:
    // at 20 the cmap is at 48. A nonzero `at` replaces the 28 to make the entry lie.
    put32(f, (at ? at : 28) + base);
    put32(f, static_cast<std::uint32_t>(cmap.size()));
    f.insert(f.end(), cmap.begin(), cmap.end());
    return f;
}

// Format 4 with segments (start, end, delta, glyph array or none); the 0xFFFF end segment added.
struct Segment {
    std::uint16_t start, end, delta;
    std::vector<std::uint16_t> glyphs; // used when not empty (idRangeOffset into the array)
};

// Builds a format 4 body: four parallel arrays of ends, starts, deltas and range offsets, then the
// glyph arrays. Segments must be given in ascending order, as the end segment is simply appended.
// A segment without glyphs maps a code to code plus delta, modulo 65536.
Bytes format4(std::vector<Segment> segs) {
    // 0xFFFF plus delta 1 wraps to glyph 0, so the end segment maps no real character.
    segs.push_back({0xFFFF, 0xFFFF, 1, {}});
    std::uint32_t n = static_cast<std::uint32_t>(segs.size());
    Bytes b;
    put16(b, 4);
    put16(b, 0); // length, unchecked
    put16(b, 0);
    put16(b, 2 * n);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    for (auto& s : segs) {
        put16(b, s.end);
    }
    put16(b, 0);
    for (auto& s : segs) {
        put16(b, s.start);
    }
    for (auto& s : segs) {
        put16(b, s.delta);
    }
    // idRangeOffsets point into the glyph array after the last of them.
    std::uint32_t array_words = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (segs[i].glyphs.empty()) {
            put16(b, 0);
        } else {
            // The offset is in bytes and counts from this very entry: over the remaining entries,
            // itself included, then over the glyphs of earlier segments. For entry 1 of 4 with no
            // glyphs before it, that is 2 * 3 = 6, the start of the array.
            put16(b, 2 * (n - i) + 2 * array_words);
            array_words += static_cast<std::uint32_t>(segs[i].glyphs.size());
        }
    }
    for (auto& s : segs) {
        for (auto g : s.glyphs) {
            put16(b, g);
        }
    }
    return b;
}

// Formats 12 and 13 share this layout of (first, last, glyph) groups, so `fmt` only changes how
// the glyph is read: counted up through the group in 12, the same for the whole group in 13.
Bytes format12(std::uint16_t fmt, std::vector<std::array<std::uint32_t, 3>> groups) {
    Bytes b;
    put16(b, fmt);
    put16(b, 0);
    put32(b, 16 + 12 * static_cast<std::uint32_t>(groups.size()));
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(groups.size()));
    for (auto& g : groups) {
        put32(b, g[0]);
        put32(b, g[1]);
        put32(b, g[2]);
    }
    return b;
}

// Maps consecutive codes from `first` on: entry i belongs to code first + i.
Bytes format6(std::uint16_t first, std::vector<std::uint16_t> glyphs) {
    Bytes b;
    put16(b, 6);
    put16(b, 0);
    put16(b, 0);
    put16(b, first);
    put16(b, static_cast<std::uint16_t>(glyphs.size()));
    for (auto g : glyphs) {
        put16(b, g);
    }
    return b;
}

Bytes format0(std::uint8_t code, std::uint8_t glyph) {
    Bytes b;
    put16(b, 0);
    // 6 header bytes plus 256 one-byte glyphs.
    put16(b, 262);
    put16(b, 0);
    for (int i = 0; i < 256; ++i) {
        b.push_back(i == code ? glyph : 0);
    }
    return b;
}

bool has(const Bytes& font, char32_t c, std::uint32_t index = 0) {
    return face_has_char(font, index, c);
}

// Covers both ways a segment finds its glyph. With delta 0, 'A' is glyph 65. For 'x', 0x78 +
// 0xFF88 is 0x10000, which wraps to 0.
TEST(Cmap, Format4DeltaAndGlyphArray) {
    Bytes font = sfnt_with_cmap(cmap_table(
        {{3, 1, format4({{'A', 'C', 0, {}}, {'a', 'c', 0, {5, 0, 7}}, {'x', 'x', 0xFF88, {}}})}}));
    EXPECT_TRUE(has(font, 'A'));
    EXPECT_TRUE(has(font, 'C'));
    EXPECT_FALSE(has(font, 'D'));
    EXPECT_TRUE(has(font, 'a'));
    EXPECT_FALSE(has(font, 'b')); // zero in the glyph array
    EXPECT_TRUE(has(font, 'c'));
    EXPECT_FALSE(has(font, 'x')); // delta brings it to glyph 0
    EXPECT_FALSE(has(font, 0x1F600));
}

// A zero from a format 4 glyph array or from format 0 does not settle the answer: the next
// subtable is asked. Format 12 and format 6 behave differently, as the next test shows.
TEST(Cmap, ZeroInGlyphArrayLetsTheWalkContinue) {
    Bytes font = sfnt_with_cmap(cmap_table(
        {{0, 3, format4({{'a', 'c', 0, {5, 0, 7}}})}, {3, 1, format4({{'b', 'b', 0, {}}})}}));
    EXPECT_TRUE(has(font, 'b'));
    Bytes zero0 = sfnt_with_cmap(cmap_table({{0, 3, format0('q', 0)}, {3, 1, format0('q', 9)}}));
    EXPECT_TRUE(has(zero0, 'q'));
}

TEST(Cmap, Format12GlyphZeroDecidesFalse) {
    // The first Unicode subtable that covers the character maps it to glyph 0: false, even
    // though a later one has a real glyph.
    Bytes font = sfnt_with_cmap(
        cmap_table({{3, 10, format12(12, {{0x1F600, 0x1F600, 0}, {0x20000, 0x20010, 40}})},
                    {0, 4, format12(12, {{0x1F600, 0x1F600, 3}})}}));
    EXPECT_FALSE(has(font, 0x1F600));
    // Inside the second group of the first subtable; the code after it is one past the group's
    // inclusive end.
    EXPECT_TRUE(has(font, 0x20005));
    EXPECT_FALSE(has(font, 0x20011));
    Bytes f13 = sfnt_with_cmap(cmap_table({{3, 10, format12(13, {{0x100, 0x1FF, 7}})}}));
    EXPECT_TRUE(has(f13, 0x150));
    Bytes f6 =
        sfnt_with_cmap(cmap_table({{3, 1, format6('a', {0, 4})}, {0, 3, format6('a', {3})}}));
    EXPECT_FALSE(has(f6, 'a')); // format 6 entry 0 decides
    EXPECT_TRUE(has(f6, 'b'));
}

// The font holds both characters with nonzero glyphs, so only the choice of subtables can make the
// answers false.
TEST(Cmap, OnlyUnicodeSubtablesCount) {
    // Windows encoding 10 counts only with formats 12 and 13; Macintosh never.
    Bytes font = sfnt_with_cmap(
        cmap_table({{3, 10, format4({{'A', 'Z', 0, {}}})}, {1, 0, format0('a', 5)}}));
    EXPECT_FALSE(has(font, 'A'));
    EXPECT_FALSE(has(font, 'a'));
}

TEST(Cmap, CollectionAnswersForTheGivenFace) {
    Bytes cmap_a = cmap_table({{3, 1, format4({{'A', 'A', 0, {}}})}});
    Bytes cmap_b = cmap_table({{3, 1, format4({{'B', 'B', 0, {}}})}});
    // ttcf header (12 + 2 × 4 bytes), then two faces, each with its own cmap.
    Bytes ttc;
    put32(ttc, 0x74746366);
    put32(ttc, 0x00010000);
    put32(ttc, 2);
    std::uint32_t face0 = 20;
    // Each face must be built with its final position, as its table offsets depend on it. The
    // second position therefore needs the first face's size: 20 + 72 = 92.
    Bytes f0 = sfnt_with_cmap(cmap_a, 0, face0);
    std::uint32_t face1 = face0 + static_cast<std::uint32_t>(f0.size());
    Bytes f1 = sfnt_with_cmap(cmap_b, 0, face1);
    put32(ttc, face0);
    put32(ttc, face1);
    ttc.insert(ttc.end(), f0.begin(), f0.end());
    ttc.insert(ttc.end(), f1.begin(), f1.end());
    EXPECT_TRUE(has(ttc, 'A', 0));
    EXPECT_FALSE(has(ttc, 'B', 0));
    EXPECT_TRUE(has(ttc, 'B', 1));
    EXPECT_FALSE(has(ttc, 'A', 1));
    EXPECT_FALSE(has(ttc, 'A', 2)); // index out of range
}

TEST(Cmap, HostileOffsetsAndTruncations) {
    Bytes good = sfnt_with_cmap(cmap_table({{3, 1, format4({{'A', 'Z', 0, {}}})}}));
    ASSERT_TRUE(has(good, 'Q'));
    // Every truncation of a valid font answers without reading past its end.
    for (std::size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        cut.shrink_to_fit();
        // Even a cut of one byte, which only touches the end segment's range offset and leaves the
        // data for 'Q' whole, must give false.
        EXPECT_FALSE(has(cut, 'Q')) << n;
    }
    // A directory entry pointing far outside the file.
    Bytes far = sfnt_with_cmap(cmap_table({{3, 1, format4({{'A', 'Z', 0, {}}})}}), 0xFFFFFF00u);
    EXPECT_FALSE(has(far, 'Q'));
    // A group count far larger than the table.
    Bytes groups = format12(12, {{0x41, 0x5A, 3}});
    // Byte 12 is the top byte of the group count, so 1 becomes 0xFF000001. The character asked for
    // lies outside the only real group, so the lookup cannot end early on a match.
    groups[12] = 0xFF;
    EXPECT_FALSE(has(sfnt_with_cmap(cmap_table({{3, 10, groups}})), 0x10FFFF));
    EXPECT_FALSE(has(Bytes{}, 'A'));
}

TEST(Cmap, RandomBytesNeverReadOutOfBounds) {
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 rng(12345);
    Bytes good = sfnt_with_cmap(cmap_table({{3, 1, format4({{'A', 'Z', 0, {5}}})},
                                            {3, 10, format12(12, {{0x41, 0x5A, 3}})},
                                            {0, 3, format6('a', {1, 2})}}));
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        }
        if (round % 3 == 0) {
            // The new length is anything from 0 to the full size, both included.
            b.resize(rng() % (b.size() + 1));
        }
        // Drops spare capacity, so that a memory checker can notice a read past the end.
        b.shrink_to_fit();
        for (char32_t c : {char32_t{'A'}, char32_t{'a'}, char32_t{0x1F600}}) {
            (void)face_has_char(b, rng() % 3, c);
        }
    }
    for (int round = 0; round < 500; ++round) {
        Bytes b(rng() % 200);
        for (auto& x : b) {
            x = static_cast<std::uint8_t>(rng());
        }
        // Half the rounds get the collection tag, so that random face counts and offsets are tried
        // as well.
        if (b.size() >= 4 && round % 2 == 0) {
            b[0] = 't', b[1] = 't', b[2] = 'c', b[3] = 'f';
        }
        (void)face_has_char(b, rng() % 4, 'A');
    }
    // The answers are discarded, as damaged bytes may map a character or not. The test passes if
    // no call crashes or trips a checker.
    SUCCEED();
}

} // namespace
