#pragma once
// Small text readers shared by the style sheet and style resolution.

#include "lumo-core/value.hpp"
#include "lumo-core/xml.hpp"

#include <optional>
#include <string_view>

namespace lumo::style::detail {

// Every apostrophe at either end removed, as font family names are often quoted.
inline std::string_view strip_apostrophes(std::string_view s) {
    while (!s.empty() && s.front() == '\'') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == '\'') {
        s.remove_suffix(1);
    }
    return s;
}

// The number before a final "%" ("150%" gives 150), the whole text and the number trimmed;
// none for anything else.
inline std::optional<float> trimmed_percent(std::string_view text) {
    std::string_view t = xml::trim_unicode_space(text);
    if (t.empty() || t.back() != '%') {
        return std::nullopt;
    }
    return value::parse_number(xml::trim_unicode_space(t.substr(0, t.size() - 1)));
}

} // namespace lumo::style::detail
