// A long table: its rows are laid out by an index of their own, as the blocks of a large section
// are, so that its first screen lays out the rows it shows and an edit in a cell re-estimates
// only the row it touched.

#include "big_doc.hpp"
#include "flow/flow_internal.hpp"
#include "index_support.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "view_support.hpp"

#include <algorithm>
#include <functional>

namespace qelt::testing {
namespace {

constexpr float WINDOW_HEIGHT = 760.0f;

using lumo::screen_text::BlockIndex;
using lumo::screen_text::CachedBlock;

// The table's index agrees with its records: each height, the sums before every row as a fresh
// sum gives them, and the rows still to count and measure.
void expect_agrees(const lumo::screen_text::ParagraphCache& cache, const lumo::Element& table) {
    ASSERT_TRUE(cache.indexes.contains(&table));
    ASSERT_TRUE(cache.indexes.at(&table).rows);
    const std::vector<CachedBlock>& records = cache.blocks.at(&table);
    ASSERT_EQ(records.size(), table.children.size());
    expect_heights_agree(cache.indexes.at(&table), records);
}

const lumo::Element& only_table(ViewFixture& view) {
    return lumo::edit::body_text(view.shell->document->content)->children.at(0).as_element();
}

lumo::Document long_table(std::size_t rows) {
    auto document =
        lumo::package::load_document(big_doc::make_package(big_doc::Shape::Table, rows));
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

TEST(TableIndex, TheFirstScreenOfALongTableLaysOutWhatItShows) {
    constexpr std::size_t COUNT = 3'000;
    ViewFixture view;
    view.open(long_table(COUNT));
    view.frame();
    view.frame();
    ASSERT_FALSE(view.trace.paragraphs.empty());
    // The table's first child is its column; its rows follow.
    EXPECT_EQ(view.trace.paragraphs.front().path, (richedit::BlockPath{0, 1, 0, 0}));
    EXPECT_LT(view.trace.paragraphs.size(), 300u);
    for (const auto& p : view.trace.paragraphs) {
        EXPECT_LT(p.path[1], 100u);
    }
    const lumo::Element& table = only_table(view);
    const auto& cache = view.shell->screen_text->paragraphs;
    ASSERT_TRUE(cache.indexes.contains(&table));
    EXPECT_GT(cache.indexes.at(&table).unmeasured, COUNT / 2);
    expect_agrees(cache, table);

    const lumo::flow::TracedParagraph* middle = first_in_view_at_middle(view, WINDOW_HEIGHT);
    ASSERT_NE(middle, nullptr);
    EXPECT_GT(middle->path[1], COUNT / 4);
    EXPECT_LT(middle->path[1], COUNT * 3 / 4);
    expect_agrees(cache, table);
}

// Typing, Enter, joining two paragraphs, undo and redo in a cell in the middle of the table:
// after each, with its frames, the index agrees with its records; measured to the end, the
// heights are those a fresh build of the same document measures.
TEST(TableIndex, SumsFollowEditsInACell) {
    constexpr std::size_t COUNT = 1'500;
    const std::size_t k = COUNT / 2;
    auto at = [](std::size_t row, std::size_t paragraph) {
        return richedit::BlockPath{0, row, 1, paragraph};
    };
    ViewFixture view;
    view.open(long_table(COUNT));
    view.shell->edit_mode = true;
    view.frame();
    view.frame();
    view.frame_scrolled_to(-1.0f, 0.5f);
    view.frame();
    const auto& cache = view.shell->screen_text->paragraphs;
    view.shell->editor.selection = richedit::EditorSelection{{at(k, 0), 0}, {at(k, 0), 0}};
    view.frame();
    view.frame();
    expect_agrees(cache, only_table(view));

    const auto steps = index_edit_steps(view, at(k, 0), at(k, 0), at(k, 1));
    for (const IndexEditStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        view.frame();
        const lumo::Element& table = only_table(view);
        EXPECT_EQ(table.children.size(), COUNT + 1);
        expect_agrees(cache, table);
        EXPECT_TRUE(view.traced(at(k, 0)));
        view.frame();
        expect_agrees(cache, table);
    }
    EXPECT_EQ(only_table(view).children[k].as_element().children[1].as_element().children.size(),
              2u);

    const BlockIndex& index = cache.indexes.at(&only_table(view));
    for (int i = 0; i < 2'000 && index.unmeasured > 0; ++i) {
        view.frame();
    }
    EXPECT_EQ(index.unmeasured, 0u);
    expect_agrees(cache, only_table(view));
    ViewFixture fresh;
    ASSERT_NO_FATAL_FAILURE(open_saved_copy(view, fresh));
    const auto& fresh_cache = fresh.shell->screen_text->paragraphs;
    ASSERT_TRUE(fresh_cache.indexes.contains(&only_table(fresh)));
    const BlockIndex& fresh_index = fresh_cache.indexes.at(&only_table(fresh));
    for (int i = 0; i < 2'000 && fresh_index.unmeasured > 0; ++i) {
        fresh.frame();
    }
    EXPECT_EQ(fresh_index.heights, index.heights);
}

} // namespace
} // namespace qelt::testing
