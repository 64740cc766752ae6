// One paragraph of 10 MB (generated), against the 114-page manual in the same run: opening it to
// its first document frame, a steady frame scrolled to its middle once its rows are measured, and
// a keystroke at its start with the frame after it. The counters give the resident memory above
// the idle window (before the document was read) after the first frame, and the peak of the run.
// The paragraph of space runs (100,000 runs of 256 spaces) and one of 100 MB are opened,
// scrolled to their middle and end and closed, with their peak memory; the first frame of the
// 100 MB one too.

#include "common/corpus.hpp"
#include "process_memory.hpp"
#include "stages.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const std::string& manual() {
    static const std::string bytes = bench::read_file(QELT_CORPUS_DIR "/large/nettle-manual.odt");
    return bytes;
}

const std::string& huge() {
    static const std::string bytes =
        big_doc::make_package(big_doc::Shape::HugeParagraph, 10'000'000);
    return bytes;
}

std::unique_ptr<big_doc::Window> open(const std::string& bytes) {
    auto window = std::make_unique<big_doc::Window>();
    window->shell.show_side_panel = false;
    if (!big_doc::open(*window, bytes)) {
        std::fprintf(stderr, "the document does not open\n");
        std::exit(1);
    }
    return window;
}

// The frames of a huge paragraph's rows being measured (and the manual's blocks), until nothing
// is left to measure.
bool measuring(const big_doc::Window& window) {
    for (const auto& [element, paragraph] : window.shell.screen_text->paragraphs.entries) {
        if (paragraph.pieces && !paragraph.pieces->done) {
            return true;
        }
    }
    return false;
}

void settle_all(big_doc::Window& window) {
    big_doc::settle(window);
    for (int i = 0; i < 100'000 && measuring(window); ++i) {
        window.frame();
    }
    window.frame();
}

// From the bytes of the file to the first frame of the document.
void first_frame(benchmark::State& state, const std::string& bytes) {
    double above_idle = 0;
    double peak = 0;
    std::unique_ptr<big_doc::Window> window;
    for (auto _ : state) {
        state.PauseTiming();
        window.reset();
        const double idle = process_memory::resident_mb();
        process_memory::reset_peak_resident();
        state.ResumeTiming();
        window = open(bytes);
        window->frame(); // the frame of the open itself
        window->frame(); // the first frame of the document
        state.PauseTiming();
        above_idle = std::max(above_idle, process_memory::resident_mb() - idle);
        peak = std::max(peak, process_memory::peak_resident_mb() - idle);
        state.ResumeTiming();
    }
    state.counters["above_idle_mib"] = above_idle;
    state.counters["peak_above_idle_mib"] = peak;
}

// A steady frame with the view in the middle of the document.
void middle_frame(benchmark::State& state, const std::string& bytes) {
    auto window = open(bytes);
    window->frame();
    settle_all(*window);
    window->scroll_to(0.5f);
    for (int i = 0; i < 4; ++i) {
        window->frame();
    }
    for (auto _ : state) {
        window->frame();
    }
}

// A character typed at the start of the document and the frame that shows it.
void keystroke(benchmark::State& state, const std::string& bytes) {
    auto window = open(bytes);
    window->shell.edit_mode = true;
    window->frame();
    window->frame();
    const auto& block = window->shell.editor.recording.begin()->second;
    big_doc::Window& w = *window;
    w.harness.click(ImVec2(block.origin.x + 1.0f, block.origin.y + 4.0f), [&w](gui::Frame& f) {
        lumo::screen_text::begin_frame(*w.shell.screen_text);
        lumo::shell::update_frame(w.shell, f);
        lumo::screen_text::end_frame(*w.shell.screen_text, f);
    });
    for (auto _ : state) {
        window->harness.type("x");
        window->frame();
        window->frame();
    }
}

// Opened, scrolled to the middle and the end with frames until the rows there are shown, and
// closed; the peak memory above the idle window.
void open_scroll_close(benchmark::State& state, const std::string& bytes) {
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double idle = process_memory::resident_mb();
        process_memory::reset_peak_resident();
        state.ResumeTiming();
        auto window = open(bytes);
        window->frame();
        for (float at : {0.5f, 1.0f}) {
            window->scroll_to(at);
            settle_all(*window);
        }
        window.reset();
        state.PauseTiming();
        peak = std::max(peak, process_memory::peak_resident_mb() - idle);
        state.ResumeTiming();
    }
    state.counters["peak_above_idle_mib"] = peak;
}

void BM_Anchor_ManualFirstFrame(benchmark::State& state) {
    first_frame(state, manual());
}
void BM_HugeParagraphFirstFrame(benchmark::State& state) {
    huge();
    first_frame(state, huge());
}
void BM_Anchor_ManualMiddleFrame(benchmark::State& state) {
    middle_frame(state, manual());
}
void BM_HugeParagraphMiddleFrame(benchmark::State& state) {
    middle_frame(state, huge());
}
void BM_Anchor_ManualKeystroke(benchmark::State& state) {
    keystroke(state, manual());
}
void BM_HugeParagraphKeystroke(benchmark::State& state) {
    keystroke(state, huge());
}
void BM_SpacedParagraphOpenScrollClose(benchmark::State& state) {
    open_scroll_close(state, big_doc::make_package(big_doc::Shape::SpacedParagraph, 100'000));
}
void BM_HundredMegabyteParagraphFirstFrame(benchmark::State& state) {
    first_frame(state, big_doc::make_package(big_doc::Shape::HugeParagraph, 100'000'000));
}
void BM_HundredMegabyteParagraphOpenScrollClose(benchmark::State& state) {
    open_scroll_close(state, big_doc::make_package(big_doc::Shape::HugeParagraph, 100'000'000));
}

} // namespace

BENCHMARK(BM_Anchor_ManualFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HugeParagraphFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_ManualMiddleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeParagraphMiddleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_ManualKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HugeParagraphKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SpacedParagraphOpenScrollClose)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HundredMegabyteParagraphFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HundredMegabyteParagraphOpenScrollClose)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
