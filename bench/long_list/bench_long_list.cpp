// One long list against the same paragraphs at the top level, in the headless harness. The list
// is make-big-doc's one-list shape: 60,000 items of one paragraph each; the anchor is its
// paragraphs shape with as many paragraphs, in the same run:
// - opening to the first drawn frame, with the resident memory after it (rss_MB);
// - a character typed in an item (a paragraph) in the middle of the document, with the frame that
//   shows it (p50_ms, p99_ms);
// - Enter there, with its frame: a new item, which numbers every item after it anew;
// - the undo of such an Enter, with its frame.
// Goal: the list costs what the paragraphs cost. A table of 20,000 rows of three cells (as many
// paragraphs, make-big-doc's table shape) is timed alike, its edits in a cell.

#include "lumo-ui/edit.hpp"
#include "lumo-ui/shell.hpp"
#include "process_memory.hpp"
#include "stages.hpp"

#include <SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr gui::Modifiers CTRL{true, false, false};
constexpr std::size_t ITEMS = 60'000;
// Frames without input allowed to measure ahead before the edits are timed.
constexpr int SETTLE_FRAMES = 3'000;

const std::string& paragraphs_bytes() {
    static const std::string bytes = big_doc::make_package(big_doc::Shape::Paragraphs, ITEMS);
    return bytes;
}

const std::string& list_bytes() {
    static const std::string bytes = big_doc::make_package(big_doc::Shape::OneList, ITEMS);
    return bytes;
}

const std::string& table_bytes() {
    static const std::string bytes = big_doc::make_package(big_doc::Shape::Table, ITEMS / 3);
    return bytes;
}

std::unique_ptr<big_doc::Window> opened(const std::string& bytes) {
    auto window = std::make_unique<big_doc::Window>();
    if (!big_doc::open(*window, bytes)) {
        std::fprintf(stderr, "the document does not open\n");
        std::exit(1);
    }
    return window;
}

double ms_of(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> samples, double q) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// --- opening -----------------------------------------------------------------------------------

// Loading the package, then the window's frame that draws the page for the first time.
void open_to_first_frame(benchmark::State& state, const std::string& bytes) {
    double rss = 0;
    for (auto _ : state) {
        auto window = opened(bytes);
        window->frame();
        rss = process_memory::resident_mb();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = rss;
}

void BM_Anchor_OpenParagraphsToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, paragraphs_bytes());
}
void BM_OpenListToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, list_bytes());
}
void BM_OpenTableToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, table_bytes());
}

// --- edits with their frames -------------------------------------------------------------------

// Frames without input until the body and every container with an index of its own (the list)
// are measured (at most `limit`); the number of frames run.
int settle_all(big_doc::Window& window, int limit) {
    const auto& cache = window.shell.screen_text->paragraphs;
    auto unmeasured = [&] {
        if (cache.index.unmeasured > 0) {
            return true;
        }
        return std::any_of(cache.indexes.begin(), cache.indexes.end(),
                           [](const auto& entry) { return entry.second.unmeasured > 0; });
    };
    int frames = 0;
    while (frames < limit && unmeasured()) {
        window.frame();
        ++frames;
    }
    return frames;
}

// The document in edit mode, scrolled to its middle, measured ahead, with the cursor in a
// paragraph in view there; null when no paragraph is in view.
std::unique_ptr<big_doc::Window> editing(benchmark::State& state, const std::string& bytes) {
    auto window = opened(bytes);
    window->shell.edit_mode = true;
    window->frame();
    window->scroll_to(0.5f);
    window->frame();
    state.counters["frames_measuring"] = settle_all(*window, SETTLE_FRAMES);
    const richedit::LaidOutBlock* target = nullptr;
    for (const auto& [path, block] : window->shell.editor.recording) {
        if (block.text_layout->char_count >= 8 && block.origin.y > 100 && block.origin.y < 600) {
            target = &block;
            break;
        }
    }
    if (target == nullptr) {
        state.SkipWithError("no paragraph in view");
        return nullptr;
    }
    const text::Rect r = target->text_layout->cursor_rect(2, false);
    window->harness.click(
        ImVec2(target->origin.x + r.min.x, target->origin.y + (r.min.y + r.max.y) / 2),
        [&](gui::Frame& f) {
            lumo::screen_text::begin_frame(*window->shell.screen_text);
            lumo::shell::update_frame(window->shell, f);
            lumo::screen_text::end_frame(*window->shell.screen_text, f);
        });
    window->frame();
    if (!window->shell.editor.selection) {
        state.SkipWithError("the click placed no cursor");
        return nullptr;
    }
    return window;
}

// An input, then the frame that shows it; the time of both per input, with its percentiles.
void input_with_frame(benchmark::State& state, const std::string& bytes,
                      const std::function<void(big_doc::Window&)>& input) {
    auto window = editing(state, bytes);
    if (!window) {
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = ms_of([&] {
            input(*window);
            window->frame();
        });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
}

// One character typed.
void keystroke(benchmark::State& state, const std::string& bytes) {
    input_with_frame(state, bytes, [](big_doc::Window& window) { window.harness.type("x"); });
}

void BM_Anchor_ParagraphsKeystroke(benchmark::State& state) {
    keystroke(state, paragraphs_bytes());
}
void BM_ListKeystroke(benchmark::State& state) {
    keystroke(state, list_bytes());
}
void BM_TableKeystroke(benchmark::State& state) {
    keystroke(state, table_bytes());
}

// Enter, splitting the paragraph at the cursor (in the list: a new item).
void enter(benchmark::State& state, const std::string& bytes) {
    input_with_frame(state, bytes,
                     [](big_doc::Window& window) { window.harness.press(SDLK_RETURN); });
}

void BM_Anchor_ParagraphsEnter(benchmark::State& state) {
    enter(state, paragraphs_bytes());
}
void BM_ListEnter(benchmark::State& state) {
    enter(state, list_bytes());
}
void BM_TableEnter(benchmark::State& state) {
    enter(state, table_bytes());
}

// An Enter and its frame (not timed), then its undo with the frame that shows it.
void undo(benchmark::State& state, const std::string& bytes) {
    auto window = editing(state, bytes);
    if (!window) {
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        window->harness.press(SDLK_RETURN);
        window->frame();
        const std::size_t depth = window->shell.history.undo.size();
        const double ms = ms_of([&] {
            window->harness.press(SDLK_z, CTRL);
            window->frame();
        });
        if (window->shell.history.undo.size() + 1 != depth) {
            state.SkipWithError("the undo took no step back");
            return;
        }
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
}

void BM_Anchor_ParagraphsUndo(benchmark::State& state) {
    undo(state, paragraphs_bytes());
}
void BM_ListUndo(benchmark::State& state) {
    undo(state, list_bytes());
}
void BM_TableUndo(benchmark::State& state) {
    undo(state, table_bytes());
}

} // namespace

BENCHMARK(BM_Anchor_OpenParagraphsToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenListToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenTableToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_ParagraphsKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(BM_ListKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_TableKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_Anchor_ParagraphsEnter)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);
BENCHMARK(BM_ListEnter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_TableEnter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_Anchor_ParagraphsUndo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ListUndo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_TableUndo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

BENCHMARK_MAIN();
