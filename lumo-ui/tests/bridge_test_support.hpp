#pragma once
// A small open document for the editing bridge's tests: content built from an automatic-styles
// snippet and a body snippet, its style sheet and history, and the checks every edit must pass.

#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/edit.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge_test {

inline constexpr std::string_view NAMESPACES =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// The declarations without the one of `prefix`.
inline std::string namespaces_without(std::string_view prefix) {
    std::string out(NAMESPACES);
    const std::string key = " xmlns:" + std::string(prefix) + "=\"";
    const auto at = out.find(key);
    const auto end = out.find('"', at + key.size());
    out.erase(at, end + 1 - at);
    return out;
}

inline std::string inner(const lumo::Element& e) {
    std::string out;
    lumo::xml::write_xml(out, e);
    if (e.children.empty()) {
        return {};
    }
    const auto open = out.find('>');
    const auto close = out.rfind("</");
    return out.substr(open + 1, close - open - 1);
}

struct Doc {
    lumo::Document document;
    lumo::EditHistory history;

    // `automatic`: children of office:automatic-styles, or none for no such element.
    explicit Doc(std::string_view body, std::optional<std::string_view> automatic = std::nullopt,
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
        auto parsed = lumo::xml::parse_xml(content, "content.xml");
        EXPECT_TRUE(parsed.has_value()) << content;
        if (parsed) {
            document.content = std::move(*parsed);
        }
        document.sheet = lumo::style::build_style_sheet(nullptr, document.content);
    }

    lumo::edit::EditorModel model() {
        auto model = lumo::edit::make_editor_model(document, history);
        EXPECT_TRUE(model.has_value());
        return std::move(*model);
    }

    const lumo::Element& text() const {
        const auto path = *lumo::edit::body_text_path(document.content);
        return document.content.children[path[0]].as_element().children[path[1]].as_element();
    }

    // The children of office:text as written.
    std::string body() const { return inner(text()); }
    // The children of office:automatic-styles as written; "none" without the element.
    std::string automatic() const {
        const lumo::Element* container = lumo::format::find_automatic_styles(document.content);
        return container ? inner(*container) : std::string("none");
    }

    // The content tree, written and read again, is the tree in memory.
    void expect_reads_back() const {
        std::string out;
        lumo::xml::write_xml(out, document.content);
        auto again = lumo::xml::parse_xml(out, "content.xml");
        ASSERT_TRUE(again.has_value()) << out;
        EXPECT_TRUE(lumo::xml::elements_equal(*again, document.content)) << out;
    }
};

// A fragment of the given paragraph snippets, as a copy inside the program keeps it.
inline lumo::edit::CopiedFragment fragment(std::initializer_list<std::string_view> blocks) {
    std::vector<lumo::Element> elements;
    for (std::string_view block : blocks) {
        Doc holder{block};
        elements.push_back(lumo::xml::clone_element(holder.text().children[0].as_element()));
    }
    return lumo::edit::make_fragment(std::move(elements));
}

} // namespace bridge_test
