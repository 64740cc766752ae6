// Names stay bound: content that an edit moves away from the element that declared its prefixes,
// and names an edit creates in a document whose root binds a namespace as the default one, read
// back in their namespaces, so the document still saves.

#include "format_test_support.hpp"
#include "invariant_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/xml.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace lumo;
using edit_test::write;
using invariant_test::save_fault;

constexpr std::string_view TEXT_URI = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
// Begins with a space so that it can be put straight after an element name.
const std::string OFFICE = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"";

// --- the walk itself --------------------------------------------------------------------------

struct MoveCase {
    const char* name;
    const char* root_declarations; // of the root the element arrives in
    const char* holder;            // the element it leaves, holding it as its only child
    const char* expected;          // the element as written where it arrived
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

// The holder's child is taken out and appended to the root, as an edit moves content.
class BindNames : public ::testing::TestWithParam<MoveCase> {};

// Parsing settles the namespace of each name while the holder's declarations are still in scope.
// After the move the names keep that namespace, but their prefixes may mean something else or
// nothing, and bind_names_at has to repair that.
TEST_P(BindNames, MovedElementReadsBackWhereItArrives) {
    const MoveCase& c = GetParam();
    std::string doc = std::string("<office:document-content") + OFFICE + c.root_declarations + ">" +
                      c.holder + "</office:document-content>";
    Element root = edit_test::parse_or_fail(doc, "content.xml");
    Element& holder = root.children[0].as_element();
    // Taken out before the root's children are cleared, because the holder lives among them and is
    // destroyed with them.
    Node moved = std::move(holder.children[0]);
    root.children.clear();
    root.children.push_back(std::move(moved));

    edit::bind_names_at(root, edit::ContentPath{0});
    EXPECT_EQ(write(root.children[0].as_element()), c.expected);
    EXPECT_EQ(invariant_test::tree_fault(root), "");
}

// The rows show the order of choice. A name that reads back correctly is left alone. Otherwise it
// takes a prefix bound to its namespace where it arrives, so y:href becomes xlink:href. If there
// is none, the moved element declares its own prefix again, and y:href stays with xmlns:y beside
// it. An unprefixed element name with no bound prefix gets its default declaration back.
const MoveCase MOVE_CASES[] = {
    {"ItsPrefixIsDeclaredAgain", " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"",
     "<text:list-item xmlns:y=\"http://www.w3.org/1999/xlink\"><text:a "
     "y:href=\"http://e\">d</text:a></text:list-item>",
     "<text:a y:href=\"http://e\" xmlns:y=\"http://www.w3.org/1999/xlink\">d</text:a>"},
    {"ItTakesAPrefixBoundWhereItArrives",
     " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
     " xmlns:xlink=\"http://www.w3.org/1999/xlink\"",
     "<text:list-item xmlns:y=\"http://www.w3.org/1999/xlink\"><text:a "
     "y:href=\"http://e\">d</text:a></text:list-item>",
     "<text:a xlink:href=\"http://e\">d</text:a>"},
    {"ADefaultNamespaceItLeaves", " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"",
     "<office:text xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><p>a<span>b</span></"
     "p></office:text>",
     "<text:p>a<text:span>b</text:span></text:p>"},
    {"NothingBindsItsNamespaceWhereItArrives", "",
     "<office:text xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><x:p>a<x:s "
     "x:c=\"2\"/></x:p></office:text>",
     "<x:p xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">a<x:s x:c=\"2\"/></x:p>"},
    {"AnUnprefixedNameWithNoBoundPrefix", "",
     "<office:text xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><p>a</p></"
     "office:text>",
     "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">a</p>"},
    {"APrefixBoundToAnotherNamespaceWhereItArrives",
     " xmlns:x=\"urn:x-other\" xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"",
     "<office:text xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><x:p "
     "xml:id=\"i\">a</x:p></office:text>",
     "<t:p xml:id=\"i\">a</t:p>"},
    {"NamesThatReadBackAreLeftAlone",
     " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"",
     "<office:text><text:p xmlns:z=\"urn:z\" z:k=\"v\">a</text:p></office:text>",
     "<text:p xmlns:z=\"urn:z\" z:k=\"v\">a</text:p>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BindNames, ::testing::ValuesIn(MOVE_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// A default namespace covers element names but not attributes. The paragraph can therefore stay
// unprefixed while its style-name needs a real prefix, even though both belong to the same
// namespace.
TEST(BindNames, AnAttributeWithoutAPrefixTakesOne) {
    Element root = edit_test::parse_root("<office:text/>", OFFICE);
    // <p xmlns="...text..."> whose text:style-name was made without a prefix.
    Element p = xml::new_element(ns::new_qname("", "p", Namespace(Ns::Text)));
    // Built by hand with a namespace but no prefix, a state that parsing would not give, since an
    // unprefixed attribute is read as being in no namespace.
    p.attributes.push_back(Attribute{QName{Namespace(Ns::Text), "style-name", std::nullopt}, "S"});
    // Declarations are kept as ordinary attributes in the xmlns namespace, so adding one here is
    // what binds the default namespace on the paragraph.
    p.attributes.push_back(
        Attribute{QName{Namespace(Ns::Xmlns), "xmlns", std::nullopt}, std::string(TEXT_URI)});
    xml::append_child(root.children[0].as_element(), std::move(p));

    // The path leads through office:text to the paragraph inside it.
    edit::bind_names_at(root, edit::ContentPath{0, 0});
    EXPECT_EQ(write(root), std::string("<office:document-content") + OFFICE +
                               "><office:text><p text:style-name=\"S\" xmlns=\"" +
                               std::string(TEXT_URI) + "\" xmlns:text=\"" + std::string(TEXT_URI) +
                               "\"/></office:text></office:document-content>");
    EXPECT_EQ(invariant_test::tree_fault(root), "");
}

TEST(BindNames, AnUnboundPrefixStaysUnboundWhereItArrives) {
    // Read where nothing bound "q", the name is in no namespace; where it arrives "q" is bound.
    Element stray = edit_test::parse_or_fail("<a><q:x q:k=\"v\"/></a>", "content.xml");
    Element root = edit_test::parse_root("", " xmlns:q=\"urn:q\"");
    root.children.push_back(std::move(stray.children[0]));
    // The child was pushed directly, so the empty-element mark has to be cleared by hand; only
    // childless elements may carry it.
    root.empty = false;

    edit::bind_names_at(root, edit::ContentPath{0});
    // Keeping "q" would move the name into urn:q. It takes a prefix that nothing binds, the same
    // one for element and attribute, and so still reads as unbound.
    EXPECT_EQ(write(root.children[0].as_element()), "<ns1:x ns1:k=\"v\"/>");
    EXPECT_EQ(invariant_test::tree_fault(root), "");
}

// --- edits that move content ------------------------------------------------------------------

// The text namespace, and the xlink one, declared only on inner elements.
constexpr std::string_view INNER_ONLY =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";
// Only the list binds the text prefix, so whatever leaves the list loses it. The second item, with
// its empty paragraph, is the one that gets lifted.
constexpr std::string_view LIST_DECLARES_TEXT =
    "<text:list xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><text:list-item>"
    "<text:p>a</text:p></text:list-item><text:list-item><text:p/></text:list-item></text:list>";

TEST(MovedContent, LiftedOutOfAListThatDeclaredItsPrefix) {
    // Given office:text as the root, as the editing bridge does, and given the content root.
    for (bool from_body : {true, false}) {
        SCOPED_TRACE(from_body ? "from office:text" : "from the content root");
        format_test::Doc doc(std::nullopt, LIST_DECLARES_TEXT, std::nullopt, std::nullopt,
                             INNER_ONLY);
        Element& root = from_body ? doc.text() : doc.root;
        // Both paths name the second item of the list; they differ only in whether they count from
        // office:text or from the content root.
        const edit::ContentPath item = from_body ? edit::ContentPath{0, 1} : doc.body_path({0, 1});
        ASSERT_TRUE(edit::block::lift_list_item(root, item).has_value());
        // The lifted item was the last, so the list is not split and the paragraph lands right
        // after it. There it is outside the list's declaration and has to carry its own. The
        // result must be the same from either root.
        EXPECT_EQ(doc.body(), "<text:list xmlns:text=\"" + std::string(TEXT_URI) +
                                  "\"><text:list-item><text:p>a</text:p></text:list-item>"
                                  "</text:list><text:p xmlns:text=\"" +
                                  std::string(TEXT_URI) + "\"/>");
        EXPECT_EQ(save_fault(doc.root), "");
    }
}

TEST(MovedContent, SplitOutOfAListItemThatDeclaredAPrefix) {
    format_test::Doc doc(std::nullopt,
                         "<text:list><text:list-item xmlns:y=\"http://www.w3.org/1999/xlink\">"
                         "<text:p>c<text:a y:href=\"http://e\">d</text:a></text:p>"
                         "</text:list-item></text:list>");
    // The path goes through the list and its item to the paragraph, and offset 1 puts the cut
    // between "c" and the link.
    auto next = edit::split_block(doc.text(), edit::ContentPath{0, 0, 0}, 1);
    ASSERT_TRUE(next.has_value());
    // The split makes a new list item, not just a second paragraph, so the item index goes from 0
    // to 1 and the paragraph is the first child there.
    EXPECT_EQ(*next, (edit::ContentPath{0, 1, 0}));
    // The new item repeats the declaration of the old one, so the link keeps its prefix y and
    // needs no declaration of its own.
    EXPECT_EQ(doc.body(),
              "<text:list><text:list-item xmlns:y=\"http://www.w3.org/1999/xlink\"><text:p>c</"
              "text:p></text:list-item><text:list-item xmlns:y=\"http://www.w3.org/1999/xlink\">"
              "<text:p><text:a y:href=\"http://e\">d</text:a></text:p></text:list-item></"
              "text:list>");
    EXPECT_EQ(save_fault(doc.root), "");
}

TEST(MovedContent, JoinedFromAParagraphThatDeclaredAPrefix) {
    format_test::Doc doc(
        std::nullopt, "<text:p>a</text:p><text:p xmlns:y=\"urn:y\">b<y:mark y:k=\"1\"/></text:p>");
    Element& text = doc.text();
    // Moved out before its node is removed from the tree. The declaration of y travels with it as
    // an attribute, so the join can still find what the prefix meant.
    Element second = std::move(text.children[1].as_element());
    text.children.pop_back();
    ASSERT_TRUE(edit::join_paragraphs(text.children[0].as_element(), second).has_value());
    // The declaration ends up on the moved mark and not on the first paragraph, which keeps its
    // own attributes.
    EXPECT_EQ(doc.body(), "<text:p>ab<y:mark y:k=\"1\" xmlns:y=\"urn:y\"/></text:p>");
    EXPECT_EQ(save_fault(doc.root), "");
}

// --- edits in a document whose root binds the text namespace as the default one ---------------

constexpr std::string_view DEFAULT_TEXT =
    " xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

// New attributes in the text namespace need a prefix that the default declaration cannot give.
// These edits declare one on the root, so the body shows prefixed names without further
// declarations.
TEST(DefaultNamespaceRoot, HeadingsAndListsTakeADeclaredPrefix) {
    struct Case {
        const char* name;
        std::function<edit::EditResult(format_test::Doc&)> edit;
        const char* body;
    };
    // Only what the edit creates or renames takes the prefix: the paragraph left out of the
    // heading case and the paragraphs put into list items stay written as plain p.
    const Case cases[] = {
        {"heading",
         [](format_test::Doc& d) {
             return edit::block::set_heading(d.root, d.body_path({0}), true, 1, d.sheet);
         },
         "<text:h text:outline-level=\"1\" text:style-name=\"P1\">a</text:h><p>b</p>"},
        {"numbered list",
         [](format_test::Doc& d) {
             return edit::block::set_list(d.root, {d.body_path({0}), d.body_path({1})},
                                          ListKind::Number, d.sheet, nullptr);
         },
         "<text:list text:style-name=\"L1\"><text:list-item><p>a</p></text:list-item>"
         "<text:list-item><p>b</p></text:list-item></text:list>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new document, since the edits change both the content and the
        // style sheet passed to them.
        format_test::Doc doc(std::nullopt, "<p>a</p><p>b</p>", std::nullopt, std::nullopt,
                             DEFAULT_TEXT);
        ASSERT_TRUE(c.edit(doc).has_value());
        EXPECT_EQ(doc.body(), c.body);
        EXPECT_TRUE(ns::is_declared(doc.root.attributes, Namespace(Ns::Text)));
        // The lookup is given "x" as its suggestion and must still answer "text", which shows that
        // the root really binds that prefix and not just the default namespace.
        EXPECT_EQ(ns::prefix_for_namespace(doc.root.attributes, Namespace(Ns::Text), "x").prefix,
                  std::optional<std::string>("text"));
        EXPECT_EQ(save_fault(doc.root), "");
    }
}

// Lifting the middle of three items splits the list in two around the paragraph. The second list
// is marked to continue the numbering, so "c" follows on from "a" instead of starting again at 1.
TEST(DefaultNamespaceRoot, LiftingAnItemKeepsTheNumberingOfTheItemsAfterIt) {
    const std::string list = "<list><list-item><p>a</p></list-item><list-item><p>b</p></list-item>"
                             "<list-item><p>c</p></list-item></list>";
    struct Case {
        const char* name;
        std::string declarations;
        const char* body;
    };
    const Case cases[] = {
        // Only the default namespace binds it: the list declares a prefix for the attribute.
        {"no prefix", std::string(DEFAULT_TEXT),
         "<list><list-item><p>a</p></list-item></list><p>b</p><list "
         "text:continue-numbering=\"true\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><list-item><p>c</p>"
         "</list-item></list>"},
        // A prefix bound to it where the list stands serves.
        {"a bound prefix",
         std::string(DEFAULT_TEXT) + " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"",
         "<list><list-item><p>a</p></list-item></list><p>b</p><list "
         "t:continue-numbering=\"true\"><list-item><p>c</p></list-item></list>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        format_test::Doc doc(std::nullopt, list, std::nullopt, std::nullopt, c.declarations);
        // Index 1 in the only list is the item holding "b", with one item left on either side.
        const edit::ContentPath item = doc.body_path({0, 1});
        ASSERT_TRUE(edit::block::lift_list_item(doc.root, item).has_value());
        EXPECT_EQ(doc.body(), c.body);
        EXPECT_EQ(save_fault(doc.root), "");
        // After the lift the body holds the first list, the paragraph and the second list, so
        // index 2 is the list that must continue.
        const Element* after = xml::element_at(doc.root, doc.body_path({2}));
        ASSERT_NE(after, nullptr);
        // Looked up by namespace, so the same check holds whether the attribute was written with
        // "text" or with "t".
        EXPECT_EQ(xml::attribute(after->attributes, Namespace(Ns::Text), "continue-numbering"),
                  std::optional<std::string>("true"));
    }
}

// The reduced set of declarations must answer name lookups just as the full attribute list does.
// The roots cover two prefixes for one namespace, a default namespace beside prefixed ones, and a
// familiar prefix bound to a different namespace.
TEST(NamingDeclarations, NameEveryNamespaceAsAllTheRootsAttributesDo) {
    const char* const roots[] = {
        "<r xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:x=\"urn:x-other\" xmlns:y=\"urn:x-other\" office:version=\"1.3\"/>",
        "<r xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:s=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"/>",
        "<r xmlns:style=\"urn:x-not-style\" xmlns:st=\"urn:oasis:names:tc:opendocument:xmlns:"
        "style:1.0\"/>",
    };
    for (const char* text : roots) {
        SCOPED_TRACE(text);
        auto root = xml::parse_xml(text, "r");
        ASSERT_TRUE(root.has_value());
        const std::vector<Attribute> naming = edit::format::naming_declarations(root->attributes);
        // Some of these are bound in only one root and the table namespace in none, so the two
        // lists must also agree on what is not declared.
        for (const Namespace& n :
             {Namespace(Ns::Text), Namespace(Ns::Style), Namespace(Ns::Fo), Namespace(Ns::Office),
              Namespace(Ns::Table), Namespace::other("urn:x-other"),
              Namespace::other("urn:x-not-style")}) {
            // Both lookups get the same suggested prefix, so a difference can come only from the
            // declarations.
            const QName all = ns::prefix_for_namespace(root->attributes, n, "k");
            const QName few = ns::prefix_for_namespace(naming, n, "k");
            EXPECT_EQ(all.prefix, few.prefix) << ns::uri_of(n);
            EXPECT_EQ(ns::is_declared(root->attributes, n), ns::is_declared(naming, n));
        }
    }
}

// Asking for a plain paragraph where there already is one counts as success and not as a refusal.
// Since the whole content root is compared, a prefix declared on it without need would show up
// too.
TEST(DefaultNamespaceRoot, NothingToDoChangesNothing) {
    format_test::Doc doc(std::nullopt, "<p>a</p>", std::nullopt, std::nullopt, DEFAULT_TEXT);
    // The edit works on the document in place, so the state to compare with has to be cloned
    // first.
    const Element before = xml::clone_element(doc.root);
    ASSERT_TRUE(
        edit::block::set_heading(doc.root, doc.body_path({0}), false, 1, doc.sheet).has_value());
    EXPECT_TRUE(xml::elements_equal(doc.root, before));
}

} // namespace
