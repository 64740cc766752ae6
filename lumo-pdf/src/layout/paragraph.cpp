// Paragraph layout for the PDF: shaped glyphs filled greedily into lines at the Unicode break
// opportunities, each line aligned, measured from the faces it uses and turned into one laid
// block of drawing operations, with the paragraph's share of the structure tree.

#include "lumo-core/xml.hpp"
#include "lumo-pdf/layout.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace lumo::pdf::layout {

namespace {

constexpr Rgb LINK_COLOR{26, 95, 180};
constexpr Rgb BLACK{0, 0, 0};
constexpr float LABEL_GAP = 5.0f;
constexpr float BACKGROUND_HEIGHT = 1.2f;
constexpr float UNDERLINE_DROP = 0.12f;
constexpr float STRIKE_RISE = 0.3f;
constexpr float LINE_THICKNESS = 0.06f;
constexpr float MIN_LINE_THICKNESS = 0.5f;
constexpr std::size_t MAX_TAG_LEVEL = 255;

// A missing character's place names at most this many characters of its paragraph.
constexpr std::size_t PLACE_LENGTH = 50;

using text::ShapedGlyph;

// The start of a text for a message: white space trimmed, line breaks as spaces, cut after
// `length` characters (never inside one: a letter keeps its marks) with "…" added.
std::string text_start(std::string_view text, std::size_t length) {
    const std::string_view trimmed = xml::trim_unicode_space(text);
    std::size_t cut = trimmed.size();
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUTextPointer utext(utext_openUTF8(
        nullptr, trimmed.data(), static_cast<std::int64_t>(trimmed.size()), &status));
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && clusters) {
        clusters->setText(utext.getAlias(), status);
        std::int32_t at = clusters->first();
        for (std::size_t n = 0; n < length && at != icu::BreakIterator::DONE; ++n) {
            at = clusters->next();
        }
        if (U_SUCCESS(status) && at != icu::BreakIterator::DONE) {
            cut = static_cast<std::size_t>(at);
        }
    } else {
        // Without ICU's data: whole characters.
        std::size_t at = 0;
        for (std::size_t n = 0; n < length && at < trimmed.size(); ++n) {
            at += utf8::decode_at(trimmed, at).length;
        }
        cut = at;
    }
    std::string out(trimmed.substr(0, cut));
    std::replace(out.begin(), out.end(), '\n', ' ');
    if (cut < trimmed.size()) {
        out = std::string(xml::trim_unicode_space(out)) + "\u2026";
    }
    return out;
}

// Tells a missing character's failure where the character stands.
writer::ExportError placed(writer::ExportError error, const model::ParagraphBlock& paragraph) {
    if (auto* missing = std::get_if<writer::MissingCharacter>(&error);
        missing && missing->where.empty()) {
        missing->where = text_start(paragraph.text, PLACE_LENGTH);
        missing->in_heading = paragraph.heading;
    }
    return error;
}

bool is_linked_target(std::string_view target) {
    return target.find("://") != std::string_view::npos || target.starts_with("mailto:");
}

void raise(float& value, float candidate) {
    if (candidate > value) { // a candidate that is not a number changes nothing
        value = candidate;
    }
}

struct Metrics {
    float ascent = 0;
    float descent = 0;
    float natural = 0;

    void add(const fonts::LoadedFace& face, float size, float shift) {
        raise(ascent, std::max(shift, 0.0f) + size * face.ascender);
        raise(descent, size * face.descender - std::min(shift, 0.0f));
        raise(natural, (face.ascender + face.descender + face.line_gap) * size);
    }
};

// Per-character positions and sizes become em units of the run's size; a zero size has none.
float em(float points, float size) {
    return size != 0.0f ? points / size : 0.0f;
}

struct Line {
    std::size_t start = 0;
    std::size_t end = 0;
};

// The glyphs of a paragraph indexed by text position: their order by offset, and the advance
// sums over byte ranges.
struct GlyphIndex {
    std::vector<std::size_t> by_offset; // glyph indices ordered by offset, then shaping order
    std::vector<std::size_t> offsets;   // the offsets of `by_offset`
    std::vector<double> advance_before; // sum of the advances of glyphs before each byte
    std::vector<bool> starts_glyph;     // some glyph begins at this byte

    GlyphIndex(std::span<const ShapedGlyph> glyphs, std::size_t length)
        : by_offset(glyphs.size()), advance_before(length + 1, 0.0), starts_glyph(length, false) {
        std::iota(by_offset.begin(), by_offset.end(), std::size_t{0});
        std::stable_sort(by_offset.begin(), by_offset.end(), [&](std::size_t a, std::size_t b) {
            return glyphs[a].offset < glyphs[b].offset;
        });
        offsets.reserve(glyphs.size());
        for (std::size_t g : by_offset) {
            offsets.push_back(glyphs[g].offset);
        }
        std::vector<double> at(length, 0.0);
        for (const ShapedGlyph& g : glyphs) {
            if (g.offset < length) {
                at[g.offset] += g.x_advance;
                starts_glyph[g.offset] = true;
            }
        }
        for (std::size_t i = 0; i < length; ++i) {
            advance_before[i + 1] = advance_before[i] + at[i];
        }
    }

    float width(std::size_t start, std::size_t end) const {
        return static_cast<float>(advance_before[end] - advance_before[start]);
    }

    // Positions in `offsets` of the glyphs whose offsets lie in [start, end).
    std::pair<std::size_t, std::size_t> range(std::size_t start, std::size_t end) const {
        const auto lo = std::lower_bound(offsets.begin(), offsets.end(), start);
        const auto hi = std::lower_bound(lo, offsets.end(), end);
        return {static_cast<std::size_t>(lo - offsets.begin()),
                static_cast<std::size_t>(hi - offsets.begin())};
    }
};

// Greedy line filling at the break opportunities; a word wider than the line is cut between
// glyphs, never before the line's first one.
std::vector<Line> fill_lines(std::string_view text, const GlyphIndex& index,
                             std::span<const text::LineBreak> breaks, float first, float avail) {
    std::vector<Line> lines;
    if (text.empty()) {
        lines.push_back({0, 0});
        return lines;
    }
    std::size_t start = 0;
    std::size_t next_break = 0; // the first opportunity after `start`
    while (true) {
        const float limit = lines.empty() ? first : avail;
        while (next_break < breaks.size() && breaks[next_break].offset <= start) {
            ++next_break;
        }
        std::optional<std::size_t> fitted;
        for (std::size_t b = next_break; b < breaks.size(); ++b) {
            const std::size_t e = text::trim_line_end(text, start, breaks[b].offset);
            if (!(index.width(start, e) <= limit)) {
                break;
            }
            fitted = breaks[b].offset;
            if (breaks[b].mandatory) {
                break;
            }
        }
        std::size_t end = 0;
        if (fitted) {
            end = *fitted;
        } else {
            end = next_break < breaks.size() ? breaks[next_break].offset : text.size();
            double sum = 0;
            for (std::size_t o = start; o < end; ++o) {
                if (!index.starts_glyph[o]) {
                    continue;
                }
                sum += index.advance_before[o + 1] - index.advance_before[o];
                if (o > start && sum > limit) {
                    end = o;
                    break;
                }
            }
        }
        lines.push_back({start, end});
        if (end >= text.size()) {
            break;
        }
        start = end;
    }
    return lines;
}

// A stretch of a line's glyphs in one run, one face and one direction, with the text it stands
// for.
struct Group {
    std::vector<std::size_t> glyphs; // indices into the shaped glyphs, in shaping order
    std::uint8_t level = 0;          // embedding level on the line
    std::size_t text_start = 0;
    std::size_t text_end = 0;
    std::vector<::pdf::Glyph> pdf;
    float x = 0;
    float width = 0;
};

// The group's text runs from its smallest offset to the next larger offset of the line (the
// line's end when none), without line feeds at its end; each glyph stands for the text from its
// own offset to the next larger offset of the group. So glyphs in visual order (right-to-left
// text) keep all their text.
void group_text(Group& group, std::span<const ShapedGlyph> glyphs,
                std::span<const std::size_t> line_offsets, std::size_t line_end,
                std::string_view text) {
    std::vector<std::size_t> own;
    own.reserve(group.glyphs.size());
    for (std::size_t g : group.glyphs) {
        own.push_back(glyphs[g].offset);
    }
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    group.text_start = own.front();
    const auto after = std::upper_bound(line_offsets.begin(), line_offsets.end(), own.back());
    std::size_t end = after != line_offsets.end() ? *after : line_end;
    while (end > group.text_start && text[end - 1] == '\n') {
        --end;
    }
    group.text_end = end;
    group.pdf.reserve(group.glyphs.size());
    for (std::size_t g : group.glyphs) {
        const std::size_t offset = glyphs[g].offset;
        const auto next = std::upper_bound(own.begin(), own.end(), offset);
        const std::size_t glyph_end = next != own.end() ? std::min(*next, end) : end;
        ::pdf::Glyph out;
        out.id = glyphs[g].glyph_id;
        out.text_start = std::min(offset, end) - group.text_start;
        out.text_end = std::max(glyph_end, std::min(offset, end)) - group.text_start;
        group.pdf.push_back(out);
    }
}

// Fills the em values of a group's glyphs; `extra` widens the spaces before `trimmed_end`.
void group_advances(Group& group, std::span<const ShapedGlyph> glyphs, float size, float extra,
                    std::size_t trimmed_end, std::string_view text) {
    group.width = 0;
    for (std::size_t i = 0; i < group.glyphs.size(); ++i) {
        const ShapedGlyph& g = glyphs[group.glyphs[i]];
        float advance = g.x_advance;
        if (extra > 0 && g.offset < trimmed_end && text[g.offset] == ' ') {
            advance += extra;
        }
        ::pdf::Glyph& out = group.pdf[i];
        out.x_advance = em(advance, size);
        out.x_offset = em(g.x_offset, size);
        out.y_offset = em(g.y_offset, size);
        out.y_advance = 0;
        group.width += advance;
    }
}

// Where a line glyph goes: its level on the line, and whether that level was changed from the
// one it was shaped at (white space at the line's end), which keeps it apart from the glyphs
// shaped beside it.
struct Placing {
    std::uint8_t level = 0;
    bool moved = false;
    friend bool operator==(const Placing&, const Placing&) = default;
};

// Groups of consecutive glyphs with the same run, face and placing (one per line glyph), in
// shaping order. Each group stands for one stretch of the text.
std::vector<Group> make_groups(std::span<const ShapedGlyph> glyphs,
                               std::span<const std::size_t> line_glyphs,
                               std::span<const Placing> placings) {
    std::vector<Group> groups;
    Placing last;
    for (std::size_t i = 0; i < line_glyphs.size(); ++i) {
        const std::size_t g = line_glyphs[i];
        if (groups.empty() || glyphs[groups.back().glyphs.back()].run != glyphs[g].run ||
            glyphs[groups.back().glyphs.back()].face != glyphs[g].face || !(last == placings[i])) {
            groups.emplace_back();
            groups.back().level = placings[i].level;
            last = placings[i];
        }
        groups.back().glyphs.push_back(g);
    }
    return groups;
}

// Puts the groups in text order and sets them side by side from `x` in visual order: every
// stretch of groups at a level of at least k, for each k from the highest level down to the
// lowest odd one, is reversed (the bidirectional algorithm's rule L2). A right-to-left group's
// glyphs are in visual order already.
void place_groups(std::vector<Group>& groups, float x) {
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.text_start < b.text_start; });
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    int highest = 0;
    int lowest = INT_MAX;
    for (const Group& group : groups) {
        highest = std::max(highest, int{group.level});
        lowest = std::min(lowest, int{group.level});
    }
    for (int level = highest; level >= std::max(lowest | 1, 1); --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (groups[order[i]].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && groups[order[j]].level >= level) {
                ++j;
            }
            std::reverse(order.begin() + static_cast<long>(i),
                         order.begin() + static_cast<long>(j));
            i = j;
        }
    }
    for (std::size_t i : order) {
        groups[i].x = x;
        x += groups[i].width;
    }
}

// The label's text operations: one per face it uses, in order, ending LABEL_GAP left of `x`.
LayoutResult label_ops(PdfLayoutState& state, const model::ParagraphBlock& paragraph,
                       const Label& label, float x, float baseline, std::vector<DrawOp>& ops) {
    model::ParagraphBlock own;
    own.style = paragraph.style;
    auto shape = [&](std::string_view text) {
        own.text = std::string(text);
        own.runs.clear();
        if (!own.text.empty()) {
            own.runs.push_back(model::Run{paragraph.style, 0, own.text.size()});
        }
        return text::shape_text(own, state.fonts);
    };
    auto shaped = shape(label.text);
    if (!shaped && std::holds_alternative<writer::MissingCharacter>(shaped.error()) &&
        !label.fallback.empty()) {
        shaped = shape(label.fallback);
    }
    if (!shaped) {
        return std::unexpected(shaped.error());
    }
    if (shaped->empty()) {
        return {};
    }
    const std::vector<ShapedGlyph>& glyphs = *shaped;
    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::size_t> offsets;
    std::vector<Placing> placings;
    for (const ShapedGlyph& g : glyphs) {
        offsets.push_back(g.offset);
        placings.push_back({g.level, false});
    }
    std::sort(offsets.begin(), offsets.end());
    std::vector<Group> groups = make_groups(glyphs, order, placings);
    const float size = paragraph.style.size;
    float total = 0;
    for (Group& group : groups) {
        group_text(group, glyphs, offsets, own.text.size(), own.text);
        group_advances(group, glyphs, size, 0, own.text.size(), own.text);
        total += group.width;
    }
    place_groups(groups, x - total - LABEL_GAP);
    for (Group& group : groups) {
        const tags::ContentId id = state.next_mcid++;
        state.nodes[label.node].children.emplace_back(id);
        ops.emplace_back(
            TextOp{id, std::move(group.pdf),
                   own.text.substr(group.text_start, group.text_end - group.text_start),
                   glyphs[group.glyphs.front()].face, group.x, baseline, size,
                   paragraph.style.color.value_or(BLACK)});
    }
    return {};
}

// The paragraph's structure node; a heading takes its tag level from the headings open before
// it. A heading that draws nothing opens no level, so the levels in the PDF never skip.
std::size_t paragraph_node(PdfLayoutState& state, const model::ParagraphBlock& paragraph,
                           bool draws_text, std::optional<std::size_t> parent,
                           std::optional<std::uint8_t>& tag_level, std::string& title) {
    if (!paragraph.heading) {
        return tags::push_node(state.nodes, state.roots, parent, ::pdf::Tag::p());
    }
    title = std::string(xml::trim_unicode_space(paragraph.text));
    std::size_t level = std::max<std::size_t>(state.heading_levels.size(), 1);
    if (draws_text) {
        while (!state.heading_levels.empty() && state.heading_levels.back() >= paragraph.level) {
            state.heading_levels.pop_back();
        }
        state.heading_levels.push_back(paragraph.level);
        level = state.heading_levels.size();
        tag_level = static_cast<std::uint8_t>(std::min(level, MAX_TAG_LEVEL));
    }
    return tags::push_node(
        state.nodes, state.roots, parent,
        ::pdf::Tag::heading(static_cast<std::uint8_t>(std::min(level, MAX_TAG_LEVEL)), title));
}

} // namespace

namespace {

// Where a long paragraph's window of text ends: after the first space or line feed at or past
// `start` + `window` (a break opportunity in all but hostile text), else at a character boundary
// there.
std::size_t window_end(std::string_view text, std::size_t start, std::size_t window) {
    window = std::max<std::size_t>(window, 1);
    if (text.size() - start <= window) {
        return text.size();
    }
    constexpr std::size_t SEARCH = 4096;
    const std::size_t at = start + window;
    const std::size_t limit = std::min(text.size(), at + SEARCH);
    for (std::size_t i = at; i < limit; ++i) {
        if (text[i] == ' ' || text[i] == '\n') {
            return i + 1;
        }
    }
    std::size_t end = at;
    while (end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

// The paragraph's text [start, end) as a paragraph of its own, with the runs cut to it and the
// direction of the whole paragraph.
model::ParagraphBlock window_of(const model::ParagraphBlock& paragraph, std::size_t start,
                                std::size_t end) {
    model::ParagraphBlock part;
    part.style = paragraph.style;
    part.text = paragraph.text.substr(start, end - start);
    const auto first = std::upper_bound(
        paragraph.runs.begin(), paragraph.runs.end(), start,
        [](std::size_t offset, const model::Run& run) { return offset < run.end; });
    for (auto run = first; run != paragraph.runs.end() && run->start < end; ++run) {
        part.runs.push_back(model::Run{run->style, std::max(run->start, start) - start,
                                       std::min(run->end, end) - start});
    }
    part.right_to_left = text::base_level(paragraph) % 2 == 1;
    return part;
}

} // namespace

LayoutResult layout_paragraph(PdfLayoutState& state, const model::ParagraphBlock& paragraph,
                              std::optional<std::size_t> parent, std::optional<Label> label,
                              float x, float width, std::vector<LaidBlock>& laid) {
    ParagraphCursor cursor;
    while (!cursor.done) {
        if (auto done =
                layout_paragraph_part(state, paragraph, parent, label, x, width, cursor, laid);
            !done) {
            return done;
        }
    }
    return {};
}

LayoutResult layout_paragraph_part(PdfLayoutState& state, const model::ParagraphBlock& paragraph,
                                   std::optional<std::size_t> parent, std::optional<Label> label,
                                   float x, float width, ParagraphCursor& cursor,
                                   std::vector<LaidBlock>& laid) {
    const float left = x + paragraph.margin_left;
    const float avail = std::max(width - paragraph.margin_left - paragraph.margin_right, 1.0f);
    const float first = std::max(avail - paragraph.text_indent, 1.0f);

    // A paragraph that fits one window is laid from its own record; a longer one window by
    // window, each shaped and broken on its own, so that no more than a window's glyphs are
    // held. The window's last line may go on past it: it is laid again at the next window's
    // start, so a window is widened until it holds more than one line.
    const std::size_t window_start = cursor.offset;
    std::size_t window = std::max<std::size_t>(state.paragraph_window, 1);
    std::optional<model::ParagraphBlock> part;
    std::vector<ShapedGlyph> glyphs;
    std::optional<GlyphIndex> index;
    std::vector<Line> lines;
    std::size_t window_stop = 0;
    bool reaches_end = false;
    while (true) {
        window_stop = window_end(paragraph.text, window_start, window);
        reaches_end = window_stop == paragraph.text.size();
        part.reset();
        if (window_start != 0 || !reaches_end) {
            part = window_of(paragraph, window_start, window_stop);
        }
        const model::ParagraphBlock& source = part ? *part : paragraph;
        auto shaped = text::shape_text(source, state.fonts);
        if (!shaped) {
            return std::unexpected(placed(shaped.error(), paragraph));
        }
        glyphs = std::move(*shaped);
        index.emplace(glyphs, source.text.size());
        const std::vector<text::LineBreak> breaks = state.line_breaker.breaks(source.text);
        lines = fill_lines(source.text, *index, breaks, cursor.lines == 0 ? first : avail, avail);
        if (reaches_end || lines.size() > 1) {
            break;
        }
        window *= 2;
    }
    const model::ParagraphBlock& source = part ? *part : paragraph;
    const std::string_view text = source.text;
    if (!reaches_end) {
        lines.pop_back();
        cursor.offset = window_start + lines.back().end;
    } else {
        cursor.offset = window_stop;
        cursor.done = true;
    }
    if (!cursor.started) {
        cursor.started = true;
        cursor.node = paragraph_node(state, paragraph, !glyphs.empty(), parent, cursor.tag_level,
                                     cursor.title);
    }
    const std::size_t node = cursor.node;
    const std::optional<std::uint8_t>& tag_level = cursor.tag_level;
    const std::string& title = cursor.title;
    const std::uint8_t base = text::base_level(source);

    std::map<std::size_t, std::size_t>& link_nodes = cursor.link_nodes; // link → Link node
    const model::RunStyle& own = paragraph.style;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        const bool first_line = li == 0 && cursor.lines == 0;
        const bool last_line = cursor.done && li + 1 == lines.size();
        const float limit = first_line ? first : avail;
        float line_x = left + (first_line ? paragraph.text_indent : 0.0f);

        const auto [lo, hi] = index->range(line.start, line.end);
        const std::span<const std::size_t> line_offsets(index->offsets.data() + lo, hi - lo);
        std::vector<std::size_t> line_glyphs(index->by_offset.begin() + static_cast<long>(lo),
                                             index->by_offset.begin() + static_cast<long>(hi));
        std::sort(line_glyphs.begin(), line_glyphs.end());

        Metrics metrics;
        for (std::size_t g : line_glyphs) {
            const model::RunStyle& style = source.runs[glyphs[g].run].style;
            metrics.add(state.fonts.faces[glyphs[g].face], style.size, style.baseline_shift);
        }
        if (line_glyphs.empty()) {
            if (auto face = text::select_font(state.fonts, own.font_family, own.bold, own.italic)) {
                metrics.add(state.fonts.faces[*face], own.size, own.baseline_shift);
            }
        }
        const float text_height = metrics.ascent + metrics.descent;
        float line_height = std::max(metrics.natural, text_height);
        if (paragraph.line_height) {
            line_height = paragraph.line_height->kind == LineHeight::Kind::Points
                              ? paragraph.line_height->value
                              : line_height * paragraph.line_height->value / 100.0f;
        }
        const float baseline = (line_height - text_height) * 0.5f + metrics.ascent;

        const std::size_t trimmed = text::trim_line_end(text, line.start, line.end);
        float used = 0;
        std::size_t spaces = 0;
        for (std::size_t g : line_glyphs) {
            if (glyphs[g].offset < trimmed) {
                used += glyphs[g].x_advance;
                spaces += text[glyphs[g].offset] == ' ' ? 1 : 0;
            }
        }
        const bool ends_with_break = line.end > line.start && text[line.end - 1] == '\n';
        float extra = 0;
        switch (paragraph.align) {
        case TextAlign::Start:
            break;
        case TextAlign::End:
            line_x += limit - used;
            break;
        case TextAlign::Center:
            line_x += (limit - used) * 0.5f;
            break;
        case TextAlign::Justify:
            if (!last_line && !ends_with_break && spaces > 0) {
                extra = std::max(limit - used, 0.0f) / static_cast<float>(spaces);
            }
            break;
        }

        // White space at the line's end takes the paragraph's own level (rule L1), so that it
        // stays at the end of the line whatever the direction of the text before it.
        std::vector<Placing> placings;
        placings.reserve(line_glyphs.size());
        for (std::size_t g : line_glyphs) {
            const bool moved = glyphs[g].offset >= trimmed && glyphs[g].level != base;
            placings.push_back({moved ? base : glyphs[g].level, moved});
        }
        std::vector<Group> groups = make_groups(glyphs, line_glyphs, placings);
        for (Group& group : groups) {
            const float size = source.runs[glyphs[group.glyphs.front()].run].style.size;
            group_text(group, glyphs, line_offsets, line.end, text);
            group_advances(group, glyphs, size, extra, trimmed, text);
        }
        place_groups(groups, line_x);

        LaidBlock block;
        std::vector<DrawOp>& ops = block.ops;
        // A glyph run per group, and room for a line or a link area besides.
        ops.reserve(2 * groups.size() + 2);
        if (paragraph.background) {
            ops.emplace_back(RectOp{left, 0, avail, line_height, *paragraph.background});
        }
        for (const Group& group : groups) {
            const model::RunStyle& style = source.runs[glyphs[group.glyphs.front()].run].style;
            if (style.background) {
                ops.emplace_back(RectOp{group.x, baseline - style.size, group.width,
                                        BACKGROUND_HEIGHT * style.size, *style.background});
            }
        }
        draw_borders(ops, paragraph.borders, left, 0, avail, line_height, first_line, last_line);
        if (first_line && label) {
            if (auto done = label_ops(state, paragraph, *label, line_x, baseline, ops); !done) {
                return std::unexpected(placed(done.error(), paragraph));
            }
        }
        for (Group& group : groups) {
            const model::RunStyle& style = source.runs[glyphs[group.glyphs.front()].run].style;
            const float size = style.size;
            const Rgb color = style.link ? LINK_COLOR : style.color.value_or(BLACK);
            std::optional<std::size_t> link_node;
            if (style.link && *style.link < paragraph.links.size() &&
                is_linked_target(paragraph.links[*style.link])) {
                auto [it, added] = link_nodes.try_emplace(*style.link, 0);
                if (added) {
                    it->second = tags::push_node(state.nodes, state.roots, node,
                                                 ::pdf::Tag::simple(::pdf::TagKind::Link));
                }
                link_node = it->second;
            }
            const float shifted = baseline - style.baseline_shift;
            const float thickness = std::max(LINE_THICKNESS * size, MIN_LINE_THICKNESS);
            if (style.underline || link_node) {
                const float y = shifted + UNDERLINE_DROP * size;
                ops.emplace_back(LineOp{group.x, y, group.x + group.width, y, thickness, color});
            }
            if (style.strikethrough) {
                const float y = shifted - STRIKE_RISE * size;
                ops.emplace_back(LineOp{group.x, y, group.x + group.width, y, thickness, color});
            }
            if (group.text_end > group.text_start) {
                const tags::ContentId id = state.next_mcid++;
                state.nodes[link_node.value_or(node)].children.emplace_back(id);
                ops.emplace_back(TextOp{
                    id, std::move(group.pdf),
                    std::string(text.substr(group.text_start, group.text_end - group.text_start)),
                    glyphs[group.glyphs.front()].face, group.x, shifted, size, color});
            }
            if (link_node) {
                const tags::ContentId id = state.next_mcid++;
                state.nodes[*link_node].children.emplace_back(id);
                ops.emplace_back(LinkAreaOp{paragraph.links[*style.link], id, group.x, 0,
                                            std::max(group.width, 1.0f), line_height});
            }
        }

        block.height = line_height;
        block.space_before = first_line ? paragraph.space_before : 0.0f;
        block.space_after = last_line ? paragraph.space_after : 0.0f;
        block.break_before = first_line && paragraph.break_before;
        block.keep_with_next =
            paragraph.heading && (!last_line || (lines.size() == 1 && cursor.lines == 0));
        if (first_line && tag_level) {
            block.outline_level = *tag_level;
            block.outline_title = title;
        }
        laid.push_back(std::move(block));
    }
    cursor.lines += lines.size();
    return {};
}

} // namespace lumo::pdf::layout
