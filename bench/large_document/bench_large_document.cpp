// What a large document costs the user, each figure against its anchor in the same run:
// - opening the 114-page manual (package, trees, style sheet, metadata) against expat parsing
//   its XML parts with empty handlers;
// - opening a generated book of 2,000 pages, and the manual's body repeated to the same length,
//   against opening the manual (with the heap the open document holds, against content.xml);
// - 100 edits that each start an undo step (typing, Enter, bold, a deletion joining two
//   paragraphs), then 100 undos and 100 redos, on the manual and on the book, with the heap and
//   the resident memory they leave behind; the editing operation alone is the anchor;
// - replace all of 10,000 matches inside one paragraph against 5,000.

#include "big_doc.hpp"
#include "common/corpus.hpp"
#include "common/expat_anchor.hpp"
#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/shell.hpp"
#include "process_memory.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using namespace lumo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t BOOK_PAGES = 2'000;
// The manual has 114 pages: its body 18 times is about as long as the book.
constexpr std::size_t MANUAL_REPEATS = 18;
constexpr std::size_t STEPS = 100;

const shell::DocumentKind TEXT_KIND{"qelt", "odt", "OpenDocument Text", {}};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

const std::string& manual_bytes() {
    static const std::string bytes =
        bench::read_file((std::string(QELT_CORPUS_DIR) + "/large/nettle-manual.odt").c_str());
    return bytes;
}

const std::string& book_bytes() {
    static const std::string bytes = big_doc::make_package(big_doc::Shape::Book, BOOK_PAGES);
    return bytes;
}

// The manual with the content of its office:text repeated.
const std::string& repeated_manual_bytes() {
    static const std::string bytes = [] {
        auto package = package::open_package(manual_bytes());
        if (!package) {
            fail("cannot open nettle-manual.odt");
        }
        std::string content = package::find_part(package->parts, "content.xml")->data;
        const std::size_t open = content.find("<office:text");
        const std::size_t body = content.find('>', open) + 1;
        const std::size_t close = content.find("</office:text>");
        if (open == std::string::npos || close == std::string::npos) {
            fail("the manual has no office:text");
        }
        const std::string inner = content.substr(body, close - body);
        std::string repeated = content.substr(0, body);
        for (std::size_t i = 0; i < MANUAL_REPEATS; ++i) {
            repeated += inner;
        }
        repeated += content.substr(close);
        package::set_part(package->parts, "content.xml", std::move(repeated));
        auto built = package::build_package(package->parts);
        if (!built) {
            fail("cannot build the repeated manual");
        }
        return std::move(*built);
    }();
    return bytes;
}

std::size_t content_size(const std::string& bytes) {
    auto package = package::open_package(bytes);
    return package ? package::find_part(package->parts, "content.xml")->data.size() : 0;
}

// Blocks in use, those malloc maps on their own (large strings and vectors) included, with the
// elements' slots in use (their slabs, which stay for reuse, are mapped apart from malloc).
double heap_mib() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd + xml::element_slot_bytes()) /
           (1024.0 * 1024.0);
}

Document load(const std::string& bytes) {
    auto document = package::load_document(bytes);
    if (!document) {
        fail("the document does not open");
    }
    return std::move(*document);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- opening ---------------------------------------------------------------------------------

void open_document(benchmark::State& state, const std::string& bytes) {
    const double content_mib = static_cast<double>(content_size(bytes)) / (1024.0 * 1024.0);
    double held = 0;
    for (auto _ : state) {
        const double before = heap_mib();
        Document document = load(bytes);
        held = heap_mib() - before;
        benchmark::DoNotOptimize(document.content.children.size());
        state.PauseTiming();
        document = Document{};
        state.ResumeTiming();
    }
    state.counters["content_mib"] = content_mib;
    state.counters["heap_held_mib"] = held;
    state.counters["heap_per_content"] = held / content_mib;
}

void BM_Anchor_ExpatManualParts(benchmark::State& state) {
    bench::parse_xml_parts_with_expat(state, manual_bytes());
}
void BM_OpenManual(benchmark::State& state) {
    open_document(state, manual_bytes());
}
void BM_OpenBook2000Pages(benchmark::State& state) {
    open_document(state, book_bytes());
}
void BM_OpenManualRepeated(benchmark::State& state) {
    open_document(state, repeated_manual_bytes());
}

// --- edits that start undo steps, undo and redo ------------------------------------------

// The blocks the edits go to: `steps` paragraphs spread over the document, each with some text and
// a block after it, in document order.
std::vector<richedit::BlockPath> edit_targets(edit::EditorModel& model, std::size_t steps) {
    const auto& index = edit::block_index(model);
    std::vector<richedit::BlockPath> chosen;
    const std::size_t stride = std::max<std::size_t>(1, index.size() / (steps + 1));
    for (std::size_t k = stride; k + 1 < index.size() && chosen.size() < steps; k += stride) {
        for (std::size_t j = k; j + 1 < index.size() && j < k + stride; ++j) {
            if (edit::char_count(*edit::resolve_block(model, index[j])) >= 8) {
                chosen.push_back(index[j]);
                break;
            }
        }
    }
    return chosen;
}

// One step-starting edit of a kind chosen by `k`; the edits go from the last target to the
// first, so that each leaves the paths of the ones still to come as they were.
bool step_edit(edit::EditorModel& model, const richedit::BlockPath& path, std::size_t k) {
    switch (k % 4) {
    case 0:
        return model.apply(richedit::ReplaceCommand{{path, 1}, {path, 1}, "x"}, true).has_value();
    case 1:
        return model.apply(richedit::SplitBlockCommand{{path, 3}}, true).has_value();
    case 2:
        return model
            .apply(
                richedit::ToggleFormatCommand{
                    {path, 2}, {path, 6}, true, richedit::CharFormat::Bold},
                true)
            .has_value();
    default: {
        auto next = edit::neighbour_block(model, path, 1);
        return next &&
               model.apply(richedit::ReplaceCommand{{path, 2}, {*next, 2}, ""}, true).has_value();
    }
    }
}

void steps_undo_redo(benchmark::State& state, const std::string& bytes) {
    double edit_ms = 0;
    double undo_ms = 0;
    double redo_ms = 0;
    double heap_growth = 0;
    double resident_growth = 0;
    double refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shell::Shell shell(TEXT_KIND);
        shell.document = load(bytes);
        edit::clear_history(shell.history);
        std::vector<richedit::BlockPath> targets;
        {
            auto model = *edit::make_editor_model(*shell.document, shell.history);
            targets = edit_targets(model, static_cast<std::size_t>(state.range(0)));
        }
        const double heap_before = heap_mib();
        const double resident_before = process_memory::resident_mb();
        state.ResumeTiming();

        auto start = Clock::now();
        for (std::size_t k = targets.size(); k-- > 0;) {
            auto model = *edit::make_editor_model(*shell.document, shell.history);
            if (!step_edit(model, targets[k], k)) {
                ++refused;
            }
        }
        edit_ms += ms_since(start) / static_cast<double>(targets.size());
        start = Clock::now();
        for (std::size_t k = 0; k < targets.size(); ++k) {
            shell::undo(shell);
        }
        undo_ms += ms_since(start) / static_cast<double>(targets.size());
        start = Clock::now();
        for (std::size_t k = 0; k < targets.size(); ++k) {
            shell::redo(shell);
        }
        redo_ms += ms_since(start) / static_cast<double>(targets.size());

        state.PauseTiming();
        heap_growth += heap_mib() - heap_before;
        resident_growth += process_memory::resident_mb() - resident_before;
        shell.document.reset();
        edit::clear_history(shell.history);
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ms_per_edit"] = edit_ms / n;
    state.counters["ms_per_undo"] = undo_ms / n;
    state.counters["ms_per_redo"] = redo_ms / n;
    state.counters["heap_growth_mib"] = heap_growth / n;
    state.counters["resident_growth_mib"] = resident_growth / n;
    state.counters["refused"] = refused / n;
}

// The editing operation alone, on the same paragraphs of the manual: one typed character each.
void BM_Anchor_ReplaceTextAlone(benchmark::State& state) {
    Document document = load(manual_bytes());
    EditHistory history;
    auto model = *edit::make_editor_model(document, history);
    const std::vector<richedit::BlockPath> targets = edit_targets(model, STEPS);
    double edit_ms = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const richedit::BlockPath& path : targets) {
            benchmark::DoNotOptimize(
                edit::replace_text(*edit::resolve_block(model, path), 1, 1, "x"));
        }
        edit_ms += ms_since(start) / static_cast<double>(targets.size());
    }
    state.counters["ms_per_edit"] = edit_ms / static_cast<double>(state.iterations());
}

void BM_StepsUndoRedoManual(benchmark::State& state) {
    steps_undo_redo(state, manual_bytes());
}
void BM_StepsUndoRedoBook2000Pages(benchmark::State& state) {
    steps_undo_redo(state, book_bytes());
}

// --- replace all inside one paragraph ------------------------------------------------------

// Replace all of the first `matches` occurrences of "fox" in one long paragraph by "wolf".
void BM_ReplaceAllInOneParagraph(benchmark::State& state) {
    const auto matches = static_cast<std::size_t>(state.range(0));
    // Every sentence of the long paragraph holds "fox" once and takes fewer than 64 bytes.
    const std::string bytes = big_doc::make_package(big_doc::Shape::LongParagraph, matches * 64);
    double replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Document document = load(bytes);
        EditHistory history;
        auto model = *edit::make_editor_model(document, history);
        const richedit::BlockPath path = edit::block_index(model).front();
        const std::string text = edit::plain_text(*edit::resolve_block(model, path));
        std::vector<edit::BlockRange> ranges;
        std::size_t chars = 0;
        std::size_t byte = 0;
        for (std::size_t at = text.find("fox"); at != std::string::npos && ranges.size() < matches;
             at = text.find("fox", at + 3)) {
            // The text is ASCII: bytes are characters.
            chars += at - byte;
            byte = at;
            ranges.push_back({path, chars, chars + 3});
        }
        if (ranges.size() != matches) {
            fail("the paragraph holds too few matches");
        }
        state.ResumeTiming();
        replaced += static_cast<double>(edit::replace_all(model, ranges, "wolf").replaced);
        state.PauseTiming();
        document = Document{};
        state.ResumeTiming();
    }
    state.counters["replaced"] = replaced / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_Anchor_ExpatManualParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenManual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBook2000Pages)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenManualRepeated)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Anchor_ReplaceTextAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsUndoRedoManual)->Arg(STEPS)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StepsUndoRedoBook2000Pages)->Arg(STEPS)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReplaceAllInOneParagraph)->Arg(5'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
