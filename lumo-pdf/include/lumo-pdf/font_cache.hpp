#pragma once
// The font state of one export: which installed faces were loaded for the PDF, which font
// families had to be replaced because their face may not be embedded, and the memos that keep
// every question about fonts to one answer per export.
//
// A face index, everywhere in the export, is a position in `FontCache::faces`; faces are only
// appended. Nothing is shared between two exports.

#include "lumo-fonts/fonts.hpp"
#include "pdf/font.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::pdf::text::detail {
struct ShapingFonts;
} // namespace lumo::pdf::text::detail

namespace lumo::pdf::fonts {

// A font request as the layout model states it; an empty family when the style names none.
struct FontKey {
    std::string family;
    bool bold = false;
    bool italic = false;
    friend auto operator<=>(const FontKey&, const FontKey&) = default;
};

// One face made ready for the PDF. The metrics are in em, the descender as a positive depth.
struct LoadedFace {
    lumo::fonts::FontBytes data; // the whole font file, shared
    std::uint32_t index = 0;
    ::pdf::Font pdf_font;
    float units_per_em = 0;
    float ascender = 0;
    float descender = 0;
    float line_gap = 0;
};

// A family whose face may not be embedded, and the family used instead (empty when that face has
// no family name).
struct FontReplacement {
    std::string family;
    std::string used;
    friend bool operator==(const FontReplacement&, const FontReplacement&) = default;
};

struct FallbackKey {
    char32_t character = 0;
    bool bold = false;
    bool italic = false;
    friend auto operator<=>(const FallbackKey&, const FallbackKey&) = default;
};

struct FontCache {
    lumo::fonts::SystemFontSet font_set;
    std::vector<LoadedFace> faces;
    std::vector<FontReplacement> replacements; // without duplicates, in the order they arose
    std::unordered_map<lumo::fonts::FaceId, std::size_t> face_by_id;
    std::map<FontKey, std::size_t> face_by_key; // failures are not recorded
    std::map<FallbackKey, std::optional<std::size_t>> fallbacks;
    std::unordered_map<std::uint64_t, bool> coverage; // by face index << 32 | character
    // The character maps of installed faces that the fallback search asked, read once each:
    // every character it looks for asks the same faces again.
    std::unordered_map<lumo::fonts::FaceId, std::optional<std::vector<std::uint8_t>>>
        character_maps;
    // The shaper's objects, one per loaded face, made at a face's first use.
    std::shared_ptr<text::detail::ShapingFonts> shaping;

    explicit FontCache(lumo::fonts::SystemFontSet set) : font_set(std::move(set)) {}
};

// Reads an installed face, applies the embedding rules of its OS/2 table, measures it and makes
// its PDF font; the face's index, or none when it cannot be read, may not be embedded or is no
// font the PDF can take. A refused face is not remembered.
std::optional<std::size_t> load_face(FontCache& cache, lumo::fonts::FaceId id);

// Whether the loaded face maps the character to a glyph (memoised).
bool face_covers(FontCache& cache, std::size_t face, char32_t c);

// Whether an installed face, loaded or not, maps the character; reads only its character map.
bool map_font_file(FontCache& cache, char32_t c, lumo::fonts::FaceId id);

struct FaceMetrics {
    float ascender = 0;  // font units
    float descender = 0; // font units, positive below the baseline
    float line_gap = 0;
};
// The line metrics of a face from its OS/2 and hhea tables (either may be missing).
FaceMetrics face_metrics(std::optional<std::span<const std::uint8_t>> os2,
                         std::optional<std::span<const std::uint8_t>> hhea);

} // namespace lumo::pdf::fonts

namespace lumo::pdf::text {

// The face for a family, weight and style: the family or its substitutes, else (when that face
// may not be embedded) the substitutes alone, recording the replacement once; none when no face
// of them may be embedded. The export names that failure with the family it asked for.
std::optional<std::size_t> select_font(fonts::FontCache& cache, std::string_view family, bool bold,
                                       bool italic);

} // namespace lumo::pdf::text
