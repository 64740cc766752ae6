#pragma once
// The text document's view inside the shell's window: the central panel with the page and its
// content (the screen flow of office:text), and the outline side panel.

#include "gui/gui.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-ui/flow.hpp"
#include "lumo-ui/shell.hpp"

#include <optional>

namespace qelt::view {

using lumo::shell::Shell;

inline constexpr float PAGE_MARGIN_FACTOR = 24.0f;
inline constexpr float MIN_PAGE_CONTENT_WIDTH = 80.0f;
inline constexpr float OUTLINE_INDENT_STEP = 10.0f;

struct PageColors {
    text::Color page;
    text::Color text;
    text::Color link;
};
PageColors page_colors(gui::Theme theme);

void central_panel(Shell& shell, gui::Frame& frame, bool just_opened);
bool outline_panel(Shell& shell, gui::Frame& frame);
void empty_document_notice();

// The page content width for a text width, the width available and the page margin.
float page_content_width(float text_width, float available, float margin);

// The first office:body's first office:text, or none.
const lumo::Element* office_text(const lumo::Element& content);

// The flow of the page, run once; `trace` records what it did (tests and measurements).
void page_content(Shell& shell, gui::Frame& frame, float content_width, const PageColors& colors,
                  bool editing);

} // namespace qelt::view
