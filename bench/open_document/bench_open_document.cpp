// Opening the largest document of the corpus (package, XML parts, style sheet, metadata) and
// the save's package build with its read-back check. Anchors in the same run: libzip alone
// unpacking every entry, and expat parsing the three XML parts with empty handlers; together
// they are roughly the least any open could cost. The same document with a large part that no
// edit touches (64 MiB of text, as a big embedded object would be): its save against its open.

#include "common/corpus.hpp"
#include "common/expat_anchor.hpp"
#include "lumo-core/package.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <zip.h>

namespace {

const std::string& nettle_bytes() {
    static const std::string bytes = bench::read_file(QELT_CORPUS_DIR "/large/nettle-manual.odt");
    return bytes;
}

// The manual with "Objects/large.txt" added: 64 MiB of text that compresses about tenfold.
const std::string& large_part_bytes() {
    static const std::string bytes = [] {
        auto package = lumo::package::open_package(nettle_bytes());
        if (!package) {
            std::fprintf(stderr, "cannot open nettle-manual.odt\n");
            std::exit(1);
        }
        constexpr std::size_t PART_SIZE = 64u << 20;
        std::string text;
        text.reserve(PART_SIZE + 128);
        for (std::size_t line = 0; text.size() < PART_SIZE; ++line) {
            text += "row " + std::to_string(line * 2654435761u % 1000003u) +
                    " of a large part that no edit touches\n";
        }
        text.resize(PART_SIZE);
        package->parts.push_back({"Objects/large.txt", std::move(text), false, false});
        auto built = lumo::package::build_package(package->parts);
        if (!built) {
            std::fprintf(stderr, "cannot build the large package\n");
            std::exit(1);
        }
        return std::move(*built);
    }();
    return bytes;
}

void BM_Anchor_LibzipUnpackAll(benchmark::State& state) {
    const std::string& bytes = nettle_bytes();
    for (auto _ : state) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
        std::size_t total = 0;
        const zip_int64_t n = zip_get_num_entries(za, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
            std::string data(st.size, '\0');
            if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
                zip_fread(f, data.data(), data.size());
                zip_fclose(f);
            }
            total += data.size();
            benchmark::DoNotOptimize(data.data());
        }
        zip_discard(za);
        zip_error_fini(&error);
        benchmark::DoNotOptimize(total);
    }
}

void BM_Anchor_ExpatParseXmlParts(benchmark::State& state) {
    bench::parse_xml_parts_with_expat(state, nettle_bytes());
}

// Opening the package's bytes into a document.
void open_package_bytes(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto document = lumo::package::load_document(bytes);
        if (!document) {
            state.SkipWithError(lumo::package::describe_error(document.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(document->package.parts.size());
    }
}

// Saving the opened document: serialising, building the package and the read-back check.
void save_package_bytes(benchmark::State& state, const std::string& bytes) {
    auto document = lumo::package::load_document(bytes);
    if (!document) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        auto saved = lumo::package::save_to_bytes(*document);
        if (!saved) {
            state.SkipWithError(lumo::package::describe_error(saved.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(saved->size());
    }
}

void BM_OpenDocument(benchmark::State& state) {
    open_package_bytes(state, nettle_bytes());
}

void BM_BuildAndReadBack(benchmark::State& state) {
    save_package_bytes(state, nettle_bytes());
}

void BM_OpenWithLargePart(benchmark::State& state) {
    open_package_bytes(state, large_part_bytes());
}

void BM_SaveWithLargePart(benchmark::State& state) {
    save_package_bytes(state, large_part_bytes());
}

} // namespace

BENCHMARK(BM_Anchor_LibzipUnpackAll)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_Anchor_ExpatParseXmlParts)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_BuildAndReadBack)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_OpenWithLargePart)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SaveWithLargePart)->Unit(benchmark::kMillisecond)->Repetitions(3);

BENCHMARK_MAIN();
