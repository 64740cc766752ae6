// Every XML part of the real documents in the corpus reads, writes and reads back equal, and
// reads as expat (an independent parser) reads it.

#include "lumo-core/xml.hpp"

#include <algorithm>
#include <expat.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <zip.h>

using namespace lumo;

namespace {

namespace fs = std::filesystem;

// Takes regular files with the .odt extension at any depth below the corpus directory.
std::vector<fs::path> corpus_documents() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(QELT_CORPUS_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".odt") {
            out.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting keeps the order of the generated tests
    // stable between runs and machines.
    std::sort(out.begin(), out.end());
    return out;
}

// The bytes of one part of a package, or nothing when the package has no such part.
std::optional<std::string> read_part(const fs::path& archive, const char* part) {
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (z == nullptr) {
        // A package that cannot be opened fails the test, whereas a part that is not in the
        // package just yields nothing, and the caller skips it.
        ADD_FAILURE() << "cannot open " << archive;
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    zip_stat_t st;
    // libzip flags which fields of the stat record it filled in, so the size is used only when its
    // flag is set.
    if (zip_stat(z, part, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
        if (zip_file_t* f = zip_fopen(z, part, 0)) {
            std::string b(st.size, '\0');
            // zip_fread returns the number of bytes read, or -1 on error, so comparing with the
            // full size catches both a short read and a failure.
            if (zip_fread(f, b.data(), st.size) == static_cast<zip_int64_t>(st.size)) {
                bytes = std::move(b);
            } else {
                ADD_FAILURE() << "cannot read " << part << " of " << archive;
            }
            zip_fclose(f);
        }
    }
    zip_close(z);
    return bytes;
}

// The events both readers must agree on: element starts with namespace URI and local name,
// attributes (namespace declarations aside), text joined between element boundaries, ends.
using Events = std::vector<std::string>;

// Expat places this character between namespace URI and local name. XML 1.0 does not allow U+0001
// in a document, so it cannot be mistaken for part of a name or URI.
constexpr char kSeparator = '\x01';

// Handed to the callbacks as expat's user data. Text waits in its own buffer until an element
// starts or ends.
struct ExpatState {
    Events events;
    std::string text;
    // Expat may deliver one run of text in several calls, so pieces are joined before they become
    // an event. An empty run gives no event, as in tree_events.
    void flush_text() {
        if (!text.empty()) {
            events.push_back("T " + text);
            text.clear();
        }
    }
};

// A name in no namespace arrives without the separator and becomes "|r"; one in urn:d becomes
// "urn:d|r". our_name must build exactly the same form, or the event lists would never match.
std::string expat_name(const XML_Char* name) {
    const std::string n(name);
    const std::size_t sep = n.find(kSeparator);
    return sep == std::string::npos ? "|" + n : n.substr(0, sep) + "|" + n.substr(sep + 1);
}

// Pending text is flushed first so that it lands before the start event. The attribute array
// alternates name and value and ends with a null pointer, hence the step of two.
void XMLCALL expat_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<ExpatState*>(data);
    s->flush_text();
    s->events.push_back("S " + expat_name(name));
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        s->events.push_back("A " + expat_name(a[0]) + "=" + a[1]);
    }
}

// The end event carries no name: in a well-formed document the order of starts and ends already
// fixes which element is closed.
void XMLCALL expat_end(void* data, const XML_Char*) {
    auto* s = static_cast<ExpatState*>(data);
    s->flush_text();
    s->events.push_back("E");
}

// The text is not null-terminated, so the length must be passed along.
void XMLCALL expat_text(void* data, const XML_Char* text, int length) {
    static_cast<ExpatState*>(data)->text.append(text, static_cast<std::size_t>(length));
}

std::optional<Events> expat_events(const std::string& bytes) {
    ExpatState state;
    XML_Parser p = XML_ParserCreateNS("UTF-8", kSeparator);
    XML_SetUserData(p, &state);
    XML_SetElementHandler(p, expat_start, expat_end);
    XML_SetCharacterDataHandler(p, expat_text);
    // The final 1 tells expat that this is the whole document, so an element left open counts as
    // an error rather than as input still to come.
    const bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!ok) {
        return std::nullopt;
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // event list would be copied.
    return std::move(state.events);
}

std::string our_name(const QName& q) {
    // No namespace is written as an empty URI, which gives the "|local" form that expat_name
    // produces.
    return std::string(q.ns.tag == Ns::None ? std::string_view{} : ns::uri_of(q.ns)) + "|" +
           q.local;
}

// The same events from our tree, walked without recursion.
Events tree_events(const Element& root) {
    Events events;
    std::string text;
    const auto flush = [&] {
        if (!text.empty()) {
            events.push_back("T " + text);
            text.clear();
        }
    };
    // One open element and the index of its next child. Keeping these in a vector means that deep
    // documents use heap memory instead of call stack.
    struct Frame {
        const Element* element;
        std::size_t next;
    };
    std::vector<Frame> stack;
    const auto start = [&](const Element& e) {
        flush();
        events.push_back("S " + our_name(e.name));
        for (const Attribute& a : e.attributes) {
            // Expat in namespace mode does not report declarations as attributes, so ours are left
            // out too.
            if (a.name.ns.tag != Ns::Xmlns) {
                events.push_back("A " + our_name(a.name) + "=" + a.value);
            }
        }
        stack.push_back({&e, 0});
    };
    start(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.element->children.size()) {
            flush();
            events.push_back("E");
            stack.pop_back();
            continue;
        }
        // The index must advance before start() runs: start() pushes onto the stack, which may
        // reallocate it and leave f dangling, so f is not touched after that call.
        const Node& n = f.element->children[f.next++];
        if (n.is_element()) {
            start(n.as_element());
        } else if (n.kind == NodeKind::Text || n.kind == NodeKind::CData) {
            // Comments and processing instructions neither add text nor flush it, so "a<!--x-->b"
            // gives the single event "T ab". The expat side sets no handler for them and joins the
            // text in the same way.
            text += n.text;
        }
    }
    return events;
}

// Holds no state of its own; it only carries the document path, so each document runs and fails as
// a test of its own.
class CorpusDocument : public testing::TestWithParam<fs::path> {};

TEST_P(CorpusDocument, PartsRoundTripAndAgreeWithExpat) {
    const fs::path& document = GetParam();
    int parts_read = 0;
    for (const char* part : {"content.xml", "styles.xml", "meta.xml"}) {
        SCOPED_TRACE(part);
        const std::optional<std::string> bytes = read_part(document, part);
        // A missing part is not an error in itself, but the count after the loop requires at least
        // one part per document.
        if (!bytes) {
            continue;
        }
        ++parts_read;
        auto tree = xml::parse_xml(*bytes, part);
        ASSERT_TRUE(tree) << package::describe_error(tree.error());

        // write_xml appends to the string it is given, so the declaration has to be there first.
        std::string written(xml::XML_DECLARATION);
        xml::write_xml(written, *tree);
        auto again = xml::parse_xml(written, part);
        ASSERT_TRUE(again) << package::describe_error(again.error());
        EXPECT_TRUE(xml::elements_equal(*tree, *again));
        // Writing is stable once the outside of the root is gone.
        std::string rewritten(xml::XML_DECLARATION);
        xml::write_xml(rewritten, *again);
        EXPECT_EQ(rewritten, written);

        // Expat would expand entities declared in a document type, while our reader leaves such
        // references as written, so the events could differ for a correct reading. The round trip
        // above has already been checked by then.
        if (bytes->find("<!DOCTYPE") != std::string::npos) {
            continue;
        }
        const std::optional<Events> expected = expat_events(*bytes);
        // Every part of the corpus is well-formed; one expat refused would need a closer look.
        ASSERT_TRUE(expected) << "expat refuses " << part;
        const Events ours = tree_events(*tree);
        // Looking for the first difference reports one event with its index instead of printing
        // two complete event lists.
        const std::size_t common = std::min(ours.size(), expected->size());
        std::size_t i = 0;
        while (i < common && ours[i] == (*expected)[i]) {
            ++i;
        }
        if (i < common) {
            ADD_FAILURE() << "event " << i << " differs: ours \"" << ours[i] << "\", expat \""
                          << (*expected)[i] << "\"";
        } else {
            // Here one list is a prefix of the other, so only their lengths can still differ.
            EXPECT_EQ(ours.size(), expected->size());
        }
    }
    EXPECT_GT(parts_read, 0) << "no XML part in " << document;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs names to
// be unique. The parent directory is included for that reason: drafts/a-b.odt becomes drafts_a_b.
std::string test_name(const testing::TestParamInfo<fs::path>& info) {
    std::string name =
        info.param.parent_path().filename().string() + "_" + info.param.stem().string();
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for bytes of a non-ASCII file name.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDocument, testing::ValuesIn(corpus_documents()), test_name);

TEST(XmlCorpus, AgreesWithExpatOnTrickyDocuments) {
    // The first document mixes line ends, references and CDATA. Its attribute a must read as x, a
    // real tab, y, space, z, space, w, since only the tab written as a reference is kept. The text
    // of p:c becomes one event across CDATA and comment.
    const std::vector<std::string> documents = {
        "<?xml version='1.0'?>\r\n<r xmlns='urn:d' xmlns:p='urn:p' a='x&#9;y\r\nz\tw' "
        "p:b='&lt;&amp;&#10;&gt;'><p:c>t&#x41;\r\n<![CDATA[c\r\nd]]><!--x-->e\r</p:c>"
        "<d xmlns=''>f<?pi x?>g</d><p:e xmlns:p='urn:q' p:f='1'/></r>",
        "<office:document-content "
        "xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0' "
        "xmlns:text='urn:oasis:names:tc:opendocument:xmlns:text:1.0' "
        "xmlns:xlink='http://www.w3.org/1999/xlink' xml:lang='de'><text:p "
        "text:style-name='P1'>a<text:s text:c='3'/>b<text:a xlink:href='x?a=1&amp;b=2'>"
        "&#x1F600;\xC3\xA9</text:a></text:p></office:document-content>",
    };
    for (const std::string& doc : documents) {
        auto tree = xml::parse_xml(doc, "content.xml");
        ASSERT_TRUE(tree) << package::describe_error(tree.error());
        const std::optional<Events> expected = expat_events(doc);
        ASSERT_TRUE(expected);
        EXPECT_EQ(tree_events(*tree), *expected);
    }
}

// Random well-formed documents: namespaces declared at random depths, attribute values and
// text full of references, line ends and tabs, CDATA sections, comments and processing
// instructions.
class DocumentGenerator {
  public:
    // The engine's output depends on the seed alone, so a failing round can be reproduced.
    explicit DocumentGenerator(std::uint64_t seed) : rng_(seed) {}

    std::string document() {
        std::string out = pick({"", "<?xml version=\"1.0\"?>\r\n", "\xEF\xBB\xBF"});
        out += pick({"", "<!-- before -->\n", "<?pi before?>"});
        std::vector<std::string> scope;
        element(out, scope, 0);
        out += pick({"", "\n", "<!-- after -->", " <?pi after?>\r\n"});
        return out;
    }

  private:
    // Gives a value from 0 to n - 1; n must not be zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    std::string pick(std::initializer_list<const char*> options) {
        return *(options.begin() + below(options.size()));
    }

    std::string chunk(bool in_attribute) {
        static const char* const pieces[] = {
            "a",    "b c",   "\t",   "\n",    "\r\n",      "\r",       "&amp;",  "&lt;",
            "&gt;", "&#10;", "&#9;", "&#13;", "&#x20AC;",  "\xC3\xA9", "&quot;", "&apos;",
            "]]",   "x>y",   "'",    "-",     "&#x1F600;", "  ",       "?",      "="};
        std::string s = pieces[below(std::size(pieces))];
        // element() puts attribute values between single quotes, so a bare one would end the value
        // early.
        if (in_attribute && (s == "'")) {
            s = "&apos;";
        }
        return s;
    }

    // Picks only prefixes that are in scope, so a generated name is never left with an undeclared
    // prefix.
    std::string name(const std::vector<std::string>& scope) {
        static const char* const locals[] = {"a", "b", "p", "span", "x-y", "z.1"};
        std::string local = locals[below(std::size(locals))];
        if (scope.empty() || below(3) == 0) {
            return local;
        }
        return scope[below(scope.size())] + ":" + local;
    }

    void element(std::string& out, std::vector<std::string>& scope, int depth) {
        // Prefixes declared by this element are dropped again at both exits, so siblings cannot
        // use them.
        const std::size_t mark = scope.size();
        std::string attributes;
        if (below(3) == 0) {
            const std::string prefix = "p" + std::to_string(below(4));
            static const char* const uris[] = {"urn:a", "urn:b",
                                               "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
                                               "http://www.w3.org/1999/xlink", "urn:x&amp;y"};
            attributes += " xmlns:" + prefix + "='" + uris[below(std::size(uris))] + "'";
            // Added before the tag name is chosen, because a declaration also covers the tag that
            // carries it. A prefix may already be in scope; the new declaration then hides the
            // outer one.
            scope.push_back(prefix);
        }
        if (below(5) == 0) {
            attributes += below(2) == 0 ? " xmlns='urn:default'" : " xmlns=''";
        }
        const std::string tag = name(scope);
        // Attribute local names stay distinct, so no two expand to the same name.
        const std::size_t count = below(4);
        for (std::size_t i = 0; i < count; ++i) {
            std::string value;
            for (std::size_t k = below(5); k > 0; --k) {
                value += chunk(true);
            }
            std::string attribute_name = "at" + std::to_string(i);
            if (!scope.empty() && below(2) == 0) {
                attribute_name = scope[below(scope.size())] + ":" + attribute_name;
            } else if (below(4) == 0) {
                attribute_name = "xml:" + attribute_name;
            }
            attributes += " " + attribute_name + "='" + value + "'";
        }
        out += "<" + tag + attributes;
        // The root has depth 0 and elements at depth 6 are forced to be empty, which bounds the
        // recursion.
        if (depth > 5 || below(4) == 0) {
            out += "/>";
            scope.resize(mark);
            return;
        }
        out += ">";
        for (std::size_t n = below(6); n > 0; --n) {
            switch (below(6)) {
            case 0:
            case 1:
                element(out, scope, depth + 1);
                break;
            case 2:
                out += "<![CDATA[" + chunk(false) + chunk(false) + "]]>";
                break;
            case 3:
                out += below(2) == 0 ? "<!-- c\r\n -->" : "<?pi data\r\n?>";
                break;
            default: {
                std::string text = chunk(false);
                text += chunk(false);
                if (text.find("]]>") == std::string::npos) {
                    out += text;
                }
                break;
            }
            }
        }
        out += "</" + tag + ">";
        scope.resize(mark);
    }

    std::mt19937_64 rng_;
};

TEST(XmlCorpus, AgreesWithExpatOnGeneratedDocuments) {
    DocumentGenerator generator(2026);
    int compared = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string doc = generator.document();
        const std::optional<Events> expected = expat_events(doc);
        if (!expected) {
            continue; // the generator's rare ill-formed output, such as "]]>" across pieces
        }
        auto tree = xml::parse_xml(doc, "content.xml");
        // ASSERT ends the test at the first bad round and prints the document, which is enough to
        // reproduce it alone.
        ASSERT_TRUE(tree) << package::describe_error(tree.error()) << "\n" << doc;
        ASSERT_EQ(tree_events(*tree), *expected) << doc;
        ++compared;
    }
    // Skipped rounds are not counted, so the test cannot pass by having expat refuse most of the
    // 600 documents.
    EXPECT_GT(compared, 500);
}

// With an empty or incomplete corpus the parameterised tests would check little or nothing without
// failing; this makes that visible.
TEST(XmlCorpus, CorpusIsPresent) {
    EXPECT_GE(corpus_documents().size(), 40u);
}

} // namespace
