/*
 * Draws a small window through the harness and checks the accessibility tree it leaves behind.
 * Each frame produces a snapshot in which nodes are looked up by name; an id taken from it is
 * handed to the harness as an activation, which the next frame's widgets take as a click. The
 * tests follow a menu through opening, use and closing, then a text field being edited, and last a
 * frame with accessibility left off.
 */
#include "gui/accessible.hpp"
#include "gui/harness.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <string>

namespace {

using a11y::Role;

// A window as a shell draws one: a menu bar with a File menu, a button and a text field.
struct Window {
    bool dark = false;
    int opened = 0;
    int pressed = 0;
    // Set by a test and cleared by draw() after one request, so the focus is asked for once.
    bool focus_field = false;
    std::string field = "needle";

    void draw(gui::Frame& f) {
        if (ImGui::BeginMainMenuBar()) {
            // Nodes nest like the widgets: what is described before the matching close_node
            // becomes a child of the menu bar. Both calls stay inside the branch, so they remain
            // paired when the bar is not drawn.
            gui::open_window_node(f, Role::MenuBar, "");
            if (gui::begin_described_menu(f, "File##file", "File")) {
                if (gui::described_menu_item(f, "Open…##open", "Open…", {.shortcut = "Ctrl+O"})) {
                    ++opened;
                }
                if (gui::described_menu_item(f, "Dark##dark", "Dark",
                                             {.checkable = true, .checked = dark})) {
                    dark = !dark;
                }
                gui::described_menu_item(f, "Close##close", "Close", {.enabled = false});
                gui::end_described_menu(f);
            }
            gui::close_node(f);
            ImGui::EndMainMenuBar();
        }
        ImGui::SetNextWindowPos(ImVec2(0, 40));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("##body");
        // The single | is deliberate: describe_item must run even when Button returns true, or the
        // node would be missing from the tree in the very frame of the click.
        if (ImGui::Button("Press##press") | gui::describe_item(f, Role::PushButton, "Press")) {
            ++pressed;
        }
        if (focus_field) {
            ImGui::SetKeyboardFocusHere();
            focus_field = false;
        }
        char buffer[64] = {};
        // At most 63 bytes are copied into the zeroed buffer, so the last byte stays as the
        // terminator.
        field.copy(buffer, sizeof buffer - 1);
        if (ImGui::InputText("##find", buffer, sizeof buffer)) {
            field = buffer;
        }
        gui::describe_item(f, Role::Entry, "Find", {.states = {.editable = true}, .text = field});
        ImGui::TextUnformatted("A notice");
        gui::describe_item(f, Role::Label, "A notice", {.text = "A notice"});
        ImGui::End();
    }
};

// Returns the first node of that name, or null. The pointer leads into the snapshot and is valid
// only as long as that lives.
const a11y::Node* find(const a11y::Snapshot& tree, std::string_view name) {
    for (const a11y::Node& node : tree.widgets) {
        if (node.name == name) {
            return &node;
        }
    }
    return nullptr;
}

std::vector<std::string> children_of(const a11y::Snapshot& tree, std::string_view name) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tree.widgets.size(); ++i) {
        if (tree.widgets[i].name == name) {
            // The children of widget i are the entries of child_list from child_start[i] up to,
            // not including, child_start[i + 1]. With starts 2 and 5 these are entries 2, 3 and 4.
            for (std::uint32_t k = tree.child_start[i]; k < tree.child_start[i + 1]; ++k) {
                out.push_back(tree.widgets[tree.child_list[k]].name);
            }
        }
    }
    return out;
}

TEST(Accessible, WidgetsDescribeThemselvesAndTakeActivationsAsClicks) {
    gui::Harness h;
    h.enable_accessibility();
    Window w;
    auto frame = [&] { h.run_frame([&](gui::Frame& f) { w.draw(f); }); };
    frame();
    auto tree = h.accessibility->latest();
    ASSERT_EQ(tree->widgets.size(), 6u); // frame, menu bar, File, button, field, notice
    EXPECT_EQ(tree->widgets[1].role, Role::MenuBar);
    const a11y::Node* file = find(*tree, "File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->role, Role::Menu);
    EXPECT_FALSE(file->states.expanded);
    EXPECT_GT(file->bounds.width, 0);
    EXPECT_TRUE(children_of(*tree, "File").empty());
    EXPECT_EQ(find(*tree, "Find")->text, "needle");
    EXPECT_EQ(find(*tree, "A notice")->role, Role::Label);

    // Activating the menu opens it: its entries are there, with their shortcuts and states.
    const a11y::NodeId file_id = file->id;
    h.activate(file_id);
    frame();
    tree = h.accessibility->latest();
    EXPECT_TRUE(find(*tree, "File")->states.expanded);
    EXPECT_EQ(children_of(*tree, "File"), (std::vector<std::string>{"Open…", "Dark", "Close"}));
    EXPECT_EQ(find(*tree, "Open…")->shortcut, "Ctrl+O");
    EXPECT_TRUE(find(*tree, "Dark")->states.checkable);
    EXPECT_TRUE(find(*tree, "Close")->states.disabled);
    // Taken while the menu is open, because its entries leave the tree when it closes. The id of
    // Close is used after a reopening, so ids must stay the same from one opening to the next.
    const a11y::NodeId dark_id = find(*tree, "Dark")->id;
    const a11y::NodeId close_id = find(*tree, "Close")->id;

    // An entry acts and closes the menu, as a click does.
    h.activate(dark_id);
    frame();
    EXPECT_TRUE(w.dark);
    // The action shows after one frame; the closed menu is looked for one frame later.
    frame();
    tree = h.accessibility->latest();
    EXPECT_FALSE(find(*tree, "File")->states.expanded);
    EXPECT_EQ(find(*tree, "Dark"), nullptr);

    // A disabled entry does nothing; activating an open menu closes it.
    h.activate(file_id);
    frame();
    h.activate(close_id);
    frame();
    EXPECT_TRUE(find(*h.accessibility->latest(), "File")->states.expanded);
    h.activate(file_id);
    frame();
    frame();
    EXPECT_FALSE(find(*h.accessibility->latest(), "File")->states.expanded);
    EXPECT_EQ(w.opened, 0);

    h.activate(find(*h.accessibility->latest(), "Press")->id);
    frame();
    EXPECT_EQ(w.pressed, 1);
    // A further frame without a new activation must not press the button again.
    frame();
    EXPECT_EQ(w.pressed, 1);
}

TEST(Accessible, AFieldBeingEditedHasTheFocusAndItsCursor) {
    gui::Harness h;
    h.enable_accessibility();
    Window w;
    auto frame = [&] { h.run_frame([&](gui::Frame& f) { w.draw(f); }); };
    frame();
    EXPECT_FALSE(find(*h.accessibility->latest(), "Find")->states.focused);
    w.focus_field = true;
    // SetKeyboardFocusHere takes effect in the following frame, so two frames pass before typing.
    frame();
    frame();
    h.type("é!"); // replaces the text, which the focus selected

    frame();
    const a11y::Node* field = find(*h.accessibility->latest(), "Find");
    EXPECT_TRUE(field->states.focused);
    EXPECT_EQ(field->text, "é!");
    EXPECT_EQ(field->caret, 2); // characters, not bytes
}

TEST(Accessible, NothingIsDescribedWhileNobodyListens) {
    gui::Harness h;
    Window w;
    h.run_frame([&](gui::Frame& f) {
        // With no listener the call returns false, which leaves the click result in draw()
        // unchanged.
        EXPECT_FALSE(gui::describe_item(f, Role::PushButton, "Press"));
        w.draw(f);
    });
    EXPECT_FALSE(h.accessibility);
}

} // namespace
