/*
 * Checks the table that links namespace tags, URIs and usual prefixes, and the functions that
 * search or extend an element's declarations with it. Declarations are ordinary attributes in the
 * Xmlns namespace, built here by a small helper. The tests go from lookup by URI, through choosing
 * a prefix for a new name, to adding a declaration to a root element.
 */
#include "lumo-core/namespace.hpp"
#include "lumo-core/xml.hpp"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

Attribute decl(std::string_view prefix, std::string_view uri) {
    // A default declaration is the bare name "xmlns" with an empty prefix; a prefixed one has
    // "xmlns" as its prefix and the declared prefix as its local name.
    if (prefix.empty()) {
        return {ns::new_qname("", "xmlns", Ns::Xmlns), std::string(uri)};
    }
    return {ns::new_qname("xmlns", prefix, Ns::Xmlns), std::string(uri)};
}

const std::string kDc = "http://purl.org/dc/elements/1.1/";
const std::string kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

} // namespace

TEST(Namespace, EveryTableUriMapsToItsTagAndBack) {
    // The loop walks the enum values from 0 to Calcext, so a table tag placed after Calcext would
    // go unchecked until this bound moves.
    for (int t = 0; t <= static_cast<int>(Ns::Calcext); ++t) {
        const auto tag = static_cast<Ns>(t);
        const std::string_view uri = ns::uri_of(tag);
        ASSERT_FALSE(uri.empty()) << t;
        EXPECT_EQ(ns::namespace_for_uri(uri).tag, tag) << uri;
        EXPECT_FALSE(ns::standard_prefix(tag).empty());
    }
    // The lengths pin the exact spelling: a dropped final slash in the Dublin Core URI would give
    // 31, yet still pass the round trip above.
    EXPECT_EQ(ns::uri_of(Ns::Xlink).size(), 28u);
    EXPECT_EQ(ns::uri_of(Ns::Dc).size(), 32u);
    EXPECT_EQ(ns::standard_prefix(Ns::Xmlns), "xmlns");
}

TEST(Namespace, UnknownUrisCarryTheirUri) {
    struct Case {
        std::string uri;
    };
    // Matching is exact: a trailing space, other letter case or a missing final slash makes a URI
    // unknown, and it is kept unchanged.
    for (const std::string& uri :
         {std::string("urn:oasis:names:tc:opendocument:xmlns:office:1.0 "), std::string(""),
          std::string("URN:OASIS:NAMES:TC:OPENDOCUMENT:XMLNS:OFFICE:1.0"),
          std::string("http://purl.org/dc/elements/1.1"), std::string("urn:x")}) {
        Namespace n = ns::namespace_for_uri(uri);
        EXPECT_EQ(n.tag, Ns::Other) << uri;
        EXPECT_EQ(n.uri(), uri);
    }
    EXPECT_NE(Namespace::other("x"), Namespace::other("y"));
    EXPECT_EQ(Namespace::other("x"), Namespace::other("x"));
    EXPECT_EQ(Namespace(Ns::Text), Namespace(Ns::Text));
}

TEST(Namespace, AttributeLookupComparesOtherUris) {
    std::vector<Attribute> attrs{{ns::new_qname("p", "a", Namespace::other("x")), "1"}};
    EXPECT_EQ(xml::attribute(attrs, Namespace::other("x"), "a"), "1");
    // Both namespaces have the tag Other, so comparing tags alone would wrongly find this
    // attribute.
    EXPECT_FALSE(xml::attribute(attrs, Namespace::other("y"), "a"));
}

TEST(Namespace, PrefixForNamespace) {
    std::vector<Attribute> root{decl("t", kText), decl("dc", kDc)};
    QName q = ns::prefix_for_namespace(root, Ns::Text, "p");
    EXPECT_EQ(q.prefix, "t");
    EXPECT_EQ(q.local, "p");
    EXPECT_EQ(q.ns, Namespace(Ns::Text));

    // Style is not declared on this root, so the name falls back to the table's standard prefix.
    // An unknown URI has no such fallback and gets no prefix, though the name keeps its namespace.
    q = ns::prefix_for_namespace(root, Ns::Style, "style");
    EXPECT_EQ(q.prefix, "style");
    q = ns::prefix_for_namespace(root, Namespace::other("urn:x"), "a");
    EXPECT_FALSE(q.prefix);
    EXPECT_EQ(q.ns, Namespace::other("urn:x"));
    q = ns::prefix_for_namespace(root, Ns::None, "a");
    EXPECT_FALSE(q.prefix);

    // Only a default declaration: the created name has no prefix and reads back under it.
    std::vector<Attribute> only_default{decl("", kText)};
    q = ns::prefix_for_namespace(only_default, Ns::Text, "span");
    EXPECT_FALSE(q.prefix);
    // A prefixed declaration is preferred even when the default one comes first.
    std::vector<Attribute> both{decl("", kText), decl("tx", kText)};
    EXPECT_EQ(ns::prefix_for_namespace(both, Ns::Text, "span").prefix, "tx");
}

TEST(Namespace, IsDeclared) {
    std::vector<Attribute> root{decl("", kText), decl("o", "urn:x")};
    EXPECT_TRUE(ns::is_declared(root, Ns::Text));
    EXPECT_TRUE(ns::is_declared(root, Namespace::other("urn:x")));
    EXPECT_FALSE(ns::is_declared(root, Namespace::other("urn:y")));
    EXPECT_FALSE(ns::is_declared(root, Ns::Dc));
    // Xmlns and None are not reported as declared, whatever the root holds.
    EXPECT_FALSE(ns::is_declared(root, Ns::Xmlns));
    EXPECT_FALSE(ns::is_declared(root, Ns::None));
}

TEST(Namespace, DeclareNamespace) {
    Element root(ns::new_qname("office", "document-content", Ns::Office));
    // The standard prefix "dc" is already bound to another URI. Declaring Dublin Core must fail
    // and leave the attributes as they were, since rebinding the prefix would change the meaning
    // of names that use it.
    root.attributes.push_back(decl("dc", "urn:not-dublin-core"));
    EXPECT_FALSE(ns::declare_namespace(root, Ns::Dc));
    EXPECT_EQ(root.attributes.size(), 1u);

    Element other(ns::new_qname("office", "document-content", Ns::Office));
    other.attributes.push_back(decl("purl", kDc));
    // The URI is already bound under "purl", which is enough: the call succeeds without adding a
    // second declaration.
    EXPECT_TRUE(ns::declare_namespace(other, Ns::Dc));
    EXPECT_EQ(other.attributes.size(), 1u);

    EXPECT_TRUE(ns::declare_namespace(other, Ns::Svg));
    ASSERT_EQ(other.attributes.size(), 2u);
    EXPECT_EQ(other.attributes[1].name.prefix, "xmlns");
    EXPECT_EQ(other.attributes[1].name.local, "svg");
    EXPECT_EQ(other.attributes[1].value,
              "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");

    // An unknown URI has no standard prefix to declare it under, and None and Xmlns cannot be
    // declared, so these calls return false.
    EXPECT_FALSE(ns::declare_namespace(other, Namespace::other("urn:z")));
    EXPECT_FALSE(ns::declare_namespace(other, Ns::None));
    EXPECT_FALSE(ns::declare_namespace(other, Ns::Xmlns));
}
