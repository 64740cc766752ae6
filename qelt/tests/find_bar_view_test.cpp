// The find bar in a frame of the whole window: typing searches, the page paints the matches,
// Enter and Shift+Enter move, Escape closes and the highlights go.

#include "gui/inspect.hpp"
#include "view_support.hpp"

#include <algorithm>

namespace qelt::testing {
namespace {

TEST(FindBarView, TypeMoveAndClose) {
    ViewFixture view;
    view.open(make_document("<text:p>ab Ab aB</text:p><text:p>none</text:p>"));
    // The window's panels take the focus when they first appear; the bar opens after that.
    view.frame();
    view.shell->find_bar.open = true;
    view.shell->find_bar.focus_request = lumo::find_bar::FindFocus::Query;
    // The field takes the keyboard focus over the next frames.
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    view.harness.type("ab");
    view.frame();
    EXPECT_EQ(view.shell->find_bar.query, "ab");
    EXPECT_EQ(view.shell->find_bar.match_count, 3u);
    view.frame();
    ASSERT_GE(view.trace.paragraphs.size(), 1u);
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(view.paragraph(0).highlights, (Ranges{{0, 2}, {3, 5}, {6, 8}}));
    EXPECT_TRUE(view.paragraph(1).highlights.empty());

    view.harness.key_down(SDLK_RETURN);
    view.frame();
    view.harness.key_up(SDLK_RETURN);
    EXPECT_EQ(view.shell->find_bar.current, 1u);
    EXPECT_EQ(view.shell->find_highlights.highlighted, 1u);
    // The field takes the focus back.
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    view.harness.key_down(SDLK_LSHIFT);
    view.harness.key_down(SDLK_RETURN, gui::Modifiers{false, true, false});
    view.frame();
    view.harness.key_up(SDLK_RETURN, gui::Modifiers{false, true, false});
    view.harness.key_up(SDLK_LSHIFT);
    EXPECT_EQ(view.shell->find_bar.current, 0u);
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    view.harness.key_down(SDLK_ESCAPE);
    view.frame();
    view.harness.key_up(SDLK_ESCAPE);
    EXPECT_FALSE(view.shell->find_bar.open);
    EXPECT_EQ(view.shell->find_bar.query, "ab");
    view.frame();
    EXPECT_TRUE(view.shell->find_highlights.matches.empty());
    EXPECT_TRUE(view.paragraph(0).highlights.empty());
}

TEST(FindBarView, CurrentMatchScrollsToTheMiddle) {
    ViewFixture view;
    std::string body;
    for (int i = 0; i < 200; ++i) {
        body += "<text:p>line</text:p>";
    }
    body += "<text:p>needle</text:p>";
    view.open(make_document(body));
    view.shell->find_bar.open = true;
    view.shell->find_bar.query = "needle";
    view.frame();
    ASSERT_EQ(view.trace.scrolls.size(), 1u);
    EXPECT_EQ(view.trace.scrolls[0].ratio, 0.5f);
    // Far down the page, the paragraph holding the match is laid out for the scroll.
    const auto needle =
        std::find_if(view.trace.paragraphs.begin(), view.trace.paragraphs.end(),
                     [](const auto& p) { return p.path == richedit::BlockPath{200}; });
    ASSERT_NE(needle, view.trace.paragraphs.end());
    EXPECT_EQ(needle->text, "needle");
    EXPECT_GE(view.trace.scrolls[0].rect.min.y, needle->box.min.y);
    EXPECT_FALSE(view.shell->find_highlights.scroll_to_current);
    view.frame();
    EXPECT_TRUE(view.trace.scrolls.empty());
}

// After Replace all the counter shows what is left, in the frame that follows at once.
TEST(FindBarView, ReplaceAllLeavesNoCounterOfWhatIsGone) {
    ViewFixture view;
    view.open(make_document("<text:p>ab ab ab</text:p>"));
    view.shell->edit_mode = true;
    view.frame();
    lumo::find_bar::FindBar& bar = view.shell->find_bar;
    bar.open = true;
    bar.query = "ab";
    bar.replacement = "cd";
    view.frame();
    lumo::find_bar::navigate(bar, view.shell->find_highlights, lumo::find_bar::Navigation::Next);
    lumo::find_bar::navigate(bar, view.shell->find_highlights, lumo::find_bar::Navigation::Next);
    view.frame();
    ASSERT_EQ(bar.match_count, 3u);
    ASSERT_EQ(bar.current, 2u);
    const auto row = gui::find_window("##find-bar");
    ASSERT_TRUE(row);
    view.harness.activate(gui::id_in(row->id, "Replace all##replace-all"));
    view.frame();
    ASSERT_EQ(view.paragraph(0).text, "cd cd cd");
    ASSERT_TRUE(view.outcome.repaint_after);
    EXPECT_EQ(*view.outcome.repaint_after, std::chrono::milliseconds(0));
    view.frame();
    EXPECT_EQ(bar.match_count, 0u);
    EXPECT_EQ(bar.current, 0u);
    EXPECT_FALSE(view.shell->find_highlights.highlighted);
}

} // namespace
} // namespace qelt::testing
