/*
 * Tests the PDF writer from drawing to finished bytes. Most tests fill a Build, which owns a
 * Document, its pages and a tag tree: text and pictures are drawn as marked content, the handles
 * go into tag groups, and finish() closes the page, hands over the tree and serialises. The result
 * is then searched as text, raw for streams stored as they are and through inflated() for
 * compressed objects. Further tests compare Serialiser's stepwise output with writing at once,
 * provoke the self-check's refusals, and feed fonts and pictures that are damaged, unusual or too
 * large. Fixture shares the two test fonts between them.
 */
#include "../../image/tests/test_pictures.hpp"
#include "image/image.hpp"
#include "inflate.hpp"
#include "pdf/document.hpp"
#include "shape.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace pdf;
using pdf::testing::as_string;
using pdf::testing::inflated;

// Reads each path once and shares the bytes from then on. A failed read leaves the slot null, so
// the next call tries again and the caller has to check for null.
std::shared_ptr<const std::vector<std::uint8_t>> font_bytes(const char* path) {
    static std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> cache;
    auto& slot = cache[path];
    if (!slot) {
        slot = pdf::testing::read_file(path);
    }
    return slot;
}

struct Fixture {
    // One TrueType and one CFF face, because the writer embeds them differently: the first as
    // /CIDFontType2 with /FontFile2, the second as /CIDFontType0 with /FontFile3. Each shaper is
    // built from the same bytes as its font, so the glyph ids it returns fit that font.
    Font sans;
    Font cff;
    std::unique_ptr<pdf::testing::Shaper> sans_shaper;
    std::unique_ptr<pdf::testing::Shaper> cff_shaper;

    // Built on first use and kept for the whole run, so the fonts are parsed once and references
    // to them stay valid.
    static Fixture& get() {
        static Fixture f = [] {
            auto s = font_bytes(pdf::testing::dejavu_sans);
            auto c = font_bytes(pdf::testing::nimbus_sans);
            if (!s || !c) {
                // ADD_FAILURE merely records the failure. Without the abort the lambda would go on
                // to build both fonts and shapers from null bytes.
                ADD_FAILURE() << "the test fonts are not installed (fonts-dejavu-core, "
                                 "fonts-urw-base35)";
                std::abort();
            }
            return Fixture{*Font::from_bytes(s, 0), *Font::from_bytes(c, 0),
                           std::make_unique<pdf::testing::Shaper>(s),
                           std::make_unique<pdf::testing::Shaper>(c)};
        }();
        return f;
    }
};

// A number as the writer prints it (at most four decimals).
std::string detail_num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    // Zeros are trimmed before the dot, and trimming ends there: 12.5000 becomes 12.5, and
    // 100.0000 becomes 100 with its own zeros intact.
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// A small valid document: one paragraph, optionally changed by `edit` before serialising.
struct Build {
    Document doc;
    TagTree tree;
    // The page being drawn on, owned by the last element of pages. The pages are held through
    // unique_ptr, so this pointer survives growth of the vector and a move of the whole Build.
    Page* page = nullptr;
    std::vector<std::unique_ptr<Page>> pages;

    // Sets the title and language that the self-check demands and opens a first page of 200 by 200
    // points, so a test starts from a document with nothing missing but its content.
    Build() {
        doc.set_metadata({"Test", "Lumo Text", "en"});
        tree.lang = "en";
        pages.push_back(std::make_unique<Page>(doc.start_page(200, 200)));
        page = pages.back().get();
    }

    // Shapes s and draws it at x = 10 in size 10 inside a marked-content span of its own. The
    // returned handle has to end up in the tag tree exactly once; otherwise the self-check reports
    // the content as not referenced, or as referenced twice.
    ContentHandle text(const std::string& s, const Font& font, const pdf::testing::Shaper& shaper,
                       float y = 50) {
        const auto glyphs = shaper.shape(s);
        auto h = page->surface().start_marked(ContentTag::Span);
        page->surface().draw_glyphs({10, y}, glyphs, font, s, 10);
        page->surface().end_marked();
        return *h;
    }
    ContentHandle text(const std::string& s, float y = 50) {
        auto& f = Fixture::get();
        return text(s, f.sans, *f.sans_shaper, y);
    }

    // Closes the current page alone, so a test with several pages finishes each earlier one before
    // it starts the next. The tree and the document are moved out, which makes this the last call
    // on a Build.
    std::expected<std::vector<std::uint8_t>, Error> finish() {
        page->finish();
        doc.set_tag_tree(std::move(tree));
        return std::move(doc).serialise();
    }
};

TagGroup group(Tag t, std::vector<TagChild> children) {
    TagGroup g(std::move(t));
    g.children = std::move(children);
    return g;
}

// One page with a heading, a paragraph in both fonts, a tagged picture and an outline entry. On
// failure it records the error and returns an empty vector, so callers that need the bytes check
// for that.
std::vector<std::uint8_t> sample_bytes() {
    Build b;
    TagGroup h(Tag::heading(1, "Title"));
    h.push(b.text("Title", 30));
    b.tree.children.push_back(std::move(h));
    TagGroup p(Tag::p());
    // The words hold ffi and ff for the ligature checks, and the accented letter takes the text
    // outside ASCII.
    p.push(b.text("office fluff caf\xC3\xA9", 60));
    auto& f = Fixture::get();
    p.push(b.text("office in CFF", f.cff, *f.cff_shaper, 80));
    b.tree.children.push_back(std::move(p));
    // The alpha of 100 makes the picture translucent, which is what brings a soft mask into the
    // file.
    auto png = image::testing::encode_png(8, 8, image::testing::gradient(8, 8, 100));
    auto img = Image::from_png(png);
    auto mc = b.page->surface().start_marked(ContentTag::Content);
    b.page->surface().push_translate(10, 100);
    b.page->surface().draw_image(*img, 40, 40);
    b.page->surface().pop();
    b.page->surface().end_marked();
    b.tree.children.push_back(group(Tag::figure("A square"), {*mc}));
    // The outline names pages by index from 0, so this entry points at the first page.
    b.doc.set_outline({{"Title", 0, {0, 20}, {}}});
    auto out = b.finish();
    EXPECT_TRUE(out.has_value()) << (out ? "" : to_string(out.error()));
    return out ? *out : std::vector<std::uint8_t>{};
}

TEST(PdfDocument, SameInputGivesTheSameBytes) {
    const auto a = sample_bytes();
    const auto b = sample_bytes();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    const std::string s = as_string(a);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(s.rfind("%PDF-1.7\n", 0), 0u);
    // A date would differ between two runs and break the comparison above, so neither kind may
    // appear, while the file identifier still must.
    EXPECT_EQ(s.find("CreationDate"), std::string::npos);
    EXPECT_EQ(s.find("ModDate"), std::string::npos);
    EXPECT_NE(s.find("/ID [<"), std::string::npos);
}

// Pages long enough to be compressed on other threads, several at a time, while later pages are
// drawn: the file is the same every time, and every page's content is in it.
std::vector<std::uint8_t> long_pages_bytes() {
    Build b;
    TagGroup p(Tag::p());
    constexpr int PAGES = 60;
    for (int page = 0; page < PAGES; ++page) {
        // Build has already opened page 0, so only later rounds close a page and start another.
        if (page > 0) {
            b.page->finish();
            b.pages.push_back(std::make_unique<Page>(b.doc.start_page(200, 200)));
            b.page = b.pages.back().get();
        }
        for (int line = 0; line < 200; ++line) {
            p.push(b.text("page " + std::to_string(page) + " line " + std::to_string(line),
                          static_cast<float>(10 + line % 180)));
        }
    }
    b.tree.children.push_back(std::move(p));
    auto out = b.finish();
    EXPECT_TRUE(out.has_value()) << (out ? "" : to_string(out.error()));
    return out ? *out : std::vector<std::uint8_t>{};
}

TEST(PdfDocument, PagesCompressedMeanwhileGiveTheSameBytes) {
    const auto a = long_pages_bytes();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, long_pages_bytes());
    const std::string s = inflated(a);
    // Numbers restart on each page, so 199 marks the last line of one. Sixty matches show that
    // every page's stream arrived whole, whatever order the compression finished in.
    std::size_t last_marks = 0;
    for (std::size_t at = s.find("/Span <</MCID 199>> BDC"); at != std::string::npos;
         at = s.find("/Span <</MCID 199>> BDC", at + 1)) {
        ++last_marks;
    }
    EXPECT_EQ(last_marks, 60u);
}

// A document with something of every kind the writer writes: pages with text in two fonts,
// headings, a list, links, notes, pictures read only when written (one of which does not
// decode) and a nested outline. `broken` leaves a figure without its text alternative.
struct RichDocument {
    // Alpha 200 gives this picture a soft mask, so it accounts for two image objects in the file.
    std::vector<std::uint8_t> png =
        image::testing::encode_png(64, 48, image::testing::gradient(64, 48, 200));
    // Larger than it is drawn: made smaller and encoded again when written.
    std::vector<std::uint8_t> jpeg = image::testing::encode_jpeg(400, 300, 3);
    // Its header still reads, so it is accepted here and its pixels fail to decode when the file
    // is written.
    std::vector<std::uint8_t> scrambled = image::testing::scrambled_png(
        image::testing::encode_png(32, 32, image::testing::gradient(32, 32, 255)));

    // Leaves the stored pictures untouched, so each call yields an equal document. The tests rely
    // on this to serialise one copy at once and another in steps.
    Build make(bool broken = false) const {
        Build b;
        auto& f = Fixture::get();
        const Image pictures[] = {*Image::from_encoded(png), *Image::from_encoded(jpeg),
                                  *Image::from_encoded(scrambled)};
        constexpr int PAGES = 7;
        for (int page = 0; page < PAGES; ++page) {
            if (page > 0) {
                b.page->finish();
                b.pages.push_back(std::make_unique<Page>(b.doc.start_page(200, 200)));
                b.page = b.pages.back().get();
            }
            const std::string n = std::to_string(page);
            // The first heading is H1 and the rest are H2, because the self-check refuses a
            // document that starts lower or skips a level.
            b.tree.children.push_back(
                group(Tag::heading(page == 0 ? 1 : 2, "Part " + n), {b.text("Part " + n, 20)}));
            TagGroup list(Tag::list(ListNumbering::Decimal));
            for (int item = 0; item < 3; ++item) {
                list.push(group(Tag::simple(TagKind::LI),
                                {group(Tag::simple(TagKind::Lbl), {b.text("1.", 40)}),
                                 group(Tag::simple(TagKind::LBody),
                                       {b.text("item in CFF", f.cff, *f.cff_shaper, 40)})}));
            }
            b.tree.children.push_back(std::move(list));
            // The annotation's handle goes into a Link element below, next to the link's text; the
            // self-check refuses a link that is untagged or tagged elsewhere.
            auto annot = b.page->add_link({{10, 90, 50, 100}, "https://example.org/" + n, "site"});
            b.tree.children.push_back(
                group(Tag::p(), {group(Tag::simple(TagKind::Link), {b.text("link", 100), annot}),
                                 group(Tag::simple(TagKind::Note), {b.text("note", 110)})}));
            auto mc = b.page->surface().start_marked(ContentTag::Content);
            b.page->surface().push_translate(10, 120);
            // Pages 0, 3 and 6 show the PNG, 1 and 4 the JPEG, 2 and 5 the scrambled one. Each
            // picture is drawn more than once but is expected in the file once.
            b.page->surface().draw_image(pictures[page % 3], 40, 30);
            b.page->surface().pop();
            b.page->surface().end_marked();
            b.tree.children.push_back(group(
                broken && page == 5 ? Tag::simple(TagKind::Figure) : Tag::figure("p" + n), {*mc}));
        }
        // Nests up to three levels, with children beside and below each other, so the links
        // between parents, siblings and children are all exercised.
        b.doc.set_outline(
            {{"Part 0",
              0,
              {0, 20},
              {{"Part 1", 1, {0, 20}, {{"Part 2", 2, {0, 20}, {}}}}, {"Part 3", 3, {0, 20}, {}}}},
             {"Part 4", 4, {0, 20}, {{"Part 5", 5, {0, 20}, {}}}},
             {"Part 6", 6, {0, 20}, {}}});
        return b;
    }
};

// The same document serialised in steps, each as small as the writer makes them.
std::expected<std::vector<std::uint8_t>, Error> serialised_in_steps(Build b, std::size_t& steps) {
    // Makes the same preparations as Build::finish(), then hands the document to a Serialiser
    // instead of writing it in one go.
    b.page->finish();
    b.doc.set_tag_tree(std::move(b.tree));
    Serialiser serialiser(std::move(b.doc));
    std::size_t pictures_written = 0;
    std::size_t pages_written = 0;
    steps = 0;
    // The earliest possible time point is a deadline already past, so each call does one smallest
    // piece of work and returns. True means nothing is left, so steps counts the calls before the
    // last one.
    while (!serialiser.continue_serialise(std::chrono::steady_clock::time_point::min())) {
        const SerialiseProgress progress = serialiser.progress();
        EXPECT_FALSE(progress.done);
        // The counts of finished pictures and pages may stand still between two calls but must not
        // fall, and must not exceed their totals.
        EXPECT_GE(progress.pictures_written, pictures_written);
        EXPECT_GE(progress.pages_written, pages_written);
        EXPECT_LE(progress.pictures_written, progress.pictures);
        EXPECT_LE(progress.pages_written, progress.pages);
        pictures_written = progress.pictures_written;
        pages_written = progress.pages_written;
        // Ends the loop if the serialiser stops making progress, so that such a fault shows as a
        // failure and not as a test that hangs.
        if (++steps > 10'000) {
            ADD_FAILURE() << "the serialisation does not end";
            break;
        }
    }
    const SerialiseProgress progress = serialiser.progress();
    EXPECT_TRUE(progress.done);
    return std::move(serialiser).finish();
}

TEST(PdfSerialiser, InStepsWritesTheSameBytes) {
    const RichDocument rich;
    auto at_once = rich.make().finish();
    ASSERT_TRUE(at_once.has_value()) << to_string(at_once.error());
    std::size_t steps = 0;
    auto stepped = serialised_in_steps(rich.make(), steps);
    ASSERT_TRUE(stepped.has_value()) << to_string(stepped.error());
    // Where the calls were interrupted must leave no trace in the file, down to the order of
    // objects and the compressed bytes.
    EXPECT_EQ(*stepped, *at_once);
    // At least a step for each page, picture and structure element.
    EXPECT_GT(steps, 7u + 3u + 7u * 13u);
    const std::string s = inflated(*at_once);
    std::size_t pictures = 0;
    for (std::size_t at = s.find("/Subtype /Image "); at != std::string::npos;
         at = s.find("/Subtype /Image ", at + 1)) {
        ++pictures;
    }
    EXPECT_EQ(pictures, 4u); // the three pictures and the mask of the translucent one
    // The entry named here lies at the third level of the outline, so finding it with a parent
    // shows that nested entries were written as well.
    EXPECT_NE(s.find("/Title (Part 2) /Parent"), std::string::npos);
    EXPECT_NE(s.find("/Type /Outlines /First"), std::string::npos);
}

TEST(PdfSerialiser, InStepsFailsAsAtOnce) {
    const RichDocument rich;
    auto at_once = rich.make(true).finish();
    ASSERT_FALSE(at_once.has_value());
    std::size_t steps = 0;
    // The failure is not reported by the step itself: the loop simply ends, and finish() hands
    // back the error, which has to list the same failures as writing at once.
    auto stepped = serialised_in_steps(rich.make(true), steps);
    ASSERT_FALSE(stepped.has_value());
    EXPECT_EQ(stepped.error().failures, at_once.error().failures);
    EXPECT_EQ(steps, 0u); // the self-check is the first step
}

// One paragraph over many pages whose structure element takes megabytes: it is written, and its
// object stream deflated, a part at a time, and the file is the same.
Build one_long_paragraph() {
    Build b;
    TagGroup p(Tag::p());
    constexpr int PAGES = 100;
    // 100 pages of 2000 marks put 200,000 references into a single structure element. The marks
    // enclose nothing, since only the references matter here.
    constexpr int MARKS = 2000;
    for (int page = 0; page < PAGES; ++page) {
        if (page > 0) {
            b.page->finish();
            b.pages.push_back(std::make_unique<Page>(b.doc.start_page(200, 200)));
            b.page = b.pages.back().get();
        }
        for (int mark = 0; mark < MARKS; ++mark) {
            p.push(*b.page->surface().start_marked(ContentTag::Content));
            b.page->surface().end_marked();
        }
    }
    b.tree.children.push_back(std::move(p));
    return b;
}

TEST(PdfSerialiser, ALongElementInStepsWritesTheSameBytes) {
    auto at_once = one_long_paragraph().finish();
    ASSERT_TRUE(at_once.has_value()) << to_string(at_once.error());
    std::size_t steps = 0;
    auto stepped = serialised_in_steps(one_long_paragraph(), steps);
    ASSERT_TRUE(stepped.has_value()) << to_string(stepped.error());
    EXPECT_EQ(*stepped, *at_once);
    const std::string s = inflated(*at_once);
    // The element names content on its own page by bare number and content elsewhere through a
    // dictionary with a page reference. The last mark of each page, 1999, therefore shows up in
    // that longer form on 99 of the 100 pages.
    std::size_t references = 0;
    for (std::size_t at = s.find(" /MCID 1999>> "); at != std::string::npos;
         at = s.find(" /MCID 1999>> ", at + 1)) {
        ++references;
    }
    EXPECT_EQ(references, 99u); // on every page but the element's own
}

// A picture whose decoding takes long begins a call of its own rather than coming on top of the
// other work of a call.
TEST(PdfSerialiser, ALargePictureBeginsACallOfItsOwn) {
    const auto small = image::testing::encode_png(8, 8, image::testing::gradient(8, 8, 255));
    const auto large = image::testing::encode_jpeg(4500, 4000, 1);
    // Builds the document anew each time because serialising consumes it. b.doc is a member, not a
    // local variable, so returning it without the explicit move would ask for a copy.
    auto make = [&] {
        Build b;
        b.page->surface().start_marked(ContentTag::Artifact);
        b.page->surface().draw_image(*Image::from_encoded(small), 20, 20);
        b.page->surface().draw_image(*Image::from_encoded(large), 30, 20);
        b.page->surface().end_marked();
        b.page->finish();
        b.doc.set_tag_tree(std::move(b.tree));
        return std::move(b.doc);
    };
    auto at_once = make().serialise();
    ASSERT_TRUE(at_once.has_value());
    Serialiser serialiser(make());
    // With an hour to spare the deadline cannot end the first call. It stops after the small
    // picture because the next one, 4500 by 4000 or 18 million pixels, is to begin a call of its
    // own.
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_FALSE(serialiser.continue_serialise(later));
    EXPECT_EQ(serialiser.progress().pictures_written, 1u);
    EXPECT_EQ(serialiser.progress().pictures, 2u);
    // The second call takes the large picture and everything after it, and so reports that the
    // work is done.
    EXPECT_TRUE(serialiser.continue_serialise(later));
    auto stepped = std::move(serialiser).finish();
    ASSERT_TRUE(stepped.has_value());
    EXPECT_EQ(*stepped, *at_once);
}

// A serialisation left unfinished is finished by finish().
TEST(PdfSerialiser, FinishDoesWhatIsLeft) {
    const RichDocument rich;
    auto at_once = rich.make().finish();
    ASSERT_TRUE(at_once.has_value());
    Build b = rich.make();
    b.page->finish();
    b.doc.set_tag_tree(std::move(b.tree));
    Serialiser serialiser(std::move(b.doc));
    // Five of the smallest steps are far fewer than this document takes, so each call returns
    // false and finish() is left with real work.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(serialiser.continue_serialise(std::chrono::steady_clock::time_point::min()));
    }
    auto rest = std::move(serialiser).finish();
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(*rest, *at_once);
}

TEST(PdfDocument, WritesWhatPdfUaNeedsBehindTheCallersBack) {
    const std::string s = inflated(sample_bytes());
    // The texts come from Build's metadata and from sample_bytes(): /T from the heading's title,
    // /Alt from the figure, /SMask from the translucent picture, the /CIDFontType0 and /FontFile3
    // entries from the CFF text. The page streams, font programs and object streams are all
    // searched together after inflating.
    for (const char* want : {"/MarkInfo <</Marked true>>",
                             "/Lang (en)",
                             "/DisplayDocTitle true",
                             "<pdfuaid:part>1</pdfuaid:part>",
                             "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Test",
                             "<dc:language><rdf:Bag><rdf:li>en</rdf:li>",
                             "<xmp:CreatorTool>Lumo Text",
                             "/Creator (Lumo Text)",
                             "/StructTreeRoot",
                             "/ParentTree",
                             "/StructParents 0",
                             "/Pg ",
                             "/S /H1",
                             "/T (Title)",
                             "/Alt (A square)",
                             "/Subtype /Type0",
                             "/Encoding /Identity-H",
                             "/CIDFontType2",
                             "/FontFile2",
                             "/CIDFontType0",
                             "/FontFile3",
                             "/Subtype /OpenType",
                             "/ToUnicode",
                             "/SMask",
                             "/Outlines"}) {
        EXPECT_NE(s.find(want), std::string::npos) << want;
    }
    // Ligatures map to all their characters: DejaVu Sans draws "ffi" and "ff" as one glyph.
    EXPECT_NE(s.find("<006600660069>"), std::string::npos);
    // The text reads "office fluff", so it holds both ligatures; each glyph's code must map to the
    // UTF-16 units of all its letters, or copied text would lose some.
    EXPECT_NE(s.find("<00660066>"), std::string::npos);
}

// Non-stream objects sit in compressed object streams and the cross-reference table is a
// stream; an element refers to marked content on its own page by number, elsewhere by page.
TEST(PdfDocument, ObjectStreamsAndContentReferences) {
    Build b;
    TagGroup p(Tag::p());
    // Two texts on the first page and one on the second, all in one paragraph. Numbering restarts
    // with the page, so the third text is content 0 again.
    p.push(b.text("first", 30));
    p.push(b.text("second", 60));
    b.page->finish();
    b.pages.push_back(std::make_unique<Page>(b.doc.start_page(200, 200)));
    b.page = b.pages.back().get();
    p.push(b.text("third", 30));
    b.tree.children.push_back(std::move(p));
    auto out = b.finish();
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    const std::string raw = as_string(*out);
    EXPECT_NE(raw.find("/Type /ObjStm"), std::string::npos);
    EXPECT_NE(raw.find("/Type /XRef"), std::string::npos);
    // This would be the head of a classic cross-reference table. The closing startxref does not
    // match, since no newline stands before its xref.
    EXPECT_EQ(raw.find("\nxref\n"), std::string::npos);
    EXPECT_EQ(raw.find("/StructElem"), std::string::npos); // only inside object streams
    const std::string s = inflated(*out);
    const std::size_t element = s.find("/S /P ");
    ASSERT_NE(element, std::string::npos);
    // Cuts the element from its type up to the first >> after /K, which closes the first content
    // dictionary. What remains holds the bare numbers 0 and 1 and then the reference to the other
    // page with its own number 0.
    const std::string k = s.substr(element, s.find(">>", s.find("/K [", element)) - element);
    EXPECT_NE(k.find("/K [0 1 <</Type /MCR /Pg "), std::string::npos) << k;
    EXPECT_NE(k.find(" /MCID 0"), std::string::npos) << k;
}

TEST(PdfDocument, GlyphUsedForTwoTextsGetsTwoCodes) {
    // U+00AD is shaped to the space glyph; the same glyph also stands for " ".
    auto& f = Fixture::get();
    // The two font kinds solve the same conflict in different ways, so each is checked for its own
    // solution.
    for (bool cff : {false, true}) {
        Build b;
        TagGroup p(Tag::p());
        if (cff) {
            // The literal is split because a hexadecimal escape takes in as many digits as follow,
            // and the c would become part of it.
            p.push(b.text("a b\xC2\xAD"
                          "c",
                          f.cff, *f.cff_shaper));
        } else {
            p.push(b.text("a b\xC2\xAD"
                          "c"));
        }
        b.tree.children.push_back(std::move(p));
        auto out = b.finish();
        ASSERT_TRUE(out.has_value()) << to_string(out.error());
        const std::string s = inflated(*out);
        EXPECT_NE(s.find("<0020>\n"), std::string::npos) << cff;
        if (cff) {
            // A CFF font's codes are its glyph ids: the second text goes into /ActualText.
            EXPECT_NE(s.find("/ActualText <FEFF00AD>"), std::string::npos);
        } else {
            // The soft hyphen gets a code of its own that maps to U+00AD. Two codes for one glyph
            // rule out the identity mapping, so /CIDToGIDMap has to be a stream.
            EXPECT_NE(s.find("> <00AD>"), std::string::npos);
            EXPECT_NE(s.find("/CIDToGIDMap " /* a stream, not /Identity */), std::string::npos);
            EXPECT_EQ(s.find("/CIDToGIDMap /Identity"), std::string::npos);
        }
    }
}

TEST(PdfDocument, SeveralGlyphsOfOneClusterGetActualText) {
    Build b;
    TagGroup p(Tag::p());
    // A q followed by U+0301, a pair with no precomposed character, so the shaper returns two
    // glyphs for one cluster. The text can then not be split between their codes and is given
    // whole, as the units 0071 and 0301.
    p.push(b.text("q\xCC\x81"));
    b.tree.children.push_back(std::move(p));
    auto out = b.finish();
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    EXPECT_NE(inflated(*out).find("/ActualText <FEFF00710301>"), std::string::npos);
}

TEST(PdfDocument, GlyphPositionsBecomeAdjustmentsAndMoves) {
    auto& f = Fixture::get();
    auto glyphs = f.sans_shaper->shape("AB");
    // Advances are counted in em, so adding 0.1 below means a tenth of the font size, whatever the
    // font's own units are.
    const float natural = f.sans.advance(glyphs[0].id);
    glyphs[0].x_advance = natural + 0.1f; // 0.1 em wider than the font says: -100 in TJ
    glyphs[1].y_offset = 0.5f;            // raised by half an em: a move of its own
    Build b;
    auto mc = b.page->surface().start_marked(ContentTag::Span);
    b.page->surface().draw_glyphs({10, 50}, glyphs, f.sans, "AB", 10);
    b.page->surface().end_marked();
    b.tree.children.push_back(group(Tag::p(), {*mc}));
    auto out = b.finish();
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    const std::string s = inflated(*out);
    // PDF measures from the bottom of the page: y = 50 on a page 200 high becomes 150.
    EXPECT_NE(s.find("1 0 0 1 10 150 Tm"), std::string::npos) << s;
    EXPECT_NE(s.find("> -100"), std::string::npos);
    // The second glyph starts at 10 plus the first one's widened advance times the size 10. Its
    // offset of 0.5 em raises it by 5 points, from 150 to 155.
    const std::string second = "1 0 0 1 " + detail_num(10 + 10 * (natural + 0.1f)) + " 155 Tm";
    EXPECT_NE(s.find(second), std::string::npos) << second;
}

TEST(PdfDocument, FillAndStrokeSettings) {
    Build b;
    auto& s = b.page->surface();
    // An artifact needs no place in the tag tree, so the drawing tests can leave the tree empty
    // and still pass the self-check.
    s.start_marked(ContentTag::Artifact);
    // The opacity of 0.5 cannot be written as an operator in the page stream. It goes into a
    // graphics state, /G0, with /ca 0.5 for the fill and /CA 1 for the opaque stroke.
    s.set_fill(Fill{{255, 0, 0}, 0.5f, FillRule::EvenOdd});
    Stroke stroke;
    stroke.colour = {0, 0, 255};
    stroke.width = 2;
    stroke.cap = LineCap::Round;
    stroke.join = LineJoin::Bevel;
    stroke.dash = Dash{{3, 2}, 1};
    s.set_stroke(stroke);
    // The four numbers are left, top, right and bottom, not a size: with y flipped on the
    // 200-point page, the corners become 10 190, 20 190 and 20 170. Filled by the even-odd rule
    // and stroked, the path ends in B*.
    s.draw_path(Path::rect({10, 10, 20, 30}));
    s.set_fill(std::nullopt);
    s.set_stroke(std::nullopt);
    // With neither fill nor stroke the path is still written, and is ended with n, which paints
    // nothing. Its points flip in the same way, so y = 1 becomes 199.
    s.draw_path(Path().move_to({0, 0}).cubic_to({1, 1}, {2, 2}, {3, 3}));
    s.end_marked();
    auto out = b.finish();
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    const std::string c = inflated(*out);
    for (const char* want :
         {"1 0 0 rg", "/G0 gs", "0 0 1 RG", "2 w", "1 J", "2 j", "[3 2] 1 d", "10 190 m",
          "20 190 l", "20 170 l", "B*", "0 200 m", "1 199 2 198 3 197 c", "n\n", "/ca 0.5 /CA 1"}) {
        EXPECT_NE(c.find(want), std::string::npos) << want;
    }
}

TEST(PdfDocument, MetadataKeepsOnlyWhatXmlCanHold) {
    Build b;
    // Holds markup characters, a control character that XML does not allow and a byte that is not
    // UTF-8. The first are escaped, the second is dropped and the third becomes U+FFFD, the bytes
    // EF BF BD.
    b.doc.set_metadata({"A <b> & \x01title\xFF", "Lumo Text", "de-DE"});
    b.tree.children.push_back(group(Tag::p(), {b.text("x")}));
    auto out = b.finish();
    ASSERT_TRUE(out.has_value());
    // Searched without inflating, so this also shows that the metadata is stored as plain text.
    const std::string s = as_string(*out);
    EXPECT_NE(s.find("x-default\">A &lt;b&gt; &amp; title\xEF\xBF\xBD</rdf:li>"),
              std::string::npos);
    EXPECT_NE(s.find("<rdf:li>de-DE</rdf:li>"), std::string::npos);
}

TEST(PdfDocument, StructureAttributesAndLinks) {
    Build b;
    TagGroup h(Tag::heading(1, ""));
    h.push(b.text("Heading", 20));
    b.tree.children.push_back(std::move(h));
    TagGroup list(Tag::list(ListNumbering::LowerRoman));
    list.push(group(Tag::simple(TagKind::LI),
                    {group(Tag::simple(TagKind::Lbl), {b.text("i.", 40)}),
                     group(Tag::simple(TagKind::LBody), {b.text("item", 40)})}));
    b.tree.children.push_back(std::move(list));
    TagGroup table(Tag::simple(TagKind::Table));
    // A span of 3 has to appear as an attribute together with the scope, both under the owner
    // /Table.
    table.push(group(Tag::simple(TagKind::TR),
                     {group(Tag::header_cell(TableHeaderScope::Column, 3), {b.text("h", 60)})}));
    table.push(group(Tag::simple(TagKind::TR), {group(Tag::data_cell(1, 2), {b.text("d", 80)})}));
    b.tree.children.push_back(std::move(table));
    auto annot =
        b.page->add_link({{10, 90, 50, 100}, "https://example.org/caf\xC3\xA9 x", "the site"});
    b.tree.children.push_back(
        group(Tag::p(), {group(Tag::simple(TagKind::Link), {b.text("link", 100), annot})}));
    // No id is given here, so the writer has to make one up, note-1, and list it in the /IDTree.
    b.tree.children.push_back(group(Tag::simple(TagKind::Note), {b.text("note", 120)}));
    auto out = b.finish();
    ASSERT_TRUE(out.has_value()) << to_string(out.error());
    const std::string s = inflated(*out);
    // Pages and annotations draw their keys in the parent tree from one sequence: the page has 0,
    // so the link annotation carries /StructParent 1.
    for (const char* want :
         {"/ListNumbering /LowerRoman", "/O /Table /Scope /Column /ColSpan 3", "/RowSpan 2",
          "/URI (https://example.org/caf%C3%A9%20x)", "/Contents (the site)", "/Tabs /S",
          "/StructParent 1", "/Type /OBJR", "/S /Note", "/ID (note-1)", "/IDTree"}) {
        EXPECT_NE(s.find(want), std::string::npos) << want;
    }
    // A heading with an empty title has no /T.
    EXPECT_EQ(s.find("/T ()"), std::string::npos);
}

// ---- the self-check ----

struct BrokenCase {
    const char* name;
    // Receives a fresh Build, which has metadata and one empty page, and adds a single fault to
    // it.
    std::function<void(Build&)> build;
    // A part of the expected error text, so the wording around it may change.
    const char* message;
};

// Runs each way of breaking a document through a Build of its own and checks that serialising is
// refused with a message that names the fault. The surroundings are kept valid, for instance by
// tagging all content that is not itself the fault, so that the message can be traced to one
// cause.
TEST(PdfSelfCheck, RefusesBrokenDocumentsNamingTheFault) {
    auto& f = Fixture::get();
    const std::vector<BrokenCase> cases = {
        {"figure without alternative",
         [](Build& b) {
             auto mc = b.page->surface().start_marked(ContentTag::Content);
             b.page->surface().end_marked();
             b.tree.children.push_back(group(Tag::figure(std::nullopt), {*mc}));
         },
         "a Figure has no text alternative"},
        {"blank alternative",
         [](Build& b) {
             // Two blanks are text but say nothing, so they must count as no alternative at all.
             auto mc = b.page->surface().start_marked(ContentTag::Content);
             b.page->surface().end_marked();
             b.tree.children.push_back(group(Tag::figure("  "), {*mc}));
         },
         "a Figure has no text alternative"},
        {"MCID used twice",
         [](Build& b) {
             auto mc = b.text("twice");
             b.tree.children.push_back(group(Tag::p(), {mc}));
             // The same handle is placed in two paragraphs. A piece of content has one parent in
             // the structure, so a second reference cannot be expressed.
             b.tree.children.push_back(group(Tag::p(), {mc}));
         },
         "marked content 0 (MCID) is referenced 2 times"},
        {"MCID never referenced", [](Build& b) { b.text("lost"); },
         "marked content 0 (MCID) is not referenced by the tag tree"},
        {"untagged link",
         [](Build& b) {
             b.page->add_link({{0, 0, 10, 10}, "https://example.org", "example"});
         },
         "link annotation 1 is not in the tag tree (an untagged link)"},
        {"link outside a Link element",
         [](Build& b) {
             auto a = b.page->add_link({{0, 0, 10, 10}, "https://example.org", "example"});
             // The annotation is tagged, unlike in the case before, but its parent is a P, and the
             // message has to tell the two cases apart.
             b.tree.children.push_back(group(Tag::p(), {b.text("x"), a}));
         },
         "link annotation 1 is not inside a Link element"},
        {"link without description",
         [](Build& b) {
             auto a = b.page->add_link({{0, 0, 10, 10}, "https://example.org", ""});
             b.tree.children.push_back(group(Tag::simple(TagKind::Link), {b.text("x"), a}));
         },
         "has no alternate description"},
        {"first heading not H1",
         [](Build& b) { b.tree.children.push_back(group(Tag::heading(2), {b.text("h")})); },
         "the first heading is H2"},
        {"skipped heading level",
         [](Build& b) {
             b.tree.children.push_back(group(Tag::heading(1), {b.text("a", 20)}));
             // Going from H1 to H3 leaves out a level, which is refused even though the document
             // rightly begins with H1.
             b.tree.children.push_back(group(Tag::heading(3), {b.text("b", 40)}));
         },
         "heading levels skip from H1 to H3"},
        {"LI outside L",
         [](Build& b) {
             b.tree.children.push_back(group(Tag::simple(TagKind::LI),
                                             {group(Tag::simple(TagKind::LBody), {b.text("x")})}));
         },
         "an LI element is not inside an L"},
        {"TD directly in a Table",
         [](Build& b) {
             // The cell hangs from the table with no row between them. The element itself is
             // sound, so it is the check on the parent that has to catch this.
             b.tree.children.push_back(
                 group(Tag::simple(TagKind::Table), {group(Tag::data_cell(), {b.text("x")})}));
         },
         "a TD element is not inside a TR"},
        {"P inside an L",
         [](Build& b) {
             // Here the parent check runs the other way: the list is asked what it holds, where
             // the cases above ask an element what it sits in.
             b.tree.children.push_back(
                 group(Tag::list(ListNumbering::Disc), {group(Tag::p(), {b.text("x")})}));
         },
         "an L element holds a P element"},
        {"Lbl inside a Note",
         [](Build& b) {
             b.tree.children.push_back(group(Tag::simple(TagKind::Note),
                                             {group(Tag::simple(TagKind::Lbl), {b.text("1", 20)}),
                                              group(Tag::p(), {b.text("note", 40)})}));
         },
         "an Lbl element is not inside an LI (its parent is a Note)"},
        {"Note ids repeated",
         [](Build& b) {
             Tag n = Tag::simple(TagKind::Note);
             // An id set by the caller is kept as it is, so using it for two notes must be caught.
             n.id = "n1";
             b.tree.children.push_back(group(n, {b.text("a", 20)}));
             b.tree.children.push_back(group(n, {b.text("b", 40)}));
         },
         "two Note elements have the same ID \"n1\""},
        {"no title",
         [](Build& b) {
             // Replaces the metadata set by Build's constructor, leaving the creator and the
             // language in place so that the title is the one thing missing.
             b.doc.set_metadata({"", "Lumo Text", "en"});
         },
         "the document has no title"},
        {"no language",
         [](Build& b) {
             // The tag tree still has its own language from Build's constructor, which does not
             // stand in for that of the document.
             b.doc.set_metadata({"T", "Lumo Text", ""});
         },
         "the document has no language"},
        {"non-finite coordinate",
         [](Build& b) {
             b.page->surface().start_marked(ContentTag::Artifact);
             // NaN cannot be written as a PDF number, and the number formatter would turn it into
             // 0 without a word, so it has to be refused before that.
             b.page->surface().draw_path(Path().move_to({0, 0}).line_to({NAN, 5}));
             b.page->surface().end_marked();
         },
         "not a finite number"},
        {"non-finite glyph advance",
         [&f](Build& b) {
             auto glyphs = f.sans_shaper->shape("x");
             glyphs[0].x_advance = INFINITY;
             b.page->surface().start_marked(ContentTag::Artifact);
             b.page->surface().draw_glyphs({0, 10}, glyphs, f.sans, "x", 10);
             b.page->surface().end_marked();
         },
         "not a finite number"},
        {"glyph 0",
         [&f](Build& b) {
             std::vector<Glyph> glyphs = {{0, 0, 1, 0.5f, 0, 0, 0}};
             b.page->surface().start_marked(ContentTag::Artifact);
             b.page->surface().draw_glyphs({0, 10}, glyphs, f.sans, "x", 10);
             b.page->surface().end_marked();
         },
         "glyph 0 of font DejaVuSans is .notdef"},
        {"glyph past the font",
         [&f](Build& b) {
             // Ids run from 0 to glyph_count() - 1, so the count itself is the first id that does
             // not exist.
             std::vector<Glyph> glyphs = {{f.sans.glyph_count(), 0, 1, 0.5f, 0, 0, 0}};
             b.page->surface().start_marked(ContentTag::Artifact);
             b.page->surface().draw_glyphs({0, 10}, glyphs, f.sans, "x", 10);
             b.page->surface().end_marked();
         },
         "is past the font's last glyph"},
        {"drawing outside marked content",
         [](Build& b) {
             b.page->surface().draw_path(Path::rect({0, 0, 5, 5}));
         },
         "a path drawn outside marked content"},
        {"nested marked content",
         [](Build& b) {
             // The second start is the fault. One end is enough for both, because the inner start
             // does not open anything.
             b.page->surface().start_marked(ContentTag::Artifact);
             b.page->surface().start_marked(ContentTag::Artifact);
             b.page->surface().end_marked();
         },
         "marked content started inside other marked content"},
        {"marked content left open",
         [](Build& b) { b.page->surface().start_marked(ContentTag::Artifact); },
         "marked content was left open"},
        {"outline to a missing page",
         [](Build& b) {
             // The index 3 means the fourth page, which is how the message counts, and the
             // document has one.
             b.doc.set_outline({{"x", 3, {0, 0}, {}}});
         },
         "points at page 4, which does not exist"},
        {"handle of content never drawn",
         [](Build& b) {
             // A handle made by hand for content 7 on page index 0. Nothing was drawn there, so
             // the tree points at content that does not exist.
             b.tree.children.push_back(group(Tag::p(), {ContentHandle{0, 7}}));
         },
         "refers to marked content 7 on page 1, which was never drawn"},
    };
    for (const auto& c : cases) {
        Build b;
        c.build(b);
        auto out = b.finish();
        ASSERT_FALSE(out.has_value()) << c.name;
        const std::string text = to_string(out.error());
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    }
}

TEST(PdfSelfCheck, NamesEveryFailure) {
    Build b;
    // Three faults at once: no title, no language and a text missing from the tree. The check must
    // collect them all and not stop at the first; the empty creator is not counted as one.
    b.doc.set_metadata({"", "", ""});
    b.text("lost");
    auto out = b.finish();
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().failures.size(), 3u) << to_string(out.error());
}

// ---- fonts ----

// A minimal sfnt with the given tables (head and maxp filled in from the arguments).
std::shared_ptr<const std::vector<std::uint8_t>> fake_font(std::uint16_t upem, std::uint16_t glyphs,
                                                           std::vector<std::string> extra) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tables;
    // The head table is 54 bytes long. Only its magic number at 12 and unitsPerEm at 18, high byte
    // first, are filled in; the rest stays zero.
    std::vector<std::uint8_t> head(54, 0);
    head[12] = 0x5F;
    head[13] = 0x0F;
    head[14] = 0x3C;
    head[15] = 0xF5; // magic number
    head[18] = static_cast<std::uint8_t>(upem >> 8);
    head[19] = static_cast<std::uint8_t>(upem);
    tables.emplace_back("head", head);
    // The short form of maxp, version 0.5, is six bytes: the version and then the number of
    // glyphs.
    std::vector<std::uint8_t> maxp = {
        0, 0, 0x50, 0, static_cast<std::uint8_t>(glyphs >> 8), static_cast<std::uint8_t>(glyphs)};
    tables.emplace_back("maxp", maxp);
    for (auto& tag : extra) {
        tables.emplace_back(tag, std::vector<std::uint8_t>(16, 0));
    }
    // The table directory has to be ordered by tag, and pairs sort by their first member, the tag.
    std::sort(tables.begin(), tables.end());
    std::vector<std::uint8_t> out = {0, 1, 0, 0, 0, static_cast<std::uint8_t>(tables.size()),
                                     0, 0, 0, 0, 0, 0};
    // Offsets count from the start of the file, past the 12-byte header and 16 bytes for each
    // directory record: with four tables the first one begins at 76.
    std::size_t offset = 12 + 16 * tables.size();
    std::vector<std::uint8_t> body;
    auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 3; i >= 0; --i) {
            v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        }
    };
    for (auto& [tag, data] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        // The checksum is left at 0. The sound font at the end of the test that uses this is
        // accepted all the same.
        put32(out, 0);
        put32(out, static_cast<std::uint32_t>(offset + body.size()));
        put32(out, static_cast<std::uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        // Each table starts on a multiple of four, so maxp's 6 bytes take up 8, while the
        // directory keeps the true length written above.
        while (body.size() % 4 != 0) {
            body.push_back(0);
        }
    }
    out.insert(out.end(), body.begin(), body.end());
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

TEST(PdfFont, RefusesFacesThatCannotBeEmbedded) {
    struct Case {
        const char* name;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        std::uint32_t index;
        FontError want;
    };
    // Each face differs from an acceptable one in one respect, and the error has to name that
    // respect. A file with a single face has only index 0, so asking for 1 counts as unreadable.
    const std::vector<Case> cases = {
        {"garbage", std::make_shared<const std::vector<std::uint8_t>>(64, 7), 0,
         FontError::Unreadable},
        {"empty", std::make_shared<const std::vector<std::uint8_t>>(), 0, FontError::Unreadable},
        {"index past the file", font_bytes(pdf::testing::dejavu_sans), 1, FontError::Unreadable},
        {"unitsPerEm 0", fake_font(0, 5, {"glyf", "loca"}), 0, FontError::ZeroUnitsPerEm},
        {"no glyphs", fake_font(1000, 0, {"glyf", "loca"}), 0, FontError::NoGlyphs},
        {"no outlines", fake_font(1000, 5, {}), 0, FontError::NoOutlines},
        {"CFF2", fake_font(1000, 5, {"CFF2"}), 0, FontError::Cff2Outlines},
        {"colour bitmaps only", fake_font(1000, 5, {"CBDT", "CBLC"}), 0,
         FontError::BitmapOrSvgOnly},
        {"SVG only", fake_font(1000, 5, {"SVG "}), 0, FontError::BitmapOrSvgOnly},
    };
    for (const auto& c : cases) {
        auto font = Font::from_bytes(c.bytes, c.index);
        ASSERT_FALSE(font.has_value()) << c.name;
        EXPECT_EQ(font.error(), c.want) << c.name;
    }
    // The counterpart to the cases above: the same made-up font with outline tables and sensible
    // numbers is accepted, so the refusals are due to what was changed.
    EXPECT_TRUE(Font::from_bytes(fake_font(1000, 5, {"glyf", "loca"}), 0).has_value());
}

TEST(PdfFont, DamagedFacesNeverCrash) {
    for (const char* path : {pdf::testing::nimbus_sans, pdf::testing::dejavu_sans}) {
        const auto original = font_bytes(path);
        // A fixed seed gives the same damage in each run, so a crash can be repeated. The
        // generator lets its 32 bits overflow and drops the low eight, which vary least.
        std::uint32_t seed = 99;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int round = 0; round < 40; ++round) {
            // A copy, because the bytes from font_bytes() are shared with every other test.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(*original);
            // Damage the table directory or the first kilobytes, where the tables begin.
            for (int k = 0; k < 4; ++k) {
                (*bytes)[next() % std::min<std::size_t>(bytes->size(), 4096)] =
                    static_cast<std::uint8_t>(next());
            }
            auto font = Font::from_bytes(bytes, 0);
            if (!font) {
                continue;
            }
            Build b;
            std::vector<Glyph> glyphs;
            // Starts at 1, since glyph 0 would be refused before the damaged outlines are read,
            // and stops at 39 or at the font's last glyph.
            for (std::uint32_t g = 1; g < std::min<std::uint32_t>(font->glyph_count(), 40); ++g) {
                glyphs.push_back({g, 0, 1, 0.5f, 0, 0, 0});
            }
            auto mc = b.page->surface().start_marked(ContentTag::Span);
            b.page->surface().draw_glyphs({0, 20}, glyphs, *font, "x", 10);
            b.page->surface().end_marked();
            b.tree.children.push_back(group(Tag::p(), {*mc}));
            (void)b.finish(); // written or refused, but no crash
        }
    }
}

TEST(PdfFont, ReadsTrueTypeAndCffFaces) {
    auto& f = Fixture::get();
    EXPECT_FALSE(f.sans.is_cff());
    EXPECT_TRUE(f.cff.is_cff());
    EXPECT_EQ(f.sans.units_per_em(), 2048u);
    EXPECT_EQ(f.sans.postscript_name(), "DejaVuSans");
    EXPECT_GT(f.sans.glyph_count(), 1000u);
    // An M is more than half an em wide. A width in font units would pass as well, so the exact
    // scale is left to the glyph position test.
    EXPECT_GT(f.sans.advance(f.sans_shaper->shape("M")[0].id), 0.5f);
}

// A CID-keyed CFF face from an OpenType collection (its glyphs are addressed by CID).
// Runs where fonts-noto-cjk is installed; the face is too large to ship as a fixture.
TEST(PdfFont, CidKeyedCffFaceFromACollection) {
    const char* path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    auto bytes = pdf::testing::read_file(path);
    if (!bytes) {
        GTEST_SKIP() << path << " is not installed";
    }
    // Two faces of the same collection, so that a reader which ignores the index and takes the
    // first face has a chance to be noticed.
    for (std::uint32_t index : {0u, 2u}) {
        auto font = Font::from_bytes(bytes, index);
        ASSERT_TRUE(font.has_value());
        EXPECT_TRUE(font->is_cff());
        // Built with the same index as the font; glyph ids from another face would not have to
        // match.
        pdf::testing::Shaper shaper(bytes, index);
        Build b;
        const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text";
        b.tree.children.push_back(group(Tag::p(), {b.text(text, *font, shaper)}));
        auto out = b.finish();
        ASSERT_TRUE(out.has_value()) << to_string(out.error());
        const std::string s = inflated(*out);
        // U+65E5 is the first character of the text, the bytes E6 97 A5. Its code must lead back
        // to it although the glyph is found through a CID.
        EXPECT_NE(s.find("> <65E5>"), std::string::npos);
        EXPECT_NE(s.find("/CIDFontType0"), std::string::npos);
    }
}

// ---- pictures ----

TEST(PdfImage, ConstructorsReturnThePixelSizeOrFail) {
    auto png =
        Image::from_png(image::testing::encode_png(5, 3, image::testing::gradient(5, 3, 255)));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width(), 5u);
    EXPECT_EQ(png->height(), 3u);
    auto gif = Image::from_gif(image::testing::encode_gif(6, 4));
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->width(), 6u);
    auto webp =
        Image::from_webp(image::testing::encode_webp(7, 2, image::testing::gradient(7, 2, 255)));
    ASSERT_TRUE(webp.has_value());
    EXPECT_EQ(webp->height(), 2u);
    // One, three and four components are grey, RGB and CMYK, the kinds that the pass-through test
    // below expects to keep their colour space.
    for (int components : {1, 3, 4}) {
        auto jpg = Image::from_jpeg(image::testing::encode_jpeg(9, 4, components));
        ASSERT_TRUE(jpg.has_value()) << components;
        EXPECT_EQ(jpg->width(), 9u);
    }
    // Begins with the two bytes that open each JPEG file, so the JPEG reader has to look further
    // than the signature to refuse it.
    const std::vector<std::uint8_t> junk = {0xFF, 0xD8, 1, 2, 3};
    EXPECT_FALSE(Image::from_jpeg(junk).has_value());
    EXPECT_FALSE(Image::from_png(junk).has_value());
    EXPECT_FALSE(Image::from_gif(junk).has_value());
    EXPECT_FALSE(Image::from_webp(junk).has_value());
}

TEST(PdfImage, JpegPassesThroughWithItsColourSpace) {
    struct Case {
        int components;
        const char* space;
    };
    for (const Case c : {Case{1, "/DeviceGray"}, Case{3, "/DeviceRGB"}, Case{4, "/DeviceCMYK"}}) {
        const auto jpg = image::testing::encode_jpeg(9, 4, c.components);
        Build b;
        auto mc = b.page->surface().start_marked(ContentTag::Artifact);
        b.page->surface().draw_image(*Image::from_jpeg(jpg), 20, 10);
        b.page->surface().end_marked();
        (void)mc;
        auto out = b.finish();
        ASSERT_TRUE(out.has_value()) << to_string(out.error());
        // Image dictionaries belong to streams and so are not packed into object streams, which is
        // why the raw file can be searched.
        const std::string s = as_string(*out);
        EXPECT_NE(s.find(std::string("/ColorSpace ") + c.space), std::string::npos);
        EXPECT_NE(s.find("/DCTDecode"), std::string::npos);
        // The whole JPEG must occur in the file byte for byte, which shows that it was not decoded
        // and encoded again.
        EXPECT_NE(s.find(std::string(jpg.begin(), jpg.end())), std::string::npos);
        // Adobe CMYK is stored inverted.
        EXPECT_EQ(s.find("/Decode [1 0 1 0 1 0 1 0]") != std::string::npos, c.components == 4);
    }
}

// The file of one page that draws `img` as an artifact; empty when it could not be written.
std::string pdf_drawing(const Image& img) {
    Build b;
    b.page->surface().start_marked(ContentTag::Artifact);
    b.page->surface().draw_image(img, 20, 10);
    b.page->surface().end_marked();
    auto out = b.finish();
    return out ? as_string(*out) : std::string();
}

TEST(PdfImage, ArithmeticCodedJpegIsStoredAsPixels) {
    const auto jpg = image::testing::encode_jpeg(9, 4, 3, true);
    // Makes sure that the sample really is arithmetic-coded; otherwise the checks below would say
    // nothing about that case.
    ASSERT_TRUE(image::read_jpeg_info(jpg)->arithmetic);
    auto img = Image::from_jpeg(jpg);
    ASSERT_TRUE(img.has_value());
    const std::string s = pdf_drawing(*img);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.find("/DCTDecode"), std::string::npos);
    EXPECT_NE(s.find("/Subtype /Image /Width 9 /Height 4 /BitsPerComponent 8 /ColorSpace "
                     "/DeviceRGB /Filter /FlateDecode"),
              std::string::npos);
}

// The offset of the JPEG marker (FF xx) in `jpg`, found by walking its segments.
std::size_t jpeg_segment(const std::vector<std::uint8_t>& jpg, std::uint8_t marker) {
    // Starts behind the two-byte opening marker. Each segment is FF, its marker and a two-byte
    // length that counts itself but not the marker, so a length of 16 moves on by 18. If the
    // marker is missing, the result lies near or past the end, which the caller has to check.
    std::size_t at = 2;
    while (at + 4 < jpg.size() && jpg[at + 1] != marker) {
        at += 2 + ((std::size_t{jpg[at + 2]} << 8) | jpg[at + 3]);
    }
    return at;
}

TEST(PdfImage, JpegThatDoesNotDecodeIsRefused) {
    // Its header reads, but its frame names a quantisation table it never defines, so no reader
    // can decode it; it used to be passed through into a PDF that qpdf --check rejects (found by
    // fuzzing).
    auto jpg = image::testing::encode_jpeg(16, 16, 3);
    const std::size_t sof = jpeg_segment(jpg, 0xC0);
    ASSERT_LT(sof + 12, jpg.size());
    // Counted from the frame marker: two bytes of marker, two of length, one of precision, four of
    // height and width, one for the number of components, then the first component's id and
    // sampling. Byte 12 is therefore its table selector.
    jpg[sof + 12] = 3; // the first component's table selector
    // The header must still read, so that the refusal below comes from trying to decode and not
    // from parsing the header.
    ASSERT_TRUE(image::read_jpeg_info(jpg).has_value());
    auto img = Image::from_jpeg(jpg);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error(), ImageError::Malformed);
}

TEST(PdfImage, DamagedJpegIsStoredAsPixels) {
    // Cut in mid-scan: libjpeg fills in the rest, but other readers need not.
    auto jpg = image::testing::encode_jpeg(32, 32, 3);
    // Takes away the last 40 bytes, the end marker among them, while the header stays whole.
    jpg.resize(jpg.size() - 40);
    auto img = Image::from_jpeg(jpg);
    ASSERT_TRUE(img.has_value());
    const std::string s = pdf_drawing(*img);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.find("/DCTDecode"), std::string::npos);
    EXPECT_NE(s.find("/Width 32 /Height 32 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter "
                     "/FlateDecode"),
              std::string::npos);
}

TEST(PdfImage, OpaquePicturesHaveNoSoftMask) {
    // Runs once opaque and once nearly transparent; the comparisons with alpha != 255 then expect
    // opposite answers from the two rounds.
    for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{10}}) {
        Build b;
        b.page->surface().start_marked(ContentTag::Artifact);
        auto img = Image::from_png(
            image::testing::encode_png(4, 4, image::testing::gradient(4, 4, alpha)));
        b.page->surface().draw_image(*img, 20, 10);
        b.page->surface().draw_image(*img, 20, 10); // the same picture is written once
        b.page->surface().end_marked();
        auto out = b.finish();
        ASSERT_TRUE(out.has_value());
        const std::string s = as_string(*out);
        EXPECT_EQ(s.find("/SMask") != std::string::npos, alpha != 255);
        // Looks for a second image of the same width. The opaque picture has none although it is
        // drawn twice, and the translucent one has its mask.
        EXPECT_EQ(s.find("/Subtype /Image /Width 4", s.find("/Subtype /Image /Width 4") + 1) !=
                      std::string::npos,
                  alpha != 255); // only the mask is a second image
    }
}

// The image dictionaries of a written file, in order: "/Width W /Height H ..." up to the stream.
std::vector<std::string> image_dicts(const std::string& pdf) {
    std::vector<std::string> out;
    for (std::size_t at = pdf.find("/Subtype /Image "); at != std::string::npos;
         at = pdf.find("/Subtype /Image ", at + 1)) {
        // Skips the 16 characters of the search text and stops where the stream begins. A nested
        // dictionary does not end the copy early, because its >> is not followed by the stream
        // keyword.
        out.push_back(pdf.substr(at + 16, pdf.find(">>\nstream\n", at) - at - 16));
    }
    return out;
}

// The file of one page that draws `img` as an artifact at each of `sizes` (points).
std::string pdf_drawing_at(const Image& img, std::initializer_list<std::pair<float, float>> sizes) {
    // All sizes are drawn on one page from the same Image, so the writer sees each of them before
    // it settles on one pixel size.
    Build b;
    b.page->surface().start_marked(ContentTag::Artifact);
    for (auto [w, h] : sizes) {
        b.page->surface().draw_image(img, w, h);
    }
    b.page->surface().end_marked();
    auto out = b.finish();
    return out ? as_string(*out) : std::string();
}

TEST(PdfEncodedImage, IsWrittenAtMost300DpiOfItsLargestDrawnSize) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes png =
        image::testing::encode_png(2000, 1000, image::testing::gradient(2000, 1000, 255));
    const Bytes clear =
        image::testing::encode_png(800, 400, image::testing::gradient(800, 400, 90));
    const Bytes small =
        image::testing::encode_png(200, 100, image::testing::gradient(200, 100, 255));
    const Bytes big_jpg = image::testing::encode_jpeg(1600, 800, 3);
    const Bytes grey_jpg = image::testing::encode_jpeg(1600, 800, 1);
    const Bytes cmyk_jpg = image::testing::encode_jpeg(1600, 800, 4);
    const Bytes small_jpg = image::testing::encode_jpeg(200, 100, 3);
    const Bytes gif = image::testing::encode_gif(1200, 600);
    const Bytes png16 = image::testing::encode_png_as(
        1200, 600, image::testing::gradient(1200, 600, 255), 16, false);
    const Bytes interlaced =
        image::testing::encode_png_as(1200, 600, image::testing::gradient(1200, 600, 255), 8, true);
    const Bytes webp =
        image::testing::encode_webp(1200, 600, image::testing::gradient(1200, 600, 255));
    struct Case {
        const char* name;
        const Bytes* bytes;
        std::initializer_list<std::pair<float, float>> drawn;
        std::string dict; // how the picture's dictionary begins
    };
    // At 300 dpi a length of 72 points, one inch, is worth 300 pixels. Drawn at several sizes, the
    // largest decides: 144 by 72 points gives 600 by 300. Width and height are limited separately,
    // so a stretched picture changes its proportions, and one with fewer pixels than the limit,
    // such as 200 by 100, is not enlarged. A CMYK JPEG that is made smaller comes out as RGB.
    const Case cases[] = {
        // One inch by half an inch: 300 x 150 pixels.
        {"png",
         &png,
         {{72, 36}},
         "/Width 300 /Height 150 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode"},
        {"png drawn twice", &png, {{72, 36}, {144, 72}, {36, 18}}, "/Width 600 /Height 300 "},
        {"png drawn stretched", &png, {{72, 72}}, "/Width 300 /Height 300 "},
        {"png with alpha",
         &clear,
         {{72, 36}},
         "/Width 300 /Height 150 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode "
         "/DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 300 >> /SMask"},
        {"small png", &small, {{72, 36}}, "/Width 200 /Height 100 "},
        // Made smaller, a JPEG is stored as JPEG again.
        {"large jpeg",
         &big_jpg,
         {{72, 36}},
         "/Width 300 /Height 150 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode"},
        {"large grey jpeg",
         &grey_jpg,
         {{72, 36}},
         "/Width 300 /Height 150 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode"},
        {"large cmyk jpeg",
         &cmyk_jpg,
         {{72, 36}},
         "/Width 300 /Height 150 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode"},
        {"small jpeg",
         &small_jpg,
         {{72, 36}},
         "/Width 200 /Height 100 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode"},
        {"gif", &gif, {{72, 36}}, "/Width 300 /Height 150 "},
        {"16-bit png",
         &png16,
         {{72, 36}},
         "/Width 300 /Height 150 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode"},
        {"interlaced png", &interlaced, {{72, 36}}, "/Width 300 /Height 150 "},
        {"webp", &webp, {{72, 36}}, "/Width 300 /Height 150 "},
    };
    for (const Case& c : cases) {
        auto img = Image::from_encoded(*c.bytes);
        ASSERT_TRUE(img.has_value()) << c.name;
        const std::string s = pdf_drawing_at(*img, c.drawn);
        ASSERT_FALSE(s.empty()) << c.name;
        const std::vector<std::string> dicts = image_dicts(s);
        ASSERT_FALSE(dicts.empty()) << c.name;
        // The picture's own dictionary is expected first, with its mask, where there is one,
        // somewhere after it. Comparing just the beginning lets a case leave open what it does not
        // care about.
        EXPECT_TRUE(dicts[0].starts_with(c.dict)) << c.name << ": " << dicts[0];
        EXPECT_FALSE(img->unreadable()) << c.name;
    }
    // The small JPEG passes through unchanged.
    const std::string passed = pdf_drawing_at(*Image::from_encoded(small_jpg), {{72, 36}});
    // Finding all its bytes in the file rules out that it was encoded again at the same size,
    // which the dictionary alone would not show.
    EXPECT_NE(passed.find(std::string(small_jpg.begin(), small_jpg.end())), std::string::npos);
}

TEST(PdfEncodedImage, ReadsItsHeaderFirstAndStandsInGreyWhenItsPixelsDoNotDecode) {
    const auto png = image::testing::scrambled_png(
        image::testing::encode_png(64, 64, image::testing::gradient(64, 64, 255)));
    auto img = Image::from_encoded(png);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width(), 64u);
    // Nothing has been decoded yet, so the damage is still unknown; the flag turns true once the
    // picture has been written.
    EXPECT_FALSE(img->unreadable());
    for (auto drawn : {std::pair<float, float>{10, 10}, std::pair<float, float>{100, 100}}) {
        const std::string s = pdf_drawing_at(*img, {drawn});
        ASSERT_FALSE(s.empty());
        const std::vector<std::string> dicts = image_dicts(s);
        ASSERT_EQ(dicts.size(), 1u);
        EXPECT_TRUE(dicts[0].starts_with("/Width 1 /Height 1 ")) << dicts[0];
        EXPECT_TRUE(img->unreadable());
    }
    // Cut short in its data: what the header shows to be too short for the picture is refused at
    // once, the rest is written grey.
    const auto whole = image::testing::encode_png(64, 64, image::testing::gradient(64, 64, 255));
    // The shortest cut of 40 bytes still holds the 8-byte PNG signature and the 25-byte header
    // chunk, so the size can be read while the pixel data is missing.
    for (const std::size_t keep : {whole.size() - 20, whole.size() / 2, std::size_t{40}}) {
        const std::vector<std::uint8_t> cut(whole.begin(),
                                            whole.begin() + static_cast<std::ptrdiff_t>(keep));
        auto read = Image::from_encoded(cut);
        if (!read) {
            continue;
        }
        const std::vector<std::string> dicts = image_dicts(pdf_drawing_at(*read, {{10, 10}}));
        ASSERT_EQ(dicts.size(), 1u) << keep;
        EXPECT_TRUE(dicts[0].starts_with("/Width 1 /Height 1 ")) << keep << ": " << dicts[0];
        EXPECT_TRUE(read->unreadable()) << keep;
    }
    // What the header alone refuses is refused at once.
    const std::vector<std::uint8_t> junk(64, 7);
    EXPECT_FALSE(Image::from_encoded(junk).has_value());
    std::vector<std::uint8_t> huge =
        image::testing::encode_png(8, 8, image::testing::gradient(8, 8, 255));
    // In a PNG the width takes bytes 16 to 19 and the height 20 to 23, high byte first. Setting
    // the second byte of each turns 8 into 0x7F0008. The limit has to act on the header, before
    // memory for such a picture is asked for.
    huge[17] = 0x7F; // 8 million pixels wide and high
    huge[21] = 0x7F;
    EXPECT_EQ(Image::from_encoded(huge).error(), ImageError::TooLarge);
}

// The stream of the image object whose dictionary begins with `dict`, inflated and with the
// PNG filters of its rows undone (rows of `row_bytes`, `channels` bytes a pixel).
std::vector<std::uint8_t> image_rows(const std::string& pdf, const std::string& dict,
                                     std::size_t row_bytes, std::size_t channels) {
    const std::size_t at = pdf.find(dict);
    const std::size_t data = pdf.find(">>\nstream\n", at) + 10;
    const std::string raw = pdf.substr(data, pdf.find("\nendstream", data) - data);
    // Room for fifty times the compressed size. If that were too little, uncompress would return
    // an error and the check on Z_OK would report it.
    std::vector<std::uint8_t> filtered(raw.size() * 50 + 1024);
    uLongf length = filtered.size();
    EXPECT_EQ(uncompress(filtered.data(), &length, reinterpret_cast<const Bytef*>(raw.data()),
                         raw.size()),
              Z_OK);
    filtered.resize(length);
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> above(row_bytes, 0);
    // Each stored row is one filter byte followed by row_bytes of data, hence the step of
    // row_bytes + 1; an incomplete row at the end is left out.
    for (std::size_t start = 0; start + row_bytes + 1 <= filtered.size(); start += row_bytes + 1) {
        EXPECT_EQ(filtered[start], 4); // Paeth
        std::vector<std::uint8_t> row(row_bytes);
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // a is the same channel of the pixel to the left, b the byte above and c the one above
            // and to the left. Outside the picture they count as 0, which the zeroed first row
            // above provides for b and c.
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = above[i];
            const int c = i >= channels ? above[i - channels] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a);
            const int pb = std::abs(p - b);
            const int pc = std::abs(p - c);
            // Takes whichever neighbour is nearest to a + b - c, with ties going to a and then to
            // b. With a = 10, b = 20 and c = 15 the estimate is 15, so c is chosen.
            const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            // The filter stored a difference modulo 256, so the sum is cut back to one byte.
            row[i] = static_cast<std::uint8_t>(filtered[start + 1 + i] + predicted);
        }
        rows.insert(rows.end(), row.begin(), row.end());
        // The next row is predicted from restored bytes, not from the filtered ones.
        above = row;
    }
    return rows;
}

TEST(PdfEncodedImage, FilteredRowsReadBackAsThePicture) {
    // An odd width that differs from the height, so a mistake in the row length or a swap of the
    // two cannot go unnoticed.
    const std::uint32_t w = 37;
    const std::uint32_t h = 11;
    std::vector<std::uint8_t> px = image::testing::gradient(w, h, 255);
    for (std::size_t i = 3; i < px.size(); i += 4) {
        // Gives neighbouring pixels different alpha, 21, 49, 77 and so on, so the mask has real
        // content for its filter to work on.
        px[i] = static_cast<std::uint8_t>(i * 7 % 256);
    }
    const auto png = image::testing::encode_png(w, h, px);
    // The reference is what the decoder makes of the PNG, not the array it was encoded from, so
    // the comparison covers just the path into the PDF.
    const auto decoded = image::decode(png);
    ASSERT_TRUE(decoded.has_value());
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> alpha;
    for (std::size_t i = 0; i < decoded->pixels.size(); ++i) {
        (i % 4 == 3 ? alpha : rgb).push_back(decoded->pixels[i]);
    }
    // 100 points allow about 417 pixels, more than either side has, so the picture is not
    // resampled and can be compared exactly.
    const std::string s = pdf_drawing_at(*Image::from_encoded(png), {{100, 100}});
    const std::string size = "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
    EXPECT_EQ(image_rows(s,
                         "/Subtype /Image " + size + " /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                         w * 3, 3),
              rgb);
    // The mask is an image of the same size with one byte a pixel, so a row has w bytes and the
    // left neighbour is a single byte away.
    EXPECT_EQ(image_rows(s,
                         "/Subtype /Image " + size + " /BitsPerComponent 8 /ColorSpace /DeviceGray",
                         w, 1),
              alpha);
}

} // namespace
