#pragma once
// Shared pieces of the random-edit tests and of the fuzzing drivers under tools/fuzz-core:
// reading a document's parts, slicing text, the invariants every edited tree must keep, and
// finding elements by path.

#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/xml.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

namespace invariant_test {

using lumo::Attribute;
using lumo::Element;
using lumo::Node;
using lumo::NodeKind;
using lumo::edit::ContentPath;

// --- reading ---

inline std::string read_zip_entry(const std::string& path, const char* entry) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return {};
    }
    std::string bytes;
    zip_stat_t stat;
    if (zip_stat(archive, entry, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, entry, 0)) {
            bytes.resize(stat.size);
            const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
            bytes.resize(read < 0 ? 0 : static_cast<std::size_t>(read));
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// --- text ---

// The characters [from, to) of UTF-8 text.
inline std::string chars(std::string_view s, std::size_t from, std::size_t to) {
    const std::size_t a = utf8::byte_offset(s, from);
    const std::size_t b = std::max(a, utf8::byte_offset(s, to));
    return std::string(s.substr(a, b - a));
}

// --- invariants ---

inline bool valid_xml_text(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const utf8::Decoded d = utf8::decode_at(s, i);
        const char32_t cp = d.scalar;
        if (!d.valid || (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE ||
            cp == 0xFFFF) {
            return false;
        }
        i += d.length;
    }
    return true;
}

// Returns a description of the first broken invariant, or an empty string. A fragment is not
// written alone (it declares no prefixes), so it skips the read-back.
inline std::string tree_fault(const Element& root, bool read_back = true) {
    std::vector<const Element*> stack{&root};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        if (e->empty && !e->children.empty()) {
            return "element with children keeps the empty mark: " + e->name.local;
        }
        for (const Attribute& a : e->attributes) {
            if (!valid_xml_text(a.value)) {
                return "forbidden character in an attribute of " + e->name.local;
            }
        }
        for (std::size_t i = 0; i < e->children.size(); ++i) {
            const Node& n = e->children[i];
            if (n.is_element()) {
                stack.push_back(&n.as_element());
                continue;
            }
            if (!valid_xml_text(n.text)) {
                return "forbidden character in " + e->name.local;
            }
            if (n.kind == NodeKind::Text) {
                if (n.text.empty()) {
                    return "empty text node in " + e->name.local;
                }
                if (i > 0 && e->children[i - 1].kind == NodeKind::Text) {
                    return "adjacent text nodes in " + e->name.local;
                }
            }
            if (n.kind == NodeKind::CData && n.text.find("]]>") != std::string::npos) {
                return "unwritable CDATA in " + e->name.local;
            }
        }
    }
    if (!read_back) {
        return {};
    }
    std::string written(lumo::xml::XML_DECLARATION);
    lumo::xml::write_xml(written, root);
    auto reread = lumo::xml::parse_xml(written, "content.xml");
    if (!reread) {
        return "written tree does not read back";
    }
    if (!lumo::xml::elements_equal(*reread, root)) {
        return "written tree reads back different";
    }
    return {};
}

// What a save of a document with this content (and these styles) reports: empty when the package
// builds and every rewritten part reads back equal, else the save's error text.
inline std::string save_fault(const Element& content, const Element* styles = nullptr) {
    lumo::Document document;
    document.content = lumo::xml::clone_element(content);
    if (styles != nullptr) {
        document.styles = lumo::xml::clone_element(*styles);
    }
    auto saved = lumo::package::save_to_bytes(document);
    return saved ? std::string() : lumo::package::describe_error(saved.error());
}

// --- paths ---

using lumo::xml::element_at;

// Visits every element below `from` in document order with its path from `from`; stops when
// `visit` returns false.
template <class Visit>
void for_each_element_path(const Element& from, Visit&& visit) {
    ContentPath path;
    lumo::xml::walk(
        from,
        [&](const Node& child, std::size_t index) {
            if (!child.is_element()) {
                return lumo::xml::Walk::Over;
            }
            path.push_back(index);
            if (!visit(child.as_element(), static_cast<const ContentPath&>(path))) {
                return lumo::xml::Walk::Stop;
            }
            return lumo::xml::Walk::Into;
        },
        [&](const Element&) { path.pop_back(); });
}

// Paths from `from` of the first `limit` elements below it that `wanted` accepts, in document
// order.
template <class Wanted>
std::vector<ContentPath> element_paths(const Element& from, Wanted&& wanted,
                                       std::size_t limit = SIZE_MAX) {
    std::vector<ContentPath> out;
    if (limit == 0) {
        return out;
    }
    for_each_element_path(from, [&](const Element& e, const ContentPath& path) {
        if (wanted(e)) {
            out.push_back(path);
        }
        return out.size() < limit;
    });
    return out;
}

} // namespace invariant_test
