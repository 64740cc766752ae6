// Stages of the text view on large generated documents, each against the same stage on a small
// document of the same shape in the same run: a frame scrolled to the middle of 100 000
// paragraphs and of a table of 20 000 rows, a frame with the outline of 10 000 headings, a frame of
// one paragraph of 500 kB with its find highlights, the frame after typing into one of 30 000
// paragraphs, and an undo with its redo there. Where these used to grow with the document they now
// stay near their anchors, or grow far slower (the edit frame still walks every paragraph).

#include "lumo-ui/edit.hpp"
#include "lumo-ui/find_bar.hpp"
#include "stages.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<big_doc::Window> opened(big_doc::Shape shape, std::size_t count) {
    auto window = std::make_unique<big_doc::Window>();
    if (!big_doc::open(*window, big_doc::make_package(shape, count))) {
        std::fprintf(stderr, "the generated document does not open\n");
        std::exit(1);
    }
    window->shell.show_side_panel = false;
    window->frame();
    window->frame();
    return window;
}

void scrolled_frame(benchmark::State& state, big_doc::Shape shape, std::size_t count) {
    auto window = opened(shape, count);
    window->scroll_to(0.5f);
    window->frame();
    window->frame();
    for (auto _ : state) {
        window->frame();
    }
}

void BM_Anchor_SmallParagraphsScrolledFrame(benchmark::State& state) {
    scrolled_frame(state, big_doc::Shape::Paragraphs, 1'000);
}
void BM_ParagraphsScrolledFrame(benchmark::State& state) {
    scrolled_frame(state, big_doc::Shape::Paragraphs, 100'000);
}
void BM_Anchor_SmallTableScrolledFrame(benchmark::State& state) {
    scrolled_frame(state, big_doc::Shape::Table, 200);
}
void BM_TableScrolledFrame(benchmark::State& state) {
    scrolled_frame(state, big_doc::Shape::Table, 20'000);
}

// The outline side panel beside the page.
void outline_frame(benchmark::State& state, std::size_t count) {
    auto window = opened(big_doc::Shape::Headings, count);
    window->shell.show_side_panel = true;
    window->scroll_to(0.5f);
    window->frame();
    window->frame();
    for (auto _ : state) {
        window->frame();
    }
}

void BM_Anchor_FewHeadingsOutlineFrame(benchmark::State& state) {
    outline_frame(state, 100);
}
void BM_OutlineFrame(benchmark::State& state) {
    outline_frame(state, 10'000);
}

void highlighted_frame(benchmark::State& state, std::size_t bytes) {
    auto window = opened(big_doc::Shape::LongParagraph, bytes);
    big_doc::find(*window, "the");
    window->frame();
    window->frame();
    for (auto _ : state) {
        window->frame();
    }
    state.counters["matches"] = static_cast<double>(window->shell.find_highlights.matches.size());
}

void BM_Anchor_ShortParagraphHighlightedFrame(benchmark::State& state) {
    highlighted_frame(state, 5'000);
}
void BM_LongParagraphHighlightedFrame(benchmark::State& state) {
    highlighted_frame(state, 500'000);
}

// One character typed into the fifth paragraph, then the frame that shows it.
void edit_frame(benchmark::State& state, std::size_t count) {
    auto window = opened(big_doc::Shape::Paragraphs, count);
    window->shell.edit_mode = true;
    window->frame();
    for (auto _ : state) {
        std::optional<lumo::edit::EditorModel> model =
            lumo::edit::make_editor_model(*window->shell.document, window->shell.history);
        richedit::EditorPosition at{{5}, 0};
        model->apply(richedit::ReplaceCommand{at, at, "x"}, false);
        model.reset();
        window->frame();
    }
}

void BM_Anchor_SmallDocumentEditFrame(benchmark::State& state) {
    edit_frame(state, 300);
}
void BM_EditFrame(benchmark::State& state) {
    edit_frame(state, 30'000);
}

// An undo and a redo of one typed character, without frames.
void undo_redo(benchmark::State& state, std::size_t count) {
    auto window = opened(big_doc::Shape::Paragraphs, count);
    std::optional<lumo::edit::EditorModel> model =
        lumo::edit::make_editor_model(*window->shell.document, window->shell.history);
    richedit::EditorPosition at{{5}, 0};
    model->apply(richedit::ReplaceCommand{at, at, "x"}, true);
    model.reset();
    for (auto _ : state) {
        lumo::shell::undo(window->shell);
        lumo::shell::redo(window->shell);
    }
}

void BM_Anchor_SmallDocumentUndoRedo(benchmark::State& state) {
    undo_redo(state, 300);
}
void BM_UndoRedo(benchmark::State& state) {
    undo_redo(state, 30'000);
}

} // namespace

BENCHMARK(BM_Anchor_SmallParagraphsScrolledFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphsScrolledFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_SmallTableScrolledFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableScrolledFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_FewHeadingsOutlineFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_ShortParagraphHighlightedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongParagraphHighlightedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_SmallDocumentEditFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_SmallDocumentUndoRedo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
