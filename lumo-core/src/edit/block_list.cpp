// Bulleted and numbered lists: making them from paragraphs, restyling and lifting items.

#include "edit/format_tree.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/format.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>

namespace lumo::edit::block {
namespace {

using format_detail::declared_attribute;
using format_detail::declared_name;
using format_detail::is_text_element;

// A list header holds blocks just as an item does, so its paragraphs count as being in the list
// and can be lifted out.
bool is_list_item(const Element& e) {
    return is_text_element(e, "list-item") || is_text_element(e, "list-header");
}

// The two elements set_list accepts and wrap_group puts into items of their own.
bool is_block(const Element& e) {
    return is_text_element(e, "p") || is_text_element(e, "h");
}

// Whether the attribute is xml:id, which names the element it stands on.
bool is_xml_id(const Attribute& a) {
    // The prefix alone is enough, because XML reserves "xml" for one namespace and it needs no
    // declaration.
    return a.name.local == "id" && a.name.prefix == std::optional<std::string>("xml");
}

// A prefix bound to the text namespace where the list stands: its own, else that of one of
// its text attributes. None when the list is in a default namespace and has no such
// attribute: an unprefixed attribute would be in no namespace at all.
OptionalName text_attribute_prefix(const Element& list) {
    if (list.name.prefix && !list.name.prefix->empty()) {
        return list.name.prefix;
    }
    for (const Attribute& a : list.attributes) {
        if (a.name.ns.tag == Ns::Text && a.name.prefix && !a.name.prefix->empty()) {
            return a.name.prefix;
        }
    }
    return std::nullopt;
}

// A copy of `list` holding only its children [from, to).
Element list_part(const Element& list, std::size_t from, std::size_t to) {
    // The copy starts with the list's empty-element mark, which append_child clears with the first
    // child. An empty range, from == to, gives a list with attributes only.
    Element part(QName(list.name), list.empty);
    part.attributes = xml::clone_attributes(list.attributes);
    for (std::size_t i = from; i < to; ++i) {
        xml::append_child(part, xml::clone_node(list.children[i]));
    }
    return part;
}

// lift_list_item uses this to drop a part of a split list that has no item left, even if
// white-space text or a comment remains in it.
bool holds_element(const Element& e) {
    return std::any_of(e.children.begin(), e.children.end(),
                       [](const Node& n) { return n.is_element(); });
}

// Names of the list styles content.xml may point at, in the order the sheet files them: a
// list style in styles.xml's automatic styles is not reachable from content.xml.
std::map<std::string, bool> reusable_list_styles(const Element* styles_root,
                                                 const Element& content_root) {
    // The map is sorted by name, which is what makes existing_list_style return the smallest one.
    // The value says whether content.xml can reach the style.
    std::map<std::string, bool> reusable;
    auto walk = [&](const Element& root, bool automatic_reachable) {
        for (const Node& n : root.children) {
            if (!n.is_element() || n.as_element().name.ns.tag != Ns::Office) {
                continue;
            }
            const Element& group = n.as_element();
            const bool common = group.name.local == "styles";
            if (!common && group.name.local != "automatic-styles") {
                continue;
            }
            for (const Node& s : group.children) {
                if (!s.is_element() || !is_text_element(s, "list-style")) {
                    continue;
                }
                const auto name =
                    xml::attribute(s.as_element().attributes, Namespace(Ns::Style), "name");
                if (name) {
                    // A later style of the same name overwrites the earlier answer. Because
                    // content.xml is walked second, its own automatic "L1" makes that name
                    // reusable even if styles.xml has an automatic "L1" too.
                    reusable[std::string(*name)] = common || automatic_reachable;
                }
            }
        }
    };
    if (styles_root != nullptr) {
        walk(*styles_root, false);
    }
    walk(content_root, true);
    return reusable;
}

// The smallest-named reusable list style of the kind, if any.
std::optional<std::string> existing_list_style(const StyleSheet& sheet, const Element* styles_root,
                                               const Element& content_root, ListKind kind) {
    for (const auto& [name, reusable] : reusable_list_styles(styles_root, content_root)) {
        // The kind is looked up in the sheet by name; a style whose kind it cannot tell compares
        // unequal to both kinds and is passed over.
        if (reusable && style::list_style_kind(sheet, name) == kind) {
            return name;
        }
    }
    return std::nullopt;
}

// Tries L1, L2, L3 and so on against the sheet: with L1 and L2 taken it returns L3. The largest
// 32-bit number is returned unchecked, so the counter never overflows.
std::string free_list_style_name(const StyleSheet& sheet) {
    std::string name;
    for (std::int32_t n = 1;; ++n) {
        name = "L" + std::to_string(n);
        if (!sheet.list_styles.contains(name) || n == INT32_MAX) {
            return name;
        }
    }
}

// A run of sibling blocks that becomes one list. `first` and `last` are child indices below
// `parent`, both included; a single block has them equal.
struct Group {
    edit::ContentPath parent;
    std::size_t first = 0;
    std::size_t last = 0;
};

// A text:soft-page-break: where an office suite last broke the page, a layout hint it works out
// again. Between selected paragraphs it does not keep them from one list.
bool is_soft_page_break(const Node& n) {
    return n.is_element() && is_text_element(n.as_element(), "soft-page-break");
}

// Whether every node strictly between `a` and `b` of `parent` is white-space text or a soft page
// break.
bool only_white_space_between(const Element& parent, std::size_t a, std::size_t b) {
    // Neighbours have nothing between them and pass. A comment, an element or visible text ends
    // the run, so such content never ends up between the items of a new list.
    for (std::size_t i = a + 1; i < b; ++i) {
        const Node& n = parent.children[i];
        if (is_soft_page_break(n)) {
            continue;
        }
        if (n.kind != NodeKind::Text || !format_detail::is_white_space_text(n.text)) {
            return false;
        }
    }
    return true;
}

// Replaces the children from first to last with one text:list at index `first`, each block in an
// item of its own. The parent gets shorter when the run has several nodes, so set_list wraps the
// groups from the end of the document backwards.
void wrap_group(Element& root, const Group& group, const std::string& style_name) {
    Element* parent = xml::element_at(root, group.parent);
    if (parent == nullptr || group.last >= parent->children.size()) {
        return;
    }
    // The list is complete before the parent's child list changes, so the iterators below stay
    // valid while nodes are moved out.
    Element list = xml::new_element(declared_name(root.attributes, Ns::Text, "list"));
    list.attributes.push_back(
        declared_attribute(root.attributes, Ns::Text, "style-name", style_name));
    const auto begin = parent->children.begin() + static_cast<std::ptrdiff_t>(group.first);
    const auto end = parent->children.begin() + static_cast<std::ptrdiff_t>(group.last) + 1;
    for (auto it = begin; it != end; ++it) {
        if (is_soft_page_break(*it)) {
            continue; // the new list flows on; where the page breaks is worked out again
        }
        if (it->is_element() && is_block(it->as_element())) {
            Element item = xml::new_element(declared_name(root.attributes, Ns::Text, "list-item"));
            // The block itself is moved, not copied, so its attributes and content stay as they
            // were.
            xml::append_child(item, std::move(*it));
            xml::append_child(list, std::move(item));
        } else {
            // White space between the blocks moves along and stands between the items.
            xml::append_child(list, std::move(*it));
            // The white space around a dropped page break is one text again.
            if (list.children.size() >= 2) {
                format_detail::merge_text_at(list.children, list.children.size() - 2);
            }
        }
    }
    // Erasing after `begin` leaves that iterator valid; its emptied node then takes the list. With
    // first 2 and last 6, index 2 becomes the list and the old index 7 becomes 3.
    parent->children.erase(begin + 1, end);
    *begin = Node::make_element(std::move(list));
}

} // namespace

// Each level moves in by 0.635 cm, starting with two steps: level 1 gives "1.270cm" and level 6
// gives "4.445cm".
std::string list_level_margin(int level) {
    const float cm = static_cast<float>(level + 1) * 0.635F;
    char buffer[32];
    // std::to_chars ignores the locale, so the decimal separator is a point, as ODF lengths
    // require.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, cm, std::chars_format::fixed, 3);
    std::string text(buffer, result.ptr);
    text += "cm";
    return text;
}

// Builds a list style for levels 1 to 6 without a style:name; set_list adds the name before it
// files the style.
Element list_style_template(const std::vector<Attribute>& root_attributes, ListKind kind) {
    const bool number = kind == ListKind::Number;
    Element style = xml::new_element(declared_name(root_attributes, Ns::Text, "list-style"));
    for (int level = 1; level <= 6; ++level) {
        Element level_style = xml::new_element(
            declared_name(root_attributes, Ns::Text,
                          number ? "list-level-style-number" : "list-level-style-bullet"));
        level_style.attributes.push_back(
            declared_attribute(root_attributes, Ns::Text, "level", std::to_string(level)));
        // Format "1" with the suffix "." numbers the items 1., 2., 3.; a bullet level carries only
        // its character.
        if (number) {
            level_style.attributes.push_back(
                declared_attribute(root_attributes, Ns::Style, "num-suffix", "."));
            level_style.attributes.push_back(
                declared_attribute(root_attributes, Ns::Style, "num-format", "1"));
        } else {
            level_style.attributes.push_back(
                declared_attribute(root_attributes, Ns::Text, "bullet-char", "\u2022"));
        }
        Element properties =
            xml::new_element(declared_name(root_attributes, Ns::Style, "list-level-properties"));
        // In this mode the position comes from the label-alignment child built next, so the two
        // belong together.
        properties.attributes.push_back(declared_attribute(
            root_attributes, Ns::Text, "list-level-position-and-space-mode", "label-alignment"));
        Element alignment = xml::new_element(
            declared_name(root_attributes, Ns::Style, "list-level-label-alignment"));
        const std::string margin = list_level_margin(level);
        alignment.attributes.push_back(
            declared_attribute(root_attributes, Ns::Text, "label-followed-by", "listtab"));
        alignment.attributes.push_back(
            declared_attribute(root_attributes, Ns::Text, "list-tab-stop-position", margin));
        // The negative indent hangs the label one step left of the text: at level 1 the text
        // starts at 1.270 cm and the label at 0.635 cm. The tab stop equals the margin, so the
        // first line starts where the following lines do.
        alignment.attributes.push_back(
            declared_attribute(root_attributes, Ns::Fo, "text-indent", "-0.635cm"));
        alignment.attributes.push_back(
            declared_attribute(root_attributes, Ns::Fo, "margin-left", margin));
        xml::append_child(properties, std::move(alignment));
        xml::append_child(level_style, std::move(properties));
        xml::append_child(style, std::move(level_style));
    }
    return style;
}

// Tells which kind of list a block shows, or nothing when its direct parent is not a list item.
// set_list treats blocks without a kind as loose and wraps them.
std::optional<ListKind> list_kind_at(const Element& root, const edit::ContentPath& path,
                                     const StyleSheet& sheet) {
    if (path.size() < 2) {
        return std::nullopt;
    }
    const Element* block = xml::element_at(root, path);
    const Element* parent = xml::element_at(root, std::span(path).first(path.size() - 1));
    if (block == nullptr || parent == nullptr || !is_list_item(*parent)) {
        return std::nullopt;
    }
    // The first length tried is path.size() - 2, the list around the item, and the last is 0, the
    // root. A nested list without a style name thus takes the kind of the nearest list outside it
    // that has one.
    for (std::size_t length = path.size() - 1; length-- > 0;) {
        const Element* ancestor = xml::element_at(root, std::span(path).first(length));
        if (ancestor == nullptr || !is_text_element(*ancestor, "list")) {
            continue;
        }
        if (auto name = xml::attribute(ancestor->attributes, Namespace(Ns::Text), "style-name")) {
            // A named style of unknown kind counts as bulleted and ends the search, as does a
            // chain of lists without style names below.
            return style::list_style_kind(sheet, *name).value_or(ListKind::Bullet);
        }
    }
    return ListKind::Bullet;
}

// Takes the item at `path` out of its list by splitting the list in up to two, with the item's
// content between them. Returns the path of the first node that came out. For item 1 of three at
// [0, 2, 1], the list part stays at [0, 2] and the content starts at [0, 3].
std::expected<edit::ContentPath, edit::EditRefusal> lift_list_item(Element& root,
                                                                   const edit::ContentPath& path) {
    // The last two steps lead to the list and to the item, so a shorter path cannot name an item
    // in a list.
    if (path.size() < 2) {
        return std::unexpected(edit::EditRefusal::NothingToEdit);
    }
    Element* list = xml::element_at(root, std::span(path).first(path.size() - 1));
    Element* list_parent = xml::element_at(root, std::span(path).first(path.size() - 2));
    const std::size_t item_index = path.back();
    // Only a list item of a list is lifted: splitting any other element would damage it.
    if (list == nullptr || list_parent == nullptr || !is_text_element(*list, "list") ||
        item_index >= list->children.size() || !list->children[item_index].is_element() ||
        !is_list_item(list->children[item_index].as_element())) {
        return std::unexpected(edit::EditRefusal::NothingToEdit);
    }

    // Both parts are copies; the list itself stays whole until the item's content has been moved
    // out of it.
    Element before = list_part(*list, 0, item_index);
    Element after = list_part(*list, item_index + 1, list->children.size());
    // The second part is a copy of the same start tag, and an id may stand only once in a
    // document.
    format_detail::remove_attributes(after, Namespace(Ns::Text), "id");
    std::erase_if(after.attributes, is_xml_id);
    if (auto prefix = text_attribute_prefix(*list)) {
        // The second part is a list of its own, so without this mark a numbered list would start
        // again at 1 after the lifted item.
        format_detail::set_attribute_by_local(
            after, ns::new_qname(*prefix, "continue-numbering", Namespace(Ns::Text)), "true");
    } else {
        // A list in the default namespace: the attribute takes a prefix bound to the text
        // namespace where the list stands, or declares one on the list.
        format_detail::set_attribute_by_local(
            after, ns::new_qname("text", "continue-numbering", Namespace(Ns::Text)), "true");
        xml::bind_names(after,
                        xml::declarations_in_scope(root, std::span(path).first(path.size() - 1)));
    }

    std::vector<Node> replacement;
    // Remembered as a flag because `before` is moved away, and the index of the lifted content
    // depends on it.
    const bool keep_before = holds_element(before);
    if (keep_before) {
        replacement.push_back(Node::make_element(std::move(before)));
    }
    // What the item held leaves the item and the list: prefixes either declared stay bound.
    Element& item = list->children[item_index].as_element();
    const Element* const left[] = {list, &item};
    for (Node& n : item.children) {
        edit::detail::carry_declarations(n, left);
        replacement.push_back(std::move(n));
    }
    if (holds_element(after)) {
        replacement.push_back(Node::make_element(std::move(after)));
    }

    // From the erase below on, `list` and `item` point to destroyed elements; only the indices and
    // `replacement` may be used.
    const std::size_t list_index = path[path.size() - 2];
    const std::size_t count = replacement.size();
    auto& siblings = list_parent->children;
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(list_index));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(list_index),
                    std::make_move_iterator(replacement.begin()),
                    std::make_move_iterator(replacement.end()));
    // An empty item that was alone in its list leaves nothing behind, so the parent may end up
    // without children.
    if (!siblings.empty()) {
        list_parent->empty = false;
    }

    // No two text nodes may stand side by side where the list was.
    std::size_t first = keep_before ? list_index + 1 : list_index;
    // The end is joined before the start, because joining at the start would shift the index used
    // here.
    if (count > 0) {
        format_detail::merge_text_at(siblings, list_index + count - 1);
    }
    // If the text before the list absorbs the first lifted text, the lifted content now begins in
    // that earlier node. When the first part is kept, a list stands there and nothing is absorbed.
    if (list_index > 0 && format_detail::merge_text_at(siblings, list_index - 1) && !keep_before) {
        first = list_index - 1;
    }
    edit::ContentPath result(path.begin(), path.end() - 2);
    result.push_back(first);
    return result;
}

// Gives the path of the item directly around each block. Blocks outside lists are skipped, and two
// paragraphs of one item yield the same path twice.
std::vector<edit::ContentPath> list_item_paths(const std::vector<edit::ContentPath>& block_paths,
                                               const Element& root) {
    std::vector<edit::ContentPath> items;
    for (const edit::ContentPath& path : block_paths) {
        if (path.empty() || xml::element_at(root, path) == nullptr) {
            continue;
        }
        edit::ContentPath parent(path.begin(), path.end() - 1);
        const Element* item = xml::element_at(root, parent);
        if (!parent.empty() && item != nullptr && is_list_item(*item)) {
            items.push_back(std::move(parent));
        }
    }
    return items;
}

// Puts the blocks at `paths` into lists of the given kind, or lifts them one level out when there
// is no kind. Blocks already showing the kind stay as they are, those in a list of the other kind
// have that list restyled, and loose ones are wrapped in new lists.
edit::EditResult set_list(Element& root, const std::vector<edit::ContentPath>& paths,
                          std::optional<ListKind> kind, StyleSheet& sheet,
                          const Element* styles_root) {
    // Every path is checked before anything changes, so one unsuitable block refuses the whole
    // edit and leaves the tree untouched.
    for (const edit::ContentPath& path : paths) {
        const Element* block = xml::element_at(root, path);
        if (path.empty() || block == nullptr || !is_block(*block)) {
            return std::unexpected(edit::EditRefusal::NothingToEdit);
        }
    }
    if (!format_detail::declares_all(root.attributes, {Ns::Text, Ns::Style, Ns::Fo})) {
        return std::unexpected(edit::EditRefusal::UndeclaredNamespace);
    }

    if (!kind) {
        std::vector<edit::ContentPath> items = list_item_paths(paths, root);
        // Lifting moves later siblings and splits the list, so the items are taken from the last
        // to the first, each once. The paths still to come then stay valid, and a nested item is
        // lifted before the item that holds it.
        std::sort(items.begin(), items.end());
        items.erase(std::unique(items.begin(), items.end()), items.end());
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            (void)lift_list_item(root, *it); // an item that cannot be lifted is passed over
        }
        return {};
    }

    // Blocks whose list shows the other kind, and blocks in no list.
    std::vector<edit::ContentPath> restyle;
    std::vector<edit::ContentPath> loose;
    for (const edit::ContentPath& path : paths) {
        if (const auto shown = list_kind_at(root, path, sheet)) {
            // A kind was found, so the path has at least two steps. Only the innermost list is
            // restyled, even when the kind came from a list further out.
            const Element* list = xml::element_at(root, std::span(path).first(path.size() - 2));
            if (*shown != *kind && list != nullptr && is_text_element(*list, "list")) {
                // Several blocks of one list add its path repeatedly, which only sets the same
                // style name again.
                restyle.emplace_back(path.begin(), path.end() - 2);
            }
        } else {
            loose.push_back(path);
        }
    }
    if (restyle.empty() && loose.empty()) {
        return {}; // nothing to do: no style is made, so no path moves
    }
    format_detail::declare_attribute_prefixes(root, {Ns::Text, Ns::Style, Ns::Fo});

    // Groups are formed in document order; a repeated path is taken once.
    std::sort(loose.begin(), loose.end());
    loose.erase(std::unique(loose.begin(), loose.end()), loose.end());
    std::vector<Group> groups;
    for (const edit::ContentPath& path : loose) {
        edit::ContentPath parent_path(path.begin(), path.end() - 1);
        const std::size_t index = path.back();
        // Only the latest group can grow. Paragraphs at 2, 4 and 7 with white space at 3 and a
        // table at 5 give two groups, 2 to 4 and 7 alone.
        if (!groups.empty() && groups.back().parent == parent_path && groups.back().last < index) {
            const Element* parent = xml::element_at(root, parent_path);
            if (parent != nullptr && only_white_space_between(*parent, groups.back().last, index)) {
                groups.back().last = index;
                continue;
            }
        }
        groups.push_back(Group{std::move(parent_path), index, index});
    }

    std::optional<Element> new_style;
    std::string style_name;
    // One style serves both the restyled lists and the new ones, and an existing style of the kind
    // is preferred to adding another.
    if (auto existing = existing_list_style(sheet, styles_root, root, *kind)) {
        style_name = std::move(*existing);
    } else {
        style_name = free_list_style_name(sheet);
        Element style = list_style_template(root.attributes, *kind);
        // The template has no name, and the sheet needs one to file the style under. This comes
        // before the element is moved into `new_style`.
        style.attributes.insert(style.attributes.begin(),
                                declared_attribute(root.attributes, Ns::Style, "name", style_name));
        style::replace_style_element(sheet, style);
        new_style = std::move(style);
    }

    // Restyling changes attributes only, so it can go first without moving any path the groups
    // rely on.
    for (const edit::ContentPath& list_path : restyle) {
        Element* list = xml::element_at(root, list_path);
        format_detail::set_attribute_by_local(
            *list, declared_name(root.attributes, Ns::Text, "style-name"), style_name);
        edit::bind_names_at(root, list_path);
    }
    // Backwards, because wrapping a run shortens its parent and would shift the groups after it. A
    // block nested inside another selected block is also wrapped while its path still holds.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        wrap_group(root, *it, style_name);
        // The new list stands where the first block of the group was.
        edit::ContentPath list_path = it->parent;
        list_path.push_back(it->first);
        edit::bind_names_at(root, list_path);
    }
    // Added after the last use of a path, since new nodes near the root can shift the indices.
    format_detail::append_new_style(root, std::move(new_style));
    return {};
}

} // namespace lumo::edit::block
