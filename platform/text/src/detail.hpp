#pragma once
// Parsed faces and the reusable shaping and line-breaking state of a registry.

#include "text/fonts.hpp"

#include <hb.h>
#include <memory>
#include <unicode/brkiter.h>

namespace text::detail {

struct Face {
    FontData data;
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* font = nullptr;
    float upem = 1000;
    // Vertical metrics as fractions of the font size.
    float ascender = 0.8f;
    float descender = -0.2f;
    float line_gap = 0;
    // Stroke positions as fractions of the font size: below and above the baseline.
    float underline_offset = 0.1f;
    float strikeout_offset = 0.3f;

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face();

    bool has_char(char32_t c) const {
        hb_codepoint_t g = 0;
        return hb_font_get_nominal_glyph(font, c, &g) && g != 0;
    }
    // The natural row height of this face at `size`.
    float line_height(float size) const { return (ascender - descender + line_gap) * size; }
};

// Parses a face; null when the bytes hold no usable face at that index.
std::shared_ptr<const Face> load_face(const FontData& data);

struct Scratch {
    hb_buffer_t* buffer = nullptr;
    std::unique_ptr<icu::BreakIterator> line_breaks;

    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

} // namespace text::detail
