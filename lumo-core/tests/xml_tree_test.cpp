/*
 * Checks the XML tree functions: lookups by namespace, text extraction, comparison, cloning,
 * appending and walking. Small helpers build elements in the text namespace, and each test
 * assembles its own tree, so nothing carries over from one test to the next. The first two walk
 * tests start from a paragraph that has gone through the parser. Two tests build chains 65535
 * elements deep, where a function that called itself once per level could run out of stack.
 */
#include "lumo-core/xml.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <span>
#include <string>

using namespace lumo;

namespace {

QName text_name(std::string_view local) {
    return ns::new_qname("text", local, Ns::Text);
}

// The element starts with its empty mark set, as new_element leaves it; append_child clears the
// mark later.
Element text_element(std::string_view local, std::vector<Attribute> attrs = {}) {
    Element e = xml::new_element(text_name(local));
    e.attributes = std::move(attrs);
    return e;
}

Attribute text_attr(std::string_view local, std::string value) {
    return {text_name(local), std::move(value)};
}

} // namespace

// Trimming covers Unicode spaces such as U+00A0 and U+3000, not only ASCII ones. One leading plus
// is accepted, while a minus is refused even before zero. The largest 64-bit value parses, and one
// more gives nullopt instead of wrapping to 0.
TEST(XmlTree, AttributeUsize) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {" 12 ", 12},
        {"+7", 7},
        {"\u00A012\u3000", 12},
        {"-0", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"++1", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551615", UINT64_MAX},
        {"0", 0},
    };
    for (const Case& c : cases) {
        std::vector<Attribute> attrs{text_attr("c", c.value)};
        EXPECT_EQ(xml::attribute_usize(attrs, Ns::Text, "c"), c.expected) << '"' << c.value << '"';
    }
    // A missing attribute gives the same nullopt as a malformed one, so callers cannot tell the
    // two apart.
    EXPECT_FALSE(xml::attribute_usize({}, Ns::Text, "c"));
}

TEST(XmlTree, LookupsIgnorePrefixes) {
    Element p = text_element("p", {{ns::new_qname("t", "style-name", Ns::Text), "P1"}});
    // The comment node stands first, so find_child has to pass over a non-element before it
    // reaches the span.
    xml::append_child(p, Node::make_comment("c"));
    xml::append_child(p, Element(ns::new_qname("x", "span", Ns::Text)));
    EXPECT_EQ(xml::attribute(p.attributes, Ns::Text, "style-name"), "P1");
    // The local name matches but the namespace does not, so nothing is found.
    EXPECT_FALSE(xml::attribute(p.attributes, Ns::Style, "style-name"));
    ASSERT_NE(xml::find_child(p, Ns::Text, "span"), nullptr);
    EXPECT_EQ(xml::find_child(p, Ns::Text, "span")->name.prefix, "x");
    EXPECT_EQ(xml::find_child(p, Ns::Text, "a"), nullptr);
    EXPECT_TRUE(xml::has_name(p, Ns::Text, "p"));
    EXPECT_FALSE(xml::has_name(p, Ns::Office, "p"));
}

TEST(XmlTree, TextContent) {
    Element p = text_element("p");
    xml::append_child(p, Node::make_text("a"));
    xml::append_child(p, text_element("s", {text_attr("c", "3")}));
    xml::append_child(p, text_element("tab"));
    // A note adds nothing to the text, not even the text node inside it.
    Element note = text_element("note");
    xml::append_child(note, Node::make_text("hidden"));
    xml::append_child(p, std::move(note));
    xml::append_child(p, Node::make_comment("comment"));
    xml::append_child(p, Node::make_pi("pi x"));
    Element span = text_element("span");
    xml::append_child(span, Node::make_cdata("<c>"));
    xml::append_child(span, text_element("line-break"));
    xml::append_child(p, std::move(span));
    // A count of 0 adds no space, while the unreadable count on the next element falls back to one
    // space.
    xml::append_child(p, text_element("s", {text_attr("c", "0")}));
    xml::append_child(p, text_element("s", {text_attr("c", "x")}));
    // Only the text namespace makes these special.
    xml::append_child(p, Element(ns::new_qname("d", "s", Ns::Draw)));
    xml::append_child(p, Node::make_text("b"));
    // In order: "a", three spaces, a tab, nothing for the note, comment and instruction, "<c>"
    // from the CDATA, a newline, no space for count 0, one space for count x, nothing for the draw
    // element, then "b".
    EXPECT_EQ(xml::text_content(p), "a   \t<c>\n b");
}

// An absent or unreadable count means 1, and 0 stays 0. Larger counts stop at 256, so a tiny
// element cannot ask for a huge run of spaces.
TEST(XmlTree, SpaceCountIsCapped) {
    struct Case {
        std::optional<std::string> c;
        std::uint64_t expected;
    };
    const Case cases[] = {{std::nullopt, 1},
                          {"x", 1},
                          {"0", 0},
                          {"255", 255},
                          {"256", 256},
                          {"257", 256},
                          {"18446744073709551615", 256}};
    for (const Case& c : cases) {
        Element s = c.c ? text_element("s", {text_attr("c", *c.c)}) : text_element("s");
        EXPECT_EQ(xml::space_count(s), c.expected);
    }
    // A plain 64-bit addition would wrap around to 3 here.
    EXPECT_EQ(xml::saturating_add(UINT64_MAX - 1, 5), UINT64_MAX);
    EXPECT_EQ(xml::saturating_add(2, 3), 5u);
}

TEST(XmlTree, StructuralEquality) {
    // Each call builds a fresh, equal element, so every variant below differs from its partner in
    // one respect only.
    auto make = [] {
        Element e = text_element("p", {text_attr("a", "1"), text_attr("b", "2")});
        xml::append_child(e, Node::make_text("x"));
        return e;
    };
    Element base = make();
    EXPECT_TRUE(xml::elements_equal(base, make()));

    // Attribute order counts: the same two attributes in the other order make the elements
    // unequal.
    Element swapped = make();
    std::swap(swapped.attributes[0], swapped.attributes[1]);
    EXPECT_FALSE(xml::elements_equal(base, swapped));

    Element as_cdata = make();
    as_cdata.children[0].kind = NodeKind::CData;
    EXPECT_FALSE(xml::elements_equal(base, as_cdata));

    Element other_prefix = make();
    other_prefix.name.prefix = "t";
    EXPECT_FALSE(xml::elements_equal(base, other_prefix));

    // An empty prefix and an absent one are different values, and the writer shows the difference
    // by putting a colon before the name for the empty one.
    Element empty_prefix = make();
    empty_prefix.name.prefix = "";
    Element no_prefix = make();
    no_prefix.name.prefix.reset();
    EXPECT_FALSE(xml::elements_equal(empty_prefix, no_prefix));

    // These two differ only in the empty mark, which decides between the short form and a start
    // and end tag pair.
    Element short_form = text_element("x");
    Element long_form(text_name("x"), false);
    EXPECT_FALSE(xml::elements_equal(short_form, long_form));

    Element other_ns = make();
    // The URI ends in a space, so it names another namespace; it is compared without trimming.
    other_ns.name.ns = Namespace::other("urn:oasis:names:tc:opendocument:xmlns:text:1.0 ");
    EXPECT_FALSE(xml::elements_equal(base, other_ns));
}

TEST(XmlTree, CloneIsDeepAndEqual) {
    Element root = text_element("p", {text_attr("a", "1")});
    Element child(ns::new_qname("o", "x", Namespace::other("urn:o")), true);
    xml::append_child(root, std::move(child));
    xml::append_child(root, Node::make_cdata("c"));
    Element copy = xml::clone_element(root);
    EXPECT_TRUE(xml::elements_equal(root, copy));
    // Renaming the child in the copy would show up in the root if the two shared nodes.
    copy.children[0].as_element().name.local = "y";
    EXPECT_EQ(root.children[0].as_element().name.local, "x");
    EXPECT_TRUE(root.children[0].as_element().empty);
    EXPECT_EQ(root.children[0].as_element().name.ns.uri(), "urn:o");
}

TEST(XmlTree, AppendChildClearsTheEmptyMark) {
    Element p = text_element("p");
    EXPECT_TRUE(p.empty);
    xml::append_child(p, Node::make_text("x"));
    EXPECT_FALSE(p.empty);
}

TEST(XmlTree, DeepChainIsHandledWithoutRecursion) {
    // As deep as the reader accepts: clone, compare, write, text and release on a normal stack.
    constexpr int kDepth = 65535;
    Element root(text_name("span"));
    Element* cur = &root;
    // The root is the first level, so the loop starts at 1. Each element gets just one child
    // before cur moves down into it, so no later append can move a node that cur points to.
    for (int i = 1; i < kDepth; ++i) {
        xml::append_child(*cur, Element(text_name("span")));
        cur = &cur->children.back().as_element();
    }
    xml::append_child(*cur, Node::make_text("deep"));
    Element copy = xml::clone_element(root);
    EXPECT_TRUE(xml::elements_equal(root, copy));
    EXPECT_EQ(xml::text_content(copy), "deep");
    std::string out;
    xml::write_xml(out, copy);
    // Each level writes 23 characters of tags, and the 4 are the letters of "deep": 65535 * 23 + 4
    // = 1507309.
    EXPECT_EQ(out.size(), kDepth * std::string_view("<text:span></text:span>").size() + 4);
    Element moved;
    moved = std::move(copy);
    // Assigning over the chain makes the move assignment release it, while root is released by its
    // destructor at the end of the test.
    moved = Element(text_name("p"));
}

namespace {

// <p>a<span>b<s/></span><!--c--><span><a>d</a></span>e</p>, read by the reader.
Element walked_paragraph() {
    auto parsed = xml::parse_xml(
        R"(<text:p xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">a<text:span>b<text:s/></text:span><!--c--><text:span><text:a>d</text:a></text:span>e</text:p>)",
        "content.xml");
    // EXPECT_TRUE records a failure but carries on, so the return needs its own check before
    // reading the result.
    EXPECT_TRUE(parsed.has_value());
    return parsed ? std::move(*parsed) : Element();
}

// A trace of a walk: "+name" or the node's text on the way down (with its index), "-name" on
// the way up.
std::string label(const Node& node) {
    return node.is_element() ? "+" + node.as_element().name.local.str() : node.text;
}

} // namespace

// The numbers are positions among siblings, and the starting paragraph itself is not reported.
// Going over an element skips its children and its leaving call too. Stopping ends the walk at
// once and returns false, with no leaving calls for the elements still open, so the last trace
// ends at "+a0".
TEST(XmlTree, WalkVisitsInDocumentOrder) {
    struct Case {
        std::string name;
        std::function<xml::Walk(const Node&)> next;
        std::string trace;
        bool whole;
    };
    const Case cases[] = {
        {"everything", [](const Node&) { return xml::Walk::Into; },
         "a0 +span1 b0 +s1 -s -span c2 +span3 +a0 d0 -a -span e4 ", true},
        {"over the spans",
         [](const Node& n) {
             return n.is_element() && n.as_element().name.local == "span" ? xml::Walk::Over
                                                                          : xml::Walk::Into;
         },
         "a0 +span1 c2 +span3 e4 ", true},
        {"stopped at the link",
         [](const Node& n) {
             return n.is_element() && n.as_element().name.local == "a" ? xml::Walk::Stop
                                                                       : xml::Walk::Into;
         },
         "a0 +span1 b0 +s1 -s -span c2 +span3 +a0 ", false},
    };
    const Element p = walked_paragraph();
    for (const Case& c : cases) {
        std::string trace;
        const bool whole = xml::walk(
            p,
            [&](const Node& node, std::size_t index) {
                trace += label(node) + std::to_string(index) + " ";
                return c.next(node);
            },
            [&](const Element& e) { trace += "-" + e.name.local.str() + " "; });
        EXPECT_EQ(trace, c.trace) << c.name;
        EXPECT_EQ(whole, c.whole) << c.name;
    }
}

TEST(XmlTree, WalkOverSiblingsAndChangingNodes) {
    Element p = walked_paragraph();
    // Without a return value every node is gone into; the nodes themselves may change.
    xml::walk_nodes(p.children, [](Node& node, std::size_t) {
        if (node.kind == NodeKind::Text) {
            node.text += node.text;
        }
    });
    // Only Text nodes are doubled, so the space element still gives one space and the comment
    // stays out.
    EXPECT_EQ(xml::text_content(p), "aabb ddee");
    std::size_t elements = 0;
    xml::walk_nodes(std::span<const Node>(p.children).subspan(1, 1),
                    [&](const Node& node, std::size_t) { elements += node.is_element(); });
    EXPECT_EQ(elements, 2u); // the first span and its space
}

TEST(XmlTree, WalkGoesAsDeepAsTheReaderAccepts) {
    constexpr std::size_t kDepth = 65535;
    Element root(text_name("span"));
    Element* cur = &root;
    for (std::size_t i = 1; i < kDepth; ++i) {
        xml::append_child(*cur, Element(text_name("span")));
        cur = &cur->children.back().as_element();
    }
    // Depth rises on entering a node and falls on leaving it. The root is not reported, so both
    // totals are 65534, one less than the chain length.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t left = 0;
    xml::walk(
        root, [&](const Node&, std::size_t) { deepest = std::max(deepest, ++depth); },
        [&](const Element&) {
            --depth;
            ++left;
        });
    EXPECT_EQ(deepest, kDepth - 1);
    EXPECT_EQ(left, kDepth - 1);
}
