// bench_pdf_write: a 100-page tagged document, 50 text lines a page in two fonts and one picture a
// page, drawn and serialised (fonts subset, streams compressed). Targets: under 150 ms and under
// 1.5 MB. The anchor is zlib compressing the same amount of page content once, the floor of any
// writer that compresses its content streams.

#include "../../platform/image/tests/test_pictures.hpp"
#include "../../platform/pdf/tests/shape.hpp"
#include "pdf/document.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace {

using namespace pdf;

constexpr int page_count = 100;
// The 50 baselines run from y = 60 to 60 + 14 * 49 = 746, which leaves room for the picture
// between 770 and 830 on a page 842 high. A larger count would run into it.
constexpr int lines_per_page = 50;

// The three vectors of lines run in parallel: entry k of either glyph vector is texts[k] shaped
// with that font. Glyphs must be drawn with the font they were shaped with, since glyph numbers
// differ between fonts.
struct Input {
    Font sans;
    Font serif;
    std::vector<std::string> texts;
    std::vector<std::vector<Glyph>> sans_glyphs;
    std::vector<std::vector<Glyph>> serif_glyphs;
    std::vector<Image> images;
};

// Built on the first call and shared after that, so shaping and JPEG encoding happen once.
const Input& input() {
    static const Input in = [] {
        auto sans_bytes = pdf::testing::read_file(pdf::testing::dejavu_sans);
        // Despite its name, the second face is loaded from nimbus_sans.
        auto serif_bytes = pdf::testing::read_file(pdf::testing::nimbus_sans);
        Input i{
            *Font::from_bytes(sans_bytes, 0), *Font::from_bytes(serif_bytes, 0), {}, {}, {}, {}};
        pdf::testing::Shaper sans(sans_bytes);
        pdf::testing::Shaper serif(serif_bytes);
        const char* words[] = {"office", "layout",    "paragraph",  "efficient", "tagged",
                               "the",    "of",        "accessible", "document",  "caf\xC3\xA9",
                               "fine",   "structure", "and",        "page",      "a",
                               "font",   "with",      "line"};
        for (int l = 0; l < 97; ++l) {
            std::string line;
            for (int w = 0; w < 11; ++w) {
                line += words[(l * 7 + w * 5) % 18];
                line += w < 10 ? " " : ".";
            }
            i.texts.push_back(line);
            i.sans_glyphs.push_back(sans.shape(line));
            i.serif_glyphs.push_back(serif.shape(line));
        }
        for (int k = 0; k < 4; ++k) {
            const auto jpg = image::testing::encode_jpeg(200 + 10 * k, 120, 3);
            i.images.push_back(*Image::from_jpeg(jpg));
        }
        return i;
    }();
    return in;
}

std::vector<std::uint8_t> write_document() {
    const Input& in = input();
    Document doc;
    doc.set_metadata({"Benchmark", "Lumo Text", "en"});
    TagTree tree;
    tree.lang = "en";
    std::vector<OutlineEntry> outline;
    for (int p = 0; p < page_count; ++p) {
        Page page = doc.start_page(595, 842);
        Surface& s = page.surface();
        TagGroup h(Tag::heading(1, "Page " + std::to_string(p + 1)));
        TagGroup para(Tag::p());
        for (int l = 0; l < lines_per_page; ++l) {
            // The line count runs on across pages, so pages start at different texts: page 0 at 0,
            // page 1 at 50, page 2 at 100 % 97 = 3.
            const std::size_t k =
                static_cast<std::size_t>(p * lines_per_page + l) % in.texts.size();
            const bool sans = l % 2 == 0;
            auto mc = s.start_marked(ContentTag::Span);
            s.set_fill(Fill{});
            s.draw_glyphs({72, 60.0f + 14.0f * static_cast<float>(l)},
                          sans ? in.sans_glyphs[k] : in.serif_glyphs[k], sans ? in.sans : in.serif,
                          in.texts[k], 10);
            s.end_marked();
            (l == 0 ? h : para).push(*mc);
        }
        auto fig = s.start_marked(ContentTag::Content);
        s.push_translate(72, 770);
        s.draw_image(in.images[static_cast<std::size_t>(p) % in.images.size()], 100, 60);
        s.pop();
        s.end_marked();
        // Heading, paragraph and figure are added in reading order, and only after the line loop,
        // because the move empties the groups.
        tree.children.push_back(std::move(h));
        tree.children.push_back(std::move(para));
        tree.children.push_back(TagGroup(Tag::figure("A picture")).push(*fig));
        // Titles count from 1 but targets from 0: "Page 1" points to page index 0.
        outline.push_back(
            {"Page " + std::to_string(p + 1), static_cast<std::uint32_t>(p), {0, 40}, {}});
        page.finish();
    }
    doc.set_tag_tree(std::move(tree));
    doc.set_outline(std::move(outline));
    // Serialising consumes the document, so the tag tree and outline must be set before it.
    auto out = std::move(doc).serialise();
    if (!out) {
        std::fprintf(stderr, "%s\n", to_string(out.error()).c_str());
        std::abort();
    }
    return std::move(*out);
}

void BM_PdfWrite100Pages(benchmark::State& state) {
    // Builds the shared input before the timed loop; otherwise the first iteration would also pay
    // for shaping and encoding.
    input();
    // QELT_BENCH_PDF_OUT=FILE keeps one result, so the benchmark's document can be checked.
    if (const char* path = std::getenv("QELT_BENCH_PDF_OUT")) {
        const auto bytes = write_document();
        if (FILE* f = std::fopen(path, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = write_document();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["pdf_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PdfWrite100Pages)->Unit(benchmark::kMillisecond);

// Anchor: deflate (level 6) of 2 MB of text-like bytes, about the page content of the document.
void BM_Anchor_Deflate2MB(benchmark::State& state) {
    const Input& in = input();
    std::string data;
    // The size is checked only after a full round of the 97 texts, so the data ends slightly above
    // 2,000,000 bytes.
    while (data.size() < 2'000'000) {
        for (const auto& t : in.texts) {
            data += "[<0048004B0051>-12 <00450046>] TJ " + t + "\n";
        }
    }
    std::vector<unsigned char> out(compressBound(static_cast<uLong>(data.size())));
    for (auto _ : state) {
        // compress2 reads len as the buffer's capacity and overwrites it with the compressed size,
        // so it must be set anew in each iteration.
        uLongf len = out.size();
        compress2(out.data(), &len, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 6);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Anchor_Deflate2MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
