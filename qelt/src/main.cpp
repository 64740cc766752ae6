// The program entry: language, window options, the document path and the document kind, then
// the GUI platform until the window closes.

#include "gui/gui.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/shell.hpp"
#include "qelt/huge_pages.hpp"
#include "qelt/view.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace qelt::main {

// The text kind: its icon is carried but not used (the window keeps the platform's own).
constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, qelt::view::central_panel, qelt::view::outline_panel};

int run_text_app(int argc, char** argv) {
    lumo::i18n::init();

    gui::WindowOptions options;
    options.title = "qelt";
    options.app_id = "qelt";
    options.width = 1000;
    options.height = 760;
    options.min_width = 420;
    options.min_height = 320;
    // Screen readers find the window, its menus and the document's paragraphs and headings.
    options.accessibility = true;

    // The first argument is the document, taken as given; there are no options.
    std::optional<std::filesystem::path> path;
    if (argc > 1) {
        path = std::filesystem::path(argv[1]);
    }

    auto outcome = gui::run("qelt", options, [path](gui::CreationContext& context) {
        return lumo::shell::create_app(context, TEXT_KIND, path);
    });
    if (!outcome) {
        std::fprintf(stderr, "Error: %s\n", outcome.error().text().c_str());
        return 1;
    }
    return 0;
}

} // namespace qelt::main

int main(int argc, char** argv) {
    qelt::huge_pages::start_again_with_huge_pages(argv);
    return qelt::main::run_text_app(argc, argv);
}
