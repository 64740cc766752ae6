/*
 * Tests text layout from the outside: a LayoutJob of formatted sections goes through layout(), and
 * the returned galley's rows, glyphs and queries are checked. Most tests share a fixture with a
 * default font registry and measure sample strings first, so wrap widths follow the font instead
 * of being fixed numbers. Others build registries from font files to check fallback, shaping
 * direction and face reuse. The later tests compare random jobs with general invariants, and text
 * measured and laid out in pieces with the same text laid out whole.
 */
#include "text/layout.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace text;

namespace {

const char* LIBERATION_SANS = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives an empty vector, not a null pointer, when the file can't be opened, so a machine without
// these fonts shows up as failed expectations in the tests that use them.
FontBytes read(const char* path) {
    FILE* f = std::fopen(path, "rb");
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (f) {
        std::uint8_t buf[65536];
        std::size_t n = 0;
        // A short read is still appended; only a count of zero, at the end or on an error, stops
        // the loop.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            bytes->insert(bytes->end(), buf, buf + n);
        }
        std::fclose(f);
    }
    return bytes;
}

class Layout : public ::testing::Test {
  protected:
    FontRegistry fonts;

    TextFormat format(float size = 20) {
        TextFormat f;
        f.size = size;
        return f;
    }
    // One section without leading space. The default infinite width means that only a "\n" can
    // start a new row.
    LayoutJob job(std::string_view s, float wrap = std::numeric_limits<float>::infinity()) {
        LayoutJob j;
        j.append(s, 0, format());
        j.wrap_width = wrap;
        return j;
    }
    // Measured without wrapping, which lets a test say "just wide enough for these words" whatever
    // the font's real widths are.
    float width_of(std::string_view s) { return layout(fonts, job(s))->size().x; }
};

TEST_F(Layout, ByteOfEveryCharacterFromItsRow) {
    // Two-byte letters over three wrapped rows and a line end.
    const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9 bbb\nccc \xE2\x82\xAC\xE2\x82\xACx";
    auto g = layout(fonts, job(text, width_of("ccc ") + 1));
    ASSERT_GE(g->rows.size(), 3u);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character; any other byte begins one in this valid
        // text.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    ASSERT_EQ(starts.size(), g->char_count);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(g->byte_of(i), starts[i]) << i;
    }
    // The index one past the last character is valid too and maps to the end of the text.
    EXPECT_EQ(g->byte_of(g->char_count), text.size());
    for (const Row& row : g->rows) {
        // The lookup in starts needs a character at each row's start. That holds because this text
        // doesn't end in a newline, which would add an empty row starting at char_count.
        EXPECT_EQ(row.byte_start, starts[row.char_start]);
    }
}

TEST_F(Layout, WrapsAtTheWidthAtBreakOpportunities) {
    float two_words = width_of("aaa bbb");
    // The extra 1 keeps rounding from pushing "bbb" to the next row.
    auto g = layout(fonts, job("aaa bbb ccc", two_words + 1));
    ASSERT_EQ(g->rows.size(), 2u);
    EXPECT_EQ(g->rows[0].char_start, 0u);
    EXPECT_EQ(g->rows[0].char_count, 8u); // the space stays at the row's end
    EXPECT_EQ(g->rows[1].char_start, 8u);
    EXPECT_EQ(g->rows[1].char_count, 3u);
    EXPECT_FALSE(g->rows[0].ends_with_newline);
    EXPECT_EQ(g->char_count, 11u);
    EXPECT_GT(g->rows[1].rect.min.y, g->rows[0].rect.min.y);
    // A word longer than the width is cut where it must be, at least one character a row.
    auto narrow = layout(fonts, job("abcdefgh", 1));
    // Eight letters at width 1 give eight rows: the one-character minimum is what lets the layout
    // move forward when nothing fits.
    EXPECT_EQ(narrow->rows.size(), 8u);
}

TEST_F(Layout, NewlinesStartRowsAndEmptyRowsHaveHeight) {
    // The characters are a0 b1 \n2 \n3 c4 d5. A newline is not in its row's char_count, so the
    // empty row starts at 3 and the last one at 4.
    auto g = layout(fonts, job("ab\n\ncd"));
    ASSERT_EQ(g->rows.size(), 3u);
    EXPECT_EQ(g->rows[0].char_count, 2u);
    EXPECT_TRUE(g->rows[0].ends_with_newline);
    EXPECT_EQ(g->rows[1].char_start, 3u);
    EXPECT_EQ(g->rows[1].char_count, 0u);
    EXPECT_GT(g->rows[1].rect.height(), 10.0f);
    EXPECT_EQ(g->rows[2].char_start, 4u);
    EXPECT_EQ(g->row_end(2), 6u);
    // The boundary before a "\n" is on its row; the one after it starts the next.
    EXPECT_EQ(g->row_of(2, true), 0u);
    // prefer_next_row is false here and the answer is still row 1: the flag matters only where a
    // wrap gives one index two places.
    EXPECT_EQ(g->row_of(3, false), 1u);
    // A final newline opens an empty row, and even empty text has one, so a cursor always has a
    // row to stand on.
    auto trailing = layout(fonts, job("ab\n"));
    EXPECT_EQ(trailing->rows.size(), 2u);
    auto empty = layout(fonts, job(""));
    EXPECT_EQ(empty->rows.size(), 1u);
}

TEST_F(Layout, JustifyStretchesAllButTheLastRow) {
    float wrap = width_of("aaa bb") + 30;
    LayoutJob j = job("aaa bb ccccc dd e", wrap);
    j.justify = true;
    auto g = layout(fonts, j);
    ASSERT_GE(g->rows.size(), 2u);
    const Row& first = g->rows[0];
    // The last visible character of the first row ends at the wrap width.
    std::size_t visible = first.char_count;
    // Spaces left at the wrap point hang past the edge and take no part in the stretching, so they
    // are stepped over. Indexing the text's bytes by character works because the sample is ASCII.
    while (visible > 0 && j.text[first.char_start + visible - 1] == ' ') {
        --visible;
    }
    // boundaries[k] is the left edge of the row's character k, so boundaries[visible] is the right
    // edge of the last visible one.
    EXPECT_NEAR(first.boundaries[visible], wrap, 0.01);
    const Row& last = g->rows.back();
    EXPECT_LT(last.boundaries[last.char_count], wrap - 1);
}

TEST_F(Layout, NearestBoundaryPrefersTheNextRowAtAWrapPoint) {
    float two_words = width_of("aaa bbb");
    // The wrap comes after "aaa bbb ", so index 8 is both the end of row 0 and the start of row 1.
    // The second member of Hit tells the two apart, and row_of and cursor_rect must follow it.
    auto g = layout(fonts, job("aaa bbb ccc", two_words + 1));
    const Row& r1 = g->rows[1];
    float mid1 = (r1.rect.min.y + r1.rect.max.y) / 2;
    // Left of row 1 the pointer means that row's start, so the hit prefers the next row; right of
    // row 0 it means that row's end, with the same index and the flag off.
    Hit start = g->nearest({r1.rect.min.x - 5, mid1});
    EXPECT_EQ(start, (Hit{8, true}));
    EXPECT_EQ(g->row_of(8, true), 1u);
    EXPECT_EQ(g->cursor_rect(8, true).min.x, r1.boundaries[0]);
    EXPECT_EQ(g->cursor_rect(8, true).min.y, r1.rect.min.y);
    const Row& r0 = g->rows[0];
    Hit end = g->nearest({r0.rect.max.x + 50, (r0.rect.min.y + r0.rect.max.y) / 2});
    EXPECT_EQ(end, (Hit{8, false}));
    EXPECT_EQ(g->row_of(8, false), 0u);
    EXPECT_EQ(g->cursor_rect(8, false).min.x, r0.boundaries[8]);
    // Above the text is the first row, below it the last.
    EXPECT_EQ(g->nearest({-10, -100}).index, 0u);
    EXPECT_EQ(g->nearest({1000, 1000}).index, 11u);
    // Between two letters, the nearer boundary.
    float x = (r0.boundaries[1] + r0.boundaries[2]) / 2;
    // Half a unit to either side of the midpoint between boundaries 1 and 2 must pick the nearer
    // one; y = 1 lies in the first row.
    EXPECT_EQ(g->nearest({x - 0.5f, 1}).index, 1u);
    EXPECT_EQ(g->nearest({x + 0.5f, 1}).index, 2u);
}

TEST_F(Layout, VerticalMovementKeepsTheColumn) {
    // The rows start at 0, 15 and 18. Going down from column 7 stops at 17, the end of "ab", and
    // the next step reaches 18 + 7 = 25.
    auto g = layout(fonts, job("long long long\nab\nlong long long"));
    // The x is taken once and passed to every move. Taking it again from the cursor in the short
    // row would lose the column.
    float x = g->cursor_rect(7, false).min.x;
    Hit down = g->row_down(7, false, x);
    EXPECT_EQ(down.index, 17u); // the end of the short row
    Hit again = g->row_down(down.index, down.prefer_next_row, x);
    EXPECT_EQ(again.index, 18u + 7u);
    Hit up = g->row_up(again.index, again.prefer_next_row, x);
    EXPECT_EQ(up.index, 17u);
    // There is no row above the first, so the index stays as it was.
    EXPECT_EQ(g->row_up(3, false, g->cursor_rect(3, false).min.x).index, 3u); // first row
}

TEST_F(Layout, CharacterIndicesCountScalarValues) {
    // Two, three, four and one bytes make four characters. The emoji counts once although it takes
    // two units in UTF-16.
    auto g = layout(fonts, job("\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80x"));
    EXPECT_EQ(g->char_count, 4u);
    EXPECT_EQ(g->rows[0].char_count, 4u);
    auto bad = layout(fonts, job("a\xFF\xC3"));
    EXPECT_EQ(bad->char_count, 3u); // each bad byte one U+FFFD
}

// Sizes, line heights, widths and pointer positions that are NaN, infinite, huge or negative must
// still give finite rectangles and indices within the text. One NaN let into the sums would spread
// to every later position.
TEST_F(Layout, HostileFormatsStayFinite) {
    LayoutJob j;
    TextFormat f;
    f.size = std::numeric_limits<float>::quiet_NaN();
    j.append("nan", 0, f);
    f.size = 1e30f;
    f.line_height = std::numeric_limits<float>::infinity();
    j.append("huge", 0, f);
    f.size = -3;
    f.line_height = -1;
    j.append("neg\t\x01", 0, f);
    j.wrap_width = std::numeric_limits<float>::quiet_NaN();
    j.sections.push_back({1000, 2000, 0, TextFormat{}}); // past the text's end
    auto g = layout(fonts, j);
    EXPECT_TRUE(std::isfinite(g->rect.width()));
    EXPECT_TRUE(std::isfinite(g->rect.height()));
    // 3 + 4 + 5 characters: the tab and the control character count like others, and the section
    // past the end adds none.
    EXPECT_EQ(g->char_count, 12u);
    auto hit = g->nearest({std::numeric_limits<float>::quiet_NaN(), 5});
    // Comparisons with NaN are false, so a search by x must still end on a valid index.
    EXPECT_LE(hit.index, g->char_count);
}

// With no wrap width there is no box to align within, so the job's origin is the anchor: centred
// text spreads equally to both sides of x = 0 and right-aligned text ends there.
TEST_F(Layout, AlignmentIsAboutTheOrigin) {
    LayoutJob j = job("centred");
    j.halign = HAlign::Center;
    auto g = layout(fonts, j);
    EXPECT_NEAR(g->rect.min.x, -g->rect.max.x, 0.01);
    j.halign = HAlign::Right;
    auto r = layout(fonts, j);
    EXPECT_NEAR(r->rect.max.x, 0, 0.01);
}

TEST_F(Layout, LineHeightAndVerticalAlignment) {
    LayoutJob j;
    TextFormat big = format(20);
    big.line_height = 50;
    j.append("Big", 0, big);
    TextFormat small = format(10);
    small.valign = VAlign::Top;
    j.append("sup", 0, small);
    auto g = layout(fonts, j);
    // The line height given for "Big" sets the row's height exactly; the smaller section doesn't
    // add to it.
    EXPECT_FLOAT_EQ(g->rows[0].rect.height(), 50);
    float big_base = g->glyphs.front().pos.y;
    float sup_base = g->glyphs.back().pos.y;
    // y grows downwards, so the smaller value is the higher one.
    EXPECT_LT(sup_base, big_base); // the top-aligned text stands higher
}

TEST_F(Layout, PerCharacterFallbackThroughTheFamilyList) {
    FontDefinitions defs;
    defs.font_data["lib"] = FontData{read(LIBERATION_SANS), 0};
    defs.font_data["dejavu"] = FontData{read(DEJAVU_SANS), 0};
    // "Doc" lists two fonts in order of preference. The proportional family has just one, which is
    // also what the unregistered name at the end falls back to.
    defs.families[FontFamily::proportional()] = {"dejavu"};
    defs.families[FontFamily::named("Doc")] = {"lib", "dejavu"};
    FontRegistry reg(defs);
    EXPECT_TRUE(reg.has_family(FontFamily::named("Doc")));
    EXPECT_FALSE(reg.has_family(FontFamily::named("Other")));
    LayoutJob j;
    TextFormat f = format();
    f.family = FontFamily::named("Doc");
    j.append("A\xE2\x8A\x95", 0, f); // "A" and U+2295 (circled plus), which Liberation lacks
    auto g = layout(reg, j);
    ASSERT_EQ(g->glyphs.size(), 2u);
    EXPECT_NE(g->glyphs[0].face, g->glyphs[1].face);
    // Glyph 0 is the font's missing-glyph box, so a different face alone would not prove that the
    // character was found.
    EXPECT_NE(g->glyphs[1].id, 0u);
    // A family nobody registered is laid out in the proportional family.
    f.family = FontFamily::named("Other");
    LayoutJob other;
    other.append("A", 0, f);
    EXPECT_EQ(layout(reg, other)->glyphs.size(), 1u);
}

TEST_F(Layout, EachDirectionIsShapedInItsOwn) {
    FontDefinitions defs;
    defs.font_data["dejavu"] = FontData{read(DEJAVU_SANS), 0};
    defs.families[FontFamily::proportional()] = {"dejavu"};
    FontRegistry reg(defs);
    auto glyphs_of = [&](std::string_view s) {
        LayoutJob j;
        j.append(s, 0, format());
        std::vector<std::uint32_t> ids;
        // Held in a variable so that the glyphs stay alive for the whole loop; a temporary in the
        // loop's range expression could be gone before the first pass.
        const auto galley = layout(reg, j);
        for (const Glyph& glyph : galley->glyphs) {
            ids.push_back(glyph.id);
        }
        return ids;
    };
    // Laid out alone, this text gives the reference ids. A mirrored bracket would use the id of
    // its opposite and break the comparison.
    const std::vector<std::uint32_t> latin = glyphs_of("f(x) [y]");
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    struct Case {
        const char* name;
        std::string text;
        std::size_t latin_from; // the first glyph of "f(x) [y]"
    };
    // Right-to-left text first makes the paragraph right to left; the Latin text in it is still
    // shaped left to right, so its brackets are not mirrored.
    const Case cases[] = {
        {"after hebrew", shalom + " f(x) [y]", 5},
        {"before hebrew", "f(x) [y] " + shalom, 0},
        {"after arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 f(x) [y]", 6},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint32_t> ids = glyphs_of(c.text);
        // Checked first because the iterators below would otherwise run past the end of ids.
        ASSERT_GE(ids.size(), c.latin_from + latin.size()) << c.name;
        EXPECT_EQ(std::vector<std::uint32_t>(ids.begin() + static_cast<long>(c.latin_from),
                                             ids.begin() +
                                                 static_cast<long>(c.latin_from + latin.size())),
                  latin)
            << c.name;
    }
}

TEST_F(Layout, CacheKeyedByJobAndGeneration) {
    GalleyCache cache;
    LayoutJob j = job("cached");
    auto a = cache.layout(fonts, j);
    // Compares the galley handles, not their contents: a hit must return the very same galley.
    EXPECT_EQ(cache.layout(fonts, j), a);
    LayoutJob k = j;
    k.sections[0].format.color = Color{255, 0, 0, 255};
    // Colour doesn't move any glyph but is part of the key, so a recoloured job gets its own
    // entry.
    EXPECT_NE(cache.layout(fonts, k), a);
    cache.end_frame();
    // Both jobs were asked for during the frame that just ended, so both stay.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.layout(fonts, j), a);
    cache.end_frame();
    EXPECT_EQ(cache.size(), 1u); // k was not asked for during that frame
    FontDefinitions defs = fonts.definitions();
    // An empty family changes no text used here, but it makes the definitions differ from the
    // installed ones, which is what triggers the install.
    defs.families[FontFamily::named("New")] = {};
    std::uint64_t gen = fonts.generation();
    fonts.set_definitions(defs);
    EXPECT_EQ(fonts.generation(), gen); // installed between frames only
    // Until begin_frame the old fonts stay in use, so galleys already handed out in this frame
    // still agree with the registry.
    EXPECT_EQ(cache.layout(fonts, j), a);
    fonts.begin_frame();
    EXPECT_EQ(fonts.generation(), gen + 1);
    // The job is the same but the generation has moved on, so the entry made with the old fonts
    // must not be returned.
    EXPECT_NE(cache.layout(fonts, j), a);
    // Equal definitions are not installed again.
    fonts.set_definitions(defs);
    fonts.begin_frame();
    EXPECT_EQ(fonts.generation(), gen + 1);
}

} // namespace

namespace {

// Random jobs keep the galley's invariants: rows cover every character once, in order; every
// boundary of a row is answered by the queries on that row.
TEST_F(Layout, RandomJobsKeepTheInvariants) {
    // A fixed seed repeats the same numbers on every run, so a failing round can be run again.
    std::mt19937 rng(7);
    // Chosen to disturb the counting: characters of one to four bytes, right-to-left text, tabs,
    // newlines, a pair that fonts may join into one glyph, and an invalid byte.
    const std::vector<std::string> pieces = {"a",
                                             "bc ",
                                             " ",
                                             "\n",
                                             "word ",
                                             "\xC3\xA9",
                                             "\xE4\xB8\xAD",
                                             "\xD7\x90",
                                             "\xF0\x9F\x98\x80",
                                             "\t",
                                             "fi",
                                             "-",
                                             "\xFF"};
    for (int round = 0; round < 300; ++round) {
        LayoutJob j;
        // Can be 0, so empty jobs are covered as well.
        int n = static_cast<int>(rng() % 30);
        for (int k = 0; k < n; ++k) {
            TextFormat f;
            f.size = 4.0f + static_cast<float>(rng() % 40);
            f.valign = rng() % 2 ? VAlign::Top : VAlign::Bottom;
            if (rng() % 4 == 0) {
                // From 0 to 49, so zero and heights smaller than the font size occur too.
                f.line_height = static_cast<float>(rng() % 50);
            }
            j.append(pieces[rng() % pieces.size()], rng() % 5 == 0 ? 3.0f : 0.0f, f);
        }
        // One round in three doesn't wrap. The others use 1 to 200, and the narrowest widths force
        // cuts inside words.
        j.wrap_width = rng() % 3 == 0 ? std::numeric_limits<float>::infinity()
                                      : static_cast<float>(1 + rng() % 200);
        j.halign = static_cast<HAlign>(rng() % 3);
        j.justify = rng() % 2;
        auto g = layout(fonts, j);
        ASSERT_FALSE(g->rows.empty());
        std::size_t next = 0;
        for (std::size_t r = 0; r < g->rows.size(); ++r) {
            const Row& row = g->rows[r];
            // next is where the previous row left off, so a gap, an overlap or a row out of order
            // fails here.
            ASSERT_EQ(row.char_start, next);
            // The newline belongs to no row's char_count and has to be added: "ab\n" ends at 2,
            // and the next row starts at 3.
            next = row.char_end() + (row.ends_with_newline ? 1 : 0);
            ASSERT_EQ(row.boundaries.size(), row.char_count + 1);
            for (std::size_t c = 0; c + 1 < row.boundaries.size(); ++c) {
                // Equal neighbours are allowed, since a character may have no width of its own.
                ASSERT_LE(row.boundaries[c], row.boundaries[c + 1]);
            }
            for (std::size_t c = 0; c <= row.char_count; ++c) {
                std::size_t index = row.char_start + c;
                // A row's first boundary can also be the end of the row above, so it is asked for
                // with the flag on. The others are asked with it off, which keeps the last
                // boundary on this row instead of the next.
                bool next_row = c == 0;
                ASSERT_EQ(g->row_of(index, next_row), r);
                Rect cr = g->cursor_rect(index, next_row);
                ASSERT_FLOAT_EQ(cr.min.y, row.rect.min.y);
            }
            for (std::size_t k = row.glyph_begin; k < row.glyph_end; ++k) {
                // Each glyph names a character of its own row. The upper limit leaves out the
                // newline, which therefore has no glyph.
                ASSERT_GE(g->glyphs[k].ch, row.char_start);
                ASSERT_LT(g->glyphs[k].ch, row.char_end());
            }
        }
        // The last row must end exactly at the text's end, which completes the check that no
        // character is missed.
        ASSERT_EQ(next, g->char_count);
        for (int probe = 0; probe < 10; ++probe) {
            // Coordinates from -100 to 299 fall before, inside and beyond most layouts.
            Vec2 p{static_cast<float>(rng() % 400) - 100, static_cast<float>(rng() % 400) - 100};
            Hit h = g->nearest(p);
            ASSERT_LE(h.index, g->char_count);
            Hit d = g->row_down(h.index, h.prefer_next_row, p.x);
            Hit u = g->row_up(h.index, h.prefer_next_row, p.x);
            ASSERT_LE(d.index, g->char_count);
            ASSERT_LE(u.index, g->char_count);
        }
    }
}

} // namespace

namespace {

TEST(FontRegistryInstall, EqualBytesKeepTheirParsedFace) {
    FontDefinitions a;
    a.font_data["x"] = FontData{read(DEJAVU_SANS), 0};
    a.families[FontFamily::proportional()] = {"x"};
    FontRegistry reg(a);
    auto before = reg.face("x");
    // Without a parsed face the later comparisons would only be comparing null pointers.
    ASSERT_TRUE(before);
    FontDefinitions b = a;
    // The bytes sit in a second buffer, so sharing the face shows that fonts are matched by
    // content and not by address or name.
    b.font_data["y"] = FontData{read(DEJAVU_SANS), 0}; // the same file read again
    b.font_data["bad"] = FontData{std::make_shared<std::vector<std::uint8_t>>(100, 7), 0};
    reg.set_definitions(b);
    // New definitions take effect only at the start of a frame.
    reg.begin_frame();
    EXPECT_EQ(reg.face("x"), before);
    EXPECT_EQ(reg.face("y"), before);
    EXPECT_EQ(reg.face("bad"), nullptr); // not a font: never used for layout
    EXPECT_EQ(reg.face("missing"), nullptr);
}

} // namespace

namespace {

// Rows of a whole layout and of the same text measured piece by piece, then laid out in pieces
// of a few rows: the same rows, boundaries and glyphs.
void expect_pieces_match_whole(FontRegistry& fonts, const LayoutJob& job, std::size_t max_chars) {
    auto whole = layout(fonts, job);
    // The pieces use the job held by the whole galley, so byte and character offsets refer to the
    // same text throughout.
    auto shared = whole->job;
    std::vector<RowMeasure> rows;
    std::size_t byte = 0;
    std::size_t ch = 0;
    float top = 0;
    // Each call measures a stretch limited by max_chars and returns the byte, character and top at
    // which the next one starts. All three must be passed on together, because they describe the
    // same row start.
    for (bool done = false; !done;) {
        MeasuredRows m = measure_rows(fonts, shared, byte, ch, top, max_chars);
        // Also stops the loop: a call that returned no rows and never reported done would repeat
        // forever.
        ASSERT_FALSE(m.rows.empty());
        rows.insert(rows.end(), m.rows.begin(), m.rows.end());
        byte = m.next_byte;
        ch = m.next_char;
        top = m.next_top;
        done = m.done;
    }
    // Fatal, because the loops below use one index for both lists.
    ASSERT_EQ(rows.size(), whole->rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& w = whole->rows[r];
        EXPECT_EQ(rows[r].char_start, w.char_start) << r;
        EXPECT_EQ(rows[r].byte_start, w.byte_start) << r;
        EXPECT_FLOAT_EQ(rows[r].top, w.rect.min.y) << r;
        EXPECT_FLOAT_EQ(rows[r].height, w.rect.height()) << r;
    }
    constexpr std::size_t ROWS_PER_PIECE = 3;
    for (std::size_t first = 0; first < rows.size(); first += ROWS_PER_PIECE) {
        // The final piece may have fewer than three rows: with 7 rows the pieces are 0-2, 3-5 and
        // 6.
        const std::size_t last = std::min(first + ROWS_PER_PIECE, rows.size());
        // A piece runs from its first row's byte to the first byte of the row after it, or to the
        // end of the text.
        TextPiece piece{rows[first].byte_start,
                        last < rows.size() ? rows[last].byte_start : job.text.size(),
                        rows[first].char_start, rows[first].top};
        // The total is passed in because the piece alone can't know it, and the part must report
        // the whole text's char_count.
        auto part = layout_piece(fonts, shared, piece, whole->char_count);
        ASSERT_EQ(part->rows.size(), last - first);
        EXPECT_EQ(part->more_above, first > 0);
        EXPECT_EQ(part->more_below, last < rows.size());
        EXPECT_EQ(part->char_count, whole->char_count);
        // Characters before and after the piece still find their bytes.
        for (std::size_t c :
             {rows[first].char_start / 2, (whole->char_count + rows[first].char_start) / 2}) {
            EXPECT_EQ(part->byte_of(c), whole->byte_of(c)) << c;
        }
        for (std::size_t r = first; r < last; ++r) {
            const Row& w = whole->rows[r];
            const Row& p = part->rows[r - first];
            EXPECT_EQ(p.char_start, w.char_start) << r;
            EXPECT_EQ(p.char_count, w.char_count) << r;
            EXPECT_EQ(p.ends_with_newline, w.ends_with_newline) << r;
            EXPECT_EQ(p.rect, w.rect) << r;
            ASSERT_EQ(p.boundaries.size(), w.boundaries.size()) << r;
            for (std::size_t k = 0; k < p.boundaries.size(); ++k) {
                // A piece adds up its widths from a different starting point, so the floats may
                // differ in the last digits.
                EXPECT_NEAR(p.boundaries[k], w.boundaries[k], 1e-3) << r << ":" << k;
            }
            // Only the lengths can be compared: glyph_begin counts from the start of each galley's
            // own glyph list, so the same row has different values in the two.
            ASSERT_EQ(p.glyph_end - p.glyph_begin, w.glyph_end - w.glyph_begin) << r;
            for (std::size_t k = 0; k < p.glyph_end - p.glyph_begin; ++k) {
                const Glyph& a = part->glyphs[p.glyph_begin + k];
                const Glyph& b = whole->glyphs[w.glyph_begin + k];
                EXPECT_EQ(a.id, b.id);
                // The character index counts in the whole text, also in a piece that starts
                // further down.
                EXPECT_EQ(a.ch, b.ch);
                EXPECT_EQ(a.section, b.section);
                EXPECT_NEAR(a.pos.x, b.pos.x, 1e-3);
                EXPECT_NEAR(a.pos.y, b.pos.y, 1e-3);
            }
            for (std::size_t c = w.char_start; c < w.char_end(); ++c) {
                EXPECT_EQ(part->section_of(c), whole->section_of(c));
                EXPECT_EQ(part->byte_of(c), whole->byte_of(c));
            }
        }
    }
}

} // namespace

TEST_F(Layout, PiecesGiveTheWholeLayoutsRows) {
    std::string words;
    for (int i = 0; i < 120; ++i) {
        // Every seventh word has a two-byte letter, so byte and character offsets drift apart
        // along the text.
        words += i % 7 == 0 ? "caf\xC3\xA9 " : "word" + std::to_string(i) + " ";
    }
    // It has no place to break, so rows are cut inside the word and stretches of 100 characters
    // end there too.
    std::string endless(900, 'x');
    struct Case {
        const char* name;
        std::string text;
        HAlign halign;
        bool justify;
        std::size_t max_chars;
    };
    // max_chars is well below each text's length, so every case takes several measuring calls. The
    // line-break case cuts at byte 200, inside "word30" and not within a two-byte letter.
    const Case cases[] = {
        {"words", words, HAlign::Left, false, 64},
        {"justified", words, HAlign::Left, true, 50},
        {"centred", words, HAlign::Center, false, 200},
        {"line breaks", words.substr(0, 200) + "\n\n" + words.substr(200), HAlign::Right, true, 40},
        {"one endless word", endless, HAlign::Left, false, 100},
        // A row of hanging spaces longer than a stretch is cut there: kept within one here.
        {"spaces", std::string(700, ' ') + "x" + std::string(600, ' ') + "y", HAlign::Left, false,
         800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutJob j;
        // Sections of two sizes, the second with leading space, so sections straddle pieces.
        const std::size_t half = c.text.size() / 2;
        std::size_t cut = half;
        // Moves the cut to the start of a character; otherwise each section would get half of one,
        // and both halves would count as invalid bytes.
        while (cut < c.text.size() && (static_cast<unsigned char>(c.text[cut]) & 0xC0) == 0x80) {
            ++cut;
        }
        j.append(std::string_view(c.text).substr(0, cut), 0, format(18));
        j.append(std::string_view(c.text).substr(cut), 7, format(26));
        j.wrap_width = 230;
        j.halign = c.halign;
        j.justify = c.justify;
        // A fatal failure in the helper returns only from the helper, so the remaining cases still
        // run.
        expect_pieces_match_whole(fonts, j, c.max_chars);
    }
}
