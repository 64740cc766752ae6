// Font choice for the PDF: loading installed faces under the embedding rules of their OS/2
// tables, measuring them, and choosing a face for a family with the replacement it may need.

#include "lumo-pdf/font_cache.hpp"

#include "lumo-fonts/sfnt.hpp"

#include <algorithm>
#include <array>

namespace lumo::pdf::fonts {

namespace {

// Bit 7 of the fsSelection field in OS/2, by which a font asks for its typographic metrics to be
// used for line spacing.
constexpr std::uint16_t USE_TYPO_METRICS = 0x0080;

// Reads a signed 16-bit value. A missing table or an unreadable offset gives 0, which face_metrics
// takes as "not stated". The cast through int16_t keeps the sign: 0xFF38 becomes -200, not 65336.
float i16(std::optional<std::span<const std::uint8_t>> table, std::uint64_t offset) {
    if (!table) {
        return 0;
    }
    const std::optional<std::uint16_t> v = lumo::fonts::sfnt::u16(*table, offset);
    return v ? static_cast<float>(static_cast<std::int16_t>(*v)) : 0.0f;
}

// The unsigned counterpart of i16, needed for the two OS/2 Windows metrics at offsets 74 and 76,
// which are stored without a sign.
float u16f(std::optional<std::span<const std::uint8_t>> table, std::uint64_t offset) {
    if (!table) {
        return 0;
    }
    return static_cast<float>(lumo::fonts::sfnt::u16(*table, offset).value_or(0));
}

// The first name listed for the face, or the given text when the set does not know the face or
// lists no name for it.
std::string first_family(const lumo::fonts::SystemFontSet& set, lumo::fonts::FaceId id,
                         std::string_view otherwise) {
    const lumo::fonts::FaceInfo* face = set.face(id);
    if (face == nullptr || face->families.empty()) {
        return std::string(otherwise);
    }
    return face->families.front();
}

} // namespace

// Returns ascender, descender and line gap in font units, with the descender turned positive for a
// font that stores it below zero. Sources are tried in order: the typographic values if the font
// asks for them, then hhea, then the typographic values as a fallback, then the Windows values.
FaceMetrics face_metrics(std::optional<std::span<const std::uint8_t>> os2,
                         std::optional<std::span<const std::uint8_t>> hhea) {
    const std::uint16_t version = os2 ? lumo::fonts::sfnt::u16(*os2, 0).value_or(0) : 0;
    const std::uint16_t selection = os2 ? lumo::fonts::sfnt::u16(*os2, 62).value_or(0) : 0;
    const float typo_ascender = i16(os2, 68);
    const float typo_descender = i16(os2, 70);
    const float typo_line_gap = i16(os2, 72);
    // The bit is honoured only from OS/2 version 4 on, where it is defined. The size check makes
    // sure that the selection field at offset 62 lies inside the table.
    if (os2 && version >= 4 && os2->size() >= 64 && (selection & USE_TYPO_METRICS) != 0) {
        return {typo_ascender, -typo_descender, typo_line_gap};
    }
    float ascender = i16(hhea, 4);
    float descender = i16(hhea, 6);
    float line_gap = i16(hhea, 8);
    // Recorded before the fallbacks below fill the zeros in, because the choice of line gap
    // depends on what hhea itself stated.
    const bool hhea_complete = ascender != 0 && descender != 0;
    if (ascender == 0) {
        ascender = typo_ascender != 0 ? typo_ascender : u16f(os2, 74);
    }
    if (descender == 0) {
        // The Windows descent is a positive distance, so it is negated here to match the signed
        // values; the return then flips the sign for all sources alike. A Windows descent of 200
        // becomes -200 here and 200 in the result.
        descender = typo_descender != 0 ? typo_descender : -u16f(os2, 76);
    }
    if (!hhea_complete) {
        // The line gap must come from the same source as the fallback values. The Windows metrics
        // have no gap of their own, so it is 0 when both typographic values are 0.
        line_gap = typo_ascender != 0 || typo_descender != 0 ? typo_line_gap : 0;
    }
    return {ascender, -descender, line_gap};
}

namespace {

// The PDF font of a face that may be embedded; none for any other.
std::optional<::pdf::Font> embeddable_font(const lumo::fonts::FontBytes& data,
                                           std::uint32_t index) {
    if (!data) {
        return std::nullopt;
    }
    // The permission is asked before the font is built, so a face whose rules forbid embedding
    // never becomes a PDF font.
    if (!lumo::fonts::embedding_permitted(*data, index)) {
        return std::nullopt;
    }
    std::expected<::pdf::Font, ::pdf::FontError> font = ::pdf::Font::from_bytes(data, index);
    if (!font) {
        return std::nullopt;
    }
    return std::move(*font);
}

} // namespace

// Gives the position of the face in cache.faces, reading the file on first use. An index rather
// than a pointer is handed out, since adding further faces may move the stored ones. Failures are
// not remembered: asking again for an unreadable or forbidden face reads it again.
std::optional<std::size_t> load_face(FontCache& cache, lumo::fonts::FaceId id) {
    if (auto it = cache.face_by_id.find(id); it != cache.face_by_id.end()) {
        return it->second;
    }
    // Plain reads, never a mapping: a font file truncated meanwhile cannot fault the program.
    std::expected<lumo::fonts::FaceData, lumo::fonts::FaceReadError> read =
        lumo::fonts::read_face(cache.font_set, id);
    if (!read) {
        return std::nullopt;
    }
    std::optional<::pdf::Font> font = embeddable_font(read->bytes, read->index);
    if (!font) {
        return std::nullopt;
    }
    // The bytes can be dereferenced here because embeddable_font returns nothing when they are
    // null.
    const std::span<const std::uint8_t> bytes(*read->bytes);
    const auto head = lumo::fonts::sfnt::find_table(bytes, read->index,
                                                    lumo::fonts::sfnt::tag('h', 'e', 'a', 'd'));
    const std::uint16_t units_per_em = lumo::fonts::sfnt::u16(*head, 18).value_or(1);
    const FaceMetrics metrics =
        face_metrics(lumo::fonts::sfnt::find_table(bytes, read->index,
                                                   lumo::fonts::sfnt::tag('O', 'S', '/', '2')),
                     lumo::fonts::sfnt::find_table(bytes, read->index,
                                                   lumo::fonts::sfnt::tag('h', 'h', 'e', 'a')));
    const auto upem = static_cast<float>(units_per_em);
    // Metrics are stored as fractions of the em, so callers only multiply by the font size: an
    // ascender of 800 in a font of 1000 units is kept as 0.8.
    cache.faces.push_back(LoadedFace{read->bytes, read->index, std::move(*font), upem,
                                     metrics.ascender / upem, metrics.descender / upem,
                                     metrics.line_gap / upem});
    const std::size_t index = cache.faces.size() - 1;
    // Entered only after the face is in the list, so each index found in face_by_id points to a
    // loaded face.
    cache.face_by_id.emplace(id, index);
    return index;
}

// Tells whether a loaded face has the character, asking the font once for each pair. The face must
// be an index that load_face returned.
bool face_covers(FontCache& cache, std::size_t face, char32_t c) {
    // The face fills the upper 32 bits and the character the lower 32, so two pairs cannot share a
    // key: face 2 with U+0041 gives 0x200000041.
    const std::uint64_t key = (std::uint64_t{face} << 32) | c;
    auto [it, added] = cache.coverage.try_emplace(key, false);
    if (added) {
        const LoadedFace& f = cache.faces[face];
        it->second = lumo::fonts::face_has_char(*f.data, f.index, c);
    }
    return it->second;
}

// The same question as face_covers, but for an installed face that need not be loaded or
// embeddable; only its character map is fetched.
bool map_font_file(FontCache& cache, char32_t c, lumo::fonts::FaceId id) {
    auto [it, added] = cache.character_maps.try_emplace(id);
    // An empty result stays in the cache too, so a face without a usable map is looked up once and
    // answers false from then on.
    if (added) {
        it->second = lumo::fonts::installed_cmap(cache.font_set, id);
    }
    return it->second && lumo::fonts::sfnt::cmap_has_char(*it->second, c);
}

} // namespace lumo::pdf::fonts

namespace lumo::pdf::text {

// Chooses a loaded face for a family, weight and slant. The family is queried together with its
// substitutes; if the face found cannot be loaded or embedded, the substitutes alone are queried
// once more. Nothing is returned when both attempts fail, and that outcome is not cached.
std::optional<std::size_t> select_font(fonts::FontCache& cache, std::string_view family, bool bold,
                                       bool italic) {
    using namespace fonts;
    using namespace lumo::fonts;
    FontKey key{std::string(family), bold, italic};
    if (auto it = cache.face_by_key.find(key); it != cache.face_by_key.end()) {
        return it->second;
    }
    const std::uint16_t weight = bold ? 700 : 400;
    const FontStyle style = italic ? FontStyle::Italic : FontStyle::Normal;
    std::vector<FamilyQuery> substitutes = font_substitutes(family);
    std::vector<FamilyQuery> families;
    families.reserve(substitutes.size() + 1);
    // The requested family goes first and its substitutes follow in their own order, so the query
    // sees them by preference.
    families.push_back(FamilyQuery::named(std::string(family)));
    families.insert(families.end(), substitutes.begin(), substitutes.end());
    const std::optional<FaceId> first =
        cache.font_set.query(families, weight, FontStretch::Normal, style);
    if (!first) {
        return std::nullopt;
    }
    if (std::optional<std::size_t> face = load_face(cache, *first)) {
        cache.face_by_key.emplace(std::move(key), *face);
        return *face;
    }
    // The requested family is left out this time, since the query would otherwise give the same
    // face that has just failed to load.
    const std::optional<FaceId> second =
        cache.font_set.query(substitutes, weight, FontStretch::Normal, style);
    // If the first query had already settled on a substitute, this one may name the same face
    // again, and a second attempt to load it would be wasted.
    if (second && *second != *first) {
        if (std::optional<std::size_t> face = load_face(cache, *second)) {
            // A replacement is noted only on this path, where a face was found but could not be
            // used. The left name falls back to the requested family when the face has none
            // listed.
            FontReplacement replacement{first_family(cache.font_set, *first, family),
                                        first_family(cache.font_set, *second, "")};
            // Bold, italic and regular text of one family have separate keys and come through here
            // separately; the search keeps one entry for each pair of names.
            if (std::find(cache.replacements.begin(), cache.replacements.end(), replacement) ==
                cache.replacements.end()) {
                cache.replacements.push_back(std::move(replacement));
            }
            cache.face_by_key.emplace(std::move(key), *face);
            return *face;
        }
    }
    return std::nullopt;
}

} // namespace lumo::pdf::text
