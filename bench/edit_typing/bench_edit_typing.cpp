// Typing through the editing bridge: 1,000 single-character Replace commands at the end of a
// paragraph in the middle of a large manual, the history joining them into one step as the
// editor does, against the editing operation alone on the same paragraph. The keystroke that
// starts an undo step is measured on its own, against a bare copy of the content tree (what such a
// step cost when steps kept whole copies).

#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/edit.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace lumo;

constexpr int KEYSTROKES = 1000;

const std::string& manual_bytes() {
    static const std::string bytes = [] {
        std::ifstream in(std::string(QELT_CORPUS_DIR) + "/large/nettle-manual.odt",
                         std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    return bytes;
}

Document load_manual() {
    auto document = package::load_document(manual_bytes());
    if (!document) {
        std::fprintf(stderr, "cannot open the manual\n");
        std::abort();
    }
    return std::move(*document);
}

// The middle block of the body and the offset of its end.
richedit::EditorPosition middle_end(edit::EditorModel& model) {
    const auto& index = edit::block_index(model);
    const richedit::BlockPath path = index[index.size() / 2];
    return {path, edit::char_count(*edit::resolve_block(model, path))};
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The median time of KEYSTROKES calls of `keystroke`, in microseconds.
template <typename Keystroke>
double median_keystroke_us(Keystroke&& keystroke) {
    std::vector<double> times;
    times.reserve(KEYSTROKES);
    for (int i = 0; i < KEYSTROKES; ++i) {
        const auto start = std::chrono::steady_clock::now();
        keystroke();
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return median(std::move(times));
}

void BM_BridgeTypingJoinedKeystroke(benchmark::State& state) {
    double median_sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Document document = load_manual();
        EditHistory history;
        auto model = *edit::make_editor_model(document, history);
        richedit::EditorPosition at = middle_end(model);
        // The first keystroke after opening starts the step; the rest join it.
        at = *model.apply(richedit::ReplaceCommand{at, at, "x"}, true);
        state.ResumeTiming();
        median_sum += median_keystroke_us([&] {
            auto model_of_frame = *edit::make_editor_model(document, history);
            at = *model_of_frame.apply(richedit::ReplaceCommand{at, at, "x"}, false);
        });
        state.PauseTiming();
        document = Document{};
        state.ResumeTiming();
    }
    state.counters["median_us_per_keystroke"] =
        median_sum / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * KEYSTROKES);
}

void BM_AnchorReplaceTextAlone(benchmark::State& state) {
    double median_sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Document document = load_manual();
        EditHistory history;
        auto model = *edit::make_editor_model(document, history);
        const richedit::EditorPosition end = middle_end(model);
        Element& paragraph = *edit::resolve_block(model, end.path);
        std::size_t offset = end.offset;
        state.ResumeTiming();
        median_sum += median_keystroke_us(
            [&] { offset = edit::replace_text(paragraph, offset, offset, "x")->cursor(); });
        state.PauseTiming();
        document = Document{};
        state.ResumeTiming();
    }
    state.counters["median_us_per_keystroke"] =
        median_sum / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * KEYSTROKES);
}

void BM_BridgeTypingStepStartingKeystroke(benchmark::State& state) {
    Document document = load_manual();
    EditHistory history;
    auto model = *edit::make_editor_model(document, history);
    richedit::EditorPosition at = middle_end(model);
    for (auto _ : state) {
        auto model_of_frame = *edit::make_editor_model(document, history);
        at = *model_of_frame.apply(richedit::ReplaceCommand{at, at, "x"}, true);
        benchmark::DoNotOptimize(history.undo.back().changes.size());
    }
}

void BM_AnchorCopyContentTree(benchmark::State& state) {
    const Document document = load_manual();
    for (auto _ : state) {
        Element copy = lumo::xml::clone_element(document.content);
        benchmark::DoNotOptimize(copy.children.size());
    }
}

// The copy as an undo step keeps it: every copy stays alive, up to the history's limit.
void BM_AnchorCopyContentTreeKept(benchmark::State& state) {
    const Document document = load_manual();
    std::vector<Element> kept;
    for (auto _ : state) {
        kept.push_back(lumo::xml::clone_element(document.content));
        if (kept.size() > edit::UNDO_LIMIT) {
            kept.erase(kept.begin());
        }
    }
}

BENCHMARK(BM_BridgeTypingJoinedKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnchorReplaceTextAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BridgeTypingStepStartingKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorCopyContentTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorCopyContentTreeKept)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
