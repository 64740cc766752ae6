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
// The whole export of larger shapes, each against the manual in the same run, with the peak
// resident memory of the export above the idle process and the heap's peak (the open document
// included in neither):
// - BM_ExportMemory/manual: the manual itself.
// - BM_ExportMemory/node_all: the manual's body repeated 13 times inside one text:section (about
//   1,500 pages, the shape of a large manual converted as one section). Targets: under 4 s and a
//   peak under 200 MiB; a widely used office suite takes 52.7 s and 553 MiB for such a manual.
// - BM_ExportMemory/paragraph_10mb and /paragraph_100mb: one paragraph of 10 MB and 100 MB of
//   text. Targets: peaks under 300 MiB and 1 GiB.
// - BM_ExportMemory/large_pictures: 40 distinct pictures of 100 million pixels, each drawn 16 cm
//   wide. Target: a peak under 1 GiB.
// Each of them runs the export in the window's slices of 200 ms: the longest stretch without a
// slice's end (longest_gap_ms, on the clock, and longest_gap_cpu_ms, in the thread's own time,
// which a busy machine does not stretch) must stay under a second.
// BM_ExportTabsBetweenBreaks: the export of one generated paragraph of N tabs, each followed by
// a line break (a line of four spaces per pair), at two sizes. The time per pair must stay flat
// from 2,000 to 8,000 pairs (the complexity line says O(N)); it grew with N once, when every
// short segment reserved exactly its own glyphs.

#include "big_doc.hpp"
#include "common/corpus.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-pdf/model.hpp"
#include "lumo-pdf/writer.hpp"
#include "process_memory.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <malloc.h>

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

// The manual's body `copies` times over inside one text:section.
Document manual_in_one_section(std::size_t copies) {
    auto d = package::load_document(nettle_bytes());
    if (!d) {
        std::exit(1);
    }
    Element* body = edit::body_text(d->content);
    if (body == nullptr) {
        std::exit(1);
    }
    Element section = xml::new_element(ns::new_qname("text", "section", Namespace(Ns::Text)));
    section.attributes.push_back(
        {ns::new_qname("text", "name", Namespace(Ns::Text)), "Everything"});
    for (std::size_t i = 0; i < copies; ++i) {
        for (const Node& node : body->children) {
            xml::append_child(section, xml::clone_node(node));
        }
    }
    body->children.clear();
    xml::append_child(*body, std::move(section));
    return std::move(*d);
}

Document one_paragraph(std::size_t bytes) {
    auto d = package::load_document(big_doc::make_package(big_doc::Shape::HugeParagraph, bytes));
    if (!d) {
        std::exit(1);
    }
    return std::move(*d);
}

double heap_mib() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The time the calling thread has run, in milliseconds: unlike the time on the clock, it does not
// grow when other programs take the processor.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The export of `document` as the window runs it, in slices of 200 ms, with the peak resident
// memory above the process before it, and the peak of the heap above it as sampled between the
// slices. The window draws no frame while it builds the model or runs a slice: the longest of
// these, on the clock (longest_gap_ms) and in the thread's own time (longest_gap_cpu_ms), is its
// longest stretch without a frame. total_ms is the whole export, model included; write_ms and
// write_cpu_ms the part of it after the last page was drawn (the tag tree and the serialisation),
// which was one stretch before it was done in steps too.
void export_memory(benchmark::State& state, const Document& document) {
    constexpr auto slice = std::chrono::milliseconds(200);
    double peak = 0;
    double heap_peak = 0;
    double model_ms = 0;
    double longest_slice_ms = 0;
    double longest_gap_cpu_ms = 0;
    double finish_ms = 0;
    double total_ms = 0;
    double write_ms = 0;
    double write_cpu_ms = 0;
    std::size_t slices = 0;
    std::size_t bytes = 0;
    std::size_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const double idle = process_memory::resident_mb();
        const double heap_before = heap_mib();
        process_memory::reset_peak_resident();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        auto start = begin;
        double cpu = thread_cpu_ms();
        auto job = writer::start_export(document, model::build_model(document), {"big", "en"});
        model_ms = std::max(model_ms, ms_since(start));
        longest_gap_cpu_ms = std::max(longest_gap_cpu_ms, thread_cpu_ms() - cpu);
        if (!job) {
            state.SkipWithError("the export failed");
            return;
        }
        slices = 0;
        double write = 0;
        double write_cpu = 0;
        while (true) {
            const bool writing = writer::export_progress(*job).writing;
            start = std::chrono::steady_clock::now();
            cpu = thread_cpu_ms();
            auto done = writer::continue_export(*job, start + slice);
            longest_slice_ms = std::max(longest_slice_ms, ms_since(start));
            longest_gap_cpu_ms = std::max(longest_gap_cpu_ms, thread_cpu_ms() - cpu);
            if (writing) {
                write += ms_since(start);
                write_cpu += thread_cpu_ms() - cpu;
            }
            ++slices;
            if (!done) {
                state.SkipWithError("the export failed");
                return;
            }
            heap_peak = std::max(heap_peak, heap_mib() - heap_before);
            if (*done) {
                break;
            }
        }
        pages = writer::export_progress(*job).pages;
        start = std::chrono::steady_clock::now();
        cpu = thread_cpu_ms();
        auto result = writer::finish_export(std::move(*job));
        finish_ms = std::max(finish_ms, ms_since(start));
        longest_gap_cpu_ms = std::max(longest_gap_cpu_ms, thread_cpu_ms() - cpu);
        total_ms = std::max(total_ms, ms_since(begin));
        write_ms = std::max(write_ms, write + ms_since(start));
        write_cpu_ms = std::max(write_cpu_ms, write_cpu + thread_cpu_ms() - cpu);
        if (!result) {
            state.SkipWithError("the export failed");
            return;
        }
        bytes = result->pdf.size();
        state.PauseTiming();
        peak = std::max(peak, process_memory::peak_resident_mb() - idle);
        heap_peak = std::max(heap_peak, heap_mib() - heap_before);
        result.value().pdf = {};
        state.ResumeTiming();
    }
    state.counters["peak_above_idle_mib"] = peak;
    state.counters["heap_peak_mib"] = heap_peak;
    state.counters["pdf_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["slices"] = static_cast<double>(slices);
    state.counters["model_ms"] = model_ms;
    state.counters["longest_slice_ms"] = longest_slice_ms;
    state.counters["finish_ms"] = finish_ms;
    state.counters["longest_gap_ms"] = std::max({model_ms, longest_slice_ms, finish_ms});
    state.counters["longest_gap_cpu_ms"] = longest_gap_cpu_ms;
    state.counters["total_ms"] = total_ms;
    state.counters["write_ms"] = write_ms;
    state.counters["write_cpu_ms"] = write_cpu_ms;
}

void BM_ExportMemory_Manual(benchmark::State& state) {
    export_memory(state, nettle());
}

void BM_ExportMemory_NodeAll(benchmark::State& state) {
    static const Document document = manual_in_one_section(13);
    export_memory(state, document);
}

void BM_ExportMemory_Paragraph10MB(benchmark::State& state) {
    static const Document document = one_paragraph(10'000'000);
    export_memory(state, document);
}

void BM_ExportMemory_Paragraph100MB(benchmark::State& state) {
    static const Document document = one_paragraph(100'000'000);
    export_memory(state, document);
}

void BM_ExportMemory_LargePictures(benchmark::State& state) {
    static const Document document = [] {
        auto d = package::load_document(
            big_doc::make_package(big_doc::Shape::LargePictures, 40, 10'000));
        if (!d) {
            std::exit(1);
        }
        // Described, as the export asks.
        std::vector<edit::ContentPath> undescribed;
        model::undescribed_pictures(model::build_model(*d).blocks, undescribed);
        for (const edit::ContentPath& path : undescribed) {
            if (!edit::figure::set_title(d->content, path, "A large picture")) {
                std::exit(1);
            }
        }
        return std::move(*d);
    }();
    export_memory(state, document);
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

BENCHMARK(BM_ExportMemory_Manual)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportMemory_NodeAll)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportMemory_Paragraph10MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportMemory_Paragraph100MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportMemory_LargePictures)->Unit(benchmark::kMillisecond)->Iterations(1);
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
