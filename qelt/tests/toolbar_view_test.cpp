// The formatting toolbar above the page in edit mode: what its clicks and the Format menu's
// choices do to the document, in which order, and what the menu is left to show.

#include "gui/inspect.hpp"
#include "view_support.hpp"

namespace qelt::testing {
namespace {

using lumo::BlockKind;
using lumo::ParagraphKind;
using richedit::CharFormat;
using richedit::EditorSelection;

// A window in edit mode over `body`, with the toolbar's buttons found on screen.
struct ToolbarView : ViewFixture {
    explicit ToolbarView(std::string_view body) {
        open(make_document(body));
        shell->edit_mode = true;
        frame();
        frame();
    }

    static ImGuiID button_id(const char* id) {
        const ImGuiID panel = gui::id_in(0, "##central-panel");
        return gui::id_in(gui::id_in(panel, "format-toolbar"), id);
    }

    ImGuiID hovered_at(ImVec2 point) {
        harness.mouse_move(point);
        ImGuiID hovered = 0;
        for (int i = 0; i < 2; ++i) {
            harness.run_frame([&](gui::Frame& f) {
                update()(f);
                hovered = gui::hovered_id();
            });
        }
        return hovered;
    }

    // The centre of a toolbar button; the row is found below the menu bar at the first button.
    ImVec2 button(const char* id) {
        const ImGuiID wanted = button_id((std::string("##") + id).c_str());
        if (!row_y) {
            for (float y = 20; y < 120 && !row_y; y += 3) {
                if (hovered_at(ImVec2(14, y)) == button_id("##bold")) {
                    row_y = y + 3;
                }
            }
        }
        EXPECT_TRUE(row_y) << "no toolbar";
        for (float x = 4; x < 500; x += 4) {
            if (hovered_at(ImVec2(x, *row_y)) == wanted) {
                return ImVec2(x + 4, *row_y);
            }
        }
        ADD_FAILURE() << "no button " << id;
        return {};
    }

    // Moves to `point`, presses and releases there; `before_release` runs before the release's
    // frame.
    void click(ImVec2 point, const std::function<void()>& before_release = {}) {
        harness.mouse_move(point);
        frame();
        harness.mouse_button(true);
        frame();
        harness.mouse_button(false);
        if (before_release) {
            before_release();
        }
        frame();
        // Away from the toolbar, so that no hover remains.
        harness.mouse_move(ImVec2(900, 700));
        frame();
    }

    bool on(CharFormat format) const {
        const auto& formats = shell->format_controls.formats_on;
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    }
    bool kind(BlockKind kind) const {
        const auto& kinds = shell->format_controls.kinds_active;
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    }

    std::optional<float> row_y;
};

const EditorSelection ABC{{{0}, 0}, {{0}, 3}};

TEST(ToolbarView, BoldButtonMakesThePartlyBoldSelectionBold) {
    ToolbarView view("<text:p>abc def</text:p>");
    const ImVec2 bold = view.button("bold");
    view.shell->editor.selection = ABC;
    view.click(bold);
    EXPECT_TRUE(view.on(CharFormat::Bold));
    // Now over the whole paragraph, partly bold: one more click makes all of it bold.
    view.shell->editor.selection = EditorSelection{{{0}, 0}, {{0}, 7}};
    view.frame();
    EXPECT_FALSE(view.on(CharFormat::Bold));
    view.click(bold);
    EXPECT_TRUE(view.on(CharFormat::Bold));
    view.shell->editor.selection = EditorSelection{{{0}, 4}, {{0}, 7}};
    view.frame();
    EXPECT_TRUE(view.on(CharFormat::Bold));
}

TEST(ToolbarView, WithoutASelectionTheRowDoesNothing) {
    ToolbarView view("<text:p>abc</text:p>");
    const ImVec2 bold = view.button("bold");
    const std::uint64_t generation = view.shell->history.generation;
    view.click(bold);
    EXPECT_EQ(view.shell->history.generation, generation);
    EXPECT_FALSE(view.shell->format_controls.enabled);
    EXPECT_TRUE(view.shell->history.undo.empty());
}

TEST(ToolbarView, ToolbarFormatAndMenuKindInOneFrameBothApplyFormatFirst) {
    ToolbarView view("<text:p>abc</text:p><text:p>def</text:p>");
    const ImVec2 bold = view.button("bold");
    view.shell->editor.selection = ABC;
    view.click(bold, [&] {
        view.shell->menu_format_request = BlockKind{ParagraphKind::Heading, 2};
    });
    EXPECT_TRUE(view.on(CharFormat::Bold));
    EXPECT_TRUE(view.kind({ParagraphKind::Heading, 2}));
    // Two steps, the format's first: undoing once leaves the bold body paragraph.
    ASSERT_EQ(view.shell->history.undo.size(), 2u);
}

TEST(ToolbarView, ToolbarChoiceWinsOverTheMenusInItsGroup) {
    ToolbarView view("<text:p>abc</text:p>");
    const ImVec2 h1 = view.button("heading-1");
    view.shell->editor.selection = ABC;
    view.click(h1, [&] { view.shell->menu_format_request = BlockKind{ParagraphKind::Heading, 3}; });
    EXPECT_TRUE(view.kind({ParagraphKind::Heading, 1}));
    EXPECT_FALSE(view.kind({ParagraphKind::Heading, 3}));
}

TEST(ToolbarView, MenuBoldTogglesThroughTheEditor) {
    ToolbarView view("<text:p>abc</text:p>");
    // At a collapsed cursor the toggle waits for the text typed next.
    view.shell->editor.selection = EditorSelection{{{0}, 1}, {{0}, 1}};
    view.shell->menu_format_request = CharFormat::Bold;
    view.frame();
    ASSERT_TRUE(view.shell->editor.pending);
    EXPECT_TRUE(view.on(CharFormat::Bold));
    EXPECT_TRUE(view.shell->history.undo.empty());
    // Over a selection it changes the text.
    view.shell->editor.selection = ABC;
    view.shell->menu_format_request = CharFormat::Italic;
    view.frame();
    view.frame();
    EXPECT_TRUE(view.on(CharFormat::Italic));
    EXPECT_EQ(view.shell->history.undo.size(), 1u);
}

TEST(ToolbarView, MenuChoiceWhileNotEditingIsDropped) {
    ToolbarView view("<text:p>abc</text:p>");
    view.shell->edit_mode = false;
    view.shell->editor.selection = ABC;
    view.shell->menu_format_request = CharFormat::Bold;
    view.frame();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view.shell->menu_format_request));
    EXPECT_TRUE(view.shell->history.undo.empty());
}

TEST(ToolbarView, AnswersAreKeptWhileNothingChanged) {
    ToolbarView view("<text:p>abc</text:p><text:h text:outline-level=\"2\">x</text:h>");
    view.shell->editor.selection = ABC;
    view.frame();
    EXPECT_TRUE(view.kind({ParagraphKind::Body, 0}));
    // A stale answer would survive a change the key does not see; a new selection is seen.
    view.shell->view.format_answers.state.kinds_active.clear();
    view.frame();
    EXPECT_FALSE(view.kind({ParagraphKind::Body, 0}));
    view.shell->editor.selection = EditorSelection{{{1}, 0}, {{1}, 1}};
    view.frame();
    EXPECT_TRUE(view.kind({ParagraphKind::Heading, 2}));
}

TEST(ToolbarView, AToggleBringsTheAnswersUpToDateAsAFreshLookWould) {
    const char* styles =
        "<style:style style:name=\"I\" style:family=\"text\"><style:text-properties "
        "fo:font-style=\"italic\"/></style:style><style:style style:name=\"B\" "
        "style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>";
    ToolbarView view("<text:p>x</text:p>");
    view.open(make_document(
        "<text:p>plain <text:span text:style-name=\"I\">italic</text:span> text</text:p><text:h "
        "text:outline-level=\"1\">head</text:h><text:list><text:list-item><text:p>item "
        "<text:span text:style-name=\"B\">bold</text:span></text:p></text:list-item></text:list>"
        "<text:p/>",
        styles));
    view.shell->edit_mode = true;
    view.frame();
    const ImVec2 bold = view.button("bold");
    const ImVec2 italic = view.button("italic");
    const std::vector<EditorSelection> selections{
        {{{0}, 0}, {{3}, 0}},       // everything
        {{{0}, 6}, {{0}, 12}},      // inside the italic span
        {{{2, 0, 0}, 3}, {{0}, 2}}, // backwards across the heading
        {{{1}, 1}, {{2, 0, 0}, 7}}, // into the bold span
    };
    for (std::size_t i = 0; i < selections.size(); ++i) {
        view.shell->editor.selection = selections[i];
        view.frame();
        for (const ImVec2 button : {bold, italic, bold}) {
            // A flag the answers keep when brought up to date, and lose when worked out again.
            view.shell->view.format_answers.state.show_kinds = false;
            view.click(button);
            const auto& kept = view.shell->view.format_answers;
            EXPECT_FALSE(kept.state.show_kinds) << i;
            EXPECT_EQ(kept.generation, view.shell->history.generation) << i;
            lumo::EditHistory history;
            auto model = *lumo::edit::make_editor_model(*view.shell->document, history);
            lumo::edit::FormatAnswers fresh;
            const auto& answered = lumo::edit::format_menu_state(fresh, view.shell->editor, model);
            EXPECT_EQ(kept.formats, fresh.formats) << i;
            EXPECT_EQ(kept.state.formats_on, answered.formats_on) << i;
            EXPECT_EQ(kept.state.kinds_active, answered.kinds_active) << i;
        }
    }
}

} // namespace
} // namespace qelt::testing
