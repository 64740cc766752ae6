/*
 * Tests the XML reader both through parse_xml and through the single steps for scopes, names and
 * tree building. The table tests hand each input to outcome(), which returns either the reason of
 * the refusal or a dump of the tree, so one exact string comparison covers both results, wording
 * included. The randomised tests have no fixed answers: they build input from fixed seeds and
 * require that an accepted tree survives being written and read again. The last tests, which check
 * failure offsets and heap use, are compiled only when QELT_SANITIZED is not defined.
 */
#include "lumo-core/xml.hpp"
#include "xml_reader_internal.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lumo;

namespace {

// Bound in the tests to various prefixes and as a default namespace; the reader maps it to
// Ns::Text, which dumps as {1}.
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// Known namespaces print as the number of their enumerator, others as their URI. In the expected
// strings {20} is no namespace, {18} a namespace declaration and {1} the text namespace, so
// changing the enumerator values breaks those strings.
std::string ns_label(const Namespace& n) {
    if (n.tag == Ns::Other) {
        return "{" + std::string(n.uri()) + "}";
    }
    return "{" + std::to_string(static_cast<int>(n.tag)) + "}";
}

// A prefix that is present but empty still prints its colon, so "{20}:r" and "{20}r" are different
// names.
std::string name_label(const QName& q) {
    return ns_label(q.ns) + (q.prefix ? *q.prefix + ":" : "") + q.local;
}

// A compact picture of a tree that shows node kinds, namespaces and prefixes:
// {tag}prefix:local @{tag}name="value" [children], with T"…" text, C"…" CDATA, !"…" comment
// and ?"…" processing instruction.
std::string dump(const Element& e) {
    std::string out = name_label(e.name);
    // The slash records that the element was written as <r/>; <r></r> has no children either but
    // dumps without it.
    if (e.empty) {
        out += "/";
    }
    for (const Attribute& a : e.attributes) {
        out += " @" + name_label(a.name) + "=\"" + a.value + "\"";
    }
    if (!e.children.empty()) {
        out += " [";
        bool first = true;
        for (const Node& n : e.children) {
            out += first ? "" : " ";
            first = false;
            switch (n.kind) {
            case NodeKind::Element:
                // Recurses once per nesting level, so this is for shallow trees. The nesting limit
                // test walks its deep tree with a loop instead.
                out += dump(n.as_element());
                break;
            case NodeKind::Text:
                out += "T\"" + n.text + "\"";
                break;
            case NodeKind::CData:
                out += "C\"" + n.text + "\"";
                break;
            case NodeKind::Comment:
                out += "!\"" + n.text + "\"";
                break;
            case NodeKind::ProcessingInstruction:
                out += "?\"" + n.text + "\"";
                break;
            }
        }
        out += "]";
    }
    return out;
}

// The reason of a failed parse, or "OK: " and the dump of the tree.
std::string outcome(std::string_view input) {
    auto r = xml::parse_xml(input, "content.xml");
    if (r) {
        return "OK: " + dump(*r);
    }
    // Besides returning the reason, this checks for each refused input that the error has the
    // right kind and names the part passed in.
    EXPECT_EQ(r.error().kind, DocumentErrorKind::MalformedXml);
    EXPECT_EQ(r.error().part, "content.xml");
    return r.error().reason;
}

// Owns its strings, so an input can contain zero bytes, as the UTF-16 row does by giving its
// length explicitly.
struct Case {
    std::string input;
    std::string expected;
};

// Uses EXPECT, so a wrong row is reported with its input and the remaining rows still run.
void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.input), c.expected) << "input: " << c.input;
    }
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

} // namespace

// The reported length counts the bytes that were still acceptable before the sequence broke: E2 82
// followed by "<" gives 2, and F0 9F 98 followed by "x" gives 3. Overlong forms, surrogates and
// values above U+10FFFF are already impossible at their second byte, so they give 1.
TEST(XmlReader, Utf8IsCheckedFirst) {
    // "Incomplete" is reported only when the input ends inside a sequence that was valid so far.
    // The opening "<r>" takes bytes 0 to 2, which is why most rows fail at index 3, and the long
    // run fails at 3 + 40 = 43.
    check_cases({
        {"\xFF", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"<r>\xC3", "not UTF-8: incomplete utf-8 byte sequence from index 3"},
        {"<r>\xE2\x82</r>", "not UTF-8: invalid utf-8 sequence of 2 bytes from index 3"},
        {"<r>\xE2\x82", "not UTF-8: incomplete utf-8 byte sequence from index 3"},
        {"<r>\xF0\x9F\x98x</r>", "not UTF-8: invalid utf-8 sequence of 3 bytes from index 3"},
        {"<r>\xF0\x9F", "not UTF-8: incomplete utf-8 byte sequence from index 3"},
        {"<r>\xC0\x80</r>", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
        {"<r>\xED\xA0\x80</r>", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
        {"<r>\xF4\x90\x80\x80</r>", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
        {"<r>\xE0\x80\x80</r>", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
        {"<r>\x80</r>", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
        // Past a long ASCII run, the index still counts from the start of the input.
        {"<r>" + std::string(40, 'a') + "\xFE</r>",
         "not UTF-8: invalid utf-8 sequence of 1 bytes from index 43"},
        // UTF-16 fails here whatever the declaration says.
        {std::string("\xFF\xFE<\0r\0/\0>\0", 10),
         "not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
        // The encoding check comes before any syntax check.
        {"<r></s>\xFF", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 7"},
    });
    // One character each of two, three and four bytes, to show that valid sequences pass through
    // unchanged.
    EXPECT_EQ(outcome("<r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</r>"),
              "OK: {20}r [T\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]");
}

// A root counts only once it is closed, so "<r><a/>" ends with "no root element". In the same way
// "<a/><b/>" has a second root, while "<a/><b>" is accepted in the table of valid documents
// because b never closes.
TEST(XmlReader, FailureReasons) {
    // Input that ends within an opening such as "<!-" or "<![CDA" is reported as that construct
    // left unclosed, while a wrong character there gives the unknown symbol error. In "<!-->" the
    // dashes of the opening cannot also serve the closing. Inside a document type a quoted ">"
    // does not end the declaration. End tag names are compared as written, so the blank in "</ r>"
    // prevents a match.
    check_cases({
        {"", "no root element"},
        {" \n\t ", "no root element"},
        {"<r>", "no root element"},
        {"<r><a/>", "no root element"},
        {"<?xml version='1.0'?><!-- c -->", "no root element"},
        {"<a/><b/>", "a second root element"},
        {"<a></a> <b>x</b>", "a second root element"},
        {"<r/><!x>", "syntax error: unknown or missed symbol in markup"},
        {"<r><!", "syntax error: unknown or missed symbol in markup"},
        {"<r><!-x--></r>", "syntax error: unknown or missed symbol in markup"},
        {"<r><![CDAT[x]]></r>", "syntax error: unknown or missed symbol in markup"},
        {"<!doctype r><r/>", "syntax error: unknown or missed symbol in markup"},
        {"<r><?pi x", "syntax error: processing instruction not closed: `?>` not found before "
                      "end of input"},
        {"<r/><?xml-stylesheet x",
         "syntax error: processing instruction not closed: `?>` not found before end of input"},
        {"<?xml version='1.0'",
         "syntax error: XML declaration not closed: `?>` not found before end of input"},
        {"<?xml", "syntax error: XML declaration not closed: `?>` not found before end of input"},
        {"<r><!-- x", "syntax error: comment not closed: `-->` not found before end of input"},
        {"<r><!-", "syntax error: comment not closed: `-->` not found before end of input"},
        {"<r><!-->", "syntax error: comment not closed: `-->` not found before end of input"},
        {"<!DOCTYPE r", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
        {"<!DOC", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
        {"<!DOCTYPE r [<!ENTITY e 'a>b'>",
         "syntax error: DOCTYPE not closed: `>` not found before end of input"},
        {"<!DOCTYPE r SYSTEM 'x><r/>",
         "syntax error: DOCTYPE not closed: `>` not found before end of input"},
        {"<r><![CDATA[x", "syntax error: CDATA not closed: `]]>` not found before end of input"},
        {"<r><![CDA", "syntax error: CDATA not closed: `]]>` not found before end of input"},
        {"<", "syntax error: tag not closed: `>` not found before end of input"},
        {"<r", "syntax error: tag not closed: `>` not found before end of input"},
        {"<r a='1' ", "syntax error: tag not closed: `>` not found before end of input"},
        {"<r a", "syntax error: tag not closed: `>` not found before end of input"},
        {"<r a=", "syntax error: tag not closed: `>` not found before end of input"},
        {"<r/", "syntax error: tag not closed: `>` not found before end of input"},
        {"<r></r", "syntax error: tag not closed: `>` not found before end of input"},
        {"<r a='1>", "syntax error: attribute value not closed: `'` not found before end of "
                     "input"},
        {"<r a=\"1>", "syntax error: attribute value not closed: `\"` not found before end of "
                      "input"},
        {"<r a='1' \"b>", "syntax error: attribute value not closed: `\"` not found before end "
                          "of input"},
        {"<!DOCTYPE><r/>", "ill-formed document: `<!DOCTYPE>` declaration does not contain a "
                           "name of a document type"},
        {"<!DOCTYPE  [ <!ENTITY e 'x'> ]><r/>",
         "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document "
         "type"},
        {"</r>", "ill-formed document: close tag `</r>` does not match any open tag"},
        {"<r/></r>", "ill-formed document: close tag `</r>` does not match any open tag"},
        {"<r></s>", "ill-formed document: expected `</r>`, but `</s>` was found"},
        {"<p:r xmlns:p='urn:x'></r>",
         "ill-formed document: expected `</p:r>`, but `</r>` was found"},
        {"<r><a></b></r>", "ill-formed document: expected `</a>`, but `</b>` was found"},
        {"<r></ r>", "ill-formed document: expected `</r>`, but `</ r>` was found"},
    });
}

TEST(XmlReader, UnclosedReferences) {
    // A reference must reach its ";" before the text or value ends and before another "&" begins,
    // hence the failure of "&a&b;". This reason also wins over the missing root in "x &amp", since
    // the reference is met first.
    const std::string reason = "ill-formed document: entity or character reference not "
                               "closed: `;` not found before end of input";
    check_cases({
        {"<r>a &amp b</r>", reason},
        {"<r>a &amp</r>", reason},
        {"<r>&</r>", reason},
        {"<r>&a&b;</r>", reason},
        {"<r>x &amp", reason},
        {"<r a='&amp'/>", reason},
        {"<r a='x&y'/>", reason},
        // Text outside the root is dropped but still read.
        {"x & y <r/>", reason},
    });
}

// The limits are tested from both sides. 4294967295 still fits 32 bits but is no code point, while
// 4294967296 is already too large to parse. D7FF and E000 are accepted and the surrogates between
// them are refused. Any number of leading zeros is allowed.
TEST(XmlReader, CharacterReferences) {
    // Only a lower-case x marks a hexadecimal number; in "&#X41;" the X is taken for a decimal
    // digit and refused. Signs get a message of their own. A carriage return written as a
    // reference is kept, while a literal one would become a line feed.
    const std::string p = "invalid character reference: ";
    check_cases({
        {"<r>&#X41;</r>", p + "invalid digit found in string"},
        {"<r>&#x4G;</r>", p + "invalid digit found in string"},
        {"<r>&#a;</r>", p + "invalid digit found in string"},
        {"<r>&#4 ;</r>", p + "invalid digit found in string"},
        {"<r>&#;</r>", p + "cannot parse integer from empty string"},
        {"<r>&#x;</r>", p + "cannot parse integer from empty string"},
        {"<r>&#+65;</r>", p + "unexpected number sign"},
        {"<r>&#-65;</r>", p + "unexpected number sign"},
        {"<r>&#x+41;</r>", p + "unexpected number sign"},
        {"<r>&#4294967296;</r>", p + "number too large to fit in target type"},
        {"<r>&#x100000000;</r>", p + "number too large to fit in target type"},
        {"<r>&#" + std::string(5000, '9') + ";</r>", p + "number too large to fit in target type"},
        {"<r>&#xFFFFFFFF;</r>", p + "`4294967295` is not a valid codepoint"},
        {"<r>&#4294967295;</r>", p + "`4294967295` is not a valid codepoint"},
        {"<r>&#xD800;</r>", p + "`55296` is not a valid codepoint"},
        {"<r>&#xdfff;</r>", p + "`57343` is not a valid codepoint"},
        {"<r>&#x110000;</r>", p + "`1114112` is not a valid codepoint"},
        {"<r>&#0;</r>", p + "0x0 character is not permitted in XML"},
        {"<r>&#x0000;</r>", p + "0x0 character is not permitted in XML"},
        {"<r a='&#0;'/>", p + "0x0 character is not permitted in XML"},
        {"<r a='&#xD800;'/>", p + "`55296` is not a valid codepoint"},
        {"&#0;<r/>", p + "0x0 character is not permitted in XML"},
        // Accepted values, control characters included.
        {"<r>&#1;</r>", "OK: {20}r [T\"\x01\"]"},
        {"<r>&#65;&#x42;&#x0063;&#0000000000000000000068;</r>", "OK: {20}r [T\"ABcD\"]"},
        {"<r>&#xe9;&#x20AC;&#x1F600;&#x10FFFF;</r>",
         "OK: {20}r [T\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"]"},
        {"<r>&#xD7FF;&#xE000;&#xFFFE;</r>",
         "OK: {20}r [T\"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBE\"]"},
        {"<r>&#13;</r>", "OK: {20}r [T\"\r\"]"},
    });
}

// The prefix xml may be bound only to its own namespace, and xmlns to nothing, not even its own
// URI. The other way round, no other prefix may take either of the two reserved URIs.
TEST(XmlReader, NamespaceBindingErrors) {
    check_cases({
        {"<r xmlns:xml='urn:x'/>", "the namespace prefix 'xml' cannot be bound to 'urn:x'"},
        {"<r xmlns:xmlns='urn:x'/>", "the namespace prefix 'xmlns' cannot be bound to 'urn:x'"},
        {"<r xmlns:xmlns='http://www.w3.org/2000/xmlns/'/>",
         "the namespace prefix 'xmlns' cannot be bound to 'http://www.w3.org/2000/xmlns/'"},
        {"<r xmlns:p='http://www.w3.org/XML/1998/namespace'/>",
         "the namespace prefix 'p' cannot be bound to 'http://www.w3.org/XML/1998/namespace'"},
        {"<r xmlns:p='http://www.w3.org/2000/xmlns/'/>",
         "the namespace prefix 'p' cannot be bound to 'http://www.w3.org/2000/xmlns/'"},
        // The declared value is the URI after normalisation.
        {"<r xmlns:xml='a&#9;b'/>", "the namespace prefix 'xml' cannot be bound to 'a\tb'"},
        // Binding "xml" to its own namespace is allowed.
        {"<r xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:a='1'/>",
         "OK: {20}r/ @{18}xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" "
         "@{http://www.w3.org/XML/1998/namespace}xml:a=\"1\""},
    });
}

// The reader is deliberately tolerant in places: text around the root is dropped, "]]>" is allowed
// in text, "--" is allowed in comments, and references with unknown names stay in the text as
// written. A change that makes it stricter will show up here first.
TEST(XmlReader, AcceptedDocuments) {
    // Within a document type, a ">" inside quotes, a comment or a processing instruction does not
    // end it. Literal line ends become a single line feed in text, comments and CDATA but stay
    // untouched in processing instructions. The backslash in one row only keeps the C++ source
    // from containing the trigraph for a closing brace.
    check_cases({
        // Declaration and document type leave no trace; the declared encoding is not consulted.
        {"<?xml version='1.0' encoding='ISO-8859-1'?><r>\xC3\xA9</r>", "OK: {20}r [T\"\xC3\xA9\"]"},
        {"\xEF\xBB\xBF<r/>", "OK: {20}r/"},
        {"<!DOCTYPE r [<!ENTITY e 'x>y'> <!-- it's ] > --> <?pi ]>?> <!ATTLIST r a CDATA \"]\">"
         "]><r>&e;</r>",
         "OK: {20}r [T\"&e;\"]"},
        {"<!DOCTYPE r PUBLIC '-//x//>' \"y>\"><r/>", "OK: {20}r/"},
        {"<!DOCTYPE r><r/>", "OK: {20}r/"},
        // Junk around the root.
        {"junk <r/> trailing <!-- c --> <?pi x?>", "OK: {20}r/"},
        {"<a/><b>", "OK: {20}a/"},
        {"<a/><b><c></c>", "OK: {20}a/"},
        {"<?pi x?><!-- c --><r>a</r>&amp; tail", "OK: {20}r [T\"a\"]"},
        // Text, references, CDATA, comments and processing instructions.
        {"<r>a&amp;b&#x41;&unknown;c</r>", "OK: {20}r [T\"a&bA&unknown;c\"]"},
        {"<r>&lt;&gt;&amp;&quot;&apos;&;&LT;</r>", "OK: {20}r [T\"<>&\"'&;&LT;\"]"},
        {"<r>&a b;</r>", "OK: {20}r [T\"&a b;\"]"},
        {"<r>x<![CDATA[y]]>z</r>", "OK: {20}r [T\"x\" C\"y\" T\"z\"]"},
        {"<r><![CDATA[<a>&amp;]]]]></r>", "OK: {20}r [C\"<a>&amp;]]\"]"},
        {"<r><![CDATA[]]></r>", "OK: {20}r [C\"\"]"},
        {"<r> <p/> </r>", "OK: {20}r [T\" \" {20}p/ T\" \"]"},
        {"<r>a<!--c-->b</r>", "OK: {20}r [T\"a\" !\"c\" T\"b\"]"},
        {"<r><!----><!-- a -- b --></r>", "OK: {20}r [!\"\" !\" a -- b \"]"},
        {"<r><?target data?><?\?></r>", "OK: {20}r [?\"target data\" ?\"\"]"},
        {"<r><?xml version='1.0'?></r>", "OK: {20}r"},
        {"<r>a>b]]>c</r>", "OK: {20}r [T\"a>b]]>c\"]"},
        // Line ends.
        {"<r>a\r\nb\rc\n\rd</r>", "OK: {20}r [T\"a\nb\nc\n\nd\"]"},
        {"<r>a\r&amp;\r\n</r>", "OK: {20}r [T\"a\n&\n\"]"},
        {"<r><!--a\r\nb\rc--><![CDATA[d\r\ne]]><?p f\r\ng?></r>",
         "OK: {20}r [!\"a\nb\nc\" C\"d\ne\" ?\"p f\r\ng\"]"},
        // Empty-element form.
        {"<r></r>", "OK: {20}r"},
        {"<r><a/><b></b><c /></r>", "OK: {20}r [{20}a/ {20}b {20}c/]"},
        // Start and end tags.
        {"<r  a = '1'\n\tb=\"2\"></r \n>", "OK: {20}r @{20}a=\"1\" @{20}b=\"2\""},
        {"<r a='>' b=\"'\" c='\"'/>", "OK: {20}r/ @{20}a=\">\" @{20}b=\"'\" @{20}c=\"\"\""},
        {"<r a='<'/>", "OK: {20}r/ @{20}a=\"<\""},
    });
}

// A literal tab, line feed or CR LF pair becomes one space, so two carriage returns become two
// spaces, while the same characters written as references are kept. Spaces at either end are not
// trimmed.
TEST(XmlReader, AttributeValues) {
    // Repeats are found by the name as written, prefix included, so p:x and x can stand side by
    // side. Unquoted values are dropped with their attribute, and in "e= f='2'" both names are
    // lost, but reading picks up again at the next well-formed attribute.
    check_cases({
        {"<r a='a\tb\r\nc'/>", "OK: {20}r/ @{20}a=\"a b c\""},
        {"<r a='a\r\rb\n\nc'/>", "OK: {20}r/ @{20}a=\"a  b  c\""},
        {"<r a='a&#9;b&#10;c&#13;d'/>", "OK: {20}r/ @{20}a=\"a\tb\nc\rd\""},
        {"<r a='&lt;&gt;&amp;&quot;&apos;&foo;'/>", "OK: {20}r/ @{20}a=\"<>&\"'&foo;\""},
        {"<r a='  spaced  '/>", "OK: {20}r/ @{20}a=\"  spaced  \""},
        {"<r a=''/>", "OK: {20}r/ @{20}a=\"\""},
        // A repeated name keeps the first value.
        {"<r x='1' x='2'/>", "OK: {20}r/ @{20}x=\"1\""},
        {"<r p:x='1' x='2' p:x='3'/>", "OK: {20}r/ @{20}p:x=\"1\" @{20}x=\"2\""},
        // Attributes the reader cannot take apart are left out; the rest are kept.
        {"<r a b='1' c=d e= f='2' =\"x\" 'y' g='3'/>", "OK: {20}r/ @{20}b=\"1\" @{20}g=\"3\""},
        {"<r a='1' b></r>", "OK: {20}r @{20}a=\"1\""},
        {"<r a='1' b=></r>", "OK: {20}r @{20}a=\"1\""},
        {"<r a='1' b=/>", "OK: {20}r/ @{20}a=\"1\""},
        {"<r a=1 b='2'/>", "OK: {20}r/ @{20}b=\"2\""},
        {"<r a=x'y z'w b='2'/>", "OK: {20}r/ @{20}b=\"2\""},
        {"<r a='1'b='2'/>", "OK: {20}r/ @{20}a=\"1\" @{20}b=\"2\""},
    });
}

// An unbound prefix is no error: the name gets no namespace but keeps its prefix. The default
// namespace applies to elements only, so the attributes a and b stay in {20} below a default
// declaration. Declarations are collected for the whole tag before its names are resolved, which
// is why p:r may come before xmlns:p.
TEST(XmlReader, NamespaceResolution) {
    const std::string text = "{1}";
    check_cases({
        {"<p:r xmlns:p='urn:x'/>", "OK: {urn:x}p:r/ @{18}xmlns:p=\"urn:x\""},
        {"<r a:b='1'/>", "OK: {20}r/ @{20}a:b=\"1\""},
        {"<a:r/>", "OK: {20}a:r/"},
        {"<r xmlns='" + std::string(kText) + "' a='1'><p b='2'/></r>",
         "OK: " + text + "r @{18}xmlns=\"" + std::string(kText) + "\" @{20}a=\"1\" [" + text +
             "p/ @{20}b=\"2\"]"},
        {"<text:p xmlns:text='" + std::string(kText) + "' text:style-name='P1'/>",
         "OK: {1}text:p/ @{18}xmlns:text=\"" + std::string(kText) +
             "\" @{1}text:style-name=\"P1\""},
        // A prefix declared later in the same tag applies to the whole tag.
        {"<p:r p:a='1' xmlns:p='urn:a'/>",
         "OK: {urn:a}p:r/ @{urn:a}p:a=\"1\" @{18}xmlns:p=\"urn:a\""},
        // The built-in "xml" prefix.
        {"<r xml:lang='en'/>", "OK: {20}r/ @{http://www.w3.org/XML/1998/namespace}xml:lang=\"en\""},
        // Declarations go out of scope with their element.
        {"<r><a xmlns:p='urn:a'/><p:b/><c xmlns:p='urn:c'></c><p:d/></r>",
         "OK: {20}r [{20}a/ @{18}xmlns:p=\"urn:a\" {20}p:b/ {20}c @{18}xmlns:p=\"urn:c\" "
         "{20}p:d/]"},
        // Inner declarations hide outer ones only while they are in scope.
        {"<p:r xmlns:p='urn:a'><p:x xmlns:p='urn:b'><p:y/></p:x><p:z/></p:r>",
         "OK: {urn:a}p:r @{18}xmlns:p=\"urn:a\" [{urn:b}p:x @{18}xmlns:p=\"urn:b\" "
         "[{urn:b}p:y/] {urn:a}p:z/]"},
        // Prefixes and defaults bound to the empty string give no namespace.
        {"<r xmlns:p=''><p:x/></r>", "OK: {20}r @{18}xmlns:p=\"\" [{20}p:x/]"},
        {"<r xmlns='urn:a'><x xmlns=''><y/></x><z/></r>",
         "OK: {urn:a}r @{18}xmlns=\"urn:a\" [{20}x @{18}xmlns=\"\" [{20}y/] {urn:a}z/]"},
        // Only the first colon splits; an empty prefix stays present.
        {"<a:b:c xmlns:a='urn:a'/>", "OK: {urn:a}a:b:c/ @{18}xmlns:a=\"urn:a\""},
        {"<:r/>", "OK: {20}:r/"},
        // A declaration is an ordinary attribute, also when its value holds references.
        {"<p:r xmlns:p='urn:&amp;x'/>", "OK: {urn:&x}p:r/ @{18}xmlns:p=\"urn:&x\""},
        // A repeated declaration is left out like any repeated attribute.
        {"<p:r xmlns:p='urn:a' xmlns:p='urn:b'/>", "OK: {urn:a}p:r/ @{18}xmlns:p=\"urn:a\""},
    });
    // Prefixes are kept exactly and never used for lookups.
    auto r = xml::parse_xml("<t:p xmlns:t='" + std::string(kText) + "'/>", "x");
    ASSERT_TRUE(r);
    // The document uses the prefix t, yet the lookup by namespace and local name succeeds.
    EXPECT_TRUE(xml::has_name(*r, Ns::Text, "p"));
    EXPECT_EQ(r->name.prefix, "t");
}

TEST(XmlReader, NamespaceBindingLimit) {
    // Writes n declarations with different prefixes, starting at p<from>, so that nested tags can
    // add new bindings instead of hiding outer ones.
    const auto declarations = [](std::size_t from, std::size_t n) {
        std::string s;
        for (std::size_t i = from; i < from + n; ++i) {
            s += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
        }
        return s;
    };
    // The limit itself is accepted, with 128 declarations in one tag, and one more is refused.
    EXPECT_TRUE(xml::parse_xml("<r" + declarations(0, 128) + "/>", "x"));
    auto r = xml::parse_xml("<r" + declarations(0, 129) + "/>", "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().reason.starts_with("more than 128 namespace bindings in scope"))
        << r.error().reason;
    // Nested scopes add up; sibling scopes do not.
    EXPECT_FALSE(
        xml::parse_xml("<r" + declarations(0, 64) + "><a" + declarations(64, 65) + "/></r>", "x"));
    // The outer 64 and the 64 of a make exactly 128. They leave the scope when a ends, so b can
    // declare its own 64; if they were kept, b would reach 192 and fail.
    EXPECT_TRUE(xml::parse_xml("<r" + declarations(0, 64) + "><a" + declarations(64, 64) + "/><b" +
                                   declarations(64, 64) + "></b></r>",
                               "x"));
}

TEST(XmlReader, NestingLimit) {
    const std::size_t limit = 65535;
    {
        // Exactly as many levels as the reader supports must still parse.
        const std::string doc = repeat("<a>", limit) + repeat("</a>", limit);
        auto r = xml::parse_xml(doc, "x");
        ASSERT_TRUE(r) << r.error().reason;
        // Counting starts at 1 for the root, so the total equals the number of start tags. The
        // loop follows the first child, the only one at each level.
        std::size_t depth = 1;
        const Element* e = &*r;
        while (!e->children.empty()) {
            e = &e->children.front().as_element();
            ++depth;
        }
        EXPECT_EQ(depth, limit);
    }
    {
        // A single level more must be refused with the reason for nesting, not with a syntax
        // error.
        const std::string doc = repeat("<a>", limit + 1) + repeat("</a>", limit + 1);
        EXPECT_EQ(outcome(doc), "document nests elements deeper than the supported limit of 65535");
    }
    // Open elements at the end are discarded, however deep.
    EXPECT_EQ(outcome("<r/>" + repeat("<a>", limit)), "OK: {20}r/");
}

TEST(XmlReader, RawNamesAreTakenApartAlikeHoweverOftenTheyRepeat) {
    // Far more names than the reader remembers at once, with the same ends and lengths, each
    // looked up again after the others: every lookup gives the name's own parts.
    xml::NamespaceScope scope;
    std::vector<std::string> raw;
    for (int i = 0; i < 3000; ++i) {
        // Even numbers get one of seven prefixes and odd ones none: 8 gives "p1:n8x" and 9 gives
        // "n9x". The shared first and last letters make many names look alike to a lookup that
        // compares only ends and length.
        raw.push_back((i % 2 == 0 ? "p" + std::to_string(i % 7) + ":" : std::string()) + "n" +
                      std::to_string(i) + "x");
    }
    // From the second round on, each name returns after 2999 others, so a remembered entry that
    // was overwritten in between must not be mistaken for it.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& r : raw) {
            const auto& parts = scope.name_parts(r);
            const std::size_t colon = r.find(':');
            if (colon == std::string::npos) {
                EXPECT_FALSE(parts.prefix.has_value()) << r;
                EXPECT_EQ(parts.local, r);
            } else {
                EXPECT_EQ(parts.prefix, r.substr(0, colon)) << r;
                EXPECT_EQ(parts.local, r.substr(colon + 1)) << r;
            }
        }
    }
}

TEST(XmlReader, StepFunctions) {
    // Tests the steps without parse_xml, so a failure here points at the step itself. The scope
    // has t bound to the text namespace and urn:d as its default.
    xml::NamespaceScope scope;
    ASSERT_TRUE(scope.declare(std::string_view("t"), kText));
    ASSERT_TRUE(scope.declare(std::nullopt, "urn:d"));
    const QName e = xml::resolve_qname("t:p", true, scope);
    EXPECT_EQ(e.ns, Namespace(Ns::Text));
    EXPECT_EQ(e.prefix, "t");
    EXPECT_EQ(e.local, "p");
    // The flag tells element names from attribute names: the default namespace applies with true
    // and not with false, so the same "p" gives two results.
    EXPECT_EQ(xml::resolve_qname("p", true, scope).ns, Namespace::other("urn:d"));
    EXPECT_EQ(xml::resolve_qname("p", false, scope).ns, Namespace(Ns::None));
    // As attribute names, both the bare "xmlns" and the form with a prefix belong to the
    // declaration namespace, though nothing in the scope binds them.
    EXPECT_EQ(xml::resolve_qname("xmlns", false, scope).ns, Namespace(Ns::Xmlns));
    const QName decl = xml::resolve_qname("xmlns:t", false, scope);
    EXPECT_EQ(decl.ns, Namespace(Ns::Xmlns));
    EXPECT_EQ(decl.local, "t");
    EXPECT_EQ(decl.prefix, "xmlns");
    EXPECT_EQ(xml::resolve_qname("u:p", true, scope).ns, Namespace(Ns::None));
    // Restoring to a mark removes the bindings declared after it. The inner t hides the outer one
    // only until then, and afterwards t means the text namespace again.
    const std::size_t mark = scope.mark();
    ASSERT_TRUE(scope.declare(std::string_view("t"), "urn:t2"));
    EXPECT_EQ(xml::resolve_qname("t:p", true, scope).ns, Namespace::other("urn:t2"));
    scope.restore(mark);
    EXPECT_EQ(xml::resolve_qname("t:p", true, scope).ns, Namespace(Ns::Text));

    Element el;
    // The second value is still in its raw form; the call turns the reference into "&" and the
    // literal tab into a space, as the dump below shows.
    const std::vector<xml::RawAttribute> raw = {{"t:a", "1", true}, {"b", "x&amp;\ty", false}};
    ASSERT_TRUE(xml::element_from_start_tag(el, "t:p", raw, true, scope));
    EXPECT_EQ(dump(el), "{1}t:p/ @{1}t:a=\"1\" @{20}b=\"x& y\"");

    // With no element open, text and comments are dropped without an error, and no root appears.
    // This is how content around the root disappears.
    xml::TreeBuilder tree;
    xml::append_text(tree, "dropped");
    EXPECT_TRUE(xml::attach_node(tree, Node::make_comment("dropped")));
    EXPECT_FALSE(tree.root);
    auto top = std::make_unique<Element>();
    top->name.local = "r";
    // Ownership of the element moves into the builder, so top must not be used after this call.
    xml::open_element(tree, std::move(top), "r", 0);
    xml::append_text(tree, "a");
    // Text added directly after text joins the same node, giving "ab". The CDATA node breaks the
    // run, so "d" starts a new node, and so does "f" after the inner element.
    xml::append_text(tree, "b");
    ASSERT_TRUE(xml::attach_node(tree, Node::make_cdata("c")));
    xml::append_text(tree, "d");
    auto inner = std::make_unique<Element>();
    inner->name.local = "i";
    xml::open_element(tree, std::move(inner), "i", 0);
    xml::append_text(tree, "e");
    ASSERT_TRUE(xml::close_element(tree));
    xml::append_text(tree, "f");
    // Closing the inner element is not enough; the root is set only when the outermost element
    // closes.
    EXPECT_FALSE(tree.root);
    ASSERT_TRUE(xml::close_element(tree));
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(dump(*tree.root), "{20}r [T\"ab\" C\"c\" T\"d\" {20}i [T\"e\"] T\"f\"]");
    // Once there is a root, another element is an error, unlike the text and comment that were
    // dropped at the top level.
    EXPECT_EQ(xml::attach_node(tree, Node::make_element(Element())).error(),
              "a second root element");
}

TEST(XmlReader, HugeSpaceCountParsesAndIsCapped) {
    // The count has 24 digits, more than any built-in integer holds. Parsing keeps it as plain
    // attribute text, so the document is still accepted.
    auto r = xml::parse_xml("<text:p xmlns:text='" + std::string(kText) +
                                "'>a<text:s text:c='999999999999999999999999'/>b</text:p>",
                            "content.xml");
    ASSERT_TRUE(r);
    const Element* s = xml::find_child(*r, Ns::Text, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(xml::space_count(*s), 1u); // unreadable count: one space
    // 4000000000 is a readable number, as it fits 32 bits unsigned, so this one reaches the cap
    // instead of falling back to one space. Without the cap a few bytes of input would ask for
    // four billion characters.
    auto big = xml::parse_xml("<text:p xmlns:text='" + std::string(kText) +
                                  "'><text:s text:c='4000000000'/></text:p>",
                              "content.xml");
    ASSERT_TRUE(big);
    EXPECT_EQ(xml::text_content(*big), std::string(xml::MAX_SPACE_COUNT, ' '));
}

// --- hostile input ------------------------------------------------------------------------

// What the writer makes of an accepted tree reads back as that very tree: a save of it would
// pass its read-back check.
void expect_written_reads_back_equal(const Element& tree, const std::string& source) {
    // Puts the declaration in front, since write_xml appends only the tree. The source is printed
    // on failure because the callers generate their documents.
    std::string out(xml::XML_DECLARATION);
    xml::write_xml(out, tree);
    auto again = xml::parse_xml(out, "x");
    ASSERT_TRUE(again) << source;
    EXPECT_TRUE(xml::elements_equal(*again, tree)) << source << "\nwritten: " << out;
}

TEST(XmlReaderHostile, BillionLaughsStaysLiteral) {
    std::string doc = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        // Each entity refers ten times to the one before it, starting with ten times &lol;, so
        // &lol9; would stand for 10^9 copies of "lol", or about 3 GB. Leaving references to
        // declared entities as text avoids any expansion.
        doc += "<!ENTITY lol" + std::to_string(i) + " \"" +
               repeat("&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";", 10) + "\">";
    }
    doc += "]><lolz a='&lol9;'>&lol9;</lolz>";
    // Both places where a reference can occur are covered, the attribute value and the text, and
    // in both it comes out exactly as written.
    EXPECT_EQ(outcome(doc), "OK: {20}lolz @{20}a=\"&lol9;\" [T\"&lol9;\"]");
    expect_written_reads_back_equal(*xml::parse_xml(doc, "x"), doc);
}

TEST(XmlReaderHostile, RandomBytes) {
    std::mt19937_64 rng(12345);
    std::string bytes(10 * 1024 * 1024, '\0');
    for (char& c : bytes) {
        // Keeps the low byte of each random number. Half of the byte values are above 127 and
        // rarely form valid sequences, so the input is refused by the encoding check before any
        // markup matters.
        c = static_cast<char>(rng());
    }
    auto r = xml::parse_xml(bytes, "content.xml");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().reason.starts_with("not UTF-8: "));
}

TEST(XmlReaderHostile, RandomMarkup) {
    // Valid UTF-8 built from the bytes markup is made of, so the parser itself is exercised.
    const std::string alphabet = "<<<>>>//==''\"\"&&;;##xX09aAbB::!!--??[[]]  \r\n\tCDATAOCYPE";
    std::mt19937_64 rng(777);
    std::size_t accepted = 0;
    for (int round = 0; round < 400; ++round) {
        // The length runs from 0 to 1999, so empty input is possible as well.
        std::string doc(rng() % 2000, ' ');
        for (char& c : doc) {
            c = alphabet[rng() % alphabet.size()];
        }
        // Even rounds are wrapped in a root, which gives them a better chance of being accepted;
        // odd rounds test what the reader does with the bare noise.
        if (round % 2 == 0) {
            doc = "<r>" + doc + "</r>";
        }
        auto r = xml::parse_xml(doc, "x");
        // Refusal is a valid outcome and is not checked further. An accepted document must give a
        // tree that the writer can reproduce.
        if (r) {
            ++accepted;
            expect_written_reads_back_equal(*r, doc);
        }
    }
    // Also 10 MB in one piece.
    std::string big(10 * 1024 * 1024, ' ');
    for (char& c : big) {
        c = alphabet[rng() % alphabet.size()];
    }
    (void)xml::parse_xml(big, "x");
    (void)xml::parse_xml("<r>" + big, "x");
    // The number of accepted documents is attached only as information and has no required
    // minimum.
    SUCCEED() << accepted << " accepted";
}

TEST(XmlReaderHostile, MutatedDocuments) {
    // Holds one of nearly each construct the reader knows: declaration, document type with an
    // entity, prefixed and default namespaces, references, CDATA, comment and processing
    // instruction. A few random edits therefore land near the borders of many different rules.
    const std::string base =
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><o:r xmlns:o='urn:o' "
        "xmlns='urn:d' a='1' o:b=\"2&amp;3\"><p>t&lt;x&#65;<![CDATA[c]]><!--m--><?pi d?>"
        "<o:s o:c='3'/></p>\r\n<q x='&#10;'>&e;</q></o:r>";
    std::mt19937_64 rng(99);
    for (int round = 0; round < 3000; ++round) {
        std::string doc = base;
        // One to four edits keep the document close to well-formed, so errors occur deep inside
        // the parser and not only at the first byte.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < edits; ++i) {
            const std::size_t at = rng() % doc.size();
            switch (rng() % 3) {
            case 0:
                // Removes one to three characters; std::string::erase stops at the end of the
                // string, so a position near the end needs no special care.
                doc.erase(at, 1 + rng() % 3);
                break;
            case 1:
                doc.insert(at, 1, "<>/&;'\"=!-?[]#x"[rng() % 15]);
                break;
            default:
                doc[at] = static_cast<char>("<>/&;'\"=!-?[]#x:"[rng() % 16]);
                break;
            }
            // An erase can empty the string, and the next edit takes a remainder by its size, so
            // it must never stay at zero.
            if (doc.empty()) {
                doc = "<";
            }
        }
        auto r = xml::parse_xml(doc, "x");
        if (r) {
            expect_written_reads_back_equal(*r, doc);
        }
    }
}

TEST(XmlReaderHostile, ManyAttributesAndLongRuns) {
    // Attribute names are checked for repeats without quadratic work.
    std::string tag = "<r";
    // The names run from a0 to a29999 twice. The second pass consists of repeats only, which are
    // left out, so 30000 of the 60000 attributes remain.
    for (int i = 0; i < 60000; ++i) {
        tag += " a" + std::to_string(i % 30000) + "='1'";
    }
    tag += "/>";
    auto r = xml::parse_xml(tag, "x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attributes.size(), 30000u);
    expect_written_reads_back_equal(*r, "60000 attributes");

    // Long unclosed constructs fail once, without rescanning.
    const std::string run(1 << 20, '[');
    EXPECT_EQ(outcome("<!DOCTYPE r " + run),
              "syntax error: DOCTYPE not closed: `>` not found before end of input");
    // The first "&a" already fails because another "&" comes before any ";", though 262143 more of
    // them follow.
    EXPECT_EQ(outcome("<r>" + repeat("&a", 1 << 18) + "</r>"),
              "ill-formed document: entity or character reference not closed: `;` not found "
              "before end of input");
    EXPECT_EQ(outcome("<r>" + repeat("-", 1 << 20)), "no root element");
    // Pairs of dashes look like the start of the closing mark at each position but are never
    // followed by ">". The question marks below do the same for processing instructions.
    EXPECT_EQ(outcome("<r><!--" + repeat("--", 1 << 19)),
              "syntax error: comment not closed: `-->` not found before end of input");
    EXPECT_EQ(outcome("<r><?" + repeat("??", 1 << 19)),
              "syntax error: processing instruction not closed: `?>` not found before end of "
              "input");
    // Many sibling elements and many text pieces.
    auto wide = xml::parse_xml("<r>" + repeat("<a/>x&amp;", 1 << 16) + "</r>", "x");
    ASSERT_TRUE(wide);
    // Each repetition adds two nodes, the element and one text node, because "x" and the resolved
    // reference join. With 65536 repetitions that makes 131072 children.
    EXPECT_EQ(wide->children.size(), std::size_t{2} << 16);
    expect_written_reads_back_equal(*wide, "many siblings");
}

#ifndef QELT_SANITIZED
#include <malloc.h>

namespace {
// Elements come in slabs apart from malloc that stay for reuse once freed: what counts is the
// slots in use.
std::size_t heap_in_use() {
    // glibc counts the bytes handed out from its arenas in uordblks and blocks obtained through
    // mmap in hblkhd, so both are needed; the element slots are added because they are not part of
    // either.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + xml::element_slot_bytes();
}
TEST(XmlReader, AFailureNamesTheByteWhereReadingStopped) {
    struct Stop {
        std::string input;
        std::size_t offset;
    };
    // Offsets count bytes from zero. "<a>x" takes four bytes, so the bad byte is at 4; "<a><b>t"
    // takes seven, so the wrong end tag starts at 7; the byte order mark and "<a>" take three
    // each, which gives 6.
    const Stop cases[] = {
        {"<a>x\xFFy</a>", 4},       // the first byte that is not UTF-8
        {"<a><b>t</c></a>", 7},     // the end tag that does not match
        {"\xEF\xBB\xBF<a></b>", 6}, // counted from the start of the part, its mark included
    };
    for (const Stop& c : cases) {
        // PrintToString escapes the bytes that are not printable, so the trace stays readable for
        // inputs with broken UTF-8.
        SCOPED_TRACE(testing::PrintToString(c.input));
        auto r = xml::parse_xml(c.input, "content.xml");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, DocumentErrorKind::MalformedXml);
        EXPECT_EQ(r.error().offset, c.offset);
    }
}

} // namespace

TEST(XmlReaderHostile, TreeMemoryIsBoundedByTheInput) {
    // The densest tree markup can make: one element per four bytes. Each element costs its
    // node and its record, so the tree stays within a fixed multiple of the input.
    const std::string dense = "<r>" + repeat("<a/>", 1 << 16) + "</r>";
    // Measured after the input string exists, so the difference taken below contains the parsed
    // tree and not the input.
    const std::size_t before = heap_in_use();
    auto tree = xml::parse_xml(dense, "x");
    ASSERT_TRUE(tree);
    const std::size_t used = heap_in_use() - before;
    // The bound is 64 bytes per input byte, which allows 256 bytes for an "<a/>" of four bytes. A
    // larger node or element record has to stay below that.
    EXPECT_LT(used, dense.size() * 64) << used << " bytes for " << dense.size();
    // While parsing, nothing beyond the tree lingers.
    tree = std::unexpected(DocumentError{});
    // Assigning an error has destroyed the tree by now, so use must be back near the starting
    // value; one input size is left as tolerance.
    EXPECT_LT(heap_in_use(), before + dense.size());
}
#endif
