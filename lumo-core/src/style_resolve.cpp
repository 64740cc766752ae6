// Style resolution: the family default, the parent chain farthest first, then the style.

#include "lumo-core/style.hpp"
#include "style_text.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace lumo::style {

namespace {

using Attrs = std::vector<Attribute>;
using detail::strip_apostrophes;
using detail::trimmed_percent;

// This lookup and the two after it give nullopt for a missing attribute, which the readers below
// take to mean that the inherited value stays.
std::optional<std::string_view> fo(const Attrs& a, std::string_view local) {
    return xml::attribute(a, Ns::Fo, local);
}
std::optional<std::string_view> st(const Attrs& a, std::string_view local) {
    return xml::attribute(a, Ns::Style, local);
}
std::optional<std::string_view> draw(const Attrs& a, std::string_view local) {
    return xml::attribute(a, Ns::Draw, local);
}

// Sets the field to the colour, or clears it when the text is not a colour.
void set_or_clear_color(std::optional<Rgb>& field, std::optional<std::string_view> text) {
    if (text) {
        field = value::parse_color(*text);
    }
}

// Text that is not a length leaves the field as it is, unlike set_or_clear_color, which clears it.
void set_length(std::optional<float>& field, std::optional<std::string_view> text) {
    if (text) {
        if (auto v = value::parse_length(*text)) {
            field = *v;
        }
    }
}

// Trimmed "true" or "false"; any other text leaves the field as it is.
void set_trimmed_bool(std::optional<bool>& field, std::optional<std::string_view> text) {
    if (!text) {
        return;
    }
    std::string_view t = xml::trim_unicode_space(*text);
    if (t == "true") {
        field = true;
    } else if (t == "false") {
        field = false;
    }
}

// An unsigned decimal integer: optional "+", digits only, at most 2^32 - 1, no trimming.
std::optional<std::uint32_t> plain_u32(std::string_view t) {
    // std::from_chars does not accept a leading plus sign, so it is removed here. A lone "+"
    // leaves nothing and is refused below.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    if (t.empty() ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t v = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The digits are already checked, so this catches overflow: 4294967296 is out of range and
    // gives nullopt.
    if (error != std::errc() || end != t.data() + t.size()) {
        return std::nullopt;
    }
    return v;
}

// The first word of a text, words being separated by Unicode white space.
std::string_view first_word(std::string_view text) {
    std::string_view t = xml::trim_unicode_space(text);
    for (std::size_t i = 0; i < t.size(); ++i) {
        // White space starts at i exactly when trimming the rest moves its start.
        std::string_view rest = t.substr(i);
        if (xml::trim_unicode_space(rest).data() != rest.data()) {
            return t.substr(0, i);
        }
    }
    return t;
}

// Splits a text into words at Unicode white space.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::string_view rest = xml::trim_unicode_space(text);
    while (!rest.empty()) {
        // The rest is trimmed and not empty here, so the word has at least one byte and the loop
        // always moves forward.
        std::string_view word = first_word(rest);
        out.push_back(word);
        rest = xml::trim_unicode_space(rest.substr(word.size()));
    }
    return out;
}

// Writes a field only when its attribute is present, so values already in p from a default or
// parent style survive. This is what lets parse_properties lay several styles over one record.
void read_text_properties(TextProperties& p, const Attrs& a,
                          const NameMap<std::string>& font_declarations) {
    if (auto v = fo(a, "font-family")) {
        p.font_family = std::string(strip_apostrophes(*v));
    }
    // Read after font-family so that the font name wins when both are given. A name with no
    // declaration is used as the family itself.
    if (auto v = st(a, "font-name")) {
        auto decl = font_declarations.find(*v);
        p.font_family = decl != font_declarations.end() ? decl->second : std::string(*v);
    }
    if (auto v = fo(a, "font-size")) {
        // A percentage is stored as such and not worked out against a parent size here. Text that
        // is neither a percentage nor a length keeps the earlier size.
        if (auto percent = trimmed_percent(*v)) {
            p.font_size = FontSize::percent(*percent);
        } else if (auto points = value::parse_length(*v)) {
            p.font_size = FontSize::points(*points);
        }
    }
    if (auto v = fo(a, "font-weight")) {
        if (*v == "bold") {
            p.bold = true;
        } else if (*v == "normal") {
            p.bold = false;
        } else {
            // Numeric weights from 600 up count as bold, so "700" sets true and "500" sets false.
            // Words other than "bold" and "normal" do not parse as a number and also set false.
            auto weight = plain_u32(*v);
            p.bold = weight && *weight >= 600;
        }
    }
    if (auto v = fo(a, "font-style")) {
        p.italic = *v != "normal";
    }
    if (auto v = st(a, "text-underline-style")) {
        p.underline = *v != "none";
    }
    if (auto v = st(a, "text-line-through-style")) {
        p.line_through = *v != "none";
    }
    set_or_clear_color(p.color, fo(a, "color"));
    set_or_clear_color(p.background, fo(a, "background-color"));
    if (auto v = st(a, "text-position")) {
        // Only the first word sets the direction; a second one, such as the size in "super 58%",
        // is ignored.
        std::string_view word = first_word(*v);
        TextPosition position = TextPosition::Normal;
        if (word == "sub") {
            position = TextPosition::Sub;
        } else if (word == "super") {
            position = TextPosition::Super;
        } else if (!word.empty() && word.back() == '%') {
            if (auto n = value::parse_number(word.substr(0, word.size() - 1))) {
                // The sign of the percentage decides: "-33% 58%" gives Sub, "33%" gives Super and
                // "0%" gives Normal.
                position = *n > 0.0f   ? TextPosition::Super
                           : *n < 0.0f ? TextPosition::Sub
                                       : TextPosition::Normal;
            }
        }
        // Unrecognised text still stores Normal, so it replaces an inherited raised or lowered
        // position.
        p.position = position;
    }
    if (auto v = fo(a, "text-transform")) {
        p.uppercase = *v == "uppercase";
    }
    if (auto v = xml::attribute(a, Ns::Text, "display")) {
        // "condition" depends on a condition this program does not evaluate: shown.
        p.hidden = *v == "none";
    }
}

// Any other text, "auto" included, gives None and not an empty optional, so a style can cancel a
// break that it inherits.
std::optional<BreakKind> break_kind(std::string_view v) {
    if (v == "page") {
        return BreakKind::Page;
    }
    if (v == "column") {
        return BreakKind::Column;
    }
    return BreakKind::None;
}

// Like the text reader, this touches only fields whose attributes are present. What unknown text
// does differs by field: an unknown alignment keeps the inherited one, while an unknown break kind
// is stored as None.
void read_paragraph_properties(ResolvedStyle& r, const Attrs& a) {
    if (auto v = fo(a, "text-align")) {
        if (*v == "start" || *v == "left") {
            r.text_align = TextAlign::Start;
        } else if (*v == "end" || *v == "right") {
            r.text_align = TextAlign::End;
        } else if (*v == "center") {
            r.text_align = TextAlign::Center;
        } else if (*v == "justify") {
            r.text_align = TextAlign::Justify;
        }
    }
    value::read_sides(a, "margin", r.margins);
    value::read_sides(a, "padding", r.padding);
    parse_borders(a, r.borders);
    set_length(r.text_indent, fo(a, "text-indent"));
    if (auto v = fo(a, "line-height")) {
        if (auto percent = trimmed_percent(*v)) {
            r.line_height = LineHeight::percent(*percent);
        } else if (auto points = value::parse_length(*v)) {
            r.line_height = LineHeight::points(*points);
        } else {
            // Text that is neither a percentage nor a length removes the inherited line height.
            r.line_height.reset();
        }
    }
    set_or_clear_color(r.background, fo(a, "background-color"));
    if (auto v = fo(a, "break-before")) {
        r.break_before = break_kind(*v);
    }
    if (auto v = fo(a, "break-after")) {
        r.break_after = break_kind(*v);
    }
    if (auto v = st(a, "writing-mode")) {
        // The value "page" leaves the direction unset, so code that uses the record can tell it
        // from an explicit left-to-right, which is stored as false.
        if (*v == "page") {
            r.right_to_left.reset();
        } else {
            r.right_to_left = *v == "rl-tb" || *v == "rl";
        }
    }
}

void read_cell_properties(ResolvedStyle& r, const Attrs& a) {
    set_or_clear_color(r.cell_background, fo(a, "background-color"));
    if (auto v = st(a, "vertical-align")) {
        // Values other than "top" and "middle" fall to Bottom, whereas the text area alignment of
        // graphics falls to Top.
        r.cell_vertical_align = *v == "top"      ? VerticalAlign::Top
                                : *v == "middle" ? VerticalAlign::Middle
                                                 : VerticalAlign::Bottom;
    }
    parse_borders(a, r.cell_borders);
    value::read_sides(a, "padding", r.cell_padding);
    if (auto v = fo(a, "wrap-option")) {
        r.wrap = *v == "wrap";
    }
}

// Serves both graphic and drawing-page properties. Unknown fill kinds become None, but a fill or
// stroke colour that cannot be parsed keeps the inherited one.
void read_graphic_properties(ResolvedStyle& r, const Attrs& a) {
    if (auto v = draw(a, "fill")) {
        r.fill = *v == "solid"      ? FillKind::Solid
                 : *v == "gradient" ? FillKind::Gradient
                 : *v == "bitmap"   ? FillKind::Bitmap
                 : *v == "hatch"    ? FillKind::Hatch
                                    : FillKind::None;
    }
    if (auto v = draw(a, "fill-color")) {
        // A direct parse is used in place of set_or_clear_color because a bad colour must not
        // clear the inherited fill colour here.
        if (auto c = value::parse_color(*v)) {
            r.fill_color = *c;
        }
    }
    if (auto v = draw(a, "fill-gradient-name")) {
        r.fill_gradient_name = std::string(*v);
    }
    if (auto v = draw(a, "fill-image-name")) {
        auto repeat = st(a, "repeat");
        // The image name is kept only when the bitmap is stretched, which is also assumed when no
        // repeat is given. With another repeat value the inherited name is cleared too, so a
        // parent's image does not show through. A repeat without an image name on the same element
        // has no effect.
        if (!repeat || *repeat == "stretch") {
            r.fill_image_name = std::string(*v);
        } else {
            r.fill_image_name.reset();
        }
    }
    auto stroke = draw(a, "stroke");
    // A stroke of "none" wins over a stroke colour on the same element. The stroke width is still
    // read afterwards.
    if (stroke && *stroke == "none") {
        r.stroke_color.reset();
    } else if (auto v = xml::attribute(a, Ns::Svg, "stroke-color")) {
        if (auto c = value::parse_color(*v)) {
            r.stroke_color = *c;
        }
    }
    set_length(r.stroke_width, xml::attribute(a, Ns::Svg, "stroke-width"));
    if (auto v = draw(a, "opacity")) {
        if (auto percent = trimmed_percent(*v)) {
            // Turns the percentage into a fraction and limits it: "50%" gives 0.5 and "150%" gives
            // 1.
            r.opacity = std::clamp(*percent / 100.0f, 0.0f, 1.0f);
        }
    }
    if (auto v = draw(a, "textarea-vertical-align")) {
        r.textarea_vertical_align = *v == "middle"   ? VerticalAlign::Middle
                                    : *v == "bottom" ? VerticalAlign::Bottom
                                                     : VerticalAlign::Top;
    }
    set_trimmed_bool(r.decorative, xml::attribute(a, Ns::Loext, "decorative"));
    set_trimmed_bool(r.background_visible,
                     xml::attribute(a, Ns::Presentation, "background-visible"));
    set_trimmed_bool(r.background_objects_visible,
                     xml::attribute(a, Ns::Presentation, "background-objects-visible"));
}

} // namespace

// Reads the border shorthand and the four single sides into borders. Sides that no attribute names
// keep what they had.
void parse_borders(const std::vector<Attribute>& attributes, Borders& borders) {
    struct Target {
        std::string_view local;
        std::optional<Border>* sides[4];
    };
    // The shorthand must come first, because later targets overwrite earlier ones: with
    // border="1pt solid #000000" and border-left="2pt solid #ff0000", the left side ends at 2pt
    // and the other three at 1pt. This holds whatever the order of the attributes in the element.
    const Target targets[] = {
        {"border", {&borders.left, &borders.right, &borders.top, &borders.bottom}},
        {"border-left", {&borders.left, nullptr, nullptr, nullptr}},
        {"border-right", {&borders.right, nullptr, nullptr, nullptr}},
        {"border-top", {&borders.top, nullptr, nullptr, nullptr}},
        {"border-bottom", {&borders.bottom, nullptr, nullptr, nullptr}},
    };
    for (const Target& target : targets) {
        auto v = fo(attributes, target.local);
        if (!v) {
            continue;
        }
        std::vector<std::string_view> parts = words(*v);
        if (std::any_of(parts.begin(), parts.end(),
                        [](std::string_view w) { return w == "none" || w == "hidden"; })) {
            continue; // an inherited border is not removed by it
        }
        // Each border starts afresh, so a width or colour missing from the text takes the default
        // of Border and not the inherited value.
        Border border;
        for (std::string_view w : parts) {
            // The words may come in any order, as each is tried as a length and then as a colour.
            // One that is neither, such as "solid", is dropped.
            if (auto width = value::parse_length(w)) {
                border.width = *width;
            } else if (auto color = value::parse_color(w)) {
                border.color = *color;
            }
        }
        for (std::optional<Border>* side : target.sides) {
            // The single-side targets fill only the first of their four slots and leave the others
            // null.
            if (side != nullptr) {
                *side = border;
            }
        }
    }
}

// Lays the property groups of one style over the record, so the caller sets precedence by calling
// from the weakest style to the strongest. Groups are applied in document order, and those outside
// the style namespace or with an unknown name are skipped.
void parse_properties(ResolvedStyle& style, const std::vector<Node>& children,
                      const NameMap<std::string>& font_declarations) {
    for (const Node& node : children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& group = node.as_element();
        if (!(group.name.ns == Namespace(Ns::Style))) {
            continue;
        }
        const std::string_view local = group.name.local;
        const Attrs& a = group.attributes;
        if (local == "text-properties") {
            read_text_properties(style.text_properties, a, font_declarations);
        } else if (local == "paragraph-properties") {
            read_paragraph_properties(style, a);
        } else if (local == "table-column-properties") {
            set_length(style.column_width, st(a, "column-width"));
        } else if (local == "table-row-properties") {
            set_length(style.row_height, st(a, "row-height"));
        } else if (local == "table-cell-properties") {
            read_cell_properties(style, a);
        } else if (local == "graphic-properties" || local == "drawing-page-properties") {
            read_graphic_properties(style, a);
        }
    }
}

// Looks up by a view of family and name, so no key string has to be built. The result points into
// the sheet, or is null when there is no such style.
const StyleEntry* find_style_bucket(const StyleSheet& sheet, const StyleKeyView& key) {
    auto it = sheet.styles.find(key);
    return it == sheet.styles.end() ? nullptr : &it->second;
}

const StyleEntry* find_style(const StyleSheet& sheet, const StyleFamily& family,
                             std::string_view name) {
    if (sheet.styles.empty()) {
        return nullptr;
    }
    return find_style_bucket(sheet, StyleKeyView{&family, name});
}

// Reads only the cache and resolves nothing. A null handle means the style has to go through
// resolve_style.
ResolvedStyleHandle find_resolved(const StyleSheet& sheet, const StyleFamily& family,
                                  std::string_view name) {
    auto it = sheet.resolved.find(StyleKeyView{&family, name});
    return it == sheet.resolved.end() ? nullptr : it->second;
}

// The text attribute is tried before the table one, and "Standard" stands for an element with
// neither. Apart from that literal, the view refers to the element's attribute, so the element
// must outlive it.
std::string_view element_style_name(const Element& element) {
    if (auto name = xml::attribute(element.attributes, Ns::Text, "style-name")) {
        return *name;
    }
    if (auto name = xml::attribute(element.attributes, Ns::Table, "style-name")) {
        return *name;
    }
    return "Standard";
}

// Merges the family default and the parent chain into one record and caches it under family and
// name. The sheet is const, yet its resolved map is written here. An unknown name is not an error:
// it gets the family defaults alone, and that result is cached too.
ResolvedStyleHandle resolve_style(const StyleSheet& sheet, const StyleFamily& family,
                                  std::string_view name) {
    if (ResolvedStyleHandle cached = find_resolved(sheet, family, name)) {
        return cached;
    }
    auto record = std::make_shared<ResolvedStyle>();
    auto defaults = sheet.default_styles.find(family);
    if (defaults != sheet.default_styles.end()) {
        parse_properties(*record, defaults->second->children, sheet.font_declarations);
    }
    // The chain stops at the first name seen before, so a cycle applies each style once.
    std::vector<const StyleEntry*> chain;
    // The views in this set refer to the caller's name and to parent names held by the sheet, so
    // nothing here may change the sheet's styles during the walk.
    std::unordered_set<std::string_view> seen;
    std::string_view current = name;
    while (seen.insert(current).second) {
        const StyleEntry* entry = find_style(sheet, family, current);
        // A parent that is not in the sheet only ends the walk; the styles gathered up to there
        // still apply.
        if (entry == nullptr) {
            break;
        }
        chain.push_back(entry);
        if (!entry->parent) {
            break;
        }
        current = *entry->parent;
    }
    // The chain was gathered from the style upwards, so it is walked backwards to let nearer
    // styles overwrite farther ones. For B with parent A the chain is {B, A}, and A is applied
    // before B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        parse_properties(*record, (*it)->element->children, sheet.font_declarations);
    }
    ResolvedStyleHandle handle = std::move(record);
    auto slot = sheet.resolved.find(StyleKeyView{&family, name});
    // An entry that holds a null handle passes the cache check at the top, and emplace would leave
    // it in place, so it is overwritten instead.
    if (slot != sheet.resolved.end()) {
        slot->second = handle;
    } else {
        // The stored key owns a copy of the name, since the caller's view may not live as long as
        // the cache.
        sheet.resolved.emplace(StyleKey{family, std::string(name)}, handle);
    }
    return handle;
}

// Merges field by field: a field set in inner wins, and otherwise the one from outer is taken,
// even if that is unset too.
TextProperties overlay_text_properties(const TextProperties& inner, const TextProperties& outer) {
    TextProperties out;
    // The test is whether a field is set, not what it holds, so an inner position of Normal still
    // beats an outer Super. Sizes are not combined either: an inner 50% over an outer 12pt stays
    // 50%.
    auto pick = [](const auto& a, const auto& b) { return a ? a : b; };
    out.font_family = pick(inner.font_family, outer.font_family);
    out.font_size = pick(inner.font_size, outer.font_size);
    out.color = pick(inner.color, outer.color);
    out.background = pick(inner.background, outer.background);
    out.bold = pick(inner.bold, outer.bold);
    out.italic = pick(inner.italic, outer.italic);
    out.underline = pick(inner.underline, outer.underline);
    out.line_through = pick(inner.line_through, outer.line_through);
    out.uppercase = pick(inner.uppercase, outer.uppercase);
    out.position = pick(inner.position, outer.position);
    out.hidden = pick(inner.hidden, outer.hidden);
    return out;
}

// Puts a style element into the sheet after dropping the record cached for the same family and
// name. Without that step resolve_style would go on returning the old record, as it looks in the
// cache before it looks at the styles.
void replace_style_element(StyleSheet& sheet, const Element& element) {
    auto name = xml::attribute(element.attributes, Ns::Style, "name");
    auto family = xml::attribute(element.attributes, Ns::Style, "family");
    // Without both attributes there is no key to look up in the cache, so the element goes
    // straight to add_style_element.
    if (name && family) {
        StyleFamily f = parse_family(*family);
        auto it = sheet.resolved.find(StyleKeyView{&f, *name});
        if (it != sheet.resolved.end()) {
            // This releases only the cache's share of the record, so handles already given out
            // stay valid and keep the old values.
            sheet.resolved.erase(it);
        }
    }
    add_style_element(sheet, element);
}

} // namespace lumo::style
