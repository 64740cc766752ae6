// The first screen of a long document and its steady frames, in the headless harness: opening a
// generated book of 2,000 pages up to its first drawn frame against loading it alone, and a frame
// scrolled to the middle of that book against the same frame on the 114-page manual; the frames
// after an undo and a redo of a typed character there, against a frame that changes nothing.

#include "lumo-core/package.hpp"
#include "process_memory.hpp"
#include "stages.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr std::size_t BOOK_PAGES = 2'000;

const std::string& book_bytes() {
    static const std::string bytes = big_doc::make_package(big_doc::Shape::Book, BOOK_PAGES);
    return bytes;
}

const std::string& manual_bytes() {
    static const std::string bytes = [] {
        std::ifstream in(QELT_CORPUS_DIR "/large/nettle-manual.odt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    return bytes;
}

std::unique_ptr<big_doc::Window> opened(const std::string& bytes) {
    auto window = std::make_unique<big_doc::Window>();
    if (!big_doc::open(*window, bytes)) {
        std::fprintf(stderr, "the document does not open\n");
        std::exit(1);
    }
    window->shell.show_side_panel = false;
    return window;
}

// The package, its trees and its style sheet, without a window.
void load_only(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto document = lumo::package::load_document(bytes);
        benchmark::DoNotOptimize(document);
    }
}

// Loading as above, then the window's frames until the page is drawn for the first time.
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

void BM_Anchor_LoadBook(benchmark::State& state) {
    load_only(state, book_bytes());
}
void BM_OpenBookToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, book_bytes());
}
void BM_Anchor_LoadManual(benchmark::State& state) {
    load_only(state, manual_bytes());
}
void BM_OpenManualToFirstFrame(benchmark::State& state) {
    open_to_first_frame(state, manual_bytes());
}

// A frame that changes nothing, with the view in the middle of the document, once the frames
// without input have measured every block ahead (each of those takes at most its budget more).
void middle_frame(benchmark::State& state, const std::string& bytes) {
    auto window = opened(bytes);
    window->frame();
    window->scroll_to(0.5f);
    window->frame();
    const int frames = big_doc::settle(*window);
    state.counters["frames_measuring"] = frames;
    for (auto _ : state) {
        window->frame();
    }
    state.counters["rss_MB"] = process_memory::resident_mb();
}

void BM_Anchor_ManualMiddleFrame(benchmark::State& state) {
    middle_frame(state, manual_bytes());
}
void BM_BookMiddleFrame(benchmark::State& state) {
    middle_frame(state, book_bytes());
}

// The book scrolled from its top to its end a thousandth at a time: what scrolling through it
// costs a frame on average, and what it keeps afterwards.
void BM_BookScrolledThrough(benchmark::State& state) {
    auto window = opened(book_bytes());
    window->frame();
    window->frame();
    for (auto _ : state) {
        for (int step = 1; step <= 1000; ++step) {
            window->scroll_to(static_cast<float>(step) / 1000.0f);
        }
    }
    state.counters["paragraphs_kept"] =
        static_cast<double>(window->shell.screen_text->paragraphs.entries.size());
    state.counters["rss_MB"] = process_memory::resident_mb();
}

// A character typed into the middle of the book in edit mode, then undone and redone, each
// followed by one frame: the screen lays out again only what the step changed.
void BM_BookUndoRedoFrame(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto window = opened(book_bytes());
    window->shell.edit_mode = true;
    window->frame();
    window->scroll_to(0.5f);
    window->frame();
    big_doc::settle(*window, 50);
    const richedit::LaidOutBlock* target = nullptr;
    for (const auto& [path, block] : window->shell.editor.recording) {
        if (block.text_layout->char_count >= 8 && block.origin.y > 100 && block.origin.y < 600) {
            target = &block;
            break;
        }
    }
    if (target == nullptr) {
        state.SkipWithError("no paragraph in view");
        return;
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
    window->harness.type("x");
    window->frame();
    window->frame();
    auto timed = [&](double& total) {
        const auto start = Clock::now();
        window->frame();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double steady = 0;
    double undo = 0;
    double redo = 0;
    for (auto _ : state) {
        timed(steady);
        window->harness.press(SDLK_z, {true, false, false});
        timed(undo);
        window->harness.press(SDLK_y, {true, false, false});
        timed(redo);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["anchor_steady_ms"] = steady / n;
    state.counters["undo_frame_ms"] = undo / n;
    state.counters["redo_frame_ms"] = redo / n;
    if (window->shell.history.undo.size() != 1) {
        state.SkipWithError("the typed character is not one step");
    }
}

} // namespace

BENCHMARK(BM_Anchor_LoadBook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenBookToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_LoadManual)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenManualToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Anchor_ManualMiddleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookMiddleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookScrolledThrough)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BookUndoRedoFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK_MAIN();
