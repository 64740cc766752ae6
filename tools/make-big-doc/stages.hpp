#pragma once
// Test-only: a window of the text view in the headless harness over a generated document, with
// the stages of its use (open, frames at the top, middle and end, find, replace all, undo, save)
// as separate steps, so programs can time them.

#include "big_doc.hpp"
#include "gui/harness.hpp"
#include "lumo-ui/shell.hpp"

#include <memory>
#include <string>

namespace big_doc {

struct Window {
    gui::Harness harness{ImVec2(1000, 760)};
    lumo::shell::Shell shell;

    Window();
    // One frame of the whole window.
    void frame();
    // Asks the document's scroll area to show `fraction` (0 top, 1 end) of its height from the
    // next frame on.
    void scroll_to(float fraction);
};

// Opens `bytes` into the window as the program does after reading a file; false when it fails.
bool open(Window& window, const std::string& bytes);
// Frames without input until the view has measured every block ahead (at most `limit`); the
// number of frames run.
int settle(Window& window, int limit = 100'000);
// Opens the find bar on `query` and runs the search.
void find(Window& window, const std::string& query);
// In edit mode: replaces every match of the find bar by `replacement`.
void replace_all(Window& window, const std::string& replacement);
// The save's package build and read-back check; the size of the package, 0 on failure.
std::size_t save(Window& window);

} // namespace big_doc
