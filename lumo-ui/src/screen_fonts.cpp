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

} // namespace

std::string fallback_name(std::size_t n) {
    return "machine fallback " + std::to_string(n);
}

DocumentScan scan_document(std::span<const Element* const> roots) {
    DocumentScan scan;
    // A long document repeats a few hundred characters millions of times: each is kept once.
    std::array<bool, 0x80> ascii{};
    std::vector<bool> met(0x110000);
    auto add_text = [&](std::string_view text) {
        for (std::size_t pos = 0; pos < text.size();) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte < 0x80) {
                ascii[byte] = true;
                ++pos;
                continue;
            }
            const utf8::Decoded d = utf8::decode_at(text, pos);
            pos += d.valid ? d.length : 1;
            if (d.scalar < met.size()) {
                met[d.scalar] = true;
            }
        }
    };
    // One walk in document order; the text of notes is not the text of the page, nor what
    // stands inside a space, tab or line break. Names are compared as the interned names they
    // are: the walk meets every element and attribute of the document.
    const Name s_name("s");
    const Name tab_name("tab");
    const Name line_break_name("line-break");
    const Name note_name("note");
    const Name font_face_name("font-face");
    const Name bullet_style_name("list-level-style-bullet");
    const Name name_name("name");
    const Name font_family_name("font-family");
    const Name font_name_name("font-name");
    const Name bullet_char_name("bullet-char");
    auto mutes = [&](const Element& e) {
        return e.name.ns.tag == Ns::Text &&
               (e.name.local == s_name || e.name.local == tab_name ||
                e.name.local == line_break_name || e.name.local == note_name);
    };
    std::size_t muted = 0; // elements the walk is in whose text is not the page's
    auto visit = [&](const Element& e) {
        const bool font_face = e.name.ns.tag == Ns::Style && e.name.local == font_face_name;
        const bool bullet_style = e.name.ns.tag == Ns::Text && e.name.local == bullet_style_name;
        // The first of each attribute holds, as an attribute lookup finds it.
        const std::string* style_name = nullptr;
        const std::string* svg_font_family = nullptr;
        const std::string* bullet_char = nullptr;
        const std::string* font_name = nullptr;
        const std::string* fo_font_family = nullptr;
        for (const Attribute& a : e.attributes) {
            const Ns tag = a.name.ns.tag;
            const Name local = a.name.local;
            if (tag == Ns::Style) {
                if (local == font_name_name) {
                    font_name = font_name != nullptr ? font_name : &a.value;
                } else if (local == name_name) {
                    style_name = style_name != nullptr ? style_name : &a.value;
                }
            } else if (tag == Ns::Fo) {
                if (local == font_family_name) {
                    fo_font_family = fo_font_family != nullptr ? fo_font_family : &a.value;
                }
            } else if (tag == Ns::Svg) {
                if (local == font_family_name) {
                    svg_font_family = svg_font_family != nullptr ? svg_font_family : &a.value;
                }
            } else if (tag == Ns::Text) {
                if (local == bullet_char_name) {
                    bullet_char = bullet_char != nullptr ? bullet_char : &a.value;
                }
            }
        }
        if (font_face && style_name != nullptr) {
            scan.declarations[*style_name] =
                strip_apostrophes(svg_font_family != nullptr ? *svg_font_family : *style_name);
        }
        // Bullets are shown as text: their characters are looked for like the body's.
        if (bullet_style && bullet_char != nullptr) {
            add_text(*bullet_char);
        }
        if (font_name != nullptr) {
            scan.used.insert(strip_apostrophes(*font_name));
            scan.font_names.emplace(*font_name);
        }
        if (fo_font_family != nullptr) {
            scan.used.insert(strip_apostrophes(*fo_font_family));
        }
        if (muted == 0 && e.name.ns.tag == Ns::Text) {
            if (e.name.local == s_name) {
                if (xml::space_count(e) > 0) {
                    ascii[' '] = true;
                }
            } else if (e.name.local == tab_name) {
                ascii['\t'] = true;
            } else if (e.name.local == line_break_name) {
                ascii['\n'] = true;
            }
        }
        if (mutes(e)) {
            ++muted;
        }
    };
    for (const Element* root : roots) {
        if (root == nullptr) {
            continue;
        }
        muted = 0;
        visit(*root);
        xml::walk(
            *root,
            [&](const Node& node, std::size_t) {
                if (node.is_element()) {
                    visit(node.as_element());
                } else if (muted == 0 &&
                           (node.kind == NodeKind::Text || node.kind == NodeKind::CData)) {
                    add_text(node.text);
                }
            },
            [&](const Element& e) {
                if (mutes(e)) {
                    --muted;
                }
            });
    }
    for (char32_t c = 0; c < ascii.size(); ++c) {
        if (ascii[c]) {
            scan.chars.push_back(c);
        }
    }
    for (char32_t c = 0x80; c < met.size(); ++c) {
        if (met[c]) {
            scan.chars.push_back(c);
        }
    }
    return scan;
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
    // The font names used and declared, then the families they stand for; the characters the
    // document holds, for the fallbacks below.
    const DocumentScan scan = scan_document(roots);
    std::set<std::string> families;
    for (const std::string& name : scan.used) {
        auto it = scan.declarations.find(name);
        families.insert(it != scan.declarations.end() ? it->second : name);
    }
    // The families style resolution gives the style:font-name values.
    if (sheet != nullptr) {
        for (const std::string& name : scan.font_names) {
            auto decl = sheet->font_declarations.find(name);
            families.insert(decl != sheet->font_declarations.end() ? decl->second : name);
        }
    }
    const std::vector<char32_t>& chars = scan.chars;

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
    // A fallback is the face the PDF export takes for the character: the first that has it and
    // may be embedded, in the same order, so the screen shows what the PDF will (a face of
    // colour bitmaps, which neither can draw, is passed over). When no face may be embedded, the
    // first that has the character still shows it.
    std::map<fonts::FaceId, bool> usable;
    auto embeddable = [&](fonts::FaceId id) {
        auto [it, added] = usable.try_emplace(id, false);
        if (added) {
            const std::optional<text::FontData> data = reader.data(id);
            it->second = data && fonts::embeddable_face(data->bytes, data->index);
        }
        return it->second;
    };
    for (char32_t c : chars) {
        if (is_white_space_or_control(c) || covered(c)) {
            continue;
        }
        std::optional<fonts::FaceId> taken;
        std::optional<fonts::FaceId> first;
        auto consider = [&](fonts::FaceId id) {
            if (!fonts::installed_face_has_char(set, id, c)) {
                return false;
            }
            if (!first) {
                first = id;
            }
            if (embeddable(id)) {
                taken = id;
            }
            return taken.has_value();
        };
        for (fonts::FamilyKind generic : {fonts::FamilyKind::SansSerif, fonts::FamilyKind::Serif,
                                          fonts::FamilyKind::Monospace}) {
            std::array<fonts::FamilyQuery, 1> q{fonts::FamilyQuery{generic, {}}};
            auto face = set.query(q, 400, fonts::FontStretch::Normal, fonts::FontStyle::Normal);
            if (face && consider(*face)) {
                break;
            }
        }
        for (std::size_t i = 0; !taken && i < set.faces.size(); ++i) {
            consider(set.faces[i].id);
        }
        if (!taken) {
            taken = first;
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
