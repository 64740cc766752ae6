#pragma once
// The text document's view inside the shell's window: the central panel with the page and its
// content (the screen flow of office:text), and the outline side panel.

#include "gui/gui.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-ui/flow.hpp"
#include "lumo-ui/shell.hpp"
#include "qelt/export.hpp"

namespace qelt::view {

inline constexpr float PAGE_MARGIN_FACTOR = 24.0f;
inline constexpr float MIN_PAGE_CONTENT_WIDTH = 80.0f;
inline constexpr float OUTLINE_INDENT_STEP = 10.0f;

struct PageColors {
    text::Color page;
    text::Color text;
    text::Color link;
    // Whether the document's own colours give way where they would not read well on the page:
    // a document made on white paper often has colours that vanish on a dark one.
    bool keep_contrast = false;
};
PageColors page_colors(gui::Theme theme);

// The central panel of an open document.
void central_panel(lumo::shell::Shell& shell, gui::Frame& frame, bool just_opened);
bool outline_panel(lumo::shell::Shell& shell, gui::Frame& frame);
void empty_document_notice();

// The central panel's export steps: a waiting export request is carried out, and the "Describe
// the pictures" dialog is shown while it is open. `dialog` asks where the PDF goes.
void export_steps(lumo::shell::Shell& shell, gui::Frame& frame,
                  const lumo::shell::SaveDialog& dialog);
// Takes the export request: exports at once when no picture needs describing, else opens the
// dialog.
void export_request(lumo::shell::Shell& shell, const lumo::shell::SaveDialog& dialog);
// Carries out the dialog's answer: Cancel drops it; Export writes the answers into the document
// as one undo step and exports, or checks the pictures again when the document changed since
// the dialog opened.
void answer_describe_pictures(lumo::shell::Shell& shell, pdf_export::Answer answer,
                              const lumo::shell::SaveDialog& dialog);

// The page content width for a text width, the width available and the page margin.
float page_content_width(float text_width, float available, float margin);

// The flow of office:text on the page, run once.
void page_content(lumo::shell::Shell& shell, gui::Frame& frame, const lumo::Element& text_root,
                  float content_width, const PageColors& colors, bool editing);

} // namespace qelt::view
