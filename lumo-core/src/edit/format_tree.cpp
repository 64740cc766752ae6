#include "edit/format_tree.hpp"

namespace lumo::format_detail {
namespace {

// The node the first `length` indices of a path lead to, or null when they cannot be
// followed (an index past the children, or a non-element passed on the way).
const Node* node_at(const Element& from, const edit::ContentPath& path, std::size_t length) {
    if (length == 0 || length > path.size()) {
        return nullptr;
    }
    const Element* current = &from;
    const Node* node = nullptr;
    for (std::size_t k = 0; k < length; ++k) {
        if (current == nullptr || path[k] >= current->children.size()) {
            return nullptr;
        }
        node = &current->children[path[k]];
        current = node->is_element() ? &node->as_element() : nullptr;
    }
    return node;
}

} // namespace

const Element* element_at(const Element& from, const edit::ContentPath& path, std::size_t length) {
    if (length == 0) {
        return &from;
    }
    const Node* node = node_at(from, path, length);
    return node != nullptr && node->is_element() ? &node->as_element() : nullptr;
}

Element* element_at(Element& from, const edit::ContentPath& path, std::size_t length) {
    return const_cast<Element*>(element_at(static_cast<const Element&>(from), path, length));
}

bool is_text_element(const Element& element, std::string_view local) {
    return xml::has_name(element, Namespace(Ns::Text), local);
}

bool is_text_element(const Node& node, std::string_view local) {
    return node.is_element() && is_text_element(node.as_element(), local);
}

void set_attribute_by_local(Element& element, QName name, std::string value) {
    bool found = false;
    for (auto it = element.attributes.begin(); it != element.attributes.end();) {
        if (it->name.ns == name.ns && it->name.local == name.local) {
            if (!found) {
                it->value = std::move(value);
                found = true;
                ++it;
            } else {
                it = element.attributes.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!found) {
        element.attributes.push_back(Attribute{std::move(name), std::move(value)});
    }
}

bool remove_attributes(Element& element, const Namespace& ns, std::string_view local) {
    const auto before = element.attributes.size();
    std::erase_if(element.attributes,
                  [&](const Attribute& a) { return a.name.ns == ns && a.name.local == local; });
    return element.attributes.size() != before;
}

QName declared_name(const std::vector<Attribute>& root_attributes, Ns ns, std::string_view local) {
    return ns::prefix_for_namespace(root_attributes, Namespace(ns), local);
}

Attribute declared_attribute(const std::vector<Attribute>& root_attributes, Ns ns,
                             std::string_view local, std::string value) {
    return Attribute{declared_name(root_attributes, ns, local), std::move(value)};
}

std::size_t utf8_byte_offset(std::string_view text, std::uint64_t chars) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) { // a lead byte starts a new character
            if (seen == chars) {
                return i;
            }
            ++seen;
        }
    }
    return text.size();
}

bool is_white_space_text(std::string_view text) {
    return xml::trim_unicode_space(text).empty();
}

bool merge_text_at(std::vector<Node>& children, std::size_t index) {
    if (index + 1 >= children.size() || children[index].kind != NodeKind::Text ||
        children[index + 1].kind != NodeKind::Text) {
        return false;
    }
    children[index].text += children[index + 1].text;
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    return true;
}

} // namespace lumo::format_detail
