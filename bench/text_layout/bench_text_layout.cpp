// Laying out every paragraph of the large corpus manual as galleys at 600 pt width: cold (empty
// galley cache), warm (every frame after: cache lookups), and a warm screenful; against the
// anchor of shaping the same paragraphs with HarfBuzz alone, in the same run.

#include "common/corpus.hpp"
#include "lumo-core/xml.hpp"
#include "text/layout.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <hb.h>
#include <string>
#include <vector>

namespace {

// The plain text of every text:p and text:h, in document order (nested ones too).
const std::vector<std::string>& paragraphs() {
    static const std::vector<std::string> all = [] {
        std::string bytes =
            bench::read_part(QELT_CORPUS_DIR "/large/nettle-manual.odt", "content.xml");
        auto root = lumo::xml::parse_xml(bytes, "content.xml");
        if (!root) {
            std::fprintf(stderr, "content.xml does not parse\n");
            std::exit(1);
        }
        std::vector<std::string> out;
        auto add = [&](const lumo::Element& e) {
            if (e.name.ns.tag == lumo::Ns::Text && (e.name.local == "p" || e.name.local == "h")) {
                out.push_back(lumo::xml::text_content(e));
            }
        };
        add(*root);
        lumo::xml::walk(*root, [&](const lumo::Node& node, std::size_t) {
            if (node.is_element()) {
                add(node.as_element());
            }
        });
        return out;
    }();
    return all;
}

std::vector<text::LayoutJob> jobs(std::size_t limit = SIZE_MAX) {
    std::vector<text::LayoutJob> out;
    text::TextFormat f;
    f.size = 12;
    for (const std::string& p : paragraphs()) {
        if (out.size() >= limit) {
            break;
        }
        text::LayoutJob j;
        j.append(p.empty() ? std::string(" ") : p, 0, f);
        j.wrap_width = 600;
        out.push_back(std::move(j));
    }
    return out;
}

text::FontRegistry& registry() {
    static text::FontRegistry fonts;
    return fonts;
}

void BM_ColdWholeDocument(benchmark::State& state) {
    auto all = jobs();
    for (auto _ : state) {
        text::GalleyCache cache;
        for (const auto& j : all) {
            benchmark::DoNotOptimize(cache.layout(registry(), j));
        }
        state.PauseTiming();
        cache.clear();
        state.ResumeTiming();
    }
    state.counters["paragraphs"] = static_cast<double>(all.size());
}

// Frames after the first: every layout is a cache lookup.
void warm_frames(benchmark::State& state, const std::vector<text::LayoutJob>& frame) {
    text::GalleyCache cache;
    for (const auto& j : frame) {
        cache.layout(registry(), j);
    }
    for (auto _ : state) {
        for (const auto& j : frame) {
            benchmark::DoNotOptimize(cache.layout(registry(), j));
        }
        cache.end_frame();
    }
}

void BM_WarmFrameWholeDocument(benchmark::State& state) {
    warm_frames(state, jobs());
}

// A screenful: the first 40 paragraphs.
void BM_WarmFrameScreenful(benchmark::State& state) {
    warm_frames(state, jobs(40));
}

// Anchor: HarfBuzz shaping of every paragraph in the same face, without wrapping or galleys.
void BM_AnchorHarfBuzzShapeOnly(benchmark::State& state) {
    auto all = jobs();
    text::FontData data = registry().definitions().font_data.begin()->second;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.bytes->data()),
                                     static_cast<unsigned>(data.bytes->size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, data.index);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buf = hb_buffer_create();
    for (auto _ : state) {
        for (const auto& j : all) {
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf8(buf, j.text.data(), static_cast<int>(j.text.size()), 0, -1);
            hb_buffer_guess_segment_properties(buf);
            hb_shape(font, buf, nullptr, 0);
            benchmark::DoNotOptimize(hb_buffer_get_length(buf));
        }
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

} // namespace

BENCHMARK(BM_AnchorHarfBuzzShapeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdWholeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmFrameWholeDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmFrameScreenful)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
