#include "bridge_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using bridge_test::Doc;
using edit::BlockRange;

TEST(BlockIndex, WalksListsTablesFramesAndContainers) {
    Doc doc("<text:p>a</text:p>"
            "<!-- note -->"
            "<text:list><text:list-item><text:p>b</text:p>"
            "<text:list><text:list-header><text:h>c</text:h></text:list-header></text:list>"
            "</text:list-item><text:p>not an item</text:p></text:list>"
            "<table:table><table:table-column/><table:table-row>"
            "<table:table-cell><text:list><text:list-item><table:table><table:table-row>"
            "<table:table-cell><text:p>d</text:p></table:table-cell></table:table-row>"
            "</table:table></text:list-item></text:list></table:table-cell>"
            "<table:covered-table-cell><text:p>covered</text:p></table:covered-table-cell>"
            "</table:table-row></table:table>"
            "<text:p><draw:frame><draw:text-box><text:p>in a paragraph</text:p></draw:text-box>"
            "</draw:frame></text:p>"
            "<draw:frame><draw:text-box><text:p>e</text:p></draw:text-box>"
            "<draw:text-box><text:h>second box</text:h></draw:text-box></draw:frame>"
            "<text:section><text:p>f</text:p></text:section>"
            "<text:soft-page-break><text:p>skipped</text:p></text:soft-page-break>");
    auto model = doc.model();
    const std::vector<richedit::BlockPath> expected{
        {0}, {2, 0, 0}, {2, 0, 1, 0, 0}, {3, 1, 0, 0, 0, 0, 0, 0, 0}, {4}, {5, 0, 0}, {6, 0}};
    EXPECT_EQ(edit::block_index(model), expected);
    // The accumulator comes back as it was given.
    richedit::BlockPath accumulator{7, 7};
    std::vector<richedit::BlockPath> out;
    edit::collect_block_paths(doc.text(), accumulator, out);
    EXPECT_EQ(accumulator, (richedit::BlockPath{7, 7}));
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_EQ(out[1], (richedit::BlockPath{7, 7, 2, 0, 0}));
}

TEST(BlockIndex, DeepContainersDoNotExhaustTheStack) {
    std::string body;
    constexpr int depth = 20000;
    for (int i = 0; i < depth; ++i) {
        body += "<text:section>";
    }
    body += "<text:p>deep</text:p>";
    for (int i = 0; i < depth; ++i) {
        body += "</text:section>";
    }
    Doc doc(body);
    auto model = doc.model();
    ASSERT_EQ(edit::block_index(model).size(), 1u);
    EXPECT_EQ(edit::block_index(model)[0].size(), static_cast<std::size_t>(depth) + 1);
}

TEST(BlockIndex, NoEditRootGivesAnEmptyIndex) {
    Doc doc("<text:p>a</text:p>");
    EXPECT_FALSE(edit::make_editor_model(*std::make_unique<Document>(), doc.history));
    auto model = doc.model();
    model.base_path = {9, 9};
    EXPECT_TRUE(edit::block_index(model).empty());
    EXPECT_FALSE(edit::first_block(model));
    EXPECT_FALSE(edit::last_block(model));
    EXPECT_FALSE(edit::selected_block_paths(model, {{{0}, 0}, {{0}, 1}}));
    EXPECT_FALSE(edit::selected_block_ranges(model, {{0}, 0}, {{0}, 1}));
    EXPECT_EQ(edit::char_format_state(model, {{0}, 0}, {{0}, 1}, edit::format::CharFormat::Bold),
              edit::format::FormatState::Mixed);
}

TEST(BlockIndex, NeighboursAndText) {
    Doc doc("<text:p>ab</text:p> <text:h>cd</text:h><table:table><table:table-row>"
            "<table:table-cell><text:p>e</text:p></table:table-cell></table:table-row>"
            "</table:table>");
    auto model = doc.model();
    EXPECT_EQ(model.first_block(), (richedit::BlockPath{0}));
    EXPECT_EQ(model.last_block(), (richedit::BlockPath{3, 0, 0, 0}));
    EXPECT_EQ(model.neighbour_block({0}, 1), (richedit::BlockPath{2}));
    EXPECT_EQ(model.neighbour_block({2}, -1), (richedit::BlockPath{0}));
    EXPECT_FALSE(model.neighbour_block({0}, -1));
    EXPECT_FALSE(model.neighbour_block({3, 0, 0, 0}, 1));
    EXPECT_FALSE(model.neighbour_block({1}, 1)); // white space is not a block
    EXPECT_EQ(model.block_text({2}), "cd");
    EXPECT_FALSE(model.block_text({3, 0, 0})); // a table cell
    // Outside the scope the index ignores, the text is still answered.
    model.scope_prefix = {3};
    model.index.reset();
    EXPECT_EQ(edit::block_index(model), (std::vector<richedit::BlockPath>{{3, 0, 0, 0}}));
    EXPECT_EQ(model.block_text({2}), "cd");
}

TEST(BlockIndex, SelectedRanges) {
    Doc doc("<text:p>abc</text:p><text:p>defg</text:p><text:p>hi</text:p>");
    auto model = doc.model();
    using Ranges = std::vector<BlockRange>;
    EXPECT_EQ(edit::selected_block_ranges(model, {{0}, 1}, {{0}, 2}), (Ranges{{{0}, 1, 2}}));
    EXPECT_EQ(edit::selected_block_ranges(model, {{0}, 2}, {{0}, 1}), (Ranges{{{0}, 2, 2}}));
    EXPECT_EQ(edit::selected_block_ranges(model, {{0}, 1}, {{2}, 1}),
              (Ranges{{{0}, 1, 3}, {{1}, 0, 4}, {{2}, 0, 1}}));
    EXPECT_EQ(edit::selected_block_ranges(model, {{1}, 1}, {{0}, 1}), Ranges{});
    EXPECT_FALSE(edit::selected_block_ranges(model, {{2}, 1}, {{0}, 1}));
    EXPECT_FALSE(edit::selected_block_ranges(model, {{5}, 1}, {{0}, 1}));
    EXPECT_EQ(edit::selected_block_paths(model, {{{2}, 0}, {{0}, 3}}),
              (std::vector<richedit::BlockPath>{{0}, {1}, {2}}));
    EXPECT_EQ(edit::join_paths({1, 2}, {3}), (std::vector<std::size_t>{1, 2, 3}));
}

} // namespace

namespace {

TEST(CloneNode, CopiesEveryKindOfNode) {
    bridge_test::Doc doc("<text:p>a<!--c--><?pi x?><text:s text:c=\"2\"/></text:p>");
    const lumo::Element& paragraph = doc.text().children[0].as_element();
    for (const lumo::Node& node : paragraph.children) {
        const lumo::Node copy = lumo::xml::clone_node(node);
        EXPECT_EQ(copy.kind, node.kind);
        EXPECT_EQ(copy.text, node.text);
        if (node.is_element()) {
            EXPECT_TRUE(lumo::xml::elements_equal(copy.as_element(), node.as_element()));
            EXPECT_NE(copy.element.get(), node.element.get());
        }
    }
    EXPECT_TRUE(
        lumo::xml::elements_equal(xml::clone_element(doc.document.content), doc.document.content));
}

TEST(BlockIndex, KeptForLaterModelsWhileTheDocumentStays) {
    Doc doc("<text:p>ab</text:p><text:p>cd</text:p>", "");
    // An index walked half way through an edit that is then taken back is not kept.
    {
        auto model = doc.model();
        const richedit::BlockPath block{0};
        edit::StepRecording step = edit::detail_bridge::begin_edit(model, {block, 0});
        edit::detail_bridge::watch_blocks(model, step, {&block});
        ASSERT_TRUE(edit::split_block(*edit::detail_bridge::edit_root(model), block, 1));
        EXPECT_EQ(edit::block_index(model).size(), 3u);
        edit::detail_bridge::cancel_edit(model, std::move(step), model.base_path);
    }
    auto first = doc.model();
    const std::vector<richedit::BlockPath>& walked = edit::block_index(first);
    EXPECT_EQ(walked.size(), 2u);
    auto second = doc.model();
    EXPECT_EQ(&edit::block_index(second), &walked);
    // Typing and formats change the inside of a block: the index holds after them.
    ASSERT_TRUE(second.apply(richedit::ReplaceCommand{{{0}, 1}, {{0}, 1}, "x"}, true));
    ASSERT_TRUE(second.apply(
        richedit::ToggleFormatCommand{{{0}, 0}, {{1}, 1}, true, richedit::CharFormat::Bold}, true));
    auto typed = doc.model();
    EXPECT_EQ(&edit::block_index(typed), &walked);

    ASSERT_TRUE(second.apply(richedit::SplitBlockCommand{{{0}, 1}}, true));
    auto after_edit = doc.model();
    EXPECT_EQ(edit::block_index(after_edit).size(), 3u);
    ASSERT_TRUE(edit::undo(doc.history, doc.document, std::nullopt));
    auto after_undo = doc.model();
    EXPECT_EQ(edit::block_index(after_undo).size(), 2u);
}

} // namespace
