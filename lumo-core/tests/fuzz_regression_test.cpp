// Faults the fuzzing drivers of tools/fuzz-core found in the document model, each with the
// smallest input that showed it.

#include "format_test_support.hpp"
#include "lumo-core/edit/block.hpp"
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
             return block::set_list(root, {first}, ListKind::Bullet, sheet, nullptr).has_value();
         }},
        {"heading",
         [](Element& root, StyleSheet& sheet, const edit::ContentPath& first) {
             return block::set_heading(root, first, true, 2, sheet).has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Element root = office_bound_below_root();
        StyleSheet sheet = style::build_style_sheet(nullptr, root);
        edit::ContentPath first = *edit::body_text_path(root);
        first.push_back(0);
        ASSERT_TRUE(c.edit(root, sheet, first));

        const Element* container = format::find_automatic_styles(root);
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(xml::attribute(container->attributes, Ns::Xmlns, "office"),
                  std::optional<std::string_view>(kOfficeUri));
        expect_sound(root);
    }
}

TEST(FuzzRegression, ContainerOfAutomaticStylesTakesNoDeclarationWhenTheRootBindsOffice) {
    format_test::Doc doc(std::nullopt, "<text:p>one</text:p>");
    ASSERT_TRUE(
        block::set_list(doc.root, {doc.body_path({0})}, ListKind::Number, doc.sheet, nullptr));
    const Element* container = format::find_automatic_styles(doc.root);
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(std::none_of(container->attributes.begin(), container->attributes.end(),
                             [](const Attribute& a) { return a.name.ns.tag == Ns::Xmlns; }));
    expect_sound(doc.root);
}

} // namespace
