#include "screen_fonts_internal.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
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

namespace {

// The names the scan looks for, interned once: the walk meets every element and attribute of the
// document and compares them by address.
struct ScanNames {
    Name s{"s"};
    Name tab{"tab"};
    Name line_break{"line-break"};
    Name note{"note"};
    Name font_face{"font-face"};
    Name bullet_style{"list-level-style-bullet"};
    Name name{"name"};
    Name font_family{"font-family"};
    Name font_name{"font-name"};
    Name bullet_char{"bullet-char"};
};

constexpr std::size_t CODE_POINTS = 0x110000;

// What a walk over a run of the document finds. Runs are joined in document order, so the last
// declaration of a name holds as in one walk.
struct PartialScan {
    std::set<std::string> used;
    std::set<std::string> font_names;
    std::vector<std::pair<std::string, std::string>> declarations;
    std::array<bool, 0x80> ascii{};
    // One bit per code point from U+0080 on: a long document repeats a few hundred characters
    // millions of times, each kept once.
    std::vector<std::uint64_t> met = std::vector<std::uint64_t>(CODE_POINTS / 64);
};

class Scanner {
  public:
    Scanner(const ScanNames& names, PartialScan& out) : names_(names), out_(&out) {}

    void retarget(PartialScan& out) { out_ = &out; }
    void start_root() { muted_ = 0; }
    bool muted() const { return muted_ > 0; }

    void add_text(std::string_view text) {
        PartialScan& out = *out_;
        for (std::size_t pos = 0; pos < text.size();) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte < 0x80) {
                out.ascii[byte] = true;
                ++pos;
                continue;
            }
            const utf8::Decoded d = utf8::decode_at(text, pos);
            pos += d.valid ? d.length : 1;
            if (d.scalar < CODE_POINTS) {
                out.met[d.scalar / 64] |= std::uint64_t{1} << (d.scalar % 64);
            }
        }
    }

    // The text of notes is not the text of the page, nor what stands inside a space, tab or
    // line break.
    bool mutes(const Element& e) const {
        return e.name.ns.tag == Ns::Text &&
               (e.name.local == names_.s || e.name.local == names_.tab ||
                e.name.local == names_.line_break || e.name.local == names_.note);
    }

    void enter(const Element& e) {
        PartialScan& out = *out_;
        // The first of each attribute holds, as an attribute lookup finds it.
        const std::string* style_name = nullptr;
        const std::string* svg_font_family = nullptr;
        const std::string* bullet_char = nullptr;
        const std::string* font_name = nullptr;
        const std::string* fo_font_family = nullptr;
        const auto first = [](const std::string*& slot, const std::string& value) {
            if (slot == nullptr) {
                slot = &value;
            }
        };
        for (const Attribute& a : e.attributes) {
            const Name local = a.name.local;
            switch (a.name.ns.tag) {
            case Ns::Style:
                if (local == names_.font_name) {
                    first(font_name, a.value);
                } else if (local == names_.name) {
                    first(style_name, a.value);
                }
                break;
            case Ns::Fo:
                if (local == names_.font_family) {
                    first(fo_font_family, a.value);
                }
                break;
            case Ns::Svg:
                if (local == names_.font_family) {
                    first(svg_font_family, a.value);
                }
                break;
            case Ns::Text:
                if (local == names_.bullet_char) {
                    first(bullet_char, a.value);
                }
                break;
            default:
                break;
            }
        }
        if (e.name.ns.tag == Ns::Style && e.name.local == names_.font_face &&
            style_name != nullptr) {
            out.declarations.emplace_back(
                *style_name,
                strip_apostrophes(svg_font_family != nullptr ? *svg_font_family : *style_name));
        }
        // Bullets are shown as text: their characters are looked for like the body's.
        if (e.name.ns.tag == Ns::Text && e.name.local == names_.bullet_style &&
            bullet_char != nullptr) {
            add_text(*bullet_char);
        }
        if (font_name != nullptr) {
            out.used.insert(strip_apostrophes(*font_name));
            out.font_names.emplace(*font_name);
        }
        if (fo_font_family != nullptr) {
            out.used.insert(strip_apostrophes(*fo_font_family));
        }
        if (muted_ == 0 && e.name.ns.tag == Ns::Text) {
            if (e.name.local == names_.s) {
                if (xml::space_count(e) > 0) {
                    out.ascii[' '] = true;
                }
            } else if (e.name.local == names_.tab) {
                out.ascii['\t'] = true;
            } else if (e.name.local == names_.line_break) {
                out.ascii['\n'] = true;
            }
        }
        if (mutes(e)) {
            ++muted_;
        }
    }

    void leave(const Element& e) {
        if (mutes(e)) {
            --muted_;
        }
    }

    void enter_text(const Node& node) {
        if (muted_ == 0 && (node.kind == NodeKind::Text || node.kind == NodeKind::CData)) {
            add_text(node.text);
        }
    }

    // Walks the nodes and what is below them; `split` is asked about every element the walk
    // enters whose text is the page's and may take its children over.
    template <class Split>
    void walk(std::span<const Node> nodes, Split&& split) {
        xml::walk_nodes(
            nodes,
            [&](const Node& node, std::size_t) {
                if (!node.is_element()) {
                    enter_text(node);
                    return xml::Walk::Over;
                }
                const Element& e = node.as_element();
                enter(e);
                if (muted_ == 0 && split(e)) {
                    return xml::Walk::Over; // it does not mute: nothing to leave
                }
                return xml::Walk::Into;
            },
            [&](const Element& e) { leave(e); });
    }

  private:
    const ScanNames& names_;
    PartialScan* out_;
    std::size_t muted_ = 0; // elements the walk is in whose text is not the page's
};

// Children of one element from which the walk is shared out between threads: below this, starting
// the threads costs more than the walk they share.
constexpr std::size_t SHARED_WALK_CHILDREN = 8192;
constexpr std::size_t MAX_WALKERS = 4;

} // namespace

DocumentScan scan_document(std::span<const Element* const> roots) {
    const ScanNames names;
    // Runs in document order; their addresses stay while threads fill them.
    std::vector<std::unique_ptr<PartialScan>> runs;
    runs.push_back(std::make_unique<PartialScan>());
    Scanner scanner(names, *runs.back());
    // Declared after the runs: leaving early waits for the threads before the runs go.
    std::vector<std::future<void>> walkers;

    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_WALKERS);
    // An element with very many children (a long body or section) has them walked in slices
    // side by side, each into a run of its own; none of them is muted, as the element is not.
    auto share_out = [&](const Element& e) {
        const std::size_t n = e.children.size();
        if (threads < 2 || n < SHARED_WALK_CHILDREN) {
            return false;
        }
        const std::span<const Node> children(e.children);
        const std::size_t slice = (n + threads - 1) / threads;
        std::vector<std::pair<std::span<const Node>, PartialScan*>> slices;
        for (std::size_t at = 0; at < n; at += slice) {
            runs.push_back(std::make_unique<PartialScan>());
            slices.emplace_back(children.subspan(at, std::min(slice, n - at)), runs.back().get());
        }
        const auto walk_slice = [&names](std::span<const Node> nodes, PartialScan* out) {
            Scanner s(names, *out);
            s.walk(nodes, [](const Element&) { return false; });
        };
        for (std::size_t k = 1; k < slices.size(); ++k) {
            try {
                walkers.push_back(
                    std::async(std::launch::async, walk_slice, slices[k].first, slices[k].second));
            } catch (const std::system_error&) {
                walk_slice(slices[k].first, slices[k].second); // no thread to be had
            }
        }
        walk_slice(slices[0].first, slices[0].second);
        // What follows the element goes on in a run after the slices.
        runs.push_back(std::make_unique<PartialScan>());
        scanner.retarget(*runs.back());
        return true;
    };
    for (const Element* root : roots) {
        if (root == nullptr) {
            continue;
        }
        scanner.start_root();
        scanner.enter(*root);
        scanner.walk(std::span<const Node>(root->children), share_out);
    }
    for (std::future<void>& w : walkers) {
        w.get();
    }

    DocumentScan scan;
    std::array<bool, 0x80> ascii{};
    std::vector<std::uint64_t> met(CODE_POINTS / 64);
    for (std::unique_ptr<PartialScan>& run : runs) {
        scan.used.merge(run->used);
        scan.font_names.merge(run->font_names);
        for (auto& [name, family] : run->declarations) {
            scan.declarations[name] = std::move(family);
        }
        for (std::size_t c = 0; c < ascii.size(); ++c) {
            ascii[c] = ascii[c] || run->ascii[c];
        }
        for (std::size_t w = 0; w < met.size(); ++w) {
            met[w] |= run->met[w];
        }
    }
    for (char32_t c = 0; c < ascii.size(); ++c) {
        if (ascii[c]) {
            scan.chars.push_back(c);
        }
    }
    for (std::size_t w = 0x80 / 64; w < met.size(); ++w) {
        for (std::uint64_t bits = met[w]; bits != 0; bits &= bits - 1) {
            scan.chars.push_back(static_cast<char32_t>(w * 64 + std::countr_zero(bits)));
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
