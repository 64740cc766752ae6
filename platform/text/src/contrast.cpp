#include "text/contrast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace text {

namespace {

// The linear light of an sRGB channel value, from a table: text is judged glyph by glyph.
double linear(std::uint8_t channel) {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double v = static_cast<double>(i) / 255.0;
            t[i] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table[channel];
}

struct Hsl {
    double h = 0; // in turns, [0, 1)
    double s = 0;
    double l = 0;
};

Hsl to_hsl(Color c) {
    const double r = c.r / 255.0;
    const double g = c.g / 255.0;
    const double b = c.b / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    Hsl out;
    out.l = (max + min) / 2.0;
    const double d = max - min;
    if (d <= 0) {
        return out;
    }
    out.s = d / (1.0 - std::abs(2.0 * out.l - 1.0));
    double h = 0;
    if (max == r) {
        h = std::fmod((g - b) / d, 6.0);
    } else if (max == g) {
        h = (b - r) / d + 2.0;
    } else {
        h = (r - g) / d + 4.0;
    }
    out.h = h / 6.0;
    if (out.h < 0) {
        out.h += 1.0;
    }
    return out;
}

std::uint8_t channel_of(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Every channel grows with the lightness while hue and saturation stay, so the luminance does.
Color from_hsl(const Hsl& c, std::uint8_t alpha) {
    const double chroma = (1.0 - std::abs(2.0 * c.l - 1.0)) * c.s;
    const double h6 = c.h * 6.0;
    const double x = chroma * (1.0 - std::abs(std::fmod(h6, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (h6 < 1) {
        r = chroma, g = x;
    } else if (h6 < 2) {
        r = x, g = chroma;
    } else if (h6 < 3) {
        g = chroma, b = x;
    } else if (h6 < 4) {
        g = x, b = chroma;
    } else if (h6 < 5) {
        r = x, b = chroma;
    } else {
        r = chroma, b = x;
    }
    const double m = c.l - chroma / 2.0;
    return {channel_of(r + m), channel_of(g + m), channel_of(b + m), alpha};
}

// The colour whose lightness lies nearest to the start's on the way to `end` (0 or 1) and that
// reaches `ratio`; none when not even `end` does.
std::optional<Color> towards(const Hsl& start, double end, Color behind, double ratio,
                             std::uint8_t alpha) {
    auto at = [&](double t) {
        Hsl c = start;
        c.l = start.l + (end - start.l) * t;
        return from_hsl(c, alpha);
    };
    if (contrast_ratio(at(1.0), behind) < ratio) {
        return std::nullopt;
    }
    // The contrast grows along the way (the luminance moves away from the background's once it
    // passed it, and the start falls short), so the first colour that reaches it is found by
    // halving.
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 32; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (contrast_ratio(at(mid), behind) >= ratio) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return at(hi);
}

} // namespace

double relative_luminance(Color c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast_ratio(Color a, Color b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color composite(Color top, Color below) {
    const unsigned a = top.a;
    auto mix = [a](std::uint8_t t, std::uint8_t b) {
        return static_cast<std::uint8_t>((t * a + b * (255u - a) + 127u) / 255u);
    };
    return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), 255};
}

Color with_contrast(Color color, Color behind, double ratio) {
    if (contrast_ratio(color, behind) >= ratio) {
        return color;
    }
    const Hsl start = to_hsl(color);
    const bool lighter = relative_luminance(color) >= relative_luminance(behind);
    const double first = lighter ? 1.0 : 0.0;
    if (auto found = towards(start, first, behind, ratio, color.a)) {
        return *found;
    }
    if (auto found = towards(start, 1.0 - first, behind, ratio, color.a)) {
        return *found;
    }
    const Color white{255, 255, 255, color.a};
    const Color black{0, 0, 0, color.a};
    return contrast_ratio(white, behind) >= contrast_ratio(black, behind) ? white : black;
}

} // namespace text
