/*
 * Drives one window of the text view in the headless harness, one function per stage of its use.
 * The constructor gives the shell its ScreenText, which the frame functions and the count of
 * unmeasured blocks dereference. `open` must have succeeded before `find`, `replace_all` or
 * `save`, because they dereference the shell's document. The stages pass state on through Window:
 * `replace_all` works on the find bar and highlights that an earlier `find` filled.
 */
#include "stages.hpp"

#include "gui/inspect.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/find_bar.hpp"
#include "qelt/view.hpp"

#include <imgui.h>

namespace big_doc {

namespace {

constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, qelt::view::central_panel, qelt::view::outline_panel};

} // namespace

Window::Window() : shell(TEXT_KIND) {
    harness.shared->set_theme(gui::Theme::Light);
    shell.screen_text = std::make_unique<lumo::screen_text::ScreenText>(
        lumo::screen_text::uploader_for(harness.services));
}

void Window::frame() {
    harness.run_frame([this](gui::Frame& f) {
        lumo::screen_text::begin_frame(*shell.screen_text);
        lumo::shell::update_frame(shell, f);
        lumo::screen_text::end_frame(*shell.screen_text, f);
    });
}

void Window::scroll_to(float fraction) {
    harness.run_frame([this, fraction](gui::Frame& f) {
        // The request goes in before the shell is updated in this frame. With a `scroll_max_y` of
        // 2000, a fraction of 0.5 asks for 1000. If no such window is found, the frame runs
        // without scrolling.
        if (auto page = gui::find_window("##document-scroll")) {
            gui::scroll_window_to(page->id, fraction * page->scroll_max_y);
        }
        lumo::screen_text::begin_frame(*shell.screen_text);
        lumo::shell::update_frame(shell, f);
        lumo::screen_text::end_frame(*shell.screen_text, f);
    });
}

bool open(Window& window, const std::string& bytes) {
    auto document = lumo::package::load_document(bytes);
    if (!document) {
        return false;
    }
    // Nothing in the window has changed up to here, so a failed load keeps the earlier document
    // and its history. Once the document is replaced, the old history no longer fits it and is
    // cleared.
    window.shell.document.emplace(std::move(*document));
    lumo::edit::clear_history(window.shell.history);
    lumo::shell::register_document_fonts(window.shell);
    return true;
}

namespace {

// The blocks the view has still to measure: of the body, and of the large sections in it.
std::size_t unmeasured(const Window& window) {
    const lumo::screen_text::ParagraphCache& cache = window.shell.screen_text->paragraphs;
    std::size_t n = cache.index.unmeasured;
    for (const auto& [container, index] : cache.indexes) {
        n += index.unmeasured;
    }
    return n;
}

} // namespace

int settle(Window& window, int limit) {
    int frames = 0;
    // The count is tested before each frame, so a window with nothing to measure returns 0 without
    // running one. A result equal to `limit` can mean that blocks are still unmeasured.
    while (frames < limit && unmeasured(window) > 0) {
        window.frame();
        ++frames;
    }
    return frames;
}

void find(Window& window, const std::string& query) {
    window.shell.find_bar.open = true;
    window.shell.find_bar.query = query;
    lumo::find_bar::search(window.shell.find_bar, window.shell.find_highlights,
                           &*window.shell.document, window.shell.history);
}

void replace_all(Window& window, const std::string& replacement) {
    window.shell.edit_mode = true;
    window.shell.find_bar.replacement = replacement;
    lumo::find_bar::replace(window.shell.find_bar, window.shell.find_highlights,
                            &*window.shell.document, window.shell.history,
                            lumo::find_bar::ReplaceRequest::All);
}

std::size_t save(Window& window) {
    auto saved = lumo::package::save_to_bytes(*window.shell.document);
    return saved ? saved->size() : 0;
}

} // namespace big_doc
