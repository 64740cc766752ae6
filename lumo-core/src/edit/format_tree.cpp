/*
 * Edits attributes, namespace declarations and text nodes on behalf of the formatting operations.
 * New names take their prefix from the root's declarations, so declare_attribute_prefixes has to
 * run before declared_name when the root may lack a prefixed declaration. It relies on
 * prefix_would_change to avoid a prefix that the tree already uses unbound. A newly made style
 * passes through append_new_style to the automatic styles of the root, and naming_declarations
 * reduces a root's declarations to those needed for naming.
 */
#include "edit/format_tree.hpp"

#include "lumo-core/edit/format.hpp"

#include <algorithm>
#include <string>

namespace lumo::edit::format_detail {

bool is_text_element(const Node& node, std::string_view local) {
    return node.is_element() && is_text_element(node.as_element(), local);
}

void set_attribute_by_local(Element& element, QName name, std::string value) {
    bool found = false;
    // Erasing returns the iterator to the following attribute, so the loop advances by itself only
    // where nothing is removed. The value is moved at most once, guarded by the found flag.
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

// Stops at the first namespace that is missing; an empty list gives true.
bool declares_all(const std::vector<Attribute>& root_attributes, std::initializer_list<Ns> needed) {
    for (Ns ns : needed) {
        if (!ns::is_declared(root_attributes, Namespace(ns))) {
            return false;
        }
    }
    return true;
}

namespace {

// Whether an attribute of `element` binds `prefix` (none: the default namespace) to a URI that
// is not the one of `n`.
bool binds_elsewhere(const Element& element, OptionalName prefix, const Namespace& n) {
    for (const Attribute& a : element.attributes) {
        if (a.name.ns.tag != Ns::Xmlns) {
            continue;
        }
        // xmlns:p has the prefix "xmlns" and the local name p; xmlns alone has no prefix.
        const bool same = prefix ? (a.name.prefix && a.name.local == *prefix)
                                 : (!a.name.prefix && a.name.local == "xmlns");
        // Binding the prefix again to the same namespace changes no name, so only a different one
        // counts.
        if (same && !(ns::namespace_for_uri(a.value) == n)) {
            return true;
        }
    }
    return false;
}

// A name that has a prefix but no namespace is one whose prefix is not bound where it stands.
bool uses_unbound(const QName& name, Name prefix) {
    return name.ns.tag == Ns::None && name.prefix == OptionalName(prefix);
}

} // namespace

bool prefix_would_change(const Element& root, const edit::ContentPath& path, OptionalName prefix,
                         const Namespace& n) {
    const Element* at = &root;
    // Follows the path down from the root and ends early where an index leads to a text node or
    // past the children. The root's own declarations are not looked at here.
    for (std::size_t index : path) {
        if (index >= at->children.size() || !at->children[index].is_element()) {
            break;
        }
        at = &at->children[index].as_element();
        if (binds_elsewhere(*at, prefix, n)) {
            return true;
        }
    }
    // Unbound use can only concern a prefix, so for the default namespace the declarations along
    // the path settle it.
    if (!prefix) {
        return false;
    }
    auto uses = [&](const Element& e) {
        return uses_unbound(e.name, *prefix) ||
               std::any_of(e.attributes.begin(), e.attributes.end(),
                           [&](const Attribute& a) { return uses_unbound(a.name, *prefix); });
    };
    if (uses(root)) {
        return true;
    }
    // The walk gives false when it was stopped, which happens at the first element that uses the
    // prefix unbound, hence the negation.
    return !xml::walk(root, [&](const Node& child, std::size_t) {
        return child.is_element() && uses(child.as_element()) ? xml::Walk::Stop : xml::Walk::Into;
    });
}

void declare_attribute_prefixes(Element& root, std::initializer_list<Ns> needed) {
    for (Ns tag : needed) {
        const Namespace n(tag);
        const bool prefixed =
            std::any_of(root.attributes.begin(), root.attributes.end(), [&](const Attribute& a) {
                return a.name.ns.tag == Ns::Xmlns && a.name.prefix &&
                       ns::namespace_for_uri(a.value) == n;
            });
        if (prefixed) {
            continue;
        }
        // A prefix is free when the root does not declare it for any namespace and no name in the
        // tree uses it unbound. The path is empty, so declarations further down do not count.
        auto free = [&](const std::string& prefix) {
            const bool taken = std::any_of(
                root.attributes.begin(), root.attributes.end(), [&](const Attribute& a) {
                    return a.name.ns.tag == Ns::Xmlns && a.name.prefix && a.name.local == prefix;
                });
            return !taken && !prefix_would_change(root, {}, prefix, n);
        };
        const std::string standard =
            ns::standard_prefix(tag).empty() ? "ns" : std::string(ns::standard_prefix(tag));
        // Tries the plain prefix first and then numbers it: if "fo" and "fo1" are taken, the
        // result is "fo2". Each declaration is added before the next namespace is handled, so two
        // of them cannot get the same prefix.
        std::string prefix = standard;
        for (std::size_t k = 1; !free(prefix); ++k) {
            prefix = standard + std::to_string(k);
        }
        root.attributes.push_back(Attribute{ns::new_qname("xmlns", prefix, Namespace(Ns::Xmlns)),
                                            std::string(ns::uri_of(n))});
    }
}

void append_new_style(Element& root, std::optional<Element> style) {
    if (!style) {
        return;
    }
    // Filled with push_back because the elements of an initializer list cannot be moved from.
    std::vector<Element> styles;
    styles.push_back(std::move(*style));
    format::append_automatic_styles(root, std::move(styles));
}

bool is_white_space_text(std::string_view text) {
    return xml::trim_unicode_space(text).empty();
}

// The merged node stays at the index, so calling again with the same index takes in the next text
// node. CDATA is a different kind and is not merged.
bool merge_text_at(std::vector<Node>& children, std::size_t index) {
    if (index + 1 >= children.size() || children[index].kind != NodeKind::Text ||
        children[index + 1].kind != NodeKind::Text) {
        return false;
    }
    children[index].text += children[index + 1].text;
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    return true;
}

} // namespace lumo::edit::format_detail

namespace lumo::edit::format {

// Keeps the first declaration of each namespace, once with a prefix and once as the default,
// because attributes can use only the prefixed one. Namespaces tagged Other share one tag though
// they may differ, so all of those are kept.
std::vector<Attribute> naming_declarations(const std::vector<Attribute>& root_attributes) {
    struct Kept {
        Ns tag;
        bool prefixed;
        // Points into the caller's list, which stays unchanged until the copies are made at the
        // end.
        const Attribute* attribute;
    };
    std::vector<Kept> kept;
    for (const Attribute& a : root_attributes) {
        if (a.name.ns.tag != Ns::Xmlns) {
            continue;
        }
        const Ns tag = ns::namespace_for_uri(a.value).tag;
        const bool prefixed = a.name.prefix.has_value();
        const bool seen =
            tag != Ns::Other && std::any_of(kept.begin(), kept.end(), [&](const Kept& k) {
                return k.tag == tag && k.prefixed == prefixed;
            });
        if (!seen) {
            kept.push_back({tag, prefixed, &a});
        }
    }
    // Only one declaration of a kind per namespace is left, so their order no longer matters:
    // the namespaces every format operation names come first.
    auto rank = [](Ns tag) {
        return tag == Ns::Text ? 0 : tag == Ns::Style ? 1 : tag == Ns::Fo ? 2 : 3;
    };
    // The sort is stable, so declarations of equal rank keep their document order. Declarations
    // for style, draw, text come out as text, style, draw.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Kept& a, const Kept& b) { return rank(a.tag) < rank(b.tag); });
    std::vector<Attribute> out;
    out.reserve(kept.size());
    for (const Kept& k : kept) {
        out.push_back(Attribute{k.attribute->name, k.attribute->value});
    }
    return out;
}

} // namespace lumo::edit::format
