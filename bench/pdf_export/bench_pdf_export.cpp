// The PDF export of the 114-page nettle manual, whole and stage by stage. The document is opened
// once, outside the timed loops; the machine's installed fonts are used.
//
// BM_ExportNettle: writer::export_pdf from the open document to the PDF's bytes. Targets:
// under 0.5 s and under 1.5 MB (counters pdf_bytes and pages); a widely used office suite
// takes 5.8 s and writes 4.6 MB for it on this machine.
// The stages, so that a regression points at its stage:
// - BM_BuildModel: the layout model of the whole body (also all of the picture pre-check
//   before an export). Target: 50 ms.
// - BM_Layout: font choice, shaping, line breaking and block layout of the model into laid
//   blocks, with a fresh font cache each time (the installed fonts are read once, outside).
// - BM_PaginateAndDraw: pagination of the laid blocks and drawing of every page into the
//   writer's document, with the structure tree and the outline.
// - BM_Serialise: the writer's checks, font subsetting, compression and the file's bytes.
// The anchor in the same run is opening the document (package, XML parts, style sheet), which
// the model reads once more.
//
// BM_ExportTabsBetweenBreaks: the export of one generated paragraph of N tabs, each followed by
// a line break (a line of four spaces per pair), at two sizes. The time per pair must stay flat
// from 2,000 to 8,000 pairs (the complexity line says O(N)); it grew with N once, when every
// short segment reserved exactly its own glyphs.

#include "common/corpus.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-pdf/model.hpp"
#include "lumo-pdf/writer.hpp"

#include <benchmark/benchmark.h>

namespace lumo::pdf {
namespace {

const std::string& nettle_bytes() {
    static const std::string bytes = bench::read_file(QELT_CORPUS_DIR "/large/nettle-manual.odt");
    return bytes;
}

const Document& nettle() {
    static const Document document = [] {
        auto d = package::load_document(nettle_bytes());
        if (!d) {
            std::fprintf(stderr, "nettle-manual.odt: %s\n",
                         package::describe_error(d.error()).c_str());
            std::exit(1);
        }
        return std::move(*d);
    }();
    return document;
}

const lumo::fonts::SystemFontSet& installed_fonts() {
    static const lumo::fonts::SystemFontSet set = lumo::fonts::system_fonts();
    return set;
}

// The stages up to a given point, as the driver runs them.
struct Stages {
    PageLayout page = style::page_layout(nettle());
    float height = page.height - *page.margins.top - *page.margins.bottom;
    float width = page.width - *page.margins.left - *page.margins.right;
    fonts::FontCache cache{installed_fonts()};
    layout::PdfLayoutState state{cache};
    std::vector<layout::LaidBlock> laid;

    Stages() {
        state.max_picture_height = height;
        const model::Model m = model::build_model(nettle());
        if (!layout::layout_blocks(state, m.blocks, std::nullopt, *page.margins.left, width,
                                   laid)) {
            std::fprintf(stderr, "nettle-manual.odt could not be laid out\n");
            std::exit(1);
        }
    }

    // A copy of the laid blocks for one pagination.
    std::deque<layout::LaidBlock> queue() const { return {laid.begin(), laid.end()}; }

    // Pagination and drawing into a new writer document.
    ::pdf::Document draw(std::deque<layout::LaidBlock> blocks) const {
        auto pages = writer::paginate(std::move(blocks), height);
        ::pdf::Document pdf;
        tags::ContentMap content(state.next_mcid);
        std::vector<writer::OutlineItem> outline;
        writer::draw_pages(pdf, pages, {page.width, page.height, *page.margins.top}, cache, content,
                           outline);
        ::pdf::TagTree tree{{}, "en"};
        for (std::size_t root : state.roots) {
            if (auto group = tags::build_tag_tree(state.nodes, root, content)) {
                tree.children.push_back(std::move(*group));
            }
        }
        pdf.set_tag_tree(std::move(tree));
        pdf.set_outline(writer::build_outline(outline));
        pdf.set_metadata({"Nettle", std::string(writer::CREATOR), "en"});
        return pdf;
    }
};

void BM_Anchor_OpenDocument(benchmark::State& state) {
    for (auto _ : state) {
        auto document = package::load_document(nettle_bytes());
        benchmark::DoNotOptimize(document.has_value());
    }
}

void BM_ExportNettle(benchmark::State& state) {
    const Document& document = nettle();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto result = writer::export_pdf(document, {"nettle-manual", "en"});
        if (!result) {
            state.SkipWithError("the export failed");
            return;
        }
        bytes = result->pdf.size();
        benchmark::DoNotOptimize(result->pdf.data());
    }
    // The export states no page count; the same stages give it.
    const Stages stages;
    const std::size_t pages = writer::paginate(stages.queue(), stages.height).size();
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
    state.counters["pages"] = static_cast<double>(pages);
}

void BM_BuildModel(benchmark::State& state) {
    const Document& document = nettle();
    std::size_t blocks = 0;
    for (auto _ : state) {
        model::Model model = model::build_model(document);
        blocks = model.blocks.size();
        benchmark::DoNotOptimize(model.blocks.data());
    }
    state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_Layout(benchmark::State& state) {
    const model::Model m = model::build_model(nettle());
    const Stages geometry;
    std::size_t laid_blocks = 0;
    for (auto _ : state) {
        fonts::FontCache cache(installed_fonts());
        layout::PdfLayoutState layout_state(cache);
        layout_state.max_picture_height = geometry.height;
        std::vector<layout::LaidBlock> laid;
        const auto done = layout::layout_blocks(layout_state, m.blocks, std::nullopt,
                                                *geometry.page.margins.left, geometry.width, laid);
        benchmark::DoNotOptimize(done.has_value());
        laid_blocks = laid.size();
    }
    state.counters["laid_blocks"] = static_cast<double>(laid_blocks);
}

void BM_PaginateAndDraw(benchmark::State& state) {
    const Stages stages;
    for (auto _ : state) {
        state.PauseTiming();
        std::deque<layout::LaidBlock> blocks = stages.queue();
        state.ResumeTiming();
        ::pdf::Document pdf = stages.draw(std::move(blocks));
        benchmark::DoNotOptimize(&pdf);
    }
}

void BM_Serialise(benchmark::State& state) {
    const Stages stages;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::pdf::Document pdf = stages.draw(stages.queue());
        state.ResumeTiming();
        auto out = std::move(pdf).serialise();
        bytes = out ? out->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

// A document of one paragraph of `pairs` tab and line-break pairs.
Document tabs_between_breaks(std::size_t pairs) {
    std::string xml = "<office:document-content "
                      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                      "<office:body><office:text><text:p>";
    for (std::size_t i = 0; i < pairs; ++i) {
        xml += "<text:tab/><text:line-break/>";
    }
    xml += "</text:p></office:text></office:body></office:document-content>";
    auto content = xml::parse_xml(xml, "content.xml");
    if (!content) {
        std::fprintf(stderr, "the generated content.xml does not parse\n");
        std::exit(1);
    }
    Document document;
    document.content = std::move(*content);
    document.sheet = style::build_style_sheet(nullptr, document.content);
    return document;
}

void BM_ExportTabsBetweenBreaks(benchmark::State& state) {
    const auto pairs = static_cast<std::size_t>(state.range(0));
    const Document document = tabs_between_breaks(pairs);
    for (auto _ : state) {
        auto result = writer::export_pdf(document, {"tabs", "en"});
        if (!result) {
            state.SkipWithError("the export failed");
            return;
        }
        benchmark::DoNotOptimize(result->pdf.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(pairs),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Anchor_OpenDocument)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ExportNettle)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PaginateAndDraw)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Serialise)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ExportTabsBetweenBreaks)
    ->Unit(benchmark::kMillisecond)
    ->Arg(2000)
    ->Arg(8000)
    ->Complexity(benchmark::oN);

} // namespace lumo::pdf

BENCHMARK_MAIN();
