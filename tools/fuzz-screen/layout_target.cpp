// Target (a): text layout of arbitrary bytes in arbitrary formats, the galley's position queries,
// painting into the glyph atlas, segmentation and the span map.
//
// Input: an 8-byte header (wrap width, flags, pixels per point, query seeds), then segments of a
// 6-byte header (kind, size, family, line height, leading space, length) and their bytes.

#include "gui/harness.hpp"
#include "richedit/span_map.hpp"
#include "targets.hpp"
#include "text/layout.hpp"
#include "text/paint.hpp"
#include "text/segments.hpp"
#include "utf8/utf8.hpp"

#include <cmath>
#include <imgui.h>
#include <limits>
#include <memory>

namespace fuzz {
namespace {

// Extreme float values for the tables below, so that sizes and positions also reach the layout as
// not-a-number, infinite, huge and almost zero.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float MAX = std::numeric_limits<float>::max();
constexpr float DENORM = std::numeric_limits<float>::denorm_min();

// Entries are chosen by remainder, so the length and order of these tables are part of the input
// format: adding or moving one changes what stored inputs and seeds() select. Size byte 17 is 30
// here and byte 18 wraps round to 12.
const float SIZES[] = {12,   0,      -0.0f, -12, NaN, INF, -INF,   1e30f, 1e6f,
                       4000, 1e-30f, 0.5f,  1,   72,  MAX, DENORM, 9,     30};
const float WRAPS[] = {INF, 0, -1, NaN, 1, 10, 100, 500, 1e30f, -INF, 1e-30f, 3.5f, MAX, 250, 40};
const float LINE_HEIGHTS[] = {-1 /* unset */, 0, -5, NaN, INF, 1e30f, 20, 1, 1e-20f};
const float LEADING[] = {0, 0, 0, 5, -5, NaN, INF, -INF, 1e30f, -1e30f, 100};
const float PIXELS_PER_POINT[] = {1, 2, 1.5f, 0.25f, 4};
const float POINTS[] = {0, -1, 5, 50, 1e9f, -1e9f, NaN, INF, -INF, 3.3f, 200};

template <std::size_t N>
float pick(const float (&table)[N], unsigned char b) {
    return table[b % N];
}

// Reads the input front to back and never fails: past the end byte() gives 0 and take() gives what
// is left, so a truncated input still forms a complete segment.
struct Reader {
    std::string_view data;
    std::size_t at = 0;
    unsigned char byte() { return at < data.size() ? static_cast<unsigned char>(data[at++]) : 0; }
    std::string_view take(std::size_t n) {
        // Asking for 40 bytes with 10 left returns those 10. Clamping `at` as well keeps substr
        // from getting a start past the end, on which it would throw.
        n = std::min(n, data.size() - std::min(at, data.size()));
        std::string_view s = data.substr(std::min(at, data.size()), n);
        at += n;
        return s;
    }
    bool done() const { return at >= data.size(); }
};

// Built once and used by every run, so the fonts, cache and atlas live on from one input to the
// next.
struct State {
    gui::Harness harness{ImVec2(800, 600)};
    text::FontRegistry fonts{text::default_font_definitions()};
    text::GalleyCache cache;
    std::unique_ptr<text::GlyphAtlas> atlas;

    State() {
        // The uploader touches no GPU: create hands out a fresh number, starting at 1 so that no
        // texture has the id 0, and the other two do nothing.
        text::TextureUploader up;
        up.create = [](int, int, std::span<const std::uint8_t>) -> ImTextureID {
            static std::uintptr_t next = 1;
            return reinterpret_cast<ImTextureID>(next++);
        };
        up.update = [](ImTextureID, int, int, std::span<const std::uint8_t>) {};
        up.destroy = [](ImTextureID) {};
        atlas = std::make_unique<text::GlyphAtlas>(up, 256);
        fonts.begin_frame();
    }
};

State& state() {
    static State s;
    return s;
}

// Cases 3 and 4 send an unlikely and an empty name through the font lookup.
text::FontFamily family(unsigned char b) {
    switch (b % 5) {
    case 0:
        return text::FontFamily::proportional();
    case 1:
        return text::FontFamily::monospace();
    case 2:
        return text::FontFamily::named("DejaVu Sans");
    case 3:
        return text::FontFamily::named("No Such Font");
    default:
        return text::FontFamily::named("");
    }
}

// Tested before a segment is read, so the text may pass this limit by that segment's piece.
constexpr std::size_t MAX_TEXT = 1 << 16;

// Decodes the input into two jobs with the same formats, one built through the span map and one
// with plain byte ranges as sections, lays both out, then queries and paints each galley. The
// results are dropped, as only crashes, hangs and slow steps matter. Each step sits between
// step_begin and step_end, so that slowness can be tied to a name.
void run(std::string_view input) {
    State& st = state();
    Reader r{input};
    unsigned char wrap_sel = r.byte();
    unsigned char flags = r.byte();
    unsigned char ppp_sel = r.byte();
    unsigned char q1 = r.byte();
    unsigned char q2 = r.byte();
    unsigned char q3 = r.byte();
    // Six of the eight header bytes are used; the other two are skipped so that segments start at
    // offset 8.
    r.byte();
    r.byte();

    richedit::MappedLayoutJob mapped;
    text::LayoutJob raw; // the same text, sections cut at arbitrary bytes
    while (!r.done() && mapped.job.text.size() < MAX_TEXT) {
        unsigned char kind = r.byte();
        text::TextFormat format;
        format.size = pick(SIZES, r.byte());
        format.family = family(r.byte());
        float lh = pick(LINE_HEIGHTS, r.byte());
        // NaN compares unequal to -1, so it is set like the other values.
        if (lh != -1) {
            format.line_height = lh;
        }
        float leading = pick(LEADING, r.byte());
        std::size_t length = r.byte();
        // The high four bits of `kind` switch decorations on independently, the low two choose how
        // the piece is added. 0x92 gives an underline, a background and a repeated piece.
        if (kind & 0x10) {
            format.underline = {pick(SIZES, kind), text::Color::black()};
        }
        if (kind & 0x20) {
            format.strikethrough = {1.0f, text::Color{255, 0, 0, 255}};
        }
        if (kind & 0x40) {
            format.valign = text::VAlign::Top;
        }
        if (kind & 0x80) {
            format.background = text::Color{0, 255, 0, 128};
        }
        std::string piece(r.take(length));
        if ((kind & 3) == 2) { // repeated: long runs, huge combining sequences
            // The repeat byte follows the text and exists only for this kind. A value of 4 gives
            // 257 copies, 255 gives 16321 unless MAX_TEXT stops them earlier.
            std::size_t times = 1 + static_cast<std::size_t>(r.byte()) * 64;
            std::string rep;
            while (times-- > 0 && rep.size() + piece.size() < MAX_TEXT) {
                rep += piece;
            }
            piece = std::move(rep);
        }
        if ((kind & 3) == 1) {
            richedit::span_map::push_atomic(mapped, piece, length % 3, format);
        } else {
            richedit::span_map::push_text(mapped, piece, format);
        }
        // The section ends with the piece even if that is inside a UTF-8 sequence. Only this job
        // carries the leading space.
        std::size_t start = raw.text.size();
        raw.text += piece;
        raw.sections.push_back({start, raw.text.size(), leading, format});
    }
    text::LayoutJob job = mapped.job;
    job.wrap_width = pick(WRAPS, wrap_sel);
    // Bit 0 breaks at newlines, 1 and 2 select the alignment, 3 justifies, 4 turns on the row
    // limit and 5 to 7 hold it. 0x51 breaks at newlines and allows 2 rows.
    job.break_on_newline = flags & 1;
    job.halign = static_cast<text::HAlign>((flags >> 1) % 3);
    job.justify = flags & 8;
    if (flags & 0x10) {
        job.max_rows = (flags >> 5);
    }
    raw.wrap_width = job.wrap_width;
    raw.halign = job.halign;
    raw.justify = job.justify;
    raw.max_rows = job.max_rows;

    step_begin("segments");
    std::vector<std::size_t> words = text::word_boundaries(job.text);
    std::vector<std::size_t> graphemes = text::grapheme_boundaries(job.text);
    step_end();
    (void)words;
    (void)graphemes;

    step_begin("layout");
    std::shared_ptr<const text::Galley> galley = text::layout(st.fonts, job);
    step_end();
    step_begin("layout-raw");
    // Goes through the cache while the first job is laid out directly, so both ways are covered.
    std::shared_ptr<const text::Galley> raw_galley = st.cache.layout(st.fonts, raw);
    step_end();

    for (const auto& g : {galley, raw_galley}) {
        if (!g) {
            continue;
        }
        step_begin("queries");
        std::size_t n = g->char_count;
        // Reaches index n + 1, one beyond the position after the last character; 600 caps the cost
        // for long texts.
        std::size_t limit = std::min<std::size_t>(n + 2, 600);
        for (std::size_t i = 0; i < limit; ++i) {
            (void)g->cursor_rect(i, false);
            (void)g->cursor_rect(i, true);
            (void)g->row_of(i, i & 1);
            (void)g->row_up(i, i & 1, pick(POINTS, static_cast<unsigned char>(q1 + i)));
            (void)g->row_down(i, i & 1, pick(POINTS, static_cast<unsigned char>(q2 + i)));
        }
        for (std::size_t row = 0; row < std::min<std::size_t>(g->rows.size(), 300); ++row) {
            (void)g->row_start(row);
            (void)g->row_end(row);
            (void)g->on_row(row, pick(POINTS, static_cast<unsigned char>(q3 + row)));
        }
        for (unsigned char a = 0; a < 12; ++a) {
            (void)g->nearest({pick(POINTS, static_cast<unsigned char>(q1 + a)),
                              pick(POINTS, static_cast<unsigned char>(q2 + 3 * a))});
        }
        step_end();

        // The galley is const and held by shared pointer, so recolouring needs a copy.
        text::Galley painted = *g;
        // The range may be empty, reversed or end past the text: for n = 5 it starts at 0 to 5 and
        // ends at 0 to 6.
        painted.recolor(q1 % (n + 1), q2 % (n + 2), text::Color::black(), text::Color{1, 2, 3, 4});
        painted.recolor(n, 0, text::Color::black(), text::Color{1, 2, 3, 4});
        step_begin("paint");
        st.harness.run_frame([&](gui::Frame&) {
            st.atlas->begin_frame();
            st.atlas->paint(*ImGui::GetForegroundDrawList(), painted,
                            {pick(POINTS, q3), pick(POINTS, q1)}, pick(PIXELS_PER_POINT, ppp_sel));
            st.atlas->upload(nullptr);
        });
        step_end();
    }
    st.cache.end_frame();

    step_begin("span-map");
    std::size_t display = utf8::count(job.text);
    for (std::size_t i = 0; i < std::min<std::size_t>(display + 2, 600); ++i) {
        (void)richedit::span_map::display_to_model(mapped.spans, i);
        (void)richedit::span_map::model_to_display(mapped.spans, i);
    }
    step_end();
}

std::string header(unsigned char wrap, unsigned char flags) {
    return std::string{static_cast<char>(wrap), static_cast<char>(flags), 0, 1, 2, 3, 0, 0};
}

// Writes what run() reads, so the two must change together. The zero bytes select an unset line
// height and no leading space. The length is a single byte, so `s` may hold at most 255.
std::string segment(unsigned char kind, unsigned char size, unsigned char fam, std::string_view s,
                    unsigned char repeat = 0) {
    std::string out{
        static_cast<char>(kind),    static_cast<char>(size), static_cast<char>(fam), 0, 0,
        static_cast<char>(s.size())};
    out += s;
    if ((kind & 3) == 2) {
        out += static_cast<char>(repeat);
    }
    return out;
}

std::vector<std::string> seeds() {
    std::vector<std::string> out;
    out.push_back(header(13, 1) + segment(0, 0, 0, "Hello world, a paragraph of text.") +
                  segment(0x10, 13, 1, " mono\tand\nnewline"));
    out.push_back(header(6, 7) +
                  segment(0, 0, 0, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc \xd8\xa7\xd9\x84") +
                  segment(2, 0, 2, "e\xcc\x81\xcc\x81", 4));
    out.push_back(header(1, 9) + segment(0, 17, 0, "x\xe2\x80\xae\xe2\x81\xa6rtl\xe2\x81\xa9 y") +
                  segment(1, 0, 0, "[1]"));
    // Wrap byte 4 is a width of 1 and size byte 9 is 4000.
    out.push_back(
        header(4, 1) + segment(0x80, 9, 3, "\xff\xfe\xed\xa0\x80 bad utf8 \xc0\x80") +
        segment(0x40, 16, 0, "\xf0\x9f\x98\x80\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"));
    // A wrap width of -1, justified, with 513 copies of the word.
    out.push_back(header(2, 8) + segment(2, 0, 0, "word ", 8));
    return out;
}

// Padding to 8 bytes first keeps appended segments behind a whole header. If the last segment
// claims more bytes than it has, an appended one is partly read as its text.
void mutate(std::string& s, Rng& rng, const std::vector<std::string>&) {
    if (s.size() < 8) {
        s.resize(8, '\0');
    }
    switch (below(rng, 3)) {
    case 0: // change a header byte
        s[below(rng, 8)] = static_cast<char>(rng());
        break;
    case 1: { // append a segment
        static const char* const pieces[] = {"a",
                                             "\xcc\x81",
                                             "\xe2\x80\xae",
                                             "\n",
                                             "\t",
                                             " ",
                                             "\xe2\x80\x8b",
                                             "\xd8\xa7\xd9\x84",
                                             "\xed\xa0\x80",
                                             "\xf0\x9f\x98\x80",
                                             "\r",
                                             "\xe0\xa4\x95\xe0\xa5\x8d"};
        std::string piece = pieces[below(rng, std::size(pieces))];
        s += segment(static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                     static_cast<unsigned char>(rng()), piece, static_cast<unsigned char>(rng()));
        break;
    }
    default: // a random segment of random bytes
        // At most 39 bytes, which fits the length byte.
        s += segment(static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                     static_cast<unsigned char>(rng()), random_bytes(rng, below(rng, 40)));
        break;
    }
}

} // namespace

Target layout_target() {
    Target t;
    t.name = "layout";
    // Repeated pieces let an input far below these 16 KiB still grow to a text of about MAX_TEXT.
    t.max_size = 1 << 14;
    t.run = run;
    t.seeds = seeds;
    t.mutate = mutate;
    return t;
}

} // namespace fuzz
