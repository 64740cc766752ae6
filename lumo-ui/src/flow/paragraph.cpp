// One paragraph or heading: its style, its runs, its box, and what is painted in it.

#include "flow_internal.hpp"
#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::flow {

using detail::is;

float size_in(const std::optional<FontSize>& size, float enclosing) {
    if (!size) {
        return enclosing;
    }
    return size->kind == FontSize::Kind::Points ? size->value : size->value / 100.0f * enclosing;
}

namespace {

float position_factor(const std::optional<TextPosition>& position) {
    return position == TextPosition::Super || position == TextPosition::Sub
               ? SCREEN_SUPERSCRIPT_SCALE
               : 1.0f;
}

text::VAlign valign_of(const std::optional<TextPosition>& position) {
    return position == TextPosition::Super ? text::VAlign::Top : text::VAlign::Bottom;
}

text::FontFamily family_of(const FlowContext& context, const TextProperties& props) {
    if (props.font_family && !props.font_family->empty()) {
        return font_family_name(context.screen.fonts, *props.font_family, props.bold == true,
                                props.italic == true);
    }
    return text::FontFamily::proportional();
}

// The format a style's character properties give, at size `size` in points.
text::TextFormat format_of(const FlowContext& context, const TextProperties& props, float size,
                           text::Color text_color) {
    float z = context.zoom;
    text::TextFormat f;
    f.family = family_of(context, props);
    f.size = size * z * position_factor(props.position);
    f.valign = valign_of(props.position);
    f.color = props.color ? opaque(*props.color) : text_color;
    f.background = props.background ? opaque(*props.background) : text::Color::transparent();
    float decoration = std::max(DECORATION_WIDTH_FACTOR * size * z, 1.0f);
    if (props.underline == true) {
        f.underline = {decoration, f.color};
    }
    if (props.line_through == true) {
        f.strikethrough = {decoration, f.color};
    }
    return f;
}

// The character offsets [start, end) of the find matches of this paragraph, with whether each is
// the highlighted one.
struct ParagraphMatch {
    std::size_t start;
    std::size_t end;
    bool current;
};

std::vector<ParagraphMatch> matches_of(const FlowContext& context) {
    std::vector<ParagraphMatch> out;
    if (context.find == nullptr || context.read_only) {
        return out;
    }
    const std::vector<find_bar::FindMatch>& matches = context.find->matches;
    auto before = [](const find_bar::FindMatch& m, const richedit::BlockPath& path) {
        // Matches of other parts sort after the body's.
        return m.part == 0 && m.block < path;
    };
    auto it = std::lower_bound(matches.begin(), matches.end(), context.block_path, before);
    for (; it != matches.end() && it->part == 0 && it->block == context.block_path; ++it) {
        auto index = static_cast<std::size_t>(it - matches.begin());
        out.push_back({it->start, it->end, context.find->highlighted == index});
    }
    return out;
}

// The characters [start, end) of the rows the painter may draw at `origin`: those within a row's
// height of the window's clip rectangle (all of them without one).
std::pair<std::size_t, std::size_t> shown_characters(const text::Galley& galley,
                                                     text::Vec2 origin) {
    const ImDrawList* list = ImGui::GetWindowDrawList();
    if (list->_ClipRectStack.Size == 0) {
        return {0, std::numeric_limits<std::size_t>::max()};
    }
    const ImVec4& clip = list->_ClipRectStack.back();
    std::size_t start = std::numeric_limits<std::size_t>::max();
    std::size_t end = 0;
    for (const text::Row& row : galley.rows) {
        float margin = std::max(row.rect.height(), 0.0f);
        if (origin.y + row.rect.max.y + margin >= clip.y &&
            origin.y + row.rect.min.y - margin <= clip.w) {
            start = std::min(start, row.char_start);
            // The closing line break belongs to the row too.
            end = std::max(end, row.char_end() + 1);
        }
    }
    return start < end ? std::pair{start, end} : std::pair<std::size_t, std::size_t>{0, 0};
}

} // namespace

text::FontFamily font_family_name(const text::FontRegistry& fonts, std::string_view family,
                                  bool bold, bool italic) {
    std::string name(family);
    if (bold && italic) {
        name += ":bolditalic";
    } else if (bold) {
        name += ":bold";
    } else if (italic) {
        name += ":italic";
    }
    text::FontFamily named = text::FontFamily::named(std::move(name));
    return fonts.has_family(named) ? named : text::FontFamily::proportional();
}

void push_run(bool counts, const text::TextFormat& format, richedit::MappedLayoutJob& job,
              std::string_view text, std::size_t model_length) {
    if (!counts) {
        richedit::span_map::push_atomic(job, text, 0, format);
        return;
    }
    if (utf8::count(text) != model_length) {
        richedit::span_map::push_atomic(job, text, model_length, format);
        return;
    }
    richedit::span_map::push_text(job, text, format);
}

void layout_spans(FlowContext& context, const Element& element, const RunStyle& style,
                  richedit::MappedLayoutJob& job, std::vector<const Element*>& frames) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    for (const Node& node : element.children) {
        if (node.kind == NodeKind::Text || node.kind == NodeKind::CData) {
            push_run(style.counts, style.format, job, node.text, utf8::count(node.text));
            continue;
        }
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        if (is(child, Ns::Text, "s")) {
            // The same capped count as the editing operations, so the span map agrees.
            std::uint64_t n = xml::space_count(child);
            std::string spaces(
                static_cast<std::size_t>(std::min<std::uint64_t>(n, MAX_SPACES_SHOWN)), ' ');
            push_run(style.counts, style.format, job, spaces, static_cast<std::size_t>(n));
        } else if (is(child, Ns::Text, "tab")) {
            push_run(style.counts, style.format, job, TAB_TEXT, 1);
        } else if (is(child, Ns::Text, "line-break")) {
            push_run(style.counts, style.format, job, "\n", 1);
        } else if (is(child, Ns::Text, "span") || is(child, Ns::Text, "a")) {
            bool link = is(child, Ns::Text, "a");
            ResolvedStyleHandle resolved = style::resolve_style(
                context.document.sheet, StyleFamilyTag::Text, style::element_style_name(child));
            RunStyle inner = style;
            inner.props = style::overlay_text_properties(resolved->text_properties, style.props);
            inner.size = size_in(inner.props.font_size, style.size);
            inner.format = format_of(context, inner.props, inner.size, style.text_color);
            if (link) {
                float decoration =
                    std::max(DECORATION_WIDTH_FACTOR * inner.size * context.zoom, 1.0f);
                inner.format.color = style.link_color;
                inner.format.underline = {inner.props.underline == true ? decoration : 1.0f,
                                          style.link_color};
                inner.format.strikethrough = {};
                if (inner.props.line_through == true) {
                    inner.format.strikethrough = {decoration, inner.props.color
                                                                  ? opaque(*inner.props.color)
                                                                  : style.text_color};
                }
            }
            layout_spans(context, child, inner, job, frames);
        } else if (is(child, Ns::Text, "note")) {
            if (const Element* citation = xml::find_child(child, Ns::Text, "note-citation")) {
                text::TextFormat f = style.format;
                f.size *= NOTE_CITATION_SCALE;
                f.valign = text::VAlign::Top;
                richedit::span_map::push_atomic(job, xml::text_content(*citation), 0, f);
            }
        } else if (is(child, Ns::Draw, "frame")) {
            // The element itself, not a copy: paragraphs are cached by their address, and a
            // copy's paragraphs would leave entries that a later copy at the same address hits.
            frames.push_back(&child);
        } else if (edit::is_inline_field(child)) {
            RunStyle inner = style;
            inner.counts = style.counts && edit::is_inline_container(child);
            layout_spans(context, child, inner, job, frames);
        }
    }
}

namespace {

// The paragraph's style, its layout job and its laid-out text. Frames found in the text are
// appended to `frames`.
screen_text::CachedParagraph build_paragraph(FlowContext& context, const Element& element,
                                             float width, std::vector<const Element*>& frames) {
    const float z = context.zoom;
    screen_text::CachedParagraph out;
    out.width = width;
    out.style = style::resolve_style(context.document.sheet, StyleFamilyTag::Paragraph,
                                     style::element_style_name(element));
    const ResolvedStyle& st = *out.style;
    const TextProperties& props = st.text_properties;
    float size = size_in(props.font_size, DEFAULT_FONT_SIZE);
    float left = st.margins.left.value_or(0.0f) * z;
    float right = st.margins.right.value_or(0.0f) * z;
    float avail = std::max(width - left - right, 1.0f);
    float indent = std::max(st.text_indent.value_or(0.0f) * z, 0.0f);
    float wrap = std::max(avail - indent, 1.0f);
    text::TextFormat base = format_of(context, props, size, context.text_color);
    richedit::MappedLayoutJob job;
    job.job.wrap_width = wrap;
    job.job.break_on_newline = true;
    std::optional<TextAlign> align = st.text_align;
    job.job.halign = align == TextAlign::End      ? text::HAlign::Right
                     : align == TextAlign::Center ? text::HAlign::Center
                                                  : text::HAlign::Left;
    job.job.justify = align == TextAlign::Justify;
    RunStyle run{props, base, size, context.text_color, context.link_color, true};
    layout_spans(context, element, run, job, frames);
    if (job.job.text.empty()) {
        richedit::span_map::push_atomic(job, " ", 0, base);
    }
    if (st.line_height) {
        for (text::LayoutSection& section : job.job.sections) {
            section.format.line_height = st.line_height->kind == LineHeight::Kind::Percent
                                             ? section.format.size * st.line_height->value / 100.0f
                                             : st.line_height->value * z;
        }
    }
    if (job.job.text.size() >= detail::PIECES_MIN_BYTES) {
        detail::start_pieces(context, out, std::move(job.job));
    } else {
        out.galley = screen_text::layout(context.screen, job.job);
    }
    out.spans = std::move(job.spans);
    std::size_t offset = 0;
    edit::collect_links(element, offset, out.links);
    return out;
}

// The label laid out alone in the paragraph's base format, without wrapping.
std::shared_ptr<const text::Galley> layout_label(FlowContext& context,
                                                 const screen_text::CachedParagraph& paragraph,
                                                 const std::string& label) {
    const TextProperties& props = paragraph.style->text_properties;
    text::TextFormat base =
        format_of(context, props, size_in(props.font_size, DEFAULT_FONT_SIZE), context.text_color);
    base.line_height.reset();
    text::LayoutJob label_job;
    label_job.append(label, 0.0f, base);
    return screen_text::layout(context.screen, label_job);
}

} // namespace

namespace {

// The paragraph's horizontal measures on screen.
struct Measures {
    float left = 0;   // margin
    float avail = 0;  // width between the margins
    float indent = 0; // of the first row
    float wrap = 0;   // width the rows wrap at
};

Measures measures_of(const ResolvedStyle& st, float width, float z) {
    Measures m;
    m.left = st.margins.left.value_or(0.0f) * z;
    float right = st.margins.right.value_or(0.0f) * z;
    m.avail = std::max(width - m.left - right, 1.0f);
    m.indent = std::max(st.text_indent.value_or(0.0f) * z, 0.0f);
    m.wrap = std::max(m.avail - m.indent, 1.0f);
    return m;
}

// Scrolls to the paragraph when it is the outline heading asked for or holds the link target.
void scroll_targets(FlowContext& context, const Element& element, const text::Rect& box) {
    if (is(element, Ns::Text, "h") && context.outline_scope) {
        if (context.heading_target == context.heading_count) {
            detail::scroll_to(context, box, 0.0f);
        }
        ++context.heading_count;
    }
    if (context.jump_target && is_link_target(element, *context.jump_target)) {
        detail::scroll_to(context, box, 0.0f);
    }
}

// The style's background and borders, on the full-width box.
void background_and_borders(FlowContext& context, const ResolvedStyle& st, const text::Rect& box) {
    const float z = context.zoom;
    if (st.background) {
        detail::fill(context, "background", box, opaque(*st.background));
    }
    auto border = [&](const std::optional<Border>& b, text::Vec2 from, text::Vec2 to) {
        if (b) {
            detail::line(context, "border", from, to, opaque(b->color),
                         std::max(b->width * z, 1.0f));
        }
    };
    text::Vec2 tl = box.min;
    text::Vec2 tr{box.max.x, box.min.y};
    text::Vec2 bl{box.min.x, box.max.y};
    text::Vec2 br = box.max;
    border(st.borders.left, tl, bl);
    border(st.borders.right, tr, br);
    border(st.borders.top, tl, tr);
    border(st.borders.bottom, bl, br);
}

// Where the text is painted: after the margin and the indent, moved for right and centred rows.
text::Vec2 text_origin(const text::Rect& box, const Measures& m, text::HAlign halign) {
    text::Vec2 origin{box.min.x + m.left + m.indent, box.min.y};
    if (halign == text::HAlign::Right) {
        origin.x += m.wrap;
    } else if (halign == text::HAlign::Center) {
        origin.x += m.wrap / 2.0f;
    }
    return origin;
}

// The recolouring of the find matches, and their display ranges in `highlighted`. Only matches
// on rows near the visible part are recoloured, and the galley is painted with them rather than
// copied: a paragraph of megabytes may hold a hundred thousand matches.
std::vector<text::Recolor>
find_highlights(FlowContext& context, const text::Galley& galley,
                const std::vector<richedit::MappedSpan>& job_spans, bool pieced, text::Vec2 origin,
                std::vector<std::pair<std::size_t, std::size_t>>& highlighted) {
    std::vector<text::Recolor> recolors;
    std::vector<ParagraphMatch> matches = matches_of(context);
    if (matches.empty()) {
        return recolors;
    }
    auto [shown_start, shown_end] = shown_characters(galley, origin);
    for (const ParagraphMatch& m : matches) {
        std::size_t a = richedit::span_map::model_to_display(job_spans, m.start);
        std::size_t b = richedit::span_map::model_to_display(job_spans, m.end);
        if (a < b && a < shown_end && b > shown_start) {
            recolors.push_back({a, std::min(b, galley.char_count), text::Color::black(),
                                m.current ? CURRENT_MATCH_COLOR : FIND_MATCH_COLOR});
        }
        highlighted.emplace_back(a, b);
        // A paragraph in pieces scrolls once the match's rows are laid out (follow_pieces).
        if (m.current && context.find->scroll_to_current && !pieced) {
            text::Rect ra = galley.cursor_rect(a, false);
            text::Rect rb = galley.cursor_rect(b, false);
            text::Rect r{
                {std::min(ra.min.x, rb.min.x) + origin.x, std::min(ra.min.y, rb.min.y) + origin.y},
                {std::max(ra.max.x, rb.max.x) + origin.x, std::max(ra.max.y, rb.max.y) + origin.y}};
            detail::scroll_to(context, r, 0.5f);
        }
    }
    return recolors;
}

// The toolkit's identity of a paragraph's box in edit mode: its block path, hashed under the
// window's identity.
ImGuiID box_id(const richedit::BlockPath& path) {
    const ImGuiID id = gui::id_of_data(path.data(), path.size() * sizeof(std::size_t));
    return id != 0 ? id : 1;
}

// The paragraph as the editor's next input pass finds it: its text, span map, origin and place
// in document order.
void record_for_editor(FlowContext& context, const screen_text::CachedParagraph& paragraph,
                       text::Vec2 origin) {
    if (context.editor == nullptr || context.read_only) {
        return;
    }
    auto& map = context.editor->recording;
    std::size_t order = map.size();
    if (map.contains(context.block_path)) {
        order = map.at(context.block_path).order;
    }
    map[context.block_path] =
        richedit::LaidOutBlock{paragraph.spans, paragraph.galley, origin, order};
}

// A list item's label, hanging left of the text; the label shown, if any.
std::optional<std::string> hanging_label(FlowContext& context,
                                         screen_text::CachedParagraph& paragraph,
                                         const std::optional<std::string>& label,
                                         const text::Rect& box, float left) {
    if (!label || label->empty()) {
        return std::nullopt;
    }
    if (!paragraph.label_galley || paragraph.label != *label) {
        paragraph.label_galley = layout_label(context, paragraph, *label);
        paragraph.label = *label;
    }
    const text::Galley* label_galley = paragraph.label_galley.get();
    if (label_galley->char_count == 0) {
        return std::nullopt;
    }
    float x = box.min.x + left - label_galley->size().x - LABEL_GAP * context.zoom;
    screen_text::paint(context.screen, *label_galley, {x, box.min.y});
    return *label;
}

// Frames standing in the text, below it, not editable.
void frames_below(FlowContext& context, const std::vector<const Element*>& frames, float avail) {
    if (frames.empty()) {
        return;
    }
    bool read_only = context.read_only;
    context.read_only = true;
    for (const Element* frame : frames) {
        layout_frame(context, *frame, avail);
    }
    context.read_only = read_only;
}

// Lays out the rows of a paragraph in pieces that the view, the cursor and a find match being
// scrolled to need; true when the rows to scroll to were measured only now (see follow_view).
bool follow_pieces(FlowContext& context, screen_text::CachedParagraph& paragraph, text::Vec2 origin,
                   bool editing) {
    screen_text::ParagraphPieces& pieces = *paragraph.pieces;
    if (context.find != nullptr && context.find->scroll_to_current && !context.read_only) {
        for (const ParagraphMatch& match : matches_of(context)) {
            if (match.current) {
                pieces.reveal =
                    std::pair{richedit::span_map::model_to_display(paragraph.spans, match.start),
                              richedit::span_map::model_to_display(paragraph.spans, match.end)};
            }
        }
    }
    std::optional<std::size_t> cursor;
    bool reveal_cursor = false;
    if (editing && context.editor->selection &&
        context.editor->selection->cursor.path == context.block_path) {
        cursor = richedit::span_map::model_to_display(paragraph.spans,
                                                      context.editor->selection->cursor.offset);
        reveal_cursor = context.editor->reveal == richedit::RevealRequest::ScrollToCursor;
    }
    return detail::follow_view(context, paragraph, origin, cursor, reveal_cursor);
}

// Scrolls to the find match waiting for its rows once they are laid out; again in the next frame
// while the paragraph's height was still changing.
void reveal_match(FlowContext& context, screen_text::CachedParagraph& paragraph, text::Vec2 origin,
                  bool settled) {
    screen_text::ParagraphPieces& pieces = *paragraph.pieces;
    if (detail::window_holds(paragraph, pieces.reveal->first) &&
        (pieces.reveal->first < pieces.next_char || pieces.done)) {
        const text::Galley& galley = *paragraph.galley;
        const text::Rect ra = galley.cursor_rect(pieces.reveal->first, false);
        const text::Rect rb = galley.cursor_rect(pieces.reveal->second, false);
        const text::Rect r{
            {std::min(ra.min.x, rb.min.x) + origin.x, std::min(ra.min.y, rb.min.y) + origin.y},
            {std::max(ra.max.x, rb.max.x) + origin.x, std::max(ra.max.y, rb.max.y) + origin.y}};
        detail::scroll_to(context, r, 0.5f);
        if (settled) {
            pieces.reveal.reset();
        }
    }
}

} // namespace

void layout_paragraph(FlowContext& context, const Element& element,
                      const std::optional<std::string>& label, float width) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    const float z = context.zoom;
    // The style and the laid-out text are kept from the previous frame while nothing they depend
    // on changed; a paragraph holding frames is built every time, since the frames are laid out
    // from it.
    std::vector<const Element*> frames;
    auto& entries = context.screen.paragraphs.entries;
    auto cached = entries.find(&element);
    std::optional<screen_text::CachedParagraph> passing;
    if (cached == entries.end() || cached->second.width != width) {
        screen_text::CachedParagraph built = build_paragraph(context, element, width, frames);
        if (!frames.empty()) {
            // Never equal to a width, so the next frame builds it again.
            built.width = std::numeric_limits<float>::quiet_NaN();
        }
        // A paragraph in pieces is kept even when only measured ahead: building it again
        // costs as much as its text, and the frame usually lays it out right after.
        if (context.keep_paragraphs || built.pieces) {
            cached = entries.insert_or_assign(&element, std::move(built)).first;
        } else {
            passing.emplace(std::move(built));
        }
    }
    screen_text::CachedParagraph& paragraph = passing ? *passing : cached->second;
    paragraph.used = context.screen.paragraphs.frame;
    const ResolvedStyle& st = *paragraph.style;

    detail::add_space(st.margins.top.value_or(0.0f) * z);
    const Measures m = measures_of(st, width, z);
    const bool editing = context.editor != nullptr && !context.read_only;
    const bool selecting = !editing && context.selection != nullptr;
    const float height =
        paragraph.pieces ? detail::pieces_height(*paragraph.pieces) : paragraph.galley->size().y;
    detail::BoxPointer pointer;
    text::Rect box =
        editing || selecting || !paragraph.links.empty()
            ? detail::allocate_interactive(width, height, box_id(context.block_path), pointer)
            : detail::allocate(width, height);
    scroll_targets(context, element, box);
    background_and_borders(context, st, box);
    text::Vec2 origin = text_origin(box, m, paragraph.galley->job->halign);
    bool settled = true;
    if (paragraph.pieces) {
        settled = !follow_pieces(context, paragraph, origin, editing);
        if (paragraph.pieces->reveal) {
            reveal_match(context, paragraph, origin, settled);
        }
    }
    const text::Galley& galley = *paragraph.galley;
    std::optional<TracedParagraph> traced;
    if (context.trace != nullptr) {
        traced.emplace();
    }
    std::vector<std::pair<std::size_t, std::size_t>> highlighted;
    std::vector<text::Recolor> recolors = find_highlights(
        context, galley, paragraph.spans, paragraph.pieces != nullptr, origin, highlighted);
    const detail::EditedParagraph edited{
        paragraph, box, pointer, origin, traced ? &*traced : nullptr, settled};
    if (editing) {
        detail::edit_before_painting(context, edited, recolors);
    } else if (selecting) {
        detail::select_before_painting(context, edited, recolors);
    }
    screen_text::paint(context.screen, galley, origin, recolors);
    if (editing) {
        detail::edit_after_painting(context, edited);
    }
    if (!paragraph.links.empty()) {
        detail::follow_links(context, edited, editing);
    }
    record_for_editor(context, paragraph, origin);
    describe_paragraph(context, element, paragraph, box, origin);
    std::optional<std::string> shown_label = hanging_label(context, paragraph, label, box, m.left);
    if (traced) {
        traced->path = context.block_path;
        traced->text = galley.job->text;
        traced->galley = paragraph.galley;
        traced->spans = paragraph.spans;
        traced->sections = galley.job->sections;
        traced->box = box;
        traced->origin = origin;
        traced->wrap_width = m.wrap;
        traced->halign = galley.job->halign;
        traced->label = shown_label;
        traced->read_only = context.read_only;
        traced->highlights = highlighted;
        context.trace->paragraphs.push_back(std::move(*traced));
    }
    frames_below(context, frames, m.avail);
    detail::add_space(st.margins.bottom.value_or(0.0f) * z);
}

} // namespace lumo::flow
