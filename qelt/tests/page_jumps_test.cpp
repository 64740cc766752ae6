// Jumps on the page in the headless harness: an outline row or an internal link brings its target
// to the top, and in edit mode the cursor and the keyboard go with it.

#include "gui/inspect.hpp"
#include "view_support.hpp"

namespace qelt::testing {
namespace {

using richedit::EditorPosition;
using richedit::EditorSelection;

constexpr gui::Modifiers CTRL{true, false, false};

std::string long_body(std::string_view first) {
    std::string body(first);
    for (int i = 0; i < 80; ++i) {
        body += "<text:p>filler " + std::to_string(i) + "</text:p>";
    }
    body += "<text:h text:outline-level=\"1\">Title <text:bookmark text:name=\"bm\"/>here</text:h>";
    return body;
}

struct JumpView : ViewFixture {
    JumpView(std::string_view body, bool editing) {
        open(make_document(body));
        shell->edit_mode = editing;
        frame();
        frame();
    }
    // Where display boundary `index` of the paragraph at `path` stands on screen.
    ImVec2 at(const richedit::BlockPath& path, std::size_t index) const {
        const lumo::flow::TracedParagraph* p = traced(path);
        const text::Rect r = p->galley->cursor_rect(index, false);
        return ImVec2(p->origin.x + r.min.x, p->origin.y + (r.min.y + r.max.y) / 2);
    }
    std::string text_of(const richedit::BlockPath& path) {
        frame();
        const lumo::flow::TracedParagraph* p = traced(path);
        return p != nullptr ? p->text : "(not laid out)";
    }
};

const richedit::BlockPath TITLE{81};

TEST(PageJumps, AnOutlineRowTakesTheCursorAndTheTypingToItsHeading) {
    JumpView view(long_body("<text:p>start</text:p>"), true);
    ASSERT_EQ(view.shell->editor.selection, (EditorSelection{{{0}, 0}, {{0}, 0}}));
    view.shell->view.outline_request = 0;
    view.frame();
    view.frame();
    EXPECT_EQ(view.shell->editor.selection, (EditorSelection{{TITLE, 0}, {TITLE, 0}}));
    EXPECT_EQ(view.focus(), view.shell->editor.id);
    view.harness.type("Q");
    view.frame();
    EXPECT_EQ(view.text_of(TITLE), "QTitle here");
    EXPECT_EQ(view.text_of({0}), "(not laid out)");
}

TEST(PageJumps, CtrlClickOnAnInternalLinkTakesTheCursorToItsTarget) {
    JumpView view(
        long_body(
            "<text:p>go <text:a xlink:type=\"simple\" xlink:href=\"#bm\">there</text:a></text:p>"),
        true);
    view.harness.click(view.at({0}, 4), view.update(), 1, CTRL);
    ASSERT_EQ(view.shell->view.pending_jump, "bm");
    view.frame();
    view.frame();
    EXPECT_EQ(view.shell->editor.selection, (EditorSelection{{TITLE, 0}, {TITLE, 0}}));
    view.harness.type("Q");
    view.frame();
    EXPECT_EQ(view.text_of(TITLE), "QTitle here");
}

TEST(PageJumps, InViewModeAJumpLeavesTheEditorAlone) {
    JumpView view(long_body("<text:p>start</text:p>"), false);
    view.shell->view.outline_request = 0;
    view.frame();
    view.frame();
    EXPECT_FALSE(view.shell->editor.selection);
}

// A scroll asked for in a frame is shown by another one, so that nothing of the frame before it
// (a tooltip of the link clicked) stays on the screen.
TEST(PageJumps, AJumpAsksForTheFrameThatShowsIt) {
    JumpView view(
        long_body(
            "<text:p>go <text:a xlink:type=\"simple\" xlink:href=\"#bm\">there</text:a></text:p>"),
        false);
    view.harness.click(view.at({0}, 4), view.update());
    ASSERT_EQ(view.shell->view.pending_jump, "bm");
    view.frame();
    ASSERT_EQ(view.trace.scrolls.size(), 1u);
    ASSERT_TRUE(view.outcome.repaint_after);
    EXPECT_EQ(*view.outcome.repaint_after, std::chrono::milliseconds(0));
}

} // namespace
} // namespace qelt::testing
