// List numbers and labels, heading styles and list kinds.

#include "lumo-core/list_labels.hpp"
#include "lumo-core/style.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lumo::style {

// Writes the number in letters with no digit for zero: 1 to 26 give one letter, 27 gives "AA", 28
// gives "AB". Zero never enters the loop and gives an empty string.
std::string alphabetic_number(std::uint64_t number, char first_letter) {
    std::string out;
    while (number > 0) {
        // Taking one off first maps 1..26 onto 0..25. For 28, d is 27, so 'B' is pushed and number
        // becomes 1, which then pushes 'A'; the letters come out last first, hence the reverse
        // below.
        const std::uint64_t d = number - 1;
        out.push_back(static_cast<char>(first_letter + static_cast<char>(d % 26)));
        number = d / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string roman_number(std::uint64_t number) {
    // Numbers without a form in this table fall back to decimal digits, so 0 gives "0" and 4000
    // gives "4000".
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
    // The values must stay in descending order with the subtractive pairs among them, because each
    // is used up before the next is tried: 1994 becomes M, CM, XC, IV. Without the 900 entry, 900
    // would come out as "DCCCC".
    for (const auto& [value, symbol] : ROMAN_NUMERALS) {
        while (number >= value) {
            out += symbol;
            number -= value;
        }
    }
    return out;
}

// Only the first character of the format chooses the numbering. An empty format means no number at
// all, while an unknown character gives decimal digits.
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
        // Only capital letters are changed, so the decimal fallback of roman_number passes through
        // as it is.
        std::transform(s.begin(), s.end(), s.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return s;
    }
    default:
        return std::to_string(number);
    }
}

// Finds the paragraph style for a heading level, first by its declared outline level and then by
// the conventional name. The returned view points into an entry of the sheet, so it must not be
// kept after that entry is gone.
std::optional<std::string_view> heading_style_name(const StyleSheet& sheet, std::uint8_t level) {
    const std::string level_text = std::to_string(level);
    std::optional<std::string_view> best;
    for (const auto& [key, entry] : sheet.styles) {
        if (entry.family.tag != StyleFamilyTag::Paragraph) {
            continue;
        }
        auto outline =
            xml::attribute(entry.element->attributes, Ns::Style, "default-outline-level");
        // The level is compared as text, so "02" does not match level 2. Among several matches the
        // smallest name wins, which keeps the result independent of the order in which the map is
        // walked.
        if (outline && *outline == level_text && (!best || entry.name < *best)) {
            best = std::string_view(entry.name);
        }
    }
    if (best) {
        return best;
    }
    const StyleFamily paragraph(StyleFamilyTag::Paragraph);
    // For level 2 this looks up "Heading_20_2". The name returned is the one held by the entry,
    // since a view of this local string would dangle.
    const std::string fallback = "Heading_20_" + level_text;
    if (const StyleEntry* entry = find_style_bucket(sheet, StyleKeyView{&paragraph, fallback})) {
        return std::string_view(entry->name);
    }
    return std::nullopt;
}

// The first child that is a number, bullet or image level decides for the whole list style,
// whatever level it describes. Other children are passed over, and a style with none of these
// gives nullopt.
std::optional<ListKind> list_style_kind(const StyleSheet& sheet, std::string_view name) {
    if (sheet.list_styles.empty()) {
        return std::nullopt;
    }
    auto it = sheet.list_styles.find(name);
    if (it == sheet.list_styles.end()) {
        return std::nullopt;
    }
    for (const Node& node : it->second->children) {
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

// Callers count levels from 0 but the attribute counts from 1, so level 0 finds text:level="1". A
// child without a readable level compares unequal and is skipped. The result points into the
// sheet's elements, or is null when the style or level is not there.
const Element* list_level_style(const StyleSheet& sheet, std::string_view style_name,
                                std::uint64_t level) {
    auto found = sheet.list_styles.find(style_name);
    if (found == sheet.list_styles.end()) {
        return nullptr;
    }
    for (const Node& node : found->second->children) {
        if (node.is_element() &&
            xml::attribute_usize(node.as_element().attributes, Ns::Text, "level") == level + 1) {
            return &node.as_element();
        }
    }
    return nullptr;
}

std::string_view label_stand_in(const Element* level_style) {
    const bool numbered = level_style != nullptr && level_style->name.ns.tag == Ns::Text &&
                          level_style->name.local == "list-level-style-number";
    return numbered ? std::string_view() : DEFAULT_BULLET;
}

// Advances the counter for a new item, so it has to run before list_label for that item. A counter
// of 0 means that the level has had no item yet.
void count_list_item(const StyleSheet& sheet, std::string_view style_name, std::uint64_t level,
                     ListCounters& counters) {
    const Element* ls = list_level_style(sheet, style_name, level);
    std::uint64_t start = 1;
    if (ls != nullptr) {
        start = xml::attribute_usize(ls->attributes, Ns::Text, "start-value").value_or(1);
    }
    // Levels skipped on the way down are filled with 0, so they still begin at their own start
    // value when an item reaches them.
    if (counters.size() < level + 1) {
        counters.resize(static_cast<std::size_t>(level + 1), 0);
    }
    std::uint64_t& counter = counters[static_cast<std::size_t>(level)];
    counter = counter == 0 ? start : counter + 1;
    // Cutting off the deeper counters restarts nested lists: with {2, 3}, an item at level 0
    // leaves {3}, and the next item at level 1 begins at its start value again.
    counters.resize(static_cast<std::size_t>(level + 1));
}

// Builds the label from counters already advanced by count_list_item and does not change them.
// With counters {2, 3}, level 1, two display levels, format "1" and suffix ".", the label is
// "2.3.".
std::string list_label(const StyleSheet& sheet, std::string_view style_name, std::uint64_t level,
                       const ListCounters& counters) {
    const Element* ls = list_level_style(sheet, style_name, level);
    if (ls == nullptr || ls->name.ns.tag != Ns::Text) {
        return std::string(DEFAULT_BULLET);
    }
    if (ls->name.local == "list-level-style-bullet") {
        auto bullet = xml::attribute(ls->attributes, Ns::Text, "bullet-char");
        return bullet ? std::string(*bullet) : std::string(DEFAULT_BULLET);
    }
    if (ls->name.local != "list-level-style-number") {
        return std::string(DEFAULT_BULLET);
    }
    // A missing format means decimal, but one that is present and empty reaches format_list_number
    // as empty and yields no number.
    std::string_view format = xml::attribute(ls->attributes, Ns::Style, "num-format").value_or("1");
    std::string_view prefix = xml::attribute(ls->attributes, Ns::Style, "num-prefix").value_or("");
    std::string_view suffix = xml::attribute(ls->attributes, Ns::Style, "num-suffix").value_or("");
    std::uint64_t shown = std::max<std::uint64_t>(
        xml::attribute_usize(ls->attributes, Ns::Text, "display-levels").value_or(1), 1);
    // Keeping k between 1 and level + 1 stops the unsigned start index below from wrapping round
    // when more levels are asked for than exist.
    std::uint64_t k = std::min(shown, level + 1);
    std::string label(prefix);
    for (std::uint64_t i = level + 1 - k; i <= level; ++i) {
        if (i > level + 1 - k) {
            label += '.';
        }
        std::uint64_t n = i < counters.size() ? counters[static_cast<std::size_t>(i)] : 0;
        // Each number shown takes the format of the current level, not that of the outer level it
        // comes from.
        label += style::format_list_number(n, format);
    }
    label += suffix;
    return label;
}

} // namespace lumo::style
