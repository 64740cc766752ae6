#include "lumo-ui/menu_state.hpp"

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
    EXPECT_FALSE(state.save);
    EXPECT_TRUE(state.find);
    EXPECT_FALSE(state.replace);
    EXPECT_FALSE(state.undo || state.redo);
    EXPECT_TRUE(state.show_format_menu && state.show_copy_text);
    EXPECT_FALSE(state.show_editing_label);

    inputs.unsaved_changes = true;
    inputs.can_undo = true;
    inputs.edit_mode = true;
    state = menu_state(inputs);
    EXPECT_TRUE(state.save && state.undo && state.replace && state.show_editing_label);
    EXPECT_FALSE(state.redo);
}

TEST(Zoom, StepsAndLabels) {
    EXPECT_EQ(zoom_percent(zoom_in(3.9f)), 400u);
    EXPECT_EQ(zoom_in(3.9f), 4.0f);
    EXPECT_EQ(zoom_percent(zoom_in(1.0f)), 110u);
    EXPECT_EQ(zoom_percent(zoom_in(zoom_in(1.0f))), 121u);
    EXPECT_EQ(zoom_percent(zoom_out(1.0f)), 91u);
    EXPECT_EQ(zoom_out(0.4f), 0.4f);
    EXPECT_EQ(zoom_percent(0.4f), 40u);
    EXPECT_EQ(zoom_percent(-1.0f), 0u);
    EXPECT_EQ(zoom_percent(std::nanf("")), 0u);
    EXPECT_EQ(zoom_percent(0.125f), 13u); // 12.5 rounds away from zero
}

} // namespace
