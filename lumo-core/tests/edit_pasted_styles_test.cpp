// The automatic styles that come with pasted content: kept, given back, or filed under an equal
// style or a fresh name when their name now names a different style.

#include "format_test_support.hpp"
#include "lumo-core/edit/format.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using format_test::Doc;

// `property` goes in verbatim as a whole attribute, quotes included, and nothing is escaped, so
// both arguments must already be valid inside XML.
std::string text_style(const char* name, const char* property) {
    return std::string("<style:style style:name=\"") + name +
           "\" style:family=\"text\"><style:text-properties " + property + "/></style:style>";
}
const char* const BOLD = "fo:font-weight=\"bold\"";
const char* const ITALIC = "fo:font-style=\"italic\"";

struct Case {
    const char* name;
    std::optional<std::string> automatic; // of the document pasted into
    std::optional<std::string> common;
    std::string copied; // one style element
    std::string expected;
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// failures then show the name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// "added <name> <family>, ...; renamed <from>-><to>, ..."
std::string describe(const edit::format::PastedStyles& placed) {
    // Both words are written even when their lists are empty, so "added; renamed" stands for a
    // paste that needed neither.
    std::string out = "added";
    for (const Element& e : placed.added) {
        out += ' ';
        out += xml::attribute(e.attributes, Ns::Style, "name").value_or("?");
    }
    out += "; renamed";
    for (const edit::format::StyleRename& r : placed.renamed) {
        out += ' ' + r.from + "->" + r.to;
    }
    return out;
}

class PastedStyles : public ::testing::TestWithParam<Case> {};

TEST_P(PastedStyles, PlacedWhereTheyKeepTheirLook) {
    const Case& c = GetParam();
    Doc doc(c.automatic, "<text:p>x</text:p>", c.common);
    const Element copied = format_test::parse_element(c.copied);
    const edit::format::PastedStyles placed =
        edit::format::place_pasted_styles(doc.root, doc.sheet, std::span(&copied, 1));
    EXPECT_EQ(describe(placed), c.expected);
    // Nothing runs here when no style was added; the string above is then the whole check.
    for (const Element& added : placed.added) {
        EXPECT_TRUE(edit::format::styles_equal_without_name(added, copied));
    }
}

// In ATakenNameGetsAFreshOne the document's T1 is italic, the pasted one is bold and no bold style
// exists to share, so the free T2 is taken although T3 is in use. An equal common style blocks its
// name but is not reused, which is why ACommonStyleOfTheNameCounts also ends at T2.
const Case CASES[] = {
    {"AFreeNameIsKept", std::nullopt, std::nullopt, text_style("T1", BOLD), "added T1; renamed"},
    {"TheSameStyleNeedsNothing", text_style("T1", BOLD), std::nullopt, text_style("T1", BOLD),
     "added; renamed"},
    {"ATakenNameGoesToAnEqualStyle", text_style("T1", ITALIC) + text_style("T2", BOLD),
     std::nullopt, text_style("T1", BOLD), "added; renamed T1->T2"},
    {"ATakenNameGetsAFreshOne", text_style("T1", ITALIC) + text_style("T3", ITALIC), std::nullopt,
     text_style("T1", BOLD), "added T2; renamed T1->T2"},
    {"ACommonStyleOfTheNameCounts", std::nullopt, text_style("T1", BOLD), text_style("T1", BOLD),
     "added T2; renamed T1->T2"},
    {"ANameWithoutANumber", text_style("Strong", ITALIC), std::nullopt, text_style("Strong", BOLD),
     "added Strong1; renamed Strong->Strong1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PastedStyles, ::testing::ValuesIn(CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// The table's cases are registered under Cases/PastedStyles, so this plain test can use the same
// suite name.
TEST(PastedStyles, ReferencesFollowTheirFamily) {
    std::vector<Node> nodes;
    nodes.push_back(Node::make_element(format_test::parse_element(
        "<text:p text:style-name=\"T1\">a<text:span text:style-name=\"T1\">b</text:span>"
        "<text:a text:style-name=\"T9\">c</text:a></text:p>")));
    // The paragraph's own T1 is a paragraph style and must survive the text rename of T1; only the
    // span's reference changes. T9 has no entry and stays.
    const edit::format::StyleRename renames[] = {{StyleFamilyTag::Text, "T1", "T2"},
                                                 {StyleFamilyTag::Paragraph, "P1", "P2"}};
    edit::format::rename_style_references(nodes, renames);
    EXPECT_EQ(edit_test::write(nodes[0].as_element()),
              "<text:p text:style-name=\"T1\">a<text:span text:style-name=\"T2\">b</text:span>"
              "<text:a text:style-name=\"T9\">c</text:a></text:p>");
}

} // namespace
