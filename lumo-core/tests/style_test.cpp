/*
 * Checks how style sheets are built from OpenDocument XML and how resolved styles, page layouts,
 * headings, lists and column widths are read from them. Helpers wrap XML fragments in a root
 * element, parse it, and build a sheet from a content root and an optional styles root, which the
 * tests then query. A sheet refers to elements of its source trees, so those trees have to outlive
 * it. Resolution starts from the family default, applies ancestors from farthest to nearest, then
 * the style itself, and caches the record. Tests therefore compare handle pointers to detect a
 * cache hit and record values to check the merge.
 */
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"

#include <deque>
#include <gtest/gtest.h>

using namespace lumo;

namespace {

// Binds the prefixes used by the XML fragments below, so a fragment with a further prefix needs
// its binding added here. Adjacent literals are joined without a separator, which is why each one
// but the last ends in a space between attributes.
constexpr std::string_view kNs =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\"";

// Puts the namespace bindings on the root and pastes `inner` in unescaped, so it has to be
// well-formed XML content; an empty string gives a root without children.
Element parse(std::string_view root_name, std::string_view inner) {
    std::string xml = "<" + std::string(root_name) + " " + std::string(kNs) + ">" +
                      std::string(inner) + "</" + std::string(root_name) + ">";
    auto e = xml::parse_xml(xml, "test.xml");
    // A non-fatal check: after a parse error the test goes on with the empty Element returned
    // below, so later expectations may fail as well. The first failure carries the parser's
    // message, and the error is read only when there is no value.
    EXPECT_TRUE(e.has_value()) << (e ? "" : package::describe_error(e.error()));
    return e ? std::move(*e) : Element();
}

// A sheet from the automatic styles of a content root alone. A sheet refers to the elements of
// its trees, so these trees are kept for the whole test program.
StyleSheet sheet_of(std::string_view automatic_styles, std::string_view styles = "") {
    // A deque keeps references to its existing elements valid when it grows at the end. `content`
    // is still used after the second emplace_back below, and earlier sheets still refer to their
    // trees; a vector could move them all on growth.
    static std::deque<Element> kept;
    const Element& content = kept.emplace_back(parse(
        "office:document-content", "<office:automatic-styles>" + std::string(automatic_styles) +
                                       "</office:automatic-styles>"));
    // Without styles the builder gets a null styles root, which is the case of a document that has
    // only its content tree.
    if (styles.empty()) {
        return style::build_style_sheet(nullptr, content);
    }
    const Element& styles_root = kept.emplace_back(parse(
        "office:document-styles", "<office:styles>" + std::string(styles) + "</office:styles>"));
    return style::build_style_sheet(&styles_root, content);
}

// One style of family F named N whose only property group is `props`.
std::string decl(std::string_view family, std::string_view name, std::string_view props,
                 std::string_view parent = "") {
    // The arguments go into the XML as they are, so they must not contain characters that need
    // escaping. `props` may hold several property groups or none at all, and an empty `parent`
    // leaves the parent attribute out instead of writing an empty one.
    std::string s = "<style:style style:name=\"" + std::string(name) + "\" style:family=\"" +
                    std::string(family) + "\"";
    if (!parent.empty()) {
        s += " style:parent-style-name=\"" + std::string(parent) + "\"";
    }
    return s + ">" + std::string(props) + "</style:style>";
}

std::string text_props(std::string_view attrs) {
    return "<style:text-properties " + std::string(attrs) + "/>";
}

// Asking twice for the same family and name yields the same record although the sheet is passed as
// const, so tests can compare `get()` of two handles to see whether the cached record was reused.
ResolvedStyleHandle resolve(const StyleSheet& sheet, StyleFamilyTag family, std::string_view n) {
    return style::resolve_style(sheet, family, n);
}

const StyleFamilyTag P = StyleFamilyTag::Paragraph;
const StyleFamilyTag T = StyleFamilyTag::Text;
const StyleFamilyTag G = StyleFamilyTag::Graphic;

} // namespace

// --- filing ----------------------------------------------------------------------------------

TEST(StyleSheet, ContentReplacesStylesXmlAndLaterReplacesEarlier) {
    // P1 is declared in both roots, green in content and red in styles, and the content one has to
    // win. Q is declared twice in the same root and must leave a single entry.
    StyleSheet sheet = sheet_of(decl("paragraph", "P1", text_props("fo:color=\"#00ff00\"")),
                                decl("paragraph", "P1", text_props("fo:color=\"#ff0000\"")) +
                                    decl("paragraph", "Q", "") + decl("paragraph", "Q", "") +
                                    "<style:style style:name=\"NoFamily\"/>"
                                    "<style:style style:family=\"paragraph\"/>");
    EXPECT_EQ(resolve(sheet, P, "P1")->text_properties.color, (Rgb{0, 255, 0}));
    // The three entries are P1, Q and NoFamily: repeated declarations share one entry, and the
    // style without a name is not filed.
    EXPECT_EQ(sheet.styles.size(), 3u);
    // A style without a family attribute is filed under the family with empty text, so it can be
    // found there but not among the paragraph styles.
    const StyleEntry* odd = style::find_style(sheet, StyleFamily::named(""), "NoFamily");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->family.tag, StyleFamilyTag::Other);
    EXPECT_EQ(style::find_style(sheet, P, "NoFamily"), nullptr);
}

TEST(StyleSheet, EntriesCarryDisplayNameParentAndACopy) {
    // The encoded name, where `_20_` stands for a space, is the lookup key. The readable display
    // name is kept beside it and is not used to find the entry.
    StyleSheet sheet =
        sheet_of("<style:style style:name=\"Heading_20_1\" style:display-name=\"Heading 1\" "
                 "style:family=\"paragraph\" style:parent-style-name=\"Heading\"/>");
    const StyleEntry* e = style::find_style(sheet, P, "Heading_20_1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->display_name, "Heading 1");
    EXPECT_EQ(e->parent, "Heading");
    EXPECT_TRUE(xml::has_name(*e->element, Ns::Style, "style"));
}

// Family names match exactly: a capital letter or a leading space makes the text an unrecognised
// family, which keeps its original spelling instead of being mapped to the nearest known one.
TEST(StyleSheet, FamiliesParseExactly) {
    EXPECT_EQ(style::parse_family("paragraph"), StyleFamily(P));
    EXPECT_EQ(style::parse_family("table-cell"), StyleFamily(StyleFamilyTag::TableCell));
    EXPECT_EQ(style::parse_family("drawing-page"), StyleFamily(StyleFamilyTag::DrawingPage));
    EXPECT_EQ(style::parse_family("ruby"), StyleFamily(StyleFamilyTag::Ruby));
    EXPECT_EQ(style::parse_family("Paragraph"), StyleFamily::named("Paragraph"));
    EXPECT_EQ(style::parse_family(" text"), StyleFamily::named(" text"));
    // Two unrecognised families must compare by their text. If they compared by tag alone, styles
    // of unrelated families would share keys.
    EXPECT_FALSE(style::parse_family("x") == style::parse_family("y"));
    EXPECT_EQ(style::family_text(StyleFamilyTag::TableColumn), "table-column");
}

// Covers the declarations that are filed apart from ordinary styles. Each kind includes an entry
// lacking its name or its target, to check that such entries are skipped, while a bad value inside
// a named entry falls back to a default.
TEST(StyleSheet, FontDeclarationsListsGradientsAndFillImages) {
    Element content = parse(
        "office:document-content",
        "<office:font-face-decls>"
        "<style:font-face style:name=\"Liberation Serif\" svg:font-family=\"'Liberation Serif'\"/>"
        "<style:font-face style:name=\"F2\"/>"
        "<style:font-face svg:font-family=\"Nameless\"/>"
        "<style:font-face style:name=\"Q\" svg:font-family=\"''Two' \"/>"
        "</office:font-face-decls>"
        "<office:styles>"
        "<draw:gradient draw:name=\"g\" draw:style=\"radial\" draw:start-color=\"#ff0000\" "
        "draw:end-color=\"bad\" draw:angle=\"450\" draw:border=\"20%\" draw:cx=\"50%\" "
        "draw:cy=\"50\"/>"
        "<draw:gradient draw:style=\"axial\"/>"
        "<draw:fill-image draw:name=\"img\" xlink:href=\"Pictures/a.png\"/>"
        "<draw:fill-image draw:name=\"nohref\"/>"
        "<text:list-style style:name=\"L1\"><text:list-level-style-bullet text:level=\"1\"/>"
        "</text:list-style>"
        "<text:outline-style style:name=\"Outline\"/>"
        "</office:styles>");
    StyleSheet sheet = style::build_style_sheet(nullptr, content);
    EXPECT_EQ(sheet.font_declarations.at("Liberation Serif"), "Liberation Serif");
    // A font face without a family falls back to its own name, so looking up F2 gives F2.
    EXPECT_EQ(sheet.font_declarations.at("F2"), "F2");
    // Quotes are stripped only at the very ends of the text. Both leading quotes go, but the
    // closing one is followed by a space and therefore stays, as does the space.
    EXPECT_EQ(sheet.font_declarations.at("Q"), "Two' ");
    EXPECT_EQ(sheet.font_declarations.size(), 3u);
    ASSERT_EQ(sheet.gradients.size(), 1u);
    const Gradient& g = sheet.gradients.at("g");
    EXPECT_EQ(g.gradient_style, GradientStyle::Radial);
    EXPECT_EQ(g.start, (Rgb{255, 0, 0}));
    // The colour `bad` cannot be read, so the end colour is white rather than the whole gradient
    // being dropped.
    EXPECT_EQ(g.end, (Rgb{255, 255, 255}));
    EXPECT_EQ(g.angle, 45.0f);
    EXPECT_EQ(g.border, 0.2f);
    EXPECT_EQ(g.cx, 0.5f);
    // A centre needs its percent sign: `50%` gives 0.5, while plain `50` gives 0.
    EXPECT_EQ(g.cy, 0.0f);
    EXPECT_EQ(sheet.fill_images.size(), 1u);
    EXPECT_EQ(sheet.fill_images.at("img"), "Pictures/a.png");
    // Only L1 counts here; the outline style is not filed among the list styles.
    EXPECT_EQ(sheet.list_styles.size(), 1u);
}

// A bare number counts tenths of a degree, so 450 becomes 45, while a number with `deg` is taken
// as degrees, with or without a space before the unit. An unsupported unit or an unreadable number
// gives 0.
TEST(StyleSheet, GradientAngles) {
    auto angle = [](std::string_view a) {
        std::vector<Attribute> attrs = {{ns::new_qname("draw", "angle", Ns::Draw), std::string(a)}};
        return style::parse_gradient(attrs).angle;
    };
    EXPECT_EQ(angle("450"), 45.0f);
    EXPECT_EQ(angle("45deg"), 45.0f);
    EXPECT_EQ(angle("45 deg"), 45.0f);
    EXPECT_EQ(angle("0.5rad"), 0.0f);
    EXPECT_EQ(angle("xdeg"), 0.0f);
    EXPECT_EQ(style::parse_gradient({}).gradient_style, GradientStyle::Linear);
}

// --- page layout -----------------------------------------------------------------------------

namespace {

// Builds a Document with both trees. The sheet comes last and is built from the trees stored in
// `d`, not from temporaries, because it refers to their elements.
Document document_with_styles(std::string_view styles_inner, std::string_view content_inner = "") {
    Document d;
    d.content = parse("office:document-content", content_inner);
    d.styles = parse("office:document-styles", styles_inner);
    d.sheet = style::build_style_sheet(&*d.styles, d.content);
    return d;
}

// Three layouts for the tests below: pm1 sets a size and a margin shorthand with one side
// overridden, auto has a width that gives no length, and bare has no properties at all.
const char* kLayouts =
    "<office:automatic-styles>"
    "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"21cm\" "
    "fo:page-height=\"29.7cm\" fo:margin=\"2cm\" fo:margin-top=\"1in\"/></style:page-layout>"
    "<style:page-layout style:name=\"auto\"><style:page-layout-properties fo:page-width=\"auto\" "
    "fo:margin-left=\"1pt\"/></style:page-layout>"
    "<style:page-layout style:name=\"bare\"/>"
    "</office:automatic-styles>";

} // namespace

// The handout master stands first but is not a master page, so the layout comes from Standard,
// which names pm1. Landscape is reached by name instead.
TEST(PageLayout, FromTheFirstMasterPage) {
    Document d = document_with_styles(
        std::string(kLayouts) +
        "<office:master-styles><style:handout-master/>"
        "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/>"
        "<style:master-page style:name=\"Landscape\" style:page-layout-name=\"auto\"/>"
        "</office:master-styles>");
    PageLayout p = style::page_layout(d);
    // Lengths are in points at 72 to the inch: 21cm / 2.54 * 72 is about 595.28, and 29.7cm gives
    // about 841.89.
    EXPECT_EQ(p.width, 595.27557f);
    EXPECT_EQ(p.height, 841.88983f);
    // The 2cm shorthand fills all sides with about 56.69 points, then the top margin of 1in
    // replaces the third value with 72.
    EXPECT_EQ(p.margins, (Sides{56.692913f, 56.692913f, 72.0f, 56.692913f}));

    const PageLayout* l = style::master_page_layout(d.sheet, "Landscape");
    ASSERT_NE(l, nullptr);
    // A width of `auto` is no length, so the default of 612 stays. In the margins only the left
    // side is given, and the other three keep the default of 72.
    EXPECT_EQ(l->width, 612.0f);
    EXPECT_EQ(l->margins, (Sides{1.0f, 72.0f, 72.0f, 72.0f}));
    EXPECT_EQ(d.sheet.page_layouts.at("bare"), PageLayout::default_page());
    EXPECT_EQ(style::master_page_layout(d.sheet, "Missing"), nullptr);
}

// The lookup goes from master page to layout name to layout. Each document here breaks that path
// at a different point, and the result must be the default page of 612 by 792 points rather than
// an empty layout.
TEST(PageLayout, DefaultsWhenAnyLinkIsMissing) {
    const PageLayout def = PageLayout::default_page();
    EXPECT_EQ(def.width, 612.0f);
    EXPECT_EQ(def.height, 792.0f);
    // A missing layout named by the first master page: the default, not the second page's.
    Document a = document_with_styles(
        std::string(kLayouts) +
        "<office:master-styles>"
        "<style:master-page style:name=\"Standard\" style:page-layout-name=\"nope\"/>"
        "<style:master-page style:name=\"Other\" style:page-layout-name=\"pm1\"/>"
        "</office:master-styles>");
    EXPECT_EQ(style::page_layout(a), def);
    // The layout exists, but the master page that names it has no name of its own and so is not
    // used.
    Document b = document_with_styles(std::string(kLayouts) +
                                      "<office:master-styles><style:master-page "
                                      "style:page-layout-name=\"pm1\"/></office:master-styles>");
    EXPECT_EQ(style::page_layout(b), def);
    Document c = document_with_styles(std::string(kLayouts));
    EXPECT_EQ(style::page_layout(c), def);
    // Layouts are present in the content tree here, but with no master page nothing selects one.
    Document no_styles;
    no_styles.content = parse("office:document-content", kLayouts);
    no_styles.sheet = style::build_style_sheet(nullptr, no_styles.content);
    EXPECT_EQ(style::page_layout(no_styles), def);
    // The master page of that name declared later, in content.xml, is the one used.
    Document d = document_with_styles(
        std::string(kLayouts) + "<office:master-styles><style:master-page style:name=\"Standard\" "
                                "style:page-layout-name=\"nope\"/></office:master-styles>",
        "<office:master-styles><style:master-page style:name=\"Standard\" "
        "style:page-layout-name=\"pm1\"/></office:master-styles>");
    EXPECT_EQ(style::page_layout(d).width, 595.27557f);
}

// --- resolution ------------------------------------------------------------------------------

TEST(ResolveStyle, MissingStyleGetsTheFamilyDefaultAndIsCached) {
    // An unknown name is no error: the result is the family default alone, and it is cached under
    // the requested name like a real style. Comparing with a record that has just the font size
    // set proves that no other field was filled in.
    StyleSheet sheet =
        sheet_of("", "<style:default-style style:family=\"paragraph\">" +
                         text_props("fo:font-size=\"12pt\"") + "</style:default-style>");
    ResolvedStyleHandle r = resolve(sheet, P, "Missing");
    ResolvedStyle want;
    want.text_properties.font_size = FontSize::points(12.0f);
    EXPECT_EQ(*r, want);
    EXPECT_EQ(resolve(sheet, P, "Missing").get(), r.get());
    // The default belongs to the paragraph family only, so the same unknown name in the text
    // family yields an empty record.
    EXPECT_EQ(*resolve(sheet, T, "Missing"), ResolvedStyle());
}

// Each level sets a different subset so that every result shows where it came from. The size goes
// 10, 11, 12 and ends with Heading, the colour ends with Standard, italic survives from the family
// default, and bold is the style's own.
TEST(ResolveStyle, ChainFromDefaultToFarthestToNearest) {
    StyleSheet sheet = sheet_of(
        "",
        "<style:default-style style:family=\"paragraph\">" +
            text_props("fo:font-size=\"10pt\" fo:color=\"#000001\" fo:font-style=\"italic\"") +
            "</style:default-style>" +
            decl("paragraph", "Standard",
                 text_props("fo:font-size=\"11pt\" fo:color=\"#000002\"")) +
            decl("paragraph", "Heading", text_props("fo:font-size=\"12pt\""), "Standard") +
            decl("paragraph", "Heading_20_1", text_props("fo:font-weight=\"bold\""), "Heading"));
    const TextProperties& t = resolve(sheet, P, "Heading_20_1")->text_properties;
    EXPECT_EQ(t.font_size, FontSize::points(12.0f));
    EXPECT_EQ(t.color, (Rgb{0, 0, 2}));
    EXPECT_EQ(t.italic, true);
    EXPECT_EQ(t.bold, true);
    // Resolving the child first must not write its bold into the parent's record.
    EXPECT_EQ(resolve(sheet, P, "Heading")->text_properties.bold, std::nullopt);
}

// A and B are each other's parent, and Self is its own. The walk has to stop at a style it has
// already visited; otherwise it would never end.
TEST(ResolveStyle, CyclesApplyEachStyleOnce) {
    StyleSheet sheet = sheet_of(
        decl("text", "A", text_props("fo:color=\"#0000aa\" fo:font-size=\"1pt\""), "B") +
        decl("text", "B", text_props("fo:color=\"#0000bb\" fo:font-weight=\"bold\""), "A") +
        decl("text", "Self", text_props("fo:font-style=\"italic\""), "Self"));
    const auto a = resolve(sheet, T, "A");
    // For A the chain is A, then B. B is applied first and A over it, so A keeps its own colour
    // and gains B's bold. Starting from B reverses the roles, which gives B's colour and A's 1pt
    // size.
    EXPECT_EQ(a->text_properties.color, (Rgb{0, 0, 0xaa}));
    EXPECT_EQ(a->text_properties.bold, true);
    const auto b = resolve(sheet, T, "B");
    EXPECT_EQ(b->text_properties.color, (Rgb{0, 0, 0xbb}));
    EXPECT_EQ(b->text_properties.font_size, FontSize::points(1.0f));
    EXPECT_EQ(resolve(sheet, T, "Self")->text_properties.italic, true);
}

// A style named Bold exists only in the text family. The paragraph style naming it as parent finds
// nothing in its own family, so the link is ignored and the record stays empty.
TEST(ResolveStyle, ParentsAreLookedUpInTheSameFamily) {
    StyleSheet sheet = sheet_of(decl("text", "Bold", text_props("fo:font-weight=\"bold\"")) +
                                decl("paragraph", "P", "", "Bold"));
    EXPECT_EQ(*resolve(sheet, P, "P"), ResolvedStyle());
}

// Each row gives one set of attributes and the whole record expected from it. Comparing whole
// records also catches an attribute that sets a field it should leave alone.
TEST(ResolveStyle, TextProperties) {
    struct Case {
        std::string_view attrs;
        TextProperties want;
    };
    // Builds a record with exactly one field set, chosen by a pointer to member; all other fields
    // stay unset.
    auto with = [](auto field, auto v) {
        TextProperties t;
        t.*field = v;
        return t;
    };
    using TP = TextProperties;
    // Weights from 600 up are bold, and a plus sign is accepted. Other weight text, including a
    // leading space or a number too large for 32 bits, sets bold to false rather than leaving it
    // unset. In text-position the first word decides: the sign of a percentage picks super or sub,
    // and zero or empty text means normal. An unreadable font size leaves the field unset. A font
    // name is looked up in the declarations, stands for itself when undeclared, and wins over
    // fo:font-family.
    const Case cases[] = {
        {"fo:font-weight=\"600\"", with(&TP::bold, true)},
        {"fo:font-weight=\"599\"", with(&TP::bold, false)},
        {"fo:font-weight=\"+700\"", with(&TP::bold, true)},
        {"fo:font-weight=\"bolder\"", with(&TP::bold, false)},
        {"fo:font-weight=\"-700\"", with(&TP::bold, false)},
        {"fo:font-weight=\" 700\"", with(&TP::bold, false)},
        {"fo:font-weight=\"99999999999\"", with(&TP::bold, false)},
        {"fo:font-weight=\"normal\"", with(&TP::bold, false)},
        {"fo:font-style=\"oblique\"", with(&TP::italic, true)},
        {"fo:font-style=\"normal\"", with(&TP::italic, false)},
        {"style:text-underline-style=\"solid\"", with(&TP::underline, true)},
        {"style:text-underline-style=\"none\"", with(&TP::underline, false)},
        {"style:text-line-through-style=\"wave\"", with(&TP::line_through, true)},
        {"fo:text-transform=\"uppercase\"", with(&TP::uppercase, true)},
        {"fo:text-transform=\"lowercase\"", with(&TP::uppercase, false)},
        {"text:display=\"none\"", with(&TP::hidden, true)},
        {"text:display=\"true\"", with(&TP::hidden, false)},
        {"text:display=\"condition\" text:condition=\"none\"", with(&TP::hidden, false)},
        {"style:text-position=\"super 58%\"", with(&TP::position, TextPosition::Super)},
        {"style:text-position=\"-33% 58%\"", with(&TP::position, TextPosition::Sub)},
        {"style:text-position=\"0% 100%\"", with(&TP::position, TextPosition::Normal)},
        {"style:text-position=\"33%\"", with(&TP::position, TextPosition::Super)},
        {"style:text-position=\" sub\"", with(&TP::position, TextPosition::Sub)},
        {"style:text-position=\"\"", with(&TP::position, TextPosition::Normal)},
        {"fo:font-size=\"150%\"", with(&TP::font_size, FontSize::percent(150.0f))},
        {"fo:font-size=\" 1cm \"", with(&TP::font_size, FontSize::points(28.346457f))},
        {"fo:font-size=\"big\"", TP()},
        {"fo:background-color=\"#102030\"", with(&TP::background, Rgb{16, 32, 48})},
        {"fo:font-family=\"'DejaVu Sans'\"", with(&TP::font_family, std::string("DejaVu Sans"))},
        {"fo:font-family=\"''\"", with(&TP::font_family, std::string())},
        {"style:font-name=\"F1\"", with(&TP::font_family, std::string("DejaVu Serif"))},
        {"style:font-name=\"F9\"", with(&TP::font_family, std::string("F9"))},
        {"style:font-name=\"F1\" fo:font-family=\"X\"",
         with(&TP::font_family, std::string("DejaVu Serif"))},
    };
    // Every case gets its own document, because F1 has to be declared in the same tree as the
    // style, and reusing the name S with one sheet would return the cached record of an earlier
    // case.
    for (const Case& c : cases) {
        Element content =
            parse("office:document-content",
                  "<office:font-face-decls><style:font-face style:name=\"F1\" "
                  "svg:font-family=\"'DejaVu Serif'\"/></office:font-face-decls><office:styles>" +
                      decl("text", "S", text_props(c.attrs)) + "</office:styles>");
        StyleSheet sheet = style::build_style_sheet(nullptr, content);
        EXPECT_EQ(resolve(sheet, T, "S")->text_properties, c.want) << c.attrs;
    }
}

// A child's attribute can do three things to an inherited value: replace it, clear it to unset, or
// leave it alone when the text is unreadable. The parent sets most fields so that clearing and
// keeping give different results.
TEST(ResolveStyle, SetClearOrKeepOverAParent) {
    StyleSheet sheet = sheet_of(
        decl("paragraph", "Parent",
             text_props("fo:color=\"#ff0000\" fo:background-color=\"#00ff00\"") +
                 "<style:paragraph-properties fo:line-height=\"150%\" fo:text-align=\"center\" "
                 "fo:background-color=\"#0000ff\" fo:text-indent=\"1pt\" fo:margin=\"2pt\" "
                 "fo:break-before=\"page\"/>") +
        decl("paragraph", "Child",
             text_props("fo:color=\"transparent\" fo:font-size=\"oops\"") +
                 "<style:paragraph-properties fo:line-height=\"normal\" fo:text-align=\"inherit\" "
                 "fo:background-color=\"transparent\" fo:text-indent=\"bad\" "
                 "fo:margin-left=\"1in\" fo:break-before=\"auto\"/>",
             "Parent") +
        decl("paragraph", "Cm",
             "<style:paragraph-properties fo:line-height=\"1cm\" fo:text-align=\"end\" "
             "fo:break-after=\"column\"/>",
             "Parent"));
    const auto child = resolve(sheet, P, "Child");
    // `transparent` clears the inherited red. The text background stays green, because the child's
    // transparent background is in the paragraph group, which is a separate field.
    EXPECT_EQ(child->text_properties.color, std::nullopt);
    EXPECT_EQ(child->text_properties.background, (Rgb{0, 255, 0}));
    EXPECT_EQ(child->text_properties.font_size, std::nullopt);
    EXPECT_EQ(child->line_height, std::nullopt);
    // `inherit` keeps the parent's alignment, and the unreadable indent below likewise keeps 1pt,
    // whereas `normal` line height and the transparent paragraph background clear theirs.
    EXPECT_EQ(child->text_align, TextAlign::Center);
    EXPECT_EQ(child->background, std::nullopt);
    EXPECT_EQ(child->text_indent, 1.0f);
    // The parent's shorthand set all four sides to 2pt; the child's 1in then replaces the left one
    // only.
    EXPECT_EQ(child->margins, (Sides{72.0f, 2.0f, 2.0f, 2.0f}));
    // `auto` stores an explicit None. An unset value would not tell a cancelled page break from
    // one that was never given.
    EXPECT_EQ(child->break_before, BreakKind::None);
    const auto cm = resolve(sheet, P, "Cm");
    // A length gives a fixed line height in points, while the parent's percentage stays a
    // percentage; the two are kept as different kinds.
    EXPECT_EQ(cm->line_height, LineHeight::points(28.346457f));
    EXPECT_EQ(cm->text_align, TextAlign::End);
    EXPECT_EQ(cm->break_before, BreakKind::Page);
    EXPECT_EQ(cm->break_after, BreakKind::Column);
    EXPECT_EQ(resolve(sheet, P, "Parent")->line_height, LineHeight::percent(150.0f));
}

// The base style is right to left, so a mode that merely kept the inherited value would show up as
// true. The vertical mode `tb-rl` must yield false, and `page` must clear the field.
TEST(ResolveStyle, WritingModeOverAParent) {
    struct Case {
        std::string_view mode;
        std::optional<bool> want;
    };
    const Case cases[] = {
        {"rl-tb", true}, {"rl", true},     {"lr-tb", false},
        {"lr", false},   {"tb-rl", false}, {"page", std::nullopt},
    };
    for (const Case& c : cases) {
        StyleSheet sheet = sheet_of(
            decl("paragraph", "Base",
                 "<style:paragraph-properties style:writing-mode=\"rl-tb\"/>") +
            decl("paragraph", "S",
                 "<style:paragraph-properties style:writing-mode=\"" + std::string(c.mode) + "\"/>",
                 "Base"));
        EXPECT_EQ(resolve(sheet, P, "S")->right_to_left, c.want) << c.mode;
    }
    EXPECT_EQ(resolve(sheet_of(decl("paragraph", "S", "")), P, "S")->right_to_left, std::nullopt);
}

// The base style gives the left side a 2pt green border. The results list left first and bottom
// last, so an inherited left border shows up in the first place.
TEST(ResolveStyle, Borders) {
    auto borders = [](std::string_view attrs) {
        StyleSheet sheet =
            sheet_of(decl("paragraph", "Base",
                          "<style:paragraph-properties fo:border-left=\"2pt solid #00ff00\"/>") +
                     decl("paragraph", "S",
                          "<style:paragraph-properties " + std::string(attrs) + "/>", "Base"));
        return resolve(sheet, P, "S")->borders;
    };
    const Border black_thin{0.06f, Rgb{0, 0, 0}};
    EXPECT_EQ(borders("fo:border=\"0.06pt solid #000000\""),
              (Borders{black_thin, black_thin, black_thin, black_thin}));
    // A border naming only its line style gets the default width of 0.5pt and the colour black.
    const Border plain{0.5f, Rgb{0, 0, 0}};
    EXPECT_EQ(borders("fo:border=\"solid\""), (Borders{plain, plain, plain, plain}));
    const Border green{2.0f, Rgb{0, 255, 0}};
    // `none` sets no border and does not clear an inherited one, so the base's green left side
    // remains and the other sides stay unset.
    EXPECT_EQ(borders("fo:border=\"none\""),
              (Borders{green, std::nullopt, std::nullopt, std::nullopt}));
    const Border red{0.5f, Rgb{255, 0, 0}};
    // `none` on one side does not undo the shorthand of the same style, so the left border is red
    // like the others.
    EXPECT_EQ(borders("fo:border=\"0.5pt solid #ff0000\" fo:border-left=\"none\""),
              (Borders{red, red, red, red}));
    const Border thick{3.0f, Rgb{0, 0, 255}};
    // When the text repeats a width or a colour, the last one counts: 3pt and blue. Only the
    // bottom side is set, and the left is inherited.
    EXPECT_EQ(borders("fo:border-bottom=\"#ff0000 1pt thin double 3pt #0000ff\""),
              (Borders{green, std::nullopt, std::nullopt, thick}));
}

// Cell values go into fields of their own, apart from the paragraph's borders and background. D
// inherits from C to show which values its attributes clear, replace or leave.
TEST(ResolveStyle, TableCellsColumnsAndRows) {
    StyleSheet sheet = sheet_of(
        decl("table-cell", "C",
             "<style:table-cell-properties fo:background-color=\"#ffffff\" "
             "style:vertical-align=\"middle\" fo:border=\"1pt solid #000000\" "
             "fo:padding=\"0.1cm\" fo:wrap-option=\"wrap\"/>") +
        decl("table-cell", "D",
             "<style:table-cell-properties fo:background-color=\"transparent\" "
             "style:vertical-align=\"automatic\" fo:wrap-option=\"no-wrap\"/>",
             "C") +
        decl("table-column", "Col", "<style:table-column-properties style:column-width=\"2in\"/>") +
        decl("table-row", "Row", "<style:table-row-properties style:row-height=\"12pt\"/>"));
    const auto c = resolve(sheet, StyleFamilyTag::TableCell, "C");
    EXPECT_EQ(c->cell_background, (Rgb{255, 255, 255}));
    EXPECT_EQ(c->cell_vertical_align, VerticalAlign::Middle);
    EXPECT_EQ(c->cell_borders.top, (Border{1.0f, Rgb{0, 0, 0}}));
    // Floats are compared exactly, so the expected value spells out the multiplication and then
    // the division instead of a rounded decimal.
    EXPECT_EQ(c->cell_padding.left, 0.1f * 72.0f / 2.54f);
    EXPECT_EQ(c->wrap, true);
    EXPECT_EQ(c->borders, Borders()); // the paragraph group is untouched
    const auto d = resolve(sheet, StyleFamilyTag::TableCell, "D");
    EXPECT_EQ(d->cell_background, std::nullopt);
    // `automatic` is a value of its own, stored as Bottom, and so overrides the inherited Middle;
    // the transparent background above is cleared instead.
    EXPECT_EQ(d->cell_vertical_align, VerticalAlign::Bottom);
    EXPECT_EQ(d->wrap, false);
    EXPECT_EQ(d->cell_borders.top, (Border{1.0f, Rgb{0, 0, 0}}));
    EXPECT_EQ(resolve(sheet, StyleFamilyTag::TableColumn, "Col")->column_width, 144.0f);
    EXPECT_EQ(resolve(sheet, StyleFamilyTag::TableRow, "Row")->row_height, 12.0f);
}

// Base supplies values for the children to override, and their attributes mix valid, unreadable
// and out-of-range text. The drawing page shows that fill and text alignment are also read from
// its own property group.
TEST(ResolveStyle, GraphicProperties) {
    StyleSheet sheet = sheet_of(
        decl("graphic", "Base",
             "<style:graphic-properties draw:fill=\"bitmap\" draw:fill-image-name=\"Bitmap_1\" "
             "draw:fill-color=\"#123456\" svg:stroke-color=\"#654321\" draw:opacity=\"50%\" "
             "loext:decorative=\" true \"/>") +
        decl("graphic", "Repeat",
             "<style:graphic-properties draw:fill-image-name=\"Bitmap_2\" style:repeat=\"repeat\" "
             "draw:fill-color=\"nope\" draw:stroke=\"none\" svg:stroke-color=\"#123456\" "
             "draw:opacity=\"150%\" loext:decorative=\"maybe\"/>",
             "Base") +
        decl("graphic", "Low",
             "<style:graphic-properties draw:fill=\"none\" draw:opacity=\"-5%\" "
             "draw:fill-gradient-name=\"g\" svg:stroke-width=\"1pt\" "
             "draw:textarea-vertical-align=\"middle\" loext:decorative=\"false\"/>",
             "Base") +
        decl("graphic", "Keep", "<style:graphic-properties draw:opacity=\"0.5\"/>", "Base") +
        decl("drawing-page", "Page",
             "<style:drawing-page-properties presentation:background-visible=\"false\" "
             "presentation:background-objects-visible=\" true\" draw:fill=\"solid\" "
             "draw:textarea-vertical-align=\"baseline\"/>"));
    const auto base = resolve(sheet, G, "Base");
    EXPECT_EQ(base->fill, FillKind::Bitmap);
    EXPECT_EQ(base->fill_image_name, "Bitmap_1");
    EXPECT_EQ(base->stroke_color, (Rgb{0x65, 0x43, 0x21}));
    EXPECT_EQ(base->opacity, 0.5f);
    EXPECT_EQ(base->decorative, true);
    const auto repeat = resolve(sheet, G, "Repeat");
    // A repeated image leaves no image name: neither Bitmap_2 nor the inherited Bitmap_1 remains.
    EXPECT_EQ(repeat->fill_image_name, std::nullopt);
    EXPECT_EQ(repeat->fill_color, (Rgb{0x12, 0x34, 0x56}));
    // A stroke of `none` clears the stroke colour even though the same element also gives one.
    EXPECT_EQ(repeat->stroke_color, std::nullopt);
    // Opacity is limited to the range 0 to 1, so 150% becomes 1 here and -5% becomes 0 in Low.
    EXPECT_EQ(repeat->opacity, 1.0f);
    // `maybe` is no boolean, so the inherited true stays. Base wrote it with spaces around it,
    // which are ignored.
    EXPECT_EQ(repeat->decorative, true);
    const auto low = resolve(sheet, G, "Low");
    EXPECT_EQ(low->fill, FillKind::None);
    EXPECT_EQ(low->opacity, 0.0f);
    EXPECT_EQ(low->fill_gradient_name, "g");
    EXPECT_EQ(low->stroke_width, 1.0f);
    EXPECT_EQ(low->textarea_vertical_align, VerticalAlign::Middle);
    EXPECT_EQ(low->decorative, false);
    EXPECT_EQ(resolve(sheet, G, "Keep")->opacity, 0.5f);
    const auto page = resolve(sheet, StyleFamilyTag::DrawingPage, "Page");
    EXPECT_EQ(page->background_visible, false);
    EXPECT_EQ(page->background_objects_visible, true);
    EXPECT_EQ(page->fill, FillKind::Solid);
    // An alignment of `baseline` is stored as Top.
    EXPECT_EQ(page->textarea_vertical_align, VerticalAlign::Top);
}

// A group is recognised by both namespace and name: the table group's margin and the
// text-namespace group's white colour must not reach the record. The two genuine text groups are
// both read and add up to one result.
TEST(ResolveStyle, OnlyStylePropertyGroupsAreRead) {
    StyleSheet sheet = sheet_of(decl(
        "paragraph", "S",
        "<style:table-properties fo:margin=\"9pt\"/><text:text-properties fo:color=\"#ffffff\"/>"
        "<style:text-properties fo:font-size=\"8pt\"/>"
        "<style:text-properties fo:color=\"#010101\"/>"));
    const auto r = resolve(sheet, P, "S");
    EXPECT_EQ(r->margins, Sides());
    EXPECT_EQ(r->text_properties.color, (Rgb{1, 1, 1}));
    EXPECT_EQ(r->text_properties.font_size, FontSize::points(8.0f));
}

// A field set on the span wins even over a set field of the paragraph, as with bold; every field
// the span leaves unset is taken from the paragraph.
TEST(ResolveStyle, OverlayTakesTheSpanFirst) {
    TextProperties span;
    span.bold = true;
    TextProperties paragraph;
    paragraph.font_family = "Serif";
    paragraph.bold = false;
    paragraph.position = TextPosition::Sub;
    paragraph.hidden = true;
    TextProperties want = paragraph;
    want.bold = true;
    EXPECT_EQ(style::overlay_text_properties(span, paragraph), want);
}

// T2 inherits from T1, and both are resolved before the replacement so that both records are in
// the cache.
TEST(ResolveStyle, ReplaceDropsOnlyThatCacheEntry) {
    StyleSheet sheet = sheet_of(decl("text", "T1", text_props("fo:font-style=\"italic\"")) +
                                decl("text", "T2", "", "T1"));
    const auto before = resolve(sheet, T, "T1");
    const auto child_before = resolve(sheet, T, "T2");
    EXPECT_EQ(before->text_properties.bold, std::nullopt);

    // This tree stays alive to the end of the test, since the sheet may go on referring to the
    // replacement element inside it.
    Element changed =
        parse("office:automatic-styles", decl("text", "T1", text_props("fo:font-weight=\"bold\"")));
    style::replace_style_element(sheet, changed.children[0].as_element());

    const auto after = resolve(sheet, T, "T1");
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(after->text_properties.bold, true);
    // The new element takes the place of the old one without merging: it sets bold only, so the
    // earlier italic is gone.
    EXPECT_EQ(after->text_properties.italic, std::nullopt);
    EXPECT_EQ(before->text_properties.bold, std::nullopt); // old handles keep the old record
    EXPECT_EQ(before->text_properties.italic, true);
    // A style whose chain passes through T1 keeps its cached record until it is replaced.
    EXPECT_EQ(resolve(sheet, T, "T2").get(), child_before.get());
    EXPECT_EQ(style::find_resolved(sheet, T, "T2").get(), child_before.get());
}

// The replacement has no family, so it is filed under the empty one. The text style T1 is a
// different entry, and neither its cached record nor its handle changes.
TEST(ResolveStyle, ReplaceWithoutFamilyKeepsTheCacheEntry) {
    StyleSheet sheet = sheet_of(decl("text", "T1", text_props("fo:font-style=\"italic\"")));
    const auto before = resolve(sheet, T, "T1");
    Element changed = parse("office:automatic-styles", "<style:style style:name=\"T1\">" +
                                                           text_props("fo:font-weight=\"bold\"") +
                                                           "</style:style>");
    style::replace_style_element(sheet, changed.children[0].as_element());
    EXPECT_EQ(resolve(sheet, T, "T1").get(), before.get());
    EXPECT_NE(style::find_style(sheet, StyleFamily::named(""), "T1"), nullptr);
}

// --- headings and list kinds ------------------------------------------------------------------

TEST(HeadingStyle, SmallestNameOfTheOutlineLevelElseByName) {
    // Two styles share outline level 2, and the one wanted is declared second. That shows the
    // choice follows name order and not document order.
    StyleSheet sheet = sheet_of(
        "<style:style style:name=\"Ueberschrift_20_2\" style:family=\"paragraph\" "
        "style:default-outline-level=\"2\"/>"
        "<style:style style:name=\"Heading_20_2\" style:family=\"paragraph\" "
        "style:default-outline-level=\"2\"/>"
        "<style:style style:name=\"A\" style:family=\"text\" style:default-outline-level=\"1\"/>"
        "<style:style style:name=\"B\" style:family=\"paragraph\" "
        "style:default-outline-level=\" 1\"/>"
        "<style:style style:name=\"Heading_20_3\" style:family=\"paragraph\"/>"
        "<style:style style:name=\"Heading_20_10\" style:family=\"paragraph\" "
        "style:default-outline-level=\"10\"/>");
    EXPECT_EQ(style::heading_style_name(sheet, 2), "Heading_20_2");
    // No style declares level 3, so the name built from the level, Heading_20_3, is tried. For
    // level 4 that name does not exist either, and the result is empty.
    EXPECT_EQ(style::heading_style_name(sheet, 3), "Heading_20_3");
    EXPECT_EQ(style::heading_style_name(sheet, 4), std::nullopt);
    // Neither candidate counts for level 1: A belongs to the text family, and B's level has a
    // leading space, which does not match.
    EXPECT_EQ(style::heading_style_name(sheet, 1), std::nullopt);
    EXPECT_EQ(style::heading_style_name(sheet, 10), "Heading_20_10");
}

// The kind comes from the first level style in document order. The XML comment and the unrelated
// element before it in Mixed are passed over.
TEST(ListStyleKind, FirstLevelStyleDecides) {
    StyleSheet sheet = sheet_of(
        "<text:list-style style:name=\"Mixed\"><!-- c --><style:x/>"
        "<text:list-level-style-bullet text:level=\"1\"/>"
        "<text:list-level-style-number text:level=\"2\"/></text:list-style>"
        "<text:list-style style:name=\"Images\"><text:list-level-style-image text:level=\"1\"/>"
        "</text:list-style>"
        "<text:list-style style:name=\"Numbers\"><text:list-level-style-number text:level=\"3\"/>"
        "<text:list-level-style-bullet text:level=\"1\"/></text:list-style>"
        "<text:list-style style:name=\"Empty\"/>");
    EXPECT_EQ(style::list_style_kind(sheet, "Mixed"), ListKind::Bullet);
    // Image levels count as bullets, because the kind is only ever bullet or number.
    EXPECT_EQ(style::list_style_kind(sheet, "Images"), ListKind::Bullet);
    // The number entry stands first although it is for level 3; the bullet for level 1 after it
    // has no say.
    EXPECT_EQ(style::list_style_kind(sheet, "Numbers"), ListKind::Number);
    EXPECT_EQ(style::list_style_kind(sheet, "Empty"), std::nullopt);
    EXPECT_EQ(style::list_style_kind(sheet, "Undeclared"), std::nullopt);
    EXPECT_EQ(style::list_style_kind(StyleSheet(), "Mixed"), std::nullopt);
}

TEST(ListLevelStyle, FirstChildOfTheLevel) {
    StyleSheet sheet =
        sheet_of("<text:list-style style:name=\"L\">"
                 "<text:list-level-style-bullet text:level=\"2\"/>"
                 "<text:list-level-style-number text:level=\"1\"/>"
                 "<text:list-level-style-image text:level=\" 1 \"/></text:list-style>");
    // The level argument counts from 0 while text:level counts from 1, so 0 asks for level 1. The
    // bullet for level 2 is skipped, and the number entry is taken ahead of the image that follows
    // it.
    const Element* first = style::list_level_style(sheet, "L", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name.local, "list-level-style-number");
    ASSERT_NE(style::list_level_style(sheet, "L", 1), nullptr);
    // A level without an entry gives null, as does an undeclared list; no nearby level is used in
    // its place.
    EXPECT_EQ(style::list_level_style(sheet, "L", 2), nullptr);
    EXPECT_EQ(style::list_level_style(sheet, "Other", 0), nullptr);
}

// Checks column widths found through deeply nested groups, including repeat counts and a column
// that has no style.
TEST(ColumnWidths, ColumnGroupsNestedAsDeepAsTheReaderAccepts) {
    StyleSheet sheet = sheet_of(
        decl("table-column", "Col", "<style:table-column-properties style:column-width=\"1in\"/>"));
    // Deep enough that a walk using one nested call per group could exhaust the call stack, so
    // changes to the parsing or the collecting have to keep the depth off it.
    constexpr int depth = 60000;
    std::string inner;
    for (int i = 0; i < depth; ++i) {
        inner += "<table:table-column-group>";
    }
    inner += "<table:table-column table:style-name=\"Col\" table:number-columns-repeated=\"2\"/>";
    for (int i = 0; i < depth; ++i) {
        inner += "</table:table-column-group>";
    }
    // This column follows the groups at the top level, so the walk has to come back out after the
    // deepest one to reach it.
    inner += "<table:table-column/>";
    Element table = parse("table:table", inner);
    std::vector<std::optional<float>> widths;
    style::collect_column_widths(sheet, table, widths);
    // 1in is 72 points, listed twice because of the repeat count of 2. The column without a style
    // still takes a place, as an unset width, so positions keep matching the columns.
    EXPECT_EQ(widths, (std::vector<std::optional<float>>{72.0f, 72.0f, std::nullopt}));
}

TEST(ElementStyleName, TextThenTableThenStandard) {
    Element both = parse("table:table-cell", "");
    both.attributes.push_back({ns::new_qname("table", "style-name", Ns::Table), "T"});
    EXPECT_EQ(style::element_style_name(both), "T");
    // The text attribute is added after the table one and still wins, so the choice depends on the
    // attribute's name and not on its position.
    both.attributes.push_back({ns::new_qname("text", "style-name", Ns::Text), "P"});
    EXPECT_EQ(style::element_style_name(both), "P");
    EXPECT_EQ(style::element_style_name(parse("text:p", "")), "Standard");
}
