// Fuzzes the PDF writer with a hostile font: reading the face, then drawing a run of its glyphs
// (some of them twice for different texts, so they need second codes) and serialising, which
// subsets and embeds the font. Input: one control byte (bits 0-1: the face index), then the font.

#include "pdf_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t control = data[0];
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data + 1, data + size);
    auto font = pdf::Font::from_bytes(bytes, control & 3u);
    if (!font) {
        return 0;
    }
    const std::uint32_t count = font->glyph_count();
    (void)font->advance(0);
    (void)font->advance(count);
    (void)font->advance(count - 1);
    if (count < 2) {
        return 0;
    }
    // Up to 24 glyphs spread over the font, then the first ones again for other texts.
    std::vector<pdf::Glyph> glyphs;
    std::string text;
    const std::uint32_t spread = std::max<std::uint32_t>(1, (count - 1) / 24);
    for (std::uint32_t k = 0; k < 24 && 1 + k * spread < count; ++k) {
        const std::uint32_t id = 1 + k * spread;
        glyphs.push_back(pdf::Glyph{id, text.size(), text.size() + 1, font->advance(id), 0, 0, 0});
        text += static_cast<char>('a' + k % 26);
    }
    for (std::uint32_t k = 0; k < 3 && 1 + k * spread < count; ++k) {
        const std::uint32_t id = 1 + k * spread;
        glyphs.push_back(pdf::Glyph{id, text.size(), text.size() + 1, 0.5f, 0, 0, 0});
        text += static_cast<char>('A' + k);
    }
    auto out = fuzz::one_page(pdf::Tag::p(), pdf::ContentTag::Span, [&](pdf::Surface& s) {
        s.set_fill(pdf::Fill{});
        s.draw_glyphs({10, 50}, glyphs, *font, text, 12);
    });
    fuzz::check_written(out, {reinterpret_cast<const char*>(data), size});
    return 0;
}
