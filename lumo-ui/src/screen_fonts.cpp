#include "screen_fonts_internal.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace lumo::screen_fonts {
namespace {

std::string strip_apostrophes(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && s[b] == '\'') {
        ++b;
    }
    while (e > b && s[e - 1] == '\'') {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

bool is_white_space_or_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x20 || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Reads faces once per call: the four styles of a family, and fallbacks, often share a file.
class FaceReader {
  public:
    explicit FaceReader(const fonts::SystemFontSet& set) : set_(set) {}

    std::optional<text::FontData> data(fonts::FaceId id) {
        const fonts::FaceInfo* face = set_.face(id);
        if (face == nullptr) {
            return std::nullopt;
        }
        if (face->memory) {
            return text::FontData{face->memory, face->index};
        }
        auto it = files_.find(face->path);
        if (it == files_.end()) {
            auto bytes = fonts::read_font_file(face->path);
            it = files_.emplace(face->path, bytes ? *bytes : nullptr).first;
        }
        if (!it->second) {
            return std::nullopt;
        }
        return text::FontData{it->second, face->index};
    }

  private:
    const fonts::SystemFontSet& set_;
    std::map<std::string, fonts::FontBytes> files_;
};

// The families style resolution gives the style:font-name values met under `root`.
void add_resolved_families(const Element& root, const StyleSheet& sheet,
                           std::set<std::string>& families) {
    std::vector<const Element*> stack{&root};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        if (auto v = xml::attribute(e->attributes, Ns::Style, "font-name")) {
            auto decl = sheet.font_declarations.find(std::string(*v));
            families.insert(decl != sheet.font_declarations.end() ? decl->second : std::string(*v));
        }
        for (const Node& child : e->children) {
            if (child.is_element()) {
                stack.push_back(&child.as_element());
            }
        }
    }
}

} // namespace

std::string fallback_name(std::size_t n) {
    return "machine fallback " + std::to_string(n);
}

void collect_font_names(const Element& element, std::set<std::string>& used,
                        FontDeclarations& declarations) {
    std::vector<const Element*> stack{&element};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        if (xml::has_name(*e, Ns::Style, "font-face")) {
            if (auto name = xml::attribute(e->attributes, Ns::Style, "name")) {
                auto family = xml::attribute(e->attributes, Ns::Svg, "font-family");
                declarations[std::string(*name)] = strip_apostrophes(family ? *family : *name);
            }
        }
        if (auto v = xml::attribute(e->attributes, Ns::Style, "font-name")) {
            used.insert(strip_apostrophes(*v));
        }
        if (auto v = xml::attribute(e->attributes, Ns::Fo, "font-family")) {
            used.insert(strip_apostrophes(*v));
        }
        // Children in document order: pushed in reverse.
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) {
            if (it->is_element()) {
                stack.push_back(&it->as_element());
            }
        }
    }
}

DocumentChars::DocumentChars(std::span<const Element* const> roots) : roots_(roots) {}

std::optional<char32_t> DocumentChars::next_document_char() {
    while (true) {
        if (!loaded_) {
            if (root_ >= roots_.size()) {
                return std::nullopt;
            }
            text_.clear();
            if (roots_[root_] != nullptr) {
                xml::append_text_content(*roots_[root_], text_);
            }
            pos_ = 0;
            loaded_ = true;
        }
        if (pos_ < text_.size()) {
            const utf8::Decoded d = utf8::decode_at(text_, pos_);
            pos_ += d.valid ? d.length : 1;
            return d.scalar;
        }
        loaded_ = false;
        ++root_;
    }
}

std::optional<text::FontData> face_font_data(const fonts::SystemFontSet& set, fonts::FaceId id) {
    auto data = fonts::read_face(set, id);
    if (!data) {
        return std::nullopt;
    }
    return text::FontData{data->bytes, data->index};
}

ScreenFontSet register_document_fonts(std::span<const Element* const> roots) {
    return register_document_fonts(roots, fonts::system_fonts(), text::default_font_definitions());
}

ScreenFontSet register_document_fonts(std::span<const Element* const> roots,
                                      const StyleSheet& sheet) {
    return register_document_fonts(roots, fonts::system_fonts(), text::default_font_definitions(),
                                   &sheet);
}

ScreenFontSet register_document_fonts(std::span<const Element* const> roots,
                                      const fonts::SystemFontSet& set,
                                      text::FontDefinitions defaults, const StyleSheet* sheet) {
    // The font names used and declared, then the families they stand for.
    std::set<std::string> used;
    FontDeclarations declarations;
    for (const Element* root : roots) {
        if (root != nullptr) {
            collect_font_names(*root, used, declarations);
        }
    }
    std::set<std::string> families;
    for (const std::string& name : used) {
        auto it = declarations.find(name);
        families.insert(it != declarations.end() ? it->second : name);
    }
    if (sheet != nullptr) {
        for (const Element* root : roots) {
            if (root != nullptr) {
                add_resolved_families(*root, *sheet, families);
            }
        }
    }

    // The characters the document holds, for the fallbacks below.
    std::set<char32_t> chars;
    DocumentChars walk(roots);
    while (auto c = walk.next_document_char()) {
        chars.insert(*c);
    }

    // The default definitions, and their proportional list that every family falls back on.
    ScreenFontSet defs = std::move(defaults);
    std::vector<std::string> proportional;
    if (auto it = defs.families.find(text::FontFamily::proportional()); it != defs.families.end()) {
        proportional = it->second;
    }

    // Each family in four styles.
    FaceReader reader(set);
    struct StyleRow {
        std::uint16_t weight;
        fonts::FontStyle style;
    };
    constexpr std::array<StyleRow, 4> styles = {{{400, fonts::FontStyle::Normal},
                                                 {700, fonts::FontStyle::Normal},
                                                 {400, fonts::FontStyle::Italic},
                                                 {700, fonts::FontStyle::Italic}}};
    for (const std::string& family : families) {
        std::vector<fonts::FamilyQuery> chain = fonts::font_substitutes(family);
        chain.insert(chain.begin(), fonts::FamilyQuery::named(family));
        for (std::size_t s = 0; s < styles.size(); ++s) {
            std::string name = family + std::string(STYLE_SUFFIXES[s]);
            std::vector<std::string> list;
            auto face =
                set.query(chain, styles[s].weight, fonts::FontStretch::Normal, styles[s].style);
            if (face) {
                if (auto data = reader.data(*face)) {
                    defs.font_data[name] = std::move(*data);
                    list.push_back(name);
                }
            }
            list.insert(list.end(), proportional.begin(), proportional.end());
            defs.families[text::FontFamily::named(name)] = std::move(list);
        }
    }

    // Fallback faces for characters that nothing registered covers.
    std::vector<std::string> fallbacks;
    auto covered = [&](char32_t c) {
        // Each distinct face is asked once, however many names it is registered under.
        std::vector<const text::FontData*> seen;
        for (const auto& [name, data] : defs.font_data) {
            if (!data.bytes) {
                continue;
            }
            bool again = std::any_of(seen.begin(), seen.end(), [&](const text::FontData* d) {
                return d->bytes == data.bytes && d->index == data.index;
            });
            if (again) {
                continue;
            }
            seen.push_back(&data);
            if (fonts::face_has_char(*data.bytes, data.index, c)) {
                return true;
            }
        }
        return false;
    };
    for (char32_t c : chars) {
        if (is_white_space_or_control(c) || covered(c)) {
            continue;
        }
        std::optional<fonts::FaceId> taken;
        for (fonts::FamilyKind generic : {fonts::FamilyKind::SansSerif, fonts::FamilyKind::Serif,
                                          fonts::FamilyKind::Monospace}) {
            std::array<fonts::FamilyQuery, 1> q{fonts::FamilyQuery{generic, {}}};
            auto face = set.query(q, 400, fonts::FontStretch::Normal, fonts::FontStyle::Normal);
            if (face && fonts::installed_face_has_char(set, *face, c)) {
                taken = face;
                break;
            }
        }
        for (std::size_t i = 0; !taken && i < set.faces.size(); ++i) {
            if (fonts::installed_face_has_char(set, set.faces[i].id, c)) {
                taken = set.faces[i].id;
            }
        }
        if (!taken) {
            continue;
        }
        if (auto data = reader.data(*taken)) {
            std::string name = fallback_name(fallbacks.size());
            defs.font_data[name] = std::move(*data);
            fallbacks.push_back(std::move(name));
        }
    }

    // Every family tries the fallbacks last.
    for (auto& [family, list] : defs.families) {
        list.insert(list.end(), fallbacks.begin(), fallbacks.end());
    }
    return defs;
}

} // namespace lumo::screen_fonts
