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

#include "common/edit_timing.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace edit_timing;

constexpr std::size_t ITEMS = 60'000;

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

void BM_Anchor_ParagraphsKeystroke(benchmark::State& state) {
    keystroke(state, paragraphs_bytes());
}
void BM_ListKeystroke(benchmark::State& state) {
    keystroke(state, list_bytes());
}
void BM_TableKeystroke(benchmark::State& state) {
    keystroke(state, table_bytes());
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
