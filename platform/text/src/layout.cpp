/*
 * Turns a text with formatted sections into positioned rows and glyphs, and answers cursor and
 * pointer queries on the result. Builder::run drives the work: it decodes characters, picks a face
 * for each, then shapes, wraps and emits one paragraph at a time. Whole layouts, pieces of a long
 * text and glyphless measuring are the same run with other bounds and flags. The HarfBuzz buffer
 * and the ICU line iterator belong to the registry, so layouts sharing a registry must not overlap
 * in time. A finished galley has at least one row, which the queries rely on.
 */
#include "text/layout.hpp"

#include "detail.hpp"
#include "text/segments.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <unicode/ubidi.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace text {
namespace {

using detail::Face;

// Appends the characters of `s` (see `utf8::append_chars`), recording where each one starts:
// `base` plus its byte offset in `s`.
void decode_with_starts(std::string_view s, std::size_t base, std::u32string& out,
                        std::vector<std::size_t>& starts) {
    std::size_t i = 0;
    while (i < s.size()) {
        const utf8::Decoded d = utf8::decode_at(s, i);
        out.push_back(d.scalar);
        starts.push_back(base + i);
        // An invalid byte counts as one character and one byte. measure_rows and Galley::byte_of
        // step the same way; if one of them differed, character indices and byte offsets would
        // drift apart after the first bad byte.
        i += d.valid ? d.length : 1;
    }
}

// Characters that never decide a face of their own: they join the segment they stand in.
bool is_default_ignorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_space(char32_t c) {
    // No-break spaces are included, so they too hang at a row's end and never force a wrap
    // themselves.
    return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_justifiable_space(char32_t c) {
    // Narrower than is_space: no-break and fixed-width spaces keep their width when a row is
    // justified.
    return c == ' ' || c == 0x3000;
}

// The embedding level of each character by the Unicode bidirectional algorithm, the base
// direction from the first strong character. Nothing below U+0590 runs right to left, so such
// text is all level 0 without asking ICU.
std::vector<std::uint8_t> bidi_levels(std::u32string_view chars) {
    std::vector<std::uint8_t> levels(chars.size(), 0);
    if (std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x590; })) {
        return levels;
    }
    std::u16string units;
    std::vector<std::size_t> owner; // the character of each unit
    units.reserve(chars.size());
    owner.reserve(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // A line feed inside the text breaks the line, not the paragraph.
        const char32_t c = chars[i] == '\n' ? 0x2028 : chars[i];
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // Splits the scalar into a surrogate pair: for U+1F600, 0xD7C0 + 0x7D gives 0xD83D and
            // 0xDC00 | 0x200 gives 0xDE00. Both units get the same owner, one entry here and one
            // after the branch.
            units.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
            owner.push_back(i);
        } else {
            units.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
        owner.push_back(i);
    }
    // ICU takes a 32-bit length. Here, as on any ICU failure below, the text falls back to level
    // 0, left to right throughout.
    if (units.size() > static_cast<std::size_t>(INT32_MAX)) {
        return levels;
    }
    const auto length = static_cast<std::int32_t>(units.size());
    UErrorCode error = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(length, 0, &error),
                                                        &ubidi_close);
    if (U_FAILURE(error) || !bidi) {
        return levels;
    }
    ubidi_setPara(bidi.get(), units.data(), length, UBIDI_DEFAULT_LTR, nullptr, &error);
    const UBiDiLevel* resolved = U_SUCCESS(error) ? ubidi_getLevels(bidi.get(), &error) : nullptr;
    if (U_FAILURE(error) || resolved == nullptr) {
        return levels;
    }
    for (std::size_t u = 0; u < units.size(); ++u) {
        // Both halves of a surrogate pair write the same entry. The override bit is masked off
        // because shape_raw reads the direction from the level's parity.
        levels[owner[u]] = static_cast<std::uint8_t>(resolved[u] & ~UBIDI_LEVEL_OVERRIDE);
    }
    return levels;
}

// Holds what wrapping and row building need of one character. A face of 0xFFFF means its section
// has no loaded face: it gets no glyph and no advance, but still a height.
struct CharInfo {
    float advance = 0;
    float leading = 0; // space before the character (a section's leading space)
    std::uint16_t face = 0xFFFF;
};

// One glyph of the current paragraph before it has a row. The cluster ties it to text, because a
// ligature turns several characters into one glyph and one character can also yield several
// glyphs.
struct ShapedGlyph {
    std::uint32_t id;
    std::uint16_t face;
    std::size_t cluster; // absolute character index of its cluster
    float x_offset;      // from the cluster's pen position
    float y_offset;
};

// The working state of one layout, run once and then dropped. `chars`, `char_bytes`, `info` and
// the galley's `char_sections` run in parallel, one entry per character, counted from the start of
// the piece. The galley, job and registry are held by reference and must outlive it.
struct Builder {
    FontRegistry& fonts;
    Galley& g;
    const LayoutJob& job;
    // The stretch of the job's text laid out: all of it, or one piece of a longer text.
    std::size_t piece_start = 0;
    std::size_t piece_end = 0;
    bool text_end = true;      // the piece ends where the text ends
    bool measure_only = false; // rows without glyphs
    std::u32string chars;
    std::vector<std::size_t> char_bytes; // where each character starts in the job's text
    std::size_t decoded_end = 0;         // the byte after the last character
    std::vector<CharInfo> info;
    std::vector<ShapedGlyph> shaped;
    std::vector<std::vector<std::uint16_t>> section_faces; // faces of each section's family
    float y = 0;                                           // the top of the next row
    std::size_t glyph_cursor = 0; // the next shaped glyph to place in a row
    // Set while shaping a segment: characters that begin a glyph cluster.
    std::vector<std::size_t> cluster_starts;
    // Character index and space, kept aside because `info` gets its size only after all sections
    // are decoded.
    std::vector<std::pair<std::size_t, float>> leading_at;
    // Embedding levels of the paragraph being shaped, from its first character.
    std::vector<std::uint8_t> levels;

    Builder(FontRegistry& f, Galley& galley, const LayoutJob& j)
        : fonts(f), g(galley), job(j), piece_end(j.text.size()) {}

    // Gives the index of a face in the galley, adding it at first sight, so that glyphs carry a
    // 16-bit slot instead of a pointer. The value 0xFFFF is taken as "no face".
    std::uint16_t face_slot(const std::shared_ptr<const Face>& f) {
        for (std::size_t i = 0; i < g.faces.size(); ++i) {
            if (g.faces[i] == f) {
                return static_cast<std::uint16_t>(i);
            }
        }
        g.faces.push_back(f);
        return static_cast<std::uint16_t>(g.faces.size() - 1);
    }

    void resolve_families() {
        const FontDefinitions& defs = fonts.definitions();
        for (const LayoutSection& s : job.sections) {
            auto it = defs.families.find(s.format.family);
            // A family nobody registered is laid out in the proportional family.
            if (it == defs.families.end()) {
                it = defs.families.find(FontFamily::proportional());
            }
            std::vector<std::uint16_t> list;
            if (it != defs.families.end()) {
                for (const std::string& name : it->second) {
                    if (auto f = fonts.face(name)) {
                        list.push_back(face_slot(f));
                    }
                }
            }
            // Pushed even when empty, since section_faces is indexed by section number.
            section_faces.push_back(std::move(list));
        }
    }

    const TextFormat& format_of(std::size_t ch) const {
        return job.sections[g.char_sections[ch]].format;
    }

    void decode() {
        // The clamps keep from <= to <= size, and sections are cut to that range: for a piece
        // 10..20, a section 0..12 gives 10..12, and one at 0..5 gives the empty 10..10. Text that
        // no section covers is not decoded.
        const std::size_t from = std::min(piece_start, job.text.size());
        const std::size_t to = std::clamp(piece_end, from, job.text.size());
        for (std::size_t si = 0; si < job.sections.size(); ++si) {
            const LayoutSection& s = job.sections[si];
            std::size_t b = std::clamp(s.byte_start, from, to);
            std::size_t e = std::clamp(s.byte_end, b, to);
            std::size_t before = chars.size();
            decode_with_starts(std::string_view(job.text).substr(b, e - b), b, chars, char_bytes);
            decoded_end = e;
            for (std::size_t k = before; k < chars.size(); ++k) {
                g.char_sections.push_back(static_cast<std::uint32_t>(si));
            }
            // A section's leading space stands before its first character, not before the
            // first one of a piece that starts inside it.
            if (chars.size() > before && b == s.byte_start && std::isfinite(s.leading_space) &&
                s.leading_space > 0) {
                leading_at.push_back({before, s.leading_space});
            }
        }
        if (from != 0 || to != job.text.size()) {
            decoded_end = to;
        }
        g.char_count = chars.size();
        info.assign(chars.size(), {});
        for (auto [at, space] : leading_at) {
            info[at].leading = space;
        }
    }

    void choose_faces() {
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const auto& list = section_faces[g.char_sections[i]];
            if (list.empty()) {
                continue;
            }
            char32_t c = chars[i];
            // Without this, a joiner or variation selector missing from the previous character's
            // face could choose another one and split an emoji sequence into two segments. At the
            // start of a section there is nothing to follow, so it chooses for itself.
            bool same_section = i > 0 && g.char_sections[i - 1] == g.char_sections[i];
            if (same_section && (is_default_ignorable(c) || c == '\n')) {
                info[i].face = info[i - 1].face;
                continue;
            }
            // When no face of the list has the character, the first one stands in and shows its
            // missing-glyph shape.
            std::uint16_t chosen = list.front();
            for (std::uint16_t f : list) {
                if (g.faces[f]->has_char(c)) {
                    chosen = f;
                    break;
                }
            }
            info[i].face = chosen;
        }
    }

    // Sizes beyond any screen are cut, so positions stay finite.
    static float font_size(const TextFormat& f) {
        constexpr float MAX_SIZE = 10000.0f;
        // NaN, infinite, zero and negative sizes all become 0, for which shape_raw makes no
        // glyphs.
        return std::isfinite(f.size) && f.size > 0 ? std::min(f.size, MAX_SIZE) : 0.0f;
    }

    bool chars_start_cluster(std::size_t i) const {
        // Needs `cluster_starts` sorted, which shape_segment sees to before share_clusters asks.
        return std::binary_search(cluster_starts.begin(), cluster_starts.end(), i);
    }

    // Segments of one face, one section and one direction each: a Latin word inside
    // right-to-left text is shaped left to right. Invisible characters stay with their segment.
    void shape_paragraph(std::size_t ps, std::size_t pe) {
        levels = bidi_levels(std::u32string_view(chars).substr(ps, pe - ps));
        std::size_t s = ps;
        while (s < pe) {
            std::size_t e = s + 1;
            // In "abc " followed by three Hebrew letters, all in one face, the levels are
            // 0,0,0,0,1,1,1, which gives the segments [0,4) and [4,7). An invisible character may
            // differ in level but not in face or section.
            while (e < pe && info[e].face == info[s].face &&
                   g.char_sections[e] == g.char_sections[s] &&
                   (levels[e - ps] == levels[s - ps] || is_default_ignorable(chars[e]))) {
                ++e;
            }
            shape_segment(ps, pe, s, e);
            s = e;
        }
    }

    // Shapes the segment [s, e) of the paragraph [ps, pe): one face, one section.
    void shape_segment(std::size_t ps, std::size_t pe, std::size_t s, std::size_t e) {
        cluster_starts.clear();
        // `shaped` collects the whole paragraph, so just the glyphs added from here on belong to
        // this segment.
        std::size_t before = shaped.size();
        shape_raw(ps, pe, s, e);
        for (std::size_t k = before; k < shaped.size(); ++k) {
            cluster_starts.push_back(shaped[k].cluster);
        }
        std::sort(cluster_starts.begin(), cluster_starts.end());
        cluster_starts.erase(std::unique(cluster_starts.begin(), cluster_starts.end()),
                             cluster_starts.end());
        share_clusters(s, e);
    }

    void shape_raw(std::size_t ps, std::size_t pe, std::size_t start, std::size_t end) {
        std::uint16_t fi = info[start].face;
        float size = font_size(format_of(start));
        if (fi == 0xFFFF || size == 0) {
            return;
        }
        const Face& face = *g.faces[fi];
        hb_buffer_t* buf = fonts.scratch().buffer;
        hb_buffer_clear_contents(buf);
        // The whole paragraph is handed over with the segment marked inside it, so that letters
        // which join or change by their neighbours see them across a segment's edge. The clusters
        // come back counted from the paragraph's start.
        hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(chars.data() + ps),
                            static_cast<int>(pe - ps), static_cast<unsigned>(start - ps),
                            static_cast<int>(end - start));
        const bool rtl = levels[start - ps] % 2 != 0;
        hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // Fills in just what is still unset, such as the script, so the direction must be set
        // before it.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(face.font, buf, nullptr, 0);
        if (rtl) {
            hb_buffer_reverse(buf); // characters stay in logical order; glyphs follow them
        }
        unsigned n = 0;
        hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &n);
        float scale = size / face.upem;
        std::size_t current = SIZE_MAX;
        float in_cluster = 0;
        for (unsigned k = 0; k < n; ++k) {
            // Clamped into the segment, so that the writes to `info` below stay on its own
            // characters.
            std::size_t cluster = std::clamp<std::size_t>(ps + gi[k].cluster, start, end - 1);
            if (cluster != current) {
                // The pen starts again at 0 for each cluster, since emit_row adds the cluster's
                // own position. A base with advance 10 and a mark with offset -4 stand at 0 and 6.
                current = cluster;
                in_cluster = 0;
            }
            if (is_control(chars[cluster])) {
                continue; // control characters show nothing and take no room
            }
            shaped.push_back({gi[k].codepoint, fi, cluster,
                              in_cluster + static_cast<float>(gp[k].x_offset) * scale,
                              -static_cast<float>(gp[k].y_offset) * scale});
            float adv = static_cast<float>(gp[k].x_advance) * scale;
            in_cluster += adv;
            info[cluster].advance += adv;
        }
    }

    // A cluster of several characters shares its advance among them, so that a cursor can
    // stand inside a ligature.
    void share_clusters(std::size_t s, std::size_t e) {
        std::size_t i = s;
        while (i < e) {
            std::size_t j = i + 1;
            while (j < e && !chars_start_cluster(j)) {
                ++j;
            }
            if (j - i > 1 && chars_start_cluster(i)) {
                // An "fi" ligature 12 wide gives each letter 6, so the cursor can stand at its
                // middle. The glyph itself stays whole at the first character's position.
                float share = info[i].advance / static_cast<float>(j - i);
                for (std::size_t k = i; k < j; ++k) {
                    info[k].advance = share;
                }
            }
            i = j;
        }
    }

    // Positions (relative to the paragraph start) where a row may end.
    std::vector<char> break_opportunities(std::size_t ps, std::size_t pe) {
        // One entry more than there are characters, because the iterator also reports the end of
        // the text.
        std::vector<char> can(pe - ps + 1, 0);
        auto& it = fonts.scratch().line_breaks;
        if (!it || pe == ps) {
            return can;
        }
        icu::UnicodeString u = icu::UnicodeString::fromUTF32(
            reinterpret_cast<const UChar32*>(chars.data() + ps), static_cast<int32_t>(pe - ps));
        // The iterator reads `u` in place, so `u` must stay alive and unchanged until the loop
        // below is done.
        it->setText(u);
        // UTF-16 offset to character index.
        std::vector<std::size_t> to_char(static_cast<std::size_t>(u.length()) + 1, 0);
        std::size_t ci = 0;
        for (int32_t k = 0; k < u.length(); ++k) {
            to_char[static_cast<std::size_t>(k)] = ci;
            // The index does not move on between the halves of a pair: for "a", U+1F600, "b" the
            // map is 0, 1, 1, 2, 3.
            if (!U16_IS_LEAD(u.charAt(k)) || k + 1 >= u.length() ||
                !U16_IS_TRAIL(u.charAt(k + 1))) {
                ++ci;
            }
        }
        to_char[static_cast<std::size_t>(u.length())] = ci;
        for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
            can[to_char[static_cast<std::size_t>(b)]] = 1;
        }
        return can;
    }

    // Greedy rows of a paragraph; spaces at a row's end hang past the width.
    std::vector<std::pair<std::size_t, std::size_t>> wrap(std::size_t ps, std::size_t pe) {
        std::vector<std::pair<std::size_t, std::size_t>> rows;
        float width = job.wrap_width;
        // Written as !(width > 0) so that NaN also means no wrapping. An empty paragraph still
        // gives one empty row, which gives the cursor a place on a blank line.
        if (!(width > 0) || std::isinf(width) || pe == ps) {
            rows.push_back({ps, pe});
            return rows;
        }
        std::vector<char> can = break_opportunities(ps, pe);
        std::size_t row = ps;
        std::size_t last_break = SIZE_MAX;
        float x = 0;
        std::size_t i = ps;
        while (i < pe) {
            float w = info[i].leading + info[i].advance;
            // `i > row` puts at least one character on each row, so a width smaller than a glyph
            // cannot loop forever. The small tolerance keeps text that fits exactly from wrapping
            // through rounding.
            if (i > row && !is_space(chars[i]) && x + w > width + 1e-3f) {
                // Takes the last opportunity on this row, or cuts right before i when there is
                // none. With width 50 and characters 12 wide, "ab cd" overflows at "d" (48 + 12)
                // and breaks at 3, so the second row starts with "cd".
                std::size_t at = last_break != SIZE_MAX && last_break > row ? last_break : i;
                rows.push_back({row, at});
                row = at;
                x = 0;
                // The characters between the break and i have been passed already, so their widths
                // are carried over to the new row.
                for (std::size_t k = row; k < i; ++k) {
                    x += info[k].leading + info[k].advance;
                }
                last_break = SIZE_MAX;
                continue; // look at i again on the new row
            }
            x += w;
            ++i;
            if (i < pe && can[i - ps]) {
                last_break = i;
            }
        }
        rows.push_back({row, pe});
        return rows;
    }

    float natural_height(std::size_t ch) const {
        const TextFormat& f = format_of(ch);
        std::uint16_t fi = info[ch].face;
        float size = font_size(f);
        // Without a face the height is 1.2 times the size, so the row still takes up room.
        float natural = fi == 0xFFFF ? size * 1.2f : g.faces[fi]->line_height(size);
        return natural;
    }

    float box_height(std::size_t ch) const {
        const TextFormat& f = format_of(ch);
        // A line height that is NaN, infinite or negative is ignored in favour of the face's own.
        if (f.line_height && std::isfinite(*f.line_height) && *f.line_height >= 0) {
            return std::min(*f.line_height, 100000.0f);
        }
        return natural_height(ch);
    }

    // Emits one row of characters [s, e); `closing` is the "\n" ending it, or SIZE_MAX.
    void emit_row(std::size_t s, std::size_t e, std::size_t closing, bool last_of_paragraph) {
        Row row;
        row.char_start = s;
        // A row after the last character, such as the one behind a final "\n", has no character to
        // take its byte from.
        row.byte_start = s < char_bytes.size() ? char_bytes[s] : decoded_end;
        row.char_count = e - s;
        row.ends_with_newline = closing != SIZE_MAX;
        // Visible end: trailing spaces hang.
        std::size_t visible_end = e;
        // The hanging spaces stay in the row and keep their cursor positions; they are left out of
        // the width used for alignment and justification.
        while (visible_end > s && is_space(chars[visible_end - 1])) {
            --visible_end;
        }
        // A copy, so that the stretching below does not touch the shaped advances in `info`.
        std::vector<float> adv(e - s);
        for (std::size_t i = s; i < e; ++i) {
            adv[i - s] = info[i].advance;
        }
        auto sum = [&](std::size_t upto) {
            float x = 0;
            for (std::size_t i = s; i < upto; ++i) {
                x += info[i].leading + adv[i - s];
            }
            return x;
        };
        float visible = sum(visible_end);
        float width = job.wrap_width;
        if (job.justify && !last_of_paragraph && std::isfinite(width) && width > visible) {
            // Spaces that open the row are not stretched, so an indent keeps its width.
            std::size_t first = s;
            while (first < visible_end && is_space(chars[first])) {
                ++first;
            }
            std::size_t spaces = 0;
            for (std::size_t i = first; i < visible_end; ++i) {
                spaces += is_justifiable_space(chars[i]) ? 1 : 0;
            }
            if (spaces > 0) {
                // A visible width of 88 in 100 with three spaces adds 4 to each of them.
                float extra = (width - visible) / static_cast<float>(spaces);
                for (std::size_t i = first; i < visible_end; ++i) {
                    if (is_justifiable_space(chars[i])) {
                        adv[i - s] += extra;
                    }
                }
                visible = width;
            }
        }
        // Rows are placed around x = 0: a visible width of 80 starts at -40 when centred and at
        // -80 when set right, where its visible end meets 0.
        float offset = 0;
        if (job.halign == HAlign::Center) {
            offset = -visible / 2;
        } else if (job.halign == HAlign::Right) {
            offset = -visible;
        }
        // One entry before each character and one after the last, so that column n is a valid
        // cursor place. Leading space is added before its entry, which puts the cursor next to the
        // character and not ahead of the gap.
        row.boundaries.resize(e - s + 1);
        float x = offset;
        for (std::size_t i = s; i < e; ++i) {
            x += info[i].leading;
            row.boundaries[i - s] = x;
            x += adv[i - s];
        }
        row.boundaries[e - s] = x;
        if (e == s) {
            row.boundaries[0] = offset;
        }
        // Height: the tallest line box of the row's characters (the closing "\n" counts for an
        // empty row; an empty text takes its first section's height).
        float height = 0;
        std::size_t first_ch = s;
        std::size_t last_ch = e;
        if (e == s) {
            if (closing != SIZE_MAX) {
                first_ch = closing;
                last_ch = closing + 1;
            } else if (s > 0) {
                first_ch = s - 1;
                last_ch = s;
            }
        }
        for (std::size_t i = first_ch; i < last_ch && i < chars.size(); ++i) {
            height = std::max(height, box_height(i));
        }
        if (chars.empty()) {
            height = empty_height();
        }
        row.rect = {{offset, y}, {x, y + height}};
        row.glyph_begin = g.glyphs.size();
        // Measuring stops here with the rectangle and boundaries complete, so its rows are the
        // same as those of a full layout.
        if (measure_only) {
            row.glyph_end = row.glyph_begin;
            y += height;
            g.rows.push_back(std::move(row));
            return;
        }
        // Glyphs: each stands at its cluster's pen position, on the baseline of its own line box.
        for (std::size_t k = glyph_cursor; k < shaped.size() && shaped[k].cluster < e; ++k) {
            const ShapedGlyph& sg = shaped[k];
            glyph_cursor = k + 1;
            if (sg.cluster < s) {
                continue;
            }
            const TextFormat& f = format_of(sg.cluster);
            const Face& face = *g.faces[sg.face];
            float size = font_size(f);
            float box = box_height(sg.cluster);
            // Differs from y just when the row holds boxes of different heights: a box of 20 in a
            // row of 30 starts at y with Top and at y + 10 otherwise.
            float top = f.valign == VAlign::Top ? y : y + height - box;
            // Centres the face's ascender-to-descender span in the box. With box 24, size 16,
            // ascender 0.8 and descender -0.2, half the spare room is 4 and the baseline lies at
            // top + 4 + 12.8.
            float baseline =
                top + (box - (face.ascender - face.descender) * size) / 2 + face.ascender * size;
            Glyph glyph;
            glyph.id = sg.id;
            glyph.face = sg.face;
            glyph.section = g.char_sections[sg.cluster];
            glyph.ch = sg.cluster;
            glyph.pos = {row.boundaries[sg.cluster - s] + sg.x_offset, baseline + sg.y_offset};
            glyph.size = size;
            g.glyphs.push_back(glyph);
        }
        row.glyph_end = g.glyphs.size();
        y += height;
        g.rows.push_back(std::move(row));
    }

    float empty_height() const {
        if (!job.sections.empty()) {
            const TextFormat& f = job.sections.front().format;
            if (f.line_height && std::isfinite(*f.line_height) && *f.line_height >= 0) {
                return *f.line_height;
            }
            // The first face of the first section stands in for the one choose_faces would pick,
            // as there is no character to pick it by.
            const auto& list = section_faces.front();
            float size = font_size(f);
            return list.empty() ? size * 1.2f : g.faces[list.front()]->line_height(size);
        }
        return 0;
    }

    void run() {
        // The order matters: resolve_families gives the face lists, and choose_faces looks them up
        // through the section numbers that decode stored.
        decode();
        resolve_families();
        choose_faces();
        std::size_t ps = 0;
        bool rows_left = true;
        while (rows_left) {
            std::size_t pe = ps;
            // The line feed that ends a paragraph belongs to no row. With break_on_newline off,
            // the whole text is one paragraph and its line feeds are ordinary characters.
            while (pe < chars.size() && !(job.break_on_newline && chars[pe] == '\n')) {
                ++pe;
            }
            // Must come before wrap, which adds up the advances that shaping leaves in `info`.
            shape_paragraph(ps, pe);
            bool has_newline = pe < chars.size();
            auto rows = wrap(ps, pe);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (g.rows.size() >= job.max_rows) {
                    rows_left = false;
                    break;
                }
                bool last = r + 1 == rows.size();
                emit_row(rows[r].first, rows[r].second, last && has_newline ? pe : SIZE_MAX,
                         last && (has_newline || text_end));
            }
            // The glyph cursor indexes `shaped`, so the two are reset together for the next
            // paragraph.
            shaped.clear();
            glyph_cursor = 0;
            if (!has_newline) {
                break;
            }
            // After a final "\n" this equals the character count; the loop runs once more on an
            // empty paragraph and gives the cursor its last row.
            ps = pe + 1;
        }
        // Reached with max_rows 0. One row is still made, because the code below and the queries
        // take the first row without asking.
        if (g.rows.empty()) {
            emit_row(0, 0, SIZE_MAX, true);
        }
        Rect r = g.rows.front().rect;
        for (const Row& row : g.rows) {
            r.min.x = std::min(r.min.x, row.rect.min.x);
            r.max.x = std::max(r.max.x, row.rect.max.x);
            r.max.y = std::max(r.max.y, row.rect.max.y);
        }
        g.rect = r;
    }
};

} // namespace

void LayoutJob::append(std::string_view s, float leading, const TextFormat& format) {
    if (s.empty()) {
        return;
    }
    std::size_t start = text.size();
    text.append(s);
    // Text that directly continues the last section in the same format extends it, which lets
    // shaping run across the seam. Text with leading space needs a section of its own, as the
    // space is stored per section.
    if (!sections.empty() && leading == 0 && sections.back().format == format &&
        sections.back().byte_end == start) {
        sections.back().byte_end = text.size();
        return;
    }
    sections.push_back({start, text.size(), leading, format});
}

namespace {
// The running value is shifted into the sum, so the same values in another order give another
// hash.
void mix(std::size_t& h, std::size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}
std::size_t hash_float(float f) {
    return std::hash<float>{}(f);
}
std::size_t hash_color(Color c) {
    return (std::size_t{c.r} << 24) | (std::size_t{c.g} << 16) | (std::size_t{c.b} << 8) | c.a;
}
} // namespace

// Equal jobs must hash equally for the cache to find them. A collision does no more than cost a
// comparison, since GalleyCache::layout also compares the jobs in full.
std::size_t hash_job(const LayoutJob& job) {
    std::size_t h = std::hash<std::string_view>{}(job.text);
    mix(h, hash_float(job.wrap_width));
    mix(h, job.max_rows);
    // Packed into one word: the line feed flag in bit 0, the alignment from bit 1 and
    // justification in bit 3.
    mix(h, (job.break_on_newline ? 1 : 0) | (static_cast<std::size_t>(job.halign) << 1) |
               (job.justify ? 8 : 0));
    for (const LayoutSection& s : job.sections) {
        mix(h, s.byte_start);
        mix(h, s.byte_end);
        mix(h, hash_float(s.leading_space));
        const TextFormat& f = s.format;
        mix(h, static_cast<std::size_t>(f.family.kind));
        mix(h, std::hash<std::string>{}(f.family.name));
        mix(h, hash_float(f.size));
        mix(h, hash_color(f.color));
        mix(h, hash_color(f.background));
        mix(h, hash_float(f.underline.width) ^ hash_color(f.underline.color));
        mix(h, hash_float(f.strikethrough.width) ^ hash_color(f.strikethrough.color));
        mix(h, static_cast<std::size_t>(f.valign));
        mix(h, f.line_height ? hash_float(*f.line_height) : 0x5555);
    }
    return h;
}

namespace {

// A text without sections is laid out in the default format.
void give_sections(LayoutJob& job) {
    if (job.sections.empty() && !job.text.empty()) {
        job.sections.push_back({0, job.text.size(), 0, TextFormat{}});
    }
}

// Moves the rows and glyphs of a piece laid out alone to where they stand in the whole text.
void place_piece(Galley& g, std::size_t char_start, std::size_t char_count) {
    // Just the character indices move. Byte offsets were recorded against the whole text while
    // decoding, and the y positions started from the piece's top. `char_sections` stays counted
    // from the piece, which is why `char_base` is kept.
    for (Row& row : g.rows) {
        row.char_start += char_start;
    }
    for (Glyph& glyph : g.glyphs) {
        glyph.ch += char_start;
    }
    g.char_base = char_start;
    // The caller's count may be too low, so it is raised to cover at least the characters laid out
    // here.
    g.char_count = std::max(char_count, char_start + g.char_sections.size());
}

// The last line-break opportunity after `from` and before `to` (bytes of `text`), or `from`.
std::size_t last_break_before(FontRegistry& fonts, std::string_view text, std::size_t from,
                              std::size_t to) {
    auto& it = fonts.scratch().line_breaks;
    if (!it || to <= from) {
        return from;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Wraps the bytes in place without converting them, so the iterator's positions are byte
    // offsets from `from`.
    UText* ut =
        utext_openUTF8(nullptr, text.data() + from, static_cast<int64_t>(to - from), &status);
    if (U_FAILURE(status)) {
        return from;
    }
    it->setText(ut, status);
    std::size_t found = from;
    if (U_SUCCESS(status)) {
        // Looks strictly before the end of the stretch, since the end itself counts as a boundary
        // just because the text stops there. A result of 0 is the start and means there was no
        // opportunity.
        const int32_t b = it->preceding(static_cast<int32_t>(to - from));
        if (b > 0 && b != icu::BreakIterator::DONE) {
            found = from + static_cast<std::size_t>(b);
        }
    }
    // The iterator works on its own shallow clone; whoever uses it next gives it new text.
    utext_close(ut);
    return found;
}

} // namespace

std::shared_ptr<const Galley> layout(FontRegistry& fonts, LayoutJob job) {
    give_sections(job);
    auto g = std::make_shared<Galley>();
    // The galley shares ownership of the job, because its queries go on reading the text after the
    // layout is done.
    auto shared = std::make_shared<const LayoutJob>(std::move(job));
    g->job = shared;
    Builder b{fonts, *g, *shared};
    b.run();
    return g;
}

std::shared_ptr<const Galley> layout_piece(FontRegistry& fonts,
                                           std::shared_ptr<const LayoutJob> job,
                                           const TextPiece& piece, std::size_t char_count) {
    // The job is shared and const, so the default section goes into a copy; that copy is made just
    // for text without sections.
    if (job->sections.empty() && !job->text.empty()) {
        LayoutJob copy = *job;
        give_sections(copy);
        job = std::make_shared<const LayoutJob>(std::move(copy));
    }
    auto g = std::make_shared<Galley>();
    g->job = job;
    Builder b{fonts, *g, *job};
    b.piece_start = piece.byte_start;
    b.piece_end = piece.byte_end;
    b.text_end = piece.byte_end >= job->text.size();
    // The rows start at the piece's place in the whole text, so place_piece has no y to move.
    b.y = piece.top;
    b.run();
    place_piece(*g, piece.char_start, char_count);
    g->more_above = piece.char_start > 0;
    g->more_below = !b.text_end;
    return g;
}

// Measures the rows of a stretch of at most `max_chars` characters and tells where the next call
// should go on. byte_start, char_start and top must describe the same row start. With max_chars 0
// nothing is consumed, so a caller that loops needs at least 1.
MeasuredRows measure_rows(FontRegistry& fonts, const std::shared_ptr<const LayoutJob>& job,
                          std::size_t byte_start, std::size_t char_start, float top,
                          std::size_t max_chars) {
    const std::string_view text = job->text;
    byte_start = std::min(byte_start, text.size());
    std::size_t end = byte_start;
    for (std::size_t n = 0; n < max_chars && end < text.size(); ++n) {
        const utf8::Decoded d = utf8::decode_at(text, end);
        end += d.valid ? d.length : 1;
    }
    if (end < text.size()) {
        // Cut where a row may end; a stretch without any (one endless word) is cut between
        // two clusters.
        std::size_t cut = last_break_before(fonts, text, byte_start, end);
        if (cut <= byte_start) {
            cut = prev_grapheme_break(text, end);
        }
        // When even the cluster break gives no progress, one cluster is longer than the stretch,
        // and the cut stays at the character count.
        if (cut > byte_start) {
            end = cut;
        }
    }
    const bool text_end = end >= text.size();
    Galley g;
    g.job = job;
    Builder b{fonts, g, *job};
    b.piece_start = byte_start;
    b.piece_end = end;
    b.text_end = text_end;
    b.measure_only = true;
    b.y = top;
    b.run();
    MeasuredRows out;
    std::size_t keep = g.rows.size();
    // The last row may go on past the cut: it is measured again from its start with what
    // follows, unless it is the only one.
    if (!text_end && keep > 1) {
        --keep;
    }
    out.rows.reserve(keep);
    for (std::size_t r = 0; r < keep; ++r) {
        const Row& row = g.rows[r];
        out.rows.push_back({char_start + row.char_start, row.byte_start, row.rect.min.y,
                            row.rect.height(), row.rect.min.x, row.rect.max.x});
    }
    if (keep < g.rows.size()) {
        out.next_byte = g.rows[keep].byte_start;
        out.next_char = char_start + g.rows[keep].char_start;
        out.next_top = g.rows[keep].rect.min.y;
    } else {
        out.next_byte = end;
        // `char_sections` has one entry per decoded character, so its size is the length of this
        // stretch.
        out.next_char = char_start + g.char_sections.size();
        out.next_top = b.y;
        // Stays false when rows were held back or text remains after the cut.
        out.done = text_end;
    }
    return out;
}

std::shared_ptr<const Galley> GalleyCache::layout(FontRegistry& fonts, const LayoutJob& job) {
    std::size_t h = hash_job(job);
    auto [first, last] = entries_.equal_range(h);
    for (auto it = first; it != last; ++it) {
        // The hash alone does not prove equality, and a galley from an older generation may point
        // to faces no longer installed. Such entries are not touched here, so the next end_frame
        // drops them.
        if (it->second.generation == fonts.generation() && *it->second.galley->job == job) {
            it->second.used = true;
            return it->second.galley;
        }
    }
    auto galley = text::layout(fonts, job);
    // A new entry counts as used, so the end_frame of its own frame does not remove it.
    entries_.emplace(h, Entry{fonts.generation(), galley, true});
    return galley;
}

// Drops what was not asked for since the last call and clears the marks of the rest. To be called
// once a frame, after its layouts; twice in a row would empty the cache. A dropped galley lives on
// while someone else holds it.
void GalleyCache::end_frame() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.used) {
            it = entries_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

// --- queries ---------------------------------------------------------------------------------

std::size_t Galley::row_of(std::size_t index, bool prefer_next_row) const {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (index <= row.char_end()) {
            // At a soft wrap one index is both the end of a row and the start of the next: with
            // rows [0,3) and [3,5), index 3 is on row 0, or on row 1 when the next is preferred.
            // After a line feed the next row starts one later, so there is no such choice.
            bool wrap_point = index == row.char_end() && !row.ends_with_newline &&
                              r + 1 < rows.size() && rows[r + 1].char_start == index;
            return wrap_point && prefer_next_row ? r + 1 : r;
        }
    }
    // An index past the end belongs to the last row.
    return rows.size() - 1;
}

Rect Galley::cursor_rect(std::size_t index, bool prefer_next_row) const {
    const Row& row = rows[row_of(index, prefer_next_row)];
    // An index before the first row of a piece would wrap below zero in the subtraction, so it is
    // held at column 0.
    std::size_t col = std::min(index < row.char_start ? 0 : index - row.char_start, row.char_count);
    float x = row.boundaries[col];
    return {{x, row.rect.min.y}, {x, row.rect.max.y}};
}

std::size_t Galley::row_start(std::size_t row) const {
    return rows[std::min(row, rows.size() - 1)].char_start;
}

std::size_t Galley::row_end(std::size_t row) const {
    return rows[std::min(row, rows.size() - 1)].char_end();
}

std::size_t Galley::byte_of(std::size_t index) const {
    if (index < rows.front().char_start) {
        // Before the rows of a piece: counted from the text's start.
        return utf8::byte_offset(job->text, index);
    }
    // Finds the last row that starts at or before the index, so that only characters from that
    // row's start have to be decoded, not the text from its beginning.
    auto after = std::upper_bound(rows.begin(), rows.end(), index,
                                  [](std::size_t i, const Row& row) { return i < row.char_start; });
    const Row& row = after == rows.begin() ? rows.front() : *std::prev(after);
    std::string_view text = job->text;
    std::size_t byte = std::min(row.byte_start, text.size());
    for (std::size_t ch = row.char_start; ch < index && byte < text.size(); ++ch) {
        const utf8::Decoded d = utf8::decode_at(text, byte);
        byte += d.valid ? d.length : 1;
    }
    return byte;
}

Hit Galley::on_row(std::size_t r, float x) const {
    const Row& row = rows[std::min(r, rows.size() - 1)];
    const auto& b = row.boundaries;
    // The boundaries rise from left to right, as the search needs. With 0, 10, 20 and x = 14 it
    // finds 20; 14 is 4 from 10 and 6 from 20, so column 1 is taken. A tie goes to the left.
    auto it = std::lower_bound(b.begin(), b.end(), x);
    std::size_t col = static_cast<std::size_t>(it - b.begin());
    if (col >= b.size()) {
        col = b.size() - 1;
    } else if (col > 0 && x - b[col - 1] <= b[col] - x) {
        col -= 1;
    }
    // The second value is true at column 0, where the same index may also be the end of the row
    // above.
    return {row.char_start + col, col == 0};
}

Hit Galley::nearest(Vec2 p) const {
    std::size_t r = 0;
    // A point above the first row stays on row 0, and one below the last row ends on the last. A y
    // right at a row's bottom edge belongs to the next one.
    while (r + 1 < rows.size() && p.y >= rows[r].rect.max.y) {
        ++r;
    }
    return on_row(r, p.x);
}

// The caller passes x instead of having it taken from the index, so a cursor can cross a short row
// and come back to its old column. On the first row it stays there and moves to x.
Hit Galley::row_up(std::size_t index, bool prefer_next_row, float x) const {
    std::size_t r = row_of(index, prefer_next_row);
    return on_row(r == 0 ? 0 : r - 1, x);
}

Hit Galley::row_down(std::size_t index, bool prefer_next_row, float x) const {
    std::size_t r = row_of(index, prefer_next_row);
    return on_row(std::min(r + 1, rows.size() - 1), x);
}

void Galley::recolor(std::size_t start, std::size_t end, Color text, Color background) {
    // Empty and reversed ranges are ignored, and the end is cut to the character count. The layout
    // functions return const galleys, so a caller recolours a copy of its own.
    if (start < end) {
        recolors.push_back({start, std::min(end, char_count), text, background});
    }
}

} // namespace text
