// The XML reader: one pass over the bytes of a part, building the element tree directly.
//
// The reader is deliberately lenient where documents in the wild are sloppy (junk around the
// root, unknown entities, attributes it cannot take apart) and strict where a wrong guess would
// change the content (unclosed markup, mismatched end tags, bad character references). It keeps
// no state beyond one parse, grows nothing faster than the input, and never recurses.

#include "utf8/utf8.hpp"
#include "xml_reader_internal.hpp"

#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

namespace lumo::xml {
namespace {

using Reason = std::string;
using Step = std::expected<void, Reason>;

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The guard covers a start at or past the end: callers pass the byte after a quote, which may be
// `end` itself, and a negative distance cast to size_t would become a huge length.
const char* find_byte(const char* p, const char* end, char c) {
    if (p >= end) {
        return nullptr;
    }
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

// Start of `needle` at or after p, or nullptr.
const char* find_text(const char* p, const char* end, std::string_view needle) {
    // Needs p <= end, since the distance is cast to an unsigned length. Callers start the search
    // behind the opening markup, so an opener cannot lend its own bytes to the closing text.
    const std::string_view hay(p, static_cast<std::size_t>(end - p));
    const std::size_t at = hay.find(needle);
    return at == std::string_view::npos ? nullptr : p + at;
}

bool starts_with(const char* p, const char* end, std::string_view prefix) {
    // The length test has to come first: memcmp would otherwise read past `end` when the input
    // stops inside the prefix.
    return static_cast<std::size_t>(end - p) >= prefix.size() &&
           std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// Returning the bare std::unexpected lets one helper serve functions with different success types,
// because it converts to any std::expected whose error is a string.
std::unexpected<Reason> fail(std::string_view reason) {
    return std::unexpected(Reason(reason));
}

constexpr std::string_view TAG_NOT_CLOSED =
    "syntax error: tag not closed: `>` not found before end of input";
constexpr std::string_view UNCLOSED_REFERENCE =
    "ill-formed document: entity or character reference not closed: `;` not found before end "
    "of input";

std::unexpected<Reason> value_not_closed(char quote) {
    return fail(quote == '\''
                    ? "syntax error: attribute value not closed: `'` not found before end of input"
                    : "syntax error: attribute value not closed: `\"` not found before end of "
                      "input");
}

// The character of a character reference; `digits` is what follows "#".
std::expected<char32_t, Reason> character_reference(std::string_view digits) {
    const std::string_view prefix = "invalid character reference: ";
    // "x41" selects radix 16 and gives 4, then 4 * 16 + 1 = 65, the letter A; "65" reaches the
    // same character in radix 10. Only a lower-case x switches the radix.
    std::uint64_t radix = 10;
    if (!digits.empty() && digits.front() == 'x') {
        radix = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return fail(std::string(prefix) + "cannot parse integer from empty string");
    }
    if (digits.front() == '+' || digits.front() == '-') {
        return fail(std::string(prefix) + "unexpected number sign");
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int d = utf8::hex_digit(c);
        // The radix test matters for decimal references: in "1F" the F is a hex digit with value
        // 15, which radix 10 must refuse.
        if (d < 0 || static_cast<std::uint64_t>(d) >= radix) {
            return fail(std::string(prefix) + "invalid digit found in string");
        }
        value = value * radix + static_cast<std::uint64_t>(d);
        // Checked after each digit so the 64-bit accumulator cannot wrap: it enters a round at no
        // more than UINT32_MAX, and multiplying that by 16 and adding 15 still fits. Leading zeros
        // are harmless, however many there are.
        if (value > UINT32_MAX) {
            return fail(std::string(prefix) + "number too large to fit in target type");
        }
    }
    if (value == 0) {
        return fail(std::string(prefix) + "0x0 character is not permitted in XML");
    }
    // Surrogates and values above 0x10FFFF are not characters and have no UTF-8 form. The message
    // prints the value in decimal, so "xD800" is reported as 55296.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return fail(std::string(prefix) + "`" + std::to_string(value) +
                    "` is not a valid codepoint");
    }
    return static_cast<char32_t>(value);
}

// Resolves the reference starting at `amp` (a "&") inside [amp, end) and appends its result.
// Returns where reading goes on, just after the ";".
std::expected<const char*, Reason> append_reference(const char* amp, const char* end,
                                                    std::string& out) {
    const char* semi = amp + 1;
    // Stopping at "&" and "<" as well as ";" keeps an unfinished reference from swallowing the
    // next one: in "&a&amp;" the scan ends at the second "&" and the first reference counts as not
    // closed.
    while (semi < end && *semi != ';' && *semi != '&' && *semi != '<') {
        ++semi;
    }
    if (semi == end || *semi != ';') {
        return fail(UNCLOSED_REFERENCE);
    }
    const std::string_view name(amp + 1, static_cast<std::size_t>(semi - amp - 1));
    if (name == "lt") {
        out.push_back('<');
    } else if (name == "gt") {
        out.push_back('>');
    } else if (name == "amp") {
        out.push_back('&');
    } else if (name == "quot") {
        out.push_back('"');
    } else if (name == "apos") {
        out.push_back('\'');
    } else if (!name.empty() && name.front() == '#') {
        auto c = character_reference(name.substr(1));
        if (!c) {
            return std::unexpected(std::move(c.error()));
        }
        // The character goes straight to the output, past any line-end or whitespace handling, so
        // "&#13;" stays a CR and "&#10;" in an attribute value stays a line feed.
        utf8::append(out, *c);
    } else {
        // Entities of a document type are never expanded: the reference stays as written.
        out.append(amp, static_cast<std::size_t>(semi + 1 - amp));
    }
    return semi + 1;
}

// Appends [p, end) with each CR LF and each lone CR turned into one LF.
void append_lines(std::string& out, const char* p, const char* end) {
    for (;;) {
        const char* cr = find_byte(p, end, '\r');
        if (cr == nullptr) {
            out.append(p, static_cast<std::size_t>(end - p));
            return;
        }
        out.append(p, static_cast<std::size_t>(cr - p));
        out.push_back('\n');
        p = cr + 1;
        if (p < end && *p == '\n') {
            ++p;
        }
    }
}

std::string normalised_lines(std::string_view s) {
    std::string out;
    // Content without a CR is copied in one go. Otherwise the input size is enough to reserve, as
    // replacing CR LF by LF can only shorten the text.
    if (std::memchr(s.data(), '\r', s.size()) == nullptr) {
        out.assign(s);
    } else {
        out.reserve(s.size());
        append_lines(out, s.data(), s.data() + s.size());
    }
    return out;
}

// Appends character data [p, end) (no "<" inside) with line ends and references resolved.
Step append_character_data(std::string& out, const char* p, const char* end) {
    while (p < end) {
        const char* amp = find_byte(p, end, '&');
        if (amp == nullptr) {
            append_lines(out, p, end);
            return {};
        }
        append_lines(out, p, amp);
        auto next = append_reference(amp, end, out);
        if (!next) {
            return std::unexpected(std::move(next.error()));
        }
        p = *next;
    }
    return {};
}

// Bytes that keep an attribute value from being taken over unchanged.
constexpr std::array<bool, 256> VALUE_SPECIAL = [] {
    std::array<bool, 256> t{};
    t['\t'] = t['\n'] = t['\r'] = t['&'] = true;
    return t;
}();

// Bytes that may end the name of a tag, and of an attribute.
constexpr std::array<bool, 256> TAG_NAME_STOP = [] {
    std::array<bool, 256> t{};
    t[' '] = t['\t'] = t['\n'] = t['\r'] = t['>'] = t['/'] = t['"'] = t['\''] = true;
    return t;
}();
constexpr std::array<bool, 256> ATTRIBUTE_NAME_STOP = [] {
    std::array<bool, 256> t = TAG_NAME_STOP;
    t['='] = true;
    return t;
}();

// The answer is stored with the attribute, so a plain value is later copied with one assign and
// only the others go through append_attribute_value. An empty value counts as plain.
bool plain_value(std::string_view v) {
    for (const char c : v) {
        if (VALUE_SPECIAL[static_cast<unsigned char>(c)]) {
            return false;
        }
    }
    return true;
}

// A processing instruction whose target is exactly "xml" is the XML declaration.
bool is_xml_declaration(std::string_view content) {
    // The fourth character decides: "xml version=..." is a declaration, while "xml-stylesheet ..."
    // is an ordinary instruction. The size test also keeps content[3] within bounds when the
    // content is just "xml".
    return content.starts_with("xml") && (content.size() == 3 || is_space(content[3]));
}

// Walks the input with one cursor. Each step method starts with p_ on its first byte and, on
// success, leaves p_ on the first unread byte. The reader keeps pointers and views into the
// caller's bytes, so they must outlive it, and one object serves one parse because run moves the
// root out.
class Reader {
  public:
    explicit Reader(std::string_view input)
        : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {
        tree_.open.reserve(64);
        tree_.children.reserve(256);
        attributes_.reserve(16);
    }

    // A failure names the byte where the markup or text being read begins.
    std::expected<Element, ReadFailure> run() {
        while (p_ < end_) {
            // Saved before the step runs, because a step may move p_ and fail afterwards: end_tag
            // is already past the ">" when it finds that the names differ.
            const char* at = p_;
            Step step = *p_ == '<' ? markup() : text();
            if (!step) {
                return std::unexpected(ReadFailure{std::move(step.error()), offset_of(at)});
            }
        }
        // The root is set when an element is attached with no other open, which for a non-empty
        // element happens at its end tag. Input that holds only comments, or a single start tag
        // that is never closed, therefore ends here too.
        if (!tree_.root) {
            return std::unexpected(ReadFailure{"no root element", offset_of(end_)});
        }
        return std::move(*tree_.root);
    }

  private:
    Step text() {
        const char* lt = find_byte(p_, end_, '<');
        if (lt == nullptr) {
            lt = end_;
        }
        const char* begin = std::exchange(p_, lt);
        const bool has_reference = find_byte(begin, lt, '&') != nullptr;
        if (tree_.open.empty()) {
            // Text outside the root is dropped, but a broken reference in it still fails.
            if (!has_reference) {
                return {};
            }
            // The text is resolved into the scratch buffer only for its error result; the
            // characters themselves are never used.
            scratch_.clear();
            return append_character_data(scratch_, begin, lt);
        }
        // Fast path for text that needs no change: it is appended as one run. Otherwise the text
        // is resolved directly into the node, without a temporary string.
        if (!has_reference && find_byte(begin, lt, '\r') == nullptr) {
            append_text(tree_, std::string_view(begin, static_cast<std::size_t>(lt - begin)));
            return {};
        }
        // The last child is reused only if it belongs to the innermost open element and is text.
        // That happens when the markup in between left no node: with an XML declaration between
        // "a" and "b" inside an element, both end up in one text node "ab".
        std::vector<Node>& children = tree_.children;
        if (children.size() == tree_.open.back().first_child ||
            children.back().kind != NodeKind::Text) {
            children.push_back(Node::make_text({}));
        }
        return append_character_data(children.back().text, begin, lt);
    }

    Step markup() {
        // A "<" as the last byte has no following byte to choose by, and reading p_[1] would run
        // past the end.
        if (p_ + 1 == end_) {
            return fail(TAG_NOT_CLOSED);
        }
        switch (p_[1]) {
        case '/':
            return end_tag();
        case '?':
            return processing_instruction();
        case '!':
            return bang();
        default:
            return start_tag();
        }
    }

    // Skips a quoted run starting at `s` (on the quote); returns the byte after its closing quote.
    std::expected<const char*, Reason> skip_quoted(const char* s) {
        // Looks for the same kind of quote that opened the run, so the other kind may appear
        // inside it.
        const char* close = find_byte(s + 1, end_, *s);
        if (close == nullptr) {
            return value_not_closed(*s);
        }
        return close + 1;
    }

    // Requires s < end_, as it reads the byte at `s` before any bounds check; only the byte after
    // it is checked.
    bool at_empty_end(const char* s) const { return *s == '/' && s + 1 < end_ && s[1] == '>'; }

    // Works in two stages. This method only splits the tag into its name and raw attributes, as
    // views into the input; start_element then resolves namespaces and values. Attributes have to
    // be collected first because a namespace declaration may stand after the names that use it.
    Step start_tag() {
        const char* s = p_ + 1;
        const char* const name_begin = s;
        for (;;) {
            while (s < end_ && !TAG_NAME_STOP[static_cast<unsigned char>(*s)]) {
                ++s;
            }
            if (s == end_) {
                return fail(TAG_NOT_CLOSED);
            }
            const char c = *s;
            if (is_space(c) || c == '>' || at_empty_end(s)) {
                break;
            }
            // A quoted run inside the name becomes part of the name, so a ">" within the quotes
            // does not end the tag.
            if (c == '"' || c == '\'') {
                auto next = skip_quoted(s);
                if (!next) {
                    return std::unexpected(std::move(next.error()));
                }
                s = *next;
                continue;
            }
            // What remains here is a slash without a ">" after it; it belongs to the name, as in
            // "a/b".
            ++s;
        }
        const std::string_view raw_name(name_begin, static_cast<std::size_t>(s - name_begin));

        // Both must be reset for each tag. With using_name_set_ left over from an earlier tag,
        // names of that tag would be taken for repeats in this one.
        attributes_.clear();
        using_name_set_ = false;
        bool empty = false;
        for (;;) {
            while (s < end_ && is_space(*s)) {
                ++s;
            }
            if (s == end_) {
                return fail(TAG_NOT_CLOSED);
            }
            const char c = *s;
            if (c == '>') {
                p_ = s + 1;
                break;
            }
            // Tested before the attribute name scan, which relies on it: a slash found there is
            // never the start of "/>" and can be consumed.
            if (at_empty_end(s)) {
                empty = true;
                p_ = s + 2;
                break;
            }
            if (c == '"' || c == '\'') { // a value without a name: left out
                auto next = skip_quoted(s);
                if (!next) {
                    return std::unexpected(std::move(next.error()));
                }
                s = *next;
                continue;
            }
            if (c == '=') { // an "=" without a name: left out
                ++s;
                continue;
            }
            const char* const attr_begin = s;
            // Consumes at least one byte, which keeps the outer loop moving: the checks above have
            // ruled out spaces, ">", "/>", quotes and "=", and a slash on its own is accepted by
            // the second condition.
            while (s < end_ && (!ATTRIBUTE_NAME_STOP[static_cast<unsigned char>(*s)] ||
                                (*s == '/' && !at_empty_end(s)))) {
                ++s;
            }
            const std::string_view attr_name(attr_begin, static_cast<std::size_t>(s - attr_begin));
            // A second cursor looks past the spaces, so "a = 'x'" is read as one attribute, while
            // `s` still marks the end of the name.
            const char* t = s;
            while (t < end_ && is_space(*t)) {
                ++t;
            }
            if (t == end_) {
                return fail(TAG_NOT_CLOSED);
            }
            if (*t != '=') { // a name without a value: left out, the next token read anew
                s = t;
                continue;
            }
            ++t;
            while (t < end_ && is_space(*t)) {
                ++t;
            }
            if (t == end_) {
                return fail(TAG_NOT_CLOSED);
            }
            if (*t == '"' || *t == '\'') {
                const char* close = find_byte(t + 1, end_, *t);
                if (close == nullptr) {
                    return value_not_closed(*t);
                }
                // The value is passed on raw, without its quotes. It may contain ">" or "/>",
                // since only the matching quote ends it.
                add_attribute(attr_name,
                              std::string_view(t + 1, static_cast<std::size_t>(close - t - 1)));
                s = close + 1;
                continue;
            }
            // An "=" without a value, or a value without quotes: left out.
            s = t;
            // In "b=c d='1'" this skips "c" and leaves d to be read as an attribute. If the tag
            // ends right after the "=", the loop does not run and the outer loop sees the end of
            // the tag. Quoted parts are skipped whole so that a ">" inside them is not taken for
            // the end.
            while (s < end_ && !is_space(*s) && *s != '>' && !at_empty_end(s)) {
                if (*s == '"' || *s == '\'') {
                    auto next = skip_quoted(s);
                    if (!next) {
                        return std::unexpected(std::move(next.error()));
                    }
                    s = *next;
                } else {
                    ++s;
                }
            }
        }
        return start_element(raw_name, empty);
    }

    void add_attribute(std::string_view name, std::string_view value) {
        // A repeated name keeps its first value. Tags with many attributes switch to a set so
        // a hostile tag cannot make this quadratic.
        constexpr std::size_t LINEAR_LIMIT = 24;
        // Up to 24 kept attributes are compared one by one. When the next name arrives, the set is
        // filled with those 24 and decides from then on; each name kept later is inserted before
        // it is pushed, so set and vector stay in step.
        if (attributes_.size() < LINEAR_LIMIT) {
            for (const RawAttribute& a : attributes_) {
                if (a.name == name) {
                    return;
                }
            }
        } else {
            if (!using_name_set_) {
                name_set_.clear();
                for (const RawAttribute& a : attributes_) {
                    name_set_.insert(a.name);
                }
                using_name_set_ = true;
            }
            if (!name_set_.insert(name).second) {
                return;
            }
        }
        // Order of appearance is kept, and element_from_start_tag carries it over to the finished
        // element.
        attributes_.push_back(RawAttribute{name, value, plain_value(value)});
    }

    Step start_element(std::string_view raw_name, bool empty) {
        // The mark has to be taken before the tag's own declarations are added, so that restoring
        // it removes exactly those.
        const std::size_t mark = scope_.mark();
        // All declarations are entered before any name is resolved, so a prefix declared by the
        // last attribute already holds for the element name and the first attribute. Attributes
        // that declare nothing are passed over here.
        for (const RawAttribute& a : attributes_) {
            std::optional<std::string_view> prefix;
            if (a.name.size() > 5 && a.name.starts_with("xmlns:")) {
                prefix = a.name.substr(6);
            } else if (a.name != "xmlns") {
                continue;
            }
            // A value with references or whitespace is resolved into scratch_ first. `uri` then
            // views that buffer, which the next such declaration clears, so the binding must be
            // made within this round.
            std::string_view uri = a.value;
            if (!a.plain) {
                scratch_.clear();
                if (Step s = append_attribute_value(scratch_, a.value); !s) {
                    return s;
                }
                uri = scratch_;
            }
            if (Step s = scope_.declare(prefix, uri); !s) {
                return s;
            }
        }
        // Counts only elements that would be pushed: an empty element never enters the open stack
        // and is still accepted when the stack is full.
        if (!empty && tree_.open.size() >= MAX_OPEN_ELEMENTS) {
            return fail("document nests elements deeper than the supported limit of " +
                        std::to_string(MAX_OPEN_ELEMENTS));
        }
        auto element = std::make_unique<Element>();
        if (Step s = element_from_start_tag(*element, raw_name, attributes_, empty, scope_); !s) {
            return s;
        }
        // An empty element has no content that could use its bindings, and its names are resolved
        // by now, so the scope is restored at once and the element goes straight to its parent.
        if (empty) {
            scope_.restore(mark);
            return attach_node(tree_, Node{NodeKind::Element, std::move(element), {}});
        }
        xml::open_element(tree_, std::move(element), raw_name, mark);
        return {};
    }

    Step end_tag() {
        const char* const name_begin = p_ + 2;
        const char* gt = find_byte(name_begin, end_, '>');
        if (gt == nullptr) {
            return fail(TAG_NOT_CLOSED);
        }
        const char* name_end = gt;
        // Spaces before the ">" are dropped, but not those after the "</", which make the name
        // differ from that of the start tag.
        while (name_end > name_begin && is_space(name_end[-1])) {
            --name_end;
        }
        const std::string_view name(name_begin, static_cast<std::size_t>(name_end - name_begin));
        p_ = gt + 1;
        if (tree_.open.empty()) {
            return fail("ill-formed document: close tag `</" + std::string(name) +
                        ">` does not match any open tag");
        }
        const TreeBuilder::Open& open = tree_.open.back();
        // Compares the names as written, prefix included. Two prefixes bound to the same namespace
        // therefore do not match each other.
        if (open.raw_name != name) {
            return fail("ill-formed document: expected `</" + std::string(open.raw_name) +
                        ">`, but `</" + std::string(name) + ">` was found");
        }
        // Must come before close_element, which pops the entry that `open` refers to. From here on
        // the parent's bindings apply again.
        scope_.restore(open.scope_mark);
        return close_element(tree_);
    }

    Step processing_instruction() {
        const char* const begin = p_ + 2;
        const char* close = find_text(begin, end_, "?>");
        if (close == nullptr) {
            const std::string_view rest(begin, static_cast<std::size_t>(end_ - begin));
            return fail(is_xml_declaration(rest) ? "syntax error: XML declaration not closed: "
                                                   "`?>` not found before end of input"
                                                 : "syntax error: processing instruction not "
                                                   "closed: `?>` not found before end of input");
        }
        const std::string_view content(begin, static_cast<std::size_t>(close - begin));
        p_ = close + 2;
        // Instructions outside the root are dropped, and so is an XML declaration wherever it
        // stands. Both must still be closed, as the search above has run by then.
        if (is_xml_declaration(content) || tree_.open.empty()) {
            return {};
        }
        return attach_node(tree_, Node::make_pi(std::string(content)));
    }

    Step bang() {
        const char* const s = p_ + 2;
        constexpr std::string_view UNKNOWN_MARKUP =
            "syntax error: unknown or missed symbol in markup";
        if (s == end_) {
            return fail(UNKNOWN_MARKUP);
        }
        // The first byte names what is meant; input that ends inside the keyword leaves that
        // construct unclosed.
        std::string_view keyword;
        std::string_view unclosed;
        switch (*s) {
        case '-':
            keyword = "--";
            unclosed = "syntax error: comment not closed: `-->` not found before end of input";
            break;
        case '[':
            keyword = "[CDATA[";
            unclosed = "syntax error: CDATA not closed: `]]>` not found before end of input";
            break;
        case 'D':
            keyword = "DOCTYPE";
            unclosed = "syntax error: DOCTYPE not closed: `>` not found before end of input";
            break;
        default:
            return fail(UNKNOWN_MARKUP);
        }
        if (!starts_with(s, end_, keyword)) {
            const std::string_view rest(s, static_cast<std::size_t>(end_ - s));
            // Input that ends in "<![CD" gets the CDATA message, as "[CD" is the beginning of the
            // keyword. In "<!-x" the rest is not, so the markup counts as unknown. Keywords are
            // matched with their case.
            return fail(keyword.starts_with(rest) ? unclosed : UNKNOWN_MARKUP);
        }
        const char* const body = s + keyword.size();
        // The default branch can only be "D" here, as the first switch has returned for other
        // bytes.
        switch (*s) {
        case '-':
            return comment(body, unclosed);
        case '[':
            return cdata(body, unclosed);
        default:
            return doctype(body, unclosed);
        }
    }

    Step comment(const char* body, std::string_view unclosed) {
        // The search starts behind the opening dashes, so "<!-->" does not close itself; a later
        // "-->" is needed.
        const char* close = find_text(body, end_, "-->");
        if (close == nullptr) {
            return fail(unclosed);
        }
        p_ = close + 3;
        if (tree_.open.empty()) {
            return {};
        }
        return attach_node(tree_, Node::make_comment(normalised_lines(std::string_view(
                                      body, static_cast<std::size_t>(close - body)))));
    }

    Step cdata(const char* body, std::string_view unclosed) {
        const char* close = find_text(body, end_, "]]>");
        if (close == nullptr) {
            return fail(unclosed);
        }
        p_ = close + 3;
        if (tree_.open.empty()) {
            return {};
        }
        // CDATA gets a node of its own instead of joining neighbouring text, and a "&" in it stays
        // as it is: only line ends are changed.
        return attach_node(tree_, Node::make_cdata(normalised_lines(std::string_view(
                                      body, static_cast<std::size_t>(close - body)))));
    }

    // Skips a document type declaration without reading it: its internal subset may hold
    // quoted ">" characters, comments and processing instructions, and nothing it declares is
    // ever expanded.
    Step doctype(const char* body, std::string_view unclosed) {
        const char* t = body;
        // Counts open square brackets. In a declaration with the subset [<!ENTITY b "x>y">] the
        // first ">" is skipped with its quotes, the second is passed at depth 1, and the one after
        // the "]" ends the declaration at depth 0.
        std::size_t depth = 0;
        while (t < end_) {
            const char c = *t;
            if (c == '"' || c == '\'') {
                const char* close = find_byte(t + 1, end_, c);
                if (close == nullptr) {
                    return fail(unclosed);
                }
                t = close + 1;
                continue;
            }
            // Comments must be jumped over whole: an apostrophe in one would otherwise start a
            // quoted run, and a bracket would upset the depth. The same holds for processing
            // instructions below.
            if (depth > 0 && c == '<' && starts_with(t, end_, "<!--")) {
                const char* close = find_text(t + 4, end_, "-->");
                if (close == nullptr) {
                    return fail(unclosed);
                }
                t = close + 3;
                continue;
            }
            if (depth > 0 && c == '<' && starts_with(t, end_, "<?")) {
                const char* close = find_text(t + 2, end_, "?>");
                if (close == nullptr) {
                    return fail(unclosed);
                }
                t = close + 2;
                continue;
            }
            if (c == '[') {
                ++depth;
            } else if (c == ']' && depth > 0) {
                --depth;
            } else if (c == '>' && depth == 0) {
                break;
            }
            ++t;
        }
        if (t == end_) {
            return fail(unclosed);
        }
        p_ = t + 1;
        // The name is checked only once the end is known, so an unclosed declaration is reported
        // as unclosed even if its name is missing too.
        const char* n = body;
        while (n < t && is_space(*n)) {
            ++n;
        }
        if (n == t || *n == '[') {
            return fail("ill-formed document: `<!DOCTYPE>` declaration does not contain a name "
                        "of a document type");
        }
        return {};
    }

    std::size_t offset_of(const char* at) const { return static_cast<std::size_t>(at - begin_); }

    const char* begin_;
    const char* p_;
    const char* end_;
    TreeBuilder tree_;
    NamespaceScope scope_;
    std::vector<RawAttribute> attributes_;
    std::unordered_set<std::string_view> name_set_;
    bool using_name_set_ = false;
    // Shared by text outside the root and by namespace values; each use clears it first and
    // finishes before the next begins, so it never carries data between steps.
    std::string scratch_;
};

} // namespace

// --- namespace scope -----------------------------------------------------------------------

NamespaceScope::NamespaceScope() : xml_namespace_(ns::namespace_for_uri(XML_NAMESPACE_URI)) {
    bindings_.reserve(16);
}

// Adds one binding on top of the stack. The checks and the limit come before the insertion, so a
// refused declaration leaves the scope unchanged. The reserved names and URIs are checked for
// prefixed declarations only; "xml" may be declared again, but only with its own URI.
std::expected<void, std::string> NamespaceScope::declare(std::optional<std::string_view> prefix,
                                                         std::string_view uri) {
    if (prefix) {
        const auto bound_to = [&](std::string_view p) {
            return "the namespace prefix '" + std::string(p) + "' cannot be bound to '" +
                   std::string(uri) + "'";
        };
        if (*prefix == "xml") {
            if (uri != XML_NAMESPACE_URI) {
                return fail(bound_to("xml"));
            }
        } else if (*prefix == "xmlns") {
            return fail(bound_to("xmlns"));
        } else if (uri == XML_NAMESPACE_URI || uri == XMLNS_NAMESPACE_URI) {
            return fail(bound_to(*prefix));
        }
    }
    // The count covers the bindings of all open elements together, as those of outer elements stay
    // on the stack until their end tags.
    if (bindings_.size() >= MAX_NAMESPACE_BINDINGS) {
        return fail("more than " + std::to_string(MAX_NAMESPACE_BINDINGS) +
                    " namespace bindings in scope (the limit guards against hostile documents; "
                    "raising it needs a build of the program with a larger limit)");
    }
    Binding& b = bindings_.emplace_back();
    b.prefix = prefix.value_or(std::string_view{});
    // Both a default declaration and one with an empty prefix store an empty string, so this flag
    // is what tells them apart. Without it a name such as ":a" would pick up the default
    // namespace.
    b.is_default = !prefix.has_value();
    // An empty URI is stored as a binding to no namespace rather than left out, because it has to
    // hide an outer binding: with xmlns="" on an inner element, find_default stops here and does
    // not reach the outer default.
    b.ns = uri.empty() ? Namespace(Ns::None) : ns::namespace_for_uri(uri);
    // Invalidates the whole prefix cache at once. This is required even for unrelated prefixes,
    // since adding to the vector may move the bindings that cached entries point to.
    ++generation_;
    return {};
}

void NamespaceScope::restore(std::size_t mark) {
    // An element without declarations restores to the current size, which changes nothing and lets
    // the prefix cache stay valid for its siblings.
    if (mark < bindings_.size()) {
        bindings_.resize(mark);
        ++generation_;
    }
}

// Returns the innermost binding of the prefix, or nullptr if there is none. The pointer refers
// into the binding stack, so it must be used before the next declare or restore;
// resolve_qname_into copies the value at once.
const Namespace* NamespaceScope::find_prefix(std::string_view prefix) const {
    // The mask acts as a remainder only if the cache size is a power of two. Different prefixes
    // may share a slot, which costs a new search but gives no wrong answer, because the stored
    // prefix is compared below.
    const std::size_t slot = prefix.empty()
                                 ? 0
                                 : (prefix.size() * 7 + static_cast<unsigned char>(prefix.front()) +
                                    static_cast<unsigned char>(prefix.back()) * 3) &
                                       (cache_.size() - 1);
    CacheEntry& entry = cache_[slot];
    if (entry.generation == generation_ && entry.prefix == prefix) {
        return entry.ns;
    }
    // Searched from the newest to the oldest, so an inner declaration hides an outer one for the
    // same prefix.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (!it->is_default && it->prefix == prefix) {
            // The cached view is the binding's own, which lives as long as the entry is valid.
            entry = CacheEntry{it->prefix, generation_, &it->ns};
            return &it->ns;
        }
    }
    // The prefix "xml" is bound without a declaration. It is tried last, after any explicit one,
    // which declare has limited to the same URI.
    if (prefix == "xml") {
        entry = CacheEntry{"xml", generation_, &xml_namespace_};
        return &xml_namespace_;
    }
    // A miss is not cached, so an unbound prefix searches the stack again each time it is looked
    // up.
    return nullptr;
}

// nullptr means that no default declaration is in scope. A default that was switched off by an
// empty URI gives a pointer to Ns::None instead.
const Namespace* NamespaceScope::find_default() const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->is_default) {
            return &it->ns;
        }
    }
    return nullptr;
}

// --- steps ----------------------------------------------------------------------------------

std::size_t NamespaceScope::name_slot(std::string_view raw) {
    // The first and the last eight bytes and the length tell apart the names a part uses.
    const std::size_t n = raw.size();
    // Names shorter than eight bytes load the same bytes into both words, and the unused bytes
    // stay zero; from 8 to 15 bytes the two words overlap. Names of equal length that differ only
    // in the middle share a slot, and name_parts tells them apart by comparing the full name.
    const std::size_t k = n < 8 ? n : 8;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (k > 0) {
        std::memcpy(&head, raw.data(), k);
        std::memcpy(&tail, raw.data() + n - k, k);
    }
    std::uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ n;
    h ^= h >> 32;
    h *= 0x165667B19E3779F9ULL;
    return static_cast<std::size_t>(h >> 32) & (NAME_CACHE_SLOTS - 1);
}

// Looks in the slot cache, then in names_, and splits the name only if both miss. How a name
// splits does not depend on the bindings, so entries here need no generation. Slots keep pointers
// into names_, which therefore has to be a container whose entries stay put when others are added.
const NamespaceScope::NameParts& NamespaceScope::name_parts(std::string_view raw) const {
    NameCacheEntry& cached = name_cache_[name_slot(raw)];
    if (cached.parts != nullptr && cached.raw == raw) {
        return *cached.parts;
    }
    if (auto it = names_.find(raw); it != names_.end()) {
        cached = NameCacheEntry{it->first, &it->second};
        return it->second;
    }
    NameParts parts;
    // Splits at the first colon: "a:b:c" gives the prefix "a" and the local part "b:c". Without a
    // colon the prefix stays unset, which is different from the empty prefix of ":a".
    if (const void* colon = std::memchr(raw.data(), ':', raw.size())) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(colon) - raw.data());
        parts.prefix = raw.substr(0, at);
        parts.local = raw.substr(at + 1);
    } else {
        parts.local = raw;
    }
    const auto it = names_.emplace(std::string(raw), parts).first;
    cached = NameCacheEntry{it->first, &it->second};
    return it->second;
}

// Sets local part, prefix and namespace on each path, so `out` needs no clearing. An unbound
// prefix is not an error: the name keeps its prefix and gets no namespace.
void resolve_qname_into(QName& out, std::string_view raw, bool element_name,
                        const NamespaceScope& scope) {
    const NamespaceScope::NameParts& parts = scope.name_parts(raw);
    out.local = parts.local;
    out.prefix = parts.prefix;
    if (!parts.prefix) {
        if (raw == "xmlns") {
            out.ns = Namespace(Ns::Xmlns);
        } else if (const Namespace* d = element_name ? scope.find_default() : nullptr) {
            out.ns = *d;
        } else {
            out.ns = Namespace(Ns::None);
        }
        return;
    }
    const std::string_view prefix = *parts.prefix;
    if (prefix == "xmlns") {
        out.ns = Namespace(Ns::Xmlns);
    } else if (const Namespace* n = scope.find_prefix(prefix)) {
        out.ns = *n;
    } else {
        out.ns = Namespace(Ns::None);
    }
}

QName resolve_qname(std::string_view raw, bool element_name, const NamespaceScope& scope) {
    QName q;
    resolve_qname_into(q, raw, element_name, scope);
    return q;
}

// Turns each written tab, line feed, CR or CR LF into one space and resolves references: "a CR LF
// b&#10;c" becomes "a b", a line feed, then "c". On failure `out` keeps the part already appended.
std::expected<void, std::string> append_attribute_value(std::string& out,
                                                        std::string_view raw_value) {
    const char* p = raw_value.data();
    const char* const end = p + raw_value.size();
    while (p < end) {
        const char* q = p;
        while (q < end && !VALUE_SPECIAL[static_cast<unsigned char>(*q)]) {
            ++q;
        }
        out.append(p, static_cast<std::size_t>(q - p));
        if (q == end) {
            break;
        }
        if (*q == '&') {
            // `end` is the end of the value, not of the input, so a reference cannot reach past
            // the closing quote to find its ";".
            auto next = append_reference(q, end, out);
            if (!next) {
                return std::unexpected(std::move(next.error()));
            }
            p = *next;
            continue;
        }
        out.push_back(' ');
        // A CR LF pair is stepped over as one, otherwise it would leave two spaces.
        p = (*q == '\r' && q + 1 < end && q[1] == '\n') ? q + 2 : q + 1;
    }
    return {};
}

// Expects the tag's own declarations to be in `scope` already, as start_element arranges. The
// declarations themselves stay in the element as ordinary attributes, in the namespace Ns::Xmlns.
std::expected<void, std::string> element_from_start_tag(Element& out, std::string_view raw_name,
                                                        std::span<const RawAttribute> attributes,
                                                        bool empty, const NamespaceScope& scope) {
    resolve_qname_into(out.name, raw_name, true, scope);
    out.empty = empty;
    if (attributes.empty()) {
        return {};
    }
    out.attributes.reserve(attributes.size());
    for (const RawAttribute& raw : attributes) {
        Attribute& a = out.attributes.emplace_back();
        resolve_qname_into(a.name, raw.name, false, scope);
        if (raw.plain) {
            a.value.assign(raw.value);
        } else if (auto s = append_attribute_value(a.value, raw.value); !s) {
            return s;
        }
    }
    return {};
}

void open_element(TreeBuilder& tree, std::unique_ptr<Element> element, std::string_view raw_name,
                  std::size_t scope_mark) {
    // The children of all open elements share one vector, and first_child marks where this
    // element's part begins. For a holding text x and an element b with text y, a starts at 0 and
    // b at 1; closing b takes y out and puts b in its place, leaving x and b for a.
    tree.open.push_back(
        TreeBuilder::Open{std::move(element), raw_name, scope_mark, tree.children.size()});
}

// Needs at least one open element. Moves the tail of the shared vector, from first_child on, into
// the element and then hands the element to its parent.
std::expected<void, std::string> close_element(TreeBuilder& tree) {
    std::unique_ptr<Element> element = std::move(tree.open.back().element);
    const auto first =
        tree.children.begin() + static_cast<std::ptrdiff_t>(tree.open.back().first_child);
    // Popped before attach_node runs, so that the element lands in its parent, or becomes the root
    // if nothing else is open.
    tree.open.pop_back();
    if (first != tree.children.end()) {
        element->children.assign(std::make_move_iterator(first),
                                 std::make_move_iterator(tree.children.end()));
        tree.children.erase(first, tree.children.end());
    }
    return attach_node(tree, Node{NodeKind::Element, std::move(element), {}});
}

std::expected<void, std::string> attach_node(TreeBuilder& tree, Node node) {
    if (!tree.open.empty()) {
        tree.children.push_back(std::move(node));
        return {};
    }
    // Outside the root only elements matter; any other node is dropped without an error.
    if (node.kind != NodeKind::Element) {
        return {};
    }
    if (tree.root) {
        return fail("a second root element");
    }
    tree.root.emplace(std::move(*node.element));
    return {};
}

void append_text(TreeBuilder& tree, std::string_view text) {
    if (tree.open.empty() || text.empty()) {
        return;
    }
    std::vector<Node>& children = tree.children;
    // The index test comes first: without it, text at the start of a child element would be added
    // to a text node of its parent, which lies just before it in the shared vector.
    if (children.size() > tree.open.back().first_child && children.back().kind == NodeKind::Text) {
        children.back().text.append(text);
    } else {
        children.push_back(Node::make_text(std::string(text)));
    }
}

// Returns the first fault with its byte index, or nothing if the input is well formed; empty input
// passes.
std::optional<ReadFailure> check_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            while (i + 16 <= n) {
                std::uint64_t a = 0;
                std::uint64_t b = 0;
                std::memcpy(&a, s + i, 8);
                std::memcpy(&b, s + i + 8, 8);
                // A set top bit in any of the 16 bytes marks a byte that is not ASCII. The block
                // is then left to the loop below, which stops exactly at that byte: with 20 ASCII
                // bytes before it, 16 are skipped at once and 4 singly.
                if (((a | b) & 0x8080808080808080ULL) != 0) {
                    break;
                }
                i += 16;
            }
            while (i < n && s[i] < 0x80) {
                ++i;
            }
            continue;
        }
        const utf8::Decoded d = utf8::decode_at(bytes, i);
        if (d.truncated) {
            return ReadFailure{"incomplete utf-8 byte sequence from index " + std::to_string(i), i};
        }
        if (!d.valid) {
            return ReadFailure{"invalid utf-8 sequence of " + std::to_string(d.length) +
                                   " bytes from index " + std::to_string(i),
                               i};
        }
        i += d.length;
    }
    return std::nullopt;
}

std::expected<Element, DocumentError> parse_xml(std::string_view bytes,
                                                std::string_view part_name) {
    const auto malformed = [&](std::string reason, std::size_t offset) {
        return std::unexpected(
            DocumentError::malformed_xml(std::string(part_name), std::move(reason), offset));
    };
    // Runs before the reader, which copies text and names without checking their encoding. Its
    // offsets count from the start of the part, byte order mark included, so they need no
    // correction.
    if (auto bad = check_utf8(bytes)) {
        return malformed("not UTF-8: " + bad->reason, bad->offset);
    }
    std::size_t skipped = 0;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        // The reader counts from after the byte order mark, so its offsets are shifted back: a
        // failure it finds at byte 10 is reported at byte 13 of the part.
        skipped = 3;
    }
    try {
        auto tree = Reader(bytes).run();
        if (!tree) {
            return malformed(std::move(tree.error().reason), skipped + tree.error().offset);
        }
        return std::move(*tree);
    } catch (const std::bad_alloc&) {
        // A part too large for memory is an unreadable package, never a crash.
        return std::unexpected(
            DocumentError::unreadable("out of memory while reading " + std::string(part_name)));
    }
}

} // namespace lumo::xml
