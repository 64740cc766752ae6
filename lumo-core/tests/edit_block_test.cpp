// Headings and lists: XML in, XML out.

#include "format_test_support.hpp"
#include "lumo-core/edit/block.hpp"
#include "scoped_state.hpp"

#include <gtest/gtest.h>
#include <locale>

namespace {

using namespace lumo;
using format_test::Doc;
using format_test::expect_sound;

// Spells out, byte for byte, the paragraph style that set_heading is expected to create. The
// result is compared as a plain string with Doc::automatic(), so attribute order counts as much as
// the values. Only the name and the font size vary between levels; the size is repeated for the
// western, Asian and complex fonts, and the margins and bold weight are fixed.
std::string heading_style(const char* name, const char* size) {
    return std::string("<style:style style:name=\"") + name +
           "\" style:family=\"paragraph\"><style:paragraph-properties fo:margin-top=\"0.423cm\" "
           "fo:margin-bottom=\"0.212cm\" fo:keep-with-next=\"always\"/><style:text-properties "
           "fo:font-size=\"" +
           size + "\" style:font-size-asian=\"" + size + "\" style:font-size-complex=\"" + size +
           "\" fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" "
           "style:font-weight-complex=\"bold\"/></style:style>";
}

// Left margins for list levels 1 to 6, indexed by level - 1. They start at 1.270cm and grow by
// 0.635cm a level, so level 3 is 1.270 + 2 * 0.635 = 2.540cm. They are kept as text because the
// tests check the exact spelling, three decimals included, both in written styles and from
// list_level_margin.
constexpr const char* MARGINS[] = {"1.270cm", "1.905cm", "2.540cm",
                                   "3.175cm", "3.810cm", "4.445cm"};

// Builds the expected text of a whole list style, to be compared as a string with what set_list
// writes. The number flag switches the element name, its attributes and the matching end tag
// together; the positioning block between them is the same for both kinds.
std::string list_style(const char* name, bool number) {
    std::string out = std::string("<text:list-style style:name=\"") + name + "\">";
    // Levels count from 1 as in the XML attribute, while MARGINS counts from 0, hence the level -
    // 1 below. The bound has to match the six entries of MARGINS, or the loop would read past its
    // end.
    for (int level = 1; level <= 6; ++level) {
        out += number ? "<text:list-level-style-number" : "<text:list-level-style-bullet";
        out += " text:level=\"" + std::to_string(level) + "\"";
        // The bullet character is given as its UTF-8 bytes, so the expected string does not depend
        // on the encoding the compiler assumes for this source.
        out += number ? " style:num-suffix=\".\" style:num-format=\"1\">"
                      : " text:bullet-char=\"\xe2\x80\xa2\">";
        out += "<style:list-level-properties "
               "text:list-level-position-and-space-mode=\"label-alignment\">"
               "<style:list-level-label-alignment text:label-followed-by=\"listtab\" "
               "text:list-tab-stop-position=\"";
        out += MARGINS[level - 1];
        // The negative indent pulls the label back by one step from the margin: at level 1 it
        // starts at 1.270 - 0.635 = 0.635cm. The tab stop equals the margin, so the text after the
        // label lines up with the wrapped lines below it.
        out += "\" fo:text-indent=\"-0.635cm\" fo:margin-left=\"";
        out += MARGINS[level - 1];
        out += "\"/></style:list-level-properties>";
        out += number ? "</text:list-level-style-number>" : "</text:list-level-style-bullet>";
    }
    out += "</text:list-style>";
    return out;
}

// --- headings ---------------------------------------------------------------------------------

TEST(Heading, TemplateByLevel) {
    struct Case {
        std::uint8_t level;
        const char* outline;
        const char* size;
    };
    // Levels outside 1 to 10 are clamped, not refused: 0 is written as outline level 1 with the
    // 18pt style, and 12 as outline level 10. Level 4 and the clamped 10 share the 11pt size.
    const Case cases[] = {{1, "1", "18pt"}, {2, "2", "14pt"}, {3, "3", "12pt"},
                          {4, "4", "11pt"}, {0, "1", "18pt"}, {12, "10", "11pt"}};
    for (const Case& c : cases) {
        // The nullopt leaves the document without an automatic styles container, so each round
        // also shows that set_heading creates one to hold P1. An empty string, as used in other
        // tests, stands for a container that exists but holds nothing.
        Doc doc(std::nullopt, "<text:p text:style-name=\"Body\" text:id=\"i\">x</text:p>");
        ASSERT_TRUE(
            edit::block::set_heading(doc.root, doc.body_path({0}), true, c.level, doc.sheet));
        // Turning a paragraph into a heading keeps unrelated attributes such as the id, drops the
        // old style name, and puts the outline level and the new style name after what was kept.
        EXPECT_EQ(doc.body(), std::string("<text:h text:id=\"i\" text:outline-level=\"") +
                                  c.outline + "\" text:style-name=\"P1\">x</text:h>");
        // The cast matters for the failure message: a std::uint8_t is streamed as a character, not
        // as a number.
        EXPECT_EQ(doc.automatic(), heading_style("P1", c.size)) << int(c.level);
        expect_sound(doc.root);
    }
}

TEST(Heading, ReusesPStylesAndDocumentHeadingStyles) {
    Doc doc("", "<text:p>a</text:p><text:p>b</text:p><text:p>c</text:p>");
    ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({0}), true, 1, doc.sheet));
    ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({1}), true, 4, doc.sheet));
    // The same root and sheet go through three calls, so this one must find the P1 made by the
    // first call and use it again. The expected styles are therefore just P1 and P2, with no P3
    // for the second level 1 heading.
    ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({2}), true, 1, doc.sheet));
    EXPECT_EQ(doc.body(), "<text:h text:outline-level=\"1\" text:style-name=\"P1\">a</text:h>"
                          "<text:h text:outline-level=\"4\" text:style-name=\"P2\">b</text:h>"
                          "<text:h text:outline-level=\"1\" text:style-name=\"P1\">c</text:h>");
    EXPECT_EQ(doc.automatic(), heading_style("P1", "18pt") + heading_style("P2", "11pt"));

    // "Heading_20_2" serves level 2; a style naming outline level 2 wins over it.
    const char* named = "<style:style style:name=\"Heading_20_2\" style:family=\"paragraph\"/>";
    Doc by_name("", "<text:p>a</text:p>", named);
    ASSERT_TRUE(
        edit::block::set_heading(by_name.root, by_name.body_path({0}), true, 2, by_name.sheet));
    EXPECT_EQ(by_name.body(),
              "<text:h text:outline-level=\"2\" text:style-name=\"Heading_20_2\">a</text:h>");
    EXPECT_EQ(by_name.automatic(), "");
    // Both candidates for level 2 are present, and the one known only by its name comes first in
    // the document. Sub still wins, so the outline level attribute decides, not document order.
    Doc by_level("", "<text:p>a</text:p>",
                 std::string(named) + "<style:style style:name=\"Sub\" style:family=\"paragraph\" "
                                      "style:default-outline-level=\"2\"/>");
    ASSERT_TRUE(
        edit::block::set_heading(by_level.root, by_level.body_path({0}), true, 2, by_level.sheet));
    EXPECT_EQ(by_level.body(),
              "<text:h text:outline-level=\"2\" text:style-name=\"Sub\">a</text:h>");
}

TEST(Heading, CurrentLevelDecidesWhetherAnythingChanges) {
    struct Case {
        const char* in;
        std::uint8_t level;
        bool changes;
    };
    // These cases pin down how the present level is read. A missing level counts as 1. So does
    // 300, which is why asking for 1 leaves that heading alone with its odd attribute in place. A
    // written 0 does not count as 1 and is rewritten. A plain paragraph has no level, so it
    // changes even when the requested level is 0.
    const Case cases[] = {
        {"<text:h text:outline-level=\"3\">x</text:h>", 3, false},
        {"<text:h>x</text:h>", 1, false},
        {"<text:h text:outline-level=\"0\">x</text:h>", 1, true},
        {"<text:h text:outline-level=\"300\">x</text:h>", 2, true},
        {"<text:h text:outline-level=\"300\">x</text:h>", 1, false},
        {"<text:p>x</text:p>", 0, true},
    };
    for (const Case& c : cases) {
        Doc doc(std::nullopt, c.in);
        const std::string before = doc.body();
        ASSERT_TRUE(
            edit::block::set_heading(doc.root, doc.body_path({0}), true, c.level, doc.sheet));
        EXPECT_EQ(doc.body() != before, c.changes) << c.in;
        // A heading that stays as it is makes no container either.
        EXPECT_EQ(doc.automatic() != "none", c.changes) << c.in;
    }
}

// When a heading becomes body text, its new style is the one named most often by the body's
// paragraphs. The heading's own style H is not carried over. A tie goes to the name that sorts
// later, and if no paragraph names a style the result has none.
TEST(Heading, BodyStyleVote) {
    struct Case {
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"<text:h text:style-name=\"H\">x</text:h><text:p text:style-name=\"B\"/>"
         "<text:p text:style-name=\"A\"/><text:p text:style-name=\"B\"/>"
         "<text:p text:style-name=\"A\"/><text:p/>",
         "<text:p text:style-name=\"B\">x</text:p>"}, // B ties A and is greater
        {"<text:h text:style-name=\"H\">x</text:h><text:p text:style-name=\"A\"/><text:p/>"
         "<text:p text:style-name=\"B\"/><text:p text:style-name=\"A\"/><text:p/>",
         "<text:p text:style-name=\"A\">x</text:p>"},
        {"<text:h text:style-name=\"H\">x</text:h><text:p/><text:p/>", "<text:p>x</text:p>"},
        {"<text:h text:style-name=\"H\">x</text:h>", "<text:p>x</text:p>"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Doc doc("", cases[i].body);
        ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({0}), false, 0, doc.sheet));
        // Only the converted block is written out, because the paragraphs that voted follow it in
        // the body and would otherwise have to be repeated in each expected string.
        const Element& p = doc.text().children[0].as_element();
        std::string written;
        xml::write_xml(written, p);
        EXPECT_EQ(written, cases[i].expected) << cases[i].body;
        EXPECT_EQ(doc.automatic(), ""); // body text never makes a style
    }
}

// The cell holds two paragraphs styled Cell and the body itself only one styled Text, yet the
// heading in the cell becomes Text. Paragraphs inside table cells therefore have no say in the
// vote, even for a heading that sits beside them. The path {1, 0, 0, 0} runs through table, row
// and cell to the heading.
TEST(Heading, HeadingInATableCellTakesTheBodyStyle) {
    Doc doc("",
            "<text:p text:style-name=\"Text\">a</text:p><table:table><table:table-row>"
            "<table:table-cell><text:h text:outline-level=\"2\">h</text:h><text:p "
            "text:style-name=\"Cell\"/><text:p text:style-name=\"Cell\"/></table:table-cell>"
            "</table:table-row></table:table>",
            std::nullopt, std::nullopt,
            std::string(format_test::NAMESPACES) +
                " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"");
    ASSERT_TRUE(
        edit::block::set_heading(doc.root, doc.body_path({1, 0, 0, 0}), false, 0, doc.sheet));
    EXPECT_NE(doc.body().find("<text:p text:style-name=\"Text\">h</text:p>"), std::string::npos)
        << doc.body();
}

// Going to a heading and back does not restore the first style. Old is dropped when P1 replaces
// it, and the way back takes Body from the vote, in which the remaining paragraph is the only one
// with a style.
TEST(Heading, ParagraphStyleIsReplacedBothWays) {
    Doc doc("", "<text:p text:style-name=\"Old\">x</text:p><text:p text:style-name=\"Body\"/>");
    ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({0}), true, 2, doc.sheet));
    EXPECT_EQ(doc.body(), "<text:h text:outline-level=\"2\" text:style-name=\"P1\">x</text:h>"
                          "<text:p text:style-name=\"Body\"/>");
    ASSERT_TRUE(edit::block::set_heading(doc.root, doc.body_path({0}), false, 0, doc.sheet));
    EXPECT_EQ(doc.body(), "<text:p text:style-name=\"Body\">x</text:p>"
                          "<text:p text:style-name=\"Body\"/>");
}

TEST(Heading, Refusals) {
    Doc doc("", "<text:p>a<text:span>b</text:span></text:p>");
    const Element before = xml::clone_element(doc.root);
    // The bad paths are, in turn, a span inside a paragraph, a step below a text node, an index
    // past the end, and the root itself. They run on one document, so the single comparison at the
    // end shows that none of the refusals left a trace.
    EXPECT_EQ(edit::block::set_heading(doc.root, doc.body_path({0, 1}), true, 1, doc.sheet).error(),
              edit::EditRefusal::NothingToEdit);
    EXPECT_EQ(
        edit::block::set_heading(doc.root, doc.body_path({0, 0, 0}), true, 1, doc.sheet).error(),
        edit::EditRefusal::NothingToEdit);
    EXPECT_EQ(edit::block::set_heading(doc.root, doc.body_path({7}), true, 1, doc.sheet).error(),
              edit::EditRefusal::NothingToEdit);
    EXPECT_EQ(edit::block::set_heading(doc.root, {}, true, 1, doc.sheet).error(),
              edit::EditRefusal::NothingToEdit);
    EXPECT_TRUE(xml::elements_equal(doc.root, before));

    // The heading template writes fo attributes, so without that prefix declared on the root a new
    // heading style cannot be written and the call is refused. Requests that need no new style
    // still succeed: a paragraph that stays a paragraph, and a heading without a level that is
    // asked to be level 1.
    const std::string without_fo = format_test::namespaces_without("fo");
    Doc no_fo(std::nullopt, "<text:p>a</text:p><text:h>b</text:h>", std::nullopt, std::nullopt,
              without_fo);
    ASSERT_FALSE(ns::is_declared(no_fo.root.attributes, Namespace(Ns::Fo)));
    const Element unchanged = xml::clone_element(no_fo.root);
    EXPECT_EQ(
        edit::block::set_heading(no_fo.root, no_fo.body_path({0}), true, 1, no_fo.sheet).error(),
        edit::EditRefusal::UndeclaredNamespace);
    EXPECT_TRUE(edit::block::set_heading(no_fo.root, no_fo.body_path({0}), false, 0, no_fo.sheet));
    EXPECT_TRUE(edit::block::set_heading(no_fo.root, no_fo.body_path({1}), true, 1, no_fo.sheet));
    EXPECT_TRUE(xml::elements_equal(no_fo.root, unchanged));
    // A refusal must leave the sheet alone as well as the tree. A P1 registered there but absent
    // from the document could be picked up by a later call.
    EXPECT_EQ(style::find_style(no_fo.sheet, StyleFamilyTag::Paragraph, "P1"), nullptr);
}

// The root binds the usual namespaces to unusual prefixes. Elements and attributes created by the
// edits have to use those bindings; with the customary prefixes hard-coded, the written XML would
// contain undeclared names.
TEST(Heading, NewNamesTakeTheRootsPrefixes) {
    const std::string content =
        "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:st=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:f=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
        "<o:body><o:text><t:p>x</t:p><t:p>y</t:p></o:text></o:body></o:document-content>";
    Element root = format_test::parse_or_fail(content, "content.xml");
    StyleSheet sheet = style::build_style_sheet(nullptr, root);
    ASSERT_TRUE(edit::block::set_heading(root, {0, 0, 0}, true, 3, sheet));
    // The first index is 1 here but 0 in the call above, because making the heading style inserted
    // the automatic styles container before the body. Paths counted from the root must be worked
    // out again after an edit that can create that container.
    ASSERT_TRUE(edit::block::set_list(root, {{1, 0, 1}}, ListKind::Bullet, sheet, nullptr));
    std::string written;
    xml::write_xml(written, root);
    EXPECT_NE(written.find("<o:automatic-styles><st:style st:name=\"P1\" st:family=\"paragraph\">"
                           "<st:paragraph-properties f:margin-top=\"0.423cm\""),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("<t:h t:outline-level=\"3\" t:style-name=\"P1\">x</t:h><t:list "
                           "t:style-name=\"L1\"><t:list-item><t:p>y</t:p>"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("<t:list-style st:name=\"L1\"><t:list-level-style-bullet t:level=\"1\""),
              std::string::npos)
        << written;
    expect_sound(root);
}

// --- lists ------------------------------------------------------------------------------------

TEST(List, TemplateMarginsHaveThreeDecimalsInAnyLocale) {
    // A locale with a decimal comma would turn 1.270cm into 1,270cm in any number formatting that
    // follows it, and that is not a valid length. Both the margin function and the style written
    // by set_list are exercised while it is active.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    Doc doc(std::nullopt, "<text:p>a</text:p>");
    {
        // The locale takes ownership of the facet, which is why the bare new has no matching
        // delete. The inner block ends the locale's scope before the results are compared.
        test_support::ScopedLocale comma(std::locale(std::locale::classic(), new Comma));
        for (int level = 1; level <= 6; ++level) {
            EXPECT_EQ(edit::block::list_level_margin(level), MARGINS[level - 1]);
        }
        ASSERT_TRUE(edit::block::set_list(doc.root, {doc.body_path({0})}, ListKind::Number,
                                          doc.sheet, nullptr));
    }
    EXPECT_EQ(doc.automatic(), list_style("L1", true));
    EXPECT_EQ(doc.body(), "<text:list text:style-name=\"L1\"><text:list-item><text:p>a</text:p>"
                          "</text:list-item></text:list>");
    expect_sound(doc.root);
}

TEST(List, GroupedParagraphsKeepTheWhiteSpaceBetweenThem) {
    Doc doc("", "\n<text:p>a</text:p>\n  <text:p>b</text:p>\n<text:p>c</text:p>\n");
    // White space makes text nodes of its own, so the paragraphs sit at 1, 3 and 5. The nodes
    // between them move into the list along with the items, while the ones before the first and
    // after the last paragraph stay outside.
    ASSERT_TRUE(edit::block::set_list(doc.root,
                                      {doc.body_path({1}), doc.body_path({3}), doc.body_path({5})},
                                      ListKind::Bullet, doc.sheet, nullptr));
    EXPECT_EQ(doc.body(), "\n<text:list text:style-name=\"L1\"><text:list-item><text:p>a</text:p>"
                          "</text:list-item>\n  <text:list-item><text:p>b</text:p></text:list-item>"
                          "\n<text:list-item><text:p>c</text:p></text:list-item></text:list>\n");
    EXPECT_EQ(doc.automatic(), list_style("L1", false));
    // The kept white space counts in paths: inside the list the items are at 0, 2 and 4, so {1, 4,
    // 0} is the paragraph in the third item.
    EXPECT_EQ(edit::block::list_kind_at(doc.root, doc.body_path({1, 4, 0}), doc.sheet),
              ListKind::Bullet);
    expect_sound(doc.root);
}

TEST(List, GroupsBreakAtOtherContent) {
    Doc doc("",
            "<text:p>a</text:p><text:p>skip</text:p><text:p>b</text:p><!--c--><text:p>d</text:p>"
            "<table:table><table:table-row><table:table-cell><text:p>e</text:p>"
            "</table:table-cell></table:table-row></table:table><text:p>f</text:p>",
            std::nullopt, std::nullopt,
            std::string(format_test::NAMESPACES) +
                " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"");
    // Five paragraphs give five lists, since an unselected paragraph, a comment or a table ends a
    // run, and the one in the cell is wrapped inside the cell. They share the single style L1. The
    // comment node takes index 3, which is why d is at 4.
    ASSERT_TRUE(edit::block::set_list(doc.root,
                                      {doc.body_path({0}), doc.body_path({2}), doc.body_path({4}),
                                       doc.body_path({5, 0, 0, 0}), doc.body_path({6})},
                                      ListKind::Number, doc.sheet, nullptr));
    const std::string l = "<text:list text:style-name=\"L1\"><text:list-item>";
    const std::string e = "</text:list-item></text:list>";
    EXPECT_EQ(doc.body(), l + "<text:p>a</text:p>" + e + "<text:p>skip</text:p>" + l +
                              "<text:p>b</text:p>" + e + "<!--c-->" + l + "<text:p>d</text:p>" + e +
                              "<table:table><table:table-row><table:table-cell>" + l +
                              "<text:p>e</text:p>" + e +
                              "</table:table-cell></table:table-row></table:table>" + l +
                              "<text:p>f</text:p>" + e);
    expect_sound(doc.root);
}

// Older office versions write soft page breaks between paragraphs: between selected paragraphs
// one is dropped and the list goes on; outside the selection, and beside other nodes, it stays.
TEST(List, SoftPageBreaksBetweenSelectedParagraphsDoNotSplitTheList) {
    Doc doc("", "<text:soft-page-break/><text:p>a</text:p>\n<text:soft-page-break/>\n"
                "<text:p>b</text:p><text:soft-page-break/><text:p>c</text:p>"
                "<text:soft-page-break/><!--x--><text:p>d</text:p><text:soft-page-break/>");
    // Breaks and white space are nodes too, so the paragraphs are at 1, 5, 7 and 10. The breaks at
    // 3 and 6 go, but the newlines around the first one both stay, giving two in a row. The
    // comment at 9 ends the run, so the break at 8 survives and d starts a second list.
    ASSERT_TRUE(edit::block::set_list(
        doc.root, {doc.body_path({1}), doc.body_path({5}), doc.body_path({7}), doc.body_path({10})},
        ListKind::Number, doc.sheet, nullptr));
    const std::string l = "<text:list text:style-name=\"L1\">";
    const std::string i = "<text:list-item>";
    const std::string e = "</text:list-item>";
    EXPECT_EQ(doc.body(), "<text:soft-page-break/>" + l + i + "<text:p>a</text:p>" + e + "\n\n" +
                              i + "<text:p>b</text:p>" + e + i + "<text:p>c</text:p>" + e +
                              "</text:list><text:soft-page-break/><!--x-->" + l + i +
                              "<text:p>d</text:p>" + e + "</text:list><text:soft-page-break/>");
    expect_sound(doc.root);
}

TEST(List, ReusesListStylesOfTheWantedKind) {
    const std::string l1 = list_style("L1", false);
    const std::string l2 = list_style("L2", true);
    Doc doc(l1 + l2, "<text:p>a</text:p>");
    // L1 comes first but has bullets, so the search must look at the kind of a style and pass on
    // to L2. Nothing is added to the automatic styles.
    ASSERT_TRUE(edit::block::set_list(doc.root, {doc.body_path({0})}, ListKind::Number, doc.sheet,
                                      doc.styles_root()));
    EXPECT_EQ(doc.body(), "<text:list text:style-name=\"L2\"><text:list-item><text:p>a</text:p>"
                          "</text:list-item></text:list>");
    EXPECT_EQ(doc.automatic(), l1 + l2);

    // A common list style is reused; one among styles.xml's automatic styles is not, and its
    // name stays taken.
    Doc common("", "<text:p>a</text:p>", list_style("Numbers", true));
    ASSERT_TRUE(edit::block::set_list(common.root, {common.body_path({0})}, ListKind::Number,
                                      common.sheet, common.styles_root()));
    EXPECT_EQ(common.body(), "<text:list text:style-name=\"Numbers\"><text:list-item><text:p>a"
                             "</text:p></text:list-item></text:list>");
    Doc hidden("", "<text:p>a</text:p>", std::nullopt, list_style("L1", true));
    ASSERT_TRUE(edit::block::set_list(hidden.root, {hidden.body_path({0})}, ListKind::Number,
                                      hidden.sheet, hidden.styles_root()));
    EXPECT_EQ(hidden.body(), "<text:list text:style-name=\"L2\"><text:list-item><text:p>a"
                             "</text:p></text:list-item></text:list>");
    EXPECT_EQ(hidden.automatic(), list_style("L2", true));
}

TEST(List, RestylesTheOtherKind) {
    const char* body = "<text:list><text:list-item><text:p>a</text:p></text:list-item></text:list>"
                       "<text:p>b</text:p>";
    Doc bullets("", body);
    ASSERT_TRUE(edit::block::set_list(bullets.root, {bullets.body_path({0, 0, 0})},
                                      ListKind::Bullet, bullets.sheet, nullptr));
    EXPECT_EQ(bullets.body(), body); // an unstyled list shows bullets already
    EXPECT_EQ(bullets.automatic(), "");

    Doc numbers("", body);
    // The existing list is restyled where it stands and b gets a list of its own, even though the
    // two are neighbours and share L1. Wrapping a paragraph does not join it to a list that was
    // already there.
    ASSERT_TRUE(edit::block::set_list(numbers.root,
                                      {numbers.body_path({0, 0, 0}), numbers.body_path({1})},
                                      ListKind::Number, numbers.sheet, nullptr));
    EXPECT_EQ(numbers.body(),
              "<text:list text:style-name=\"L1\"><text:list-item><text:p>a</text:p>"
              "</text:list-item></text:list><text:list text:style-name=\"L1\"><text:list-item>"
              "<text:p>b</text:p></text:list-item></text:list>");
    EXPECT_EQ(edit::block::list_kind_at(numbers.root, numbers.body_path({0, 0, 0}), numbers.sheet),
              ListKind::Number);
    // The same list is asked about by its own path. A kind is reported for a block inside a list
    // item, not for the list element itself.
    EXPECT_EQ(edit::block::list_kind_at(numbers.root, numbers.body_path({0}), numbers.sheet),
              std::nullopt);

    // An existing style name is replaced in place whatever its prefix.
    Doc prefixed(list_style("L1", false),
                 "<text:list t:style-name=\"L1\"><text:list-item><text:p>a</text:p>"
                 "</text:list-item></text:list>",
                 std::nullopt, std::nullopt,
                 std::string(format_test::NAMESPACES) +
                     " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"");
    // Both t and text are bound to the same namespace, so adding text:style-name beside
    // t:style-name would give the element the same attribute twice, which is not well-formed. L1
    // holds bullets, so a numbered L2 has to be made.
    ASSERT_TRUE(edit::block::set_list(prefixed.root, {prefixed.body_path({0, 0, 0})},
                                      ListKind::Number, prefixed.sheet, nullptr));
    EXPECT_EQ(prefixed.body(), "<text:list t:style-name=\"L2\"><text:list-item><text:p>a</text:p>"
                               "</text:list-item></text:list>");
    expect_sound(prefixed.root);
}

TEST(List, LiftingTheMiddleItem) {
    Doc doc("", "<text:list xml:id=\"x\" text:id=\"t\" text:style-name=\"L\"><text:list-item>"
                "<text:p>a</text:p></text:list-item><text:list-item><text:p>b</text:p>"
                "</text:list-item><text:list-item><text:p>c</text:p></text:list-item></text:list>");
    // Paths here start at the text element, not at the root as in set_list. The list is split
    // around b, and the result points to the lifted block. The ids stay with the first half only,
    // since they must be unique, and the second half is marked to continue numbering, so c follows
    // a's number and does not start again at 1.
    auto lifted = edit::block::lift_list_item(doc.text(), {0, 1});
    ASSERT_TRUE(lifted.has_value());
    EXPECT_EQ(*lifted, edit::ContentPath({1}));
    EXPECT_EQ(doc.body(),
              "<text:list xml:id=\"x\" text:id=\"t\" text:style-name=\"L\"><text:list-item>"
              "<text:p>a</text:p></text:list-item></text:list><text:p>b</text:p><text:list "
              "text:style-name=\"L\" text:continue-numbering=\"true\"><text:list-item><text:p>c"
              "</text:p></text:list-item></text:list>");
    expect_sound(doc.root);

    // The only item: the list gives way to the item's content.
    Doc only("", "<text:list><text:list-item><text:p>a</text:p></text:list-item></text:list>");
    EXPECT_EQ(edit::block::lift_list_item(only.text(), {0, 0}).value(), edit::ContentPath({0}));
    EXPECT_EQ(only.body(), "<text:p>a</text:p>");

    // continue-numbering already there under another prefix is replaced, never doubled.
    Doc prefixed("",
                 "<text:list t:continue-numbering=\"false\"><text:list-item><text:p>a</text:p>"
                 "</text:list-item><text:list-header><text:p>b</text:p></text:list-header>"
                 "</text:list>",
                 std::nullopt, std::nullopt,
                 std::string(format_test::NAMESPACES) +
                     " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"");
    EXPECT_EQ(edit::block::lift_list_item(prefixed.text(), {0, 0}).value(), edit::ContentPath({0}));
    EXPECT_EQ(prefixed.body(), "<text:p>a</text:p><text:list t:continue-numbering=\"true\">"
                               "<text:list-header><text:p>b</text:p></text:list-header>"
                               "</text:list>");
    expect_sound(prefixed.root);
}

TEST(List, LiftingMergesTextAtTheSeams) {
    Doc doc("", "x<text:list><text:list-item>y<text:p>a</text:p>z</text:list-item></text:list>w");
    // Lifting y, a and z out puts them between x and w. Neighbouring text is joined, so y becomes
    // part of the node holding x, and the returned path is therefore {0}, not {1}.
    auto lifted = edit::block::lift_list_item(doc.text(), {1, 0});
    ASSERT_TRUE(lifted.has_value());
    EXPECT_EQ(*lifted, edit::ContentPath({0}));
    EXPECT_EQ(doc.body(), "xy<text:p>a</text:p>zw");
    // The written XML looks the same whether the text nodes were joined or merely lie side by
    // side, so the number of children has to be checked as well: xy, the paragraph, and zw.
    EXPECT_EQ(doc.text().children.size(), 3u);
    expect_sound(doc.root);

    Doc empty_item("", "x<text:list><text:list-item/></text:list>w");
    ASSERT_TRUE(edit::block::lift_list_item(empty_item.text(), {1, 0}).has_value());
    EXPECT_EQ(empty_item.body(), "xw");
    EXPECT_EQ(empty_item.text().children.size(), 1u);
}

TEST(List, LiftRefusesWhatIsNotAListItem) {
    Doc doc("", "<text:p>a</text:p><text:list><text:list-item><text:p>b</text:p></text:list-item>"
                "</text:list>");
    const Element before = xml::clone_element(doc.root);
    // In order: the text element itself, a paragraph, the text inside it, an index past the end of
    // the list, and the paragraph within an item. Only {1, 0} would name an item here.
    for (const edit::ContentPath& path :
         {edit::ContentPath{}, edit::ContentPath{0}, edit::ContentPath{0, 0},
          edit::ContentPath{1, 5}, edit::ContentPath{1, 0, 0}}) {
        EXPECT_EQ(edit::block::lift_list_item(doc.text(), path).error(),
                  edit::EditRefusal::NothingToEdit);
    }
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
}

TEST(List, TakingBlocksOutOfTheirLists) {
    const char* nested =
        "<text:list text:style-name=\"L\"><text:list-item><text:p>a</text:p><text:list>"
        "<text:list-item><text:p>b</text:p></text:list-item></text:list></text:list-item>"
        "<text:list-item><text:p>c</text:p></text:list-item><text:list-item><text:p>d</text:p>"
        "</text:list-item></text:list><text:p>e</text:p>";
    Doc doc("", nested);
    // With no kind given, a block moves out of its innermost list only. b leaves the nested list,
    // which disappears because it is now empty, and lands in the outer item after a, still inside
    // the list L.
    ASSERT_TRUE(edit::block::set_list(doc.root, {doc.body_path({0, 0, 1, 0, 0})}, std::nullopt,
                                      doc.sheet, nullptr));
    EXPECT_EQ(doc.body(), "<text:list text:style-name=\"L\"><text:list-item><text:p>a</text:p>"
                          "<text:p>b</text:p></text:list-item><text:list-item><text:p>c</text:p>"
                          "</text:list-item><text:list-item><text:p>d</text:p></text:list-item>"
                          "</text:list><text:p>e</text:p>");

    Doc two("", nested);
    // The paths describe the body before the edit, although lifting c alone would already move d.
    // Taking both out leaves no empty list and no split-off remainder behind, and e, which is in
    // no list, is accepted and left as it is.
    ASSERT_TRUE(edit::block::set_list(
        two.root, {two.body_path({0, 1, 0}), two.body_path({0, 2, 0}), two.body_path({1})},
        std::nullopt, two.sheet, nullptr));
    EXPECT_EQ(two.body(), "<text:list text:style-name=\"L\"><text:list-item><text:p>a</text:p>"
                          "<text:list><text:list-item><text:p>b</text:p></text:list-item>"
                          "</text:list></text:list-item></text:list><text:p>c</text:p>"
                          "<text:p>d</text:p><text:p>e</text:p>");
    expect_sound(two.root);

    Doc none("", "<text:p>a</text:p>");
    ASSERT_TRUE(
        edit::block::set_list(none.root, {none.body_path({0})}, std::nullopt, none.sheet, nullptr));
    EXPECT_EQ(none.body(), "<text:p>a</text:p>");
    EXPECT_EQ(none.automatic(), "");
}

TEST(List, ListItemPaths) {
    Doc doc("", "<text:p>a</text:p><text:list><text:list-header><text:p>b</text:p>"
                "</text:list-header></text:list>");
    // A block outside a list and a path that leads nowhere are skipped without an error, so the
    // result can be shorter than the input. A list header counts as an item.
    const auto items = edit::block::list_item_paths(
        {doc.body_path({0}), doc.body_path({1, 0, 0}), doc.body_path({9, 9})}, doc.root);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], doc.body_path({1, 0}));
}

TEST(List, Refusals) {
    Doc doc("", "<text:p>a</text:p><text:list/>");
    const Element before = xml::clone_element(doc.root);
    // The first path is a usable paragraph, but the second is an empty list. One bad path refuses
    // the whole request, and the comparison below shows that a was not wrapped before the refusal.
    EXPECT_EQ(edit::block::set_list(doc.root, {doc.body_path({0}), doc.body_path({1})},
                                    ListKind::Bullet, doc.sheet, nullptr)
                  .error(),
              edit::EditRefusal::NothingToEdit);
    const std::string without_style = format_test::namespaces_without("style");
    Doc no_style(std::nullopt, "<text:p>a</text:p>", std::nullopt, std::nullopt, without_style);
    ASSERT_FALSE(ns::is_declared(no_style.root.attributes, Namespace(Ns::Style)));
    EXPECT_EQ(edit::block::set_list(no_style.root, {no_style.body_path({0})}, ListKind::Bullet,
                                    no_style.sheet, nullptr)
                  .error(),
              edit::EditRefusal::UndeclaredNamespace);
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
    // As with headings, a refused request must not leave the sheet knowing a list style that the
    // document lacks.
    EXPECT_TRUE(no_style.sheet.list_styles.empty());
}

} // namespace
