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
    // Depth first without recursion: a paragraph is taken whole and not entered.
    struct Frame {
        const Element* element;
        std::size_t next;
    };
    std::vector<Frame> stack{{text, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.element->children.size()) {
            stack.pop_back();
            continue;
        }
        const Node& node = frame.element->children[frame.next++];
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        if (xml::has_name(child, Ns::Text, "p") || xml::has_name(child, Ns::Text, "h")) {
            if (!first) {
                out += '\n';
            }
            first = false;
            xml::append_text_content(child, out);
        } else {
            stack.push_back({&child, 0});
        }
    }
    return out;
}

} // namespace lumo::shell
