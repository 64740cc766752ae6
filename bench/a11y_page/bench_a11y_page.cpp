// What serving the page to assistive technologies costs the GUI thread: frames of the text view in
// the headless harness with the nettle manual scrolled to its middle heading, with the bridge's
// tree described and handed over, against the anchor of the same frames without it, in turns.
// Frames where nothing changed, frames scrolled, and frames after a typed character (the body's
// description starts again). Also the whole description of the body, over the frames that make
// it, and the bridge thread's comparison of the snapshots before and after a change.

#include "common/corpus.hpp"
#include "diff.hpp"
#include "gui/harness.hpp"
#include "gui/inspect.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/shell.hpp"
#include "qelt/view.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, qelt::view::central_panel, qelt::view::outline_panel};

struct Window {
    gui::Harness harness{ImVec2(1000, 760)};
    lumo::shell::Shell shell{TEXT_KIND};
    std::optional<float> scroll; // for the document's scroll area in the next frame

    explicit Window(bool bridge) {
        harness.shared->set_theme(gui::Theme::Light);
        shell.screen_text = std::make_unique<lumo::screen_text::ScreenText>(
            lumo::screen_text::uploader_for(harness.services));
        if (bridge) {
            harness.enable_accessibility();
        }
    }
    void frame() {
        harness.run_frame([this](gui::Frame& f) {
            if (scroll) {
                if (auto page = gui::find_window("##document-scroll")) {
                    gui::scroll_window_to(page->id, *scroll);
                }
                scroll.reset();
            }
            lumo::screen_text::begin_frame(*shell.screen_text);
            lumo::shell::update_frame(shell, f);
            lumo::screen_text::end_frame(*shell.screen_text, f);
        });
    }
    float scroll_y() const {
        auto page = gui::find_window("##document-scroll");
        return page ? page->scroll_y : 0.0f;
    }
};

// The manual, scrolled to the middle heading of its outline, the layout settled; and the path of
// a paragraph on the screen, for typing.
std::unique_ptr<Window> open_manual(bool bridge, richedit::BlockPath* typing_at = nullptr) {
    auto window = std::make_unique<Window>(bridge);
    window->shell.document.emplace(
        bench::load_document(QELT_CORPUS_DIR "/large/nettle-manual.odt"));
    lumo::shell::register_document_fonts(window->shell);
    window->frame();
    std::vector<lumo::edit::OutlineEntry> outline;
    lumo::edit::collect_outline(*lumo::edit::body_text(window->shell.document->content), outline);
    window->shell.view.outline_request = outline.size() / 2;
    for (int i = 0; i < 5; ++i) {
        window->frame();
    }
    // The description of the body is made over the frames that follow the opening.
    while (window->shell.view.accessible.describing()) {
        window->frame();
    }
    if (typing_at != nullptr) {
        lumo::flow::FlowTrace trace;
        window->shell.view.trace = &trace;
        window->frame();
        window->shell.view.trace = nullptr;
        for (const lumo::flow::TracedParagraph& p : trace.paragraphs) {
            if (p.box.min.y > 200 && !p.read_only && p.text.size() > 20) {
                *typing_at = p.path;
                break;
            }
        }
        if (typing_at->empty()) {
            std::fprintf(stderr, "no paragraph on the screen\n");
            std::exit(1);
        }
    }
    return window;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Frames with and without the bridge in turns, so that both meet the same load of the machine:
// each iteration runs two frames without it (the anchor), then two with it; `prepare(window, k)`
// readies frame k (0 to 3) of the iteration and is not timed. The counters give the median
// frame of each kind and their difference, in microseconds.
template <class Prepare>
void paired(benchmark::State& state, Prepare prepare, richedit::BlockPath* typing_at = nullptr) {
    auto window = open_manual(true, typing_at);
    const std::shared_ptr<a11y::Publisher> publisher = window->harness.accessibility;
    std::vector<double> anchor;
    std::vector<double> bridged;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            const bool bridge = k >= 2;
            window->harness.accessibility = bridge ? publisher : nullptr;
            prepare(*window, k);
            const auto start = std::chrono::steady_clock::now();
            window->frame();
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            (bridge ? bridged : anchor).push_back(took.count());
        }
    }
    const double without = median(std::move(anchor));
    const double with = median(std::move(bridged));
    state.counters["anchor_frame_us"] = without;
    state.counters["frame_us"] = with;
    state.counters["added_us"] = with - without;
    state.counters["blocks"] = static_cast<double>(publisher->latest()->block_count());
}

void BM_Unchanged(benchmark::State& state) {
    paired(state, [](Window&, int) {});
}

// Scrolled by 40 points down and back up in turns.
void BM_Scrolled(benchmark::State& state) {
    std::optional<float> top;
    paired(state, [&](Window& w, int k) {
        if (!top) {
            top = w.scroll_y();
        }
        w.scroll = k % 2 == 0 ? *top + 40.0f : *top;
    });
}

// A character typed into a paragraph on the screen and taken out again in turns, joined into one
// undo step as typing is; the edit itself is not timed. Every such frame lays out the whole
// document again, and the bridge starts describing the body again.
void BM_Typed(benchmark::State& state) {
    richedit::BlockPath path;
    bool first = true;
    paired(
        state,
        [&](Window& w, int k) {
            auto model = lumo::edit::make_editor_model(*w.shell.document, w.shell.history);
            richedit::EditorPosition at{path, 3};
            richedit::EditorPosition after{path, 4};
            (void)model->apply(k % 2 == 0 ? richedit::ReplaceCommand{at, at, "x"}
                                          : richedit::ReplaceCommand{at, after, ""},
                               first);
            first = false;
        },
        &path);
}

// Describing the whole body again after a change, in the slices of the frames that follow it,
// and handing their trees over: the time of all those slices together.
void BM_DescribeWholeBody(benchmark::State& state) {
    auto window = open_manual(false);
    const lumo::Document& document = *window->shell.document;
    const lumo::Element& body = *lumo::edit::body_text(document.content);
    lumo::flow::AccessibleBlocks blocks;
    a11y::TreeBuilder tree;
    a11y::Publisher publisher;
    std::uint64_t key = 0;
    for (auto _ : state) {
        tree.begin();
        blocks.begin(tree, {.id = a11y::DOCUMENT_ID, .role = a11y::Role::Document}, document, body,
                     ++key, {});
        blocks.end();
        // The rest of the description, in the frames that follow.
        while (blocks.describing()) {
            tree.begin();
            blocks.begin(tree, {.id = a11y::DOCUMENT_ID, .role = a11y::Role::Document}, document,
                         body, key, {});
            blocks.end();
        }
        benchmark::DoNotOptimize(publisher.publish(tree));
    }
    state.counters["blocks"] = static_cast<double>(publisher.latest()->block_count());
}

// The bridge thread's comparison of the trees before and after one change.
template <class Change>
void compared(benchmark::State& state, Change change) {
    richedit::BlockPath path;
    auto window = open_manual(true, &path);
    auto before = window->harness.accessibility->latest();
    change(*window, path);
    window->frame();
    auto after = window->harness.accessibility->latest();
    if (before == after) {
        state.SkipWithError("nothing changed");
        return;
    }
    for (auto _ : state) {
        a11y::Tree a(before);
        a11y::Tree b(after);
        benchmark::DoNotOptimize(a11y::compare(a, b));
    }
}
void BM_Bridge_CompareScrolled(benchmark::State& state) {
    compared(state, [](Window& w, const richedit::BlockPath&) { w.scroll = w.scroll_y() + 200; });
}
void BM_Bridge_CompareTyped(benchmark::State& state) {
    compared(state, [](Window& w, const richedit::BlockPath& path) {
        auto model = lumo::edit::make_editor_model(*w.shell.document, w.shell.history);
        richedit::EditorPosition at{path, 3};
        (void)model->apply(richedit::ReplaceCommand{at, at, "x"}, true);
    });
}

} // namespace

BENCHMARK(BM_Unchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scrolled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescribeWholeBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_CompareScrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_CompareTyped)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
