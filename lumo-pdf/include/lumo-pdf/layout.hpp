#pragma once
// The records that flow from the PDF layout to the pages: drawing operations, laid blocks (one
// horizontal slice of the column each: a line, a table row, a picture, a separator), the state
// all layout functions of one export share, and the outcome of an export.
//
// Coordinates are points. In an operation, x is a page coordinate (the left margin included)
// and y is measured downwards from the top of the laid block that holds it. Content that carries
// an identifier is tied to exactly one structure node; everything else is drawn as an artifact.

#include "lumo-core/style.hpp"
#include "lumo-pdf/export_error.hpp"
#include "lumo-pdf/font_cache.hpp"
#include "lumo-pdf/model.hpp"
#include "lumo-pdf/tags.hpp"
#include "lumo-pdf/text.hpp"
#include "pdf/document.hpp"
#include "pdf/image.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumo::pdf::layout {

// Border lines are never drawn thinner than this.
inline constexpr float MIN_BORDER_WIDTH = 0.25f;

// A glyph run. Glyph advances and offsets are in em; their text ranges index `text` (bytes).
// Without an identifier it is an untagged copy, drawn as an artifact.
struct TextOp {
    std::optional<tags::ContentId> id;
    std::vector<::pdf::Glyph> glyphs;
    std::string text;
    std::uint64_t face = 0; // index into the font cache's faces
    float x = 0;            // start of the baseline
    float baseline = 0;
    float size = 0;
    Rgb color;
};

// A filled rectangle; always an artifact.
struct RectOp {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    Rgb color;
};

// A stroked straight line; always an artifact.
struct LineOp {
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
    float width = 0;
    Rgb color;
};

// A picture scaled into its box; untagged for decoration and in copies.
struct ImageOp {
    bool tagged = false;
    tags::ContentId id = 0; // meaningful only when tagged
    ::pdf::Image image;     // shared with the model and every copy
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// An empty marked-content sequence: content for a structure element that has none otherwise.
struct EmptyContentOp {
    tags::ContentId id = 0;
    float x = 0;
    float y = 0;
};

// A link annotation over the box, tied into the structure tree by its identifier.
struct LinkAreaOp {
    std::string target;
    tags::ContentId id = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

using DrawOp = std::variant<TextOp, RectOp, LineOp, ImageOp, EmptyContentOp, LinkAreaOp>;

// One slice of the column. Copying a laid block copies its operations (pictures shared) and
// shares its header rows.
struct LaidBlock {
    std::vector<DrawOp> ops; // in drawing order
    std::uint8_t outline_level = 0;
    std::optional<std::string> outline_title; // on a heading's first line
    // On a table body row: untagged copies of the table's header rows, drawn again at the top of
    // a page this row begins; shared by every body row of the table and never changed.
    std::shared_ptr<const std::vector<LaidBlock>> header_rows;
    float height = 0;
    float space_before = 0; // dropped at the top of a page
    float space_after = 0;
    bool keep_with_next = false;
    bool break_before = false;
};

// A paragraph longer than this many bytes is shaped and broken into lines a window of text at a
// time, so that an export holds no more than a window's glyphs.
inline constexpr std::size_t PARAGRAPH_WINDOW = 64 * 1024;

// The state of one layout pass, shared by all layout functions of an export.
struct PdfLayoutState {
    std::vector<tags::TagNode> nodes;                // in creation order; never removed or moved
    std::vector<std::size_t> roots;                  // top-level nodes in document order
    tags::ContentId next_mcid = 0;                   // the next identifier to hand out
    std::vector<std::uint8_t> heading_levels;        // levels of the headings open here
    fonts::FontCache& fonts;                         // owned by the export driver
    float max_picture_height = 0;                    // the page's content height
    bool break_pending = false;                      // a page break is owed to the next block
    bool notes_started = false;                      // the separator above the notes is laid
    text::LineBreaker line_breaker;                  // one for every paragraph of the export
    std::size_t paragraph_window = PARAGRAPH_WINDOW; // bytes of a long paragraph laid at a time

    explicit PdfLayoutState(fonts::FontCache& font_cache) : fonts(font_cache) {}
};

struct Extent {
    float top = 0;
    float bottom = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

// Adds `dy` to every y value of the operation; x values stay.
void move_by(DrawOp& op, float dy);
// How far the operation reaches up and down; a glyph run from size above its baseline to
// 0.3 × size below.
Extent vertical_extent(const DrawOp& op);
// Appends the present border lines of a box (left, right, then top and bottom when asked), each
// at least MIN_BORDER_WIDTH wide.
void draw_borders(std::vector<DrawOp>& ops, const Borders& borders, float x, float y, float width,
                  float height, bool draw_top, bool draw_bottom);
// A copy that draws the same and is tied to nothing: glyph runs and pictures untagged, empty
// content and link areas left out, no outline entry (a repeated table header row).
LaidBlock untagged_copy(const LaidBlock& block);

// A list item's or a note's label, hung left of the first line of a paragraph; its content is
// tagged into the node `node`.
struct Label {
    std::string_view text;
    std::size_t node = 0;
    // Drawn instead when no font has a character of `text` (a bullet of a symbol font that is
    // not installed); none when such a label fails the export like any text.
    std::string_view fallback = {};
};

// The layout stages append one laid block per slice to `laid` and hand the first failure back;
// what they appended before it stays. A node they create goes under `parent`, or becomes a root.
using LayoutResult = std::expected<void, writer::ExportError>;

// Lays the blocks one after another into the column [x, x + width).
LayoutResult layout_blocks(PdfLayoutState& state, std::span<const model::Block> blocks,
                           std::optional<std::size_t> parent, float x, float width,
                           std::vector<LaidBlock>& laid);
// One laid block per line of the paragraph or heading.
LayoutResult layout_paragraph(PdfLayoutState& state, const model::ParagraphBlock& paragraph,
                              std::optional<std::size_t> parent, std::optional<Label> label,
                              float x, float width, std::vector<LaidBlock>& laid);
// How far the layout of one paragraph has come, for laying it out a window at a time.
struct ParagraphCursor {
    std::size_t offset = 0; // the next window's start in the text: a line's start
    std::size_t lines = 0;  // lines laid so far
    bool started = false;   // the paragraph's structure node was made
    bool done = false;      // every line is laid
    std::size_t node = 0;
    std::optional<std::uint8_t> tag_level;         // a heading's level in the PDF
    std::string title;                             // a heading's outline title
    std::map<std::size_t, std::size_t> link_nodes; // link index → its Link node
};
// Lays out the next window of the paragraph's text (the whole paragraph when it is short);
// layout_paragraph calls it until the cursor is done.
LayoutResult layout_paragraph_part(PdfLayoutState& state, const model::ParagraphBlock& paragraph,
                                   std::optional<std::size_t> parent, std::optional<Label> label,
                                   float x, float width, ParagraphCursor& cursor,
                                   std::vector<LaidBlock>& laid);
LayoutResult layout_list(PdfLayoutState& state, const model::ListBlock& list,
                         std::optional<std::size_t> parent, float x, float width,
                         std::vector<LaidBlock>& laid);
// One laid block holding the row's cells side by side, under the TR node `row`.
std::expected<LaidBlock, writer::ExportError>
layout_table_row(PdfLayoutState& state, std::span<const model::CellBlock> cells,
                 std::span<const float> column_widths, float x, bool header, std::size_t row);

} // namespace lumo::pdf::layout
