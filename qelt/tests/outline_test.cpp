// The outline side panel: its headings follow the document through edits and undo.

#include "lumo-ui/edit.hpp"
#include "view_support.hpp"

#include <SDL.h>
#include <functional>

namespace qelt::testing {
namespace {

// Checks that the view's outline, a list of heading texts with their levels, matches the document
// after edits, undo and the opening of another document. Edits arrive in two ways: as commands
// applied to an editor model built on the document and the shell's history, or as keys sent
// through the harness after the cursor is placed. In both cases a frame has to run before the
// outline is read. The later tests compare it with a list collected from the body at that moment,
// so they need not spell out the entries each edit should give.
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
    // Offset 3 is the end of "Two", and with both ends at the same position the replacement only
    // inserts, giving "Two!".
    richedit::EditorPosition at{{2}, 3};
    ASSERT_TRUE(model->apply(richedit::ReplaceCommand{at, at, "!"}, true).has_value());
    // The model was built on the document and history that the undo below works on, so it is let
    // go first.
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
    // The heading carries no outline level and is expected at level 1, with no entry of the former
    // document left.
    EXPECT_EQ(view.shell->view.outline, (Entries{{"Only", 1}}));
}

// Edits of text in paragraphs and headings, wherever they stand, and edits that add or remove
// blocks, each followed by undo: the outline is what collecting it afresh gives.
TEST(Outline, FollowsEditsAsCollectingAfreshWould) {
    using richedit::EditorPosition;
    // Both ends are the same position, so the command inserts after the first character and
    // removes nothing.
    auto typed = [](richedit::BlockPath path) {
        const EditorPosition at{std::move(path), 1};
        return richedit::EditorCommand{richedit::ReplaceCommand{at, at, "!"}};
    };
    struct Case {
        const char* name;
        richedit::EditorCommand command;
    };
    // Paths count blocks from the body downwards: {3, 1} is the heading "Three" in section S, and
    // {4, 1, 0, 0} the heading in the cell, because the table's column takes index 0 and its row
    // index 1. The join replaces the range from the end of "text" (offset 4) to the start of "Two"
    // with nothing.
    const std::vector<Case> cases{
        {"paragraph", typed({1})},
        {"heading", typed({2})},
        {"heading in a section", typed({3, 1})},
        {"paragraph in a section", typed({3, 2})},
        {"heading in a section in a section", typed({3, 3, 0})},
        {"heading in a cell", typed({4, 1, 0, 0})},
        {"bold in a heading",
         richedit::ToggleFormatCommand{{{3, 1}, 1}, {{3, 1}, 3}, true, richedit::CharFormat::Bold}},
        {"split heading", richedit::SplitBlockCommand{{{3, 1}, 2}}},
        {"paragraph joined to a heading", richedit::ReplaceCommand{{{1}, 4}, {{2}, 0}, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture view;
        view.shell->show_side_panel = true;
        view.open(make_document(
            R"(<text:h text:outline-level="1">One</text:h><text:p>text</text:p>)"
            R"(<text:h text:outline-level="2">Two</text:h>)"
            R"(<text:section text:name="S"><text:p>in</text:p>)"
            R"(<text:h text:outline-level="3">Three</text:h><text:p>more</text:p>)"
            R"(<text:section text:name="T"><text:h text:outline-level="4">Four</text:h>)"
            R"(</text:section></text:section>)"
            R"(<table:table table:name="T"><table:table-column/><table:table-row>)"
            R"(<table:table-cell><text:h>Cell</text:h></table:table-cell></table:table-row>)"
            R"(</table:table><text:h text:outline-level="2">Five</text:h>)"));
        view.frame();
        // Reads the document when called, so the same lambda gives the expected list after the
        // edit and again after the undo.
        auto afresh = [&] {
            std::vector<lumo::edit::OutlineEntry> entries;
            lumo::edit::collect_outline(*lumo::edit::body_text(view.shell->document->content),
                                        entries);
            return entries;
        };
        // The body holds six headings but five entries are expected, so one heading is not listed.
        ASSERT_EQ(view.shell->view.outline.size(), 5u);

        auto model = lumo::edit::make_editor_model(*view.shell->document, view.shell->history);
        ASSERT_TRUE(model.has_value());
        ASSERT_TRUE(model->apply(richedit::EditorCommand(c.command), true).has_value());
        model.reset();
        view.frame();
        EXPECT_EQ(view.shell->view.outline, afresh());
        // Two empty lists would also compare equal above. The exact count is left open, since a
        // split or a join may change it.
        EXPECT_NE(view.shell->view.outline.size(), 0u);

        lumo::shell::undo(*view.shell);
        view.frame();
        EXPECT_EQ(view.shell->view.outline, afresh());
        EXPECT_EQ(view.shell->view.outline.size(), 5u);
    }
}

// Edits typed through the window, where the edit is made and its changes taken by the page in
// the same frame: the outline follows text typed in paragraphs and headings of the body and of a
// section, blocks split and joined there and the undo of each, as collecting it afresh gives it,
// without being collected again.
TEST(Outline, FollowsEditsInTheWindowWithoutCollectingAgain) {
    using Entries = std::vector<lumo::edit::OutlineEntry>;
    struct Step {
        const char* name;
        richedit::BlockPath path;
        std::size_t offset;
        std::function<void(gui::Harness&)> input;
    };
    auto type = [](const char* text) { return [text](gui::Harness& h) { h.type(text); }; };
    auto press = [](SDL_Keycode key, gui::Modifiers mods = {}) {
        return [key, mods](gui::Harness& h) { h.press(key, mods); };
    };
    constexpr gui::Modifiers CTRL{true, false, false};
    // The steps run in order on one document, so each path fits what the steps before it left.
    // Splitting {2, 0} moves the heading "T!wo" from {2, 1} to {2, 2}, where the next step splits
    // it. Once that is undone, Backspace at {2, 1} joins "n" back to "i". Adding or reordering a
    // step means working out the later paths again.
    const std::vector<Step> steps{
        {"paragraph in the section", {2, 2}, 1, type("x")},
        {"paragraph of the body", {1}, 1, type("y")},
        {"heading in the section", {2, 1}, 1, type("!")},
        {"heading of the body", {3}, 1, type("?")},
        {"heading in a section in the section", {2, 3, 0}, 2, type("#")},
        {"paragraph split in the section", {2, 0}, 1, press(SDLK_RETURN)},
        {"heading split in the section", {2, 2}, 2, press(SDLK_RETURN)},
        {"undone", {2, 2}, 0, press(SDLK_z, CTRL)},
        {"paragraph joined to the one before", {2, 1}, 0, press(SDLK_BACKSPACE)},
        {"heading split in the body", {0}, 1, press(SDLK_RETURN)},
        {"undone again", {0}, 0, press(SDLK_z, CTRL)},
    };
    ViewFixture view;
    view.shell->show_side_panel = true;
    view.shell->edit_mode = true;
    view.open(make_document(
        R"(<text:h text:outline-level="1">One</text:h><text:p>text</text:p>)"
        R"(<text:section text:name="S"><text:p>in</text:p>)"
        R"(<text:h text:outline-level="2">Two</text:h><text:p>more</text:p>)"
        R"(<text:section text:name="T"><text:h text:outline-level="3">Deep</text:h>)"
        R"(</text:section></text:section><text:h text:outline-level="1">Three</text:h>)"));
    view.frame();
    view.frame();
    ASSERT_EQ(view.shell->view.outline,
              (Entries{{"One", 1}, {"Two", 2}, {"Deep", 3}, {"Three", 1}}));
    // Taken after the first frames have filled the outline, so any later collection would raise it
    // above this value.
    const std::uint64_t collections = view.shell->view.outline_collections;
    auto afresh = [&] {
        Entries entries;
        lumo::edit::collect_outline(*lumo::edit::body_text(view.shell->document->content), entries);
        return entries;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::uint64_t generation = view.shell->history.generation;
        const richedit::EditorPosition at{step.path, step.offset};
        view.shell->editor.selection = richedit::EditorSelection{at, at};
        step.input(view.harness);
        view.frame();
        view.frame();
        // Without this a step whose keys changed nothing would pass, as the outline would still
        // match the document.
        EXPECT_NE(view.shell->history.generation, generation);
        EXPECT_EQ(view.shell->view.outline, afresh());
        EXPECT_EQ(view.shell->view.outline_collections, collections);
    }
    // Both heading splits were undone, so the four headings remain, three of them with a typed
    // character.
    EXPECT_EQ(view.shell->view.outline.size(), 4u);
}

} // namespace
} // namespace qelt::testing
