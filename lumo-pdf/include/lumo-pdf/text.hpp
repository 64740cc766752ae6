#pragma once
// Text for the PDF: shaping a paragraph's runs into positioned glyphs with per-character font
// fallback, and the line-break opportunities of its text. Every offset is a byte offset into
// the paragraph's UTF-8 text.

#include "lumo-pdf/export_error.hpp"
#include "lumo-pdf/font_cache.hpp"
#include "lumo-pdf/model.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

namespace lumo::pdf::text {

// One positioned glyph; lengths in points.
struct ShapedGlyph {
    std::size_t offset = 0; // start of the glyph's cluster in the paragraph's text
    std::size_t run = 0;    // index into the paragraph's runs
    std::size_t face = 0;   // index into the font cache's faces
    float x_advance = 0;
    float x_offset = 0;
    float y_offset = 0;         // upwards
    std::uint16_t glyph_id = 0; // never 0
    std::uint8_t level = 0;     // embedding level of its text: odd runs right to left
};

// The glyphs of every run in run order: each run in its own face, characters that face lacks in
// the first installed face that has them and may be embedded. Text of one direction is shaped
// in that direction: a right-to-left stretch gives its glyphs in visual order. Fails with
// NoEmbeddableFont, MissingCharacter, or WriteFailed when a face cannot be read for shaping.
std::expected<std::vector<ShapedGlyph>, writer::ExportError>
shape_text(const model::ParagraphBlock& paragraph, fonts::FontCache& cache);

// The paragraph's base embedding level: 1 when it runs right to left (its writing mode says so,
// or, when it says nothing, its first strong character is right to left), else 0.
std::uint8_t base_level(const model::ParagraphBlock& paragraph);

// The embedding level of every byte of the text by the Unicode bidirectional algorithm, at the
// given base level (the bytes of one character share it). A line feed breaks the line, not the
// paragraph.
std::vector<std::uint8_t> bidi_levels(std::string_view text, std::uint8_t base);

struct LineBreak {
    std::size_t offset = 0;
    bool mandatory = false;
    friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

// Finds line-break opportunities (Unicode line breaking, root locale); one breaker serves every
// paragraph of an export, so its rules are loaded once.
class LineBreaker {
  public:
    LineBreaker();
    ~LineBreaker();
    LineBreaker(LineBreaker&&) noexcept;
    LineBreaker& operator=(LineBreaker&&) noexcept;

    // The opportunities after position 0, in order. The end of a non-empty text and the
    // position after every line feed are mandatory.
    std::vector<LineBreak> breaks(std::string_view text);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::vector<LineBreak> line_breaks(std::string_view text);

// The end of text[start, end) without the white space (Unicode White_Space) at its end; `start`
// when all of it is white space.
std::size_t trim_line_end(std::string_view text, std::size_t start, std::size_t end);

} // namespace lumo::pdf::text
