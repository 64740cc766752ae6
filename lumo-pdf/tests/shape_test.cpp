// Shaping for the PDF: one face per segment with character fallback, byte offsets, failures;
// line-break opportunities and trimming at line ends.

#include "export_fixture.hpp"
#include "lumo-pdf/text.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace lumo::pdf {

using qelt_test::export_font_set;
using qelt_test::family;
using qelt_test::paragraph;

namespace {

std::string postscript(const fonts::FontCache& cache, std::size_t face) {
    return cache.faces[face].pdf_font.postscript_name();
}

// The face of each glyph, in order.
std::vector<std::string> faces_of(const fonts::FontCache& cache,
                                  const std::vector<text::ShapedGlyph>& glyphs) {
    std::vector<std::string> out;
    for (const auto& g : glyphs) {
        out.push_back(postscript(cache, g.face));
    }
    return out;
}

TEST(ShapeText, CharactersTheFaceLacksComeFromAFallbackFace) {
    fonts::FontCache cache(export_font_set());
    // Liberation Sans has no snowman; DejaVu Sans, the first face of the set that has it, keeps
    // the letter after it; after the line feed the run's own face takes over again.
    const auto glyphs = text::shape_text(paragraph("a\xE2\x98\x83"
                                                   "b\nc",
                                                   family("Liberation Sans")),
                                         cache);
    ASSERT_TRUE(glyphs);
    EXPECT_EQ(faces_of(cache, *glyphs), (std::vector<std::string>{"LiberationSans", "DejaVuSans",
                                                                  "DejaVuSans", "LiberationSans"}));
    std::vector<std::size_t> offsets;
    for (const auto& g : *glyphs) {
        offsets.push_back(g.offset);
        EXPECT_NE(g.glyph_id, 0);
    }
    EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 4, 6}));
    EXPECT_EQ(cache.fallbacks.size(), 1u);
}

TEST(ShapeText, FallbackIsSearchedPerWeightAndStyle) {
    fonts::FontCache cache(export_font_set());
    model::ParagraphBlock p = paragraph("\xE2\x98\x83\xE2\x98\x83", family("Liberation Sans"));
    model::RunStyle bold = p.runs[0].style;
    bold.bold = true;
    p.runs = {{p.style, 0, 3}, {bold, 3, 6}};
    ASSERT_TRUE(text::shape_text(p, cache));
    EXPECT_EQ(cache.fallbacks.size(), 2u);
}

TEST(ShapeText, OffsetsAreBytesAndSizesScale) {
    fonts::FontCache cache(export_font_set());
    const auto glyphs = text::shape_text(paragraph("\xC3\xA9!", family("DejaVu Sans", 20)), cache);
    ASSERT_TRUE(glyphs);
    ASSERT_EQ(glyphs->size(), 2u);
    EXPECT_EQ((*glyphs)[1].offset, 2u);
    const text::ShapedGlyph& mark = (*glyphs)[1];
    EXPECT_FLOAT_EQ(mark.x_advance, cache.faces[mark.face].pdf_font.advance(mark.glyph_id) * 20);
}

TEST(ShapeText, ZeroSizeGivesZeroAdvances) {
    fonts::FontCache cache(export_font_set());
    const auto glyphs = text::shape_text(paragraph("ab", family("DejaVu Sans", 0)), cache);
    ASSERT_TRUE(glyphs);
    for (const auto& g : *glyphs) {
        EXPECT_EQ(g.x_advance, 0.0f);
        EXPECT_FALSE(std::isnan(g.x_offset));
    }
}

TEST(ShapeText, Failures) {
    fonts::FontCache cache(export_font_set({qelt_test::patched_face("Locked Sans", 1, 2)}));
    // No face has the character: it is named, at its first occurrence.
    auto glyphs = text::shape_text(paragraph("ab\xF4\x8F\xBF\xBD"), cache);
    ASSERT_FALSE(glyphs);
    EXPECT_EQ(std::get<writer::MissingCharacter>(glyphs.error()).character, U'\U0010FFFD');
    // The search is remembered: asking again fails without a new search.
    EXPECT_EQ(cache.fallbacks.size(), 1u);
    glyphs = text::shape_text(paragraph("\xF4\x8F\xBF\xBD"), cache);
    ASSERT_FALSE(glyphs);
    // A run of no text still chooses its face.
    model::ParagraphBlock p = paragraph("x", family("Locked Sans"));
    p.runs[0].end = 0;
    cache.font_set.sans_serif = "Locked Sans";
    glyphs = text::shape_text(p, cache);
    ASSERT_FALSE(glyphs);
    EXPECT_EQ(std::get<writer::NoEmbeddableFont>(glyphs.error()).family, "Locked Sans");
}

// A face held in memory under a family name.
lumo::fonts::FaceInfo memory_face(std::vector<std::uint8_t> bytes, std::string family_name) {
    lumo::fonts::FaceInfo face;
    face.memory = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    face.families = {std::move(family_name)};
    return face;
}

TEST(ShapeText, EmojiComeFromTheFirstFaceThatMayBeEmbedded) {
    const std::vector<std::uint8_t> symbola = qelt_test::read_bytes(qelt_test::symbola_file());
    ASSERT_FALSE(symbola.empty()) << "the symbol font is installed by scripts/install-deps";
    // Faces that have the note but cannot be used: one without outlines (its glyph table
    // renamed, as in a font of colour bitmaps) and one that forbids embedding.
    const lumo::fonts::FaceInfo bitmaps =
        memory_face(qelt_test::with_table_renamed(symbola, "glyf", "CBDT"), "Bitmap Emoji");
    const lumo::fonts::FaceInfo locked =
        memory_face(qelt_test::with_fs_type(symbola, 2), "Locked Emoji");
    const lumo::fonts::FaceInfo good = qelt_test::file_face(qelt_test::symbola_file(), "Symbola");
    struct Case {
        const char* name;
        std::vector<lumo::fonts::FaceInfo> more;
        std::optional<std::string> face; // none: the export fails on the note
    };
    const Case cases[] = {
        {"symbola", {good}, "Symbola"},
        {"bitmaps first", {bitmaps, good}, "Symbola"},
        {"locked first", {locked, good}, "Symbola"},
        {"only unusable faces", {bitmaps, locked}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        fonts::FontCache cache(export_font_set(c.more));
        const auto glyphs =
            text::shape_text(paragraph("a \U0001F3B5", family("Liberation Sans")), cache);
        if (!c.face) {
            ASSERT_FALSE(glyphs) << c.name;
            EXPECT_EQ(std::get<writer::MissingCharacter>(glyphs.error()).character, U'\U0001F3B5')
                << c.name;
            continue;
        }
        ASSERT_TRUE(glyphs) << c.name;
        ASSERT_EQ(glyphs->size(), 3u) << c.name;
        EXPECT_EQ(postscript(cache, glyphs->back().face), *c.face) << c.name;
    }
}

TEST(ShapeText, RightToLeftGlyphsComeInVisualOrder) {
    fonts::FontCache cache(export_font_set());
    const auto glyphs = text::shape_text(
        paragraph("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", family("DejaVu Sans")), cache);
    ASSERT_TRUE(glyphs);
    ASSERT_EQ(glyphs->size(), 4u);
    EXPECT_EQ(glyphs->front().offset, 6u);
    EXPECT_EQ(glyphs->back().offset, 0u);
}

TEST(ShapeText, EachDirectionIsShapedInItsOwn) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<bool> right_to_left;
        std::vector<std::size_t> offsets; // of the glyphs, in order
        std::vector<std::uint8_t> levels;
    };
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const Case cases[] = {
        // The paragraph runs right to left from its first letter; the Latin word still reads
        // left to right.
        {"latin after hebrew",
         shalom + " hello",
         std::nullopt,
         {8, 6, 4, 2, 0, 9, 10, 11, 12, 13},
         {1, 1, 1, 1, 1, 2, 2, 2, 2, 2}},
        {"hebrew after latin",
         "hello " + shalom,
         std::nullopt,
         {0, 1, 2, 3, 4, 5, 12, 10, 8, 6},
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"writing mode right to left", "hello", true, {0, 1, 2, 3, 4}, {2, 2, 2, 2, 2}},
        {"writing mode left to right", shalom, false, {6, 4, 2, 0}, {1, 1, 1, 1}},
        // Only the level says that these run right to left: they have no script of their own.
        {"neutrals right to left", "(!)", true, {2, 1, 0}, {1, 1, 1}},
        // A line break does not start a new paragraph: the first letter still decides.
        {"line break", "ab\n" + shalom, std::nullopt, {0, 1, 9, 7, 5, 3}, {0, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        fonts::FontCache cache(export_font_set());
        model::ParagraphBlock p = paragraph(c.text, family("DejaVu Sans"));
        p.right_to_left = c.right_to_left;
        const auto glyphs = text::shape_text(p, cache);
        ASSERT_TRUE(glyphs) << c.name;
        std::vector<std::size_t> offsets;
        std::vector<std::uint8_t> levels;
        for (const auto& g : *glyphs) {
            offsets.push_back(g.offset);
            levels.push_back(g.level);
        }
        EXPECT_EQ(offsets, c.offsets) << c.name;
        EXPECT_EQ(levels, c.levels) << c.name;
    }
}

TEST(ShapeText, InvisibleCharactersJoinTheirNeighbourWithoutGlyphs) {
    fonts::FontCache cache(export_font_set());
    // A variation selector and a combining grapheme joiner: no face is asked for them.
    const auto glyphs = text::shape_text(paragraph("a\xEF\xB8\x8F"
                                                   "b\xCD\x8F"
                                                   "c",
                                                   family("Liberation Sans")),
                                         cache);
    ASSERT_TRUE(glyphs);
    EXPECT_EQ(glyphs->size(), 3u);
    EXPECT_TRUE(cache.fallbacks.empty());
}

TEST(LineBreaks, Opportunities) {
    using text::LineBreak;
    struct Case {
        std::string text;
        std::vector<LineBreak> want;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {{1, true}}},
        {"ab cd", {{3, false}, {5, true}}},
        {"a\nb", {{2, true}, {3, true}}},
        {"a\n", {{2, true}}},
        {"\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", {{6, false}, {11, true}}},
        {"a  b", {{3, false}, {4, true}}},
    };
    text::LineBreaker breaker;
    for (const Case& c : cases) {
        EXPECT_EQ(breaker.breaks(c.text), c.want) << c.text;
        EXPECT_EQ(text::line_breaks(c.text), c.want) << c.text;
    }
}

TEST(LineBreaks, TrimLineEnd) {
    struct Case {
        std::string text;
        std::size_t start;
        std::size_t end;
        std::size_t want;
    };
    const Case cases[] = {
        {"ab  ", 0, 4, 2},          {"ab\n", 0, 3, 2},      {"   ", 0, 3, 0},
        {"a b", 2, 3, 3},           {"a\xC2\xA0", 0, 3, 1}, // no-break space
        {"a\xE3\x80\x80", 0, 4, 1},                         // ideographic space
        {"a\xE2\x80\x8B", 0, 4, 4},                         // zero width space is not white space
        {"x  y  ", 3, 6, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::trim_line_end(c.text, c.start, c.end), c.want) << c.text;
    }
}

} // namespace

} // namespace lumo::pdf
