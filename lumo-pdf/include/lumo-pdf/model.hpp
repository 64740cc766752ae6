#pragma once
// The export's own reading of the document body: plain records with every style resolved
// (paragraphs with styled runs, lists with finished labels, tables as a grid of cells, pictures
// with their text alternatives, text boxes, notes), built once per export (the application's
// picture check hands its model on to the export) and dropped afterwards.
//
// Building reads no picture's pixels, only its header: a picture is decoded when the page that
// draws it is written, at the size it is drawn. The model borrows the pictures' bytes from the
// document, which must outlive it unchanged.
//
// Texts are UTF-8 and every offset into them (runs, links) counts bytes. Lengths are points,
// clamped to MAX_LENGTH in magnitude (sizes, widths, paddings and border widths to at least 0),
// so nothing derived from a hostile document is infinite. Building never fails: what the model
// does not handle is left out, and pictures that cannot be read are counted.

#include "lumo-core/edit.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "pdf/image.hpp"
#include "pdf/tags.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumo::pdf::model {

// The largest length the model hands on: the PDF writer's largest page side.
inline constexpr float MAX_LENGTH = 14400.0f;
// Content nested deeper than this (block containers, lists, tables, cells, frames, notes,
// inline containers) is left out like an unknown element.
inline constexpr std::size_t MAX_DEPTH = 256;
// At most this many table cells are built per model, counting every repeated copy.
inline constexpr std::size_t MAX_CELL_COPIES = style::MAX_TABLE_COLUMNS;

using style::CITATION_SCALE;
using style::DEFAULT_CELL_PADDING;
using style::DEFAULT_FONT_SIZE;
using style::LIST_INDENT_STEP;
using style::LIST_LABEL_WIDTH;
using style::SCRIPT_SCALE;
inline constexpr float SUPERSCRIPT_RISE = 0.33f;
inline constexpr float SUBSCRIPT_DROP = 0.08f;

// The character style of a run, also a paragraph's base style.
struct RunStyle {
    std::optional<std::size_t> link; // index into the paragraph's links; none outside text:a
    std::string font_family;         // empty when the style names none
    std::optional<Rgb> color;
    std::optional<Rgb> background;
    float size = DEFAULT_FONT_SIZE; // points, superscript and subscript factor applied
    float baseline_shift = 0;       // points; positive raises the baseline
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;

    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

// Bytes [start, end) of a paragraph's text in one style; start < end.
struct Run {
    RunStyle style;
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const Run&, const Run&) = default;
};

struct Block;

// A text:p, or a text:h when `heading` is set.
struct ParagraphBlock {
    RunStyle style;        // the paragraph style's own, link none
    std::string text;      // as set: spaces and tabs expanded, U+000A at each line break
    std::vector<Run> runs; // adjacent, covering `text`; a new run only where the style changes
    std::vector<std::string> links; // one target per text:a met, as written
    Borders borders;
    std::optional<LineHeight> line_height;
    std::optional<Rgb> background;
    float margin_left = 0;
    float margin_right = 0;
    float text_indent = 0;
    float space_before = 0;
    float space_after = 0;
    bool heading = false;
    std::uint8_t level = 0; // heading level; 0 for text:p
    bool break_before = false;
    bool break_after = false;
    TextAlign align = TextAlign::Start;
    // The paragraph's direction from its writing mode; none when the style follows the page,
    // and the text's first strong character decides.
    std::optional<bool> right_to_left;
};

struct ListItem {
    std::vector<Block> blocks;
    std::optional<std::string> label; // none for a text:list-header
    float indent = 0;                 // from the list's left edge to the item's content
};

struct ListBlock {
    std::vector<ListItem> items;
    ::pdf::ListNumbering numbering = ::pdf::ListNumbering::Disc;
    // Drawn instead of a label that no installed font has a character of (style::label_stand_in).
    std::string_view label_stand_in = style::DEFAULT_BULLET;
};

struct CellBlock {
    std::vector<Block> blocks;
    Borders borders;
    std::size_t column = 0; // grid column where the cell starts; covered cells count
    std::size_t column_span = 1;
    std::size_t row_span = 1;
    std::optional<Rgb> background;
    float padding = DEFAULT_CELL_PADDING;
};

struct TableBlock {
    std::vector<std::optional<float>> columns; // grid order; none without a stated width
    std::vector<std::vector<CellBlock>> rows;
    std::size_t header_rows = 0; // leading rows from table:table-header-rows
};

// A draw:frame whose picture could be read.
struct PictureBlock {
    edit::ContentPath path; // of the draw:frame, from the content root
    edit::figure::PictureDescription description;
    std::optional<float> width;
    std::optional<float> height;
    ::pdf::Image image; // read from its header; copies share it
};

struct TextBoxBlock {
    std::vector<Block> blocks;
    std::optional<float> width;
};

struct NoteBlock {
    std::string citation; // empty without text:note-citation
    std::vector<Block> blocks;
};

// One block of the model; the alternatives in this order.
struct Block
    : std::variant<ParagraphBlock, ListBlock, TableBlock, PictureBlock, TextBoxBlock, NoteBlock> {
    using variant::variant;
};

struct Model {
    std::vector<Block> blocks; // the body, then one Note block per note
    // Frames whose pictures could not be read (external, missing, of no supported kind, with
    // an unreadable header, too large) and that had no text box to show instead; each frame
    // once. Pictures whose pixels turn out not to decode are only found when written.
    std::size_t left_out_pictures = 0;
};

Model build_model(const Document& document);
// Appends the frame path of every picture whose description is Missing, each path once (at
// its first occurrence, in model order), also across paths already in `out`.
void undescribed_pictures(const std::vector<Block>& blocks, std::vector<edit::ContentPath>& out);

// Every picture block's frame path with its picture, in model order (a picture of a repeated cell
// once per copy).
struct PictureUse {
    edit::ContentPath path;
    ::pdf::Image image;
};
void picture_uses(const std::vector<Block>& blocks, std::vector<PictureUse>& out);

} // namespace lumo::pdf::model
