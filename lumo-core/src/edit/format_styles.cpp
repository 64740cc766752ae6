// Automatic styles: finding an equal one, or naming and filing a new one.

#include "edit/format_tree.hpp"
#include "lumo-core/edit/format.hpp"

#include <algorithm>
#include <string>

namespace lumo::edit::format {
namespace {

using format_detail::declared_name;

// Compares the namespace and not the prefix, so the attribute is found whatever prefix the
// document binds.
bool is_style_name(const Attribute& a) {
    return a.name.ns.tag == Ns::Style && a.name.local == "name";
}

// The prefix counts too: the same name spelled with two different prefixes is unequal here, unlike
// in the lookups by namespace and local name.
bool qnames_equal(const QName& a, const QName& b) {
    return a.ns == b.ns && a.local == b.local && a.prefix == b.prefix;
}

// Elements are compared whole, names of nested elements included; for the other kinds the text
// alone decides.
bool nodes_equal(const Node& a, const Node& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.is_element()) {
        return xml::elements_equal(a.as_element(), b.as_element());
    }
    return a.text == b.text;
}

// The attributes of a style after its first style:name.
std::vector<const Attribute*> attributes_without_name(const Element& e) {
    // The pointers lead into the element's own attribute list, so they hold only while that list
    // is unchanged.
    std::vector<const Attribute*> out;
    bool dropped = false;
    for (const Attribute& a : e.attributes) {
        if (!dropped && is_style_name(a)) {
            dropped = true;
            continue;
        }
        out.push_back(&a);
    }
    return out;
}

std::optional<std::string_view> style_family_text(const Element& e) {
    return xml::attribute(e.attributes, Namespace(Ns::Style), "family");
}

bool is_style_style(const Node& n) {
    return n.is_element() && xml::has_name(n.as_element(), Namespace(Ns::Style), "style");
}

// The name of the n-th candidate: the prefix followed by n in decimal.
std::string numbered_name(std::string_view prefix, std::int32_t n) {
    std::string name(prefix);
    name += std::to_string(n);
    return name;
}

// Any name the style already has is taken out first, so inserting at the front cannot leave two.
// The prefix comes from the root's declarations, because the style will live below that root.
void put_name_first(Element& style, const std::vector<Attribute>& root_attributes,
                    const std::string& name) {
    edit::take_attribute(style, Namespace(Ns::Style), "name");
    style.attributes.insert(style.attributes.begin(),
                            Attribute{declared_name(root_attributes, Ns::Style, "name"), name});
}

} // namespace

const Element* find_automatic_styles(const Element& root) {
    return xml::find_child(root, Namespace(Ns::Office), "automatic-styles");
}

// Returns a reference into the root's children, which adding or removing a child of the root can
// invalidate. Adding children to the container itself leaves it valid.
Element& automatic_styles(Element& root) {
    if (Element* found = xml::find_child(root, Namespace(Ns::Office), "automatic-styles")) {
        return *found;
    }
    // A new container goes before the first body or master-styles element, whichever comes first,
    // and at the end when there is neither. With the children font-face-decls, master-styles, body
    // it is inserted at index 1.
    std::size_t at = root.children.size();
    for (std::size_t i = 0; i < root.children.size(); ++i) {
        const Node& n = root.children[i];
        if (n.is_element() &&
            (xml::has_name(n.as_element(), Namespace(Ns::Office), "body") ||
             xml::has_name(n.as_element(), Namespace(Ns::Office), "master-styles"))) {
            at = i;
            break;
        }
    }
    Element container =
        xml::new_element(declared_name(root.attributes, Ns::Office, "automatic-styles"));
    if (!ns::is_declared(root.attributes, Namespace(Ns::Office))) {
        // The root does not bind the office namespace (a document may declare it only further
        // down): the new container binds its own prefix, so it reads back as what it is.
        container.attributes.push_back(Attribute{
            ns::new_qname("xmlns", container.name.prefix.value_or(""), Namespace(Ns::Xmlns)),
            std::string(ns::uri_of(Namespace(Ns::Office)))});
    }
    root.children.insert(root.children.begin() + static_cast<std::ptrdiff_t>(at),
                         Node::make_element(std::move(container)));
    // The root has a child now, so it may no longer be marked as an empty element.
    root.empty = false;
    // Fetched from the tree again, since the local container was moved from.
    return root.children[at].as_element();
}

// A strict comparison: the order of attributes and children, the prefixes and the empty flag all
// have to match. Styles that mean the same but are written differently count as different, which
// costs an extra style but never merges two that differ.
bool styles_equal_without_name(const Element& a, const Element& b) {
    if (a.empty != b.empty || !qnames_equal(a.name, b.name) ||
        a.children.size() != b.children.size()) {
        return false;
    }
    const auto attrs_a = attributes_without_name(a);
    const auto attrs_b = attributes_without_name(b);
    if (attrs_a.size() != attrs_b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < attrs_a.size(); ++i) {
        if (!qnames_equal(attrs_a[i]->name, attrs_b[i]->name) ||
            attrs_a[i]->value != attrs_b[i]->value) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!nodes_equal(a.children[i], b.children[i])) {
            return false;
        }
    }
    return true;
}

// Returns an index into the children, so a search can go on from the index after a match. Two
// missing families compare equal, and children that are not style:style are passed over.
std::optional<std::size_t> find_equal_style(const Element& candidate,
                                            std::optional<std::string_view> family,
                                            const std::vector<Node>& children, std::size_t from) {
    for (std::size_t i = from; i < children.size(); ++i) {
        if (!is_style_style(children[i])) {
            continue;
        }
        const Element& child = children[i].as_element();
        if (style_family_text(child) == family && styles_equal_without_name(child, candidate)) {
            return i;
        }
    }
    return std::nullopt;
}

// Reuses the name of an equal automatic style, or gives the candidate a new number. A new style is
// put in the sheet here but not in the tree, as the root is const; it comes back in the result,
// and append_new_style can file it. When a style is reused that part of the result is empty.
AutomaticStyle find_or_add_automatic_style(const Element& root, StyleSheet& sheet,
                                           Element candidate, const StyleFamily& family,
                                           std::string_view prefix) {
    edit::take_attribute(candidate, Namespace(Ns::Style), "name");
    if (const Element* container = find_automatic_styles(root)) {
        const auto found =
            find_equal_style(candidate, style_family_text(candidate), container->children);
        if (found) {
            const Element& child = container->children[*found].as_element();
            // An equal style without a name cannot be referred to, so the candidate is then
            // numbered as a new one.
            if (auto name = xml::attribute(child.attributes, Namespace(Ns::Style), "name")) {
                return AutomaticStyle{std::string(*name), std::nullopt};
            }
        }
    }
    std::string name;
    // Takes the lowest number free in this family: with the prefix P and the names P1 and P3 in
    // the sheet, the result is P2. The test for INT32_MAX ends the loop before the counter can
    // overflow.
    for (std::int32_t n = 1;; ++n) {
        name = numbered_name(prefix, n);
        if (style::find_style(sheet, family, name) == nullptr || n == INT32_MAX) {
            break;
        }
    }
    put_name_first(candidate, root.attributes, name);
    // The sheet has to get the style before the return statement moves the candidate away.
    style::replace_style_element(sheet, candidate);
    return AutomaticStyle{std::move(name), std::move(candidate)};
}

// The index is a cursor kept by the caller: it ends up just past the style returned, so repeated
// calls go through all text styles once. The result is a clone, independent of later changes to
// the children.
std::optional<Element> next_text_style(const std::vector<Node>& children, std::size_t& index) {
    while (index < children.size()) {
        const Node& n = children[index++];
        if (is_style_style(n) && style_family_text(n.as_element()) == std::string_view("text")) {
            return xml::clone_element(n.as_element());
        }
    }
    return std::nullopt;
}

// A snapshot of the text styles in the tree. find_or_add_text_style searches it and adds to it, so
// one list can serve a whole operation without reading the tree again.
std::vector<Element> known_text_styles(const Element& root) {
    std::vector<Element> known;
    if (const Element* container = find_automatic_styles(root)) {
        std::size_t index = 0;
        while (auto style = next_text_style(container->children, index)) {
            known.push_back(std::move(*style));
        }
    }
    return known;
}

// Only the first equal style is considered; if it has no name there is no result, and the caller
// makes a new style.
std::optional<std::string> find_equal_text_style(const std::vector<Element>& known,
                                                 const Element& candidate) {
    for (const Element& style : known) {
        if (styles_equal_without_name(style, candidate)) {
            auto name = xml::attribute(style.attributes, Namespace(Ns::Style), "name");
            if (!name) {
                return std::nullopt;
            }
            return std::string(*name);
        }
    }
    return std::nullopt;
}

// Works like find_or_add_automatic_style for an operation that makes several text styles. The
// first of two equal candidates is added to the known styles, so the second gets the same name.
// New styles gather in new_styles and reach the tree only when they are passed to
// append_automatic_styles.
std::string find_or_add_text_style(StyleSheet& sheet, const std::vector<Attribute>& root_attributes,
                                   std::vector<Element>& known, std::vector<Element>& new_styles,
                                   Element candidate) {
    if (auto name = find_equal_text_style(known, candidate)) {
        return *name;
    }
    const StyleFamily family = StyleFamily(StyleFamilyTag::Text);
    // The known styles are asked as well as the sheet, so that a name present only in the tree is
    // not given out twice.
    auto known_has = [&](const std::string& name) {
        for (const Element& style : known) {
            if (xml::attribute(style.attributes, Namespace(Ns::Style), "name") ==
                std::string_view(name)) {
                return true;
            }
        }
        return false;
    };
    std::string name;
    for (std::int32_t n = 1;; ++n) {
        name = numbered_name("T", n);
        if ((style::find_style(sheet, family, name) == nullptr && !known_has(name)) ||
            n == INT32_MAX) {
            break;
        }
    }
    put_name_first(candidate, root_attributes, name);
    style::replace_style_element(sheet, candidate);
    // Cloned for the known styles first, because the next line moves the candidate out.
    known.push_back(xml::clone_element(candidate));
    new_styles.push_back(std::move(candidate));
    return name;
}

// With nothing to add it returns before automatic_styles could create an empty container. The
// styles keep their order.
void append_automatic_styles(Element& root, std::vector<Element> styles) {
    if (styles.empty()) {
        return;
    }
    Element& container = automatic_styles(root);
    for (Element& style : styles) {
        xml::append_child(container, std::move(style));
    }
}

namespace {

// The content document's automatic style:style of that family and name, or null.
const Element* automatic_style_named(const Element& root, std::string_view family_text,
                                     std::string_view name) {
    const Element* container = find_automatic_styles(root);
    if (container == nullptr) {
        return nullptr;
    }
    for (const Node& n : container->children) {
        if (is_style_style(n) && style_family_text(n.as_element()) == family_text &&
            xml::attribute(n.as_element().attributes, Namespace(Ns::Style), "name") == name) {
            return &n.as_element();
        }
    }
    return nullptr;
}

// The letters a style name is numbered after: "T" for "T12", the whole name when it has no
// trailing digits.
std::string_view name_stem(std::string_view name) {
    // Only digits at the end are cut: "A1B2" gives "A1B". A name made of digits alone, or an empty
    // one, leaves nothing and falls back to "T". The result may point into the name passed in,
    // which has to outlive it.
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') {
        --end;
    }
    return end == 0 ? std::string_view("T") : name.substr(0, end);
}

} // namespace

// Decides what becomes of each copied style without changing the root or the sheet. A free name is
// kept and the style added; an identical style already in place needs nothing; an equal one under
// another name is reused through a rename; otherwise a renumbered copy is added along with its
// rename. The added styles are meant for add_pasted_styles, the renames for
// rename_style_references.
PastedStyles place_pasted_styles(const Element& root, const StyleSheet& sheet,
                                 std::span<const Element> copied) {
    PastedStyles placed;
    // The sheet does not know the styles placed so far in this call, so they are checked too. A
    // name is taken only within its own family.
    auto taken = [&](const StyleFamily& family, const std::string& name) {
        if (style::find_style(sheet, family, name) != nullptr) {
            return true;
        }
        return std::any_of(placed.added.begin(), placed.added.end(), [&](const Element& e) {
            return xml::attribute(e.attributes, Namespace(Ns::Style), "name") ==
                       std::string_view(name) &&
                   style::parse_family(style_family_text(e).value_or("")) == family;
        });
    };
    for (const Element& style : copied) {
        const auto name = xml::attribute(style.attributes, Namespace(Ns::Style), "name");
        const auto family_text = style_family_text(style);
        // Without a name or a family a style can be neither looked up nor renamed, so it is left
        // out.
        if (!name || !family_text) {
            continue;
        }
        const StyleFamily family = style::parse_family(*family_text);
        const std::string old_name(*name);
        if (!taken(family, old_name)) {
            placed.added.push_back(xml::clone_element(style));
            continue;
        }
        const Element* same = automatic_style_named(root, *family_text, old_name);
        // This comparison includes the name, so existing references already lead to the right
        // style.
        if (same != nullptr && xml::elements_equal(*same, style)) {
            continue;
        }
        std::string new_name;
        if (const Element* container = find_automatic_styles(root)) {
            if (auto found = find_equal_style(style, family_text, container->children)) {
                const auto equal_name =
                    xml::attribute(container->children[*found].as_element().attributes,
                                   Namespace(Ns::Style), "name");
                if (equal_name) {
                    new_name = std::string(*equal_name);
                }
            }
        }
        if (new_name.empty()) {
            // The number starts again at 1 after the stem: for "T12" the names T1, T2 and so on
            // are tried, for "Quote" it is Quote1 first.
            const std::string_view stem = name_stem(old_name);
            for (std::int32_t n = 1;; ++n) {
                new_name = numbered_name(stem, n);
                if (!taken(family, new_name) || n == INT32_MAX) {
                    break;
                }
            }
            Element renamed = xml::clone_element(style);
            // The value is changed in place, so the attribute keeps its position and its prefix.
            for (Attribute& a : renamed.attributes) {
                if (is_style_name(a)) {
                    a.value = new_name;
                    break;
                }
            }
            placed.added.push_back(std::move(renamed));
        }
        // Reached both for a reused style and for a renumbered one; in either case references to
        // the old name have to follow.
        placed.renamed.push_back(StyleRename{family, old_name, std::move(new_name)});
    }
    return placed;
}

void rename_style_references(std::vector<Node>& nodes, std::span<const StyleRename> renamed) {
    if (renamed.empty()) {
        return;
    }
    xml::walk_nodes(nodes, [&](Node& node, std::size_t) {
        if (!node.is_element()) {
            return;
        }
        Element& e = node.as_element();
        const bool block =
            format_detail::is_text_element(e, "p") || format_detail::is_text_element(e, "h");
        // A paragraph style and a text style may share a name, so the element decides which
        // family's renames apply to it.
        const StyleFamily family(block ? StyleFamilyTag::Paragraph : StyleFamilyTag::Text);
        for (Attribute& a : e.attributes) {
            if (a.name.ns.tag != Ns::Text || a.name.local != "style-name") {
                continue;
            }
            // Stops at the first match so that renames do not chain: with T1 to T2 and T2 to T3, a
            // reference to T1 becomes T2 and stays there.
            for (const StyleRename& r : renamed) {
                if (r.family == family && r.from == a.value) {
                    a.value = r.to;
                    break;
                }
            }
        }
    });
}

// The sheet is updated first, since filing the styles in the tree moves them out of the vector.
void add_pasted_styles(Element& root, StyleSheet& sheet, std::vector<Element> added) {
    for (const Element& style : added) {
        style::replace_style_element(sheet, style);
    }
    append_automatic_styles(root, std::move(added));
}

} // namespace lumo::edit::format
