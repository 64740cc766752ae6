// A body held in a large section: the section's blocks are laid out by an index of their own, as
// the body's are, so that its first screen, its edits and its jumps cost what the body's do.

#include "big_doc.hpp"
#include "flow/flow_internal.hpp"
#include "index_support.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "view_support.hpp"

#include <SDL.h>
#include <algorithm>
#include <functional>
#include <numeric>

namespace qelt::testing {
namespace {

constexpr float WINDOW_HEIGHT = 760.0f;

using lumo::flow::TracedParagraph;
using lumo::screen_text::BlockIndex;
using lumo::screen_text::CachedBlock;

// The index of `container` agrees with its records: each height and heading count, the sums of
// both before every block as a fresh sum gives them, and the blocks still to count and measure.
void expect_agrees(const lumo::screen_text::ParagraphCache& cache, const lumo::Element& container) {
    const BlockIndex* found = cache.index.container == &container ? &cache.index : nullptr;
    if (const auto it = cache.indexes.find(&container); it != cache.indexes.end()) {
        found = &it->second;
    }
    ASSERT_NE(found, nullptr);
    const BlockIndex& index = *found;
    const std::vector<CachedBlock>& records = cache.blocks.at(&container);
    const std::size_t n = container.children.size();
    ASSERT_EQ(records.size(), n);
    expect_heights_agree(index, records);
    ASSERT_EQ(index.headings_before.size(), n + 1);
    std::size_t headings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(index.headings_before[i], headings) << i;
        headings += records[i].headings;
    }
    EXPECT_EQ(index.headings_before[n], headings);
}

const lumo::Element& only_section(ViewFixture& view) {
    const lumo::Element& body = *lumo::edit::body_text(view.shell->document->content);
    const auto it = std::find_if(body.children.begin(), body.children.end(), [](const auto& n) {
        return n.is_element() && n.as_element().name.local == "section";
    });
    EXPECT_NE(it, body.children.end());
    return it->as_element();
}

TEST(SectionIndex, TheFirstScreenOfABodyInOneSectionLaysOutWhatItShows) {
    constexpr std::size_t COUNT = 3'000;
    ViewFixture view;
    auto document =
        lumo::package::load_document(big_doc::make_package(big_doc::Shape::OneSection, COUNT));
    ASSERT_TRUE(document.has_value());
    view.open(std::move(*document));
    view.frame();
    ASSERT_FALSE(view.trace.paragraphs.empty());
    EXPECT_EQ(view.trace.paragraphs.front().path, (richedit::BlockPath{0, 0}));
    view.frame();
    // Laid out to be measured below the view, then in place: the first screen, twice at most.
    EXPECT_LT(view.trace.paragraphs.size(), 100u);
    for (const auto& p : view.trace.paragraphs) {
        EXPECT_LT(p.path.back(), 100u);
    }
    const lumo::Element& section = only_section(view);
    const auto& cache = view.shell->screen_text->paragraphs;
    ASSERT_TRUE(cache.indexes.contains(&section));
    EXPECT_GT(cache.indexes.at(&section).unmeasured, COUNT / 2);
    expect_agrees(cache, section);

    // The middle of the section is reached from the start and shown there.
    const lumo::flow::TracedParagraph* middle = first_in_view_at_middle(view, WINDOW_HEIGHT);
    ASSERT_NE(middle, nullptr);
    EXPECT_GT(middle->path.back(), COUNT / 4);
    EXPECT_LT(middle->path.back(), COUNT * 3 / 4);
    expect_agrees(cache, section);
}

// A section of more blocks than are counted at once (two copies of the manual): its tables, like
// its paragraphs, stand at a guess until the view or frames without input count and measure them,
// and the sums agree with the records throughout.
TEST(SectionIndex, TablesOfALargeSectionAreGuessedThenMeasured) {
    ViewFixture view;
    auto document =
        lumo::package::load_document(big_doc::make_package(big_doc::Shape::ManualInOneSection, 2));
    ASSERT_TRUE(document.has_value());
    view.open(std::move(*document));
    view.frame();
    const lumo::Element& section = only_section(view);
    const auto& cache = view.shell->screen_text->paragraphs;
    ASSERT_TRUE(cache.indexes.contains(&section));
    const std::vector<CachedBlock>& records = cache.blocks.at(&section);
    auto guessed_tables = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const lumo::Node& node = section.children[i];
            n += node.is_element() && node.as_element().name.local == "table" && records[i].guessed
                     ? 1
                     : 0;
        }
        return n;
    };
    EXPECT_GT(guessed_tables(), 0u);
    expect_agrees(cache, section);

    const BlockIndex& index = cache.indexes.at(&section);
    for (int i = 0; i < 5'000 && index.unmeasured > 0; ++i) {
        view.frame();
    }
    EXPECT_EQ(index.unmeasured, 0u);
    EXPECT_EQ(index.guessed, 0u);
    EXPECT_EQ(guessed_tables(), 0u);
    expect_agrees(cache, section);
}

// At the very end of a document whose body is one section, heights found above the view that are
// much larger than their estimates move the scroll down by as much: the room below the view is
// kept for it, so the scroll is not clamped short and the last paragraph stays where it is on
// screen in every frame.
TEST(SectionIndex, TheEndOfTheSectionStaysPutWhileHeightsAboveItGrow) {
    // Wide letters take more room than an estimate gives them.
    std::string body = "<text:section text:name=\"S\">";
    for (int i = 0; i < 400; ++i) {
        body += "<text:p>" + std::to_string(i) + " " + std::string(40 + (i * 7) % 300, 'W') +
                "</text:p>";
    }
    body += "</text:section>";
    ViewFixture view;
    view.open(make_document(body));
    // Input in every frame keeps the view from measuring ahead: only what comes near the view
    // is measured (see Flow.TheBlockLookedAtStaysPutWhileEstimatesAboveItAreCorrected).
    view.harness.key_down(SDLK_LSHIFT);
    view.frame();
    view.harness.key_up(SDLK_LSHIFT);
    // What comes near the view is measured before it is shown: the end moves on as the view
    // goes to it, until the last screen stands at its heights.
    const richedit::BlockPath last{0, 399};
    const TracedParagraph* shown = nullptr;
    for (int i = 0; i < 10 && shown == nullptr; ++i) {
        view.harness.key_down(SDLK_LSHIFT);
        view.frame_scrolled_to(-1.0f, 1.0f);
        view.harness.key_up(SDLK_LSHIFT);
        view.frame_scrolled_to(-1.0f, 1.0f);
        shown = view.traced(last);
    }
    ASSERT_NE(shown, nullptr);
    const float y = shown->box.min.y;
    const lumo::Element& section = only_section(view);
    const BlockIndex& index = view.shell->screen_text->paragraphs.indexes.at(&section);
    ASSERT_GT(index.unmeasured, 100u);
    const double height = tree_height_before(index.sums, index.heights.size());
    for (int i = 0; i < 200 && index.unmeasured > 0; ++i) {
        view.frame();
        const TracedParagraph* again = view.traced(last);
        ASSERT_NE(again, nullptr) << "frame " << i;
        EXPECT_EQ(again->box.min.y, y) << "frame " << i;
    }
    EXPECT_EQ(index.unmeasured, 0u);
    // The heights above grew by more than a view's height.
    EXPECT_GT(tree_height_before(index.sums, index.heights.size()), height + WINDOW_HEIGHT);
}

// Typing, Enter, joining two paragraphs, undo and redo in the body or inside its section: after
// each, with its frame, the sums are what summing the records afresh gives.
void expect_sums_follow_edits(big_doc::Shape shape) {
    constexpr std::size_t COUNT = 2'000;
    const bool in_section = shape == big_doc::Shape::OneSection;
    // The path of paragraph `k` of the body or of its section.
    auto at = [&](std::size_t k) {
        return in_section ? richedit::BlockPath{0, k} : richedit::BlockPath{k};
    };
    ViewFixture view;
    auto document = lumo::package::load_document(big_doc::make_package(shape, COUNT));
    ASSERT_TRUE(document.has_value());
    view.open(std::move(*document));
    view.shell->edit_mode = true;
    view.frame();
    view.frame();
    view.frame_scrolled_to(-1.0f, 0.5f);
    view.frame();
    const lumo::Element& section =
        in_section ? only_section(view) : *lumo::edit::body_text(view.shell->document->content);
    const auto& cache = view.shell->screen_text->paragraphs;
    const std::size_t k = COUNT / 2;
    view.shell->editor.selection = richedit::EditorSelection{{at(k), 0}, {at(k), 0}};
    view.frame();
    view.frame();
    expect_agrees(cache, section);

    const auto steps = index_edit_steps(view, at(k), at(k - 1), at(k));
    for (const IndexEditStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        view.frame();
        EXPECT_EQ(section.children.size(), COUNT + (step.one_block_more ? 1 : 0));
        expect_agrees(cache, section);
        EXPECT_TRUE(view.traced(at(k)));
        view.frame();
        expect_agrees(cache, section);
    }
    // Measured to the end in frames without input, the sums still agree.
    const BlockIndex& index = in_section ? cache.indexes.at(&section) : cache.index;
    for (int i = 0; i < 2'000 && index.unmeasured > 0; ++i) {
        view.frame();
    }
    EXPECT_EQ(index.unmeasured, 0u);
    expect_agrees(cache, section);
}

TEST(SectionIndex, SumsFollowEditsInsideTheSection) {
    expect_sums_follow_edits(big_doc::Shape::OneSection);
}

TEST(SectionIndex, SumsFollowEditsOfTheBody) {
    expect_sums_follow_edits(big_doc::Shape::Paragraphs);
}

// A list before the section and one continuing its numbering at the section's end: the counters
// run through the section's index, and follow an item added to the first list.
TEST(SectionIndex, ListNumberingRunsThroughTheSection) {
    std::string body = "<text:list text:style-name=\"N\"><text:list-item><text:p>first</text:p>"
                       "</text:list-item></text:list><text:section text:name=\"S\">";
    for (int i = 0; i < 300; ++i) {
        body += "<text:p>Paragraph " + std::to_string(i) + "</text:p>";
    }
    body += "<text:list text:style-name=\"N\" text:continue-numbering=\"true\">"
            "<text:list-item><text:p>next</text:p></text:list-item></text:list></text:section>";
    const std::string styles =
        "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" "
        "style:num-format=\"1\" style:num-suffix=\".\"/></text:list-style>";
    ViewFixture view;
    view.open(make_document(body, styles));
    view.shell->edit_mode = true;
    view.frame();
    view.frame();
    auto label_at_end = [&]() -> std::optional<std::string> {
        view.frame_scrolled_to(-1.0f, 1.0f);
        view.frame();
        view.frame();
        const TracedParagraph* next = view.traced({1, 300, 0, 0});
        return next != nullptr ? next->label : std::nullopt;
    };
    EXPECT_EQ(label_at_end(), std::optional<std::string>("2."));
    // Enter at the end of the first item makes a second item.
    {
        auto model = lumo::edit::make_editor_model(*view.shell->document, view.shell->history);
        ASSERT_TRUE(model.has_value());
        model->apply(richedit::SplitBlockCommand{{{0, 0, 0}, 5}}, true);
    }
    view.frame_scrolled_to(-1.0f, 0.0f);
    view.frame();
    EXPECT_EQ(label_at_end(), std::optional<std::string>("3."));
    expect_agrees(view.shell->screen_text->paragraphs, only_section(view));
}

// Outline headings before and inside the section: a jump to one near the end reaches it from the
// start and brings it to the top of the view, the outline counting the heading before the
// section too.
TEST(SectionIndex, OutlineJumpsReachAHeadingInsideTheSection) {
    std::string body = "<text:h text:outline-level=\"1\">Before</text:h><text:section "
                       "text:name=\"S\">";
    for (int i = 0; i < 400; ++i) {
        body += "<text:h text:outline-level=\"1\">Heading " + std::to_string(i) + "</text:h>";
        body += "<text:p>Text of part " + std::to_string(i) + "</text:p>";
    }
    body += "</text:section>";
    ViewFixture view;
    view.open(make_document(body));
    view.frame();
    view.frame();
    view.shell->view.outline_request = 351; // "Before" is the first
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    const auto shown =
        std::find_if(view.trace.paragraphs.begin(), view.trace.paragraphs.end(), [](const auto& p) {
            return p.text == "Heading 350" && p.box.max.y > 0.0f && p.box.min.y < WINDOW_HEIGHT;
        });
    ASSERT_NE(shown, view.trace.paragraphs.end());
    EXPECT_LT(shown->box.min.y, 100.0f);
    view.shell->view.outline_request = 1;
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    const TracedParagraph* first = view.traced({1, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, "Heading 0");
    EXPECT_GT(first->box.max.y, 0.0f);
    EXPECT_LT(first->box.min.y, WINDOW_HEIGHT);
}

// A copy of the page's selection collects every paragraph between its ends, however far below
// the view: from a paragraph before the section into the section, and within it.
TEST(SectionIndex, CopiesParagraphsOfTheSectionFarFromTheView) {
    std::string body = "<text:p>before</text:p><text:section text:name=\"S\">";
    for (int i = 0; i < 3000; ++i) {
        body += "<text:p>p" + std::to_string(i) + "</text:p>";
    }
    body += "</text:section>";
    struct Case {
        richedit::EditorPosition anchor;
        std::size_t lines;
        std::string_view start;
    };
    for (const Case& c :
         {Case{{{0}, 1}, 2991, "efore\np0\n"}, Case{{{1, 10}, 1}, 2980, "10\np11\n"}}) {
        ViewFixture view;
        view.open(make_document(body));
        view.frame();
        view.frame();
        view.shell->view.selection =
            lumo::flow::TextSelection{c.anchor, richedit::EditorPosition{{1, 2990}, 1}};
        view.harness.press(SDLK_c, gui::Modifiers{true, false, false});
        view.frame();
        const std::string& copied = view.harness.clipboard;
        EXPECT_EQ(static_cast<std::size_t>(std::count(copied.begin(), copied.end(), '\n')),
                  c.lines);
        EXPECT_TRUE(copied.starts_with(c.start)) << copied.substr(0, 20);
        EXPECT_TRUE(copied.ends_with("\np2989\np")) << copied.substr(copied.size() - 20);
    }
}

// Large sections nested far deeper than the page shows: the page opens, is edited and scrolled
// without the estimates descending below what is shown.
TEST(SectionIndex, DeeplyNestedLargeSectionsStayWithinTheShownDepth) {
    constexpr int LEVELS = 600;
    std::string paragraphs;
    for (int i = 0; i < 70; ++i) {
        paragraphs += "<text:p>x</text:p>";
    }
    std::string body;
    for (int level = 0; level < LEVELS; ++level) {
        body += "<text:section text:name=\"S" + std::to_string(level) + "\">" + paragraphs;
    }
    for (int level = 0; level < LEVELS; ++level) {
        body += "</text:section>";
    }
    ViewFixture view;
    view.open(make_document(body));
    view.shell->edit_mode = true;
    view.frame();
    view.frame();
    ASSERT_FALSE(view.trace.paragraphs.empty());
    EXPECT_EQ(view.trace.paragraphs.front().path, (richedit::BlockPath{0, 0}));
    {
        auto model = lumo::edit::make_editor_model(*view.shell->document, view.shell->history);
        ASSERT_TRUE(model.has_value());
        model->apply(richedit::SplitBlockCommand{{{0, 0}, 1}}, true);
    }
    view.frame();
    view.frame_scrolled_to(-1.0f, 1.0f);
    view.frame();
    EXPECT_FALSE(view.trace.paragraphs.empty());
    for (const auto& p : view.trace.paragraphs) {
        EXPECT_LE(p.path.size(), lumo::flow::MAX_LAYOUT_DEPTH);
    }
}

} // namespace
} // namespace qelt::testing
