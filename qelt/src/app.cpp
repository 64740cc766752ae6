// The qelt program's kind of document and main window.

#include "qelt/app.hpp"

#include "qelt/view.hpp"

namespace qelt::app {

const lumo::shell::DocumentKind& text_kind() {
    static const lumo::shell::DocumentKind kind{
        "qelt", "odt", "OpenDocument Text", {}, view::central_panel, view::outline_panel};
    return kind;
}

gui::WindowOptions window_options() {
    gui::WindowOptions options;
    options.title = "qelt";
    options.app_id = "qelt";
    options.width = 1000;
    options.height = 760;
    options.min_width = 420;
    options.min_height = 320;
    // Screen readers find the window, its menus and the document's paragraphs and headings.
    options.accessibility = true;
    return options;
}

} // namespace qelt::app
