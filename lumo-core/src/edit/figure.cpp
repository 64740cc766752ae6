// Picture descriptions: text alternatives and the decorative mark.

#include "lumo-core/edit/figure.hpp"

#include "edit/format_tree.hpp"
#include "lumo-core/edit/format.hpp"

namespace lumo::edit::figure {
namespace {

using format_detail::declared_attribute;
using format_detail::declared_name;

// The trimmed text content of the first child `svg:<local>`, when it is not empty.
std::optional<std::string> first_svg_text(const Element& frame, std::string_view local) {
    // Only the first child of that name is read: when it is blank, a second one with text is not
    // tried.
    const Element* child = xml::find_child(frame, Namespace(Ns::Svg), local);
    if (child == nullptr) {
        return std::nullopt;
    }
    std::string text;
    xml::append_text_content(*child, text);
    // `trimmed` is a view into the local `text`, hence the copy into a new string on return.
    const std::string_view trimmed = xml::trim_unicode_space(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// The prefix a new name of namespace `n` takes: the one the root binds, else the standard one
// a declaration at the root would bind.
OptionalName prefix_for_new_name(const Element& root, Ns n) {
    // The local name "x" is a filler: only the prefix of the resulting name is used.
    return declared_name(root.attributes, n, "x").prefix;
}

// Whether names of `n` made inside the element at `path` would read back in the namespace.
bool prefix_stays(const Element& root, const edit::ContentPath& path, Ns n) {
    return !format_detail::prefix_would_change(root, path, prefix_for_new_name(root, n),
                                               Namespace(n));
}

// The picture frame a path leads to, or null.
Element* picture_at(Element& root, const edit::ContentPath& path) {
    Element* frame = path.empty() ? nullptr : xml::element_at(root, path);
    return frame != nullptr && is_picture_frame(*frame) ? frame : nullptr;
}

} // namespace

// The image has to be a direct child, so a frame that holds just a text box is refused by
// set_decorative and set_title.
bool is_picture_frame(const Element& frame) {
    return xml::has_name(frame, Namespace(Ns::Draw), "frame") &&
           xml::find_child(frame, Namespace(Ns::Draw), "image") != nullptr;
}

// The decorative mark wins over any text: a frame with a title whose resolved graphic style is
// decorative is reported as Decorative, with no text.
PictureDescription picture_description(const Element& frame, const StyleSheet& sheet) {
    if (auto style_name = xml::attribute(frame.attributes, Namespace(Ns::Draw), "style-name")) {
        const auto resolved =
            style::resolve_style(sheet, StyleFamily(StyleFamilyTag::Graphic), *style_name);
        if (resolved->decorative == true) {
            return PictureDescription{PictureDescription::Kind::Decorative, {}};
        }
    }
    // The title comes first and the description stands in only when the title is missing or blank.
    for (std::string_view local : {"title", "desc"}) {
        if (auto text = first_svg_text(frame, local)) {
            return PictureDescription{PictureDescription::Kind::Text, std::move(*text)};
        }
    }
    return PictureDescription{};
}

// Marks the picture by giving its frame a graphic style with loext:decorative set. The style it
// had is copied or inherited from, not changed in place, since other frames may use it as well.
edit::EditResult set_decorative(Element& root, const edit::ContentPath& path, StyleSheet& sheet) {
    const Element* frame = picture_at(root, path);
    if (frame == nullptr) {
        return std::unexpected(edit::EditRefusal::NothingToEdit);
    }
    if (picture_description(*frame, sheet).kind == PictureDescription::Kind::Decorative) {
        return {};
    }
    // Every test that can fail comes before the one that may add a declaration to the root.
    // The new style goes into the automatic styles, where loext:decorative must read back.
    edit::ContentPath container_path;
    // The path stays empty when the root has no automatic styles yet.
    for (std::size_t i = 0; i < root.children.size(); ++i) {
        const Node& n = root.children[i];
        if (n.is_element() &&
            xml::has_name(n.as_element(), Namespace(Ns::Office), "automatic-styles")) {
            container_path.push_back(i);
            break;
        }
    }
    // Names in the draw and style namespaces are written further down, so both must be declared
    // already; loext is the one that may be added here.
    if (!format_detail::declares_all(root.attributes, {Ns::Draw, Ns::Style}) ||
        !prefix_stays(root, container_path, Ns::Loext) ||
        !ns::declare_namespace(root.attributes, Namespace(Ns::Loext))) {
        return std::unexpected(edit::EditRefusal::UndeclaredNamespace);
    }

    const auto frame_style = xml::attribute(frame->attributes, Namespace(Ns::Draw), "style-name");
    // An automatic style of the frame is cloned with its properties. Its name is taken off,
    // because the copy is a different style and gets its name from find_or_add_automatic_style.
    std::optional<Element> candidate;
    if (frame_style) {
        if (const Element* container = format::find_automatic_styles(root)) {
            for (const Node& n : container->children) {
                if (!n.is_element()) {
                    continue;
                }
                const Element& s = n.as_element();
                if (xml::has_name(s, Namespace(Ns::Style), "style") &&
                    xml::attribute(s.attributes, Namespace(Ns::Style), "family") ==
                        std::string_view("graphic") &&
                    xml::attribute(s.attributes, Namespace(Ns::Style), "name") == frame_style) {
                    candidate = xml::clone_element(s);
                    edit::take_attribute(*candidate, Namespace(Ns::Style), "name");
                    break;
                }
            }
        }
    }
    // No automatic style matches, so the frame uses a style kept elsewhere or none. A fresh style
    // then names the old one as its parent, which keeps the rest of the look: a frame styled
    // "Graphics" gets a style with parent "Graphics" plus the mark.
    if (!candidate) {
        candidate = xml::new_element(declared_name(root.attributes, Ns::Style, "style"));
        candidate->attributes.push_back(
            declared_attribute(root.attributes, Ns::Style, "family", "graphic"));
        if (frame_style) {
            candidate->attributes.push_back(declared_attribute(
                root.attributes, Ns::Style, "parent-style-name", std::string(*frame_style)));
        }
    }
    Element* properties = xml::find_child(*candidate, Namespace(Ns::Style), "graphic-properties");
    if (properties == nullptr) {
        xml::append_child(*candidate, xml::new_element(declared_name(root.attributes, Ns::Style,
                                                                     "graphic-properties")));
        // The element was moved into the tree, so the pointer has to be taken from its new place.
        properties = &candidate->children.back().as_element();
    }
    format_detail::set_attribute_by_local(
        *properties, declared_name(root.attributes, Ns::Loext, "decorative"), "true");

    auto named = format::find_or_add_automatic_style(root, sheet, std::move(*candidate),
                                                     StyleFamily(StyleFamilyTag::Graphic), "gr");
    // Looked up again because `frame` points to const. The new style is appended only after the
    // frame has its name: adding to the root could upset both this pointer and the index path.
    Element* target = picture_at(root, path);
    format_detail::set_attribute_by_local(
        *target, declared_name(root.attributes, Ns::Draw, "style-name"), std::move(named.name));
    format_detail::append_new_style(root, std::move(named.new_style));
    return {};
}

// Writes the title as a child of the frame, replacing the first one or inserting a new one. A text
// with nothing left after cleaning gives a title without content, which picture_description passes
// over in favour of the description.
edit::EditResult set_title(Element& root, const edit::ContentPath& path, std::string_view text) {
    // Tested before the namespace is declared, so a refused call leaves the root as it was.
    if (picture_at(root, path) == nullptr) {
        return std::unexpected(edit::EditRefusal::NothingToEdit);
    }
    if (!prefix_stays(root, path, Ns::Svg) ||
        !ns::declare_namespace(root.attributes, Namespace(Ns::Svg))) {
        return std::unexpected(edit::EditRefusal::UndeclaredNamespace);
    }
    Element* frame = picture_at(root, path);
    Element title = xml::new_element(declared_name(root.attributes, Ns::Svg, "title"));
    title.empty = false;
    std::string clean = edit::sanitize_text(text);
    if (!clean.empty()) {
        xml::append_child(title, Node::make_text(std::move(clean)));
    }

    auto& children = frame->children;
    // Replacing the node in place keeps its position among the children; the attributes of the old
    // title go with it.
    for (Node& n : children) {
        if (n.is_element() && xml::has_name(n.as_element(), Namespace(Ns::Svg), "title")) {
            n = Node::make_element(std::move(title));
            return {};
        }
    }
    // OpenDocument wants the title after the image but before the description and the contour.
    // With children image, desc the result is image, title, desc; with none of the three names
    // present it goes to the end.
    auto at = children.end();
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->is_element() &&
            (xml::has_name(it->as_element(), Namespace(Ns::Svg), "desc") ||
             xml::has_name(it->as_element(), Namespace(Ns::Draw), "contour-path") ||
             xml::has_name(it->as_element(), Namespace(Ns::Draw), "contour-polygon"))) {
            at = it;
            break;
        }
    }
    children.insert(at, Node::make_element(std::move(title)));
    // The insertion goes straight into the vector and not through xml::append_child, so the flag
    // is set by hand.
    frame->empty = false;
    return {};
}

} // namespace lumo::edit::figure
