#pragma once
// Fonts for the PDF writer, made from a font file's bytes and a face index.
//
// A font is embedded as a Type0 font with Identity-H encoding over a CID font: CIDFontType2 with
// FontFile2 for TrueType outlines, CIDFontType0 with FontFile3/OpenType for CFF outlines. Only the
// glyphs a document draws are embedded (subset with hb-subset, glyph ids kept); the widths come
// from the font's own advances and the ToUnicode map from the text each glyph was drawn for.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

namespace detail {
struct FontData;
}

enum class FontError {
    Unreadable,      // no face at that index, or the bytes are not an OpenType/TrueType font
    NoGlyphs,        // the face has no glyphs
    ZeroUnitsPerEm,  // the head table gives 0 units per em
    NoOutlines,      // neither TrueType (glyf) nor CFF outlines
    BitmapOrSvgOnly, // only colour bitmaps or SVG glyphs, which cannot be embedded as a CID font
    Cff2Outlines,    // CFF2 outlines, which PDF 1.7 cannot embed
};

std::string_view font_error_text(FontError error);

class Font {
  public:
    // Checks the face and keeps a reference to the bytes; nothing is subset until serialisation.
    static std::expected<Font, FontError>
    from_bytes(std::shared_ptr<const std::vector<std::uint8_t>> data, std::uint32_t index);

    std::uint32_t glyph_count() const;
    std::uint32_t units_per_em() const;
    bool is_cff() const; // CFF outlines (else TrueType)
    const std::string& postscript_name() const;
    float advance(std::uint32_t glyph) const; // horizontal advance in em; 0 for unknown glyphs

    // Two copies of one Font are the same font; fonts made separately are different fonts.
    friend bool operator==(const Font& a, const Font& b) { return a.data_ == b.data_; }
    const std::shared_ptr<const detail::FontData>& data() const { return data_; }

  private:
    explicit Font(std::shared_ptr<const detail::FontData> data) : data_(std::move(data)) {}
    std::shared_ptr<const detail::FontData> data_;
};

} // namespace pdf
