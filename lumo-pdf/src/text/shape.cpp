// Shaping a paragraph for the PDF: runs cut into segments of one face and one direction each
// (characters the run's face lacks go to a fallback face), each segment shaped alone in its
// direction, glyphs scaled to points.

#include "lumo-pdf/text.hpp"
#include "utf8/utf8.hpp"

#include <hb.h>
#include <unicode/uchar.h>

namespace lumo::pdf::text {

namespace detail {

// One HarfBuzz font per loaded face, made at the face's first segment, and one buffer for every
// segment of the export: building these per segment would rebuild shaping plans every time.
struct ShapingFonts {
    std::vector<hb_font_t*> fonts; // by face index; null until made
    hb_buffer_t* buffer = hb_buffer_create();

    ShapingFonts() = default;
    ShapingFonts(const ShapingFonts&) = delete;
    ShapingFonts& operator=(const ShapingFonts&) = delete;
    ~ShapingFonts() {
        for (hb_font_t* font : fonts) {
            hb_font_destroy(font);
        }
        hb_buffer_destroy(buffer);
    }
};

} // namespace detail

namespace {

constexpr std::size_t MAX_FALLBACK_CANDIDATES = 8;

struct Segment {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t face = 0;
    std::uint8_t level = 0; // embedding level: odd is right to left
};

// The character at `offset` of the text, U+FFFD past its end or for a broken sequence.
char32_t character_at(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return utf8::REPLACEMENT;
    }
    return utf8::decode_at(text, offset).scalar;
}

// The HarfBuzz font of a loaded face; none when HarfBuzz cannot read the face.
hb_font_t* shaping_font(fonts::FontCache& cache, std::size_t face) {
    if (!cache.shaping) {
        cache.shaping = std::make_shared<detail::ShapingFonts>();
    }
    std::vector<hb_font_t*>& fonts = cache.shaping->fonts;
    if (fonts.size() <= face) {
        fonts.resize(cache.faces.size(), nullptr);
    }
    if (fonts[face] == nullptr) {
        const fonts::LoadedFace& loaded = cache.faces[face];
        // The blob borrows the bytes, which the cache keeps for the whole export.
        hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(loaded.data->data()),
                                                 static_cast<unsigned>(loaded.data->size()),
                                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        if (blob == nullptr) {
            return nullptr;
        }
        hb_face_t* hb_face = hb_face_create(blob, loaded.index);
        hb_blob_destroy(blob);
        if (hb_face_get_glyph_count(hb_face) == 0) {
            hb_face_destroy(hb_face);
            return nullptr;
        }
        fonts[face] = hb_font_create(hb_face);
        hb_face_destroy(hb_face);
    }
    return fonts[face];
}

std::expected<std::size_t, writer::ExportError> fallback_face(fonts::FontCache& cache, char32_t c,
                                                              bool bold, bool italic) {
    using namespace fonts;
    using namespace lumo::fonts;
    const FallbackKey key{c, bold, italic};
    if (auto it = cache.fallbacks.find(key); it != cache.fallbacks.end()) {
        if (it->second) {
            return *it->second;
        }
        return std::unexpected(writer::MissingCharacter{c, {}, false});
    }
    const std::uint16_t weight = bold ? 700 : 400;
    const FontStyle style = italic ? FontStyle::Italic : FontStyle::Normal;
    std::size_t candidates = 0;
    std::optional<std::size_t> found;
    // Candidates are tried as they are found; the first one that loads wins.
    auto consider = [&](FaceId id) {
        ++candidates;
        found = load_face(cache, id);
        return found.has_value() || candidates == MAX_FALLBACK_CANDIDATES;
    };
    bool stop = false;
    for (FamilyKind generic : {FamilyKind::SansSerif, FamilyKind::Serif, FamilyKind::Monospace}) {
        const FamilyQuery query{generic, {}};
        std::optional<FaceId> id =
            cache.font_set.query(std::span(&query, 1), weight, FontStretch::Normal, style);
        if (id && map_font_file(cache, c, *id) && consider(*id)) {
            stop = true;
            break;
        }
    }
    for (std::size_t i = 0; !stop && i < cache.font_set.faces.size(); ++i) {
        const FaceId id = cache.font_set.faces[i].id;
        if (map_font_file(cache, c, id) && consider(id)) {
            break;
        }
    }
    cache.fallbacks.emplace(key, found);
    if (!found) {
        return std::unexpected(writer::MissingCharacter{c, {}, false});
    }
    return *found;
}

// Shapes text[segment] alone with its face and appends the glyphs.
std::expected<void, writer::ExportError> shape_segment(fonts::FontCache& cache,
                                                       std::string_view text,
                                                       const Segment& segment, std::size_t run,
                                                       float size, std::vector<ShapedGlyph>& out) {
    hb_font_t* font = shaping_font(cache, segment.face);
    if (font == nullptr) {
        return std::unexpected(writer::WriteFailed{"a face could not be read for shaping"});
    }
    hb_buffer_t* buffer = cache.shaping->buffer;
    hb_buffer_clear_contents(buffer);
    const auto length = static_cast<int>(segment.end - segment.start);
    hb_buffer_add_utf8(buffer, text.data() + segment.start, length, 0, length);
    // The direction comes from the bidirectional levels, so a Latin word inside right-to-left
    // text is still shaped left to right; script and language are guessed.
    hb_buffer_set_direction(buffer, segment.level % 2 != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    // Invisible characters the face has no glyph for vanish instead of drawing glyph 0; their
    // text stays with the glyph before them.
    hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // A zero size gives zero advances, never a division by it.
    const float k = size / cache.faces[segment.face].units_per_em;
    // No reserve here: reserving exactly the segment's glyphs would defeat the vector's
    // geometric growth, and a paragraph of many short segments (tabs between line breaks)
    // would copy all its glyphs once per segment.
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t offset = segment.start + infos[i].cluster;
        if (infos[i].codepoint == 0 || infos[i].codepoint > 0xFFFF) {
            return std::unexpected(writer::MissingCharacter{character_at(text, offset), {}, false});
        }
        out.push_back(ShapedGlyph{offset, run, segment.face,
                                  static_cast<float>(positions[i].x_advance) * k,
                                  static_cast<float>(positions[i].x_offset) * k,
                                  static_cast<float>(positions[i].y_offset) * k,
                                  static_cast<std::uint16_t>(infos[i].codepoint), segment.level});
    }
    return {};
}

} // namespace

std::expected<std::vector<ShapedGlyph>, writer::ExportError>
shape_text(const model::ParagraphBlock& paragraph, fonts::FontCache& cache) {
    const std::string_view text = paragraph.text;
    std::vector<ShapedGlyph> glyphs;
    std::vector<Segment> segments;
    const std::vector<std::uint8_t> levels = paragraph.runs.empty()
                                                 ? std::vector<std::uint8_t>()
                                                 : bidi_levels(text, base_level(paragraph));
    for (std::size_t r = 0; r < paragraph.runs.size(); ++r) {
        const model::Run& run = paragraph.runs[r];
        const model::RunStyle& style = run.style;
        const auto primary = select_font(cache, style.font_family, style.bold, style.italic);
        if (!primary) {
            return std::unexpected(writer::NoEmbeddableFont{style.font_family});
        }
        segments.clear();
        const std::size_t end = std::min(run.end, text.size());
        const std::string_view run_text = text.substr(0, end);
        std::size_t p = std::min(run.start, end);
        while (p < end) {
            const std::size_t at = p;
            const utf8::Decoded decoded = utf8::decode_at(run_text, p);
            p += decoded.length;
            const std::size_t next = p;
            const char32_t c = decoded.scalar;
            if (decoded.valid && c == '\n') {
                continue;
            }
            const bool joins = !segments.empty() && segments.back().end == at;
            const bool ignorable =
                u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
            std::size_t face = *primary;
            if (joins && (ignorable || fonts::face_covers(cache, segments.back().face, c))) {
                face = segments.back().face;
            } else if (!joins && ignorable) {
                face = *primary; // nothing to join: it goes with the run's own face
            } else if (!fonts::face_covers(cache, *primary, c)) {
                const auto fallback = fallback_face(cache, c, style.bold, style.italic);
                if (!fallback) {
                    return std::unexpected(fallback.error());
                }
                face = *fallback;
            }
            // An invisible character stays with its neighbour whatever its level.
            const std::uint8_t level = at < levels.size() ? levels[at] : 0;
            if (joins && segments.back().face == face &&
                (segments.back().level == level || ignorable)) {
                segments.back().end = next;
            } else {
                segments.push_back({at, next, face, level});
            }
        }
        for (const Segment& segment : segments) {
            auto shaped = shape_segment(cache, text, segment, r, style.size, glyphs);
            if (!shaped) {
                return std::unexpected(shaped.error());
            }
        }
    }
    return glyphs;
}

} // namespace lumo::pdf::text
