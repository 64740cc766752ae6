// A body inside one section against the same body at the top level, in the headless harness with
// the outline beside the page as the program shows it. The large document is the 114-page
// manual's body repeated 13 times inside one text:section (about 1,500 pages; make-big-doc's
// manual-in-one-section shape); every measure is taken on it and, as the anchor, on the 114-page
// manual itself in the same run:
// - opening to the first drawn frame, with the resident memory after it (rss_MB);
// - a character typed in a paragraph in the middle of the document, with the frame that shows it
//   (p50_ms, p99_ms), once the frames without input have measured ahead;
// - Enter there, with its frame;
// - the undo of such an Enter, with its frame;
// - a jump from the outline to the middle heading after scrolling through the whole document, with
//   the frames that show it;
// - select all and then bold, each with its frame (select_all_ms, bold_ms), with how far they
//   moved the view (view_moved_px).
// The same body at the top level (make-big-doc's manual-repeated shape) is opened and typed in
// too: what it costs beyond the section's is the cost of the size, not of the shape.
// Goals: the first frame within 2x the manual's and within 200 MiB resident; the keystroke's p99
// within 2x the manual's; Enter, undo and the jump within 10 ms; select all and bold together
// within 0.5 s.

#include "common/edit_timing.hpp"
#include "gui/inspect.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace edit_timing;

constexpr std::size_t MANUAL_COPIES = 13;

const std::string& manual_bytes() {
    return big_doc::manual_package();
}

const std::string& section_bytes() {
    static const std::string bytes =
        big_doc::make_package(big_doc::Shape::ManualInOneSection, MANUAL_COPIES);
    return bytes;
}

const std::string& top_level_bytes() {
    static const std::string bytes =
        big_doc::make_package(big_doc::Shape::ManualRepeated, MANUAL_COPIES);
    return bytes;
}

// A frame that also reads where the document's view is scrolled to, in pixels.
float scrolled_frame(big_doc::Window& window) {
    float y = 0;
    window.harness.run_frame([&](gui::Frame& f) {
        lumo::screen_text::begin_frame(*window.shell.screen_text);
        lumo::shell::update_frame(window.shell, f);
        lumo::screen_text::end_frame(*window.shell.screen_text, f);
        if (auto page = gui::find_window("##document-scroll")) {
            y = page->scroll_y;
        }
    });
    return y;
}

// --- opening -----------------------------------------------------------------------------------

void BM_Anchor_OpenManualToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, manual_bytes());
}
void BM_OpenSectionBodyToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, section_bytes());
}
void BM_OpenTopLevelBodyToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, top_level_bytes());
}

// --- edits with their frames -------------------------------------------------------------------

void BM_Anchor_ManualKeystroke(benchmark::State& state) {
    keystroke(state, manual_bytes());
}
void BM_SectionBodyKeystroke(benchmark::State& state) {
    keystroke(state, section_bytes());
}
void BM_TopLevelBodyKeystroke(benchmark::State& state) {
    keystroke(state, top_level_bytes());
}

void BM_Anchor_ManualEnter(benchmark::State& state) {
    enter(state, manual_bytes());
}
void BM_SectionBodyEnter(benchmark::State& state) {
    enter(state, section_bytes());
}

void BM_Anchor_ManualUndo(benchmark::State& state) {
    undo(state, manual_bytes());
}
void BM_SectionBodyUndo(benchmark::State& state) {
    undo(state, section_bytes());
}

// --- a jump after scrolling through --------------------------------------------------------------

// The view scrolled from the top to the end a hundredth at a time (not timed), then the outline's
// middle heading asked for: the frame that jumps and the one that shows it.
void jump_after_scrolling(benchmark::State& state, const std::string& bytes) {
    auto window = opened(bytes);
    window->shell.edit_mode = true;
    window->frame();
    window->frame();
    std::vector<lumo::edit::OutlineEntry> outline;
    lumo::edit::collect_outline(*lumo::edit::body_text(window->shell.document->content), outline);
    if (outline.empty()) {
        state.SkipWithError("the document has no headings");
        return;
    }
    double landed = 0;
    for (auto _ : state) {
        window->scroll_to(0.0f);
        window->frame();
        for (int step = 1; step <= 100; ++step) {
            window->scroll_to(static_cast<float>(step) / 100.0f);
        }
        const double ms = ms_of([&] {
            window->shell.view.outline_request = outline.size() / 2;
            window->frame();
            window->frame();
        });
        window->harness.run_frame([&](gui::Frame& f) {
            lumo::screen_text::begin_frame(*window->shell.screen_text);
            lumo::shell::update_frame(window->shell, f);
            lumo::screen_text::end_frame(*window->shell.screen_text, f);
            if (auto page = gui::find_window("##document-scroll"); page && page->scroll_max_y > 0) {
                landed = page->scroll_y / page->scroll_max_y;
            }
        });
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["headings"] = static_cast<double>(outline.size());
    // Where the jump left the view, as a fraction of the document's height.
    state.counters["landed_at"] = landed;
}

void BM_Anchor_ManualJumpAfterScrolling(benchmark::State& state) {
    jump_after_scrolling(state, manual_bytes());
}
void BM_SectionBodyJumpAfterScrolling(benchmark::State& state) {
    jump_after_scrolling(state, section_bytes());
}

// --- a format over the whole document ----------------------------------------------------------

// Ctrl+A with its frame, then Ctrl+B with its frame; undone afterwards, not timed.
void select_all_bold(benchmark::State& state, const std::string& bytes) {
    auto window = editing(state, bytes);
    if (!window) {
        return;
    }
    double select_ms = 0;
    double bold_ms = 0;
    double view_moved = 0;
    for (auto _ : state) {
        const float view_before = scrolled_frame(*window);
        const std::size_t depth = window->shell.history.undo.size();
        const double select = ms_of([&] {
            window->harness.press(SDLK_a, CTRL);
            window->frame();
        });
        const double bold = ms_of([&] {
            window->harness.press(SDLK_b, CTRL);
            window->frame();
        });
        if (window->shell.history.undo.size() != depth + 1) {
            state.SkipWithError("bold over the whole document is not one step");
            return;
        }
        select_ms += select;
        bold_ms += bold;
        view_moved = std::max(view_moved,
                              static_cast<double>(std::abs(scrolled_frame(*window) - view_before)));
        state.SetIterationTime((select + bold) / 1000.0);
        window->harness.press(SDLK_z, CTRL);
        window->frame();
        window->frame();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["select_all_ms"] = select_ms / n;
    state.counters["bold_ms"] = bold_ms / n;
    // How far select all and bold moved the view, in pixels (select all keeps it in place).
    state.counters["view_moved_px"] = view_moved;
}

void BM_Anchor_ManualSelectAllBold(benchmark::State& state) {
    select_all_bold(state, manual_bytes());
}
void BM_SectionBodySelectAllBold(benchmark::State& state) {
    select_all_bold(state, section_bytes());
}

} // namespace

BENCHMARK(BM_Anchor_OpenManualToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenSectionBodyToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenTopLevelBodyToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_ManualKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(BM_SectionBodyKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_TopLevelBodyKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(BM_Anchor_ManualEnter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_SectionBodyEnter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_Anchor_ManualUndo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_SectionBodyUndo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_Anchor_ManualJumpAfterScrolling)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_SectionBodyJumpAfterScrolling)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_Anchor_ManualSelectAllBold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_SectionBodySelectAllBold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

BENCHMARK_MAIN();
