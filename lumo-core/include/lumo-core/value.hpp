#pragma once
// Readers of the small values ODF attributes carry: numbers, lengths, four-sided lengths and
// colours. None of them reports an error: an unreadable value is simply absent.

#include "lumo-core/namespace.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumo {

// A colour of three bytes.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Four optional lengths in points, used for margins and padding.
struct Sides {
    std::optional<float> left;
    std::optional<float> right;
    std::optional<float> top;
    std::optional<float> bottom;

    friend bool operator==(const Sides&, const Sides&) = default;
};

namespace value {

// A decimal floating-point number read into a 32-bit float: an optional sign, digits with an
// optional fraction, an optional exponent; nothing before or after it. Words such as "inf" or
// "nan", and numbers too large for a float, are not numbers: every result is finite.
std::optional<float> parse_number(std::string_view text);

// An ODF length in points (1/72 inch): a number followed by one of the units pt, in, cm, mm,
// pc or px, with white space trimmed at both ends.
std::optional<float> parse_length(std::string_view text);

// Lays the four-sided property `base` (fo:margin, fo:padding, ...) over `sides`: the shorthand
// first, then fo:<base>-left, -right, -top and -bottom. Unreadable values change nothing.
void read_sides(const std::vector<Attribute>& attributes, std::string_view base, Sides& sides);

// "#" and three pairs of hexadecimal digits; a pair may also be "+" and one digit.
std::optional<Rgb> parse_color(std::string_view text);

} // namespace value
} // namespace lumo
