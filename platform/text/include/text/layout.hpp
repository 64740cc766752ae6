#pragma once
// Layout jobs (text in formatted sections) and the galleys they are laid out into: rows of
// positioned glyphs that answer where every character is. Character indices count Unicode
// scalar values of the job's text.

#include "text/fonts.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace text {

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    Vec2 min;
    Vec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    static constexpr Color transparent() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 255}; }
    friend bool operator==(const Color&, const Color&) = default;
};

struct Stroke {
    float width = 0;
    Color color;
    bool visible() const { return width > 0 && color.a > 0; }
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

enum class VAlign : std::uint8_t { Top = 0, Bottom = 1 };
enum class HAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct TextFormat {
    FontFamily family;
    float size = 12.0f; // screen points
    Color color = Color::black();
    Color background = Color::transparent();
    Stroke underline;
    Stroke strikethrough;
    VAlign valign = VAlign::Bottom;
    std::optional<float> line_height; // the row height this text asks for; natural when unset
    friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

struct LayoutSection {
    std::size_t byte_start = 0;
    std::size_t byte_end = 0;
    float leading_space = 0; // extra horizontal space before the section's first character
    TextFormat format;
    friend bool operator==(const LayoutSection&, const LayoutSection&) = default;
};

struct LayoutJob {
    std::string text;
    std::vector<LayoutSection> sections;
    float wrap_width = std::numeric_limits<float>::infinity();
    std::size_t max_rows = std::numeric_limits<std::size_t>::max();
    bool break_on_newline = true;
    HAlign halign = HAlign::Left;
    bool justify = false;

    // Appends text in a format; joins the previous section when the formats are equal.
    void append(std::string_view s, float leading_space, const TextFormat& format);
    friend bool operator==(const LayoutJob&, const LayoutJob&) = default;
};

std::size_t hash_job(const LayoutJob& job);

struct Glyph {
    std::uint32_t id = 0;      // glyph index in its face
    std::uint16_t face = 0;    // index into Galley::faces
    std::uint32_t section = 0; // the job section it comes from
    std::size_t ch = 0;        // the first character of its cluster
    Vec2 pos;                  // pen position on the baseline, galley coordinates
    float size = 0;            // font size in screen points
};

struct Row {
    Rect rect;                  // the row's box: full line height, from first to last character
    std::size_t char_start = 0; // index of its first character
    std::size_t byte_start = 0; // where that character starts in the job's text
    std::size_t char_count = 0; // its characters, without a closing "\n"
    bool ends_with_newline = false;
    std::vector<float> boundaries; // x of each character boundary: char_count + 1 values
    std::size_t glyph_begin = 0;
    std::size_t glyph_end = 0;
    std::size_t char_end() const { return char_start + char_count; }
};

// A position answer: a character boundary, and whether at a wrap point it stands at the start
// of the next row (true) rather than the end of the previous one.
struct Hit {
    std::size_t index = 0;
    bool prefer_next_row = false;
    friend bool operator==(const Hit&, const Hit&) = default;
};

// A recoloured character range (selection and find highlights). Without a text colour the
// characters keep their own.
struct Recolor {
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<Color> text;
    Color background;
};

// A galley holds the rows of its whole job, or of one piece of it (see `layout_piece`): then its
// rows, glyphs and indices stand where they stand in the whole text's layout, and the queries
// answer within the piece.
struct Galley {
    std::shared_ptr<const LayoutJob> job; // never null
    std::vector<Row> rows;                // never empty
    std::vector<Glyph> glyphs;
    std::vector<std::shared_ptr<const detail::Face>> faces;
    std::vector<std::uint32_t> char_sections; // the section of every character of the rows
    std::size_t char_base = 0;                // the first character of the rows
    std::size_t char_count = 0;               // of the whole text
    bool more_above = false;                  // rows of the text before these
    bool more_below = false;                  // rows of the text after these
    Rect rect; // the bounding box of the rows; x may start below 0 when centred
    std::vector<Recolor> recolors;

    Vec2 size() const { return {rect.width(), rect.height()}; }
    // The job section of character `ch`, one of the rows'.
    std::uint32_t section_of(std::size_t ch) const { return char_sections[ch - char_base]; }

    // The character boundary nearest to a point (galley coordinates).
    Hit nearest(Vec2 p) const;
    // The row that holds boundary `index`; at a wrap point `prefer_next_row` chooses.
    std::size_t row_of(std::size_t index, bool prefer_next_row) const;
    // A zero-width rectangle, as high as the row, at boundary `index`.
    Rect cursor_rect(std::size_t index, bool prefer_next_row) const;
    std::size_t row_start(std::size_t row) const;
    // Where character `index` starts in the job's text (the end of the text past the last one);
    // the cost grows with the length of its row, not of the text (outside the rows of a piece,
    // with the distance from them).
    std::size_t byte_of(std::size_t index) const;
    std::size_t row_end(std::size_t row) const; // without the closing "\n"
    // The boundary of `row` nearest to x.
    Hit on_row(std::size_t row, float x) const;
    // The boundary one row up or down from `index` nearest to x (the same row at either end).
    Hit row_up(std::size_t index, bool prefer_next_row, float x) const;
    Hit row_down(std::size_t index, bool prefer_next_row, float x) const;
    // Paints characters [start, end) in `text` over `background`.
    void recolor(std::size_t start, std::size_t end, Color text, Color background);
};

std::shared_ptr<const Galley> layout(FontRegistry& fonts, LayoutJob job);

// A stretch of a job's text from the start of one of its rows (as the whole text's layout has
// them) to the end of another, with the top of its first row.
struct TextPiece {
    std::size_t byte_start = 0;
    std::size_t byte_end = 0;
    std::size_t char_start = 0; // the character at byte_start
    float top = 0;
};

// Lays out a piece alone, with the rows, glyphs and indices the whole text's layout has there
// (shaping sees only the piece's text). `char_count` is the whole text's.
std::shared_ptr<const Galley> layout_piece(FontRegistry& fonts,
                                           std::shared_ptr<const LayoutJob> job,
                                           const TextPiece& piece, std::size_t char_count);

// A row's place and size without its characters' geometry.
struct RowMeasure {
    std::size_t char_start = 0;
    std::size_t byte_start = 0;
    float top = 0;
    float height = 0;
    float left = 0;
    float right = 0;
};

struct MeasuredRows {
    std::vector<RowMeasure> rows; // final: the whole text's layout has these rows
    std::size_t next_byte = 0;    // where the next row starts
    std::size_t next_char = 0;
    float next_top = 0;
    bool done = false; // the text's last row is among `rows`
};

// Measures the rows that start at byte `byte_start` (character `char_start`, the start of a row,
// at `top`), shaping and breaking at most about `max_chars` characters: the stretch is cut at
// a line-break opportunity, or between clusters when it holds none. Rows cut at the stretch's
// end are left for the next call; a single row is kept even then, so every call makes progress.
MeasuredRows measure_rows(FontRegistry& fonts, const std::shared_ptr<const LayoutJob>& job,
                          std::size_t byte_start, std::size_t char_start, float top,
                          std::size_t max_chars);

// Galleys of the jobs laid out recently, keyed by the job and the registry's generation. A galley
// not asked for during a whole frame is dropped at that frame's end.
class GalleyCache {
  public:
    std::shared_ptr<const Galley> layout(FontRegistry& fonts, const LayoutJob& job);
    void end_frame();
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::uint64_t generation = 0;
        std::shared_ptr<const Galley> galley;
        bool used = true;
    };
    std::unordered_multimap<std::size_t, Entry> entries_;
};

} // namespace text
