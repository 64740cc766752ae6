// List numbers, heading styles and list kinds.

#include "lumo-core/style.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lumo::style {

std::string alphabetic_number(std::uint64_t number, char first_letter) {
    std::string out;
    while (number > 0) {
        const std::uint64_t d = number - 1;
        out.push_back(static_cast<char>(first_letter + static_cast<char>(d % 26)));
        number = d / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string roman_number(std::uint64_t number) {
    if (number == 0 || number > 3999) {
        return std::to_string(number);
    }
    static constexpr std::array<std::pair<std::uint64_t, std::string_view>, 13> ROMAN_NUMERALS = {{
        {1000, "M"},
        {900, "CM"},
        {500, "D"},
        {400, "CD"},
        {100, "C"},
        {90, "XC"},
        {50, "L"},
        {40, "XL"},
        {10, "X"},
        {9, "IX"},
        {5, "V"},
        {4, "IV"},
        {1, "I"},
    }};
    std::string out;
    for (const auto& [value, symbol] : ROMAN_NUMERALS) {
        while (number >= value) {
            out += symbol;
            number -= value;
        }
    }
    return out;
}

std::string format_list_number(std::uint64_t number, std::string_view format) {
    if (format.empty()) {
        return {};
    }
    switch (format.front()) {
    case 'A':
        return alphabetic_number(number, 'A');
    case 'a':
        return alphabetic_number(number, 'a');
    case 'I':
        return roman_number(number);
    case 'i': {
        std::string s = roman_number(number);
        std::transform(s.begin(), s.end(), s.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return s;
    }
    default:
        return std::to_string(number);
    }
}

std::optional<std::string_view> heading_style_name(const StyleSheet& sheet, std::uint8_t level) {
    const std::string level_text = std::to_string(level);
    std::optional<std::string_view> best;
    for (const auto& [key, entry] : sheet.styles) {
        if (entry.family.tag != StyleFamilyTag::Paragraph) {
            continue;
        }
        auto outline = xml::attribute(entry.element.attributes, Ns::Style, "default-outline-level");
        if (outline && *outline == level_text && (!best || entry.name < *best)) {
            best = std::string_view(entry.name);
        }
    }
    if (best) {
        return best;
    }
    const StyleFamily paragraph(StyleFamilyTag::Paragraph);
    const std::string fallback = "Heading_20_" + level_text;
    if (const StyleEntry* entry = find_style_bucket(sheet, StyleKeyView{&paragraph, fallback})) {
        return std::string_view(entry->name);
    }
    return std::nullopt;
}

std::optional<ListKind> list_style_kind(const StyleSheet& sheet, std::string_view name) {
    if (sheet.list_styles.empty()) {
        return std::nullopt;
    }
    auto it = sheet.list_styles.find(name);
    if (it == sheet.list_styles.end()) {
        return std::nullopt;
    }
    for (const Node& node : it->second.children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& level = node.as_element();
        if (!(level.name.ns == Namespace(Ns::Text))) {
            continue;
        }
        if (level.name.local == "list-level-style-number") {
            return ListKind::Number;
        }
        if (level.name.local == "list-level-style-bullet" ||
            level.name.local == "list-level-style-image") {
            return ListKind::Bullet;
        }
    }
    return std::nullopt;
}

} // namespace lumo::style
