/*
 * Checks menu_state, which turns a few facts about the open document into what the menus show and
 * offer, without drawing anything.
 */
#include "shell/shell_internal.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace lumo::shell;

namespace {

TEST(MenuState, WithoutADocument) {
    const MenuState state = menu_state({});
    EXPECT_EQ(state, MenuState{});
    // Even with an edit mode left on, nothing document-bound is offered.
    MenuInputs inputs;
    inputs.edit_mode = true;
    EXPECT_EQ(menu_state(inputs), MenuState{});
}

TEST(MenuState, DocumentCleanDirtyAndEditing) {
    MenuInputs inputs{.has_document = true, .has_path = true};
    MenuState state = menu_state(inputs);
    EXPECT_TRUE(state.reload && state.close && state.save_as && state.show_export);
    // There is a path but nothing has changed, so Save is off while Save as stays on.
    EXPECT_FALSE(state.save);
    EXPECT_TRUE(state.find);
    EXPECT_FALSE(state.replace);
    EXPECT_FALSE(state.undo || state.redo);
    EXPECT_TRUE(state.show_format_menu && state.show_copy_text);
    EXPECT_FALSE(state.show_editing_label);

    // The document and path set above still hold; only the changes, the undo step and edit mode
    // are added.
    inputs.unsaved_changes = true;
    inputs.can_undo = true;
    inputs.edit_mode = true;
    state = menu_state(inputs);
    EXPECT_TRUE(state.save && state.undo && state.replace && state.show_editing_label);
    EXPECT_FALSE(state.redo);
}

} // namespace
