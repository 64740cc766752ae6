// Headings and body text.

#include "edit/format_tree.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/format.hpp"

#include <map>
#include <string>

namespace lumo::edit::block {
namespace {

using format_detail::declared_attribute;
using format_detail::declared_name;

// Brings a level into the range 1 to 10: 0 becomes 1 and 14 becomes 10. set_heading compares,
// styles and writes the clamped value.
std::uint8_t clamp_level(std::uint8_t level) {
    if (level == 0) {
        return 1;
    }
    return level > 10 ? 10 : level;
}

// The level a text:h stands at: text:outline-level, 1 when absent, unreadable or above 255.
std::uint64_t current_level(const Element& heading) {
    // A huge number is not clamped: 300 reads as 1. Values from 11 to 255 come back as they are,
    // so they never equal a clamped level and such a heading is rewritten.
    const auto level =
        xml::attribute_usize(heading.attributes, Namespace(Ns::Text), "outline-level");
    return level && *level <= 255 ? *level : 1;
}

} // namespace

// Builds a paragraph style without a style:name, since set_heading passes it on to
// find_or_add_automatic_style, which returns the name to use. Levels 4 to 10 share one look, 11pt
// bold.
Element heading_style_template(const std::vector<Attribute>& root_attributes, std::uint8_t level) {
    level = clamp_level(level);
    const char* size = level == 1 ? "18pt" : level == 2 ? "14pt" : level == 3 ? "12pt" : "11pt";
    Element style = xml::new_element(declared_name(root_attributes, Ns::Style, "style"));
    style.attributes.push_back(
        declared_attribute(root_attributes, Ns::Style, "family", "paragraph"));

    Element paragraph =
        xml::new_element(declared_name(root_attributes, Ns::Style, "paragraph-properties"));
    paragraph.attributes.push_back(
        declared_attribute(root_attributes, Ns::Fo, "margin-top", "0.423cm"));
    paragraph.attributes.push_back(
        declared_attribute(root_attributes, Ns::Fo, "margin-bottom", "0.212cm"));
    // Keeps a heading on the page of the paragraph that follows it.
    paragraph.attributes.push_back(
        declared_attribute(root_attributes, Ns::Fo, "keep-with-next", "always"));

    Element text = xml::new_element(declared_name(root_attributes, Ns::Style, "text-properties"));
    text.attributes.push_back(declared_attribute(root_attributes, Ns::Fo, "font-size", size));
    // ODF holds size and weight separately for Western, Asian and complex scripts, so each is set
    // three times; otherwise a heading in another script would keep its inherited look.
    text.attributes.push_back(
        declared_attribute(root_attributes, Ns::Style, "font-size-asian", size));
    text.attributes.push_back(
        declared_attribute(root_attributes, Ns::Style, "font-size-complex", size));
    text.attributes.push_back(declared_attribute(root_attributes, Ns::Fo, "font-weight", "bold"));
    text.attributes.push_back(
        declared_attribute(root_attributes, Ns::Style, "font-weight-asian", "bold"));
    text.attributes.push_back(
        declared_attribute(root_attributes, Ns::Style, "font-weight-complex", "bold"));

    // The ODF schema puts paragraph properties before text properties.
    xml::append_child(style, std::move(paragraph));
    xml::append_child(style, std::move(text));
    return style;
}

// Finds the paragraph style used most often directly in the body. No value means either that there
// is no body or that unstyled paragraphs are the most frequent; set_heading then writes no style
// name.
std::optional<std::string> body_style_name(const Element& root) {
    const auto body_path = edit::body_text_path(root);
    if (!body_path) {
        return std::nullopt;
    }
    const Element* body = xml::element_at(root, *body_path);
    if (body == nullptr) {
        return std::nullopt;
    }
    // Having no style is the smallest key: it wins only when nothing beats it.
    std::map<std::optional<std::string>, std::size_t> counts;
    // Only direct children count, so paragraphs inside lists, tables or sections have no say.
    for (const Node& n : body->children) {
        if (format_detail::is_text_element(n, "p")) {
            const auto name =
                xml::attribute(n.as_element().attributes, Namespace(Ns::Text), "style-name");
            ++counts[name ? std::optional<std::string>(std::string(*name)) : std::nullopt];
        }
    }
    std::optional<std::string> best;
    std::size_t best_count = 0;
    // With three unstyled paragraphs, three in "P1" and two in "P2", "P1" wins the tie.
    for (const auto& [name, count] : counts) { // ascending: a later equal count is greater
        if (count >= best_count) {
            best = name;
            best_count = count;
        }
    }
    return best;
}

edit::EditResult set_heading(Element& root, const edit::ContentPath& path, bool heading,
                             std::uint8_t level, StyleSheet& sheet) {
    const Element* block = xml::element_at(root, path);
    // The empty path leads to the root itself, so it has to be refused separately from a path that
    // leads nowhere.
    if (path.empty() || block == nullptr) {
        return std::unexpected(edit::EditRefusal::NothingToEdit);
    }
    const bool is_p = format_detail::is_text_element(*block, "p");
    const bool is_h = format_detail::is_text_element(*block, "h");
    if (!is_p && !is_h) {
        return std::unexpected(edit::EditRefusal::NothingToEdit);
    }
    level = clamp_level(level);
    // Body text that is already body text, or a heading already at this level, is left alone with
    // whatever style it has.
    if ((!heading && is_p) || (heading && is_h && current_level(*block) == level)) {
        return {};
    }
    // The last refusal comes before the first change, so a refused edit leaves the tree as it was.
    if (!format_detail::declares_all(root.attributes, {Ns::Text, Ns::Style, Ns::Fo})) {
        return std::unexpected(edit::EditRefusal::UndeclaredNamespace);
    }
    format_detail::declare_attribute_prefixes(root, {Ns::Text, Ns::Style, Ns::Fo});

    // The style is settled while the block still has its old name, so a heading being turned into
    // body text is not counted among the paragraphs.
    std::optional<std::string> style_name;
    std::optional<Element> new_style;
    if (heading) {
        if (auto existing = style::heading_style_name(sheet, level)) {
            style_name = std::string(*existing);
        } else {
            auto made = format::find_or_add_automatic_style(
                root, sheet, heading_style_template(root.attributes, level),
                StyleFamily(StyleFamilyTag::Paragraph), "P");
            style_name = std::move(made.name);
            new_style = std::move(made.new_style);
        }
    } else {
        style_name = body_style_name(root);
    }

    Element* element = xml::element_at(root, path);
    element->name = declared_name(root.attributes, Ns::Text, heading ? "h" : "p");
    // Both attributes go before either is written again, so neither appears twice and body text
    // keeps no outline level.
    format_detail::remove_attributes(*element, Namespace(Ns::Text), "outline-level");
    format_detail::remove_attributes(*element, Namespace(Ns::Text), "style-name");
    if (heading) {
        element->attributes.push_back(
            declared_attribute(root.attributes, Ns::Text, "outline-level", std::to_string(level)));
    }
    if (style_name) {
        element->attributes.push_back(
            declared_attribute(root.attributes, Ns::Text, "style-name", std::move(*style_name)));
    }
    // The names were built with the root's prefixes, which an element on the way down may bind
    // differently.
    edit::bind_names_at(root, path);
    // Comes last because adding the style to the tree can shift the child indices in `path`.
    format_detail::append_new_style(root, std::move(new_style));
    return {};
}

} // namespace lumo::edit::block
