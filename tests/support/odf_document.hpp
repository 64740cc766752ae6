#pragma once
// Open documents made from XML text for tests: a content.xml body with its automatic styles,
// optional common styles of styles.xml, and further package parts (pictures).

#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelt_test {

inline constexpr std::string_view ODF_NAMESPACES =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")"
    R"( xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0")";

struct OdfText {
    std::string body;             // the children of office:text
    std::string automatic_styles; // of content.xml
    std::string styles;           // office:styles of styles.xml; none when empty
    std::vector<std::pair<std::string, std::string>> parts = {}; // name, bytes
};

inline lumo::Element parse_part(const std::string& xml, std::string_view name) {
    auto root = lumo::xml::parse_xml(xml, name);
    EXPECT_TRUE(root.has_value()) << name << " does not parse";
    return root ? std::move(*root) : lumo::Element();
}

inline lumo::Document make_document(const OdfText& text) {
    lumo::Document document;
    document.content = parse_part(
        "<office:document-content" + std::string(ODF_NAMESPACES) + "><office:automatic-styles>" +
            text.automatic_styles + "</office:automatic-styles><office:body><office:text>" +
            text.body + "</office:text></office:body></office:document-content>",
        "content.xml");
    if (!text.styles.empty()) {
        document.styles = parse_part("<office:document-styles" + std::string(ODF_NAMESPACES) +
                                         "><office:styles>" + text.styles +
                                         "</office:styles></office:document-styles>",
                                     "styles.xml");
    }
    for (const auto& [name, bytes] : text.parts) {
        document.package.parts.push_back(lumo::Part{name, bytes, false, false});
    }
    document.sheet = lumo::style::build_style_sheet(document.styles ? &*document.styles : nullptr,
                                                    document.content);
    return document;
}

inline lumo::Document make_document(std::string_view body, std::string_view automatic_styles = "") {
    return make_document(OdfText{std::string(body), std::string(automatic_styles), ""});
}

} // namespace qelt_test
