// The shell's widgets in the accessibility tree: menus and their entries, the find bar, the start
// screen, notices and the unsaved-changes question, each acting when an assistive technology
// activates it as it does when clicked.

#include "gui/harness.hpp"
#include "odf_snippets.hpp"
#include "shell/shell_internal.hpp"

#include <gtest/gtest.h>

using namespace lumo;
using a11y::Role;

namespace {

// Drives a whole shell through the harness and reads the result from the accessibility tree.
// Accessibility is turned on before the first frame. The tree describes the last frame run, so a
// test that changes the shell directly has to call frame() before it looks.
class ShellAccessibility : public ::testing::Test {
  protected:
    ShellAccessibility() { harness_.enable_accessibility(); }

    void frame() {
        harness_.run_frame([&](gui::Frame& f) { shell::update_frame(shell_, f); });
    }
    std::shared_ptr<const a11y::Snapshot> tree() const { return harness_.accessibility->latest(); }

    // The widget of that role and name in the last tree, if any.
    const a11y::Node* find(Role role, std::string_view name) const {
        // The first match in tree order is returned. It points into the snapshot of the last
        // frame, so the tests look a widget up again after running another.
        for (const a11y::Node& node : tree()->widgets) {
            if (node.role == role && node.name == name) {
                return &node;
            }
        }
        return nullptr;
    }
    // Activates the widget and runs the frame that takes the activation, and one more.
    [[nodiscard]] ::testing::AssertionResult activate(Role role, std::string_view name) {
        const a11y::Node* node = find(role, name);
        if (node == nullptr) {
            return ::testing::AssertionFailure() << "nothing named " << name;
        }
        // The id is taken before any frame runs, as the frames that follow make a new tree.
        harness_.activate(node->id);
        frame();
        frame();
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> children(Role role, std::string_view name) const {
        std::vector<std::string> out;
        auto t = tree();
        // The children of widget i are the entries of child_list from child_start[i] up to, but
        // not including, child_start[i + 1]. With starts 0, 2, 2, the first widget has two
        // children and the second none. Names are gathered from each widget that matches, and the
        // result is empty if none does.
        for (std::size_t i = 0; i < t->widgets.size(); ++i) {
            if (t->widgets[i].role == role && t->widgets[i].name == name) {
                for (std::uint32_t k = t->child_start[i]; k < t->child_start[i + 1]; ++k) {
                    out.push_back(t->widgets[t->child_list[k]].name);
                }
            }
        }
        return out;
    }
    // Takes effect in the tree with the next frame. The undo list is emptied, so that a test adds
    // its own unsaved change when it wants one.
    void open_document() {
        shell_.document.emplace(odf_test::make_document("<text:p>needle in a haystack</text:p>"));
        edit::clear_history(shell_.history);
    }

    gui::Harness harness_;
    shell::Shell shell_{{"qelt", "odt", "OpenDocument Text", {}}};
};

TEST_F(ShellAccessibility, MenusOpenAndTheirEntriesActWhenActivated) {
    frame();
    // The bar itself has no name. Without a document there is no Format menu; the last entry shows
    // the zoom.
    EXPECT_EQ(children(Role::MenuBar, ""),
              (std::vector<std::string>{"File", "Edit", "View", "100%"}));
    EXPECT_NE(find(Role::PushButton, "Open a document…"), nullptr);
    EXPECT_NE(find(Role::Label, "OpenDocument Text"), nullptr);

    ASSERT_TRUE(activate(Role::Menu, "Edit"));
    EXPECT_TRUE(find(Role::Menu, "Edit")->states.expanded);
    const a11y::Node* undo = find(Role::MenuItem, "Undo");
    ASSERT_NE(undo, nullptr);
    // Nothing has been edited, so the entry is shown but disabled.
    EXPECT_TRUE(undo->states.disabled);
    const a11y::Node* edit_mode = find(Role::MenuItem, "Edit mode");
    ASSERT_NE(edit_mode, nullptr);
    EXPECT_TRUE(edit_mode->states.checkable);
    EXPECT_FALSE(edit_mode->states.checked);

    ASSERT_TRUE(activate(Role::MenuItem, "Edit mode"));
    EXPECT_TRUE(shell_.edit_mode);
    // Choosing an entry closes the menu, and its entries leave the tree with it.
    EXPECT_FALSE(find(Role::Menu, "Edit")->states.expanded);
    EXPECT_EQ(find(Role::MenuItem, "Edit mode"), nullptr);

    // With a document: the Format menu, whose entries show their shortcuts.
    open_document();
    // The Format menu has to be drawn once before it can be found and activated.
    frame();
    ASSERT_TRUE(activate(Role::Menu, "Format"));
    const a11y::Node* bold = find(Role::MenuItem, "Bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->shortcut, "Ctrl+B");
    EXPECT_NE(find(Role::Label, "Editing"), nullptr);
}

TEST_F(ShellAccessibility, TheFindBarHasItsFieldAndButtons) {
    open_document();
    find_bar::open(shell_.find_bar, false);
    shell_.find_bar.query = "needle";
    frame();
    frame();
    // The children come in the order listed. "needle" occurs once in the document, hence "1 of 1".
    EXPECT_EQ(children(Role::Panel, "Find"),
              (std::vector<std::string>{"Find", "Previous", "Next", "1 of 1", "Close"}));
    const a11y::Node* field = find(Role::Entry, "Find");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, "needle");
    EXPECT_TRUE(field->states.editable);

    ASSERT_TRUE(activate(Role::PushButton, "Close"));
    EXPECT_FALSE(shell_.find_bar.open);
    EXPECT_EQ(find(Role::Panel, "Find"), nullptr);
}

TEST_F(ShellAccessibility, NoticesAndTheUnsavedQuestion) {
    open_document();
    // Set directly, as the notice row is under test here and not the failure behind it.
    shell_.error_notice = "The file could not be read.";
    frame();
    EXPECT_NE(find(Role::Label, "The file could not be read."), nullptr);
    ASSERT_TRUE(activate(Role::PushButton, "Dismiss"));
    EXPECT_FALSE(shell_.error_notice);

    // An empty step is enough to make the document count as changed. The waiting command is then
    // set by hand, in place of the menu or shortcut that would ask for it.
    edit::push_undo(shell_.history, UndoStep{});
    shell_.pending_action = shell::PendingAction::Close;
    frame();
    frame();
    // The document was opened without a path, so the place for its name in the heading is empty.
    const a11y::Node* dialog = find(Role::Dialog, "Save changes to ?");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->states.modal);
    EXPECT_EQ(children(Role::Dialog, "Save changes to ?"),
              (std::vector<std::string>{"Save changes to ?",
                                        "The document has changes that are not saved.", "Save",
                                        "Discard", "Cancel"}));
    ASSERT_TRUE(activate(Role::PushButton, "Cancel"));
    // Cancel drops the waiting command and nothing else: the document stays open.
    EXPECT_FALSE(shell_.pending_action);
    EXPECT_TRUE(shell_.document);
    EXPECT_EQ(find(Role::Dialog, "Save changes to ?"), nullptr);
}

} // namespace
