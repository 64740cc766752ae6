/*
 * Checks how the fonts a document names become font definitions for the interface: which family
 * names are registered, which font bytes stand behind them, and when a fallback font is added.
 * Most tests take a font set from a fixture, parse a small snippet into an element tree and hand
 * the trees to the registration as roots, whose order matters when a name is declared twice. They
 * then look up the results by name in two maps, the family lists and the font data. The last tests
 * call the document scan directly, which collects the characters, font names and declarations that
 * the document holds.
 */
#include "font_fixture.hpp"
#include "screen_fonts_internal.hpp"

#include <gtest/gtest.h>

using namespace lumo;
using lumo::screen_fonts::register_document_fonts;
using text::FontFamily;

namespace {

// Spliced into the root tag by parse(), so a snippet may use the office, style, text, svg and fo
// prefixes without declaring them. A snippet with another prefix needs its namespace added here.
const std::string NS = "xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0' "
                       "xmlns:style='urn:oasis:names:tc:opendocument:xmlns:style:1.0' "
                       "xmlns:text='urn:oasis:names:tc:opendocument:xmlns:text:1.0' "
                       "xmlns:svg='urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0' "
                       "xmlns:fo='urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0'";

// The body may hold several elements side by side, or declarations next to paragraphs, because the
// root element is added here.
Element parse(const std::string& body) {
    auto e =
        xml::parse_xml("<office:document-content " + NS + ">" + body + "</office:document-content>",
                       "content.xml");
    EXPECT_TRUE(e.has_value());
    return std::move(*e);
}

class ScreenFonts : public ::testing::Test {
  protected:
    // The set is read while the fixture's configuration is in place, since env is destroyed after
    // the return value has been made.
    fonts::SystemFontSet set_of(const std::filesystem::path& conf) {
        qelt_test::ScopedFontConfig env(conf);
        return fonts::system_fonts();
    }
    // Registers without a style sheet, so names are resolved by the registration's own mapping.
    // The defaults are taken by value and moved on, which leaves the caller's copy unchanged.
    screen_fonts::ScreenFontSet
    run(const std::vector<const Element*>& roots, const fonts::SystemFontSet& set,
        text::FontDefinitions defaults = text::default_font_definitions()) {
        return register_document_fonts(roots, set, std::move(defaults));
    }
    // The list that every registered family is expected to end with as long as no fallback font is
    // added.
    std::vector<std::string> proportional =
        text::default_font_definitions().families.at(FontFamily::proportional());
};

TEST_F(ScreenFonts, NoFontAttributesRegistersNoFamily) {
    auto set = set_of(qelt_test::standard_fixture());
    Element content = parse("<office:body><text:p>Hello</text:p></office:body>");
    auto defs = run({&content}, set);
    // Comparing the whole definitions also shows that plain Latin text adds no fallback font.
    EXPECT_EQ(defs, text::default_font_definitions());
}

TEST_F(ScreenFonts, FamilyInFourStylesWithTheDefaultListAfterIt) {
    auto set = set_of(qelt_test::standard_fixture());
    Element styles = parse("<style:style><style:text-properties fo:font-family='Liberation "
                           "Serif'/></style:style>");
    auto defs = run({&styles}, set);
    // The regular style has the bare family name as its key; the other three add a suffix after a
    // colon.
    for (const char* name : {"Liberation Serif", "Liberation Serif:bold", "Liberation Serif:italic",
                             "Liberation Serif:bolditalic"}) {
        auto list = defs.families.at(FontFamily::named(name));
        // Each style's list begins with its own key, for example "Liberation Serif:bold", and goes
        // on with the default proportional fonts, which serve characters the family lacks.
        std::vector<std::string> want{name};
        want.insert(want.end(), proportional.begin(), proportional.end());
        EXPECT_EQ(list, want) << name;
        // Must stop the test here, as the at() calls after the loop would throw on a missing key.
        ASSERT_TRUE(defs.font_data.contains(name));
    }
    // bytes is a shared pointer, so this compares addresses: regular and bold each have a buffer
    // of their own.
    EXPECT_NE(defs.font_data.at("Liberation Serif").bytes,
              defs.font_data.at("Liberation Serif:bold").bytes);
}

TEST_F(ScreenFonts, RegularOnlyFamilySharesOneReadOfItsFile) {
    auto set = set_of(qelt_test::standard_fixture());
    Element content = parse("<text:p fo:font-family='DejaVu Serif'>x</text:p>");
    auto defs = run({&content}, set);
    // Pointers are compared in the loop, not contents: a second read of the same file would give
    // equal bytes at another address and fail the test.
    const auto& regular = defs.font_data.at("DejaVu Serif");
    for (const char* name :
         {"DejaVu Serif:bold", "DejaVu Serif:italic", "DejaVu Serif:bolditalic"}) {
        EXPECT_EQ(defs.font_data.at(name).bytes, regular.bytes) << name; // the same bytes
    }
}

TEST_F(ScreenFonts, DeclarationsMapNamesToFamilies) {
    auto set = set_of(qelt_test::standard_fixture());
    // Covers three ways to name a family: F1 through a declaration with a quoted name, F2 through
    // a plain declaration, and the last paragraph directly by attribute. Attributes that hold
    // apostrophes are in double quotes.
    Element content =
        parse("<office:font-face-decls><style:font-face style:name='F1' "
              "svg:font-family=\"'Times New Roman'\"/><style:font-face style:name='F2' "
              "svg:font-family='Liberation Mono'/></office:font-face-decls>"
              "<text:p style:font-name='F1'/><text:p style:font-name='F2'/>"
              "<text:p fo:font-family=\"'DejaVu Sans', sans-serif\"/>");
    // Declares F2 a second time with another family. This root comes second in the run, and its
    // declaration is the one that counts.
    Element styles = parse("<style:font-face style:name='F2' svg:font-family='Liberation Sans'/>");
    auto defs = run({&content, &styles}, set);
    EXPECT_TRUE(defs.families.contains(FontFamily::named("Times New Roman")));
    // A declared name is a reference and gets no entry itself; the family it stands for does.
    EXPECT_FALSE(defs.families.contains(FontFamily::named("F1")));
    // Times New Roman is shown in its substitute.
    auto tnr = defs.font_data.at("Times New Roman:bold");
    // Dereferenced because read_font_file returns a buffer of its own, so the contents must be
    // compared. The bold key has the substitute's bold file, so substitution is made for each
    // style and not for the regular one alone.
    EXPECT_EQ(*tnr.bytes, *fonts::read_font_file(std::string(qelt_test::LIBERATION) +
                                                 "LiberationSerif-Bold.ttf")
                               .value());
    // A name declared in both parts takes the styles part's family.
    EXPECT_TRUE(defs.families.contains(FontFamily::named("Liberation Sans")));
    EXPECT_FALSE(defs.families.contains(FontFamily::named("Liberation Mono")));
    // A value with a comma is one name (less its leading apostrophe); it falls to sans-serif.
    std::string odd = "DejaVu Sans', sans-serif";
    // The value ends in a letter, so there is no apostrophe to take from its end, and the one
    // after "Sans" stays in the name.
    ASSERT_TRUE(defs.families.contains(FontFamily::named(odd)));
    // Even a family that had to fall to sans-serif comes first in its own list under the name the
    // document gave.
    EXPECT_EQ(defs.families.at(FontFamily::named(odd)).front(), odd);
}

TEST_F(ScreenFonts, WithTheStyleSheetEveryResolvedFamilyIsRegistered) {
    auto set = set_of(qelt_test::standard_fixture());
    // Sets up both disagreements between the two mappings: F2 is declared differently in content
    // and styles, and the name 'Quoted' is used with its apostrophes but declared nowhere.
    Element content =
        parse("<office:font-face-decls><style:font-face style:name='F2' "
              "svg:font-family='Liberation Mono'/></office:font-face-decls>"
              "<office:automatic-styles><style:style style:name='T1' style:family='text'>"
              "<style:text-properties style:font-name='F2'/></style:style>"
              "<style:style style:name='T2' style:family='text'>"
              "<style:text-properties style:font-name=\"'Quoted'\"/></style:style>"
              "</office:automatic-styles>");
    Element styles = parse("<office:font-face-decls><style:font-face style:name='F2' "
                           "svg:font-family='Liberation Sans'/></office:font-face-decls>");
    StyleSheet sheet = style::build_style_sheet(&styles, content);
    std::vector<const Element*> roots{&content, &styles};
    auto plain = register_document_fonts(roots, set, text::default_font_definitions());
    // The same input again, now with the style sheet. Its names are added to those of the plain
    // mapping, so the loop below expects the results of both.
    auto aligned = register_document_fonts(roots, set, text::default_font_definitions(), &sheet);
    // This module's own mapping: the styles part wins, apostrophes go.
    EXPECT_TRUE(plain.families.contains(FontFamily::named("Liberation Sans")));
    EXPECT_TRUE(plain.families.contains(FontFamily::named("Quoted")));
    EXPECT_FALSE(plain.families.contains(FontFamily::named("Liberation Mono")));
    // Style resolution: the content part wins, an undeclared name is used as written.
    for (const char* name : {"Liberation Sans", "Quoted", "Liberation Mono", "Liberation Mono:bold",
                             "'Quoted'", "'Quoted':bolditalic"}) {
        // In "'Quoted':bolditalic" the style suffix follows the closing apostrophe, because the
        // name is kept exactly as written.
        EXPECT_TRUE(aligned.families.contains(FontFamily::named(name))) << name;
    }
}

TEST_F(ScreenFonts, LaterRegistrationOfTheSameNameWins) {
    auto set = set_of(qelt_test::standard_fixture());
    // Two different families claim the one key "Liberation Sans:bold". Had the first claim stayed,
    // the bytes compared below would be those of the bold file and not of the regular one.
    Element content = parse("<text:p fo:font-family='Liberation Sans'/>"
                            "<text:p fo:font-family='Liberation Sans:bold'/>");
    auto defs = run({&content}, set);
    // "Liberation Sans:bold" is first the bold style of Liberation Sans, then the regular style
    // of the family "Liberation Sans:bold" (which falls back to sans-serif: Liberation Sans).
    EXPECT_EQ(
        *defs.font_data.at("Liberation Sans:bold").bytes,
        *fonts::read_font_file(std::string(qelt_test::LIBERATION) + "LiberationSans-Regular.ttf")
             .value());
}

TEST_F(ScreenFonts, FallbackForCjkOnlyWhenTheBodyHasIt) {
    auto files = qelt_test::dejavu_files();
    for (auto& f : qelt_test::liberation_files()) {
        files.push_back(f);
    }
    // Added last, after the DejaVu and Liberation files, as the one font here meant for the CJK
    // text.
    files.push_back(qelt_test::droid_fallback_file());
    auto set = set_of(qelt_test::font_fixture("cjk", files));

    // The CJK characters stand in the note's body alone, while the paragraph around it is Latin.
    // Text in notes does not count, so no fallback is expected.
    Element in_note = parse("<text:p>Text<text:note><text:note-citation>1</text:note-citation>"
                            "<text:note-body><text:p>\xE4\xB8\xAD\xE6\x96\x87</text:p>"
                            "</text:note-body></text:note></text:p>");
    auto none = run({&in_note}, set);
    EXPECT_FALSE(none.font_data.contains(screen_fonts::fallback_name(0)));

    Element in_body = parse("<text:p fo:font-family='Liberation Sans'>"
                            "\xE4\xB8\xAD\xE6\x96\x87 \xE5\xAD\x97</text:p>");
    auto one = run({&in_body}, set);
    // One font covers all the CJK characters in the paragraph, so numbering stops at 0.
    EXPECT_TRUE(one.font_data.contains("machine fallback 0"));
    EXPECT_FALSE(one.font_data.contains("machine fallback 1"));
    // The fallback goes to the end of every list, the default families included, so it is asked
    // after a family's own font and the default fonts.
    for (const auto& [family, list] : one.families) {
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back(), "machine fallback 0");
    }
    // The same document again gives equal definitions.
    EXPECT_EQ(run({&in_body}, set), one);
}

TEST_F(ScreenFonts, FallbackIsTheFaceThePdfTakes) {
    const std::vector<std::uint8_t> symbola = qelt_test::read_bytes(qelt_test::symbola_file());
    ASSERT_FALSE(symbola.empty()) << "the symbol font is installed by scripts/install-deps";
    // Makes a face whose bytes are held in memory, with no path, so that altered copies of the
    // font can be offered without writing them to disk.
    auto memory = [](std::vector<std::uint8_t> bytes, std::string family) {
        fonts::FaceInfo face;
        face.memory = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        face.families = {std::move(family)};
        return face;
    };
    // In OpenType the glyf table holds the outlines and CBDT holds bitmaps. With its table
    // renamed, the face can still claim the character but has no outline for it.
    const std::vector<std::uint8_t> bitmaps =
        qelt_test::with_table_renamed(symbola, "glyf", "CBDT");
    // An fsType of 2 in OpenType means restricted-licence embedding: the outlines are there, but
    // the face may not be put into a PDF.
    const std::vector<std::uint8_t> locked = qelt_test::with_fs_type(symbola, 2);
    enum class Want : std::uint8_t { Symbola, Bitmaps, Locked, Nothing };
    // One list of candidate faces, in the order they are offered, and the bytes the fallback must
    // have.
    struct Case {
        const char* name;
        std::vector<fonts::FaceInfo> faces; // after DejaVu Sans, which lacks the note
        Want want;
    };
    fonts::FaceInfo file;
    file.path = qelt_test::symbola_file();
    file.families = {"Symbola"};
    // Cases two and three put an unsuitable face ahead of Symbola, which must be passed over. In
    // the fourth neither face can be embedded, so the order decides and the locked one, offered
    // first, is taken.
    const Case cases[] = {
        {"symbola", {file}, Want::Symbola},
        {"a face of bitmaps first", {memory(bitmaps, "Bitmap Emoji"), file}, Want::Symbola},
        {"a locked face first", {memory(locked, "Locked Emoji"), file}, Want::Symbola},
        // No face the PDF may embed: the first that has the note still shows it.
        {"only a locked face",
         {memory(locked, "Locked Emoji"), memory(bitmaps, "B")},
         Want::Locked},
        {"none", {}, Want::Nothing},
    };
    Element content = parse("<text:p>Play \xF0\x9F\x8E\xB5</text:p>");
    for (const Case& c : cases) {
        fonts::FaceInfo dejavu;
        dejavu.path = std::string(qelt_test::DEJAVU) + "DejaVuSans.ttf";
        dejavu.families = {"DejaVu Sans"};
        // DejaVu Sans leads each set and lacks the note, so the search has to go on to the case's
        // own faces.
        std::vector<fonts::FaceInfo> faces{dejavu};
        faces.insert(faces.end(), c.faces.begin(), c.faces.end());
        const fonts::SystemFontSet set = fonts::font_set_from_faces(std::move(faces));
        // Built from DejaVu Sans alone rather than from the default definitions, so that no
        // default font can supply the note and make a fallback needless.
        text::FontDefinitions defaults;
        defaults.font_data["dejavu"] =
            text::FontData{std::make_shared<const std::vector<std::uint8_t>>(qelt_test::read_bytes(
                               std::string(qelt_test::DEJAVU) + "DejaVuSans.ttf")),
                           0};
        defaults.families[FontFamily::proportional()] = {"dejavu"};
        const auto defs = run({&content}, set, defaults);
        const auto fallback = defs.font_data.find(screen_fonts::fallback_name(0));
        // With no face that has the note, no entry is made at all. The continue is needed, since
        // the checks below dereference the iterator.
        if (c.want == Want::Nothing) {
            EXPECT_EQ(fallback, defs.font_data.end()) << c.name;
            continue;
        }
        ASSERT_NE(fallback, defs.font_data.end()) << c.name;
        const std::vector<std::uint8_t>& want = c.want == Want::Symbola   ? symbola
                                                : c.want == Want::Bitmaps ? bitmaps
                                                                          : locked;
        // Compares contents, because Symbola is offered by path and its bytes are read again into
        // another buffer.
        EXPECT_TRUE(*fallback->second.bytes == want) << c.name;
        EXPECT_FALSE(defs.font_data.contains(screen_fonts::fallback_name(1))) << c.name;
    }
}

TEST_F(ScreenFonts, DocumentCharsAreTheRootsDistinctCharactersWithoutNotes) {
    // Holds a repeated letter, a text:s element that counts as a space, and an "n" inside a note
    // that must not appear.
    Element a = parse("<text:p>a<text:s text:c='2'/>\xC3\xA9<text:note><text:note-body>"
                      "<text:p>n</text:p></text:note-body></text:note>\xC3\xA9</text:p>");
    Element b = parse("<text:p>za</text:p>");
    std::vector<const Element*> roots{&a, &b};
    std::vector<char32_t> got = screen_fonts::scan_document(roots).chars;
    // The characters come out in code point order and once each across both roots: space, a, z,
    // then U+00E9, though "z" stands before "a" in the second root.
    EXPECT_EQ(std::u32string(got.begin(), got.end()), U" az\u00E9");
}

TEST_F(ScreenFonts, BulletsAreLookedForLikeTheText) {
    // The bullet is an attribute value and not text, yet it has to be drawn, so the scan must
    // collect it along with the "a".
    Element styles =
        parse("<text:list-style style:name='L'>"
              "<text:list-level-style-bullet text:level='1' text:bullet-char='\xE2\x9E\xA2'/>"
              "</text:list-style><text:p>a</text:p>");
    std::vector<const Element*> roots{&styles};
    std::vector<char32_t> got = screen_fonts::scan_document(roots).chars;
    EXPECT_EQ(std::u32string(got.begin(), got.end()), U"a\u27A2");
}

TEST_F(ScreenFonts, AWideElementIsScannedAsOneWalkWould) {
    // Enough paragraphs in one section for its children to be walked in slices: what each slice
    // finds is joined in document order, and a note's text stays out wherever it stands.
    std::string body = "<office:body><text:section>";
    // F is declared here and once more after the last paragraph. The later one must win even when
    // different slices find them.
    body += "<style:font-face style:name='F' svg:font-family='First'/>";
    // The special paragraphs stand near the start, in the middle and near the end, so that a slice
    // whose findings were lost or joined wrongly would show in the result.
    for (int i = 0; i < 20000; ++i) {
        if (i == 100) {
            body += "<text:p>\xC3\xA9<text:note><text:note-body><text:p>Q</text:p>"
                    "</text:note-body></text:note></text:p>";
        } else if (i == 10000) {
            // Gives the "m", a tab character, and a name set by style:font-name, which is expected
            // both in used and in font_names.
            body += "<text:p><text:span style:font-name='Mid'>m</text:span><text:tab/></text:p>";
        } else if (i == 19990) {
            // A family given by fo:font-family is expected in used but not in font_names.
            body += "<text:p fo:font-family='Late'>\xE2\x9E\xA2<text:s/></text:p>";
        } else {
            body += "<text:p>a</text:p>";
        }
    }
    body += "<style:font-face style:name='F' svg:font-family='Last'/>";
    body += "</text:section></office:body>";
    Element content = parse(body);
    // This note has its paragraph directly inside, without a note-body, and its "R" must stay out
    // as well.
    Element styles = parse("<style:font-face style:name='F' svg:font-family='Styles'/>"
                           "<text:p>z<text:note><text:p>R</text:p></text:note></text:p>");
    std::vector<const Element*> roots{&content, &styles};
    const screen_fonts::DocumentScan scan = screen_fonts::scan_document(roots);
    // Sorted by code point: tab, space, a, m, z, U+00E9, U+27A2. The "z" comes from the second
    // root; "Q" and "R" from the notes are missing.
    EXPECT_EQ(std::u32string(scan.chars.begin(), scan.chars.end()), U"\t amz\u00E9\u27A2");
    EXPECT_EQ(scan.used, (std::set<std::string>{"Mid", "Late"}));
    EXPECT_EQ(scan.font_names, (std::set<std::string>{"Mid"}));
    // F goes from First to Last within the content and then to Styles, as the second root is
    // scanned after the first.
    EXPECT_EQ(scan.declarations, (screen_fonts::FontDeclarations{{"F", "Styles"}}));

    std::vector<const Element*> content_only{&content};
    EXPECT_EQ(screen_fonts::scan_document(content_only).declarations,
              (screen_fonts::FontDeclarations{{"F", "Last"}}));
}

} // namespace
