// The export's font choice: line metrics, faces loaded once, replacements of
// families that may not be embedded.

#include "export_fixture.hpp"

#include <gtest/gtest.h>

namespace lumo::pdf {

using qelt_test::export_font_set;
using qelt_test::patched_face;

namespace {

// Builds a zero-filled font table of `size` bytes and writes each pair as a 16-bit big-endian
// number, the byte order of OpenType files. A pair fills two bytes, so its offset has to be at
// most `size` - 2. When two pairs overlap, the later one wins.
std::vector<std::uint8_t> table(std::size_t size,
                                std::vector<std::pair<std::size_t, std::int32_t>> values) {
    std::vector<std::uint8_t> t(size, 0);
    for (auto [offset, value] : values) {
        // A negative value comes out in two's complement: -200 becomes the bytes 0xFF 0x38, which
        // reads back as a signed 16-bit -200.
        t[offset] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        t[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return t;
}

// The descender is stored as a negative number and expected as a positive depth: -300 gives 300.
// The cases pin the order of choice: the typo numbers when bit 0x80 is set and the version is at
// least 4, otherwise hhea. A zero hhea ascender or descender falls back to typo and then to win,
// each on its own, while the line gap then comes from OS/2, as in the last case, where 10 in hhea
// gives way to 0.
TEST(FontEmbedding, LineMetrics) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::int32_t>> os2;
        std::vector<std::pair<std::size_t, std::int32_t>> hhea;
        fonts::FaceMetrics want;
    };
    // OS/2: version 0, fsSelection 62, typo ascender, descender, gap 68/70/72, win 74/76.
    // hhea: ascender 4, descender 6, line gap 8.
    const Case cases[] = {
        {"typo metrics asked for",
         {{0, 4}, {62, 0x80}, {68, 800}, {70, -200}, {72, 90}},
         {{4, 900}, {6, -300}, {8, 10}},
         {800, 200, 90}},
        {"typo bit below version 4",
         {{0, 3}, {62, 0x80}, {68, 800}, {70, -200}, {72, 90}},
         {{4, 900}, {6, -300}, {8, 10}},
         {900, 300, 10}},
        {"zero hhea ascender",
         {{0, 3}, {68, 800}, {70, -200}, {72, 90}},
         {{4, 0}, {6, -300}, {8, 10}},
         {800, 300, 90}},
        {"zero hhea and typo ascender",
         {{0, 3}, {70, -200}, {74, 950}},
         {{4, 0}, {6, -300}},
         {950, 300, 0}},
        {"zero hhea and typo descender",
         {{0, 3}, {74, 950}, {76, 250}},
         {{4, 900}, {6, 0}, {8, 10}},
         {900, 250, 0}},
    };
    for (const Case& c : cases) {
        // Fields a case does not name stay zero, and those zeros are what trigger the fallbacks.
        // Both sizes leave room for the last offsets used, 76 and 8.
        const auto os2 = table(96, c.os2);
        const auto hhea = table(36, c.hhea);
        const fonts::FaceMetrics m = fonts::face_metrics(os2, hhea);
        EXPECT_EQ(m.ascender, c.want.ascender) << c.name;
        EXPECT_EQ(m.descender, c.want.descender) << c.name;
        EXPECT_EQ(m.line_gap, c.want.line_gap) << c.name;
    }
}

TEST(FontCache, LoadsAFaceOnceWithItsMetrics) {
    fonts::FontCache cache(export_font_set());
    const auto dejavu =
        cache.font_set.query(std::vector{lumo::fonts::FamilyQuery::named("DejaVu Sans")}, 400,
                             lumo::fonts::FontStretch::Normal, lumo::fonts::FontStyle::Normal);
    ASSERT_TRUE(dejavu);
    const auto face = fonts::load_face(cache, *dejavu);
    ASSERT_TRUE(face);
    // The second load has to return the same index into `faces`; the size check below then shows
    // that no second entry was made.
    EXPECT_EQ(fonts::load_face(cache, *dejavu), face);
    EXPECT_EQ(cache.faces.size(), 1u);
    const fonts::LoadedFace& f = cache.faces[*face];
    EXPECT_EQ(f.units_per_em, 2048);
    // Ascender and descender are kept as fractions of the em, so 1901 units of 2048 become about
    // 0.928 and need only the font size to give points.
    EXPECT_FLOAT_EQ(f.ascender, 1901.0f / 2048);
    EXPECT_FLOAT_EQ(f.descender, 483.0f / 2048);
    EXPECT_EQ(f.line_gap, 0);
    EXPECT_TRUE(fonts::face_covers(cache, *face, U'\u2603'));
    EXPECT_FALSE(fonts::face_covers(cache, *face, U'\U0010FFFD'));
}

// Bit 0x0002 alone refuses the face, but 0x0006 loads in version 1 as well as 4, because the added
// 0x0004 permits embedding. Bit 0x0100, which forbids subsetting, refuses it in version 2.
TEST(FontCache, PatchedEmbeddingBitsDecideWhetherAFaceLoads) {
    struct Case {
        std::uint16_t version;
        std::uint16_t fs_type;
        bool loads;
    };
    const Case cases[] = {{1, 0x0002, false}, {1, 0x0006, true},  {4, 0x0006, true},
                          {4, 0x0002, false}, {2, 0x0100, false}, {3, 0x0000, true}};
    for (const Case& c : cases) {
        // A fresh cache per case, so the size of `face_by_id` below tells of this one load.
        fonts::FontCache cache(
            lumo::fonts::font_set_from_faces({patched_face("P", c.version, c.fs_type)}));
        EXPECT_EQ(fonts::load_face(cache, 0).has_value(), c.loads) << c.version << " " << c.fs_type;
        // A refused face is not remembered.
        EXPECT_EQ(cache.face_by_id.size(), c.loads ? 1u : 0u);
    }
}

TEST(SelectFont, EmptyFamilyGetsTheSansSerifFace) {
    fonts::FontCache cache(export_font_set());
    const auto face = text::select_font(cache, "", false, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(cache.faces[*face].pdf_font.postscript_name(), "LiberationSans");
}

TEST(SelectFont, LockedFamilyIsReplacedOnceHoweverOftenItIsAsked) {
    // "Locked Serif" names the serif class, whose face (DejaVu Serif) stands in for it.
    fonts::FontCache cache(export_font_set({patched_face("Locked Serif", 1, 0x0002)}));
    // Six calls but four different keys, since `bold` is false twice. The repeats must add neither
    // a key nor a second entry to `replacements`.
    for (bool bold : {false, true, false}) {
        for (bool italic : {false, true}) {
            const auto face = text::select_font(cache, "Locked Serif", bold, italic);
            ASSERT_TRUE(face);
            EXPECT_EQ(cache.faces[*face].pdf_font.postscript_name(), "DejaVuSerif");
        }
    }
    ASSERT_EQ(cache.replacements.size(), 1u);
    EXPECT_EQ(cache.replacements[0], (fonts::FontReplacement{"Locked Serif", "DejaVu Serif"}));
    // Bold and italic are keys of their own, resolving to the one face the family has.
    EXPECT_EQ(cache.face_by_key.size(), 4u);
    // The refused face takes no place in `faces`; the four keys share the entry of DejaVu Serif.
    EXPECT_EQ(cache.faces.size(), 1u);
}

TEST(SelectFont, FamilyWhoseOnlyFaceIsLockedFails) {
    // The substitution chain of an unknown family finds the same locked face again.
    fonts::FontCache cache(
        lumo::fonts::font_set_from_faces({patched_face("Locked Sans", 1, 0x0002)}));
    // Points the generic sans-serif family at the locked face, so the fallback for either name
    // ends at a face that is refused.
    cache.font_set.sans_serif = "Locked Sans";
    for (const char* family : {"Locked Sans", "Not Installed"}) {
        const auto face = text::select_font(cache, family, false, false);
        EXPECT_FALSE(face) << family;
    }
    // A failed choice leaves no trace: no key that a later call could take for a result, and no
    // replacement to report.
    EXPECT_TRUE(cache.face_by_key.empty());
    EXPECT_TRUE(cache.replacements.empty());
}

TEST(SelectFont, NoFacesAtAll) {
    fonts::FontCache cache(lumo::fonts::font_set_from_faces({}));
    const auto face = text::select_font(cache, "Liberation Sans", false, false);
    EXPECT_FALSE(face);
}

} // namespace

} // namespace lumo::pdf
