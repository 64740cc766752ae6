/*
 * Checks how document metadata is read from XML. A helper wraps a fragment in a root that binds
 * Dublin Core to "d" and the meta namespace to "m", parses it and passes the root's children to
 * the reader; the tests compare the resulting record or one of its fields.
 */
#include "lumo-core/meta.hpp"
#include "lumo-core/package.hpp"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

Metadata read(std::string_view inner) {
    std::string xml =
        "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:d=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:m=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">" +
        std::string(inner) + "</office:document-meta>";
    auto root = xml::parse_xml(xml, "meta.xml");
    EXPECT_TRUE(root.has_value());
    // A failed parse is already recorded as a test failure, so an empty record is returned instead
    // of dereferencing nothing.
    return root ? meta::read_metadata(root->children) : Metadata();
}

} // namespace

TEST(Metadata, FieldsByNamespaceWhateverThePrefix) {
    // The repeated title ends as "Second": a later value replaces an earlier one, but the empty
    // third element does not clear it. Empty keywords are skipped, and a known local name in the
    // wrong namespace is ignored.
    Metadata m = read("<office:meta>"
                      "<d:title>  Title </d:title><d:title>Second</d:title><d:title></d:title>"
                      "<d:subject>S</d:subject><d:description>D</d:description>"
                      "<d:creator>C</d:creator><d:date>2024-01-02T03:04:05</d:date>"
                      "<d:language>de-DE</d:language><m:initial-creator>I</m:initial-creator>"
                      "<m:creation-date>2020</m:creation-date><m:generator>G</m:generator>"
                      "<m:keyword>one</m:keyword><m:keyword/><m:keyword>two</m:keyword>"
                      "<m:document-statistic m:page-count=\"1\"/>"
                      "<m:title>not this</m:title><d:keyword>nor this</d:keyword>"
                      "</office:meta>");
    Metadata want;
    want.title = "Second";
    want.subject = "S";
    want.description = "D";
    want.creator = "C";
    want.date = "2024-01-02T03:04:05";
    want.language = "de-DE";
    want.initial_creator = "I";
    want.creation_date = "2020";
    want.generator = "G";
    want.keywords = {"one", "two"};
    EXPECT_EQ(m, want);
}

TEST(Metadata, TextContentKeepsSpacesAndLeavesCommentsOut) {
    Metadata m = read("<office:meta><d:title>  a<text:s text:c=\"2\"/>b<!-- x --> </d:title>"
                      "</office:meta>");
    EXPECT_EQ(m.title, "  a  b ");
}

TEST(Metadata, NoOfficeMetaGivesTheEmptyRecord) {
    EXPECT_EQ(read("<d:title>T</d:title>"), Metadata());
    // office:meta must be a direct child of the root, and the fields direct children of
    // office:meta; one extra level hides them.
    EXPECT_EQ(read("<office:x><office:meta><d:title>T</d:title></office:meta></office:x>"),
              Metadata());
    EXPECT_EQ(read("<office:meta><office:x><d:title>T</d:title></office:x></office:meta>"),
              Metadata());
}
