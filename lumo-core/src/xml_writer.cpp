#include "lumo-core/xml.hpp"

namespace lumo::xml {
namespace {

// Bytes that need an escape, per context; everything else is copied in runs.
struct EscapeTable {
    bool special[256] = {};
    constexpr EscapeTable(std::string_view chars) {
        for (char c : chars) {
            special[static_cast<unsigned char>(c)] = true;
        }
    }
};

constexpr EscapeTable TEXT_SPECIAL("&<>\r");
constexpr EscapeTable ATTRIBUTE_SPECIAL("\t\n\r\"&<>");

std::string_view escape_of(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        // In text a raw CR would read back as LF, so it is written as a reference there too.
        return "&#13;";
    default:
        return {};
    }
}

void append_escaped(std::string& out, std::string_view s, const EscapeTable& table) {
    const char* p = s.data();
    const char* const end = p + s.size();
    const char* run = p;
    for (; p != end; ++p) {
        if (table.special[static_cast<unsigned char>(*p)]) {
            out.append(run, static_cast<std::size_t>(p - run));
            out.append(escape_of(*p));
            run = p + 1;
        }
    }
    out.append(run, static_cast<std::size_t>(end - run));
}

void write_start(std::string& out, const Element& e) {
    out += '<';
    write_qname(out, e.name);
    for (const Attribute& a : e.attributes) {
        out += ' ';
        write_qname(out, a.name);
        out += "=\"";
        append_escaped(out, a.value, ATTRIBUTE_SPECIAL);
        out += '"';
    }
}

void write_end(std::string& out, const Element& e) {
    out += "</";
    write_qname(out, e.name);
    out += '>';
}

} // namespace

void write_qname(std::string& out, const QName& name) {
    if (name.prefix) {
        out += *name.prefix;
        out += ':';
    }
    out += name.local;
}

void write_xml(std::string& out, const Element& element) {
    if (out.capacity() - out.size() < 4096) {
        out.reserve(out.size() + 4096);
    }
    // The start tag; false when the element was written whole in the empty-element form.
    auto open = [&](const Element& e) {
        write_start(out, e);
        if (e.children.empty() && e.empty) {
            // The reader takes "< />" as an empty element without a name; written without the
            // space it would read as the end tag "</>".
            if (out.back() == '<') {
                out += ' ';
            }
            out += "/>";
            return false;
        }
        out += '>';
        return true;
    };
    if (!open(element)) {
        return;
    }
    walk(
        element,
        [&](const Node& n, std::size_t) {
            switch (n.kind) {
            case NodeKind::Element:
                return open(*n.element) ? Walk::Into : Walk::Over;
            case NodeKind::Text:
                append_escaped(out, n.text, TEXT_SPECIAL);
                break;
            case NodeKind::CData:
                out += "<![CDATA[";
                out += n.text;
                out += "]]>";
                break;
            case NodeKind::Comment:
                out += "<!--";
                out += n.text;
                out += "-->";
                break;
            case NodeKind::ProcessingInstruction:
                out += "<?";
                out += n.text;
                out += "?>";
                break;
            }
            return Walk::Over;
        },
        [&](const Element& e) { write_end(out, e); });
    write_end(out, element);
}

} // namespace lumo::xml
