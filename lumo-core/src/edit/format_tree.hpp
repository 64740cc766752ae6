#pragma once
// Small tree helpers shared by the formatting, block and picture operations.

#include "edit/edit_detail.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::edit::format_detail {

using edit::detail::is_text_element;
bool is_text_element(const Node& node, std::string_view local);

// Sets an attribute matched by namespace and local name whatever its prefix: the first such
// attribute keeps its place and gets the value, later duplicates go; else `name` is appended.
void set_attribute_by_local(Element& element, QName name, std::string value);
// Removes every attribute with that namespace and local name; true when one was there.
bool remove_attributes(Element& element, const Namespace& ns, std::string_view local);

// A new element / attribute name with the prefix `root_attributes` declares for the namespace.
QName declared_name(const std::vector<Attribute>& root_attributes, Ns ns, std::string_view local);
Attribute declared_attribute(const std::vector<Attribute>& root_attributes, Ns ns,
                             std::string_view local, std::string value);

// Whether the root declares every one of the namespaces.
bool declares_all(const std::vector<Attribute>& root_attributes, std::initializer_list<Ns> needed);

// Makes sure the root binds a prefix to each namespace, for the attributes an edit creates: an
// attribute without a prefix is in no namespace, so a namespace the root declares only as the
// default one gets a prefixed declaration too (its standard prefix where that is free).
void declare_attribute_prefixes(Element& root, std::initializer_list<Ns> needed);

// Whether a name an edit makes with `prefix` (none: the default namespace) for namespace `n`,
// placed inside the element at `path` (from the root), would read back in another namespace:
// the tree uses the prefix unbound somewhere, so binding it at the root would move those names
// too; or an element on the way below the root, the target included, binds the prefix to
// another namespace.
bool prefix_would_change(const Element& root, const edit::ContentPath& path, OptionalName prefix,
                         const Namespace& n);

// Files a style an operation made, if it made one, in content.xml's office:automatic-styles.
void append_new_style(Element& root, std::optional<Element> style);

// Whether a text consists of Unicode white space only (the empty text included).
bool is_white_space_text(std::string_view text);

// Merges a text node with the text node after it (when both are text nodes) at `index` and
// `index + 1` of `children`; true when merged.
bool merge_text_at(std::vector<Node>& children, std::size_t index);

} // namespace lumo::edit::format_detail
