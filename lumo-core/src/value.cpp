/*
 * Reads attribute text into numbers, lengths in points, box sides and colours. Lengths are split
 * into number and unit, the number goes through parse_number, and read_sides builds on
 * parse_length. Text that can't be read gives an empty optional rather than an error, so callers
 * choose the fallback.
 */
#include "lumo-core/value.hpp"

#include "lumo-core/xml.hpp"
#include "utf8/utf8.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace lumo::value {

// Takes no surrounding spaces; callers trim first. The sign is removed by hand because from_chars
// doesn't accept a leading plus, and the check after it refuses a second sign, as in "+-5".
std::optional<float> parse_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The accepted syntax is plain decimal: from_chars would also take "inf" and "nan".
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
        return std::nullopt;
    }
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    float result = 0.0f;
    auto [end, error] = std::from_chars(first, last, result, std::chars_format::general);
    // The whole text must be used up, so "12px" gives none instead of 12.
    if (end != last) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // Too small for a float rounds towards zero; too large is no number at all.
        double wide = 0.0;
        auto [wide_end, wide_error] = std::from_chars(first, last, wide);
        if (wide_end != last || !(std::fabs(wide) < 1.0)) {
            return std::nullopt;
        }
        result = wide_error == std::errc() ? static_cast<float>(wide) : 0.0f;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(result)) {
        return std::nullopt;
    }
    return negative ? -result : result;
}

// The last two characters are taken as the unit, and space before them is allowed: "2.54 cm" gives
// 2.54 * 72 / 2.54 = 72 points. A bare "0" is too short and gives none, as does a number with no
// unit.
std::optional<float> parse_length(std::string_view text) {
    std::string_view t = xml::trim_unicode_space(text);
    if (t.size() < 2) {
        return std::nullopt;
    }
    std::string_view unit = t.substr(t.size() - 2);
    std::optional<float> number = parse_number(xml::trim_unicode_space(t.substr(0, t.size() - 2)));
    if (!number) {
        return std::nullopt;
    }
    // 32-bit arithmetic, multiplication before division, so results match to the last bit.
    const float n = *number;
    float points = 0.0f;
    if (unit == "pt") {
        points = n;
    } else if (unit == "in") {
        points = n * 72.0f;
    } else if (unit == "cm") {
        points = n * 72.0f / 2.54f;
    } else if (unit == "mm") {
        points = n * 72.0f / 25.4f;
    } else if (unit == "pc") {
        points = n * 12.0f;
    } else if (unit == "px") {
        points = n * 0.75f;
    } else {
        return std::nullopt;
    }
    // A finite number can still overflow when scaled: "1e38in" would be 7.2e39, beyond a float.
    if (!std::isfinite(points)) {
        return std::nullopt;
    }
    return points;
}

// The shorthand is applied first so that single sides override it: margin="1cm" with
// margin-left="2cm" gives 2cm on the left and 1cm elsewhere. A side whose text is missing or
// unreadable keeps what it held before.
void read_sides(const std::vector<Attribute>& attributes, std::string_view base, Sides& sides) {
    auto length_of = [&](std::string_view suffix) -> std::optional<float> {
        std::string name(base);
        name += suffix;
        if (auto v = xml::attribute(attributes, Ns::Fo, name)) {
            return parse_length(*v);
        }
        return std::nullopt;
    };
    if (auto all = length_of("")) {
        sides.left = sides.right = sides.top = sides.bottom = *all;
    }
    if (auto v = length_of("-left")) {
        sides.left = *v;
    }
    if (auto v = length_of("-right")) {
        sides.right = *v;
    }
    if (auto v = length_of("-top")) {
        sides.top = *v;
    }
    if (auto v = length_of("-bottom")) {
        sides.bottom = *v;
    }
}

namespace {

// Two hex digits make one byte: "ff" gives 15 * 16 + 15 = 255. A plus sign in first place is
// accepted, and the second digit alone is the value, so "+a" gives 10.
std::optional<std::uint8_t> color_pair(char first, char second) {
    if (first == '+') {
        int d = utf8::hex_digit(second);
        return d < 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(d));
    }
    int hi = utf8::hex_digit(first);
    int lo = utf8::hex_digit(second);
    if (hi < 0 || lo < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

} // namespace

std::optional<Rgb> parse_color(std::string_view text) {
    std::string_view t = xml::trim_unicode_space(text);
    // Exactly seven bytes are required, which keeps the indexes 1 to 6 below in range and refuses
    // the short form "#fff".
    if (t.size() != 7 || t.front() != '#') {
        return std::nullopt;
    }
    auto red = color_pair(t[1], t[2]);
    auto green = color_pair(t[3], t[4]);
    auto blue = color_pair(t[5], t[6]);
    if (!red || !green || !blue) {
        return std::nullopt;
    }
    return Rgb{*red, *green, *blue};
}

} // namespace lumo::value
