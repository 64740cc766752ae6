// The PDF export of a document of 40 large pictures (generated flat-colour PNGs, 16 cm wide on
// the page), against the same document with 40 small pictures in the same run. Each iteration
// runs what the window runs when the user exports: the check for pictures lacking a description
// (the layout model built, the undescribed pictures listed), then the export of that model.
//
// - BM_Anchor_ExportSmallPictures: 40 pictures of 500 x 500 pixels.
// - BM_ExportLargePictures/25 and /100: 40 pictures of 25 and 100 million pixels (5000 and
//   10000 pixels square). Target: within 1 GiB peak for 100 million pixels each.
// - BM_PictureCheck/25 and /100: the check alone, as it runs before the "Describe the pictures"
//   dialog shows.
//
// Counters: peak_rss_mib (the most resident memory during the iteration, the document already
// open), open_rss_mib (resident memory before it, mostly the open document), pdf_mib.
// Four distinct pictures are generated per size and each is used by ten parts, so the document
// is made in seconds; every part is still decoded on its own. Their colours change smoothly, so
// the pictures as written deflate to almost nothing: the peak measures decoding, not the output.
//
// Measured on the 8-core build machine (RelWithDebInfo, under load), when the check still
// decoded every picture whole and the export held them all deflated, then after:
//   small anchor          1.07 s   107 MiB peak  25 MB PDF  ->  0.36 s   16 MiB  0.1 MB PDF
//   25 Mpx export         125 s    4.9 GiB peak  1 GB PDF   ->  8.3 s    53 MiB  0.6 MB PDF
//   25 Mpx check          93 s     3.1 GiB peak             ->  0.6 ms   53 MiB
//   100 Mpx export        out of memory in 8 GB of address  ->  21 s     91 MiB  0.6 MB PDF
//   100 Mpx check         195 s    7.4 GiB peak             ->  0.1 ms   91 MiB

#include "big_doc.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/package.hpp"
#include "lumo-pdf/model.hpp"
#include "lumo-pdf/writer.hpp"
#include "process_memory.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr std::size_t PICTURES = 40;
constexpr std::size_t DISTINCT = 4;

// The document of PICTURES described pictures of `side` pixels square.
lumo::Document make_document(std::uint32_t side) {
    // Made with one-pixel pictures, so that describing them costs nothing whatever the code
    // under measurement does with pictures; the large ones take their place afterwards.
    auto document = lumo::package::load_document(
        big_doc::make_package(big_doc::Shape::LargePictures, PICTURES, 1));
    if (!document) {
        std::fprintf(stderr, "the generated document does not open\n");
        std::exit(1);
    }
    std::vector<lumo::edit::ContentPath> paths;
    lumo::pdf::model::undescribed_pictures(lumo::pdf::model::build_model(*document).blocks, paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!lumo::edit::figure::set_title(document->content, paths[i],
                                           "Picture " + std::to_string(i))) {
            std::fprintf(stderr, "a picture could not be described\n");
            std::exit(1);
        }
    }
    std::vector<std::string> pngs;
    for (std::size_t i = 0; i < DISTINCT; ++i) {
        pngs.push_back(big_doc::large_png(side, i));
    }
    for (std::size_t i = 0; i < PICTURES; ++i) {
        lumo::package::set_part(document->package.parts,
                                "Pictures/large" + std::to_string(i) + ".png", pngs[i % DISTINCT]);
    }
    return std::move(*document);
}

const lumo::Document& document_of(std::uint32_t side) {
    static std::map<std::uint32_t, lumo::Document> made;
    auto found = made.find(side);
    if (found == made.end()) {
        found = made.emplace(side, make_document(side)).first;
    }
    return found->second;
}

std::uint32_t side_of(std::int64_t megapixels) {
    return megapixels == 100 ? 10000u : megapixels == 25 ? 5000u : 500u;
}

// Runs `timed` once per iteration with the resident memory around it; `timed` gives the reason
// it failed, or nothing.
template <class Timed>
void measure(benchmark::State& state, const lumo::Document& document, Timed&& timed) {
    double peak = 0;
    double open = 0;
    for (auto _ : state) {
        state.PauseTiming();
        process_memory::reset_peak_resident();
        open = process_memory::resident_mb();
        state.ResumeTiming();
        if (const char* failed = timed(document)) {
            state.SkipWithError(failed);
            break;
        }
        state.PauseTiming();
        peak = std::max(peak, process_memory::peak_resident_mb());
        state.ResumeTiming();
    }
    state.counters["peak_rss_mib"] = peak;
    state.counters["open_rss_mib"] = open;
}

// The check, then the export of the checked model, as the window runs them.
void check_and_export(benchmark::State& state, std::uint32_t side) {
    const lumo::Document& document = document_of(side);
    double pdf_mib = 0;
    measure(state, document, [&](const lumo::Document& d) -> const char* {
        lumo::pdf::model::Model model = lumo::pdf::model::build_model(d);
        std::vector<lumo::edit::ContentPath> paths;
        lumo::pdf::model::undescribed_pictures(model.blocks, paths);
        if (!paths.empty()) {
            return "pictures lack a description";
        }
        auto exported = lumo::pdf::writer::export_pdf(d, std::move(model), {"Pictures", "en"});
        if (!exported) {
            return "the export failed";
        }
        pdf_mib = static_cast<double>(exported->pdf.size()) / (1 << 20);
        benchmark::DoNotOptimize(exported->pdf.data());
        return nullptr;
    });
    state.counters["pdf_mib"] = pdf_mib;
}

void BM_Anchor_ExportSmallPictures(benchmark::State& state) {
    check_and_export(state, side_of(0));
}

void BM_ExportLargePictures(benchmark::State& state) {
    check_and_export(state, side_of(state.range(0)));
}

void BM_PictureCheck(benchmark::State& state) {
    measure(
        state, document_of(side_of(state.range(0))), [&](const lumo::Document& d) -> const char* {
            std::vector<lumo::edit::ContentPath> paths;
            lumo::pdf::model::undescribed_pictures(lumo::pdf::model::build_model(d).blocks, paths);
            benchmark::DoNotOptimize(paths.data());
            return nullptr;
        });
}

} // namespace

BENCHMARK(BM_Anchor_ExportSmallPictures)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportLargePictures)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PictureCheck)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
