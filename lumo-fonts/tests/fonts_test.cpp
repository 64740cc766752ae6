/*
 * Checks the path from a family name to a readable face: the substitute list for a name, the
 * enumeration of installed faces, the query over them, and the reading of the chosen file. The
 * enumeration tests first point FONTCONFIG_FILE at a fixture folder, and that setting must be in
 * place when system_fonts runs, because the variable is read there. The resulting set is then
 * queried with lists of named and generic families. The fixtures copy DejaVu and Liberation files
 * from fixed system paths, so these must be installed.
 */
#include "font_fixture.hpp"
#include "lumo-fonts/fonts.hpp"

#include <gtest/gtest.h>
#include <random>

using namespace lumo::fonts;

namespace {

FamilyQuery named(const char* n) {
    return FamilyQuery::named(n);
}
// The name stays empty: a generic query carries only its kind.
FamilyQuery generic(FamilyKind k) {
    return {k, {}};
}

TEST(FontSubstitutes, Table) {
    struct Case {
        std::string family;
        std::vector<FamilyQuery> want;
    };
    // Lists are compared whole, so the order of the substitutes counts. "TIMES" matches whatever
    // its case, while a doubled space or an added word such as "Narrow" misses the key and leaves
    // just a generic family. A substitute list does not repeat the name asked for: "Liberation
    // Mono" goes straight to DejaVu Sans Mono.
    const std::vector<Case> cases = {
        {"Times New Roman",
         {named("Liberation Serif"), named("DejaVu Serif"), generic(FamilyKind::Serif)}},
        {"TIMES", {named("Liberation Serif"), named("DejaVu Serif"), generic(FamilyKind::Serif)}},
        {"Times  New Roman", {generic(FamilyKind::Serif)}},
        {"Arial Narrow", {generic(FamilyKind::SansSerif)}},
        {"Courier New",
         {named("Liberation Mono"), named("DejaVu Sans Mono"), generic(FamilyKind::Monospace)}},
        {"Consolas", {generic(FamilyKind::Monospace)}},
        {"Cambria", {named("Caladea"), generic(FamilyKind::SansSerif)}},
        {"Calibri", {named("Carlito"), generic(FamilyKind::SansSerif)}},
        {"Office Sans Serif", {generic(FamilyKind::Serif)}},
        {"DejaVu Sans Mono", {generic(FamilyKind::Monospace)}},
        {"Liberation Mono", {named("DejaVu Sans Mono"), generic(FamilyKind::Monospace)}},
        {"", {generic(FamilyKind::SansSerif)}},
        {"\xC3\x89TIMES", {generic(FamilyKind::Serif)}}, // É stays É: no key matches
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font_substitutes(c.family), c.want) << c.family;
    }
}

TEST(SystemFonts, GenericFamiliesWithLiberationAndDejaVu) {
    qelt_test::ScopedFontConfig env(qelt_test::standard_fixture());
    SystemFontSet set = system_fonts();
    // Four DejaVu files and twelve Liberation files, one face each.
    EXPECT_EQ(set.faces.size(), 16u);
    EXPECT_EQ(set.serif, "Liberation Serif");
    EXPECT_EQ(set.sans_serif, "Liberation Sans");
    EXPECT_EQ(set.monospace, "Liberation Mono");
    // The fixture has no such font: cursive and fantasy name a family whether or not it is
    // installed.
    EXPECT_EQ(set.cursive, "Comic Sans MS");
    EXPECT_EQ(set.fantasy, "Impact");
}

// Without Liberation, the three main generic families move to their DejaVu counterparts.
TEST(SystemFonts, GenericFamiliesWithDejaVuOnly) {
    qelt_test::ScopedFontConfig env(qelt_test::font_fixture("dejavu", qelt_test::dejavu_files()));
    SystemFontSet set = system_fonts();
    EXPECT_EQ(set.serif, "DejaVu Serif");
    EXPECT_EQ(set.sans_serif, "DejaVu Sans");
    EXPECT_EQ(set.monospace, "DejaVu Sans Mono");
}

// The empty fixture is still a valid configuration, so the result is an empty set and the font
// folders of the machine are not scanned.
TEST(SystemFonts, NoFontsKeepsInitialNamesAndQueriesAnswerNothing) {
    qelt_test::ScopedFontConfig env(qelt_test::font_fixture("empty", {}));
    SystemFontSet set = system_fonts();
    EXPECT_TRUE(set.faces.empty());
    EXPECT_EQ(set.serif, "Times New Roman");
    EXPECT_EQ(set.sans_serif, "Arial");
    EXPECT_EQ(set.monospace, "Courier New");
    auto chain = font_substitutes("Times New Roman");
    // The list ends in the generic serif, which here still stands for "Times New Roman". That is
    // not installed either, so even the last entry finds nothing.
    EXPECT_FALSE(set.query(chain, 400, FontStretch::Normal, FontStyle::Normal));
}

TEST(SystemFonts, QueryFollowsTheListAndTheCssRules) {
    qelt_test::ScopedFontConfig env(qelt_test::standard_fixture());
    SystemFontSet set = system_fonts();
    // Reduces a query to the file name of the chosen face, or "none", so that expectations do not
    // depend on the fixture's temporary path.
    auto file_of = [&](std::vector<FamilyQuery> list, std::uint16_t weight, FontStyle style) {
        auto id = set.query(list, weight, FontStretch::Normal, style);
        return id ? std::filesystem::path(set.face(*id)->path).filename().string()
                  : std::string("none");
    };
    // A regular-only family answers a bold and an italic query with its regular face.
    EXPECT_EQ(file_of({named("DejaVu Serif")}, 700, FontStyle::Normal), "DejaVuSerif.ttf");
    EXPECT_EQ(file_of({named("DejaVu Serif")}, 700, FontStyle::Italic), "DejaVuSerif.ttf");
    EXPECT_EQ(file_of({named("DejaVu Sans")}, 700, FontStyle::Normal), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(file_of({named("DejaVu Sans")}, 400, FontStyle::Italic), "DejaVuSans.ttf");
    EXPECT_EQ(file_of({named("Liberation Sans")}, 700, FontStyle::Italic),
              "LiberationSans-BoldItalic.ttf");
    // Only 400 and 700 exist. Below 400, CSS looks for lighter faces first and then for heavier
    // ones, so 300 gets the regular.
    EXPECT_EQ(file_of({named("Liberation Sans")}, 300, FontStyle::Normal),
              "LiberationSans-Regular.ttf");
    // Above 500, CSS looks for heavier faces first, so 600 gets the bold.
    EXPECT_EQ(file_of({named("Liberation Sans")}, 600, FontStyle::Normal),
              "LiberationSans-Bold.ttf");
    // Names are exact: case and spacing count; the first family with candidates decides.
    EXPECT_EQ(file_of({named("dejavu sans")}, 400, FontStyle::Normal), "none");
    // "Nothing" has no faces and is passed over. Both Mono families could answer, and the earlier
    // one in the list wins.
    EXPECT_EQ(file_of({named("Nothing"), named("DejaVu Sans Mono"), named("Liberation Mono")}, 400,
                      FontStyle::Normal),
              "DejaVuSansMono.ttf");
    auto chain = font_substitutes("Times New Roman");
    // The wanted family goes first and its substitutes after it. It is not installed, so
    // Liberation Serif answers, with weight and style still applied.
    chain.insert(chain.begin(), named("Times New Roman"));
    EXPECT_EQ(file_of(chain, 700, FontStyle::Italic), "LiberationSerif-BoldItalic.ttf");
    EXPECT_EQ(file_of({generic(FamilyKind::Monospace)}, 400, FontStyle::Normal),
              "LiberationMono-Regular.ttf");
}

TEST(SystemFonts, ReadFaceAndCoverage) {
    qelt_test::ScopedFontConfig env(qelt_test::standard_fixture());
    SystemFontSet set = system_fonts();
    std::array<FamilyQuery, 1> q{named("DejaVu Sans")};
    auto id = set.query(q, 400, FontStretch::Normal, FontStyle::Normal);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(id);
    auto data = read_face(set, *id);
    ASSERT_TRUE(data);
    EXPECT_GT(data->bytes->size(), 100000u);
    EXPECT_TRUE(face_has_char(*data->bytes, data->index, U'A'));
    EXPECT_TRUE(face_has_char(*data->bytes, data->index, U'\u0416'));  // Cyrillic Zhe
    EXPECT_FALSE(face_has_char(*data->bytes, data->index, U'\u4E2D')); // CJK
    EXPECT_FALSE(face_has_char(*data->bytes, 1, U'A'));                // no second face
    // Asking by face id must agree with asking the bytes directly above.
    EXPECT_TRUE(installed_face_has_char(set, *id, U'A'));
    EXPECT_FALSE(installed_face_has_char(set, *id, U'\u4E2D'));
    // An id past the 16 faces is answered with false here and with an error by read_face.
    EXPECT_FALSE(installed_face_has_char(set, 9999, U'A'));
    EXPECT_EQ(read_face(set, 9999).error(), FaceReadError::NoSuchFace);
}

} // namespace
