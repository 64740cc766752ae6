// Faults the fuzzing drivers of tools/fuzz-core found in the document model, each with the
// smallest input that showed it.

#include "format_test_support.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/edit/format.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using edit_test::parse_or_fail;
using format_test::expect_sound;

constexpr std::string_view kOfficeUri = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";

// A content root that binds the office prefix only on office:body: the root's own name uses
// the prefix unbound, so a container of automatic styles made at the root must bind it itself.
Element office_bound_below_root() {
    return parse_or_fail(
        "<office:document-content"
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
        "<office:body xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
        "<office:text><text:p>one</text:p><text:p>two</text:p></office:text></office:body>"
        "</office:document-content>",
        "content.xml");
}

TEST(FuzzRegression, NewAutomaticStylesContainerBindsAnUnboundOfficePrefix) {
    struct Case {
        const char* what;
        bool (*edit)(Element& root, StyleSheet& sheet, const edit::ContentPath& first);
    };
    const Case cases[] = {
        {"list",
         [](Element& root, StyleSheet& sheet, const edit::ContentPath& first) {
             return edit::block::set_list(root, {first}, ListKind::Bullet, sheet, nullptr)
                 .has_value();
         }},
        {"heading",
         [](Element& root, StyleSheet& sheet, const edit::ContentPath& first) {
             return edit::block::set_heading(root, first, true, 2, sheet).has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Element root = office_bound_below_root();
        StyleSheet sheet = style::build_style_sheet(nullptr, root);
        edit::ContentPath first = *edit::body_text_path(root);
        first.push_back(0);
        ASSERT_TRUE(c.edit(root, sheet, first));

        const Element* container = edit::format::find_automatic_styles(root);
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(xml::attribute(container->attributes, Ns::Xmlns, "office"),
                  std::optional<std::string_view>(kOfficeUri));
        expect_sound(root);
    }
}

TEST(FuzzRegression, ContainerOfAutomaticStylesTakesNoDeclarationWhenTheRootBindsOffice) {
    format_test::Doc doc(std::nullopt, "<text:p>one</text:p>");
    ASSERT_TRUE(edit::block::set_list(doc.root, {doc.body_path({0})}, ListKind::Number, doc.sheet,
                                      nullptr));
    const Element* container = edit::format::find_automatic_styles(doc.root);
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(std::none_of(container->attributes.begin(), container->attributes.end(),
                             [](const Attribute& a) { return a.name.ns.tag == Ns::Xmlns; }));
    expect_sound(doc.root);
}

// Content moved out of a paragraph that binds the text prefix itself into one in the default
// namespace, with no prefixed text attribute to borrow a prefix from.
constexpr std::string_view kPrefixedThenDefault =
    "<office:text xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
    "<t:p xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
    "<t:span t:style-name=\"T1\">xy</t:span></t:p>"
    "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">ab</p></office:text>";

TEST(FuzzRegression, MovedTextAttributeKeepsABoundPrefixInADefaultNamespaceParagraph) {
    struct Case {
        const char* what;
        bool (*edit)(Element& source, Element& target);
    };
    const Case cases[] = {
        {"paste",
         [](Element& source, Element& target) {
             auto piece = edit::extract_fragment(source, 0, 2);
             return piece && edit::insert_inline_nodes(target, 1, piece->children).has_value();
         }},
        {"join", [](Element& source,
                    Element& target) { return edit::join_paragraphs(target, source).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Element root = parse_or_fail(kPrefixedThenDefault, "content.xml");
        ASSERT_TRUE(c.edit(root.children[0].as_element(), root.children[1].as_element()));
        const Element& target = root.children[1].as_element();
        const Element* span = xml::find_child(target, Ns::Text, "span");
        ASSERT_NE(span, nullptr);
        EXPECT_EQ(xml::attribute(span->attributes, Ns::Text, "style-name"),
                  std::optional<std::string_view>("T1"));
        EXPECT_EQ(edit::plain_text(target), c.what == std::string_view("paste") ? "axyb" : "abxy");
        expect_sound(root);
    }
}

TEST(FuzzRegression, SpanOfADefaultNamespaceParagraphBindsItsStyleNamePrefix) {
    // The root binds no prefix to the text namespace; the paragraph is in the default one.
    constexpr std::string_view kParagraph =
        "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">abcd</p>";
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        format_test::Doc doc(std::nullopt, kParagraph, std::nullopt, std::nullopt,
                             format_test::namespaces_without("text"));
        format_test::toggle_format(doc, doc.body_path({0}), 1, 3, edit::format::CharFormat::Bold,
                                   true);
        if (!on) {
            format_test::toggle_format(doc, doc.body_path({0}), 0, 4,
                                       edit::format::CharFormat::Bold, false);
        }
        const Element& paragraph = doc.text().children[0].as_element();
        EXPECT_EQ(edit::plain_text(paragraph), "abcd");
        expect_sound(doc.root);
    }
}

// A picture description's new name must not take a prefix that would read back elsewhere: one
// the tree already uses unbound (binding it at the root would move those names too), or one an
// element on the way to the picture binds to another namespace. Such edits are refused.
TEST(FuzzRegression, PictureEditsRefuseAPrefixThatWouldReadBackElsewhere) {
    constexpr std::string_view kImage = "<draw:image xlink:href=\"Pictures/a.png\"/>";
    struct Case {
        const char* what;
        std::string namespaces;
        std::string frame_attributes;
        bool decorative;
    };
    const Case cases[] = {
        {"svg used unbound", format_test::namespaces_without("svg"), " svg:width=\"2cm\"", false},
        {"svg bound elsewhere on the frame", std::string(format_test::NAMESPACES),
         " xmlns:svg=\"urn:x-other\"", false},
        {"loext used unbound", std::string(format_test::NAMESPACES), " loext:x=\"1\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        format_test::Doc doc(std::nullopt,
                             "<text:p><draw:frame" + c.frame_attributes + ">" +
                                 std::string(kImage) + "</draw:frame></text:p>",
                             std::nullopt, std::nullopt, c.namespaces);
        const Element before = xml::clone_element(doc.root);
        const auto result =
            c.decorative ? edit::figure::set_decorative(doc.root, doc.body_path({0, 0}), doc.sheet)
                         : edit::figure::set_title(doc.root, doc.body_path({0, 0}), "t");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), edit::EditRefusal::UndeclaredNamespace);
        EXPECT_TRUE(xml::elements_equal(doc.root, before));
    }
}

// The reader takes "< />" as an empty element without a name (as it takes "<>" and "</>" as a
// start and end tag without one); the writer must give each form back readably.
TEST(FuzzRegression, ElementWithoutANameWritesAndReadsBack) {
    for (const std::string_view part : {"< />", "<>< /></>", "<r>< /><>x</></r>", "< a=\"1\"/>"}) {
        SCOPED_TRACE(part);
        const Element root = parse_or_fail(part, "content.xml");
        expect_sound(root);
    }
}

} // namespace
