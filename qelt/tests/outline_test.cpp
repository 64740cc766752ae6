// The outline side panel: its headings follow the document through edits and undo.

#include "lumo-ui/edit.hpp"
#include "view_support.hpp"

namespace qelt::testing {
namespace {

TEST(Outline, HeadingsAreCollectedAgainAfterEveryChange) {
    ViewFixture view;
    view.shell->show_side_panel = true;
    view.open(make_document("<text:h text:outline-level=\"1\">One</text:h><text:p>text</text:p>"
                            "<text:h text:outline-level=\"2\">Two</text:h>"));
    view.frame();
    view.frame();
    using Entries = std::vector<lumo::edit::OutlineEntry>;
    EXPECT_EQ(view.shell->view.outline, (Entries{{"One", 1}, {"Two", 2}}));

    auto model = lumo::edit::make_editor_model(*view.shell->document, view.shell->history);
    ASSERT_TRUE(model.has_value());
    richedit::EditorPosition at{{2}, 3};
    ASSERT_TRUE(model->apply(richedit::ReplaceCommand{at, at, "!"}, true).has_value());
    model.reset();
    view.frame();
    EXPECT_EQ(view.shell->view.outline, (Entries{{"One", 1}, {"Two!", 2}}));

    lumo::shell::undo(*view.shell);
    view.frame();
    EXPECT_EQ(view.shell->view.outline, (Entries{{"One", 1}, {"Two", 2}}));

    // Another document opened in its place.
    view.open(make_document("<text:h>Only</text:h>"));
    view.frame();
    view.frame();
    EXPECT_EQ(view.shell->view.outline, (Entries{{"Only", 1}}));
}

} // namespace
} // namespace qelt::testing
