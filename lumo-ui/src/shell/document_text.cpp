// View ▸ Copy the document as text: the body's paragraphs and headings as plain text.

#include "lumo-core/edit.hpp"
#include "shell/shell_internal.hpp"

#include <vector>

namespace lumo::shell {

std::optional<std::string> document_plain_text(const Element& content_root) {
    const Element* text = edit::body_text(content_root);
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string out;
    bool first = true;
    // A paragraph is taken whole and not entered.
    xml::walk(*text, [&](const Node& node, std::size_t) {
        if (!node.is_element()) {
            return xml::Walk::Over;
        }
        const Element& child = node.as_element();
        if (xml::has_name(child, Ns::Text, "p") || xml::has_name(child, Ns::Text, "h")) {
            if (!first) {
                out += '\n';
            }
            first = false;
            xml::append_text_content(child, out);
            return xml::Walk::Over;
        }
        return xml::Walk::Into;
    });
    return out;
}

} // namespace lumo::shell
