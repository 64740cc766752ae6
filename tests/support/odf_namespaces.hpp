/*
 * Holds one run of xmlns attributes for test code to splice into a root element's start tag.
 */
#pragma once
// The namespace declarations a content document of the tests usually has.

#include <string_view>

namespace odf_test {

// Each declaration starts with a space, so the text can directly follow an element name;
// namespaces_without() searches for that space, the prefix and the opening quote.
inline constexpr std::string_view NAMESPACES =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

} // namespace odf_test
