#include "edit/edit_detail.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace lumo::edit {
namespace {

bool is_block(const Element& element) {
    return detail::is_text_element(element, "p") || detail::is_text_element(element, "h");
}

// The values of the identifiers of an element and of its open inline containers.
std::set<std::string> container_ids(const Element& paragraph) {
    std::set<std::string> ids;
    detail::walk_inline(
        paragraph, [](const Node&, detail::Leaf, std::size_t) {},
        [&](const Element& container, std::size_t) {
            for (const Attribute& attribute : container.attributes) {
                if (detail::is_id_attribute(attribute)) {
                    ids.insert(attribute.value);
                }
            }
        },
        [](const Element&) {});
    return ids;
}

// Drops the identifiers of the tail's inline containers whose copy stayed in the head, so a
// container cut by the split never leaves the same identifier twice in the document.
void drop_copied_ids(Element& tail, const std::set<std::string>& head_ids) {
    if (head_ids.empty()) {
        return;
    }
    xml::walk(tail, [&](Node& child, std::size_t) {
        if (!is_inline_container(child)) {
            return xml::Walk::Over;
        }
        std::erase_if(child.as_element().attributes, [&](const Attribute& attribute) {
            return detail::is_id_attribute(attribute) && head_ids.contains(attribute.value);
        });
        return xml::Walk::Into;
    });
}

bool declares_namespaces(const Element& element) {
    return std::any_of(element.attributes.begin(), element.attributes.end(),
                       [](const Attribute& a) { return a.name.ns.tag == Ns::Xmlns; });
}

// Where the paragraph knows no prefix for the text namespace (it stands in a default namespace
// and has no prefixed text attribute), a moved text attribute cannot take one of its prefixes,
// and an unprefixed attribute is in no namespace at all: the element binds the attribute's own
// prefix itself, so the attribute reads back in the text namespace wherever it now stands.
void declare_text_attribute_prefixes(Element& element) {
    std::vector<std::string> prefixes;
    for (const Attribute& attribute : element.attributes) {
        if (attribute.name.ns.tag == Ns::Text && attribute.name.prefix &&
            !attribute.name.prefix->empty() &&
            std::find(prefixes.begin(), prefixes.end(), *attribute.name.prefix) == prefixes.end()) {
            prefixes.push_back(attribute.name.prefix->str());
        }
    }
    for (const std::string& prefix : prefixes) {
        element.attributes.push_back(Attribute{ns::new_qname("xmlns", prefix, Namespace(Ns::Xmlns)),
                                               std::string(ns::uri_of(Namespace(Ns::Text)))});
    }
}

// Gives the text-namespace names of nodes that come from another paragraph the prefixes of the
// paragraph they now stand in: a prefix (or its absence, under a default namespace) that was
// in scope where they came from need not be in scope here. A subtree that declares namespaces
// of its own is left as it is.
void adopt_text_prefixes(std::span<Node> nodes, const SpaceNames& names) {
    xml::walk_nodes(nodes, [&](Node& node, std::size_t) {
        if (!node.is_element() || declares_namespaces(node.as_element())) {
            return xml::Walk::Over;
        }
        Element& element = node.as_element();
        if (element.name.ns.tag == Ns::Text) {
            element.name.prefix = names.element_prefix;
        }
        if (names.count_prefix) {
            for (Attribute& attribute : element.attributes) {
                if (attribute.name.ns.tag == Ns::Text) {
                    attribute.name.prefix = names.count_prefix;
                }
            }
        } else {
            declare_text_attribute_prefixes(element);
        }
        return xml::Walk::Into;
    });
}

} // namespace

std::expected<std::pair<Element, Element>, EditRefusal> split_paragraph(const Element& paragraph,
                                                                        std::size_t offset) {
    if (detail::too_deep(paragraph)) {
        return std::unexpected(EditRefusal::NothingToEdit);
    }
    const std::size_t len = char_count(paragraph);
    const std::size_t cut = std::min(offset, len);

    Element head = xml::clone_element(paragraph);
    detail::delete_range(head, detail::split_runs(head), cut, len, detail::ZeroLength::DropAfter,
                         cut);
    Element tail = xml::clone_element(paragraph);
    detail::delete_range(tail, detail::split_runs(tail), 0, cut, detail::ZeroLength::DropAtOrBefore,
                         cut);

    detail::remove_ids(tail);
    drop_copied_ids(tail, container_ids(head));
    normalize_paragraph(head);
    normalize_paragraph(tail);
    return std::pair<Element, Element>(std::move(head), std::move(tail));
}

std::expected<ContentPath, EditRefusal>
split_block(Element& root, std::span<const std::size_t> path, std::size_t offset) {
    if (path.empty()) {
        return std::unexpected(EditRefusal::NothingToEdit);
    }
    Node* node = xml::node_at(root, path);
    if (node == nullptr || !node->is_element() || !is_block(node->as_element())) {
        return std::unexpected(EditRefusal::NothingToEdit);
    }
    const auto parent_path = path.first(path.size() - 1);
    Element* parent = xml::element_at(root, parent_path);
    const bool in_list_item = detail::is_text_element(*parent, "list-item");
    if (in_list_item && parent_path.empty()) {
        // The list item is the root itself: there is no parent to take the new item.
        return std::unexpected(EditRefusal::NothingToEdit);
    }
    auto halves = split_paragraph(node->as_element(), offset);
    if (!halves) {
        return std::unexpected(halves.error());
    }
    auto& [head, tail] = *halves;
    const std::size_t index = path.back();
    auto& siblings = parent->children;

    if (!in_list_item) {
        siblings[index] = Node::make_element(std::move(head));
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                        Node::make_element(std::move(tail)));
        ContentPath next(path.begin(), path.end());
        ++next.back();
        return next;
    }

    Element item = xml::new_element(parent->name);
    xml::append_child(item, std::move(tail));
    for (std::size_t i = index + 1; i < siblings.size(); ++i) {
        xml::append_child(item, std::move(siblings[i]));
    }
    // The new item and what it holds leave the old item: what the old item declared for them is
    // declared again on the new one.
    Node item_node = Node::make_element(std::move(item));
    const Element* const left[] = {parent};
    detail::carry_declarations(item_node, left);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index) + 1, siblings.end());
    siblings[index] = Node::make_element(std::move(head));

    const auto item_path = parent_path;
    Element* list = xml::element_at(root, item_path.first(item_path.size() - 1));
    list->children.insert(list->children.begin() + static_cast<std::ptrdiff_t>(item_path.back()) +
                              1,
                          std::move(item_node));
    ContentPath next(item_path.begin(), item_path.end());
    ++next.back();
    next.push_back(0);
    return next;
}

std::optional<ContentPath> following_block_path(const Element& root,
                                                std::span<const std::size_t> path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const Element* parent = xml::element_at(root, path.first(path.size() - 1));
    if (parent == nullptr) {
        return std::nullopt;
    }
    if (!detail::is_text_element(*parent, "list-item")) {
        ContentPath next(path.begin(), path.end());
        ++next.back();
        return next;
    }
    if (path.size() < 2) {
        return std::nullopt;
    }
    ContentPath next(path.begin(), path.end() - 1);
    ++next.back();
    next.push_back(0);
    return next;
}

void extend_with_copies(std::vector<Node>& children, std::span<const Node> nodes) {
    children.reserve(children.size() + nodes.size());
    for (const Node& node : nodes) {
        children.push_back(xml::clone_node(node));
    }
}

EditResult insert_inline_nodes(Element& paragraph, std::size_t offset,
                               std::span<const Node> nodes) {
    if (detail::too_deep(nodes)) {
        return std::unexpected(EditRefusal::NothingToEdit);
    }
    auto halves = split_paragraph(paragraph, offset);
    if (!halves) {
        return std::unexpected(halves.error());
    }
    auto& [head, tail] = *halves;
    const std::size_t first_copy = head.children.size();
    extend_with_copies(head.children, nodes);
    adopt_text_prefixes(std::span<Node>(head.children).subspan(first_copy),
                        space_names_for(paragraph));
    for (Node& node : tail.children) {
        head.children.push_back(std::move(node));
    }
    if (!head.children.empty()) {
        head.empty = false;
    }
    normalize_paragraph(head);
    paragraph = std::move(head);
    return {};
}

EditResult join_paragraphs(Element& first, Element& second) {
    if (&first == &second || detail::too_deep(first) || detail::too_deep(second)) {
        return std::unexpected(EditRefusal::NothingToEdit);
    }
    const std::size_t first_moved = first.children.size();
    for (Node& node : second.children) {
        xml::append_child(first, std::move(node));
    }
    second.children.clear();
    const std::span<Node> moved = std::span<Node>(first.children).subspan(first_moved);
    adopt_text_prefixes(moved, space_names_for(first));
    // Any other prefix the second paragraph declared for what it held is declared again.
    const Element* const left[] = {&second};
    for (Node& node : moved) {
        detail::carry_declarations(node, left);
    }
    normalize_paragraph(first);
    return {};
}

bool path_crosses_table_or_frame(const Element& root, std::span<const std::size_t> path,
                                 std::size_t from_depth, std::size_t to_depth) {
    to_depth = std::min(to_depth, path.size());
    // Follow the path once; a prefix that cannot be followed makes every longer one fail too.
    const Element* current = &root;
    for (std::size_t d = 0; d < to_depth; ++d) {
        if (d > 0) {
            const std::size_t index = path[d - 1];
            if (current == nullptr || index >= current->children.size()) {
                return false;
            }
            const Node& node = current->children[index];
            current = node.is_element() ? &node.as_element() : nullptr;
        }
        if (d >= from_depth && current != nullptr && is_table_or_frame(*current)) {
            return true;
        }
    }
    return false;
}

bool range_crosses_table_or_frame(const Element& root, std::size_t depth,
                                  std::span<const std::size_t> start_path,
                                  std::span<const std::size_t> end_path) {
    const std::size_t from = xml::saturating_add(depth, 1);
    return path_crosses_table_or_frame(root, start_path, from, start_path.size()) ||
           path_crosses_table_or_frame(root, end_path, from, end_path.size());
}

bool drop_before_path(Element& element, std::span<const std::size_t> path) {
    if (path.empty()) {
        return true;
    }
    // Descend along the path first, then trim each level from the deepest up.
    std::vector<Element*> chain{&element};
    while (true) {
        Element* current = chain.back();
        const std::size_t k = chain.size() - 1;
        const std::size_t index = path[k];
        if (index >= current->children.size() || k + 1 == path.size() ||
            !current->children[index].is_element()) {
            break;
        }
        chain.push_back(&current->children[index].as_element());
    }
    auto no_element_left = [](const Element& e) {
        return std::none_of(e.children.begin(), e.children.end(),
                            [](const Node& n) { return n.is_element(); });
    };
    bool child_emptied = true; // the deepest level drops the node named by the path itself
    for (std::size_t k = chain.size(); k-- > 0;) {
        auto& children = chain[k]->children;
        const std::size_t index = path[k];
        if (index >= children.size()) {
            children.clear();
        } else {
            const std::size_t drop = child_emptied ? index + 1 : index;
            children.erase(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(drop));
        }
        child_emptied = no_element_left(*chain[k]);
    }
    return child_emptied;
}

void drop_after_path(Element& element, std::span<const std::size_t> path) {
    Element* current = &element;
    for (std::size_t index : path) {
        auto& children = current->children;
        if (index >= children.size()) {
            return;
        }
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(index) + 1, children.end());
        Node& child = children[index];
        if (!child.is_element()) {
            return;
        }
        current = &child.as_element();
    }
}

} // namespace lumo::edit
