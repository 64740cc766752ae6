// The drawing surface: turns drawing calls into a page's content stream.

#include "internal.hpp"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

using detail::finite;
using detail::put_num;

// The index counts from 0 and messages count from 1, so index 0 reads "page 1: ".
std::string where(std::uint32_t page) {
    return "page " + std::to_string(page + 1) + ": ";
}

// Channels run from 0 to 255 and PDF wants 0 to 1, so 128 comes out as 0.502. The operator text
// must bring its own leading space and trailing newline, as " rg\n" does, because nothing is added
// around it.
void put_rgb(std::string& out, Rgb c, const char* op) {
    put_num(out, c.r / 255.0);
    out += ' ';
    put_num(out, c.g / 255.0);
    out += ' ';
    put_num(out, c.b / 255.0);
    out += op;
}

bool same(Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

} // namespace

namespace {

detail::SurfaceState& state_of(detail::PageData& p) {
    return p.gfx;
}

// Reports a refusal through the document's fail and returns false. Callers ask before they write
// to the page's content, so a refused drawing leaves the stream as it was. The marked content rule
// applies only when the document is tagged or PDF/UA-1; otherwise loose drawing is allowed.
bool can_paint(detail::DocumentData& d, std::uint32_t index, const char* what) {
    detail::PageData& p = d.pages[index];
    if (p.surface_finished || p.finished) {
        d.fail(where(index) + what + " drawn after the page's surface was finished");
        return false;
    }
    if (!p.marked_open && (d.settings.tagged || d.settings.pdf_ua1)) {
        d.fail(where(index) + what +
               " drawn outside marked content (neither tagged nor an artifact)");
        return false;
    }
    return true;
}

// PDF has no plain operator for opacity, so it goes through a graphics state resource, and one
// resource holds both alphas. That is why a caller changing one has to pass the current value of
// the other.
void set_alpha(detail::DocumentData& d, detail::PageData& p, double fill, double stroke) {
    auto& now = state_of(p).now;
    if (now.fill_alpha == fill && now.stroke_alpha == stroke) {
        return;
    }
    const std::size_t g = d.use_gstate(fill, stroke);
    // The page lists each graphics state once, however often the stream switches back to it.
    if (std::find(p.gstates.begin(), p.gstates.end(), g) == p.gstates.end()) {
        p.gstates.push_back(g);
    }
    p.content += "/G" + std::to_string(g) + " gs\n";
    now.fill_alpha = fill;
    now.stroke_alpha = stroke;
}

// Compares the wanted fill with what the stream has already set and writes only the difference.
// The record in now must change together with the stream, or a later drawing would skip an
// operator it needs.
void emit_fill(detail::DocumentData& d, detail::PageData& p, const Fill& f) {
    auto& now = state_of(p).now;
    if (!same(now.fill, f.colour)) {
        put_rgb(p.content, f.colour, " rg\n");
        now.fill = f.colour;
    }
    set_alpha(d, p, f.opacity, now.stroke_alpha);
}

// Works like emit_fill, one setting at a time: a second path with the same stroke adds no
// operators. The opacity goes last, with the fill alpha passed through unchanged.
void emit_stroke(detail::DocumentData& d, detail::PageData& p, const Stroke& s) {
    auto& now = state_of(p).now;
    std::string& c = p.content;
    if (!same(now.stroke, s.colour)) {
        put_rgb(c, s.colour, " RG\n");
        now.stroke = s.colour;
    }
    if (now.width != s.width) {
        put_num(c, s.width);
        c += " w\n";
        now.width = s.width;
    }
    if (now.cap != static_cast<int>(s.cap)) {
        c += std::to_string(static_cast<int>(s.cap)) + " J\n";
        now.cap = static_cast<int>(s.cap);
    }
    if (now.join != static_cast<int>(s.join)) {
        c += std::to_string(static_cast<int>(s.join)) + " j\n";
        now.join = static_cast<int>(s.join);
    }
    if (now.miter != s.miter_limit) {
        put_num(c, s.miter_limit);
        c += " M\n";
        now.miter = s.miter_limit;
    }
    // The dash is compared as finished text. An array of 3 and 2 with offset 0 gives "[3 2] 0",
    // and no dash gives "[] 0", which is PDF's solid line, so going back to solid is written out
    // like any other change.
    std::string dash = "[]";
    double offset = 0;
    if (s.dash) {
        dash = "[";
        for (std::size_t i = 0; i < s.dash->array.size(); ++i) {
            if (i > 0) {
                dash += ' ';
            }
            put_num(dash, s.dash->array[i]);
        }
        dash += "]";
        offset = s.dash->offset;
    }
    dash += " " + detail::num(offset);
    if (now.dash != dash) {
        c += dash + " d\n";
        now.dash = dash;
    }
    set_alpha(d, p, now.fill_alpha, s.opacity);
}

bool finite_fill(const Fill& f) {
    return finite(f.opacity);
}

// Covers the dash as well: one bad entry in the array rejects the whole stroke.
bool finite_stroke(const Stroke& s) {
    bool ok = finite(s.width) && finite(s.miter_limit) && finite(s.opacity);
    if (s.dash) {
        ok = ok && finite(s.dash->offset);
        for (float v : s.dash->array) {
            ok = ok && finite(v);
        }
    }
    return ok;
}

} // namespace

// An empty result does not by itself mean failure: an artifact also returns none, since it has no
// id for a structure element to refer to. Marked content does not nest here, so each start needs
// its end_marked before the next start.
std::optional<ContentHandle> Surface::start_marked(ContentTag tag) {
    detail::PageData& p = doc_->pages[page_];
    if (p.surface_finished || p.finished) {
        doc_->fail(where(page_) + "marked content started after the page's surface was finished");
        return std::nullopt;
    }
    if (p.marked_open) {
        doc_->fail(where(page_) + "marked content started inside other marked content");
        return std::nullopt;
    }
    p.marked_open = true;
    p.open_tag = tag;
    if (tag == ContentTag::Artifact) {
        p.content += "/Artifact <</Type /Layout>> BDC\n";
        return std::nullopt;
    }
    // Ids are counted per page, and artifacts and refused calls use none up, so a page's ids stay
    // consecutive. The handle carries the page too, because the id alone is not unique in the
    // document.
    const std::uint32_t mcid = p.mcid_count++;
    p.content += tag == ContentTag::Span ? "/Span <</MCID " : "/Content <</MCID ";
    p.content += std::to_string(mcid);
    p.content += ">> BDC\n";
    return ContentHandle{page_, mcid};
}

void Surface::end_marked() {
    detail::PageData& p = doc_->pages[page_];
    if (!p.marked_open) {
        doc_->fail(where(page_) + "marked content ended that was never started");
        return;
    }
    p.marked_open = false;
    p.content += "EMC\n";
}

// Only stores the setting; operators are written when something is drawn. No value turns filling
// off for paths. A rejected fill leaves the earlier one in force.
void Surface::set_fill(std::optional<Fill> fill) {
    if (fill && !finite_fill(*fill)) {
        doc_->fail(where(page_) + "a fill opacity is not a finite number");
        return;
    }
    if (fill) {
        // Clamping comes after the finite check because a NaN would pass through std::clamp
        // unchanged.
        fill->opacity = std::clamp(fill->opacity, 0.0f, 1.0f);
    }
    doc_->pages[page_].fill = fill;
}

// Stored for later drawing, as with set_fill, and a rejected stroke keeps the earlier one. Both
// settings live on the page and not in the saved graphics state, so pop does not bring back an
// earlier fill or stroke.
void Surface::set_stroke(std::optional<Stroke> stroke) {
    if (stroke && !finite_stroke(*stroke)) {
        doc_->fail(where(page_) + "a stroke setting is not a finite number");
        return;
    }
    if (stroke) {
        stroke->opacity = std::clamp(stroke->opacity, 0.0f, 1.0f);
        stroke->width = std::max(stroke->width, 0.0f);
        // PDF requires a miter limit of at least 1.
        stroke->miter_limit = std::max(stroke->miter_limit, 1.0f);
    }
    doc_->pages[page_].stroke = stroke;
}

// Checks the whole path before writing, so a bad coordinate in the last segment cannot leave half
// a path in the stream. An empty path returns quietly, even on a finished page.
void Surface::draw_path(const Path& path) {
    detail::PageData& p = doc_->pages[page_];
    for (const auto& seg : path.segments()) {
        // The number of points that mean something for the kind: three for a cubic, none for a
        // close, one for a move or line.
        const int n = seg.kind == Path::Segment::Cubic   ? 3
                      : seg.kind == Path::Segment::Close ? 0
                                                         : 1;
        for (int i = 0; i < n; ++i) {
            if (!finite(seg.points[i].x) || !finite(seg.points[i].y)) {
                doc_->fail(where(page_) + "a path has a coordinate that is not a finite number");
                return;
            }
        }
    }
    if (path.segments().empty() || !can_paint(*doc_, page_, "a path")) {
        return;
    }
    // Colours and line settings have to come before the first path operator, since PDF allows no
    // graphics state operators between building a path and painting it.
    if (p.fill) {
        emit_fill(*doc_, p, *p.fill);
    }
    if (p.stroke) {
        emit_stroke(*doc_, p, *p.stroke);
    }
    const double h = p.height;
    std::string& c = p.content;
    for (const auto& seg : path.segments()) {
        switch (seg.kind) {
        case Path::Segment::Move:
        case Path::Segment::Line:
            put_num(c, seg.points[0].x);
            c += ' ';
            // Callers measure y down from the top, PDF up from the bottom. On a page 800 high, y
            // 100 becomes 700.
            put_num(c, h - seg.points[0].y);
            c += seg.kind == Path::Segment::Move ? " m\n" : " l\n";
            break;
        case Path::Segment::Cubic:
            for (int i = 0; i < 3; ++i) {
                put_num(c, seg.points[i].x);
                c += ' ';
                put_num(c, h - seg.points[i].y);
                c += ' ';
            }
            c += "c\n";
            break;
        case Path::Segment::Close:
            c += "h\n";
            break;
        }
    }
    // The fill rule affects only the operators that fill; stroking alone is always "S".
    const bool even_odd = p.fill && p.fill->rule == FillRule::EvenOdd;
    if (p.fill && p.stroke) {
        c += even_odd ? "B*\n" : "B\n";
    } else if (p.fill) {
        c += even_odd ? "f*\n" : "f\n";
    } else if (p.stroke) {
        c += "S\n";
    } else {
        // With neither fill nor stroke the path must still be ended, and "n" does so without
        // painting.
        c += "n\n";
    }
}

// Glyph advances and offsets are in units of the font size: an advance of 0.5 at size 12 moves the
// pen by 6. The whole run is checked before anything is written or the font is registered, so a
// bad glyph drops the entire run.
void Surface::draw_glyphs(Point origin, std::span<const Glyph> glyphs, const Font& font,
                          std::string_view text, float size) {
    detail::PageData& p = doc_->pages[page_];
    if (!finite(origin.x) || !finite(origin.y) || !finite(size)) {
        doc_->fail(where(page_) + "a glyph run has a position or size that is not a finite number");
        return;
    }
    const auto& fd = font.data();
    for (const Glyph& g : glyphs) {
        if (!finite(g.x_advance) || !finite(g.x_offset) || !finite(g.y_offset) ||
            !finite(g.y_advance)) {
            doc_->fail(where(page_) +
                       "a glyph has an advance or offset that is not a finite number");
            return;
        }
        // This bound also guards the lookup in nominal_char further down, which is indexed by
        // glyph id.
        if (g.id == 0 || g.id >= fd->glyph_count) {
            doc_->fail(where(page_) + "glyph " + std::to_string(g.id) + " of font " +
                       fd->postscript_name +
                       (g.id == 0 ? " is .notdef, which stands for no character"
                                  : " is past the font's last glyph"));
            return;
        }
        // The range is half open, in bytes of text. Start equal to end is accepted and gives an
        // empty cluster.
        if (g.text_start > g.text_end || g.text_end > text.size()) {
            doc_->fail(where(page_) + "a glyph's text range lies outside the run's text");
            return;
        }
    }
    if (glyphs.empty() || !can_paint(*doc_, page_, "text")) {
        return;
    }
    const std::size_t font_index = doc_->use_font(fd);
    // Lists the font on the page once, however many runs use it.
    if (std::find(p.fonts.begin(), p.fonts.end(), font_index) == p.fonts.end()) {
        p.fonts.push_back(font_index);
    }
    detail::FontUsage& usage = doc_->fonts[font_index];

    // Text is only filled: the page's stroke is ignored, and with no fill set a default Fill is
    // used instead of drawing nothing.
    emit_fill(*doc_, p, p.fill.value_or(Fill{}));
    std::string& c = p.content;
    c += "BT\n" + usage.resource + " ";
    put_num(c, size);
    c += " Tf\n";

    // The pen is tracked here in PDF coordinates because each Tm sets an absolute position. It
    // starts with a move pending, since BT resets the text matrix to the page's origin.
    double pen_x = origin.x;
    double pen_y = p.height - origin.y;
    bool need_move = true;
    bool tj_open = false;
    bool hex_open = false;
    // Glyph codes gather in a hex string inside a TJ array. close_hex ends just the string, so a
    // spacing number can follow within the array; flush ends both and must run before any other
    // operator is written.
    auto close_hex = [&] {
        if (hex_open) {
            c += '>';
            hex_open = false;
        }
    };
    auto flush = [&] {
        close_hex();
        if (tj_open) {
            c += "] TJ\n";
            tj_open = false;
        }
    };
    // Opens the array and the string only when a code is there to put in them, so flush never
    // leaves an empty TJ behind.
    auto show = [&](std::uint16_t code) {
        if (!tj_open) {
            c += '[';
            tj_open = true;
        }
        if (!hex_open) {
            c += '<';
            hex_open = true;
        }
        detail::put_hex16(c, code);
    };

    std::size_t i = 0;
    while (i < glyphs.size()) {
        // A cluster: the glyphs that stand for the same text.
        std::size_t j = i + 1;
        // Only neighbours with the same start and end are grouped. Since j starts at i + 1, a
        // cluster has at least one glyph and the outer loop always advances.
        while (j < glyphs.size() && glyphs[j].text_start == glyphs[i].text_start &&
               glyphs[j].text_end == glyphs[i].text_end) {
            ++j;
        }
        const std::string cluster(
            text.substr(glyphs[i].text_start, glyphs[i].text_end - glyphs[i].text_start));
        // The text each glyph maps to in the ToUnicode map. When the glyphs' own characters
        // spell the cluster (a base and its marks), each maps to its own; otherwise the first
        // glyph takes the cluster's text and the others their own character where they have
        // one. Either way several glyphs of one cluster also get /ActualText.
        std::vector<std::string> mapped;
        std::string spelled;
        bool all_nominal = true;
        for (std::size_t k = i; k < j; ++k) {
            mapped.push_back(detail::utf8_of(fd->nominal_char[glyphs[k].id]));
            all_nominal = all_nominal && !mapped.back().empty();
            spelled += mapped.back();
        }
        // An "e" and a combining acute that spell the cluster keep one character each. A single
        // ligature glyph standing for "fi" does not spell it with its own character, so it takes
        // "fi". A later glyph with no character of its own takes the whole cluster's text.
        if (!(all_nominal && spelled == cluster)) {
            for (std::size_t k = i; k < j; ++k) {
                std::string& m = mapped[k - i];
                if ((k == i && !cluster.empty()) || m.empty()) {
                    m = cluster;
                }
            }
        }
        std::vector<std::uint16_t> codes;
        bool all_exact = true;
        for (std::size_t k = i; k < j; ++k) {
            bool exact = true;
            codes.push_back(usage.code_for(glyphs[k].id, mapped[k - i], exact));
            all_exact = all_exact && exact;
        }
        // A lone glyph whose code is exact needs no /ActualText, as its mapping already carries
        // the text. An empty cluster has no text to give.
        const bool actual = !cluster.empty() && (j - i > 1 || !all_exact);
        if (actual) {
            flush();
            c += "/Span <</ActualText " + detail::text_string(cluster) + ">> BDC\n";
            // text_string gives a literal for ASCII; /ActualText is a text string either way.
        }
        for (std::size_t k = i; k < j; ++k) {
            const Glyph& g = glyphs[k];
            const bool offset = g.x_offset != 0 || g.y_offset != 0;
            // An offset glyph gets its own Tm, and so does the glyph after it. Offsets and
            // advances count y upwards, so they are added to the pen without the flip that the
            // origin needed.
            if (need_move || offset) {
                flush();
                c += "1 0 0 1 ";
                put_num(c, pen_x + g.x_offset * size);
                c += ' ';
                put_num(c, pen_y + g.y_offset * size);
                c += " Tm\n";
                need_move = false;
            }
            show(codes[k - i]);
            const double natural = fd->width1000(g.id);
            const double wanted = g.x_advance * 1000.0;
            if (offset || g.y_advance != 0) {
                // TJ numbers shift only along the line, so an upward or downward advance needs a
                // new Tm. That Tm also makes a width correction pointless here.
                need_move = true; // the next glyph starts from the pen, not from this glyph
            } else if (std::fabs(natural - wanted) > 0.001) {
                close_hex();
                c += ' ';
                // TJ subtracts its numbers, in thousandths of the font size. A glyph 600 wide with
                // a wanted advance of 0.5 gets 600 - 500 = 100, which pulls the next glyph back.
                // Differences up to 0.001 are skipped, which keeps the hex string unbroken.
                put_num(c, natural - wanted);
                c += ' ';
            }
            pen_x += g.x_advance * size;
            pen_y += g.y_advance * size;
        }
        if (actual) {
            // The glyphs must be shown before EMC, or they would fall outside the span that
            // carries their text.
            flush();
            c += "EMC\n";
            need_move = true;
        }
        i = j;
    }
    flush();
    c += "ET\n";
}

// Saves the record of the graphics state along with PDF's own "q". Moving down by dy in the
// caller's terms is -dy in PDF: a point at y lands at height - y - dy, the same as drawing it at y
// + dy.
void Surface::push_translate(float dx, float dy) {
    detail::PageData& p = doc_->pages[page_];
    if (!finite(dx) || !finite(dy)) {
        doc_->fail(where(page_) + "a translation is not a finite number");
        // Keep push and pop balanced all the same.
        dx = 0;
        dy = 0;
    }
    auto& st = state_of(p);
    // The saved list and the page's count grow together here and shrink together in pop; finish
    // relies on the count.
    st.saved.push_back(st.now);
    ++p.saved;
    p.content += "q 1 0 0 1 ";
    put_num(p.content, dx);
    p.content += ' ';
    put_num(p.content, -dy);
    p.content += " cm\n";
}

void Surface::pop() {
    detail::PageData& p = doc_->pages[page_];
    auto& st = state_of(p);
    if (st.saved.empty()) {
        doc_->fail(where(page_) + "a translation was popped that was never pushed");
        return;
    }
    // "Q" undoes colours, widths and alphas set since the push, so the record must go back too.
    // Otherwise a colour set inside the push would look current afterwards and its operator would
    // be left out.
    st.now = st.saved.back();
    st.saved.pop_back();
    --p.saved;
    p.content += "Q\n";
}

// PDF draws an image into a unit square, so the matrix scales it to width and height. The
// picture's top left corner sits at the current origin: at height 50 on a page 800 high, its
// bottom edge is at 750. Moving it takes push_translate.
void Surface::draw_image(const Image& image, float width, float height) {
    detail::PageData& p = doc_->pages[page_];
    if (!finite(width) || !finite(height)) {
        doc_->fail(where(page_) + "a picture's size is not a finite number");
        return;
    }
    if (!can_paint(*doc_, page_, "a picture")) {
        return;
    }
    const std::size_t index = doc_->use_image(image.data(), {width, height});
    if (std::find(p.images.begin(), p.images.end(), index) == p.images.end()) {
        p.images.push_back(index);
    }
    std::string& c = p.content;
    c += "q ";
    put_num(c, width);
    c += " 0 0 ";
    put_num(c, height);
    c += " 0 ";
    put_num(c, static_cast<double>(p.height) - height);
    // The picture's own "q" and "Q" enclose just the matrix, so the recorded state needs no
    // saving.
    c += " cm /Im" + std::to_string(index) + " Do Q\n";
}

// A second call does nothing. Whatever is still open is reported and then closed, so the stream
// stays balanced even after an error.
void Surface::finish() {
    detail::PageData& p = doc_->pages[page_];
    if (p.surface_finished) {
        return;
    }
    if (p.marked_open) {
        doc_->fail(where(page_) + "marked content was left open at the end of the page");
        p.content += "EMC\n";
        p.marked_open = false;
    }
    // Each turn reports one leftover push, and pop lowers the count, which ends the loop.
    while (p.saved > 0) {
        doc_->fail(where(page_) + "a translation was left pushed at the end of the page");
        pop();
    }
    p.surface_finished = true;
}

// ---- Path ----

Path& Path::move_to(Point p) {
    segments_.push_back({Segment::Move, {p, {}, {}}});
    return *this;
}
Path& Path::line_to(Point p) {
    segments_.push_back({Segment::Line, {p, {}, {}}});
    return *this;
}
Path& Path::cubic_to(Point c1, Point c2, Point p) {
    segments_.push_back({Segment::Cubic, {c1, c2, p}});
    return *this;
}
Path& Path::close() {
    segments_.push_back({Segment::Close, {}});
    return *this;
}
// Three lines are enough, because close draws the left side back to the start.
Path Path::rect(Rect r) {
    Path p;
    p.move_to({r.left, r.top})
        .line_to({r.right, r.top})
        .line_to({r.right, r.bottom})
        .line_to({r.left, r.bottom})
        .close();
    return p;
}

} // namespace pdf
