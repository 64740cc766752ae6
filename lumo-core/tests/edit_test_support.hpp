#pragma once
// Shared set-up of the editing tests: parse a snippet inside a root that declares the usual
// prefixes (or others given), and write an element back for comparison.

#include "lumo-core/edit.hpp"
#include "lumo-core/xml.hpp"
#include "odf_snippets.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace edit_test {

// The usual declarations, a second prefix for the text namespace and one of another namespace.
inline const std::string DECLARATIONS =
    std::string(odf_test::NAMESPACES) +
    " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:o=\"urn:x-other\"";

using odf_test::parse_or_fail;

// The root element of `inner` wrapped in office:document-content with the declarations.
inline lumo::Element parse_root(std::string_view inner,
                                std::string_view declarations = DECLARATIONS) {
    std::string doc = "<office:document-content";
    doc += declarations;
    doc += '>';
    doc += inner;
    doc += "</office:document-content>";
    return parse_or_fail(doc, "content.xml");
}

// The first element of `xml`, parsed with the declarations in scope.
inline lumo::Element parse(std::string_view xml, std::string_view declarations = DECLARATIONS) {
    lumo::Element root = parse_root(xml, declarations);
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
