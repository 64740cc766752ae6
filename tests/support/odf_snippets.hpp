#pragma once
// Documents for tests, made from ODF snippets: the namespace declarations a content document
// usually has, a content document around a body and its automatic styles (with a styles part
// when asked), and a temporary folder that goes away with the test.

#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "odf_namespaces.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace odf_test {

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

// `text` parsed as the part `part_name`; a failure fails the test and gives an empty element.
inline lumo::Element parse_or_fail(std::string_view text, std::string_view part_name) {
    auto parsed = lumo::xml::parse_xml(text, part_name);
    EXPECT_TRUE(parsed.has_value()) << text;
    if (!parsed) {
        return lumo::Element{};
    }
    return std::move(*parsed);
}

// A document: content.xml around `body` (the children of office:text) and `automatic` (the
// children of office:automatic-styles, none for no such element); styles.xml only when `common`
// (children of office:styles) or `styles_automatic` is given; the style sheet of both.
inline lumo::Document make_document(std::string_view body,
                                    std::optional<std::string_view> automatic = std::nullopt,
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
    lumo::Document document;
    document.content = parse_or_fail(content, "content.xml");
    if (common || styles_automatic) {
        std::string s = "<office:document-styles";
        s += NAMESPACES;
        s += "><office:styles>";
        s += common.value_or("");
        s += "</office:styles><office:automatic-styles>";
        s += styles_automatic.value_or("");
        s += "</office:automatic-styles></office:document-styles>";
        document.styles = parse_or_fail(s, "styles.xml");
    }
    document.sheet = lumo::style::build_style_sheet(document.styles ? &*document.styles : nullptr,
                                                    document.content);
    return document;
}

// The children of an element as written.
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

// A document made as above, with the views its tests look through.
struct Doc {
    lumo::Document document;
    lumo::Element& root = document.content;
    std::optional<lumo::Element>& styles = document.styles;
    lumo::StyleSheet& sheet = document.sheet;

    Doc(std::optional<std::string_view> automatic, std::string_view body,
        std::optional<std::string_view> common = std::nullopt,
        std::optional<std::string_view> styles_automatic = std::nullopt,
        std::string_view namespaces = NAMESPACES)
        : document(make_document(body, automatic, common, styles_automatic, namespaces)) {}
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    const lumo::Element* styles_root() const { return styles ? &*styles : nullptr; }

    // The path of office:text's child `index` (office:body moves when the container is made).
    lumo::edit::ContentPath body_path(std::initializer_list<std::size_t> rest = {}) const {
        lumo::edit::ContentPath path = *lumo::edit::body_text_path(root);
        path.insert(path.end(), rest.begin(), rest.end());
        return path;
    }

    const lumo::Element& text() const { return *lumo::edit::body_text(root); }
    lumo::Element& text() { return *lumo::edit::body_text(root); }

    // The children of office:text as written.
    std::string body() const { return inner(text()); }
    // The children of office:automatic-styles as written; "none" when there is no container.
    std::string automatic() const {
        const lumo::Element* container = lumo::edit::format::find_automatic_styles(root);
        return container ? inner(*container) : std::string("none");
    }

    // The content tree, written and read again, is the tree in memory.
    void expect_reads_back() const {
        std::string out;
        lumo::xml::write_xml(out, root);
        auto again = lumo::xml::parse_xml(out, "content.xml");
        ASSERT_TRUE(again.has_value()) << out;
        EXPECT_TRUE(lumo::xml::elements_equal(*again, root)) << out;
    }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(std::string_view name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// The whole of a file's bytes; empty when it cannot be read.
inline std::string file_contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces a file's bytes with `text`.
inline void put_file(const std::filesystem::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace odf_test
