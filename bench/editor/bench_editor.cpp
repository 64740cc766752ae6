// The editor widget on the long paragraph of the large-document generator (half a megabyte of
// sentences in one paragraph, laid out 600 points wide):
// - BM_ClickHitTest: a point of the laid-out text to a model position (the nearest boundary, the
//   cluster around it, the span map), against BM_AnchorNearestBoundary, the text layout's
//   nearest boundary alone;
// - BM_WordStepLongParagraph: Ctrl+Right from the middle of the paragraph through the model,
//   against BM_AnchorBlockText, the model's copy of the paragraph's text that every step asks for.

#include "big_doc.hpp"
#include "editor_test_support.hpp"
#include "lumo-core/xml.hpp"
#include "richedit/movement.hpp"
#include "richedit/text_rules.hpp"
#include "utf8/utf8.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace richedit;

constexpr std::size_t PARAGRAPH_BYTES = 500'000;

const std::string& paragraph_text() {
    static const std::string text = [] {
        auto root = lumo::xml::parse_xml(
            big_doc::content_xml(big_doc::Shape::LongParagraph, PARAGRAPH_BYTES), "content.xml");
        if (!root) {
            std::fprintf(stderr, "the generated paragraph does not parse\n");
            std::exit(1);
        }
        std::vector<const lumo::Element*> stack{&*root};
        while (!stack.empty()) {
            const lumo::Element* e = stack.back();
            stack.pop_back();
            if (e->name.ns.tag == lumo::Ns::Text && e->name.local == "p") {
                return lumo::xml::text_content(*e);
            }
            for (const lumo::Node& child : e->children) {
                if (child.is_element()) {
                    stack.push_back(&child.as_element());
                }
            }
        }
        std::fprintf(stderr, "the generated document has no paragraph\n");
        std::exit(1);
    }();
    return text;
}

const LaidOutBlock& block() {
    static text::FontRegistry fonts;
    static const LaidOutBlock laid_out = [] {
        MappedLayoutJob job;
        job.job.wrap_width = 600;
        text::TextFormat format;
        format.size = 12;
        span_map::push_text(job, paragraph_text(), format);
        auto galley = text::layout(fonts, job.job);
        return LaidOutBlock{std::move(job.spans), std::move(galley), {100, 50}, 0};
    }();
    return laid_out;
}

// Points spread over the whole paragraph, in galley coordinates.
std::vector<text::Vec2> points() {
    const text::Galley& galley = *block().text_layout;
    std::vector<text::Vec2> out;
    for (std::size_t i = 0; i < 997; ++i) {
        const text::Row& row = galley.rows[(i * 7919) % galley.rows.size()];
        const float x = row.rect.min.x + row.rect.width() * float(i % 13) / 12.0f;
        out.push_back({x, (row.rect.min.y + row.rect.max.y) / 2});
    }
    return out;
}

void BM_AnchorNearestBoundary(benchmark::State& state) {
    const text::Galley& galley = *block().text_layout;
    const std::vector<text::Vec2> at = points();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(galley.nearest(at[i++ % at.size()]));
    }
}
BENCHMARK(BM_AnchorNearestBoundary)->Unit(benchmark::kMicrosecond);

void BM_ClickHitTest(benchmark::State& state) {
    const LaidOutBlock& laid_out = block();
    const std::vector<text::Vec2> at = points();
    std::size_t i = 0;
    for (auto _ : state) {
        const text::Vec2 p = at[i++ % at.size()];
        const text::Hit hit = laid_out.text_layout->nearest(p);
        benchmark::DoNotOptimize(text_rules::block_hit(laid_out, hit, p.x));
    }
}
BENCHMARK(BM_ClickHitTest)->Unit(benchmark::kMicrosecond);

// The widget's model over the one paragraph.
editor_test::FakeModel one_paragraph() {
    return editor_test::FakeModel{{{{0}, paragraph_text()}}};
}

void BM_AnchorBlockText(benchmark::State& state) {
    editor_test::FakeModel model = one_paragraph();
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.block_text({0}));
    }
}
BENCHMARK(BM_AnchorBlockText)->Unit(benchmark::kMicrosecond);

void BM_WordStepLongParagraph(benchmark::State& state) {
    editor_test::FakeModel model = one_paragraph();
    const std::size_t middle = utf8::count(paragraph_text()) / 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::next_position(model, EditorPosition{{0}, middle}, true));
        benchmark::DoNotOptimize(editor::prev_position(model, EditorPosition{{0}, middle}, true));
    }
}
BENCHMARK(BM_WordStepLongParagraph)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
