// Paragraphs and runs: a text:p or text:h flattened into one text with styled runs.

#include "model_internal.hpp"
#include "utf8/utf8.hpp"

#include <memory>
#include <unicode/ucasemap.h>

namespace lumo::pdf::model {

using detail::clamp_length;
using detail::clamp_size;
using detail::is;

namespace detail {

Borders clamp_borders(Borders borders) {
    // Sides that are not set stay unset; only the width of a present side is brought into range.
    for (std::optional<Border>* side :
         {&borders.left, &borders.right, &borders.top, &borders.bottom}) {
        if (*side) {
            (*side)->width = clamp_size((*side)->width);
        }
    }
    return borders;
}

float font_size(const std::optional<FontSize>& size, float enclosing) {
    if (!size) {
        return enclosing;
    }
    // A percentage is taken of the enclosing size: 150 inside 12 gives 18. An absolute size
    // ignores the enclosing one.
    if (size->kind == FontSize::Kind::Percent) {
        return clamp_size(size->value / 100.0f * enclosing);
    }
    return clamp_size(size->value);
}

RunStyle run_style(const TextProperties& properties, float size, std::optional<std::size_t> link) {
    RunStyle s;
    s.link = link;
    if (properties.font_family) {
        s.font_family = *properties.font_family;
    }
    s.color = properties.color;
    s.background = properties.background;
    // These properties are optional, and comparing with true makes an unset one count as off.
    s.bold = properties.bold == true;
    s.italic = properties.italic == true;
    s.underline = properties.underline == true;
    s.strikethrough = properties.line_through == true;
    s.size = size;
    // Both the reduced size and the shift are computed from the unscaled `size`, so the shift does
    // not shrink with the glyphs. The subscript shift is negated and needs clamp_length, since
    // clamp_size would turn a negative value into 0.
    switch (properties.position.value_or(TextPosition::Normal)) {
    case TextPosition::Super:
        s.size = clamp_size(size * SCRIPT_SCALE);
        s.baseline_shift = clamp_length(size * SUPERSCRIPT_RISE);
        break;
    case TextPosition::Sub:
        s.size = clamp_size(size * SCRIPT_SCALE);
        s.baseline_shift = clamp_length(-size * SUBSCRIPT_DROP);
        break;
    case TextPosition::Normal:
        break;
    }
    return s;
}

} // namespace detail

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
// A tab is written as spaces because the tab character itself is among the controls that dropped()
// removes.
constexpr std::string_view TAB_TEXT = "    ";
// Enough spaces for the largest text:s count.
const std::string SPACES(xml::MAX_SPACE_COUNT, ' ');

// Characters no font should be asked to draw: controls other than the line feed, zero-width
// and invisible formatting characters.
bool dropped(UChar32 c) {
    // Tab and carriage return fall in the first range. The second ends at U+009F, so the no-break
    // space U+00A0 is kept. The third takes in the zero-width joiners and the left-to-right and
    // right-to-left marks.
    return (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Appends `piece` without the dropped characters; ill-formed UTF-8 becomes U+FFFD. Clean
// stretches are appended whole.
void append_filtered(std::string& out, std::string_view piece) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
    const auto length = static_cast<std::int32_t>(piece.size());
    // `clean_from` is the start of the stretch not yet copied. For "ab", a tab, "cd": the tab at 2
    // makes "ab" be appended and moves `clean_from` to 3, and the final append adds "cd".
    std::int32_t clean_from = 0;
    std::int32_t i = 0;
    while (i < length) {
        const std::uint8_t b = bytes[i];
        // Printable ASCII and the line feed need no decoding. 0x7F is excluded here so that it
        // reaches the test for dropped characters.
        if ((b >= 0x20 && b < 0x7F) || b == '\n') {
            ++i;
            continue;
        }
        const std::int32_t start = i;
        const utf8::Decoded decoded = utf8::decode_at(piece, static_cast<std::size_t>(i));
        // The loop moves on only by this length, so it relies on decode_at reporting at least one
        // byte for ill-formed input too.
        i += static_cast<std::int32_t>(decoded.length);
        if (decoded.valid && !dropped(static_cast<UChar32>(decoded.scalar))) {
            continue;
        }
        out.append(piece.substr(static_cast<std::size_t>(clean_from),
                                static_cast<std::size_t>(start - clean_from)));
        if (!decoded.valid) {
            out += REPLACEMENT_CHARACTER;
        }
        clean_from = i;
    }
    // When the text ends in a dropped character, `clean_from` equals the size and this appends
    // nothing, which substr allows.
    out.append(piece.substr(static_cast<std::size_t>(clean_from)));
}

// The root locale's case map, opened once and only read afterwards.
const UCaseMap* root_case_map() {
    // Initialisation of a local static runs once even with several threads. A failed open is kept
    // as null and not tried again, and upper_case then returns its input.
    static const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
        UErrorCode error = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &error);
        if (U_FAILURE(error)) {
            m = nullptr;
        }
        return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(m, &ucasemap_close);
    }();
    return map.get();
}

// Full upper-casing (one character may become several); the piece unchanged when ICU fails.
std::string upper_case(std::string_view piece) {
    const UCaseMap* map = root_case_map();
    // ICU takes 32-bit lengths. The limit leaves room for the larger output buffer computed below
    // to fit as well.
    if (map == nullptr || piece.size() > INT32_MAX / 4) {
        return std::string(piece);
    }
    // A first guess with room for growth: 10 bytes of input get a buffer of 23.
    std::string out(piece.size() + piece.size() / 2 + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode error = U_ZERO_ERROR;
        const std::int32_t n =
            ucasemap_utf8ToUpper(map, out.data(), static_cast<std::int32_t>(out.size()),
                                 piece.data(), static_cast<std::int32_t>(piece.size()), &error);
        // On overflow ICU returns the full length needed, so the second attempt has a buffer of
        // exactly that size. The missing terminator is then only a warning, which U_FAILURE does
        // not report.
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(error)) {
            break;
        }
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(piece);
}

// The index of the first child element of that name, or none.
std::optional<std::size_t> child_index(const Element& parent, Ns ns, std::string_view local) {
    // The index is among all children, text nodes included, so it can serve as a step of a content
    // path.
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
        const Node& node = parent.children[i];
        if (node.is_element() && is(node.as_element(), ns, local)) {
            return i;
        }
    }
    return std::nullopt;
}

// Finishes a note met in a paragraph; the context's path names the note.
void note_block(ModelContext& context, const Element& note) {
    std::string citation;
    if (const Element* c = xml::find_child(note, Ns::Text, "note-citation")) {
        // The citation becomes a label: the same characters are left out as in any text.
        std::string raw;
        xml::append_text_content(*c, raw);
        append_filtered(citation, raw);
    }
    // Without a body no note block is made, though inline_runs has already set the citation mark
    // in the paragraph's text.
    const std::optional<std::size_t> body = child_index(note, Ns::Text, "note-body");
    if (!body) {
        return;
    }
    NoteBlock block{std::move(citation), {}};
    context.path.push_back(*body);
    // Lists inside a note number on their own, apart from those of the surrounding text.
    ListCounters counters;
    collect_blocks(context, note.children[*body].as_element(), block.blocks, counters);
    context.path.pop_back();
    // The note is added only once its body is built. A note nested in that body goes through the
    // same steps during collect_blocks and so comes before this one.
    context.notes.push_back(std::move(block));
}

std::optional<LineHeight> clamp_line_height(std::optional<LineHeight> height) {
    if (!height) {
        return height;
    }
    if (height->kind == LineHeight::Kind::Percent) {
        // Whatever size it is taken of (at most MAX_LENGTH), the product stays finite.
        height->value = std::isfinite(height->value)
                            ? std::clamp(height->value, 0.0f, MAX_LENGTH * 100.0f)
                            : 0.0f;
    } else {
        height->value = clamp_size(height->value);
    }
    return height;
}

} // namespace

void transform_text(ParagraphBlock& content, std::string_view piece, const RunStyle& style,
                    bool upper_case_it) {
    // Run bounds are byte offsets into the finished text, so they are measured around the append.
    // Filtering can shorten a piece and upper-casing can lengthen it: "ß" becomes "SS".
    const std::size_t old_end = content.text.size();
    if (upper_case_it) {
        append_filtered(content.text, upper_case(piece));
    } else {
        append_filtered(content.text, piece);
    }
    const std::size_t new_end = content.text.size();
    // A piece that was filtered away entirely leaves no run, so no run is ever empty.
    if (new_end == old_end) {
        return;
    }
    // Adjoining pieces of one style share a run: "ab" followed by "cd" gives one run from 0 to 4
    // instead of two. This also joins text across spans that change nothing.
    if (!content.runs.empty() && content.runs.back().end == old_end &&
        content.runs.back().style == style) {
        content.runs.back().end = new_end;
        return;
    }
    content.runs.push_back(Run{style, old_end, new_end});
}

void inline_runs(ModelContext& context, const Element& element, const TextProperties& properties,
                 std::optional<std::size_t> link, ParagraphBlock& content, float size,
                 std::vector<DeferredElement>& deferred, edit::ContentPath& path) {
    // Spans, links and fields nest by recursion, and each level counts towards the same depth
    // limit as the block builders. Content nested beyond it is left out.
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    const RunStyle run = detail::run_style(properties, size, link);
    const bool upper = properties.uppercase == true;
    // Hidden text (and the notes and frames inside it) is left out of the PDF; a span inside it
    // may show its own text again.
    const bool hidden = properties.hidden == true;
    for (std::size_t i = 0; i < element.children.size(); ++i) {
        const Node& node = element.children[i];
        if (node.kind == NodeKind::Text || node.kind == NodeKind::CData) {
            if (!hidden) {
                transform_text(content, node.text, run, upper);
            }
            continue;
        }
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        // These elements are entered even when the text is hidden, because a span or link in them
        // may carry a style that shows its text.
        const bool container =
            is(child, Ns::Text, "span") || is(child, Ns::Text, "a") || edit::is_inline_field(child);
        if (hidden && !container) {
            // This comes before the push, so skipping a child leaves the path balanced.
            continue;
        }
        path.push_back(i);
        if (is(child, Ns::Text, "s")) {
            // The count selects a prefix of a ready-made string, so no string is built for each
            // element.
            transform_text(content, std::string_view(SPACES).substr(0, xml::space_count(child)),
                           run, upper);
        } else if (is(child, Ns::Text, "tab")) {
            transform_text(content, TAB_TEXT, run, upper);
        } else if (is(child, Ns::Text, "line-break")) {
            transform_text(content, "\n", run, upper);
        } else if (is(child, Ns::Text, "span") || is(child, Ns::Text, "a")) {
            const ResolvedStyleHandle style = style::resolve_style(
                context.document.sheet, StyleFamilyTag::Text, style::element_style_name(child));
            const TextProperties merged =
                style::overlay_text_properties(style->text_properties, properties);
            // The size handed down is the one before superscript scaling, not `run.size`.
            // Otherwise a span inside a superscript span would be reduced by SCRIPT_SCALE twice.
            const float inner = detail::font_size(merged.font_size, size);
            std::optional<std::size_t> inner_link = link;
            if (is(child, Ns::Text, "a")) {
                // The index is read before the entry is added, so it names the new entry. A
                // missing address still adds an empty string, keeping the index valid. An inner
                // link replaces the outer one only for its own content, since `link` itself is
                // unchanged.
                inner_link = content.links.size();
                content.links.emplace_back(
                    xml::attribute(child.attributes, Ns::Xlink, "href").value_or(""));
            }
            inline_runs(context, child, merged, inner_link, content, inner, deferred, path);
        } else if (is(child, Ns::Text, "note")) {
            if (const Element* citation = xml::find_child(child, Ns::Text, "note-citation")) {
                // The mark copies the surrounding run, so it keeps that run's colour, weight and
                // link; only size and shift differ. Both come from the unscaled size, even where
                // the surrounding text is itself superscript.
                RunStyle mark = run;
                mark.size = clamp_size(size * CITATION_SCALE);
                mark.baseline_shift = clamp_length(size * SUPERSCRIPT_RISE);
                transform_text(content, xml::text_content(*citation), mark, upper);
            }
            // The path is copied while it still names this child. The note's body is built later
            // by paragraph_block, which keeps its text out of this paragraph.
            deferred.push_back({&child, path});
        } else if (is(child, Ns::Draw, "frame")) {
            deferred.push_back({&child, path});
        } else if (edit::is_inline_field(child)) {
            inline_runs(context, child, properties, link, content, size, deferred, path);
        }
        path.pop_back();
    }
}

void paragraph_block(ModelContext& context, const Element& element, std::vector<Block>& blocks) {
    const ResolvedStyleHandle style = style::resolve_style(
        context.document.sheet, StyleFamilyTag::Paragraph, style::element_style_name(element));
    const TextProperties& properties = style->text_properties;
    const float size = detail::font_size(properties.font_size, DEFAULT_FONT_SIZE);

    ParagraphBlock p;
    p.style = detail::run_style(properties, size, std::nullopt);
    std::vector<DeferredElement> deferred;
    // `context.path` is passed as the path, so both names refer to one object during this call and
    // the pushes made there move the context's own path.
    inline_runs(context, element, properties, std::nullopt, p, size, deferred, context.path);
    // A paragraph whose own style hides it, and that shows no text of its own, is left out
    // whole: not even its empty line is set.
    if (properties.hidden == true && p.text.empty() && deferred.empty()) {
        return;
    }

    if (is(element, Ns::Text, "h")) {
        p.heading = true;
        const auto level = xml::attribute_usize(element.attributes, Ns::Text, "outline-level");
        // The level is stored in eight bits, so a value such as 256 would wrap to 0. It becomes 1
        // instead, as does an absent or unreadable level.
        p.level = level && *level < 256 ? static_cast<std::uint8_t>(*level) : 1;
    }
    p.margin_left = clamp_length(style->margins.left.value_or(0));
    p.margin_right = clamp_length(style->margins.right.value_or(0));
    p.space_before = clamp_length(style->margins.top.value_or(0));
    p.space_after = clamp_length(style->margins.bottom.value_or(0));
    p.text_indent = clamp_length(style->text_indent.value_or(0));
    p.borders = detail::clamp_borders(style->borders);
    p.line_height = clamp_line_height(style->line_height);
    p.background = style->background;
    p.break_before = style->break_before == BreakKind::Page;
    p.break_after = style->break_after == BreakKind::Page;
    p.align = style->text_align.value_or(TextAlign::Start);
    p.right_to_left = style->right_to_left;
    // The paragraph goes in before its deferred elements are built, so the blocks of its frames
    // follow it. Its notes go to the context instead.
    blocks.emplace_back(std::move(p));

    if (deferred.empty()) {
        return;
    }
    // Each deferred element is built under its own recorded path. The caller still has to pop its
    // step off the paragraph's path, so that path is put back afterwards.
    edit::ContentPath saved = context.path;
    for (DeferredElement& d : deferred) {
        context.path = std::move(d.path);
        if (is(*d.element, Ns::Text, "note")) {
            note_block(context, *d.element);
        } else {
            frame_block(context, *d.element, blocks);
        }
    }
    context.path = std::move(saved);
}

} // namespace lumo::pdf::model
