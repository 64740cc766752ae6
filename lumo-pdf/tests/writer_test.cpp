// The export driver and page drawing: the content map, link annotations, the outline, the
// document's language and title, and whole exports of small documents.

#include "export_fixture.hpp"
#include "inflate.hpp"
#include "lumo-pdf/writer.hpp"
#include "odf_document.hpp"
#include "test_pictures.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace lumo::pdf {

using namespace layout;
using writer::OutlineItem;
using writer::PageBlocks;

namespace {

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    // Moves on by one character, not by the length of the match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Owns everything a call of draw_pages needs or fills, so that a test can look at the map and the
// outline afterwards and still serialise the document.
struct Drawing {
    fonts::FontCache cache{qelt_test::export_font_set()};
    ::pdf::Document document;
    tags::ContentMap content;
    std::vector<OutlineItem> outline;

    void draw(const std::vector<PageBlocks>& pages) {
        document.set_metadata({"T", "Lumo Text", "en"});
        // The last of the three numbers is added to a block's position on the page: a heading at
        // 30 is expected in the outline at 50.
        writer::draw_pages(document, pages, {200, 300, 20}, cache, content, outline);
    }
};

// A page with a single block. Its height is 10 whatever the operations draw, so they may reach
// beyond it.
PageBlocks one_block(std::vector<DrawOp> ops, float y = 0) {
    LaidBlock b;
    b.ops = std::move(ops);
    b.height = 10;
    return {{y, std::move(b)}};
}

::pdf::Image square() {
    return *::pdf::Image::from_png(
        image::testing::encode_png(2, 2, image::testing::gradient(2, 2, 255)));
}

TEST(DrawPages, ContentMapRecordsWhatWasDrawn) {
    Drawing d;
    const std::size_t face = *text::select_font(d.cache, "", false, false);
    TextOp tagged{0, {{36, 0, 1, 0.5f}}, "A", face, 10, 20, 12, {}};
    // The same text once more without an identifier: it is drawn but has no entry of its own in
    // the map.
    TextOp copy = tagged;
    copy.id.reset();
    d.draw({one_block({tagged, copy, ImageOp{true, 1, square(), 10, 0, 20, 0},
                       ImageOp{false, 0, square(), 10, 0, 20, 20}, EmptyContentOp{2, 0, 0},
                       LinkAreaOp{"https://a.example", 3, 10, 0, 0, 10},
                       LinkAreaOp{"https://b.example", 4, 10, std::nanf(""), 5, 10}}),
            {}});
    // The checks below index entries 0 to 3, so a shorter map must end the test here.
    ASSERT_GE(d.content.size(), 4u);
    EXPECT_TRUE(d.content[0] && std::holds_alternative<::pdf::ContentHandle>(*d.content[0]));
    EXPECT_FALSE(d.content[1]); // a picture of no height is not drawn
    // Content with nothing to show still gets an entry, which keeps its node in the tag tree.
    EXPECT_TRUE(d.content[2]);
    // A link area of no width is still a link; one at no finite place is none.
    EXPECT_TRUE(d.content[3] && std::holds_alternative<::pdf::AnnotationHandle>(*d.content[3]));
    // The map may end before identifier 4 or hold an empty entry for it; both mean that it was
    // never drawn.
    EXPECT_TRUE(d.content.size() < 5 || !d.content[4]);
    EXPECT_TRUE(d.outline.empty());
}

TEST(DrawPages, PagesAreDrawnEvenWhenEmpty) {
    Drawing d;
    // A block with a title for the outline and no drawing operations: the outline entry comes from
    // the block, not from drawn text.
    LaidBlock heading;
    heading.outline_title = "Heading";
    heading.outline_level = 1;
    d.draw({{}, {{30, heading}}, {}});
    ASSERT_EQ(d.outline.size(), 1u);
    // Pages count from 0, so the heading on the second of the three pages has page 1.
    EXPECT_EQ(d.outline[0].page, 1u);
    // The block's 30 plus the 20 given to draw_pages.
    EXPECT_EQ(d.outline[0].y, 50);
    d.document.set_tag_tree({{}, "en"});
    auto bytes = std::move(d.document).serialise();
    ASSERT_TRUE(bytes) << ::pdf::to_string(bytes.error());
    // Streams are inflated first so that page objects inside them are found too. The space and
    // slash after "Page" keep the page tree's "/Type /Pages" from being counted.
    EXPECT_EQ(count(::pdf::testing::inflated(*bytes), "/Type /Page /"), 3u);
}

// Writes siblings with spaces between them and children in brackets after their parent. Each level
// starts a string of its own, so no space follows an opening bracket.
std::string outline_text(const std::vector<::pdf::OutlineEntry>& entries) {
    std::string out;
    for (const ::pdf::OutlineEntry& e : entries) {
        out += (out.empty() ? "" : " ") + e.title;
        if (!e.children.empty()) {
            out += "(" + outline_text(e.children) + ")";
        }
    }
    return out;
}

TEST(Outline, HeadingsNestUnderTheNearestLowerLevel) {
    struct Case {
        std::vector<std::uint8_t> levels;
        std::string want;
    };
    // An entry goes under the nearest earlier one of a lower level, and skipped levels add nothing
    // in between. With 1, 3, 2, 1 the 3 goes under the first 1, the 2 cannot go under the 3 and
    // becomes its sibling, and the last 1 starts again at the top: "a(b c) d". Level 255 is simply
    // very deep: it nests under a 2, but stands at the top when nothing comes before it.
    const Case cases[] = {
        {{1, 2}, "a(b)"},
        {{2, 1}, "a b"},
        {{1, 3, 2, 1}, "a(b c) d"},
        {{3, 2, 1}, "a b c"},
        {{1, 2, 255, 1}, "a(b(c)) d"},
        {{255, 1, 2}, "a b(c)"},
    };
    for (const Case& c : cases) {
        std::vector<OutlineItem> items;
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            // Titles are the letters from "a" by position, so the expected text shows which
            // heading ended up where.
            items.push_back({std::string(1, static_cast<char>('a' + i)), i, c.levels[i], 0});
        }
        EXPECT_EQ(outline_text(writer::build_outline(items)), c.want);
    }
    // The page and the height on the page must pass through unchanged; the item carries no
    // horizontal position, and the entry's is 0.
    const auto entries = writer::build_outline({{"x", 1, 1, 72}});
    EXPECT_EQ(entries[0].page, 1u);
    EXPECT_EQ(entries[0].point.y, 72);
    EXPECT_EQ(entries[0].point.x, 0);
}

std::string default_style(const std::string& properties) {
    return R"(<style:default-style style:family="paragraph"><style:text-properties )" + properties +
           "/></style:default-style>";
}

TEST(ExportDriver, Language) {
    struct Case {
        std::string styles;
        std::optional<std::string> meta;
        std::string want;
    };
    // The default paragraph style is asked first, then the metadata, then the language given by
    // the caller. A country joins with a hyphen, as in "de-DE", but "none" is dropped, and "zxx"
    // does not count as a language, so "fr" from the metadata wins. Only the first default style
    // of the paragraph family is read: when it names no language, a second one naming "de" is
    // ignored. A style of the graphic family is passed over.
    const Case cases[] = {
        {default_style(R"(fo:language="de" fo:country="DE")"), "fr", "de-DE"},
        {default_style(R"(fo:language="de" fo:country="none")"), std::nullopt, "de"},
        {default_style(R"(fo:language="de" fo:country="")"), std::nullopt, "de"},
        {default_style(R"(fo:language="zxx")"), "fr", "fr"},
        {default_style(R"(fo:language="")"), "fr", "fr"},
        {default_style(R"(fo:country="DE")"), "", "en"},
        {R"(<style:default-style style:family="paragraph"/>)" +
             default_style(R"(fo:language="de")"),
         std::nullopt, "en"},
        {R"(<style:default-style style:family="graphic"><style:text-properties fo:language="it"/></style:default-style>)" +
             default_style(R"(fo:language="de")"),
         std::nullopt, "de"},
        {"", std::nullopt, "en"},
    };
    for (const Case& c : cases) {
        Document document = qelt_test::make_document(
            qelt_test::OdfText{"<text:p/>", "", c.styles.empty() ? "<x/>" : c.styles});
        document.meta.language = c.meta;
        // The styles are printed on failure, since the loop alone does not tell which case it was.
        EXPECT_EQ(writer::document_language(document, {"Untitled", "en"}), c.want) << c.styles;
    }
}

TEST(ExportDriver, Title) {
    Document document = qelt_test::make_document("<text:p/>");
    EXPECT_EQ(writer::document_title(document, {"stem", "en"}), "stem");
    // A title of nothing but spaces counts as missing, so the caller's name is used.
    document.meta.title = "   ";
    EXPECT_EQ(writer::document_title(document, {"stem", "en"}), "stem");
    // Spaces around a real title are kept; blankness is only tested, and the title is not trimmed.
    document.meta.title = " A title ";
    EXPECT_EQ(writer::document_title(document, {"stem", "en"}), " A title ");
}

class Export : public ::testing::Test {
  protected:
    // A member of the fixture, which gtest makes anew for each test: the font configuration is set
    // up before the test body runs and released after it.
    qelt_test::ScopedFontConfig fonts{qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};

    static std::expected<writer::PdfExport, writer::ExportError>
    run(const qelt_test::OdfText& text) {
        return writer::export_pdf(qelt_test::make_document(text), {"Untitled", "en"});
    }
};

// The properties land in the page layout "pm1", which the master page "Standard" refers to by that
// name. The two names must stay the same, or the geometry under test is not reached.
std::string page_styles(const std::string& properties) {
    return R"(<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties )" +
           properties +
           R"(/></style:page-layout></office:automatic-styles><office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>)";
}

TEST_F(Export, UndescribedPicturesAreRefusedFirst) {
    const auto png = image::testing::encode_png(2, 2, image::testing::gradient(2, 2, 255));
    // The frame has no svg:title, unlike those of the next test, and that alone makes the export
    // refuse it.
    const auto result = run(
        {R"(<text:p>a<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame></text:p>)",
         "",
         "",
         {{"Pictures/a.png", std::string(png.begin(), png.end())}}});
    ASSERT_FALSE(result);
    const auto& refused = std::get<writer::UndescribedPictures>(result.error());
    ASSERT_EQ(refused.paths.size(), 1u);
    // The path is made of child indices and ends with paragraph 0, child 1: the text "a" is child
    // 0 and the frame comes after it.
    EXPECT_EQ(refused.paths[0], (edit::ContentPath{1, 0, 0, 1}));
}

TEST_F(Export, PicturesAreWrittenAtTheSizeTheyAreDrawnAndUnreadableOnesAreCounted) {
    const auto large =
        image::testing::encode_png(3000, 1500, image::testing::gradient(3000, 1500, 255));
    // This picture is a PNG whose pixel data cannot be decoded, so it fails at decoding and not
    // for want of a file.
    const auto scrambled = image::testing::scrambled_png(
        image::testing::encode_png(64, 64, image::testing::gradient(64, 64, 255)));
    // The title describes the picture, without which the export would be refused. Only the width
    // is given, so the height follows from the picture's proportions.
    const std::string frame = R"(<draw:frame svg:width="1in"><svg:title>T</svg:title>)";
    const auto result =
        run({"<text:p>a" + frame + R"(<draw:image xlink:href="Pictures/a.png"/></draw:frame>)" +
                 frame + R"(<draw:image xlink:href="Pictures/b.png"/></draw:frame></text:p>)",
             "",
             "",
             {{"Pictures/a.png", std::string(large.begin(), large.end())},
              {"Pictures/b.png", std::string(scrambled.begin(), scrambled.end())}}});
    ASSERT_TRUE(result) << std::get<writer::WriteFailed>(result.error()).reason;
    // Searched as written, without inflating: the dictionaries of the images stand outside the
    // compressed data. The strings match the writer's order of keys and its spacing exactly.
    const std::string s(result->pdf.begin(), result->pdf.end());
    // One inch wide, half an inch high: 300 x 150 pixels of the 3000 x 1500.
    EXPECT_EQ(count(s, "/Subtype /Image /Width 300 /Height 150 "), 1u);
    // The picture whose pixels do not decode: a grey stand-in, counted as left out.
    EXPECT_EQ(count(s, "/Subtype /Image /Width 1 /Height 1 "), 1u);
    EXPECT_EQ(result->left_out_pictures, 1u);
}

TEST_F(Export, EmptyBodyGivesOneBlankPage) {
    const auto result = run({"", "", ""});
    ASSERT_TRUE(result) << std::get<writer::WriteFailed>(result.error()).reason;
    const std::string s = ::pdf::testing::inflated(result->pdf);
    EXPECT_EQ(count(s, "/Type /Page /"), 1u);
    // 612 by 792 points are 8.5 by 11 inches, at 72 points to the inch.
    EXPECT_NE(s.find("/MediaBox [0 0 612 792]"), std::string::npos);
    EXPECT_NE(s.find("/Creator (Lumo Text)"), std::string::npos);
    EXPECT_NE(s.find("/Title (Untitled)"), std::string::npos);
}

TEST_F(Export, PageGeometry) {
    // Margins of 400 and 400 on a 792 pt page leave 72 pt, not -8: five lines a page.
    std::string body;
    // Ten lines at five a page give the two pages expected below. Were the margins taken to leave
    // no room, the count would differ.
    for (int i = 0; i < 10; ++i) {
        body += "<text:p>line</text:p>";
    }
    const std::string styles = page_styles(
        R"(fo:page-width="612pt" fo:page-height="792pt" fo:margin-top="400pt" fo:margin-bottom="400pt" fo:margin-left="72pt" fo:margin-right="72pt")");
    Document document = qelt_test::make_document(qelt_test::OdfText{body, "", "<x/>"});
    // The styles are replaced after the document was made, so the style sheet has to be built
    // again from them; otherwise the export would still see the sheet made from the earlier
    // styles.
    document.styles =
        qelt_test::parse_part("<office:document-styles" + std::string(qelt_test::ODF_NAMESPACES) +
                                  ">" + styles + "</office:document-styles>",
                              "styles.xml");
    document.sheet = style::build_style_sheet(&*document.styles, document.content);
    auto result = writer::export_pdf(document, {"Untitled", "en"});
    ASSERT_TRUE(result);
    EXPECT_EQ(count(::pdf::testing::inflated(result->pdf), "/Type /Page /"), 2u);

    // The same document again, now with a page height of 0. This must come back as an error with a
    // reason, not as a file with an empty page.
    document.styles = qelt_test::parse_part(
        "<office:document-styles" + std::string(qelt_test::ODF_NAMESPACES) + ">" +
            page_styles(R"(fo:page-width="612pt" fo:page-height="0pt")") +
            "</office:document-styles>",
        "styles.xml");
    // Built again for the same reason as above: the sheet still describes the 792 point page.
    document.sheet = style::build_style_sheet(&*document.styles, document.content);
    result = writer::export_pdf(document, {"Untitled", "en"});
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<writer::WriteFailed>(result.error()).reason, "the page has no size");
}

TEST_F(Export, TwoExportsAreIdenticalToTheByte) {
    // A heading, a paragraph and a link bring the outline, the tag tree and an annotation into the
    // comparison.
    const qelt_test::OdfText text{
        R"(<text:h text:outline-level="1">Title</text:h><text:p>Some <text:a xlink:href="https://example.org">link</text:a> text.</text:p>)",
        "", ""};
    // Each run makes its own document from the text, so anything that varies between runs, such as
    // the time, a random identifier or the order of a hash table, would show up as a difference in
    // the bytes.
    const auto a = run(text);
    const auto b = run(text);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pdf, b->pdf);
}

} // namespace

} // namespace lumo::pdf
