// Stages of the text view on large generated documents, each against the same stage on a small
// document of the same shape in the same run: a frame scrolled to the middle of 100 000
// paragraphs and of a table of 20 000 rows, a frame with the outline of 10 000 headings, a frame of
// one paragraph of 500 kB with its find highlights, the frame after typing into one of 30 000
// paragraphs, and an undo with its redo there. Where these used to grow with the document they now
// stay near their anchors, or grow far slower (the edit frame still walks every paragraph).
// Edits that split and join paragraphs on a generated book of 2,000 pages, each followed by its
// frame, against the same on the 114-page manual; and the steady frame in the middle of one huge
// table, one huge list and a body inside one section, against the same frame on the manual.

#include "lumo-ui/edit.hpp"
#include "lumo-ui/find_bar.hpp"
#include "stages.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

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
    // Steady: what frames without input measure ahead is done.
    big_doc::settle(*window);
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
    big_doc::settle(*window);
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

// --- splitting and joining paragraphs on a long document ---------------------------------------

constexpr std::size_t BOOK_PAGES = 2'000;
constexpr std::size_t EDITS = 100;

const std::string& manual_bytes() {
    static const std::string bytes = [] {
        std::ifstream in(QELT_CORPUS_DIR "/large/nettle-manual.odt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    return bytes;
}

const std::string& book_bytes() {
    static const std::string bytes = big_doc::make_package(big_doc::Shape::Book, BOOK_PAGES);
    return bytes;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `EDITS` edits spread over the document from its end to its start, each starting an undo step:
// Enter in a paragraph, or a deletion from one paragraph into the next, each followed by a frame
// with the view in the middle of the document. The edit and its frame are timed apart.
void split_join_edits(benchmark::State& state, const std::string& bytes) {
    double edit_ms = 0;
    double frame_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<big_doc::Window>();
        if (!big_doc::open(*window, bytes)) {
            std::fprintf(stderr, "the document does not open\n");
            std::exit(1);
        }
        window->shell.show_side_panel = false;
        window->shell.edit_mode = true;
        window->frame();
        window->scroll_to(0.5f);
        window->frame();
        big_doc::settle(*window);
        std::vector<richedit::BlockPath> targets;
        {
            auto model =
                *lumo::edit::make_editor_model(*window->shell.document, window->shell.history);
            const auto& index = lumo::edit::block_index(model);
            const std::size_t stride = std::max<std::size_t>(1, index.size() / (EDITS + 1));
            for (std::size_t k = stride; k + 1 < index.size() && targets.size() < EDITS;
                 k += stride) {
                targets.push_back(index[k]);
            }
        }
        state.ResumeTiming();
        for (std::size_t k = targets.size(); k-- > 0;) {
            auto start = Clock::now();
            {
                auto model =
                    *lumo::edit::make_editor_model(*window->shell.document, window->shell.history);
                const richedit::BlockPath& path = targets[k];
                if (k % 2 == 0) {
                    model.apply(richedit::SplitBlockCommand{{path, 1}}, true);
                } else if (auto next = model.neighbour_block(path, 1)) {
                    model.apply(richedit::ReplaceCommand{{path, 0}, {*next, 0}, ""}, true);
                }
            }
            edit_ms += ms_since(start);
            start = Clock::now();
            window->frame();
            frame_ms += ms_since(start);
        }
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    const double edits = static_cast<double>(state.iterations() * EDITS);
    state.counters["ms_per_edit"] = edit_ms / edits;
    state.counters["ms_per_frame"] = frame_ms / edits;
}

void BM_Anchor_ManualSplitJoinEdits(benchmark::State& state) {
    split_join_edits(state, manual_bytes());
}
void BM_BookSplitJoinEdits(benchmark::State& state) {
    split_join_edits(state, book_bytes());
}

// --- one container holding the whole document -------------------------------------------------

void middle_frame(benchmark::State& state, const std::string& bytes) {
    auto window = std::make_unique<big_doc::Window>();
    if (!big_doc::open(*window, bytes)) {
        std::fprintf(stderr, "the document does not open\n");
        std::exit(1);
    }
    window->shell.show_side_panel = false;
    window->frame();
    window->scroll_to(0.5f);
    window->frame();
    big_doc::settle(*window);
    window->frame();
    for (auto _ : state) {
        window->frame();
    }
}

void BM_Anchor_ManualMiddleFrame(benchmark::State& state) {
    middle_frame(state, manual_bytes());
}
void BM_HugeTableMiddleFrame(benchmark::State& state) {
    middle_frame(state, big_doc::make_package(big_doc::Shape::Table, 50'000));
}
void BM_HugeListMiddleFrame(benchmark::State& state) {
    middle_frame(state, big_doc::make_package(big_doc::Shape::OneList, 100'000));
}
void BM_BodyInOneSectionMiddleFrame(benchmark::State& state) {
    middle_frame(state, big_doc::make_package(big_doc::Shape::OneSection, 100'000));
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

BENCHMARK(BM_Anchor_ManualSplitJoinEdits)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BookSplitJoinEdits)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(BM_Anchor_ManualMiddleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeTableMiddleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeListMiddleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyInOneSectionMiddleFrame)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
