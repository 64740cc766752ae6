#include "lumo-core/xml.hpp"

#include <cstring>

namespace lumo::xml {
namespace {

// Appends `s`, replacing the bytes `special` finds with their escapes; runs of ordinary bytes
// are copied in one piece.
template <typename Escape>
void append_escaped(std::string& out, std::string_view s, Escape escape) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char* replacement = escape(s[i]);
        if (replacement != nullptr) {
            out.append(s.data() + start, i - start);
            out.append(replacement);
            start = i + 1;
        }
    }
    out.append(s.data() + start, s.size() - start);
}

const char* text_escape(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\r':
        // A raw CR would read back as LF; the reference keeps it.
        return "&#13;";
    default:
        return nullptr;
    }
}

const char* attribute_escape(char c) {
    switch (c) {
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        return "&#13;";
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}

void write_start(std::string& out, const Element& e) {
    out += '<';
    write_qname(out, e.name);
    for (const Attribute& a : e.attributes) {
        out += ' ';
        write_qname(out, a.name);
        out += "=\"";
        append_escaped(out, a.value, attribute_escape);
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
    struct Frame {
        const Element* element;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](const Element& e) {
        write_start(out, e);
        if (e.children.empty() && e.empty) {
            out += "/>";
            return;
        }
        out += '>';
        stack.push_back({&e, 0});
    };
    open(element);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.element->children.size()) {
            write_end(out, *f.element);
            stack.pop_back();
            continue;
        }
        const Node& n = f.element->children[f.next++];
        switch (n.kind) {
        case NodeKind::Element:
            open(*n.element); // may grow the stack: `f` is not used after this
            break;
        case NodeKind::Text:
            append_escaped(out, n.text, text_escape);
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
    }
}

} // namespace lumo::xml
