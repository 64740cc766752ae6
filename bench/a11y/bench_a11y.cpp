// The accessibility tree of a long document's frame: 200 laid-out paragraphs in view, 5,000 far-off
// headings and paragraphs kept in one shared run, the menu bar and the find bar. Measured on the
// GUI thread: describing the frame and handing it over when it changed (a moved caret, a typed
// character, a scroll) and when nothing changed, against the anchor of a frame without the bridge
// (no work at all). Measured for the bridge thread: comparing two snapshots for the events, and
// answering questions about one paragraph of ten megabytes (indexing its text once per snapshot
// that changed it, then the whole text asked for, the last character, the sentence at its end),
// and the events of a character typed in the middle of that paragraph (with, on the GUI thread,
// describing the frame of that keystroke).

#include "a11y/publisher.hpp"
#include "answers.hpp"
#include "diff.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using a11y::NodeId;
using a11y::Rect;
using a11y::Role;

constexpr std::size_t VISIBLE = 200;
constexpr std::size_t FAR_OFF = 5000;
constexpr std::size_t FAR_BEFORE = FAR_OFF / 2;

NodeId block(std::size_t index) {
    std::size_t path[] = {index};
    return a11y::block_id(1, path);
}

// Paragraph texts of varied, realistic lengths (40 to 600 characters).
std::string paragraph_text(std::size_t i) {
    static const std::string words =
        "The program reads the document and keeps every part it does not change, byte for byte. ";
    std::string text;
    std::size_t length = 40 + (i * 7919) % 560;
    while (text.size() < length) {
        text += words;
    }
    text.resize(length);
    return text;
}

struct Visible {
    NodeId id;
    Role role;
    std::uint8_t level;
    std::string text;
    Rect bounds;
    std::vector<a11y::TextRow> rows;
};

// What the view has at hand in a frame.
struct Frame {
    std::string title = "nettle.odt — qelt";
    a11y::NodeRun far_off;
    std::vector<Visible> visible;
    float scroll = 0;
    std::int32_t caret = 5; // in the 100th visible paragraph
};

Frame make_frame() {
    Frame f;
    auto far = std::make_shared<std::vector<a11y::Node>>();
    far->reserve(FAR_OFF);
    for (std::size_t i = 0; i < FAR_OFF; ++i) {
        std::size_t index = i < FAR_BEFORE ? i : i + VISIBLE;
        bool heading = i % 12 == 0;
        std::string text = heading ? "Heading " + std::to_string(i) : paragraph_text(i);
        far->push_back(a11y::make_node({.id = block(index),
                                        .role = heading ? Role::Heading : Role::Paragraph,
                                        .level = std::uint8_t(heading ? 2 : 0),
                                        .states = {.offscreen = true},
                                        .bounds = {40, 30.0f * float(index), 720, 28},
                                        .text = text}));
    }
    f.far_off = far;
    float y = 30.0f * float(FAR_BEFORE);
    for (std::size_t i = 0; i < VISIBLE; ++i) {
        bool heading = i % 12 == 0;
        Visible v{block(FAR_BEFORE + i),
                  heading ? Role::Heading : Role::Paragraph,
                  std::uint8_t(heading ? 3 : 0),
                  heading ? "Heading in view " + std::to_string(i) : paragraph_text(i + 17),
                  {},
                  {}};
        auto rows = static_cast<std::int32_t>(v.text.size() / 90 + 1);
        for (std::int32_t r = 0; r < rows; ++r) {
            v.rows.push_back({r * 90, Rect{40, y + 18.0f * float(r), 720, 18}});
        }
        v.bounds = Rect{40, y, 720, 18.0f * float(rows)};
        y += v.bounds.height + 8;
        f.visible.push_back(std::move(v));
    }
    return f;
}

void describe(const Frame& f, a11y::TreeBuilder& tree) {
    tree.begin();
    tree.set_window(f.title, Rect{0, 0, 1000, 760}, true);
    tree.open({.id = 1, .role = Role::MenuBar, .bounds = {0, 0, 1000, 22}});
    const char* menus[] = {"File", "Edit", "View", "Format", "Help"};
    for (std::size_t i = 0; i < 5; ++i) {
        tree.add({.id = 2 + i,
                  .role = Role::Menu,
                  .bounds = {60.0f * float(i), 0, 60, 22},
                  .name = menus[i]});
    }
    tree.close();
    tree.open({.id = 10, .role = Role::Panel, .bounds = {0, 22, 1000, 30}, .name = "Find"});
    tree.add({.id = 11, .role = Role::Entry, .bounds = {10, 24, 300, 24}, .name = "Find"});
    tree.add({.id = 12, .role = Role::PushButton, .bounds = {320, 24, 80, 24}, .name = "Next"});
    tree.add({.id = 13, .role = Role::PushButton, .bounds = {410, 24, 80, 24}, .name = "Close"});
    tree.close();
    tree.open_document({.id = a11y::DOCUMENT_ID,
                        .role = Role::Document,
                        .states = {.focused = true, .focusable = true, .editable = true},
                        .bounds = {0, 52, 1000, 708}},
                       0, 52 - f.scroll);
    tree.add_blocks(f.far_off, 0, FAR_BEFORE);
    for (std::size_t i = 0; i < f.visible.size(); ++i) {
        const Visible& v = f.visible[i];
        tree.add_block({.id = v.id,
                        .role = v.role,
                        .level = v.level,
                        .states = {.editable = true},
                        .bounds = v.bounds,
                        .text = v.text,
                        .rows = v.rows,
                        .caret = i == 100 ? f.caret : -1});
    }
    tree.add_blocks(f.far_off, FAR_BEFORE, FAR_OFF);
    tree.close_document();
}

// A frame without the bridge does nothing for accessibility.
void BM_Anchor_FrameWithoutBridge(benchmark::State& state) {
    Frame f = make_frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
}

void BM_Unchanged(benchmark::State& state) {
    Frame f = make_frame();
    a11y::Publisher publisher;
    a11y::TreeBuilder tree;
    describe(f, tree);
    publisher.publish(tree);
    for (auto _ : state) {
        describe(f, tree);
        benchmark::DoNotOptimize(publisher.publish(tree));
    }
}

// Each frame changes one thing; `change` makes the change of iteration i.
template <class Change>
void changed(benchmark::State& state, Change change) {
    Frame f = make_frame();
    a11y::Publisher publisher;
    a11y::TreeBuilder tree;
    describe(f, tree);
    publisher.publish(tree);
    std::size_t i = 0;
    for (auto _ : state) {
        change(f, i++);
        describe(f, tree);
        if (!publisher.publish(tree)) {
            state.SkipWithError("the change was not handed over");
        }
    }
}

void BM_CaretMoved(benchmark::State& state) {
    changed(state, [](Frame& f, std::size_t i) { f.caret = static_cast<std::int32_t>(i % 30); });
}

void BM_CharacterTyped(benchmark::State& state) {
    changed(state, [](Frame& f, std::size_t i) {
        std::string& text = f.visible[100].text;
        if (i % 2 == 0) {
            text.insert(text.begin() + f.caret, 'x');
            ++f.caret;
        } else {
            --f.caret;
            text.erase(text.begin() + f.caret);
        }
    });
}

void BM_Scrolled(benchmark::State& state) {
    changed(state, [](Frame& f, std::size_t i) { f.scroll = float(i % 2 == 0 ? 40 : 0); });
}

// The bridge thread's comparison of the snapshots before and after one change.
template <class Change>
void compared(benchmark::State& state, Change change) {
    Frame f = make_frame();
    a11y::TreeBuilder tree;
    describe(f, tree);
    auto before = std::make_shared<const a11y::Snapshot>(tree.make_snapshot());
    change(f);
    describe(f, tree);
    auto after = std::make_shared<const a11y::Snapshot>(tree.make_snapshot());
    for (auto _ : state) {
        a11y::Tree a(before);
        a11y::Tree b(after);
        benchmark::DoNotOptimize(a11y::compare(a, b));
    }
}

void BM_Bridge_CompareCharacterTyped(benchmark::State& state) {
    compared(state, [](Frame& f) {
        f.visible[100].text.insert(5, "x");
        f.caret = 6;
    });
}

void BM_Bridge_CompareScrolled(benchmark::State& state) {
    compared(state, [](Frame& f) { f.scroll = 40; });
}

// Ten megabytes in one paragraph, letters beyond ASCII among them, no full stop.
const a11y::Node& huge_paragraph() {
    static const a11y::Node node = [] {
        std::string text;
        text.reserve(10u << 20);
        while (text.size() < (10u << 20)) {
            text += "Grüße aus Köln und ein langer Absatz ohne Ende ";
        }
        return a11y::make_node({.id = block(0), .text = text});
    }();
    return node;
}

void BM_Bridge_HugeParagraphIndex(benchmark::State& state) {
    const a11y::Node& node = huge_paragraph();
    for (auto _ : state) {
        a11y::node_text::Index index(node.text);
        benchmark::DoNotOptimize(index.count());
    }
}

void BM_Bridge_HugeParagraphGetTextWhole(benchmark::State& state) {
    const a11y::Node& node = huge_paragraph();
    const a11y::node_text::Index index(node.text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a11y::answer::text(node, index, 0, -1));
    }
}

void BM_Bridge_HugeParagraphCharacterAtLastOffset(benchmark::State& state) {
    const a11y::Node& node = huge_paragraph();
    const a11y::node_text::Index index(node.text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a11y::answer::character_at(node, index, index.count() - 1));
    }
}

void BM_Bridge_HugeParagraphSentenceAtLastOffset(benchmark::State& state) {
    const a11y::Node& node = huge_paragraph();
    const a11y::node_text::Index index(node.text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a11y::answer::string_at_offset(node, index, index.count() - 1, 2));
    }
}

// A window whose document is one editable paragraph holding `text`, the caret at `caret`.
void describe_one_paragraph(a11y::TreeBuilder& tree, const std::string& text, std::int32_t caret) {
    tree.begin();
    tree.set_window("huge.odt — qelt", Rect{0, 0, 1000, 760}, true);
    tree.open_document({.id = a11y::DOCUMENT_ID,
                        .role = Role::Document,
                        .states = {.focused = true, .focusable = true, .editable = true},
                        .bounds = {0, 52, 1000, 708}},
                       0, 52);
    tree.add_block({.id = block(0),
                    .role = Role::Paragraph,
                    .states = {.editable = true},
                    .bounds = {40, 0, 720, 700},
                    .text = text,
                    .caret = caret});
    tree.close_document();
}

// A keystroke in the middle of the ten-megabyte paragraph while a reader is attached: the bridge
// takes the new snapshot, carries the indexes over and finds the events. The paragraph's index
// before the keystroke is there already, made by the keystroke before or by a reader's question.
void BM_Bridge_HugeParagraphKeystrokeEvents(benchmark::State& state) {
    auto snapshot = [](std::string text, std::int32_t caret) {
        a11y::TreeBuilder tree;
        describe_one_paragraph(tree, text, caret);
        return std::make_shared<const a11y::Snapshot>(tree.make_snapshot());
    };
    std::string text = huge_paragraph().text;
    const std::size_t middle = text.find(' ', text.size() / 2);
    const auto caret = static_cast<std::int32_t>(a11y::node_text::count(text.substr(0, middle)));
    a11y::Tree before(snapshot(text, caret));
    before.text_index(*before.find(block(0)));
    text.insert(middle, "ß");
    auto typed = snapshot(std::move(text), caret + 1);
    for (auto _ : state) {
        a11y::Tree after(typed);
        after.adopt_text_indexes(before);
        std::vector<a11y::Event> events = a11y::compare(before, after);
        if (events.size() != 2) {
            state.SkipWithError("expected the insertion and the caret's move");
        }
        benchmark::DoNotOptimize(events);
    }
}

// The GUI thread's side of the same keystroke: describing a frame that shows the paragraph and
// handing it over. The paragraph's text is copied into the tree and compared with the last one's.
void BM_HugeParagraphCharacterTyped(benchmark::State& state) {
    std::string text = huge_paragraph().text;
    const std::size_t middle = text.find(' ', text.size() / 2);
    a11y::Publisher publisher;
    a11y::TreeBuilder tree;
    std::size_t i = 0;
    for (auto _ : state) {
        if (i++ % 2 == 0) {
            text.insert(middle, "x");
        } else {
            text.erase(middle, 1);
        }
        describe_one_paragraph(tree, text, 5);
        benchmark::DoNotOptimize(publisher.publish(tree));
    }
}

} // namespace

BENCHMARK(BM_Anchor_FrameWithoutBridge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaretMoved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CharacterTyped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_CompareCharacterTyped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_CompareScrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_HugeParagraphIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bridge_HugeParagraphGetTextWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_HugeParagraphCharacterAtLastOffset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_HugeParagraphSentenceAtLastOffset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_HugeParagraphKeystrokeEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeParagraphCharacterTyped)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
