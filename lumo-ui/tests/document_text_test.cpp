/*
 * Checks the plain text drawn from a parsed content tree. The tests wrap a body fragment in a root
 * that declares its prefixes, parse it, and compare the optional string that comes back, in which
 * an empty text and no text at all are different answers.
 */
#include "shell/shell_internal.hpp"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

Element parse(std::string_view body) {
    const std::string xml =
        "<office:document-content xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0'"
        " xmlns:text='urn:oasis:names:tc:opendocument:xmlns:text:1.0'"
        " xmlns:table='urn:oasis:names:tc:opendocument:xmlns:table:1.0'>" +
        std::string(body) + "</office:document-content>";
    auto parsed = xml::parse_xml(xml, "content.xml");
    EXPECT_TRUE(parsed);
    return std::move(*parsed);
}

TEST(DocumentPlainText, BlocksJoinedWithLineFeeds) {
    const Element root = parse(
        "<office:body><office:text><text:h>Title</text:h><text:p>One<text:s text:c='2'/>two"
        "<text:note><text:note-body><text:p>note</text:p></text:note-body></text:note></text:p>"
        "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell><text:p>cell</text:p>"
        "</table:table-cell></table:table-row></table:table><text:p/></office:text>"
        "</office:body>");
    // Five blocks give four line feeds: the note's body adds nothing, text:c='2' becomes two
    // spaces, and the empty last paragraph still earns the line feed after "cell".
    EXPECT_EQ(shell::document_plain_text(root),
              std::optional<std::string>("Title\nOne  two\nitem\ncell\n"));
}

TEST(DocumentPlainText, EmptyBodyAndMissingBody) {
    EXPECT_EQ(shell::document_plain_text(parse("<office:body><office:text/></office:body>")),
              std::optional<std::string>(""));
    // A body without office:text has no text to give, unlike the empty one above.
    EXPECT_EQ(shell::document_plain_text(parse("<office:body/>")), std::nullopt);
    EXPECT_EQ(shell::document_plain_text(parse("")), std::nullopt);
}

} // namespace
