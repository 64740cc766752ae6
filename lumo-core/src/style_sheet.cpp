// Filing a document's style declarations into the StyleSheet, and its page geometry.

#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "style_text.hpp"

#include <array>

namespace lumo {

// Mixes the hash of the name with the family's tag, so a paragraph style and a text style of one
// name usually land apart. The family's own text counts only under the Other tag, where the tag
// alone can't tell two families apart. Equal keys must hash alike, so whatever is mixed in here
// has to be something that key equality compares too.
std::size_t StyleKeyHash::operator()(const StyleFamily& family,
                                     std::string_view name) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(name);
    std::size_t f = static_cast<std::size_t>(family.tag);
    if (family.tag == StyleFamilyTag::Other) {
        f ^= std::hash<std::string_view>{}(family.other) * 31;
    }
    return h ^ (f + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// Hashes the family alone, by the same rule as the key hash above: the tag, plus the text when the
// tag is Other.
std::size_t StyleFamilyHash::operator()(const StyleFamily& family) const noexcept {
    std::size_t f = static_cast<std::size_t>(family.tag);
    if (family.tag == StyleFamilyTag::Other) {
        f ^= std::hash<std::string_view>{}(family.other) * 31;
    }
    return f;
}

namespace style {

namespace {

// Files one child of office:styles or office:automatic-styles, referring to the element itself.
void file_style_element(StyleSheet& sheet, const Element& element);
template <class K, class Map>
void insert_element(StyleSheet& sheet, Map& table, K&& key, const Element* element);

// The order is tied to StyleFamilyTag: parse_family turns an index here into a tag by a cast, and
// family_text casts the tag back into an index. A new family must take the same position in both,
// or every later one reads as its neighbour.
constexpr std::array<std::string_view, 12> FAMILY_TEXTS = {
    "paragraph",  "text",    "section",      "table",        "table-column", "table-row",
    "table-cell", "graphic", "presentation", "drawing-page", "chart",        "ruby",
};

// A fraction written as a percentage ("50%" gives 0.5); anything else gives 0.
float percent_fraction(std::optional<std::string_view> text) {
    auto n = text ? detail::trimmed_percent(*text) : std::nullopt;
    return n ? *n / 100.0f : 0.0f;
}

// Width and height keep the values a fresh PageLayout starts with when the attribute is missing or
// isn't a readable length.
PageLayout read_page_layout(const Element& element) {
    PageLayout layout;
    const Element* props = xml::find_child(element, Ns::Style, "page-layout-properties");
    if (props != nullptr) {
        if (auto w = xml::attribute(props->attributes, Ns::Fo, "page-width")) {
            if (auto v = value::parse_length(*w)) {
                layout.width = *v;
            }
        }
        if (auto h = xml::attribute(props->attributes, Ns::Fo, "page-height")) {
            if (auto v = value::parse_length(*h)) {
                layout.height = *v;
            }
        }
        value::read_sides(props->attributes, "margin", layout.margins);
    }
    // Runs after read_sides so that the default fills only the sides still unset. With
    // margin-left="1cm" as the sole margin, left stays 1cm and the other three get
    // DEFAULT_PAGE_MARGIN.
    for (std::optional<float>* side : {&layout.margins.left, &layout.margins.right,
                                       &layout.margins.top, &layout.margins.bottom}) {
        if (!side->has_value()) {
            *side = DEFAULT_PAGE_MARGIN;
        }
    }
    return layout;
}

void file_font_declarations(StyleSheet& sheet, const Element& decls) {
    for (const Node& node : decls.children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& face = node.as_element();
        auto name = xml::attribute(face.attributes, Ns::Style, "name");
        if (!name) {
            continue;
        }
        // A face that gives no font-family is filed with its own style name as the family.
        auto family = xml::attribute(face.attributes, Ns::Svg, "font-family").value_or(*name);
        insert_string_by_name(sheet.font_declarations, *name,
                              std::string(detail::strip_apostrophes(family)));
    }
}

// Files in document order, and each table replaces on a repeated name, so the later declaration
// wins. The sheet keeps pointers to some of these elements, so the tree under root must stay alive
// and in place as long as the sheet uses it.
void file_root(StyleSheet& sheet, const Element& root) {
    for (const Node& node : root.children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        if (!(child.name.ns == Namespace(Ns::Office))) {
            continue;
        }
        const std::string_view local = child.name.local;
        if (local == "font-face-decls") {
            file_font_declarations(sheet, child);
        } else if (local == "styles" || local == "automatic-styles") {
            // Both containers feed the same tables. An automatic style with the family and name of
            // an earlier common style therefore takes its place.
            for (const Node& s : child.children) {
                if (s.is_element()) {
                    file_style_element(sheet, s.as_element());
                }
            }
        } else if (local == "master-styles") {
            for (const Node& m : child.children) {
                if (!m.is_element()) {
                    continue;
                }
                const Element& master = m.as_element();
                // Only the name attribute is asked for here; the element's own tag isn't checked.
                // The pointer is kept because master_page_layout reads the page-layout-name from
                // the element later.
                if (auto name = xml::attribute(master.attributes, Ns::Style, "name")) {
                    insert_element(sheet, sheet.master_pages, *name, &master);
                }
            }
        }
    }
}

template <class V>
void insert_by_name(NameMap<V>& table, std::string_view name, V value) {
    // Looks up by view first, so a std::string key is built only for a name that is new. A known
    // name keeps its key and gets the new value.
    auto it = table.find(name);
    if (it != table.end()) {
        it->second = std::move(value);
    } else {
        table.emplace(std::string(name), std::move(value));
    }
}

} // namespace

// Compares exactly, case included. Text that matches no entry isn't refused but goes to
// StyleFamily::named, so styles of unlisted families can still be filed and found.
StyleFamily parse_family(std::string_view text) {
    for (std::size_t i = 0; i < FAMILY_TEXTS.size(); ++i) {
        if (FAMILY_TEXTS[i] == text) {
            return StyleFamily(static_cast<StyleFamilyTag>(i));
        }
    }
    return StyleFamily::named(std::string(text));
}

// For the Other tag the view points into the family passed in, so it must not outlive that object.
// For the rest it points at constant text. Other has to be tested first, since it has no entry in
// the table to index.
std::string_view family_text(const StyleFamily& family) {
    if (family.tag == StyleFamilyTag::Other) {
        return family.other;
    }
    return FAMILY_TEXTS[static_cast<std::size_t>(family.tag)];
}

void insert_string_by_name(NameMap<std::string>& table, std::string_view name, std::string value) {
    insert_by_name(table, name, std::move(value));
}

void insert_gradient(NameMap<Gradient>& table, std::string_view name, Gradient value) {
    insert_by_name(table, name, value);
}

Gradient parse_gradient(const std::vector<Attribute>& attributes) {
    Gradient g;
    // An unlisted style name leaves the gradient style that a fresh Gradient starts with.
    if (auto s = xml::attribute(attributes, Ns::Draw, "style")) {
        if (*s == "axial") {
            g.gradient_style = GradientStyle::Axial;
        } else if (*s == "radial") {
            g.gradient_style = GradientStyle::Radial;
        } else if (*s == "ellipsoid") {
            g.gradient_style = GradientStyle::Ellipsoid;
        } else if (*s == "square") {
            g.gradient_style = GradientStyle::Square;
        } else if (*s == "rectangular") {
            g.gradient_style = GradientStyle::Rectangular;
        }
    }
    // A missing colour and an unreadable one differ: missing keeps the Gradient's initial colour,
    // while unreadable gives black for the start and, below, white for the end.
    if (auto c = xml::attribute(attributes, Ns::Draw, "start-color")) {
        g.start = value::parse_color(*c).value_or(Rgb{0, 0, 0});
    }
    if (auto c = xml::attribute(attributes, Ns::Draw, "end-color")) {
        g.end = value::parse_color(*c).value_or(Rgb{255, 255, 255});
    }
    if (auto a = xml::attribute(attributes, Ns::Draw, "angle")) {
        // A bare number counts tenths of a degree, while one ending in "deg" counts whole degrees,
        // so "450" and "45deg" both give 45. An unreadable number before "deg" gives 0; an
        // unreadable bare one leaves the initial angle.
        std::string_view t = xml::trim_unicode_space(*a);
        if (t.ends_with("deg")) {
            g.angle = value::parse_number(xml::trim_unicode_space(t.substr(0, t.size() - 3)))
                          .value_or(0.0f);
        } else if (auto tenths = value::parse_number(t)) {
            g.angle = *tenths / 10.0f;
        }
    }
    g.border = percent_fraction(xml::attribute(attributes, Ns::Draw, "border"));
    g.cx = percent_fraction(xml::attribute(attributes, Ns::Draw, "cx"));
    g.cy = percent_fraction(xml::attribute(attributes, Ns::Draw, "cy"));
    return g;
}

namespace {

// Whether the sheet keeps the element itself, rather than what it reads from it.
bool kept_whole(const Element& element) {
    return xml::has_name(element, Ns::Style, "default-style") ||
           xml::has_name(element, Ns::Style, "style") ||
           xml::has_name(element, Ns::Text, "list-style");
}

// The element an entry held is no longer filed: the sheet's own copy of it goes.
void let_go(StyleSheet& sheet, const Element* element) {
    // Filing whole trees through file_root adds no copies, so replacements made then have nothing
    // to search for.
    if (sheet.own_elements.empty()) {
        return;
    }
    // Matches by address, so an element that belongs to a document tree is simply not found and
    // stays untouched. A match is destroyed here, which is why callers point the table entry at
    // the new element first.
    std::erase_if(sheet.own_elements,
                  [&](const std::unique_ptr<const Element>& own) { return own.get() == element; });
}

template <class K, class Map>
void insert_element(StyleSheet& sheet, Map& table, K&& key, const Element* element) {
    auto it = table.find(key);
    if (it != table.end()) {
        const Element* old = it->second;
        it->second = element;
        // Filing the same element again must not release it, since the entry still points at it.
        if (old != element) {
            let_go(sheet, old);
        }
    } else {
        table.emplace(std::string(key), element);
    }
}

// Sorts one element by its name into the table it belongs to; elements of other names are ignored.
// Styles, default styles and list styles are stored by address, so the element must outlive its
// entry. Page layouts, gradients and fill images are read into values and don't need the element
// afterwards.
void file_style_element(StyleSheet& sheet, const Element& element) {
    const auto& attrs = element.attributes;
    if (xml::has_name(element, Ns::Style, "default-style")) {
        StyleFamily family = parse_family(xml::attribute(attrs, Ns::Style, "family").value_or(""));
        auto it = sheet.default_styles.find(family);
        if (it != sheet.default_styles.end()) {
            const Element* old = it->second;
            it->second = &element;
            if (old != &element) {
                let_go(sheet, old);
            }
        } else {
            sheet.default_styles.emplace(std::move(family), &element);
        }
    } else if (xml::has_name(element, Ns::Style, "style")) {
        auto name = xml::attribute(attrs, Ns::Style, "name");
        if (!name) {
            return;
        }
        StyleEntry entry;
        entry.family = parse_family(xml::attribute(attrs, Ns::Style, "family").value_or(""));
        entry.name = std::string(*name);
        if (auto d = xml::attribute(attrs, Ns::Style, "display-name")) {
            entry.display_name = std::string(*d);
        }
        if (auto p = xml::attribute(attrs, Ns::Style, "parent-style-name")) {
            entry.parent = std::string(*p);
        }
        entry.element = &element;
        // The view borrows the family and name from entry, so the lookup has to come before entry
        // is moved from.
        auto it = sheet.styles.find(StyleKeyView{&entry.family, entry.name});
        if (it != sheet.styles.end()) {
            // Taken before the assignment below overwrites the entry, or the replaced element
            // could no longer be released.
            const Element* old = it->second.element;
            it->second = std::move(entry);
            if (old != &element) {
                let_go(sheet, old);
            }
        } else {
            // The key copies the family and name while entry still holds them; the next line moves
            // entry away.
            StyleKey key{entry.family, entry.name};
            sheet.styles.emplace(std::move(key), std::move(entry));
        }
    } else if (xml::has_name(element, Ns::Style, "page-layout")) {
        if (auto name = xml::attribute(attrs, Ns::Style, "name")) {
            insert_by_name(sheet.page_layouts, *name, read_page_layout(element));
        }
    } else if (xml::has_name(element, Ns::Draw, "gradient")) {
        if (auto name = xml::attribute(attrs, Ns::Draw, "name")) {
            insert_gradient(sheet.gradients, *name, parse_gradient(attrs));
        }
    } else if (xml::has_name(element, Ns::Draw, "fill-image")) {
        auto name = xml::attribute(attrs, Ns::Draw, "name");
        auto href = xml::attribute(attrs, Ns::Xlink, "href");
        if (name && href) {
            insert_string_by_name(sheet.fill_images, *name, std::string(*href));
        }
    } else if (xml::has_name(element, Ns::Text, "list-style")) {
        if (auto name = xml::attribute(attrs, Ns::Style, "name")) {
            insert_element(sheet, sheet.list_styles, *name, &element);
        }
    }
}

} // namespace

// Elements the sheet would point at are cloned first, so the caller may change or drop its own
// afterwards. The others are read into values at once and need no copy.
void add_style_element(StyleSheet& sheet, const Element& element) {
    if (!kept_whole(element)) {
        file_style_element(sheet, element);
        return;
    }
    auto copy = std::make_unique<const Element>(xml::clone_element(element));
    const Element& kept = *copy;
    // Moving the unique_ptr into the vector doesn't move the element on the heap, so kept stays
    // valid, even when filing erases another entry of own_elements.
    sheet.own_elements.push_back(std::move(copy));
    file_style_element(sheet, kept);
}

// The styles tree goes first, so a content declaration replaces one of the same family and name
// from it. The sheet points into both trees, which must outlive it.
StyleSheet build_style_sheet(const Element* styles_root, const Element& content_root) {
    StyleSheet sheet;
    if (styles_root != nullptr) {
        file_root(sheet, *styles_root);
    }
    file_root(sheet, content_root);
    return sheet;
}

// Follows two links: master name to master page element, then its page-layout-name to the layout.
// A break in either gives null. The result points into the sheet's own table, so it lasts only as
// long as that entry.
const PageLayout* master_page_layout(const StyleSheet& sheet, std::string_view master_name) {
    if (sheet.master_pages.empty()) {
        return nullptr;
    }
    auto master = sheet.master_pages.find(master_name);
    if (master == sheet.master_pages.end()) {
        return nullptr;
    }
    auto layout_name = xml::attribute(master->second->attributes, Ns::Style, "page-layout-name");
    if (!layout_name) {
        return nullptr;
    }
    auto layout = sheet.page_layouts.find(*layout_name);
    return layout == sheet.page_layouts.end() ? nullptr : &layout->second;
}

// Takes the first master page in the styles tree, but only for its name; the layout comes through
// the sheet. If that page has no name or leads to no layout, the default page is used and later
// master pages aren't tried.
PageLayout page_layout(const StyleSheet& sheet, const Element* styles_root) {
    if (styles_root != nullptr) {
        const Element* masters = xml::find_child(*styles_root, Ns::Office, "master-styles");
        const Element* master =
            masters ? xml::find_child(*masters, Ns::Style, "master-page") : nullptr;
        if (master != nullptr) {
            if (auto name = xml::attribute(master->attributes, Ns::Style, "name")) {
                if (const PageLayout* layout = master_page_layout(sheet, *name)) {
                    return *layout;
                }
            }
        }
    }
    return PageLayout::default_page();
}

PageLayout page_layout(const Document& document) {
    return page_layout(document.sheet, document.styles ? &*document.styles : nullptr);
}

} // namespace style
} // namespace lumo
