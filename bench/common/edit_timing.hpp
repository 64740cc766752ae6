#pragma once
// Timing edits in the headless window, shared by the benchmarks of large documents: opening to
// the first frame, and an input with the frame that shows it, in a paragraph in view in the middle
// of the document once the idle frames have measured ahead.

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

namespace edit_timing {

using Clock = std::chrono::steady_clock;

inline constexpr gui::Modifiers CTRL{true, false, false};
// Frames without input allowed to measure ahead before the edits are timed.
inline constexpr int SETTLE_FRAMES = 3'000;

inline std::unique_ptr<big_doc::Window> opened(const std::string& bytes) {
    auto window = std::make_unique<big_doc::Window>();
    if (!big_doc::open(*window, bytes)) {
        std::fprintf(stderr, "the document does not open\n");
        std::exit(1);
    }
    return window;
}

inline double ms_of(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double percentile(std::vector<double> samples, double q) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// Loading the package, then the window's frame that draws the page for the first time.
inline void open_to_first_frame(benchmark::State& state, const std::string& bytes) {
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

// The document in edit mode, scrolled to its middle, measured ahead, with the cursor in a
// paragraph in view there; null when no paragraph is in view.
inline std::unique_ptr<big_doc::Window> editing(benchmark::State& state, const std::string& bytes) {
    auto window = opened(bytes);
    window->shell.edit_mode = true;
    window->frame();
    window->scroll_to(0.5f);
    window->frame();
    state.counters["frames_measuring"] = big_doc::settle(*window, SETTLE_FRAMES);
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
inline void input_with_frame(benchmark::State& state, const std::string& bytes,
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
inline void keystroke(benchmark::State& state, const std::string& bytes) {
    input_with_frame(state, bytes, [](big_doc::Window& window) { window.harness.type("x"); });
}

// Enter, splitting the paragraph at the cursor (in a list: a new item).
inline void enter(benchmark::State& state, const std::string& bytes) {
    input_with_frame(state, bytes,
                     [](big_doc::Window& window) { window.harness.press(SDLK_RETURN); });
}

// An Enter and its frame (not timed), then its undo with the frame that shows it.
inline void undo(benchmark::State& state, const std::string& bytes) {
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

} // namespace edit_timing
