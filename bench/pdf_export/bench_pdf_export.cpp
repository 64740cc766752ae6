// The PDF export of the 114-page nettle manual, stage by stage. The document is opened once,
// outside the timed loops.
//
// BM_BuildModel: the export's layout model of the whole body (also all of the picture pre-check
// before an export). Target: 50 ms. The anchor in the same run is opening the document
// (package, XML parts, style sheet), which the model reads once more.

#include "common/corpus.hpp"
#include "lumo-core/package.hpp"
#include "lumo-pdf/model.hpp"

#include <benchmark/benchmark.h>

namespace {

const std::string& nettle_bytes() {
    static const std::string bytes = bench::read_file(QELT_CORPUS_DIR "/large/nettle-manual.odt");
    return bytes;
}

const lumo::Document& nettle() {
    static const lumo::Document document = [] {
        auto d = lumo::package::load_document(nettle_bytes());
        if (!d) {
            std::fprintf(stderr, "nettle-manual.odt: %s\n",
                         lumo::package::describe_error(d.error()).c_str());
            std::exit(1);
        }
        return std::move(*d);
    }();
    return document;
}

void BM_Anchor_OpenDocument(benchmark::State& state) {
    for (auto _ : state) {
        auto document = lumo::package::load_document(nettle_bytes());
        benchmark::DoNotOptimize(document.has_value());
    }
}

void BM_BuildModel(benchmark::State& state) {
    const lumo::Document& document = nettle();
    std::size_t blocks = 0;
    for (auto _ : state) {
        lumo::model::Model model = lumo::model::build_model(document);
        blocks = model.blocks.size();
        benchmark::DoNotOptimize(model.blocks.data());
    }
    state.counters["blocks"] = static_cast<double>(blocks);
}

} // namespace

BENCHMARK(BM_Anchor_OpenDocument)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond)->Repetitions(5);

BENCHMARK_MAIN();
