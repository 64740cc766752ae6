// Throughput of the XML reader and writer on the largest content.xml of the corpus, against
// expat's SAX parse of the same bytes with empty handlers in the same run.

#include "common/corpus.hpp"
#include "lumo-core/xml.hpp"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <string>

namespace {

const std::string& nettle_content() {
    static const std::string bytes =
        bench::read_part(QELT_CORPUS_DIR "/large/nettle-manual.odt", "content.xml");
    return bytes;
}

void BM_ParseIntoTree(benchmark::State& state) {
    const std::string& bytes = nettle_content();
    for (auto _ : state) {
        auto tree = lumo::xml::parse_xml(bytes, "content.xml");
        if (!tree) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Building alone: the trees are released outside the timed region.
void BM_ParseIntoTreeBuildOnly(benchmark::State& state) {
    const std::string& bytes = nettle_content();
    for (auto _ : state) {
        auto tree = lumo::xml::parse_xml(bytes, "content.xml");
        if (!tree) {
            state.SkipWithError("parse failed");
            break;
        }
        state.PauseTiming();
        tree = std::unexpected(lumo::DocumentError{});
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

// Expat over the content with handlers that do nothing, with or without namespace processing.
void expat_parse(benchmark::State& state, bool namespaces) {
    const std::string& bytes = nettle_content();
    for (auto _ : state) {
        XML_Parser p = namespaces ? XML_ParserCreateNS(nullptr, '\x01') : XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, on_start, on_end);
        XML_SetCharacterDataHandler(p, on_text);
        const XML_Status ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1);
        XML_ParserFree(p);
        if (ok != XML_STATUS_OK) {
            state.SkipWithError("expat failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The anchor: expat with namespace processing (as our reader resolves namespaces too).
void BM_ExpatSaxEmptyHandlers(benchmark::State& state) {
    expat_parse(state, true);
}

void BM_ExpatSaxNoNamespaces(benchmark::State& state) {
    expat_parse(state, false);
}

void BM_WriteTree(benchmark::State& state) {
    const std::string& bytes = nettle_content();
    auto tree = lumo::xml::parse_xml(bytes, "content.xml");
    if (!tree) {
        state.SkipWithError("parse failed");
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        std::string out(lumo::xml::XML_DECLARATION);
        lumo::xml::write_xml(out, *tree);
        written = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

} // namespace

BENCHMARK(BM_ExpatSaxEmptyHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatSaxNoNamespaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIntoTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIntoTreeBuildOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
