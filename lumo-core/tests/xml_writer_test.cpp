/*
 * Pins the exact text write_xml produces for small trees built by hand: the two forms of an
 * element without children, escaping, and nodes written as they stand. A helper writes each tree
 * into a fresh string, so the expected value is the whole output.
 */
#include "lumo-core/xml.hpp"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

std::string write(const Element& e) {
    std::string out;
    xml::write_xml(out, e);
    return out;
}

} // namespace

TEST(XmlWriter, DeclarationIsExact) {
    // The declaration is 38 characters plus the closing newline.
    EXPECT_EQ(xml::XML_DECLARATION.size(), 39u);
    EXPECT_EQ(xml::XML_DECLARATION, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

TEST(XmlWriter, EmptyFormOnlyWithoutChildren) {
    Element p = xml::new_element(ns::new_qname("text", "p", Ns::Text));
    EXPECT_EQ(write(p), "<text:p/>");
    xml::append_child(p, Node::make_text("x"));
    EXPECT_EQ(write(p), "<text:p>x</text:p>");
    p.children.clear();
    // The short form needs both the empty mark and no children; without the mark a tag pair is
    // written.
    p.empty = false;
    EXPECT_EQ(write(p), "<text:p></text:p>");
    // A flag left set on an element with children is ignored.
    Element q = xml::new_element(ns::new_qname("", "q", Ns::None));
    q.children.push_back(Node::make_text("y"));
    EXPECT_EQ(write(q), "<q>y</q>");
}

// Double quotes are escaped only in attributes. Tabs and newlines there become references because
// an XML parser turns literal ones into spaces. A carriage return is escaped in both places, since
// a parser would read it as a newline.
TEST(XmlWriter, Escapes) {
    struct Case {
        std::string value;
        std::string attribute;
        std::string text;
    };
    const Case cases[] = {
        {"a\"b&c<d>e'f", "a&quot;b&amp;c&lt;d&gt;e'f", "a\"b&amp;c&lt;d&gt;e'f"},
        {"\t\n\r", "&#9;&#10;&#13;", "\t\n&#13;"},
        {"plain \xC3\xA9", "plain \xC3\xA9", "plain \xC3\xA9"},
    };
    for (const Case& c : cases) {
        Element e(ns::new_qname("", "r", Ns::None), false);
        e.attributes.push_back({ns::new_qname("", "v", Ns::None), c.value});
        e.children.push_back(Node::make_text(c.value));
        EXPECT_EQ(write(e), "<r v=\"" + c.attribute + "\">" + c.text + "</r>");
    }
}

TEST(XmlWriter, OtherNodesComeBackUnchanged) {
    Element e(ns::new_qname("o", "r", Namespace::other("urn:x")), false);
    e.attributes.push_back({ns::new_qname("xmlns", "o", Ns::Xmlns), "urn:x"});
    e.attributes.push_back({ns::new_qname("", "a", Ns::None), "1"});
    e.children.push_back(Node::make_cdata("a<b>&"));
    e.children.push_back(Node::make_comment(" c "));
    e.children.push_back(Node::make_pi("pi data\r\n"));
    Element child(ns::new_qname("", "e", Ns::None), false);
    // new_qname turns "" into no prefix, so the empty prefix is set by hand; it is written as a
    // bare colon.
    child.name.prefix = "";
    e.children.push_back(Node::make_element(std::move(child)));
    EXPECT_EQ(write(e), "<o:r xmlns:o=\"urn:x\" a=\"1\"><![CDATA[a<b>&]]><!-- c --><?pi data\r\n?>"
                        "<:e></:e></o:r>");
}
