// Automatic styles and character formatting: XML in, XML out.

#include "format_test_support.hpp"
#include "lumo-core/edit/block.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using edit::format::CharFormat;
using format_test::Doc;
using format_test::expect_sound;
using format_test::toggle_format;

// The exact text written for bold when T1 is the first free name. It serves both as starting
// content and as expected output, and since outputs are compared as strings, the order of the
// attributes matters.
constexpr const char* BOLD_T1 =
    "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
    "fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" "
    "style:font-weight-complex=\"bold\"/></style:style>";

// Every name is followed by a space, the last one too, so expected strings end in a space. Text
// nodes and comments between the elements are passed over.
std::string names_of_root_children(const Element& root) {
    std::string out;
    for (const Node& n : root.children) {
        if (n.is_element()) {
            out += n.as_element().name.local;
            out += ' ';
        }
    }
    return out;
}

// --- the container --------------------------------------------------------------------------

TEST(AutomaticStyles, ContainerGoesBeforeTheBodyOrLast) {
    // Covers the three places the container can go: before the body, after the last child when
    // there is no body, and into a root that had no children.
    std::string content = "<office:document-content";
    content += format_test::NAMESPACES;
    content += "><office:font-face-decls/><office:body><office:text/></office:body>"
               "</office:document-content>";
    Element root = format_test::parse_or_fail(content, "content.xml");
    Element& made = edit::format::automatic_styles(root);
    // A new container has no children yet and so must carry the empty-element mark.
    EXPECT_TRUE(made.empty);
    EXPECT_EQ(names_of_root_children(root), "font-face-decls automatic-styles body ");
    // A second call must return the container made by the first, not add another. Comparing
    // addresses works because nothing is inserted into the root between the two calls; index 1 is
    // the place after font-face-decls.
    EXPECT_EQ(&edit::format::automatic_styles(root), &root.children[1].as_element());

    Element bare = format_test::parse_or_fail(std::string("<office:document-content") +
                                                  std::string(format_test::NAMESPACES) +
                                                  "><office:meta/></office:document-content>",
                                              "content.xml");
    edit::format::automatic_styles(bare);
    EXPECT_EQ(names_of_root_children(bare), "meta automatic-styles ");

    Element empty_root = format_test::parse_or_fail(std::string("<office:document-content") +
                                                        std::string(format_test::NAMESPACES) + "/>",
                                                    "content.xml");
    edit::format::automatic_styles(empty_root);
    // A self-closed root carries the empty mark. Gaining a child must clear it, since the mark may
    // stand only on childless elements.
    EXPECT_FALSE(empty_root.empty);
    expect_sound(empty_root);
}

// The container holds A at index 0, a style without a name at 1 and B at 2. A and B have the same
// properties in a different order, which makes them unequal here.
TEST(AutomaticStyles, EqualityIgnoresOnlyTheName) {
    Doc doc("<style:style style:name=\"A\" style:family=\"text\"><style:text-properties "
            "fo:color=\"#000000\" fo:font-size=\"9pt\"/></style:style>"
            "<style:style style:family=\"text\"><style:text-properties fo:color=\"#000000\"/>"
            "</style:style>"
            "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
            "fo:font-size=\"9pt\" fo:color=\"#000000\"/></style:style>",
            "");
    const Element& container = *edit::format::find_automatic_styles(doc.root);
    Element candidate = xml::clone_element(container.children[2].as_element());
    // The name is removed because a style about to be filed has none yet. What remains must match
    // B, whose own name is then ignored in the comparison.
    edit::take_attribute(candidate, Namespace(Ns::Style), "name");
    // B differs from A only in attribute order: only B itself matches.
    EXPECT_EQ(edit::format::find_equal_style(candidate, "text", container.children), 2u);
    // The family is a separate condition: the same candidate finds nothing when a paragraph style
    // is asked for.
    EXPECT_EQ(edit::format::find_equal_style(candidate, "paragraph", container.children),
              std::nullopt);

    auto known = edit::format::known_text_styles(doc.root);
    // The unnamed style is listed too, so callers must expect entries without a name.
    ASSERT_EQ(known.size(), 3u);
    // The equal style without a name gives no name.
    Element unnamed = xml::clone_element(known[1]);
    // The candidate equals the entry at index 1, but a span could not refer to a style without a
    // name, so there is no result. The next call finds an entry that has a name and returns that
    // name, not an index.
    EXPECT_EQ(edit::format::find_equal_text_style(known, unnamed), std::nullopt);
    EXPECT_EQ(edit::format::find_equal_text_style(known, candidate), "B");
}

// --- the "P" rule, through headings ----------------------------------------------------------

struct PRuleCase {
    // Ends up in the name of the generated test, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // The next three fields are the places where a name may already be taken: the automatic styles
    // of content.xml, the common styles, and the automatic styles that belong to the style part.
    // nullopt leaves the place out altogether.
    std::optional<const char*> automatic;
    std::optional<const char*> common;
    std::optional<const char*> styles_automatic;
    const char* expected_name;
};

class PRule : public testing::TestWithParam<PRuleCase> {};

// Turns a plain paragraph into a level 1 heading and reads the chosen name from the result. The
// heading needs a paragraph style of its own, so each run has to find a free "P" name.
TEST_P(PRule, NamesTheHeadingStyle) {
    const PRuleCase& c = GetParam();
    Doc doc(
        c.automatic ? std::optional<std::string_view>(*c.automatic) : std::nullopt,
        "<text:p>x</text:p>", c.common ? std::optional<std::string_view>(*c.common) : std::nullopt,
        c.styles_automatic ? std::optional<std::string_view>(*c.styles_automatic) : std::nullopt);
    ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({0}), true, 1, doc.sheet));
    EXPECT_EQ(doc.body(), std::string("<text:h text:outline-level=\"1\" text:style-name=\"") +
                              c.expected_name + "\">x</text:h>");
    // set_heading must file the new style in the sheet it was given, since the sheet is not
    // rebuilt before this lookup.
    EXPECT_NE(style::find_style(doc.sheet, StyleFamilyTag::Paragraph, c.expected_name), nullptr);
    expect_sound(doc.root);
}

// A heading style complete but for its name. The case using it proves something only while these
// properties equal, in the same order, what set_heading writes for level 1; change both together.
const char* const HEADING_1_UNNAMED =
    "<style:style style:family=\"paragraph\"><style:paragraph-properties "
    "fo:margin-top=\"0.423cm\" fo:margin-bottom=\"0.212cm\" fo:keep-with-next=\"always\"/>"
    "<style:text-properties fo:font-size=\"18pt\" style:font-size-asian=\"18pt\" "
    "style:font-size-complex=\"18pt\" fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" "
    "style:font-weight-complex=\"bold\"/></style:style>";

// Names are taken per family. A paragraph style P1, common or in the style part, pushes the new
// one to P2, while a text or graphic style P1 does not stand in the way. An equal style without a
// name cannot be referred to, so a new P1 is made beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PRule,
    testing::Values(
        PRuleCase{"no_styles", std::nullopt, std::nullopt, std::nullopt, "P1"},
        PRuleCase{"common_p1", std::nullopt,
                  "<style:style style:name=\"P1\" style:family=\"paragraph\"/>", std::nullopt,
                  "P2"},
        PRuleCase{"styles_automatic_p1", std::nullopt, std::nullopt,
                  "<style:style style:name=\"P1\" style:family=\"paragraph\"/>", "P2"},
        PRuleCase{"text_p1_does_not_block", std::nullopt,
                  "<style:style style:name=\"P1\" style:family=\"text\"/>", std::nullopt, "P1"},
        PRuleCase{"graphic_p1_beside", "<style:style style:name=\"P1\" style:family=\"graphic\"/>",
                  std::nullopt, std::nullopt, "P1"},
        PRuleCase{"unnamed_equal_not_reused", HEADING_1_UNNAMED, std::nullopt, std::nullopt, "P1"}),
    [](const testing::TestParamInfo<PRuleCase>& test) { return std::string(test.param.name); });

// P1 has the properties of a level 1 heading, but with margin-bottom ahead of margin-top. That
// order alone makes it a different style, and as its name is taken the heading gets P2.
TEST(AutomaticStyles, StyleEqualButForAttributeOrderIsNotReused) {
    Doc doc("<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:margin-bottom=\"0.212cm\" fo:margin-top=\"0.423cm\" fo:keep-with-next=\"always\"/>"
            "<style:text-properties fo:font-size=\"18pt\" style:font-size-asian=\"18pt\" "
            "style:font-size-complex=\"18pt\" fo:font-weight=\"bold\" "
            "style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"/></style:style>",
            "<text:p>x</text:p>");
    ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({0}), true, 1, doc.sheet));
    EXPECT_EQ(doc.body(), "<text:h text:outline-level=\"1\" text:style-name=\"P2\">x</text:h>");
}

// --- character formats ------------------------------------------------------------------------

TEST(CharFormat, BoldOverTheMiddleWordAndBackToTheOriginalTree) {
    // "two" covers the offsets 4 to 7. The document starts without a container for automatic
    // styles, so the first toggle has to create it.
    Doc doc(std::nullopt, "<text:p>one two three</text:p>");
    const Element original = xml::clone_element(doc.text());
    toggle_format(doc, doc.body_path({0}), 4, 7, CharFormat::Bold, true);
    EXPECT_EQ(doc.body(), "<text:p>one <text:span text:style-name=\"T1\">two</text:span> three"
                          "</text:p>");
    EXPECT_EQ(doc.automatic(), BOLD_T1);
    EXPECT_EQ(names_of_root_children(doc.root), "automatic-styles body ");
    expect_sound(doc.root);

    // Bold again changes nothing: the span already shows bold.
    const std::string once = doc.body();
    // body_path is asked for again on every call, since the container made by the first toggle now
    // stands before the body and has moved every path into it.
    toggle_format(doc, doc.body_path({0}), 4, 7, CharFormat::Bold, true);
    EXPECT_EQ(doc.body(), once);
    EXPECT_EQ(doc.automatic(), BOLD_T1);

    // Off over the whole span: the span needs no style and goes; the text is whole again.
    toggle_format(doc, doc.body_path({0}), 4, 7, CharFormat::Bold, false);
    // Compares trees, not text: the three pieces left when the span goes must have been joined
    // into one text node again, which the written form alone would not show.
    EXPECT_TRUE(xml::elements_equal(doc.text(), original)) << doc.body();
    EXPECT_EQ(doc.automatic(), BOLD_T1); // styles are never removed
    expect_sound(doc.root);
}

// Only the "t" of "two" is selected. The outer span must keep T1 or "wo" would lose its bold, so
// an inner span sets the weight back to normal for that one letter.
TEST(CharFormat, BoldOffOverPartOfABoldSpanWrapsInside) {
    Doc doc(BOLD_T1,
            "<text:p>one <text:span text:style-name=\"T1\">two</text:span> three</text:p>");
    toggle_format(doc, doc.body_path({0}), 4, 5, CharFormat::Bold, false);
    EXPECT_EQ(doc.body(), "<text:p>one <text:span text:style-name=\"T1\"><text:span "
                          "text:style-name=\"T2\">t</text:span>wo</text:span> three</text:p>");
    // T1 stays as it was and the new style is added after it.
    EXPECT_EQ(doc.automatic(),
              std::string(BOLD_T1) +
                  "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
                  "fo:font-weight=\"normal\" style:font-weight-asian=\"normal\" "
                  "style:font-weight-complex=\"normal\"/></style:style>");
    expect_sound(doc.root);
}

TEST(CharFormat, LinksStayOutermost) {
    // The link's own style sets bold off: its content is made bold inside it.
    Doc doc("",
            "<text:p>a <text:a xlink:href=\"https://x\" text:style-name=\"NoBold\">link</text:a>"
            " b</text:p>",
            "<style:style style:name=\"NoBold\" style:family=\"text\"><style:text-properties "
            "fo:font-weight=\"normal\"/></style:style>");
    // "a link b" has 8 characters, with the link at 2 to 6. A single span would have to enclose
    // the link, so there are three: one before it, one inside it and one after it. The inner one
    // is needed because NoBold would otherwise override bold from outside.
    toggle_format(doc, doc.body_path({0}), 0, 8, CharFormat::Bold, true);
    EXPECT_EQ(doc.body(), "<text:p><text:span text:style-name=\"T1\">a </text:span><text:a "
                          "xlink:href=\"https://x\" text:style-name=\"NoBold\"><text:span "
                          "text:style-name=\"T1\">link</text:span></text:a><text:span "
                          "text:style-name=\"T1\"> b</text:span></text:p>");
    // Three spans made in one operation for one look share one style.
    EXPECT_EQ(doc.automatic(), BOLD_T1);
    expect_sound(doc.root);

    // A link partly selected keeps its place around the part made bold.
    Doc partly("", "<text:p>x<text:a xlink:href=\"https://x\">link</text:a></text:p>");
    // The range takes "x" and the first two letters of the link. The link's text is split into
    // "li" and "nk" while the link element stays whole, keeping its address.
    toggle_format(partly, partly.body_path({0}), 0, 3, CharFormat::Bold, true);
    EXPECT_EQ(partly.body(), "<text:p><text:span text:style-name=\"T1\">x</text:span><text:a "
                             "xlink:href=\"https://x\"><text:span text:style-name=\"T1\">li"
                             "</text:span>nk</text:a></text:p>");
    expect_sound(partly.root);
}

// The range covers the whole span, so no second span is nested in it; the span itself moves to a
// new style. The common style is not changed, as other text may use it. T1 names it as parent
// instead, which keeps the italic.
TEST(CharFormat, WholeSpanWithACommonStyleGetsAChildStyle) {
    Doc doc("", "<text:p><text:span text:style-name=\"Emphasis\">word</text:span></text:p>",
            "<style:style style:name=\"Emphasis\" style:family=\"text\"><style:text-properties "
            "fo:font-style=\"italic\"/></style:style>");
    toggle_format(doc, doc.body_path({0}), 0, 4, CharFormat::Bold, true);
    EXPECT_EQ(doc.body(), "<text:p><text:span text:style-name=\"T1\">word</text:span></text:p>");
    EXPECT_EQ(doc.automatic(), "<style:style style:name=\"T1\" style:family=\"text\" "
                               "style:parent-style-name=\"Emphasis\"><style:text-properties "
                               "fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" "
                               "style:font-weight-complex=\"bold\"/></style:style>");
    const Element& p = doc.text().children[0].as_element();
    // T1 says nothing about italic, so On can only come through its parent, Emphasis.
    EXPECT_EQ(edit::format::range_format_state(p, 0, 4, CharFormat::Italic, doc.sheet),
              edit::format::FormatState::On);
    EXPECT_EQ(edit::format::range_format_state(p, 0, 4, CharFormat::Bold, doc.sheet),
              edit::format::FormatState::On);
    expect_sound(doc.root);
}

// Comments have no length: "one" and "two" fill the offsets 0 to 6. The comment between them goes
// into the span, so one span is enough, while the comment at the far edge stays outside.
TEST(CharFormat, CommentsInsideAndOutsideNewSpans) {
    Doc doc("", "<text:p>one<!--c-->two<!--d--> three</text:p>");
    toggle_format(doc, doc.body_path({0}), 0, 6, CharFormat::Bold, true);
    EXPECT_EQ(doc.body(), "<text:p><text:span text:style-name=\"T1\">one<!--c-->two</text:span>"
                          "<!--d--> three</text:p>");
    expect_sound(doc.root);
}

// The paragraph style already makes all 9 characters italic, so switching italic on needs neither
// a span nor a style, and the container stays empty.
TEST(CharFormat, ItalicParagraphStaysAsItIs) {
    Doc doc("", "<text:p text:style-name=\"Quote\">all of it</text:p>",
            "<style:style style:name=\"Quote\" style:family=\"paragraph\"><style:text-properties "
            "fo:font-style=\"italic\"/></style:style>");
    const std::string before = doc.body();
    toggle_format(doc, doc.body_path({0}), 0, 9, CharFormat::Italic, true);
    EXPECT_EQ(doc.body(), before);
    EXPECT_EQ(doc.automatic(), "");
}

TEST(CharFormat, UnderlineOnAndOffAgainstAnUnderlinedParagraphStyle) {
    Doc doc("", "<text:p text:style-name=\"U\">a b</text:p><text:p>c d</text:p>",
            "<style:style style:name=\"U\" style:family=\"paragraph\"><style:text-properties "
            "style:text-underline-style=\"solid\"/></style:style>");
    // Underline comes from the paragraph style here, so there is no attribute on the text to
    // remove. A span has to say "none" to override it.
    toggle_format(doc, doc.body_path({0}), 0, 1, CharFormat::Underline, false);
    // In the second paragraph nothing underlines the text, so "d" gets the full set of three
    // attributes. The two looks differ and therefore take two styles, T1 and T2.
    toggle_format(doc, doc.body_path({1}), 2, 3, CharFormat::Underline, true);
    EXPECT_EQ(doc.body(), "<text:p text:style-name=\"U\"><text:span text:style-name=\"T1\">a"
                          "</text:span> b</text:p><text:p>c <text:span text:style-name=\"T2\">d"
                          "</text:span></text:p>");
    EXPECT_EQ(doc.automatic(),
              "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
              "style:text-underline-style=\"none\"/></style:style>"
              "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
              "style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
              "style:text-underline-color=\"font-color\"/></style:style>");
    // "a" reads off through its span and " b" reads on through the paragraph style, which together
    // give Mixed.
    EXPECT_EQ(edit::format::range_format_state(doc.text().children[0].as_element(), 0, 3,
                                               CharFormat::Underline, doc.sheet),
              edit::format::FormatState::Mixed);
    expect_sound(doc.root);
}

// The span is fully covered and has an automatic style. That style is copied, not edited, so the
// container ends with both T1 and T2, and the copy keeps the red colour. Type, width, colour and
// mode of the line are dropped, because only style="none" is needed for off.
TEST(CharFormat, UnderlineOffRemovesTheOtherUnderlineAttributesFromTheCopiedStyle) {
    Doc doc(
        "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
        "style:text-underline-type=\"single\" style:text-underline-style=\"solid\" "
        "style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\" "
        "style:text-underline-mode=\"continuous\" fo:color=\"#ff0000\"/></style:style>",
        "<text:p text:style-name=\"U\"><text:span text:style-name=\"T1\">red</text:span></text:p>",
        "<style:style style:name=\"U\" style:family=\"paragraph\"><style:text-properties "
        "style:text-underline-style=\"solid\"/></style:style>");
    // Dropping all underline attributes would not be enough: the paragraph style U underlines too
    // and would show through, hence the explicit "none".
    toggle_format(doc, doc.body_path({0}), 0, 3, CharFormat::Underline, false);
    EXPECT_EQ(doc.body(), "<text:p text:style-name=\"U\"><text:span text:style-name=\"T2\">red"
                          "</text:span></text:p>");
    const Element& container = *edit::format::find_automatic_styles(doc.root);
    ASSERT_EQ(container.children.size(), 2u);
    EXPECT_EQ(odf_test::inner(container.children[1].as_element()),
              "<style:text-properties style:text-underline-style=\"none\" fo:color=\"#ff0000\"/>");
    EXPECT_EQ(edit::format::range_format_state(doc.text().children[0].as_element(), 0, 3,
                                               CharFormat::Underline, doc.sheet),
              edit::format::FormatState::Off);
    expect_sound(doc.root);
}

TEST(CharFormat, StrikethroughReadsBackOn) {
    Doc doc(std::nullopt, "<text:p>cross me</text:p>");
    // The range 0 to 5 is "cross". A single attribute switches the line on, although the format
    // controls seven names.
    toggle_format(doc, doc.body_path({0}), 0, 5, CharFormat::Strikethrough, true);
    EXPECT_EQ(doc.automatic(),
              "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
              "style:text-line-through-style=\"solid\"/></style:style>");
    const Element& p = doc.text().children[0].as_element();
    EXPECT_EQ(edit::format::range_format_state(p, 0, 5, CharFormat::Strikethrough, doc.sheet),
              edit::format::FormatState::On);
    // " me" has no span and no style that mentions the line, which reads as Off.
    EXPECT_EQ(edit::format::range_format_state(p, 5, 8, CharFormat::Strikethrough, doc.sheet),
              edit::format::FormatState::Off);
}

// "x" is at 0, the base "kan" at 1 to 4 and "y" at 4 to 5; the annotation "k" takes up no offsets.
// Selecting the base puts the new span inside ruby-base.
TEST(CharFormat, RubyBaseIsFormattedInsideNeverWrapped) {
    const char* ruby = "<text:p>x<text:ruby><text:ruby-base>kan</text:ruby-base>"
                       "<text:ruby-text>k</text:ruby-text></text:ruby>y</text:p>";
    Doc doc("", ruby);
    toggle_format(doc, doc.body_path({0}), 1, 4, CharFormat::Bold, true);
    EXPECT_EQ(doc.body(), "<text:p>x<text:ruby><text:ruby-base><text:span text:style-name=\"T1\">"
                          "kan</text:span></text:ruby-base><text:ruby-text>k</text:ruby-text>"
                          "</text:ruby>y</text:p>");
    expect_sound(doc.root);

    // From inside the base to past the ruby: the annotation is never wrapped on its own.
    Doc partly("", ruby);
    // Offsets 2 to 5 take "an" and "y". The ruby is only partly selected, so it cannot be wrapped:
    // one span goes inside the base, the other follows the ruby.
    toggle_format(partly, partly.body_path({0}), 2, 5, CharFormat::Bold, true);
    EXPECT_EQ(partly.body(), "<text:p>x<text:ruby><text:ruby-base>k<text:span "
                             "text:style-name=\"T1\">an</text:span></text:ruby-base>"
                             "<text:ruby-text>k</text:ruby-text></text:ruby><text:span "
                             "text:style-name=\"T1\">y</text:span></text:p>");
    expect_sound(partly.root);

    // The whole ruby selected: wrapped whole.
    Doc whole("", ruby);
    // All the text from "x" to "y" is selected, so one span takes the ruby in as a whole,
    // annotation included.
    toggle_format(whole, whole.body_path({0}), 0, 5, CharFormat::Bold, true);
    EXPECT_EQ(whole.body(), "<text:p><text:span text:style-name=\"T1\">x<text:ruby>"
                            "<text:ruby-base>kan</text:ruby-base><text:ruby-text>k</text:ruby-text>"
                            "</text:ruby>y</text:span></text:p>");
}

TEST(CharFormat, TextStyleNamesSkipTakenOnes) {
    // A common text style "T1" blocks the name; so does a known automatic text style "T2".
    Doc doc("<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
            "fo:color=\"#00ff00\"/></style:style>",
            "<text:p>abc</text:p>", "<style:style style:name=\"T1\" style:family=\"text\"/>");
    // T1 and T2 are both taken, one in each place a text style can be defined, so the first free
    // name is T3.
    toggle_format(doc, doc.body_path({0}), 0, 1, CharFormat::Italic, true);
    EXPECT_EQ(doc.body(), "<text:p><text:span text:style-name=\"T3\">a</text:span>bc</text:p>");
}

// Builds "y", then "x" inside 3000 nested spans, then "z". Code that goes one call deeper for
// every level must cope with this depth.
TEST(CharFormat, DeeplyNestedSpansDoNotExhaustTheStack) {
    std::string body = "<text:p>y";
    for (int i = 0; i < 3000; ++i) {
        body += "<text:span>";
    }
    body += "x";
    for (int i = 0; i < 3000; ++i) {
        body += "</text:span>";
    }
    body += "z</text:p>";
    Doc doc("", body);
    toggle_format(doc, doc.body_path({0}), 0, 3, CharFormat::Bold, true);
    const Element& p = doc.text().children[0].as_element();
    // Whatever is done about the depth, no character may be lost or moved.
    EXPECT_EQ(edit::plain_text(p), "yxz");
    EXPECT_EQ(edit::format::range_format_state(p, 0, 1, CharFormat::Bold, doc.sheet),
              edit::format::FormatState::On);
    // The text in the nest need not be bold: On and Mixed both pass for the whole range. Only the
    // first character, outside the nest, has to read On.
    EXPECT_NE(edit::format::range_format_state(p, 0, 3, CharFormat::Bold, doc.sheet),
              edit::format::FormatState::Off);
    expect_sound(doc.root);
}

// A run is split so that a format can begin or end at the offset. Offsets count characters, and a
// text:s counts for as many as its text:c says.
TEST(SplitRunsAt, SplitsTextAndSpaces) {
    struct Case {
        const char* in;
        std::size_t offset;
        const char* out;
    };
    // In the first three cases "a" ends at 1 and the five spaces reach to 6. Offset 3 splits them
    // into 2 and 3. Offset 2 gives 1 and 4, where a single space is written without text:c. Offset
    // 1 is already a boundary and changes nothing. The halves of a CDATA section both stay CDATA,
    // and an offset past the end is ignored.
    const Case cases[] = {
        {"<text:p>a<text:s text:c=\"5\"/>b</text:p>", 3,
         "<text:p>a<text:s text:c=\"2\"/><text:s text:c=\"3\"/>b</text:p>"},
        {"<text:p>a<text:s text:c=\"5\"/>b</text:p>", 2,
         "<text:p>a<text:s/><text:s text:c=\"4\"/>b</text:p>"},
        {"<text:p>a<text:s text:c=\"5\"/>b</text:p>", 1,
         "<text:p>a<text:s text:c=\"5\"/>b</text:p>"},
        {"<text:p>h\xc3\xa9llo</text:p>", 2,
         "<text:p>h\xc3\xa9llo</text:p>"}, // two nodes, see below
        {"<text:p><text:span>abcd</text:span></text:p>", 1,
         "<text:p><text:span>abcd</text:span></text:p>"},
        {"<text:p><![CDATA[abcd]]></text:p>", 2, "<text:p><![CDATA[ab]]><![CDATA[cd]]></text:p>"},
        {"<text:p>abc</text:p>", 9, "<text:p>abc</text:p>"},
    };
    for (const Case& c : cases) {
        Element p = format_test::parse_element(c.in);
        edit::format::split_runs_at(p, c.offset);
        std::string out;
        xml::write_xml(out, p);
        EXPECT_EQ(out, c.out) << c.in << " at " << c.offset;
    }
    // Two neighbouring text nodes are written just like one, so the table above cannot show this
    // split; the nodes are counted instead.
    Element p = format_test::parse_element("<text:p>h\xc3\xa9llo</text:p>");
    edit::format::split_runs_at(p, 2);
    ASSERT_EQ(p.children.size(), 2u);
    // The second character takes two bytes, so counting bytes would have cut it in half at offset
    // 2.
    EXPECT_EQ(p.children[0].text, "h\xc3\xa9");
    EXPECT_EQ(p.children[1].text, "llo");
    Element span = format_test::parse_element("<text:p><text:span>abcd</text:span></text:p>");
    edit::format::split_runs_at(span, 1);
    // The split happens inside the span, which stays a single element with two text nodes. Such
    // neighbours are for the time of an operation only: a finished tree must not hold any.
    EXPECT_EQ(span.children[0].as_element().children.size(), 2u);
}

// A container has no entry of its own in the selection; its state is worked out from the nodes
// below it. The first span holds "a", a comment and "b" at {0, 0} to {0, 2}, and the second holds
// only a comment.
TEST(SelectionState, ContainersFollowTheirContent) {
    Doc doc("", "<text:p><text:span>a<!--c-->b</text:span><text:span><!--only--></text:span>"
                "</text:p>");
    // Only the selected paths differ between the checks below; the other fields are here to make
    // the context complete.
    edit::format::FormatContext context{.root_attributes = {},
                                        .prefix = "text",
                                        .sheet = doc.sheet,
                                        .format = CharFormat::Bold,
                                        .on = true,
                                        .selected = {},
                                        .known_text_styles = {},
                                        .new_styles = {}};
    const Element& p = doc.text().children[0].as_element();
    edit::ContentPath path{0};
    EXPECT_EQ(edit::format::selection_state(context, p.children[0], path),
              edit::format::SelectionState::NotSelected);
    // "a" is selected and "b" is not, so the span could not be wrapped or restyled as a whole.
    context.selected = {{0, 0}};
    EXPECT_EQ(edit::format::selection_state(context, p.children[0], path),
              edit::format::SelectionState::PartlySelected);
    // The comment at {0, 1} is not listed, yet the span counts as fully selected: a comment has no
    // say either way.
    context.selected = {{0, 0}, {0, 2}};
    EXPECT_EQ(edit::format::selection_state(context, p.children[0], path),
              edit::format::SelectionState::Selected);
    edit::ContentPath comment{0, 1};
    EXPECT_EQ(
        edit::format::selection_state(context, p.children[0].as_element().children[1], comment),
        edit::format::SelectionState::Neutral);
    // With nothing but neutral content the span reads NotSelected, not Neutral, so an
    // empty-looking span is not drawn into a format by itself.
    edit::ContentPath neutral_only{1};
    EXPECT_EQ(edit::format::selection_state(context, p.children[1], neutral_only),
              edit::format::SelectionState::NotSelected);
}

// These are all the attributes a format owns, not just those it writes when switched on. Setting a
// format clears the ones it does not write: underline writes three of its five and drops type and
// mode from a copied style.
TEST(FormatAttributes, ControlledNames) {
    EXPECT_EQ(edit::format::format_attributes(CharFormat::Bold).size(), 3u);
    EXPECT_EQ(edit::format::format_attributes(CharFormat::Italic).size(), 3u);
    EXPECT_EQ(edit::format::format_attributes(CharFormat::Underline).size(), 5u);
    EXPECT_EQ(edit::format::format_attributes(CharFormat::Strikethrough).size(), 7u);
    EXPECT_EQ(edit::format::format_attributes(CharFormat::Strikethrough)[5].local,
              "text-line-through-text-style");
}

// The root binds both style: and s: to the same namespace, so an attribute must be found by
// namespace and local name. Going by prefix would add a second font-weight-asian beside the first,
// and an element may not hold the same attribute twice.
TEST(FormatProperties, ExistingAttributesAreReplacedWhateverTheirPrefix) {
    std::string content = "<office:document-content";
    content += format_test::NAMESPACES;
    content += " xmlns:s=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"><s:style "
               "s:family=\"text\"><s:text-properties s:font-weight-asian=\"normal\" "
               "fo:color=\"#000000\"/></s:style></office:document-content>";
    Element root = format_test::parse_or_fail(content, "content.xml");
    StyleSheet sheet;
    // No sheet entries, selection or known styles are needed: the properties are written straight
    // to the style element passed in.
    edit::format::FormatContext context{.root_attributes = xml::clone_attributes(root.attributes),
                                        .prefix = "text",
                                        .sheet = sheet,
                                        .format = CharFormat::Bold,
                                        .on = true,
                                        .selected = {},
                                        .known_text_styles = {},
                                        .new_styles = {}};
    Element& style = root.children[0].as_element();
    edit::format::set_format_properties(context, style);
    // The existing attribute keeps its place and its s: prefix and only changes its value, and
    // fo:color is left alone. The two missing names are added at the end, one of them under
    // style:, which the root declares ahead of s:.
    EXPECT_EQ(odf_test::inner(style),
              "<s:text-properties s:font-weight-asian=\"bold\" fo:color=\"#000000\" "
              "fo:font-weight=\"bold\" style:font-weight-complex=\"bold\"/>");
}

// --- format queries -------------------------------------------------------------------------

TEST(FormatQuery, OnOffMixed) {
    // Offsets by paragraph: 0 is "bold" at 0 to 4 and " plain" up to 10; 1 is empty; 2 is "x",
    // "thin" at 1 to 5 and "in" at 5 to 7; 3 is "a", a tab at 1 to 2 and "b", with a bookmark of
    // no length before "b"; 4 is "red".
    Doc doc("<style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
            "fo:font-weight=\"bold\"/></style:style>"
            "<style:style style:name=\"N\" style:family=\"text\"><style:text-properties "
            "fo:font-weight=\"normal\"/></style:style>"
            "<style:style style:name=\"C\" style:family=\"text\"><style:text-properties "
            "fo:color=\"#ff0000\"/></style:style>",
            "<text:p><text:span text:style-name=\"B\">bold</text:span> plain</text:p>"
            "<text:p text:style-name=\"Strong\"/>"
            "<text:p text:style-name=\"Strong\">x<text:span text:style-name=\"N\">thin</text:span>"
            "<text:a xlink:href=\"h\" text:style-name=\"N\"><text:span text:style-name=\"B\">in"
            "</text:span></text:a></text:p>"
            "<text:p>a<text:span text:style-name=\"B\"><text:tab/></text:span>"
            "<text:bookmark text:name=\"m\"/>b</text:p>"
            "<text:p text:style-name=\"Strong\"><text:span text:style-name=\"C\">red</text:span>"
            "</text:p>",
            "<style:style style:name=\"Strong\" style:family=\"paragraph\">"
            "<style:text-properties fo:font-weight=\"bold\"/></style:style>");
    using edit::format::FormatState;
    struct Case {
        // paragraph is an index into the children of the body text, which works because the
        // paragraphs above follow one another without text between them. Equal ends stand for a
        // cursor.
        std::size_t paragraph, from, to;
        FormatState expected;
    };
    // A cursor reads the character before it: at 5 in the first paragraph that is the space at 4,
    // hence Off. A reversed range is read as a cursor at its start, so 4 to 2 gives the "d" of
    // "bold".
    const Case cases[] = {
        {0, 0, 0, FormatState::On},    // cursor at the start reads the first character
        {0, 4, 4, FormatState::On},    // right after the bold word reads the character before
        {0, 5, 5, FormatState::Off},   //
        {0, 0, 5, FormatState::Mixed}, // the bold word and the plain space after it
        {0, 10, 10, FormatState::Off}, // the end reads the last character
        {0, 4, 2, FormatState::On},    // reversed: the character before `from`
        {0, 20, 30, FormatState::Off}, // beyond the end: the paragraph style's value
        {1, 0, 0, FormatState::On},    // empty paragraph with a bold style
        {2, 1, 5, FormatState::Off},   // a span setting bold off in a bold paragraph
        {2, 5, 7, FormatState::On},    // bold span inside a link that sets bold off
        {2, 0, 7, FormatState::Mixed}, {3, 1, 2, FormatState::On}, // only a tab inside a bold span
        {3, 2, 2, FormatState::On},                                // cursor after the tab
        {4, 0, 3, FormatState::On}, // a span that does not mention bold keeps the paragraph's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit::format::range_format_state(doc.text().children[c.paragraph].as_element(),
                                                   c.from, c.to, CharFormat::Bold, doc.sheet),
                  c.expected)
            << "paragraph " << c.paragraph << " [" << c.from << ", " << c.to << ")";
    }
    // A range holding only a bookmark reads the paragraph style's value.
    Doc marks("", "<text:p text:style-name=\"Strong\"><text:bookmark text:name=\"m\"/></text:p>",
              "<style:style style:name=\"Strong\" style:family=\"paragraph\">"
              "<style:text-properties fo:font-weight=\"bold\"/></style:style>");
    // No character lies in this range, just as in the empty paragraph above, so the answer falls
    // back on the bold paragraph style.
    EXPECT_EQ(edit::format::range_format_state(marks.text().children[0].as_element(), 0, 1,
                                               CharFormat::Bold, marks.sheet),
              FormatState::On);
}

// The four formats are laid over the same range one after another, so from the second round on the
// toggle meets spans and styles from the rounds before. The range 2 to 9 starts and ends inside
// words.
TEST(FormatQuery, WhatWasSwitchedOnReadsOn) {
    Doc doc(std::nullopt, "<text:p>one two three</text:p>");
    for (CharFormat f :
         {CharFormat::Bold, CharFormat::Italic, CharFormat::Underline, CharFormat::Strikethrough}) {
        toggle_format(doc, doc.body_path({0}), 2, 9, f, true);
        EXPECT_EQ(edit::format::range_format_state(doc.text().children[0].as_element(), 2, 9, f,
                                                   doc.sheet),
                  edit::format::FormatState::On);
        // One character more to the left is still plain, so the wider range must read Mixed. This
        // shows that the format did not spread past its start.
        EXPECT_EQ(edit::format::range_format_state(doc.text().children[0].as_element(), 1, 9, f,
                                                   doc.sheet),
                  edit::format::FormatState::Mixed);
    }
    expect_sound(doc.root);
}

} // namespace
