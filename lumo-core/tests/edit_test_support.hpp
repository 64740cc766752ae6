#pragma once
// Shared set-up of the editing tests: parse a snippet inside a root that declares the usual
// prefixes, and write an element back for comparison.

#include "lumo-core/edit.hpp"
#include "lumo-core/xml.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace edit_test {

inline constexpr std::string_view DECLARATIONS =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:o=\"urn:x-other\"";

// The root element of `inner` wrapped in office:document-content with the declarations.
inline lumo::Element parse_root(std::string_view inner) {
    std::string doc = "<office:document-content";
    doc += DECLARATIONS;
    doc += '>';
    doc += inner;
    doc += "</office:document-content>";
    auto parsed = lumo::xml::parse_xml(doc, "content.xml");
    EXPECT_TRUE(parsed.has_value()) << doc;
    if (!parsed) {
        return lumo::Element{};
    }
    return std::move(*parsed);
}

// The first element of `xml`, parsed with the declarations in scope.
inline lumo::Element parse(std::string_view xml) {
    lumo::Element root = parse_root(xml);
    for (lumo::Node& child : root.children) {
        if (child.is_element()) {
            return std::move(child.as_element());
        }
    }
    ADD_FAILURE() << "no element in " << xml;
    return lumo::Element{};
}

inline std::string write(const lumo::Element& element) {
    std::string out;
    lumo::xml::write_xml(out, element);
    return out;
}

} // namespace edit_test
