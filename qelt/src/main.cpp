// The program entry: language, window options, the document path and the document kind, then
// the GUI platform until the window closes.

#include "gui/gui.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/shell.hpp"
#include "qelt/app.hpp"
#include "qelt/huge_pages.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace qelt::main {

int run_text_app(int argc, char** argv) {
    lumo::i18n::init();

    // The first argument is the document, taken as given; there are no options.
    std::optional<std::filesystem::path> path;
    if (argc > 1) {
        path = std::filesystem::path(argv[1]);
    }

    auto outcome = gui::run("qelt", app::window_options(), [path](gui::CreationContext& context) {
        return lumo::shell::create_app(context, app::text_kind(), path);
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
