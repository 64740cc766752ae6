#pragma once
// The document's font families as font definitions for the screen: each family in four styles,
// plus fallback faces for characters that nothing registered covers.

#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-fonts/fonts.hpp"
#include "text/fonts.hpp"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace lumo::screen_fonts {

using ScreenFontSet = text::FontDefinitions;

// Declared font name (style:name of a style:font-face) to its family.
using FontDeclarations = std::map<std::string, std::string>;

// Suffixes of the registered names, in registration order: regular, bold, italic, bold italic.
inline constexpr std::string_view STYLE_SUFFIXES[4] = {"", ":bold", ":italic", ":bolditalic"};

// The name fallback face n is registered under.
std::string fallback_name(std::size_t n);

// What one walk of the roots finds: the font names used (style:font-name and fo:font-family,
// apostrophes stripped), the style:font-name values as written, the font declarations met (the
// last of a name holds), and the distinct characters of the text content (notes left out) and of
// the list bullets, in ascending order.
struct DocumentScan {
    std::set<std::string> used;
    std::set<std::string> font_names;
    FontDeclarations declarations;
    std::vector<char32_t> chars;
};
DocumentScan scan_document(std::span<const Element* const> roots);

// The toolkit's font data for a face of the set, or nothing when it cannot be read.
std::optional<text::FontData> face_font_data(const fonts::SystemFontSet& set, fonts::FaceId id);

// Builds the definitions for a document: the content root, then the styles root when present.
ScreenFontSet register_document_fonts(std::span<const Element* const> roots);

// The same, registering also the family that style resolution through `sheet` forms for each
// style:font-name (the content part's declaration first, an undeclared name unchanged), so that
// every family name the screen flow can form is registered even where the two mappings differ.
ScreenFontSet register_document_fonts(std::span<const Element* const> roots,
                                      const StyleSheet& sheet);

// The same against a given font set and default definitions.
ScreenFontSet register_document_fonts(std::span<const Element* const> roots,
                                      const fonts::SystemFontSet& set,
                                      text::FontDefinitions defaults,
                                      const StyleSheet* sheet = nullptr);

} // namespace lumo::screen_fonts
