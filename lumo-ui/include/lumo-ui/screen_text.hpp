#pragma once
// The window's text machinery for the document: the installed screen fonts, the cache of laid-out
// paragraphs, and the glyph atlas the galleys are painted from. One per window, used on the GUI
// thread only.

#include "gui/gui.hpp"
#include "text/layout.hpp"
#include "text/paint.hpp"

#include <memory>

namespace lumo::screen_text {

struct ScreenText {
    text::FontRegistry fonts;
    text::GalleyCache galleys;
    text::GlyphAtlas atlas;
    float pixels_per_point = 1.0f;

    explicit ScreenText(text::TextureUploader uploader);
};

// Textures of the atlas made through the window's services (straight alpha).
text::TextureUploader uploader_for(gui::Services& services);

// Around every frame: install pending fonts and grow the atlas before; hand new glyphs to the GUI,
// drop galleys not asked for and ask for another frame when glyphs were left out after.
void begin_frame(ScreenText& screen);
void end_frame(ScreenText& screen, gui::Frame& frame);

// Lays out through the cache.
std::shared_ptr<const text::Galley> layout(ScreenText& screen, const text::LayoutJob& job);

// Paints a galley with its top-left at `origin` into the current window, unless it lies outside
// the visible part of the window.
void paint(ScreenText& screen, const text::Galley& galley, text::Vec2 origin);

} // namespace lumo::screen_text
