// What an open asks of the screen: the fonts the document names are handed to the screen's text
// machinery, which installs them at the next frame start.

#include "lumo-ui/screen_fonts.hpp"
#include "lumo-ui/shell.hpp"

namespace lumo::shell {

void register_document_fonts(Shell& shell) {
    if (!shell.document || !shell.screen_text) {
        return;
    }
    std::vector<const Element*> roots{&shell.document->content};
    if (shell.document->styles) {
        roots.push_back(&*shell.document->styles);
    }
    shell.screen_text->fonts.set_definitions(
        screen_fonts::register_document_fonts(roots, shell.document->sheet));
}

} // namespace lumo::shell
