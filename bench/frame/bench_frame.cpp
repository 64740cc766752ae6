// Steady-state frames of the text view in the headless harness: the nettle manual scrolled to its
// middle heading at zoom 1 and 2, against the anchor of a frame of the same window without a
// document (menus and panels only). Reports the resident memory after opening the manual.

#include "common/corpus.hpp"
#include "gui/harness.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/shell.hpp"
#include "process_memory.hpp"
#include "qelt/view.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, qelt::view::central_panel, qelt::view::outline_panel};

using process_memory::resident_mb;

struct Window {
    gui::Harness harness{ImVec2(1000, 760)};
    lumo::shell::Shell shell{TEXT_KIND};

    Window() {
        harness.shared->set_theme(gui::Theme::Light);
        shell.screen_text = std::make_unique<lumo::screen_text::ScreenText>(
            lumo::screen_text::uploader_for(harness.services));
    }
    void frame() {
        harness.run_frame([this](gui::Frame& f) {
            lumo::screen_text::begin_frame(*shell.screen_text);
            lumo::shell::update_frame(shell, f);
            lumo::screen_text::end_frame(*shell.screen_text, f);
        });
    }
};

std::unique_ptr<Window> open_manual(float zoom, double& rss_after_open) {
    auto window = std::make_unique<Window>();
    window->shell.document.emplace(
        bench::load_document(QELT_CORPUS_DIR "/large/nettle-manual.odt"));
    lumo::shell::register_document_fonts(window->shell);
    window->shell.zoom = zoom;
    window->frame();
    rss_after_open = resident_mb();
    // Scroll to the middle heading of the outline, then let the layout settle.
    std::vector<lumo::edit::OutlineEntry> outline;
    lumo::edit::collect_outline(*lumo::edit::body_text(window->shell.document->content), outline);
    window->shell.view.outline_request = outline.size() / 2;
    for (int i = 0; i < 5; ++i) {
        window->frame();
    }
    return window;
}

void BM_FrameWithoutDocument(benchmark::State& state) {
    Window window;
    window.frame();
    for (auto _ : state) {
        window.frame();
    }
}
BENCHMARK(BM_FrameWithoutDocument)->Unit(benchmark::kMillisecond);

void BM_ManualFrame(benchmark::State& state) {
    double rss = 0;
    auto window = open_manual(static_cast<float>(state.range(0)), rss);
    for (auto _ : state) {
        window->frame();
    }
    state.counters["rss_after_open_MB"] = rss;
    state.counters["paragraphs_kept"] =
        static_cast<double>(window->shell.screen_text->paragraphs.entries.size());
}
BENCHMARK(BM_ManualFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
