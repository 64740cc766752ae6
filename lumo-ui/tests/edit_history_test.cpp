#include "lumo-ui/edit_history.hpp"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

Element tree(const std::string& marker) {
    Element root(QName{{}, "root", std::nullopt});
    xml::append_child(root, Node::make_text(marker));
    return root;
}

TEST(EditHistory, PushEmptiesRedoAndRaisesGeneration) {
    EditHistory history;
    EXPECT_FALSE(edit::has_unsaved_changes(history));
    edit::push_undo(history, tree("a"), richedit::EditorPosition{{0}, 3});
    EXPECT_TRUE(edit::has_unsaved_changes(history));
    EXPECT_EQ(history.generation, 1u);
    history.redo.push_back(UndoStep{tree("r"), std::nullopt});
    edit::push_undo(history, tree("b"), std::nullopt);
    EXPECT_TRUE(history.redo.empty());
    EXPECT_EQ(history.undo.size(), 2u);
    EXPECT_EQ(history.undo[0].cursor, (richedit::EditorPosition{{0}, 3}));
}

TEST(EditHistory, LimitDropsOldestAndShiftsSavedDepth) {
    EditHistory history;
    for (std::size_t i = 0; i < 5; ++i) {
        edit::push_undo(history, tree(std::to_string(i)), std::nullopt);
    }
    history.saved_at = 5;
    for (std::size_t i = 5; i < edit::UNDO_LIMIT + 3; ++i) {
        edit::push_undo(history, tree(std::to_string(i)), std::nullopt);
    }
    EXPECT_EQ(history.undo.size(), edit::UNDO_LIMIT);
    EXPECT_EQ(xml::text_content(history.undo.front().content), "3");
    EXPECT_EQ(history.saved_at, std::optional<std::size_t>(2));

    EditHistory clean; // saved at 0 falls off the start with the 101st step
    for (std::size_t i = 0; i <= edit::UNDO_LIMIT; ++i) {
        edit::push_undo(clean, tree("x"), std::nullopt);
    }
    EXPECT_EQ(clean.saved_at, std::nullopt);
    EXPECT_TRUE(edit::has_unsaved_changes(clean));
}

TEST(EditHistory, SavedStateAmongRedoStepsIsLostByANewEdit) {
    EditHistory history;
    edit::push_undo(history, tree("a"), std::nullopt);
    history.saved_at = 1;
    history.redo.push_back(std::move(history.undo.back()));
    history.undo.pop_back();
    edit::push_undo(history, tree("b"), std::nullopt);
    EXPECT_EQ(history.saved_at, std::nullopt);
}

TEST(EditHistory, ClearIsSavedAtZero) {
    EditHistory history;
    edit::push_undo(history, tree("a"), std::nullopt);
    history.saved_at.reset();
    edit::clear_history(history);
    EXPECT_TRUE(history.undo.empty());
    EXPECT_EQ(history.saved_at, std::optional<std::size_t>(0));
    EXPECT_EQ(history.generation, 2u);
    EXPECT_FALSE(edit::has_unsaved_changes(history));
}

} // namespace

namespace {
TEST(EditHistory, SaveAtFullDepthThenOneMoreStep) {
    EditHistory history;
    for (std::size_t i = 0; i < edit::UNDO_LIMIT; ++i) {
        edit::push_undo(history, tree("x"), std::nullopt);
    }
    history.saved_at = edit::UNDO_LIMIT;
    const auto generation = history.generation;
    edit::push_undo(history, tree("y"), std::nullopt);
    EXPECT_EQ(history.undo.size(), edit::UNDO_LIMIT);
    EXPECT_EQ(history.saved_at, std::optional<std::size_t>(edit::UNDO_LIMIT - 1));
    EXPECT_EQ(history.generation, generation + 1);
}
} // namespace
