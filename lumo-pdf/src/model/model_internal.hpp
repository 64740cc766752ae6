#pragma once
// What the model's builders share: name tests, clamped lengths and the depth guard.

#include "lumo-pdf/model.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::model::detail {

inline bool is(const Element& e, Ns ns, std::string_view local) {
    return e.name.ns.tag == ns && e.name.local == local;
}

// A length or offset that may be negative (margins, indents, shifts).
inline float clamp_length(float v) {
    return std::isfinite(v) ? std::clamp(v, -MAX_LENGTH, MAX_LENGTH) : 0.0f;
}
// A size, width, height, padding or border width.
inline float clamp_size(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, MAX_LENGTH) : 0.0f;
}
inline std::optional<float> clamp_size(std::optional<float> v) {
    return v ? std::optional<float>(clamp_size(*v)) : std::nullopt;
}
Borders clamp_borders(Borders borders);

// The font size a FontSize gives inside an enclosing size.
float font_size(const std::optional<FontSize>& size, float enclosing);
// The run style of text properties at a size (before any superscript factor).
RunStyle run_style(const TextProperties& properties, float size, std::optional<std::size_t> link);

// One level of nesting for as long as it lives; `ok` is false below MAX_DEPTH.
struct DepthGuard {
    ModelContext& context;
    bool ok;
    explicit DepthGuard(ModelContext& c) : context(c), ok(c.depth < MAX_DEPTH) { ++context.depth; }
    ~DepthGuard() { --context.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

} // namespace lumo::model::detail
