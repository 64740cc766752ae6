#pragma once
// Open documents made from XML text for tests: a content.xml body with its automatic styles,
// optional common styles of styles.xml, and further package parts (pictures).

#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "odf_snippets.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelt_test {

// The usual declarations and the one of the office suite's extensions (loext).
inline const std::string ODF_NAMESPACES =
    std::string(odf_test::NAMESPACES) +
    R"( xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0")";

struct OdfText {
    std::string body;             // the children of office:text
    std::string automatic_styles; // of content.xml
    std::string styles;           // office:styles of styles.xml; none when empty
    std::vector<std::pair<std::string, std::string>> parts = {}; // name, bytes
};

inline lumo::Element parse_part(const std::string& xml, std::string_view name) {
    return odf_test::parse_or_fail(xml, name);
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
