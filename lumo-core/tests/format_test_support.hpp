#pragma once
// Shared set-up of the formatting, block and picture tests: a content document built from an
// automatic-styles snippet and a body snippet, its style sheet, the character-format pipeline
// the editing bridge runs for one paragraph, and the checks every edit must pass.

#include "edit_test_support.hpp"
#include "invariant_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace format_test {

inline constexpr std::string_view NAMESPACES =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

using edit_test::parse_or_fail;

// The declarations without the one of `prefix`.
inline std::string namespaces_without(std::string_view prefix) {
    std::string out(NAMESPACES);
    const std::string key = " xmlns:" + std::string(prefix) + "=\"";
    const auto at = out.find(key);
    if (at != std::string::npos) {
        const auto end = out.find('"', at + key.size());
        out.erase(at, end + 1 - at);
    }
    return out;
}

// The first element of `snippet`, parsed with the declarations in scope.
inline lumo::Element parse_element(std::string_view snippet) {
    return edit_test::parse(snippet, NAMESPACES);
}

struct Doc {
    lumo::Element root;
    std::optional<lumo::Element> styles;
    lumo::StyleSheet sheet;

    // `automatic`: children of office:automatic-styles, or none for no such element.
    // `body`: children of office:text. `common`: children of styles.xml's office:styles.
    // `styles_automatic`: children of styles.xml's office:automatic-styles.
    Doc(std::optional<std::string_view> automatic, std::string_view body,
        std::optional<std::string_view> common = std::nullopt,
        std::optional<std::string_view> styles_automatic = std::nullopt,
        std::string_view namespaces = NAMESPACES) {
        std::string content = "<office:document-content";
        content += namespaces;
        content += ">";
        if (automatic) {
            content += "<office:automatic-styles>";
            content += *automatic;
            content += "</office:automatic-styles>";
        }
        content += "<office:body><office:text>";
        content += body;
        content += "</office:text></office:body></office:document-content>";
        root = parse_or_fail(content, "content.xml");
        if (common || styles_automatic) {
            std::string s = "<office:document-styles";
            s += NAMESPACES;
            s += "><office:styles>";
            s += common.value_or("");
            s += "</office:styles><office:automatic-styles>";
            s += styles_automatic.value_or("");
            s += "</office:automatic-styles></office:document-styles>";
            styles = parse_or_fail(s, "styles.xml");
        }
        sheet = lumo::style::build_style_sheet(styles ? &*styles : nullptr, root);
    }

    const lumo::Element* styles_root() const { return styles ? &*styles : nullptr; }

    // The path of office:text's child `index` (office:body moves when the container is made).
    lumo::edit::ContentPath body_path(std::initializer_list<std::size_t> rest = {}) const {
        lumo::edit::ContentPath path = *lumo::edit::body_text_path(root);
        path.insert(path.end(), rest.begin(), rest.end());
        return path;
    }

    const lumo::Element& text() const {
        const auto path = *lumo::edit::body_text_path(root);
        return root.children[path[0]].as_element().children[path[1]].as_element();
    }
    lumo::Element& text() {
        const auto path = *lumo::edit::body_text_path(root);
        return root.children[path[0]].as_element().children[path[1]].as_element();
    }

    // The children of office:text as written.
    std::string body() const { return inner(text()); }
    // The children of office:automatic-styles as written; "none" when there is no container.
    std::string automatic() const {
        const lumo::Element* container = lumo::edit::format::find_automatic_styles(root);
        return container ? inner(*container) : std::string("none");
    }

    static std::string inner(const lumo::Element& e) {
        std::string out;
        lumo::xml::write_xml(out, e);
        const auto open = out.find('>');
        const auto close = out.rfind("</");
        if (e.empty && e.children.empty()) {
            return {};
        }
        return out.substr(open + 1, close - open - 1);
    }
};

// What the editing bridge does for a character format over [from, to) of one paragraph.
inline void toggle_format(Doc& doc, const lumo::edit::ContentPath& path, std::size_t from,
                          std::size_t to, lumo::edit::format::CharFormat format, bool on) {
    using namespace lumo;
    Node* node = &doc.root.children[path[0]];
    for (std::size_t k = 1; k < path.size(); ++k) {
        node = &node->as_element().children[path[k]];
    }
    Element& paragraph = node->as_element();
    const std::size_t n = edit::char_count(paragraph);
    const std::size_t end = std::min(to, n);
    const std::size_t start = std::min(from, end);
    if (start == end) {
        return;
    }
    Element copy = xml::clone_element(paragraph);
    edit::format::split_runs_at(copy, start);
    edit::format::split_runs_at(copy, end);
    std::set<edit::ContentPath> selected;
    for (const edit::TextRun& run : edit::paragraph_runs(copy)) {
        if (run.length > 0 ? (start <= run.start && run.start + run.length <= end)
                           : (start < run.start && run.start < end)) {
            selected.insert(run.path);
        }
    }
    std::string prefix = copy.name.prefix.value_or("");
    edit::format::FormatContext context{
        .root_attributes = xml::clone_attributes(doc.root.attributes),
        .prefix = prefix,
        .sheet = doc.sheet,
        .format = format,
        .on = on,
        .selected = std::move(selected),
        .known_text_styles = edit::format::known_text_styles(doc.root),
        .new_styles = {},
    };
    const bool inherited = edit::format::paragraph_format_value(copy, format, doc.sheet);
    edit::ContentPath leaf;
    edit::format::apply_char_format(context, copy, leaf, inherited);
    edit::normalize_paragraph(copy);
    paragraph = std::move(copy);
    edit::format::append_automatic_styles(doc.root, std::move(context.new_styles));
}

// No element that holds children keeps the empty-element mark; no text node is empty, stands
// beside another or holds a character XML forbids; the tree reads back from its writing as it is.
inline void expect_sound(const lumo::Element& root) {
    EXPECT_EQ(invariant_test::tree_fault(root), "");
}

} // namespace format_test
