// The document of 40 distinct 5000 x 5000 pictures (generated), against the 114-page manual in the
// same run: opening it to its first frame, and a scroll through it from top to end with a frame at
// every step until the pictures near the view are shown. The counters give the peak resident
// memory of each run and the bytes the picture textures held at most (in the headless harness the
// textures themselves take no memory, so the real program adds at most that to the peak).

#include "common/corpus.hpp"
#include "process_memory.hpp"
#include "stages.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int SCROLL_STEPS = 100;

const std::string& manual() {
    static const std::string bytes = bench::read_file(QELT_CORPUS_DIR "/large/nettle-manual.odt");
    return bytes;
}

const std::string& pictures() {
    static const std::string bytes = big_doc::make_package(big_doc::Shape::LargePictures, 40);
    return bytes;
}

std::unique_ptr<big_doc::Window> open(const std::string& bytes) {
    auto window = std::make_unique<big_doc::Window>();
    window->shell.show_side_panel = false;
    // As large as Mesa's software renderer takes, so that 5000-pixel sides can be shown.
    window->harness.services.max_texture_size = 16384;
    if (!big_doc::open(*window, bytes)) {
        std::fprintf(stderr, "the document does not open\n");
        std::exit(1);
    }
    return window;
}

void report(benchmark::State& state, const big_doc::Window& window, double peak) {
    state.counters["peak_rss_mib"] = peak;
    state.counters["textures_mib"] =
        static_cast<double>(window.shell.picture_textures.held) / (1 << 20);
    state.counters["decodes"] = static_cast<double>(window.shell.picture_textures.decodes);
}

// Runs `timed` once per iteration on a window of its own, with the peak memory of each.
void measure(benchmark::State& state, const std::string& bytes, bool open_timed, auto&& timed) {
    double peak = 0;
    std::unique_ptr<big_doc::Window> window;
    for (auto _ : state) {
        state.PauseTiming();
        window.reset();
        process_memory::reset_peak_resident();
        if (open_timed) {
            state.ResumeTiming();
        }
        window = open(bytes);
        if (!open_timed) {
            window->frame();
            window->frame();
            state.ResumeTiming();
        }
        timed(*window);
        state.PauseTiming();
        peak = std::max(peak, process_memory::peak_resident_mb());
        state.ResumeTiming();
    }
    report(state, *window, peak);
}

// From the bytes of the file to the first frame of the document.
void first_frame(benchmark::State& state, const std::string& bytes) {
    measure(state, bytes, true, [](big_doc::Window& window) {
        // The frame of the open itself, then the first frame of the document.
        window.frame();
        window.frame();
    });
}

// Top to end in even steps, each with frames for the pictures coming into view.
void full_scroll(benchmark::State& state, const std::string& bytes) {
    measure(state, bytes, false, [](big_doc::Window& window) {
        for (int step = 1; step <= SCROLL_STEPS; ++step) {
            window.scroll_to(static_cast<float>(step) / SCROLL_STEPS);
            for (int i = 0; i < 8; ++i) {
                window.frame();
            }
        }
    });
}

void BM_Anchor_ManualFirstFrame(benchmark::State& state) {
    first_frame(state, manual());
}
void BM_LargePicturesFirstFrame(benchmark::State& state) {
    pictures();
    first_frame(state, pictures());
}
void BM_Anchor_ManualFullScroll(benchmark::State& state) {
    full_scroll(state, manual());
}
void BM_LargePicturesFullScroll(benchmark::State& state) {
    full_scroll(state, pictures());
}

} // namespace

BENCHMARK(BM_Anchor_ManualFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargePicturesFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_ManualFullScroll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LargePicturesFullScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
