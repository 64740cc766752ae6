// The operations on the toolkit's layout and widget state, in frames of the headless harness.

#include "gui/harness.hpp"
#include "gui/inspect.hpp"
#include "gui/layout.hpp"
#include "gui/widgets.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Each test starts a headless harness of its own, calls the toolkit helpers while a frame is being
// drawn, and copies the results into locals that are checked once the frame is over. Most draw
// through in_window, which puts their content into one window of fixed place and size. ImGui works
// out content sizes and applies scrolls when a window begins again, so tests of these draw the
// same content in one frame and look at the result in a later one.
constexpr const char* WINDOW = "toolkit-test";

// One frame with `fn` drawn inside a window filling the display.
void in_window(gui::Harness& h, const std::function<void()>& fn) {
    h.run_frame([&](gui::Frame&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        // Without title bar and scrollbars the whole 600 by 400 is inner area, which the tests of
        // rectangles and sizes count on.
        ImGui::Begin(WINDOW, nullptr, ImGuiWindowFlags_NoDecoration);
        fn();
        ImGui::End();
    });
}

TEST(Layout, AMeasuredBlockTellsItsHeightAndReach) {
    gui::Harness h;
    gui::BlockMeasure block;
    gui::BlockMeasure empty;
    float spacing = 0;
    ImVec2 start;
    in_window(h, [&] {
        spacing = ImGui::GetStyle().ItemSpacing.y;
        start = ImGui::GetCursorScreenPos();
        const gui::MeasureStart m = gui::begin_measure();
        ImGui::Dummy(ImVec2(120, 30));
        ImGui::Dummy(ImVec2(80, 10));
        block = gui::end_measure(m);
        empty = gui::end_measure(gui::begin_measure());
    });
    // Each item adds its height and one spacing below it: 30 + 10 and two spacings, so 48 if the
    // spacing is 4. The extent is the wider item, 120, not the sum.
    EXPECT_FLOAT_EQ(block.height, 40 + 2 * spacing);
    EXPECT_TRUE(block.reaches);
    EXPECT_FLOAT_EQ(block.extent, 120);
    EXPECT_FLOAT_EQ(empty.height, 0);
    // With no item between begin and end there is no reach at all, which reaches tells apart from
    // a measured one.
    EXPECT_FALSE(empty.reaches);
    EXPECT_FLOAT_EQ(empty.extent, 0);
}

// The window's reach after a measured block: the wider of the block's and what came before.
TEST(Layout, TheReachPutAsideComesBackWidened) {
    struct Case {
        float before;
        float block;
        float stepped_over; // a reach extended to without items; 0 for none
        float reach;
    };
    // The reach is the largest of the three: 300 over 120, then 400 over 100, then 500, which no
    // item has but extend_reach_to asked for.
    const Case cases[] = {{300, 120, 0, 300}, {100, 400, 0, 400}, {100, 120, 500, 500}};
    for (const Case& c : cases) {
        gui::Harness h;
        float left = 0;
        auto draw = [&] {
            left = ImGui::GetCursorScreenPos().x;
            ImGui::Dummy(ImVec2(c.before, 10));
            const gui::MeasureStart m = gui::begin_measure();
            ImGui::Dummy(ImVec2(c.block, 10));
            gui::end_measure(m);
            if (c.stepped_over > 0) {
                // extend_reach_to takes a screen position, so the offset is added to the left edge
                // noted before the first item.
                gui::extend_reach_to(left + c.stepped_over);
            }
        };
        // The content size that ImGui holds during a frame comes from the frame before, so the
        // layout is drawn once here and read in the next frame.
        in_window(h, draw);
        std::optional<gui::WindowState> window;
        in_window(h, [&] {
            draw();
            window = gui::find_window(WINDOW);
        });
        ASSERT_TRUE(window);
        EXPECT_FLOAT_EQ(window->content_size.x, c.reach) << c.before << " " << c.block;
    }
}

TEST(Layout, WhatIsLaidOutApartLeavesTheWindowAsItWas) {
    gui::Harness h;
    ImVec2 before;
    ImVec2 apart;
    ImVec2 after;
    ImVec2 last_before;
    ImVec2 last_after;
    float reach_after = 0;
    std::optional<gui::WindowState> window;
    auto draw = [&] {
        ImGui::Button("kept");
        last_before = ImGui::GetItemRectMin();
        before = ImGui::GetCursorScreenPos();
        {
            // The argument is a screen height: the cursor jumps to y 5000 and keeps its x. The
            // braces matter, as the end of this object's life puts back the cursor and the last
            // item.
            const gui::LayoutApart a(5000);
            apart = ImGui::GetCursorScreenPos();
            ImGui::Button("apart");
            ImGui::Dummy(ImVec2(900, 40));
        }
        last_after = ImGui::GetItemRectMin();
        after = ImGui::GetCursorScreenPos();
        // An empty measure straight after the block: an extent above 0 would be width left over
        // from the items laid out apart.
        const gui::BlockMeasure m = gui::end_measure(gui::begin_measure());
        reach_after = m.extent;
    };
    in_window(h, draw);
    in_window(h, [&] {
        draw();
        window = gui::find_window(WINDOW);
    });
    EXPECT_FLOAT_EQ(apart.y, 5000);
    EXPECT_FLOAT_EQ(apart.x, before.x);
    // Compared exactly, since the cursor must be the very position from before and not one
    // computed anew.
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(last_after.x, last_before.x); // the last item is the one before
    EXPECT_EQ(last_after.y, last_before.y);
    EXPECT_FLOAT_EQ(reach_after, 0);
    ASSERT_TRUE(window);
    EXPECT_LT(window->content_size.x, 900); // the block apart did not widen the window
    // Had the block counted, the height would be near 5000 and the width at least the 900 of the
    // dummy.
    EXPECT_LT(window->content_size.y, 1000);
}

TEST(Layout, ClipAndInnerRectanglesAreThoseOfTheWindow) {
    gui::Harness h;
    gui::ScreenRect clip;
    gui::ScreenRect inner;
    in_window(h, [&] {
        clip = gui::clip_rect();
        inner = gui::inner_rect();
    });
    EXPECT_FLOAT_EQ(inner.min.x, 0);
    EXPECT_FLOAT_EQ(inner.min.y, 0);
    EXPECT_FLOAT_EQ(inner.width(), 600);
    EXPECT_FLOAT_EQ(inner.height(), 400);
    // The content is clipped within the window.
    EXPECT_GE(clip.min.x, inner.min.x);
    EXPECT_LE(clip.max.x, inner.max.x);
    // A loose bound below the window's 400, so that borders or padding of the style don't matter.
    EXPECT_GT(clip.height(), 300);
}

// A tall window scrolled by a shift: alone, and on top of a scroll asked for in the same frame.
TEST(Layout, AShiftMovesTheScrollAndAScrollAskedFor) {
    struct Case {
        std::optional<float> asked;
        float shift;
        float scroll;
    };
    // From a scroll of 0, a shift of 200 gives 200; a scroll asked to 100 and shifted by 50 gives
    // 150; a shift of 0 changes nothing. Content 3000 high in a window of 400 leaves room for all
    // of these without clamping.
    const Case cases[] = {{std::nullopt, 200, 200}, {100, 50, 150}, {std::nullopt, 0, 0}};
    for (const Case& c : cases) {
        gui::Harness h;
        auto content = [] { ImGui::Dummy(ImVec2(10, 3000)); };
        in_window(h, content);
        in_window(h, [&] {
            if (c.asked) {
                ImGui::SetScrollY(*c.asked);
            }
            // Comes after SetScrollY, as the shift has to add to the pending target and not to the
            // current scroll, which is still 0.
            gui::shift_scroll_y(c.shift);
            content();
        });
        // The target is applied when the window next begins, so the scroll is read one frame
        // later; -1 can't pass for a result.
        float scroll = -1;
        in_window(h, [&] {
            scroll = ImGui::GetScrollY();
            content();
        });
        EXPECT_FLOAT_EQ(scroll, c.scroll) << c.shift;
    }
}

TEST(Widgets, APressableItemSensesPressHoldAndRelease) {
    gui::Harness h;
    std::vector<gui::ItemPointer> seen;
    ImVec2 pos;
    auto frame = [&](gui::Frame&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin(WINDOW, nullptr, ImGuiWindowFlags_NoDecoration);
        pos = ImGui::GetCursorScreenPos();
        seen.push_back(gui::pressable_item(ImVec2(100, 50), ImGui::GetID("box")));
        ImGui::End();
    };
    // The first frame only finds out where the item lies; the mouse is then put in the middle of
    // its 100 by 50.
    h.run_frame(frame);
    h.mouse_move(ImVec2(pos.x + 50, pos.y + 25));
    h.run_frame(frame);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().hovered);
    EXPECT_FALSE(seen.back().pressed);
    h.mouse_button(true);
    h.run_frame(frame);
    EXPECT_TRUE(seen.back().pressed);
    EXPECT_TRUE(seen.back().held);
    h.mouse_move(ImVec2(pos.x + 60, pos.y + 30));
    h.run_frame(frame);
    // The press is reported once, when the button goes down, while the hold lasts as long as the
    // button, also when the mouse moves.
    EXPECT_FALSE(seen.back().pressed);
    EXPECT_TRUE(seen.back().held);
    h.mouse_button(false);
    h.run_frame(frame);
    EXPECT_TRUE(seen.back().released);
    EXPECT_FALSE(seen.back().held);
    // Pressed elsewhere and let go over it: no release of the item.
    h.mouse_move(ImVec2(pos.x + 300, pos.y + 200));
    // This point is 300 right and 200 down from the corner, well outside the item, so the item
    // never takes the press.
    h.mouse_button(true);
    h.run_frame(frame);
    h.mouse_move(ImVec2(pos.x + 50, pos.y + 25));
    h.run_frame(frame);
    h.mouse_button(false);
    h.run_frame(frame);
    EXPECT_FALSE(seen.back().released);
    EXPECT_FALSE(seen.back().pressed);
}

TEST(Widgets, IdsOfDataDependOnTheScopeAndTheBytes) {
    gui::Harness h;
    const int a[] = {1, 2, 3};
    // Differs from a in the last element only, so an id that left out the end of the data would
    // fail.
    const int b[] = {1, 2, 4};
    ImGuiID in_a = 0;
    ImGuiID again = 0;
    ImGuiID other = 0;
    ImGuiID scoped = 0;
    in_window(h, [&] {
        in_a = gui::id_of_data(a, sizeof a);
        again = gui::id_of_data(a, sizeof a);
        other = gui::id_of_data(b, sizeof b);
        // ImGui seeds ids with the id stack, so the same bytes under a pushed scope must give
        // another id.
        ImGui::PushID("scope");
        scoped = gui::id_of_data(a, sizeof a);
        ImGui::PopID();
    });
    // ImGui uses 0 for no item, so an id of data must not be 0.
    EXPECT_NE(in_a, 0u);
    EXPECT_EQ(in_a, again);
    EXPECT_NE(in_a, other);
    EXPECT_NE(in_a, scoped);
}

TEST(Widgets, TheActiveTextFieldCanBeSelectedWholeAndLeft) {
    gui::Harness h;
    char text[32] = "some words";
    ImGuiID field = 0;
    ImGuiID active = 0;
    bool selected = false;
    bool select_all = false;
    bool clear = false;
    bool focus = true;
    auto frame = [&] {
        field = ImGui::GetID("##field");
        if (select_all) {
            selected = gui::select_all_text(field);
        }
        if (clear) {
            gui::clear_active_id();
        }
        // The focus is asked for once; asked for in each frame, it would come back after
        // clear_active_id and the last check would fail.
        if (std::exchange(focus, false)) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("##field", text, sizeof text);
        active = gui::active_id();
    };
    // Not being edited: nothing to select.
    select_all = true;
    // The field isn't drawn in this frame, only its id is taken, in the same window and so the
    // same as in the later frames.
    in_window(h, [&] {
        field = ImGui::GetID("##field");
        selected = gui::select_all_text(field);
    });
    EXPECT_FALSE(selected);
    select_all = false;
    in_window(h, frame);
    // A keyboard focus asked for in one frame is given to the field in the next, hence the second
    // frame.
    in_window(h, frame);
    EXPECT_EQ(active, field);
    select_all = true;
    in_window(h, frame);
    EXPECT_TRUE(selected);
    // Typing replaces the whole selected text.
    select_all = false;
    h.type("x");
    in_window(h, frame);
    // Had the selection not covered everything, some of the old words would be left around the x.
    EXPECT_STREQ(text, "x");
    clear = true;
    in_window(h, frame);
    clear = false;
    // One more frame without clearing shows that the field stays left, with its text kept.
    in_window(h, frame);
    EXPECT_EQ(active, 0u);
    EXPECT_STREQ(text, "x");
}

TEST(Inspect, WindowsAreFoundByNameAndChildWindowsByTheirOwn) {
    gui::Harness h;
    std::optional<gui::WindowState> top;
    std::optional<gui::WindowState> child;
    std::optional<gui::WindowState> none;
    auto draw = [&] {
        ImGui::BeginChild("##scroll-area", ImVec2(200, 100));
        ImGui::Dummy(ImVec2(10, 1000));
        ImGui::EndChild();
    };
    in_window(h, draw);
    in_window(h, [&] {
        draw();
        top = gui::find_window(WINDOW);
        // ImGui's full name of a child window also holds the parent's name and an id; here the
        // child is looked up by the label given to BeginChild alone.
        child = gui::find_window("##scroll-area");
        none = gui::find_window("##nowhere");
    });
    ASSERT_TRUE(top);
    ASSERT_TRUE(child);
    EXPECT_FALSE(none);
    EXPECT_TRUE(top->shown);
    EXPECT_FLOAT_EQ(top->size.x, 600);
    EXPECT_FLOAT_EQ(child->size.y, 100);
    // Content of 1000 in a child of 100 leaves about 900 to scroll; the bound allows for padding.
    EXPECT_GT(child->scroll_max_y, 800);
    EXPECT_FLOAT_EQ(child->scroll_y, 0);

    // Scrolled from outside before it is drawn, it shows the place in the next frame.
    in_window(h, [&] {
        // The id comes from the earlier lookup, and 300 lies below the scroll maximum checked
        // above, so it isn't clamped.
        gui::scroll_window_to(child->id, 300);
        draw();
    });
    in_window(h, [&] {
        draw();
        child = gui::find_window("##scroll-area");
    });
    EXPECT_FLOAT_EQ(child->scroll_y, 300);
}

TEST(Inspect, TheHoveredWidgetIsNamedByItsIdInItsScope) {
    gui::Harness h;
    ImGuiID hovered = 0;
    ImVec2 button;
    in_window(h, [&] {
        button = ImGui::GetCursorScreenPos();
        ImGui::Button("press##the-button");
    });
    h.mouse_move(ImVec2(button.x + 5, button.y + 5));
    // Two frames let the new mouse position take effect; the value from the last one counts.
    for (int i = 0; i < 2; ++i) {
        in_window(h, [&] {
            ImGui::Button("press##the-button");
            hovered = gui::hovered_id();
        });
    }
    const std::optional<gui::WindowState> window = [&] {
        std::optional<gui::WindowState> w;
        in_window(h, [&] { w = gui::find_window(WINDOW); });
        return w;
    }();
    ASSERT_TRUE(window);
    // The id is hashed from the whole label, with the window's id as the seed; the same label with
    // the seed 0 must give another id.
    EXPECT_EQ(hovered, gui::id_in(window->id, "press##the-button"));
    EXPECT_NE(hovered, gui::id_in(0, "press##the-button"));
}

TEST(Inspect, AnOpenPopupIsSeen) {
    gui::Harness h;
    bool open = false;
    // Starts as true, so that the false expected below can only come from popup_open.
    bool other_open = true;
    ImGuiID popup = 0;
    in_window(h, [&] {
        // Taken in the same window scope as OpenPopup, so both mean the same id.
        popup = ImGui::GetID("menu");
        ImGui::OpenPopup("menu");
    });
    in_window(h, [&] {
        if (ImGui::BeginPopup("menu")) {
            ImGui::EndPopup();
        }
        // Asked after EndPopup, when the window is the current scope again and GetID below hashes
        // within it.
        open = gui::popup_open(popup);
        other_open = gui::popup_open(ImGui::GetID("another"));
    });
    EXPECT_TRUE(open);
    EXPECT_FALSE(other_open);
}

} // namespace
