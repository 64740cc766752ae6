// The export's layout model: paragraphs and runs, lists, frames, tables, notes, picture paths,
// and the limits that keep hostile documents finite.

#include "image/image.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-pdf/model.hpp"
#include "odf_document.hpp"
#include "test_pictures.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace lumo::pdf {

using model::Block;
using model::Model;
using model::ParagraphBlock;
using qelt_test::make_document;
using qelt_test::OdfText;

namespace {

// Copies byte for byte, zero bytes included, because the string is built from a range and not from
// a C string. The document parts in these tests are passed as strings.
std::string bytes(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Pictures of each kind (2 × 1 PNG, 3 × 1 JPEG, 4 × 1 GIF, 5 × 1 WebP), a PNG whose header is
// cut short and one whose header claims 20000 × 20000 pixels.
using namespace image::testing;
// Each kind has a width of its own, so a test can tell from the width alone which picture was
// chosen.
const std::string PNG = bytes(encode_png(2, 1, gradient(2, 1, 255)));
const std::string JPEG = bytes(encode_jpeg(3, 1, 3));
const std::string GIF = bytes(encode_gif(4, 1));
const std::string WEBP = bytes(encode_webp(5, 1, gradient(5, 1, 255)));
// Cuts inside the header chunk: 8 bytes of signature and 8 of chunk length and type leave 2 of the
// 4 width bytes. `PNG` has to be defined above this line, as the constants are initialised in
// order.
const std::string BROKEN_PNG = PNG.substr(0, 18);
// The length is passed because the literal holds zero bytes; without it the string would end at
// the first of them.
const std::string HUGE_PNG(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x4e\x20\x00\x00\x4e\x20\x08\x02\x00\x00\x00\x6c"
    "\x12\xd1\x6e\x00\x00\x00\x0bIDAT\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01\x7f\x80\x74\x5e"
    "\x00\x00\x00\x00IEND\xae\x42\x60\x82",
    68);

// Styles that `build` puts into each document, looked up by name in the test bodies. "Bold" and
// "Bold2" say the same thing in two ways, to test that styles are compared by value. A name may
// recur in `LIST_STYLES`, as "Shown" does, since list styles are a separate kind.
const std::string STYLES =
    R"(<style:style style:name="Up" style:family="text"><style:text-properties fo:text-transform="uppercase"/></style:style>)"
    R"(<style:style style:name="Low" style:family="text"><style:text-properties fo:text-transform="lowercase"/></style:style>)"
    R"(<style:style style:name="Bold" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>)"
    R"(<style:style style:name="Bold2" style:family="text"><style:text-properties fo:font-weight="700"/></style:style>)"
    R"(<style:style style:name="Sup" style:family="text"><style:text-properties style:text-position="super 58%"/></style:style>)"
    R"(<style:style style:name="Sub" style:family="text"><style:text-properties style:text-position="sub 58%"/></style:style>)"
    R"(<style:style style:name="Ten" style:family="text"><style:text-properties fo:font-size="1000%"/></style:style>)"
    R"(<style:style style:name="Big" style:family="paragraph"><style:text-properties fo:font-size="150%"/></style:style>)"
    R"(<style:style style:name="Huge" style:family="paragraph"><style:paragraph-properties fo:line-height="3e38pt" fo:margin-left="1e30pt" fo:text-indent="-1e30pt" fo:border="1e30pt solid #ff0000"/><style:text-properties fo:font-size="1e38pt"/></style:style>)"
    R"(<style:style style:name="Spaced" style:family="paragraph"><style:paragraph-properties fo:margin-left="1in" fo:margin-right="2pt" fo:margin-top="3pt" fo:margin-bottom="4pt" fo:text-indent="-5pt" fo:text-align="center" fo:break-before="page" fo:break-after="column" fo:line-height="120%" fo:background-color="#00ff00"/><style:text-properties fo:color="#ff0000" style:font-name="Serif Face"/></style:style>)"
    R"(<style:style style:name="Hidden" style:family="text"><style:text-properties text:display="none"/></style:style>)"
    R"(<style:style style:name="Shown" style:family="text"><style:text-properties text:display="true"/></style:style>)"
    R"(<style:style style:name="HiddenPara" style:family="paragraph"><style:text-properties text:display="none"/></style:style>)"
    R"(<style:style style:name="RightToLeft" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb"/></style:style>)"
    R"(<style:style style:name="Deco" style:family="graphic"><style:graphic-properties loext:decorative="true"/></style:style>)"
    R"(<style:style style:name="Col" style:family="table-column"><style:table-column-properties style:column-width="1in"/></style:style>)"
    R"(<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:padding-left="3pt" fo:background-color="#0000ff" fo:border-left="0.1pt solid #000000"/></style:style>)"
    R"(<style:style style:name="TopPad" style:family="table-cell"><style:table-cell-properties fo:padding-top="9pt"/></style:style>)";

// The raw strings use the delimiter `~` because the suffix attribute contains `)"`, which would
// end a plain raw string early.
const std::string LIST_STYLES =
    R"~(<text:list-style style:name="L1">)~"
    R"~(<text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>)~"
    R"~(<text:list-level-style-number text:level="2" style:num-format="a" style:num-suffix=")"/>)~"
    R"~(<text:list-level-style-number text:level="3" style:num-format="1" style:num-suffix="." text:display-levels="3"/>)~"
    R"~(</text:list-style>)~"
    R"~(<text:list-style style:name="Roman"><text:list-level-style-number text:level="1" style:num-format="i" style:num-suffix=")" text:start-value="3"/></text:list-style>)~"
    R"~(<text:list-style style:name="Shown"><text:list-level-style-number text:level="1" style:num-format="1" text:display-levels="3"/></text:list-style>)~"
    R"~(<text:list-style style:name="Bare"><text:list-level-style-number text:level="1" style:num-format="" style:num-prefix="(" style:num-suffix=")"/></text:list-style>)~"
    R"~(<text:list-style style:name="Dash"><text:list-level-style-bullet text:level="1" text:bullet-char="–"/><text:list-level-style-bullet text:level="2"/></text:list-style>)~"
    R"~(<text:list-style style:name="Zero"><text:list-level-style-number text:level="1" text:start-value="0"/></text:list-style>)~";

// Makes a document from a body, the common styles and extra parts given as path and content, and
// builds its model. The document is destroyed on return while the model lives on, so the model
// must not hold references into it.
Model build(std::string body, std::vector<std::pair<std::string, std::string>> parts = {}) {
    const Document document =
        make_document(OdfText{std::move(body), STYLES + LIST_STYLES, "", std::move(parts)});
    return model::build_model(document);
}

const ParagraphBlock& paragraph(const Block& block) {
    // Throws if the block is of another kind, which fails the test instead of reading the wrong
    // type.
    return std::get<ParagraphBlock>(block);
}

// The paragraph of a body made of one paragraph.
ParagraphBlock only_paragraph(std::string body) {
    // Takes the first block and drops the rest, such as the notes that follow the body. The
    // paragraph is returned by value because the model ends with this function.
    Model m = build(std::move(body));
    EXPECT_FALSE(m.blocks.empty());
    // An EXPECT does not leave the function, so the block is checked again before it is used. The
    // empty paragraph lets the caller's own comparisons run and report.
    if (m.blocks.empty() || !std::holds_alternative<ParagraphBlock>(m.blocks[0])) {
        return {};
    }
    return paragraph(m.blocks[0]);
}

std::vector<edit::ContentPath> undescribed(const Model& m) {
    std::vector<edit::ContentPath> out;
    // `undescribed_pictures` adds to the list it is given, so this starts from an empty one. A
    // test further down passes a filled list to check for duplicates.
    model::undescribed_pictures(m.blocks, out);
    return out;
}

// Every paragraph text of the blocks, depth first.
void texts(const std::vector<Block>& blocks, std::vector<std::string>& out) {
    // Walks in drawing order and enters lists, table cells, text boxes and notes. List labels and
    // note citations are not collected, and a picture adds nothing, so the result holds paragraph
    // texts alone. A repeated cell contributes its text once per copy.
    for (const Block& b : blocks) {
        if (const auto* p = std::get_if<ParagraphBlock>(&b)) {
            out.push_back(p->text);
        } else if (const auto* l = std::get_if<model::ListBlock>(&b)) {
            for (const auto& item : l->items) {
                texts(item.blocks, out);
            }
        } else if (const auto* t = std::get_if<model::TableBlock>(&b)) {
            for (const auto& row : t->rows) {
                for (const auto& cell : row) {
                    texts(cell.blocks, out);
                }
            }
        } else if (const auto* x = std::get_if<model::TextBoxBlock>(&b)) {
            texts(x->blocks, out);
        } else if (const auto* n = std::get_if<model::NoteBlock>(&b)) {
            texts(n->blocks, out);
        }
    }
}

std::vector<std::string> texts(const Model& m) {
    std::vector<std::string> out;
    texts(m.blocks, out);
    return out;
}

// Returns an empty string when `n` is zero or negative.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

} // namespace

// ---- paragraphs and runs ----

TEST(ModelParagraph, TextAsItWillBeSet) {
    struct Case {
        const char* name;
        std::string body;
        std::string want;
    };
    // Some pairs mark a border. U+2064 is dropped but U+2065 kept. A tab character in the source
    // vanishes, while a tab element becomes four spaces. A line feed in the source stays a line
    // break, but a carriage return goes. A count of 0 spaces gives none, a missing count one, and
    // 1000 is cut to 256. Runs of spaces and a trailing space are kept as written.
    const Case cases[] = {
        {"spaces", "<text:p>a<text:s text:c=\"3\"/>b</text:p>", "a   b"},
        {"spaces capped", "<text:p><text:s text:c=\"1000\"/></text:p>", std::string(256, ' ')},
        {"no spaces", "<text:p>a<text:s text:c=\"0\"/>b</text:p>", "ab"},
        {"one space", "<text:p>a<text:s/>b</text:p>", "a b"},
        {"tabs", "<text:p>a\tb<text:tab/>c</text:p>", "ab    c"},
        {"line ends", "<text:p>a<text:line-break/>b\nc&#13;d</text:p>", "a\nb\ncd"},
        {"upper case", "<text:p><text:span text:style-name=\"Up\">Ab straße</text:span></text:p>",
         "AB STRASSE"},
        {"other transform", "<text:p><text:span text:style-name=\"Low\">Ab</text:span></text:p>",
         "Ab"},
        {"invisible characters",
         "<text:p>a&#x200B;b&#x200F;c&#xFEFF;d&#x2060;e&#x2064;f&#x85;g&#x7F;h</text:p>",
         "abcdefgh"},
        {"other characters kept", "<text:p>é&#x2065;&#x20AC;  x </text:p>", "é\u2065\u20AC  x "},
        {"field text", "<text:p>Page <text:page-number>7</text:page-number></text:p>", "Page 7"},
        {"comment element",
         "<text:p>a<office:annotation><text:p>c</text:p></office:annotation>b</text:p>", "ab"},
        {"unknown element", "<text:p>a<text:bogus>x</text:bogus>b</text:p>", "ab"},
        {"comments and instructions", "<text:p>a<!--c--><?pi x?>b</text:p>", "ab"},
        {"CDATA", "<text:p><![CDATA[<a>]]></text:p>", "<a>"},
        {"note citation",
         "<text:p>a<text:note><text:note-citation>1</text:note-citation>"
         "<text:note-body><text:p>n</text:p></text:note-body></text:note>b</text:p>",
         "a1b"},
        {"anchored frame", "<text:p>a<draw:frame><draw:text-box/></draw:frame>b</text:p>", "ab"},
        {"empty", "<text:p/>", ""},
    };
    for (const Case& c : cases) {
        const ParagraphBlock p = only_paragraph(c.body);
        EXPECT_EQ(p.text, c.want) << c.name;
        // An empty paragraph has no runs. In any other, the first run starts at 0 and the last
        // ends at the byte length of the text, so no text at either end is left without a style.
        if (p.text.empty()) {
            EXPECT_TRUE(p.runs.empty()) << c.name;
        } else {
            ASSERT_FALSE(p.runs.empty()) << c.name;
            EXPECT_EQ(p.runs.front().start, 0u) << c.name;
            EXPECT_EQ(p.runs.back().end, p.text.size()) << c.name;
        }
    }
}

TEST(ModelParagraph, HiddenTextIsLeftOut) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> want; // every paragraph text of the model, notes included
    };
    // Opening tags for the two display styles. `end` closes either one, so nested cases need it
    // twice.
    const std::string hide = "<text:span text:style-name=\"Hidden\">";
    const std::string show = "<text:span text:style-name=\"Shown\">";
    const std::string end = "</text:span>";
    // Hiding a span leaves its paragraph, even when that becomes empty; hiding by the paragraph's
    // style removes the block, unless text inside it is shown again. A hidden note loses its
    // citation as well as its body, and a hidden frame loses the paragraphs in its text box.
    const Case cases[] = {
        {"span", "<text:p>a" + hide + "secret" + end + "b</text:p>", {"ab"}},
        {"spaces and breaks",
         "<text:p>a" + hide + "x<text:s text:c=\"3\"/><text:tab/><text:line-break/>y" + end +
             "b</text:p>",
         {"ab"}},
        {"shown again inside",
         "<text:p>a" + hide + "x" + show + "y" + end + end + "</text:p>",
         {"ay"}},
        {"link and field",
         "<text:p>" + hide + "<text:a xlink:href=\"https://x.org\">l</text:a>" +
             "<text:page-number>7</text:page-number>" + end + "b</text:p>",
         {"b"}},
        {"note",
         "<text:p>a" + hide +
             "<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>n"
             "</text:p></text:note-body></text:note>" +
             end + "</text:p>",
         {"a"}},
        {"anchored frame",
         "<text:p>a" + hide + "<draw:frame><draw:text-box><text:p>t</text:p></draw:text-box>" +
             "</draw:frame>" + end + "</text:p>",
         {"a"}},
        {"all of a paragraph's text: its line stays",
         "<text:p>" + hide + "x" + end + "</text:p>",
         {""}},
        {"hidden paragraph",
         "<text:p text:style-name=\"HiddenPara\">gone</text:p><text:p>kept</text:p>",
         {"kept"}},
        {"hidden empty paragraph", "<text:p text:style-name=\"HiddenPara\"/>", {}},
        {"hidden heading", "<text:h text:style-name=\"HiddenPara\">Title</text:h>", {}},
        {"hidden paragraph with shown text",
         "<text:p text:style-name=\"HiddenPara\">x" + show + "y" + end + "</text:p>",
         {"y"}},
    };
    for (const Case& c : cases) {
        // Compares the texts of the whole model and not just the first paragraph, so a note or
        // text box that slipped through would appear as an extra entry.
        EXPECT_EQ(texts(build(c.body)), c.want) << c.name;
    }
}

TEST(ModelParagraph, RunsChangeOnlyWhereTheStyleDoes) {
    // Equal styles written two ways make one run; offsets count bytes.
    ParagraphBlock p =
        only_paragraph("<text:p>é<text:span text:style-name=\"Bold\">x</text:span>"
                       "<text:span text:style-name=\"Bold2\">y</text:span>z</text:p>");
    // The text is "éxyz", and é takes two bytes. The runs are therefore [0, 2), [2, 4) for the two
    // bold spans together, and [4, 5).
    ASSERT_EQ(p.runs.size(), 3u);
    EXPECT_EQ(p.runs[0].end, 2u);
    EXPECT_TRUE(p.runs[1].style.bold);
    EXPECT_EQ(p.runs[1].start, 2u);
    EXPECT_EQ(p.runs[1].end, 4u);
    EXPECT_FALSE(p.runs[2].style.bold);

    // A link around equal spans is one run; a second link to the same target is another entry
    // and another run; a link without a target has the empty one.
    p = only_paragraph("<text:p><text:a xlink:href=\"https://x.org\">a<text:span>b</text:span>"
                       "</text:a><text:a xlink:href=\"https://x.org\">c</text:a><text:a>d</text:a>"
                       "</text:p>");
    // A run's `link` is an index into this list. The first two entries have the same target, so it
    // is the index alone that keeps their runs apart and the two links separate.
    EXPECT_EQ(p.links, (std::vector<std::string>{"https://x.org", "https://x.org", ""}));
    ASSERT_EQ(p.runs.size(), 3u);
    EXPECT_EQ(p.runs[0].style.link, 0u);
    EXPECT_EQ(p.runs[0].end, 2u);
    EXPECT_EQ(p.runs[1].style.link, 1u);
    EXPECT_EQ(p.runs[2].style.link, 2u);
    // The paragraph's own style carries no link, even though all of its text is linked.
    EXPECT_EQ(p.style.link, std::nullopt);
}

TEST(ModelParagraph, SizesAndShifts) {
    // A span without a size of its own in a 150 % paragraph: the merged percentage again.
    ParagraphBlock p = only_paragraph("<text:p text:style-name=\"Big\">a<text:span "
                                      "text:style-name=\"Bold\">b</text:span></text:p>");
    // The default size of 12 times 1.5 is 18. The bold span has the 150 % in its merged style and
    // applies it to the 18 of its paragraph, which gives 27.
    EXPECT_EQ(p.style.size, 18.0f);
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[1].style.size, 27.0f);

    p = only_paragraph("<text:p><text:span text:style-name=\"Sup\">a</text:span>"
                       "<text:span text:style-name=\"Sub\">b</text:span></text:p>");
    ASSERT_EQ(p.runs.size(), 2u);
    // 58 % of 12 is 6.96. The shift is taken from the enclosing size and not the reduced one: up
    // by 0.33 × 12 = 3.96, or down by 0.08 × 12 = 0.96.
    EXPECT_FLOAT_EQ(p.runs[0].style.size, 6.96f);
    EXPECT_FLOAT_EQ(p.runs[0].style.baseline_shift, 3.96f);
    EXPECT_FLOAT_EQ(p.runs[1].style.size, 6.96f);
    EXPECT_FLOAT_EQ(p.runs[1].style.baseline_shift, -0.96f);

    // The citation mark: 0.7 of the enclosing size, raised by a third of it.
    p = only_paragraph("<text:p text:style-name=\"Big\">a<text:note><text:note-citation>1"
                       "</text:note-citation></text:note></text:p>");
    ASSERT_EQ(p.runs.size(), 2u);
    // The enclosing size is 18, so the mark is 0.7 × 18 = 12.6 points and is raised by 0.33 × 18 =
    // 5.94.
    EXPECT_FLOAT_EQ(p.runs[1].style.size, 12.6f);
    EXPECT_FLOAT_EQ(p.runs[1].style.baseline_shift, 5.94f);
}

TEST(ModelParagraph, ParagraphProperties) {
    ParagraphBlock p = only_paragraph("<text:p text:style-name=\"Spaced\">x</text:p>");
    // Lengths are converted to points: one inch is 72.
    EXPECT_EQ(p.margin_left, 72.0f);
    EXPECT_EQ(p.margin_right, 2.0f);
    EXPECT_EQ(p.space_before, 3.0f);
    EXPECT_EQ(p.space_after, 4.0f);
    EXPECT_EQ(p.text_indent, -5.0f);
    EXPECT_EQ(p.align, TextAlign::Center);
    // No value means that the style says nothing about direction, which is kept apart from an
    // explicit false.
    EXPECT_EQ(p.right_to_left, std::nullopt);
    EXPECT_EQ(only_paragraph("<text:p text:style-name=\"RightToLeft\">x</text:p>").right_to_left,
              true);
    EXPECT_TRUE(p.break_before);
    EXPECT_FALSE(p.break_after); // a column break is none
    EXPECT_EQ(p.line_height, LineHeight::percent(120.0f));
    EXPECT_EQ(p.background, (Rgb{0, 255, 0}));
    EXPECT_EQ(p.style.color, (Rgb{255, 0, 0}));
    EXPECT_EQ(p.style.font_family, "Serif Face");
    EXPECT_FALSE(p.heading);
    EXPECT_EQ(p.level, 0);

    p = only_paragraph("<text:p>x</text:p>");
    EXPECT_EQ(p.margin_left, 0.0f);
    EXPECT_EQ(p.align, TextAlign::Start);
    // A missing line height stays missing and is not turned into a default, unlike the margins,
    // the alignment and the size around it.
    EXPECT_EQ(p.line_height, std::nullopt);
    EXPECT_EQ(p.style.size, 12.0f);

    struct Level {
        const char* attribute;
        std::uint8_t want;
    };
    // A level that is absent, not a number or too large for the 8-bit field counts as 1. So 300
    // gives 1 and not the 44 that cutting it to a byte would leave. A written 0 is kept.
    for (const Level& c :
         {Level{"", 1}, Level{" text:outline-level=\"3\"", 3},
          Level{" text:outline-level=\"300\"", 1}, Level{" text:outline-level=\"0\"", 0},
          Level{" text:outline-level=\"x\"", 1}}) {
        p = only_paragraph(std::string("<text:h") + c.attribute + ">H</text:h>");
        EXPECT_TRUE(p.heading) << c.attribute;
        EXPECT_EQ(p.level, c.want) << c.attribute;
    }
}

TEST(ModelParagraph, HugeLengthsAreClampedAndFinite) {
    // The lengths in "Huge" all fit in a float, so they arrive as finite numbers and it is the
    // clamp that reduces them. It works in both directions: the indent of -1e30 stops at
    // -MAX_LENGTH.
    ParagraphBlock p = only_paragraph("<text:p text:style-name=\"Huge\">x</text:p>");
    EXPECT_EQ(p.style.size, model::MAX_LENGTH);
    EXPECT_EQ(p.line_height, LineHeight::points(model::MAX_LENGTH));
    EXPECT_EQ(p.margin_left, model::MAX_LENGTH);
    EXPECT_EQ(p.text_indent, -model::MAX_LENGTH);
    ASSERT_TRUE(p.borders.left.has_value());
    EXPECT_EQ(p.borders.left->width, model::MAX_LENGTH);

    // Fifty nested 1000 % spans compound, but never past the limit.
    p = only_paragraph("<text:p>" + repeat("<text:span text:style-name=\"Ten\">", 50) + "x" +
                       repeat("</text:span>", 50) + "</text:p>");
    // Without a limit the size would be 12 × 10^50, far past the largest float of about 3.4e38,
    // and would end as infinity.
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0].style.size, model::MAX_LENGTH);

    // A centimetre is about 28.35 points, so 1e38 cm would be 2.8e39 points, more than a float can
    // hold. That width is treated as not given, whereas 1e30pt in the picture below can be
    // represented and is clamped.
    Model m = build("<draw:frame svg:width=\"1e38cm\" svg:height=\"1e30pt\"><draw:text-box/>"
                    "</draw:frame><draw:frame svg:width=\"-3cm\"><draw:text-box/></draw:frame>");
    ASSERT_EQ(m.blocks.size(), 2u);
    // 1e38 cm is no number of points at all; an enormous one is clamped; a negative one is 0.
    EXPECT_EQ(std::get<model::TextBoxBlock>(m.blocks[0]).width, std::nullopt);
    EXPECT_EQ(std::get<model::TextBoxBlock>(m.blocks[1]).width, 0.0f);
    m = build("<draw:frame svg:width=\"1e30pt\" svg:height=\"1e30pt\"><draw:image "
              "xlink:href=\"a.png\"/></draw:frame>",
              {{"a.png", PNG}});
    ASSERT_EQ(m.blocks.size(), 1u);
    EXPECT_EQ(std::get<model::PictureBlock>(m.blocks[0]).width, model::MAX_LENGTH);
    EXPECT_EQ(std::get<model::PictureBlock>(m.blocks[0]).height, model::MAX_LENGTH);
}

// ---- the walk over the body ----

TEST(ModelBody, NoBodyOrNoTextGivesAnEmptyModel) {
    // The tag is left open, so that each document below can either close it at once or go on with
    // a body.
    const std::string root = "<office:document-content" + std::string(qelt_test::ODF_NAMESPACES);
    for (const std::string& xml :
         {root + "/>", root + "><office:body/></office:document-content>"}) {
        Document document;
        // Sets the content part alone, without styles or pictures. Building a model has to cope
        // with their absence too.
        document.content = qelt_test::parse_part(xml, "content.xml");
        Model m = model::build_model(document);
        EXPECT_TRUE(m.blocks.empty());
        EXPECT_TRUE(undescribed(m).empty());
    }
}

TEST(ModelBody, BlocksInOrderWithContainersAndUnknownsSkipped) {
    // Sections are flattened at any depth, so their paragraphs become blocks of the body. The
    // paragraph in the declarations must not appear, and the page break makes no block. The text
    // box stays a block of its own, which is why "four" is found one level down.
    Model m = build("<text:sequence-decls><text:p>hidden</text:p></text:sequence-decls>"
                    "<text:p>one</text:p><text:section><text:h>two</text:h>"
                    "<text:section><text:p>three</text:p></text:section></text:section>"
                    "<text:soft-page-break/><draw:frame><draw:text-box><text:p>four</text:p>"
                    "</draw:text-box></draw:frame><text:p>five</text:p>");
    EXPECT_EQ(texts(m), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    ASSERT_EQ(m.blocks.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<model::TextBoxBlock>(m.blocks[3]));
}

TEST(ModelBody, NotesComeAfterTheBodyInTheOrderTheyWereFinished) {
    Model m = build(
        "<text:p>a<text:note><text:note-citation>1</text:note-citation><text:note-body>"
        "<text:p>outer<text:note><text:note-citation>2</text:note-citation><text:note-body>"
        "<text:p>inner</text:p></text:note-body></text:note></text:p></text:note-body></text:note>"
        "</text:p><text:p>b<text:note><text:note-body><text:p>third</text:p></text:note-body>"
        "</text:note><text:note><text:note-citation>4</text:note-citation></text:note></text:p>");
    ASSERT_EQ(m.blocks.size(), 5u);
    // The two body paragraphs take blocks 0 and 1. The inner note is complete while the outer one
    // is still being read, so it comes first although its citation is 2.
    const auto& inner = std::get<model::NoteBlock>(m.blocks[2]);
    const auto& outer = std::get<model::NoteBlock>(m.blocks[3]);
    const auto& third = std::get<model::NoteBlock>(m.blocks[4]);
    EXPECT_EQ(inner.citation, "2");
    EXPECT_EQ(outer.citation, "1");
    EXPECT_EQ(third.citation, ""); // no citation, still a note; the note without a body is none
    // "b4" shows that the citation of a note without a body is still set in the text, even though
    // no note block follows for it.
    EXPECT_EQ(texts(m), (std::vector<std::string>{"a1", "b4", "inner", "outer2", "third"}));
}

TEST(ModelBody, PicturePathsCountEveryChildNodeAndLeadToTheFrame) {
    // The same frame is used twice, once directly in the body and once deep in a table in a list,
    // to get one short and one long path.
    const std::string frame =
        "<draw:frame><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame>";
    // The line feeds and the space between elements are deliberate. They are text nodes that take
    // an index of their own, so a path that counted elements alone would lead to the wrong node.
    Document document = make_document(
        OdfText{"\n" + frame +
                    "<text:list><text:list-item>\n<text:p/><table:table><table:table-column/>"
                    "<table:table-row> <table:table-cell><text:p>x" +
                    frame +
                    "</text:p></table:table-cell></table:table-row></table:table>"
                    "</text:list-item></text:list>",
                STYLES,
                "",
                {{"Pictures/a.png", PNG}}});
    Model m = model::build_model(document);
    const std::vector<edit::ContentPath> paths = undescribed(m);
    const edit::ContentPath text = *edit::body_text_path(document.content);
    edit::ContentPath first = text;
    first.push_back(1); // after the line feed
    edit::ContentPath second = text;
    // list 2, item 0, table 2, row 1, cell 1, paragraph 0, frame 1
    for (std::size_t i : {2, 0, 2, 1, 1, 0, 1}) {
        // The indices come from the body above: in the list item, the line feed is 0, the empty
        // paragraph 1 and the table 2. In the table the column is 0 and the row 1, and in the row
        // the space is 0 and the cell 1.
        second.push_back(i);
    }
    EXPECT_EQ(paths, (std::vector<edit::ContentPath>{first, second}));
    // The paths are those the picture operations take.
    for (const edit::ContentPath& path : paths) {
        // Changes the document itself through the path. Success shows that the path leads to a
        // frame that the editing code accepts.
        EXPECT_TRUE(edit::figure::set_title(document.content, path, "described").has_value());
    }
    // The model is built anew because the old one was made before the titles were set. Both
    // pictures now count as described.
    EXPECT_TRUE(undescribed(model::build_model(document)).empty());
}

TEST(ModelBody, DescribedAndDecorativePicturesAreNotListed) {
    // Three ways to be off the list: a graphic style marked decorative, a title, or a description.
    // The description is trimmed, so " B " is stored as "B".
    Model m =
        build("<draw:frame draw:style-name=\"Deco\"><draw:image xlink:href=\"a.png\"/></draw:frame>"
              "<draw:frame><draw:image xlink:href=\"a.png\"/><svg:title>A</svg:title></draw:frame>"
              "<draw:frame><draw:image xlink:href=\"a.png\"/><svg:desc> B </svg:desc></draw:frame>",
              {{"a.png", PNG}});
    ASSERT_EQ(m.blocks.size(), 3u);
    EXPECT_EQ(std::get<model::PictureBlock>(m.blocks[0]).description.kind,
              edit::figure::PictureDescription::Kind::Decorative);
    EXPECT_EQ(std::get<model::PictureBlock>(m.blocks[2]).description.text, "B");
    EXPECT_TRUE(undescribed(m).empty());
}

TEST(ModelBody, PicturesAreReadFromTheirHeadersAlone) {
    // Its header is whole, its pixel data is not: the check that lists the pictures to describe
    // reads no pixels, so the picture is listed like any other and no error arises; only writing
    // it finds out (and stands in for it).
    const std::string scrambled =
        bytes(scrambled_png(encode_png(1500, 1000, gradient(1500, 1000, 255))));
    // Proves the premise first: the full decoder must reject these bytes. Otherwise the checks
    // below would pass with an intact picture and show nothing.
    ASSERT_FALSE(image::decode(std::span(reinterpret_cast<const std::uint8_t*>(scrambled.data()),
                                         scrambled.size()))
                     .has_value());
    Model m = build("<draw:frame><draw:image xlink:href=\"a.png\"/></draw:frame>",
                    {{"a.png", scrambled}});
    ASSERT_EQ(m.blocks.size(), 1u);
    const auto& picture = std::get<model::PictureBlock>(m.blocks[0]);
    // The dimensions come from the header, and at this stage the picture is neither marked
    // unreadable nor counted as left out.
    EXPECT_EQ(picture.image.width(), 1500u);
    EXPECT_EQ(picture.image.height(), 1000u);
    EXPECT_FALSE(picture.image.unreadable());
    EXPECT_EQ(undescribed(m).size(), 1u);
    EXPECT_EQ(m.left_out_pictures, 0u);
}

TEST(ModelBody, APictureInARepeatedCellIsListedOnce) {
    Model m = build("<table:table><table:table-column table:number-columns-repeated=\"3\"/>"
                    "<table:table-row><table:table-cell table:number-columns-repeated=\"3\">"
                    "<draw:frame><draw:image xlink:href=\"a.png\"/></draw:frame></table:table-cell>"
                    "</table:table-row></table:table>",
                    {{"a.png", PNG}});
    const auto& table = std::get<model::TableBlock>(m.blocks[0]);
    // The repeated cell becomes three cells in the model, but all three come from one node of the
    // document and so carry one path.
    ASSERT_EQ(table.rows[0].size(), 3u);
    std::vector<edit::ContentPath> paths = undescribed(m);
    EXPECT_EQ(paths.size(), 1u);
    // A path already in the list is not added again either.
    model::undescribed_pictures(m.blocks, paths);
    // This second call starts with the path already in the list, so the check for duplicates has
    // to look at what the caller passed in, not just at what this call found.
    EXPECT_EQ(paths.size(), 1u);
    // The copies share one picture.
    EXPECT_EQ(std::get<model::PictureBlock>(table.rows[0][0].blocks[0]).image.data(),
              std::get<model::PictureBlock>(table.rows[0][2].blocks[0]).image.data());
}

// ---- lists ----

namespace {

// What `collect_labels` gathers, one entry per list item in each vector. A missing label stands
// for a list header, which has no number.
struct Labels {
    std::vector<std::optional<std::string>> labels; // depth first, nested lists included
    std::vector<float> indents;
};

// Takes the label of an item before going into its blocks, so a parent comes before its nested
// items. It enters lists and table cells but not text boxes or notes, whose lists would be missing
// from the result.
void collect_labels(const std::vector<Block>& blocks, Labels& out) {
    for (const Block& b : blocks) {
        if (const auto* l = std::get_if<model::ListBlock>(&b)) {
            for (const auto& item : l->items) {
                out.labels.push_back(item.label);
                out.indents.push_back(item.indent);
                collect_labels(item.blocks, out);
            }
        } else if (const auto* t = std::get_if<model::TableBlock>(&b)) {
            for (const auto& row : t->rows) {
                for (const auto& cell : row) {
                    collect_labels(cell.blocks, out);
                }
            }
        }
    }
}

Labels labels_of(std::string body) {
    Labels out;
    collect_labels(build(std::move(body)).blocks, out);
    return out;
}

// Gives `n` list items with the same content, without the list element around them, so a caller
// can join several batches in one list.
std::string items(int n, std::string_view content = "<text:p>x</text:p>") {
    return repeat("<text:list-item>" + std::string(content) + "</text:list-item>", n);
}

using L = std::vector<std::optional<std::string>>;

} // namespace

TEST(ModelList, LabelsFromTheListStyle) {
    struct Case {
        const char* name;
        std::string body;
        L want;
    };
    // An item with a paragraph and an inner list that names no style. Used twice in a row, it
    // shows that the inner count starts again under each outer item.
    const std::string nested2 = "<text:list-item><text:p>x</text:p><text:list>" + items(2) +
                                "</text:list></text:list-item>";
    // In the three-level case, "2.2.1." joins the counts of the levels above: the second outer
    // item, its second inner item, then the first item below. The middle level shows 2 and not b,
    // although its own format is letters. At the first level there is nothing above to show, so
    // "Shown" gives plain "1". An empty format leaves just the prefix and suffix, and a bullet
    // level without a character gets "•".
    const Case cases[] = {
        {"roman from three",
         "<text:list text:style-name=\"Roman\">" + items(3) + "</text:list>",
         {"iii)", "iv)", "v)"}},
        {"nested inherits the style",
         "<text:list text:style-name=\"L1\">" + nested2 + nested2 + "</text:list>",
         {"1.", "a)", "b)", "2.", "a)", "b)"}},
        {"three levels shown",
         "<text:list text:style-name=\"L1\">" + items(1) +
             "<text:list-item><text:p>x</text:p><text:list>" + items(1) +
             "<text:list-item><text:list>" + items(3) +
             "</text:list></text:list-item></text:list></text:list-item></text:list>",
         {"1.", "2.", "a)", "b)", "2.2.1.", "2.2.2.", "2.2.3."}},
        {"display levels at the first level",
         "<text:list text:style-name=\"Shown\">" + items(2) + "</text:list>",
         {"1", "2"}},
        {"a header keeps the count",
         "<text:list text:style-name=\"L1\">" + items(1) +
             "<text:list-header><text:p>h</text:p></text:list-header>" + items(1) + "</text:list>",
         {"1.", std::nullopt, "2."}},
        {"empty format",
         "<text:list text:style-name=\"Bare\">" + items(2) + "</text:list>",
         {"()", "()"}},
        {"bullets",
         "<text:list text:style-name=\"Dash\">" + items(1) + "<text:list-item><text:list>" +
             items(1) + "</text:list></text:list-item></text:list>",
         {"–", "–", "•"}},
        {"no style", "<text:list>" + items(2) + "</text:list>", {"•", "•"}},
        {"start value 0",
         "<text:list text:style-name=\"Zero\">" + items(1) + "</text:list>",
         {"0"}},
    };
    for (const Case& c : cases) {
        // The whole list of labels is compared, so an extra or missing item fails the case as well
        // as a wrong label.
        EXPECT_EQ(labels_of(c.body).labels, c.want) << c.name;
    }
}

TEST(ModelList, NumberingKindsAndIndents) {
    struct Case {
        const char* style;
        ::pdf::ListNumbering want;
    };
    // "Bare" has an empty number format and counts as no numbering. "Missing" is not defined in
    // the styles and is treated like a bullet list.
    for (const Case& c :
         {Case{"Roman", ::pdf::ListNumbering::LowerRoman},
          Case{"L1", ::pdf::ListNumbering::Decimal}, Case{"Bare", ::pdf::ListNumbering::None},
          Case{"Dash", ::pdf::ListNumbering::Disc}, Case{"Missing", ::pdf::ListNumbering::Disc}}) {
        Model m = build("<text:list text:style-name=\"" + std::string(c.style) + "\">" + items(1) +
                        "</text:list>");
        const auto& list = std::get<model::ListBlock>(m.blocks[0]);
        EXPECT_EQ(list.numbering, c.want) << c.style;
        // Only a bullet has a stand-in for characters no font has.
        EXPECT_EQ(list.label_stand_in,
                  c.want == ::pdf::ListNumbering::Disc ? "\u2022" : std::string_view())
            << c.style;
    }
    // The outer item has no paragraph, so the nested list is its first block. The nested list has
    // no style name and takes level 2 of "L1", which gives letters.
    Model m = build("<text:list text:style-name=\"L1\"><text:list-item><text:list>" + items(1) +
                    "</text:list></text:list-item></text:list>");
    const auto& outer = std::get<model::ListBlock>(m.blocks[0]);
    EXPECT_EQ(outer.items[0].indent, 38.0f);
    const auto& inner = std::get<model::ListBlock>(outer.items[0].blocks[0]);
    // One level deeper adds 18 points: 38 for the first level and 56 for the second.
    EXPECT_EQ(inner.items[0].indent, 56.0f);
    EXPECT_EQ(inner.numbering, ::pdf::ListNumbering::LowerAlpha);
}

TEST(ModelList, WhichListsContinueTheNumbering) {
    const std::string list = "<text:list text:style-name=\"L1\">" + items(2) + "</text:list>";
    // Puts a second list of the same style after a first one of two items, with a paragraph
    // between them, and returns its label: "3." if the count goes on and "1." if it starts again.
    auto second_list = [&](std::string_view attributes) {
        return labels_of(list + "<text:p>between</text:p><text:list text:style-name=\"L1\" " +
                         std::string(attributes) + ">" + items(1) + "</text:list>")
            .labels.back();
    };
    // A list continues when told so by the exact value "true", or when it has a `continue-list`
    // attribute. The "x" names no list that exists in this document, yet the count goes on from
    // the one before. The value "1" does not count as true.
    EXPECT_EQ(second_list(""), "1.");
    EXPECT_EQ(second_list("text:continue-numbering=\"true\""), "3.");
    EXPECT_EQ(second_list("text:continue-list=\"x\""), "3.");
    EXPECT_EQ(second_list("text:continue-numbering=\"false\""), "1.");
    EXPECT_EQ(second_list("text:continue-numbering=\"1\""), "1.");
    // A list in a section continues the walk's numbering; one inside a table cell starts fresh
    // and leaves the body's counters alone.
    EXPECT_EQ(labels_of(list +
                        "<text:section><text:list text:style-name=\"L1\" "
                        "text:continue-numbering=\"true\">" +
                        items(1) + "</text:list></text:section>")
                  .labels.back(),
              "3.");
    // The list in the cell asks to continue and still gets "1.". The last list then gets "3." and
    // not "2.", so the cell neither read nor changed the counter of the body.
    EXPECT_EQ(labels_of(list +
                        "<table:table><table:table-column/><table:table-row>"
                        "<table:table-cell><text:list text:style-name=\"L1\" "
                        "text:continue-numbering=\"true\">" +
                        items(1) +
                        "</text:list></table:table-cell></table:table-row></table:table>"
                        "<text:list text:style-name=\"L1\" text:continue-numbering=\"true\">" +
                        items(1) + "</text:list>")
                  .labels,
              (L{"1.", "2.", "1.", "3."}));
}

TEST(ModelList, ItemContentKeepsItsBlocksAndSkipsSections) {
    // A section in a list item is dropped with its text, unlike a section in the body, which is
    // flattened. The heading, the table and the text box remain as the three blocks of the item.
    Model m = build("<text:list><text:list-item><text:h>h</text:h><text:section><text:p>gone"
                    "</text:p></text:section><table:table><table:table-column/><table:table-row>"
                    "<table:table-cell><text:p>cell</text:p></table:table-cell></table:table-row>"
                    "</table:table><draw:frame><draw:text-box><text:p>box</text:p></draw:text-box>"
                    "</draw:frame></text:list-item></text:list>");
    EXPECT_EQ(texts(m), (std::vector<std::string>{"h", "cell", "box"}));
    const auto& item = std::get<model::ListBlock>(m.blocks[0]).items[0];
    ASSERT_EQ(item.blocks.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<model::TableBlock>(item.blocks[1]));
}

// ---- frames ----

TEST(ModelFrame, WhichPictureAFrameShows) {
    struct Case {
        const char* name;
        std::string frame;
        const char* want; // "picture", "text box" or "" (nothing)
        std::size_t left_out;
        std::uint32_t width = 0; // of the picture shown, in pixels
    };
    // A text box that can stand beside a picture in one frame, to test which of the two is shown.
    const std::string box = "<draw:text-box><text:p>box</text:p></draw:text-box>";
    // An image that cannot be used does not end the search: the next image in the frame is tried,
    // then a text box. The frame counts as left out if it had an image and nothing could be shown,
    // so the broken picture beside a text box gives 0, and so does an object, which is no image. A
    // leading "./" is ignored, but "%20" is not turned into a space, so it does not match the part
    // "a b.png".
    const Case cases[] = {
        {"dot slash", "<draw:image xlink:href=\"./Pictures/a.png\"/>", "picture", 0, 2},
        {"plain", "<draw:image xlink:href=\"Pictures/a.png\"/>", "picture", 0, 2},
        {"external", "<draw:image xlink:href=\"https://x.org/Pictures/a.png\"/>", "", 1},
        {"escapes compared as written", "<draw:image xlink:href=\"Pictures/a%20b.png\"/>", "", 1},
        {"missing part", "<draw:image xlink:href=\"Pictures/none.png\"/>", "", 1},
        {"no link", "<draw:image/>", "", 1},
        {"no supported kind", "<draw:image xlink:href=\"Pictures/a.svm\"/>", "", 1},
        {"too large", "<draw:image xlink:href=\"Pictures/huge.png\"/>", "", 1},
        {"broken then good",
         "<draw:image xlink:href=\"Pictures/broken.png\"/>"
         "<draw:image xlink:href=\"Pictures/c.jpg\"/>",
         "picture", 0, 3},
        {"gif", "<draw:image xlink:href=\"Pictures/d.gif\"/>", "picture", 0, 4},
        {"webp", "<draw:image xlink:href=\"Pictures/e.webp\"/>", "picture", 0, 5},
        {"broken beside a text box", "<draw:image xlink:href=\"Pictures/broken.png\"/>" + box,
         "text box", 0},
        {"text box only", box, "text box", 0},
        {"an object", "<draw:object/>", "", 0},
    };
    for (const Case& c : cases) {
        // The leading paragraph is block 0, so whatever the frame gives is block 1, and a frame
        // that shows nothing leaves exactly one block.
        Model m = build("<text:p>p</text:p><draw:frame>" + c.frame + "</draw:frame>",
                        {{"Pictures/a.png", PNG},
                         {"Pictures/a b.png", PNG},
                         {"Pictures/a.svm", "VCLMTF"},
                         {"Pictures/huge.png", HUGE_PNG},
                         {"Pictures/broken.png", BROKEN_PNG},
                         {"Pictures/c.jpg", JPEG},
                         {"Pictures/d.gif", GIF},
                         {"Pictures/e.webp", WEBP}});
        EXPECT_EQ(m.left_out_pictures, c.left_out) << c.name;
        const std::string want = c.want;
        if (want.empty()) {
            EXPECT_EQ(m.blocks.size(), 1u) << c.name;
            // With nothing shown, there is no second block to look at.
            continue;
        }
        ASSERT_EQ(m.blocks.size(), 2u) << c.name;
        if (want == "picture") {
            const auto* picture = std::get_if<model::PictureBlock>(&m.blocks[1]);
            ASSERT_NE(picture, nullptr) << c.name;
            // The width identifies the picture: in "broken then good" a width of 3 shows that the
            // JPEG was taken.
            EXPECT_EQ(picture->image.width(), c.width) << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<model::TextBoxBlock>(m.blocks[1])) << c.name;
        }
    }
}

TEST(ModelFrame, SizesAndPlaces) {
    // Frames anchored in a paragraph leave no mark in its text, which joins to "ab". They follow
    // the paragraph as blocks of their own, in the order they were met.
    Model m = build("<text:p>a<draw:frame svg:width=\"5cm\"><draw:image xlink:href=\"a.png\"/>"
                    "</draw:frame>b<draw:frame svg:width=\"2cm\"><draw:text-box/></draw:frame>"
                    "</text:p>",
                    {{"a.png", PNG}});
    ASSERT_EQ(m.blocks.size(), 3u);
    EXPECT_EQ(paragraph(m.blocks[0]).text, "ab");
    const auto& picture = std::get<model::PictureBlock>(m.blocks[1]);
    // 5 cm × 72 / 2.54 is 141.73 points. The height was not given and stays empty here, rather
    // than being worked out from the picture.
    EXPECT_NEAR(*picture.width, 141.73f, 0.01f);
    EXPECT_EQ(picture.height, std::nullopt);
    EXPECT_NEAR(*std::get<model::TextBoxBlock>(m.blocks[2]).width, 56.69f, 0.01f);
}

TEST(ModelFrame, EachFrameLeftOutIsCountedOnce) {
    // Three copies of a cell with an external picture are one frame left out.
    Model m = build("<table:table><table:table-column/><table:table-row><table:table-cell "
                    "table:number-columns-repeated=\"3\"><draw:frame><draw:image "
                    "xlink:href=\"http://x.org/a.png\"/></draw:frame></table:table-cell>"
                    "</table:table-row></table:table><draw:frame><draw:image/></draw:frame>");
    // One for the frame in the repeated cell, however many copies it has, and one for the frame
    // whose image has no link.
    EXPECT_EQ(m.left_out_pictures, 2u);
}

// ---- tables ----

TEST(ModelTable, ColumnsCellsAndSpans) {
    Model m = build(
        "<table:table><table:table-column table:style-name=\"Col\"/>"
        "<table:table-column table:number-columns-repeated=\"100000\"/>"
        "<table:table-columns><table:table-column table:number-columns-repeated=\"0\"/>"
        "</table:table-columns>"
        "<table:table-row><table:table-cell table:style-name=\"Cell\" "
        "table:number-columns-spanned=\"2\" table:number-rows-spanned=\"0\"><text:p>a</text:p>"
        "</table:table-cell><table:covered-table-cell/><table:table-cell "
        "table:style-name=\"TopPad\"><text:p>b</text:p></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"3\">"
        "<text:p>r</text:p></table:table-cell></table:table-row></table:table>");
    const auto& table = std::get<model::TableBlock>(m.blocks[0]);
    // The sum is 1 + 1024 + 1: the repeat of 100000 is capped at 1024, and a repeat of 0 counts as
    // one column. The column inside the group element is counted like the others.
    ASSERT_EQ(table.columns.size(), 1026u);
    EXPECT_EQ(table.columns[0], 72.0f);
    EXPECT_EQ(table.columns[1], std::nullopt);
    ASSERT_EQ(table.rows.size(), 2u);
    const auto& first = table.rows[0];
    // The covered cell makes no entry of its own but still takes up a column, so the two entries
    // sit in columns 0 and 2.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].column, 0u);
    EXPECT_EQ(first[0].column_span, 2u);
    // A written span of 0 is raised to 1, so each cell covers at least its own row.
    EXPECT_EQ(first[0].row_span, 1u);
    EXPECT_EQ(first[0].padding, 3.0f);
    EXPECT_EQ(first[0].background, (Rgb{0, 0, 255}));
    ASSERT_TRUE(first[0].borders.left.has_value());
    EXPECT_FALSE(first[0].borders.top.has_value());
    EXPECT_EQ(first[1].column, 2u);
    EXPECT_EQ(first[1].padding, 2.0f); // only the left padding is read
    const auto& second = table.rows[1];
    ASSERT_EQ(second.size(), 3u);
    // One cell element repeated three times gives three entries, each with its own column number
    // and a copy of the content.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(second[i].column, i);
        EXPECT_EQ(paragraph(second[i].blocks[0]).text, "r");
    }
    EXPECT_EQ(table.header_rows, 0u);
}

TEST(ModelTable, HeaderRowsCountOnlyAtTheStart) {
    // Returns the number of header rows together with the number of all rows, so each check also
    // shows that no row was lost.
    auto header_rows = [](std::string rows) {
        Model m = build("<table:table><table:table-column/>" + rows + "</table:table>");
        const auto& table = std::get<model::TableBlock>(m.blocks[0]);
        return std::pair(table.header_rows, table.rows.size());
    };
    const std::string row = "<table:table-row><table:table-cell/></table:table-row>";
    EXPECT_EQ(
        header_rows("<table:table-header-rows>" + row + row + "</table:table-header-rows>" + row),
        std::pair(std::size_t{2}, std::size_t{3}));
    // Header rows that come after an ordinary row are kept as rows but not counted as headers.
    EXPECT_EQ(header_rows(row + "<table:table-header-rows>" + row + "</table:table-header-rows>"),
              std::pair(std::size_t{0}, std::size_t{2}));
    // The row group inside the header element is looked through, so its row still counts as a
    // header row.
    EXPECT_EQ(header_rows("<table:table-header-rows><table:table-row-group>" + row +
                          "</table:table-row-group></table:table-header-rows><table:table-rows>" +
                          row + "</table:table-rows>"),
              std::pair(std::size_t{1}, std::size_t{2}));
}

TEST(ModelTable, RepeatedCellsNestedThreeDeepStopAtTheBudget) {
    // Each table repeats one cell 1024 times. Three of them nested would ask for 1024 × 1024 ×
    // 1024 = 2^30 innermost cells.
    const std::string open = "<table:table><table:table-column "
                             "table:number-columns-repeated=\"1024\"/><table:table-row>"
                             "<table:table-cell table:number-columns-repeated=\"1024\">";
    const std::string close = "</table:table-cell></table:table-row></table:table>";
    const auto start = std::chrono::steady_clock::now();
    Model m = build(open + open + open + close + close + close);
    std::size_t cells = 0;
    // Walks the tables with a list of pending blocks instead of recursion. The pointers stay valid
    // because the model is not changed during the walk.
    std::vector<const std::vector<Block>*> pending{&m.blocks};
    while (!pending.empty()) {
        const std::vector<Block>* blocks = pending.back();
        pending.pop_back();
        for (const Block& b : *blocks) {
            // Every block here is a table, since the cells hold nothing else; any other kind would
            // make `std::get` throw.
            for (const auto& row : std::get<model::TableBlock>(b).rows) {
                cells += row.size();
                for (const auto& cell : row) {
                    pending.push_back(&cell.blocks);
                }
            }
        }
    }
    // Cells of all three levels are added up, so the budget holds for the whole nest and not for
    // each table. Equality also shows that the budget is used up and not cut short.
    EXPECT_EQ(cells, model::MAX_CELL_COPIES);
    // Not a measurement: a guard against building all 2^30 copies.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(2));
}

// ---- depth ----

TEST(ModelDepth, DeepNestingIsLeftOutBelowTheLimit) {
    // Far more levels than may be shown, so that each kind of nesting has to be cut off by the
    // limit and not by the end of the input.
    constexpr int deep = 5000;
    struct Case {
        const char* name;
        std::string open;
        std::string close;
    };
    // Each opening adds one letter "s", so the number of letters that survive tells how many
    // levels were shown. Every kind of nesting has a case of its own, because each could miss the
    // limit separately.
    const Case cases[] = {
        {"sections", "<text:section><text:p>s</text:p>", "</text:section>"},
        {"spans", "<text:span>s", "</text:span>"},
        {"tables in cells",
         "<table:table><table:table-column/><table:table-row><table:table-cell><text:p>s</text:p>",
         "</table:table-cell></table:table-row></table:table>"},
        {"lists", "<text:list><text:list-item><text:p>s</text:p>", "</text:list-item></text:list>"},
        {"text boxes", "<draw:frame><draw:text-box><text:p>s</text:p>",
         "</draw:text-box></draw:frame>"},
        {"notes", "<text:note><text:note-body><text:p>s", "</text:p></text:note-body></text:note>"},
    };
    for (const Case& c : cases) {
        std::string body = repeat(c.open, deep) + "bottom" + repeat(c.close, deep);
        // Spans and notes belong inside a paragraph; placed directly in the body, they would not
        // test the depth of paragraph content.
        if (std::string_view(c.name) == "spans" || std::string_view(c.name) == "notes") {
            body = "<text:p>" + body + "</text:p>";
        }
        Model m = build(body);
        std::string all;
        for (const std::string& t : texts(m)) {
            all += t;
        }
        // The word sits at the innermost level, so finding it would mean that nothing was cut. It
        // contains no "s" and cannot disturb the count below.
        EXPECT_EQ(all.find("bottom"), std::string::npos) << c.name;
        const std::size_t shown = static_cast<std::size_t>(std::count(all.begin(), all.end(), 's'));
        // The lower bound catches a walk that gives up too early or drops the whole nest; the
        // upper one shows that the limit was kept.
        EXPECT_GT(shown, 50u) << c.name;
        EXPECT_LT(shown, model::MAX_DEPTH) << c.name;
    }
}

} // namespace lumo::pdf
