// The editor widget on the long paragraph of the large-document generator (half a megabyte of
// sentences in one paragraph, laid out 600 points wide):
// - BM_ClickHitTest: a point of the laid-out text to a model position (the nearest boundary, the
//   cluster around it, the span map), against BM_AnchorNearestBoundary, the text layout's
//   nearest boundary alone;
// - BM_WordStepLongParagraph: Ctrl+Right from the middle of the paragraph through the model,
//   against BM_AnchorBlockText, the model's copy of the paragraph's text that every step asks for.
//
// And the editor in the real shell and view, in the headless harness, on the nettle manual
// (5,250 blocks) scrolled to its middle heading in edit mode with the cursor in the middle of the
// view; each against BM_AnchorEditFrame, a frame of the same window without input:
// - BM_KeystrokeToFrame: a typed letter until its frame is laid out and painted, joining the
//   typing's undo step, starting one (after an arrow key), and starting one with the history at
//   its limit of 100 steps; p50 and p99 in milliseconds;
// - BM_ClickFrame: a press on a paragraph until its frame has painted the cursor;
// - BM_PastePlain: 10,000 and 20,000 lines of 40 characters pasted at the cursor, in one frame;
// - BM_CopyAll: Ctrl+A and Ctrl+C in one frame;
// - BM_FrameWholeManualSelected: a frame without input after Ctrl+A, with the formatting
//   toolbar and the Format menu's state for the whole manual;
// - BM_ToolbarBoldWholeManual: after Ctrl+A, the click on the toolbar's "B" until its frame is
//   drawn (bold on and off in turn);
// - BM_LinkHoverFrame: a frame of the view over a paragraph of 200 links with the pointer on one
//   of them (its tooltip shown).

#include "big_doc.hpp"
#include "editor_test_support.hpp"
#include "gui/harness.hpp"
#include "gui/inspect.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/shell.hpp"
#include "odf_namespaces.hpp"
#include "qelt/view.hpp"
#include "richedit/movement.hpp"
#include "richedit/text_rules.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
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

// --- the editor in the window ---------------------------------------------------------------

constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, qelt::view::central_panel, qelt::view::outline_panel};

const std::string& manual_bytes() {
    static const std::string bytes = [] {
        std::ifstream in(QELT_CORPUS_DIR "/large/nettle-manual.odt", std::ios::binary);
        std::string read((std::istreambuf_iterator<char>(in)), {});
        if (read.empty()) {
            std::fprintf(stderr, "cannot read the manual\n");
            std::exit(1);
        }
        return read;
    }();
    return bytes;
}

// The shell and view of one window over the manual in edit mode, the cursor placed by a click
// in the middle of the view.
struct EditWindow {
    gui::Harness harness{ImVec2(1000, 760)};
    lumo::shell::Shell shell{TEXT_KIND};

    EditWindow() {
        harness.shared->set_theme(gui::Theme::Light);
        shell.screen_text = std::make_unique<lumo::screen_text::ScreenText>(
            lumo::screen_text::uploader_for(harness.services));
        auto document = lumo::package::load_document(manual_bytes());
        if (!document) {
            std::fprintf(stderr, "the manual does not open\n");
            std::exit(1);
        }
        shell.document.emplace(std::move(*document));
        lumo::edit::clear_history(shell.history);
        lumo::shell::register_document_fonts(shell);
        shell.edit_mode = true;
        frame();
        std::vector<lumo::edit::OutlineEntry> outline;
        lumo::edit::collect_outline(*lumo::edit::body_text(shell.document->content), outline);
        shell.view.outline_request = outline.size() / 2;
        for (int i = 0; i < 5; ++i) {
            frame();
        }
        const ImVec2 middle = middle_of_view();
        harness.click(middle, update());
        frame();
        if (!shell.editor.selection) {
            std::fprintf(stderr, "the click placed no cursor\n");
            std::exit(1);
        }
    }

    std::function<void(gui::Frame&)> update() {
        return [this](gui::Frame& f) {
            lumo::screen_text::begin_frame(*shell.screen_text);
            lumo::shell::update_frame(shell, f);
            lumo::screen_text::end_frame(*shell.screen_text, f);
        };
    }
    void frame() { harness.run_frame(update()); }

    // A few characters into the first row of the laid-out paragraph nearest the middle of the
    // window.
    ImVec2 middle_of_view(float height = 760) const {
        const richedit::LaidOutBlock* best = nullptr;
        for (const auto& [path, block] : shell.editor.recording) {
            if (block.text_layout->char_count < 8) {
                continue;
            }
            if (best == nullptr ||
                std::abs(block.origin.y - height / 2) < std::abs(best->origin.y - height / 2)) {
                best = &block;
            }
        }
        if (best == nullptr) {
            std::fprintf(stderr, "no paragraph in view\n");
            std::exit(1);
        }
        const text::Rect r = best->text_layout->cursor_rect(5, false);
        return ImVec2(best->origin.x + r.min.x, best->origin.y + (r.min.y + r.max.y) / 2);
    }
};

using Clock = std::chrono::steady_clock;

// Keeps the time of each timed stretch, for the benchmark and for its percentiles.
struct Samples {
    std::vector<double> ms;
    template <typename Step>
    void time(benchmark::State& state, Step&& step) {
        const auto start = Clock::now();
        step();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000.0);
    }
    void report(benchmark::State& state) {
        if (ms.empty()) {
            return;
        }
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) {
            return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
        };
        state.counters["p50_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
    }
};

void BM_AnchorEditFrame(benchmark::State& state) {
    EditWindow window;
    Samples samples;
    for (auto _ : state) {
        samples.time(state, [&] { window.frame(); });
    }
    samples.report(state);
}
BENCHMARK(BM_AnchorEditFrame)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

enum class Keystroke { Joining, StartingStep, StartingStepFullHistory };

void BM_KeystrokeToFrame(benchmark::State& state) {
    const auto kind = static_cast<Keystroke>(state.range(0));
    EditWindow window;
    if (kind == Keystroke::StartingStepFullHistory) {
        while (window.shell.history.undo.size() < lumo::edit::UNDO_LIMIT) {
            window.harness.press(SDLK_LEFT);
            window.frame();
            window.harness.type("y");
            window.frame();
        }
    } else {
        // The first letter starts the step the others join.
        window.harness.type("y");
        window.frame();
    }
    Samples samples;
    for (auto _ : state) {
        if (kind != Keystroke::Joining) {
            // An arrow key ends the step; the letter after it starts the next.
            window.harness.press(SDLK_LEFT);
            window.frame();
        }
        window.harness.type("x");
        samples.time(state, [&] { window.frame(); });
    }
    samples.report(state);
    state.counters["undo_steps"] = static_cast<double>(window.shell.history.undo.size());
}
BENCHMARK(BM_KeystrokeToFrame)
    ->ArgName("joining0_starting1_full2")
    ->Arg(static_cast<int>(Keystroke::Joining))
    ->Arg(static_cast<int>(Keystroke::StartingStep))
    ->Arg(static_cast<int>(Keystroke::StartingStepFullHistory))
    ->UseManualTime()
    ->Iterations(90)
    ->Unit(benchmark::kMillisecond);

void BM_ClickFrame(benchmark::State& state) {
    EditWindow window;
    const ImVec2 middle = window.middle_of_view();
    const ImVec2 points[2] = {middle, ImVec2(middle.x + 40, middle.y)};
    Samples samples;
    std::size_t i = 0;
    for (auto _ : state) {
        window.harness.mouse_move(points[i++ % 2]);
        window.frame();
        window.harness.mouse_button(true);
        samples.time(state, [&] { window.frame(); });
        window.harness.mouse_button(false);
        window.frame();
    }
    samples.report(state);
}
BENCHMARK(BM_ClickFrame)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_PastePlain(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = "pasted line " + std::to_string(i) + " ";
        line.resize(40, 'x');
        text += line;
        text += '\n';
    }
    Samples samples;
    for (auto _ : state) {
        EditWindow window;
        window.harness.clipboard = text;
        window.harness.press(SDLK_v, {true, false, false});
        samples.time(state, [&] { window.frame(); });
        if (window.shell.history.undo.size() != 1) {
            state.SkipWithError("the paste is not one undo step");
        }
    }
    samples.report(state);
}
BENCHMARK(BM_PastePlain)
    ->Arg(10000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_CopyAll(benchmark::State& state) {
    EditWindow window;
    Samples samples;
    for (auto _ : state) {
        window.harness.press(SDLK_a, {true, false, false});
        window.harness.press(SDLK_c, {true, false, false});
        samples.time(state, [&] { window.frame(); });
    }
    samples.report(state);
    state.counters["copied_MB"] = static_cast<double>(window.harness.clipboard.size()) / 1e6;
}
BENCHMARK(BM_CopyAll)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_FrameWholeManualSelected(benchmark::State& state) {
    EditWindow window;
    window.harness.press(SDLK_a, {true, false, false});
    window.frame();
    window.frame();
    Samples samples;
    for (auto _ : state) {
        samples.time(state, [&] { window.frame(); });
    }
    samples.report(state);
    if (!window.shell.format_controls.enabled) {
        state.SkipWithError("no selection");
    }
}
BENCHMARK(BM_FrameWholeManualSelected)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

// The centre of the toolbar's "B", found by moving the pointer along the top of the panel, with
// the side panel hidden.
ImVec2 bold_button(EditWindow& window) {
    window.shell.show_side_panel = false;
    const ImGuiID panel = gui::id_in(0, "##central-panel");
    const ImGuiID bold = gui::id_in(gui::id_in(panel, "format-toolbar"), "##bold");
    for (float y = 20; y < 120; y += 3) {
        window.harness.mouse_move(ImVec2(14, y));
        ImGuiID hovered = 0;
        for (int i = 0; i < 2; ++i) {
            window.harness.run_frame([&](gui::Frame& f) {
                window.update()(f);
                hovered = gui::hovered_id();
            });
        }
        if (hovered == bold) {
            return ImVec2(14, y + 3);
        }
    }
    std::fprintf(stderr, "no toolbar\n");
    std::exit(1);
}

// Bold over the whole manual, selected with Ctrl+A: the frame after `toggle` asked for it.
template <typename Toggle>
void bold_whole_manual(benchmark::State& state, EditWindow& window, Toggle toggle) {
    window.harness.press(SDLK_a, {true, false, false});
    window.frame();
    Samples samples;
    for (auto _ : state) {
        toggle();
        const std::uint64_t generation = window.shell.history.generation;
        samples.time(state, [&] { window.frame(); });
        if (window.shell.history.generation == generation) {
            state.SkipWithError("the toggle changed nothing");
            break;
        }
    }
    samples.report(state);
}

void BM_ToolbarBoldWholeManual(benchmark::State& state) {
    EditWindow window;
    const ImVec2 bold = bold_button(window);
    bold_whole_manual(state, window, [&] {
        window.harness.mouse_move(bold);
        window.frame();
        window.harness.mouse_button(true);
        window.frame();
        window.harness.mouse_button(false);
    });
}
BENCHMARK(BM_ToolbarBoldWholeManual)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_CtrlBWholeManual(benchmark::State& state) {
    EditWindow window;
    bold_whole_manual(state, window, [&] { window.harness.press(SDLK_b, {true, false, false}); });
}
BENCHMARK(BM_CtrlBWholeManual)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A view-mode window over a paragraph of 200 links, the pointer resting on the hundredth.
void BM_LinkHoverFrame(benchmark::State& state) {
    std::string body = "<text:p>";
    for (int i = 0; i < 200; ++i) {
        body += "word <text:a xlink:type=\"simple\" xlink:href=\"https://example.org/" +
                std::to_string(i) + "\">link " + std::to_string(i) + "</text:a> ";
    }
    body += "</text:p>";
    gui::Harness harness{ImVec2(1000, 760)};
    lumo::shell::Shell shell{TEXT_KIND};
    harness.shared->set_theme(gui::Theme::Light);
    shell.screen_text = std::make_unique<lumo::screen_text::ScreenText>(
        lumo::screen_text::uploader_for(harness.services));
    auto content =
        lumo::xml::parse_xml("<office:document-content" + std::string(odf_test::NAMESPACES) +
                                 "><office:body><office:text>" + body +
                                 "</office:text></office:body></office:document-content>",
                             "content.xml");
    if (!content) {
        std::fprintf(stderr, "the links document does not parse\n");
        std::exit(1);
    }
    lumo::Document document;
    document.content = std::move(*content);
    document.sheet = lumo::style::build_style_sheet(nullptr, document.content);
    shell.document.emplace(std::move(document));
    lumo::edit::clear_history(shell.history);
    lumo::flow::FlowTrace trace;
    auto update = [&](gui::Frame& f) {
        lumo::screen_text::begin_frame(*shell.screen_text);
        lumo::shell::update_frame(shell, f);
        lumo::screen_text::end_frame(*shell.screen_text, f);
    };
    harness.run_frame(update);
    shell.view.trace = &trace;
    harness.run_frame(update);
    shell.view.trace = nullptr;
    if (trace.paragraphs.empty()) {
        std::fprintf(stderr, "nothing laid out\n");
        std::exit(1);
    }
    const lumo::flow::TracedParagraph& p = trace.paragraphs.front();
    const std::size_t at = p.text.find("link 100");
    const text::Rect r =
        p.galley->cursor_rect(utf8::count(std::string_view(p.text).substr(0, at)) + 2, false);
    harness.mouse_move(ImVec2(p.origin.x + r.min.x, p.origin.y + (r.min.y + r.max.y) / 2));
    harness.run_frame(update);
    Samples samples;
    for (auto _ : state) {
        samples.time(state, [&] { harness.run_frame(update); });
    }
    samples.report(state);
}
BENCHMARK(BM_LinkHoverFrame)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
