// The input pass's own work, around the commands: block maps, focus, which events count, the drag
// beyond the text and the repair of positions. The commands themselves are tested with the
// editing bridge's model.

#include "editor_test_support.hpp"
#include "gui/harness.hpp"
#include "richedit/frame_port.hpp"

#include <gtest/gtest.h>

namespace {

using namespace editor_test;
using richedit::editor::handle_input;

EditorPosition at(std::size_t block, std::size_t offset) {
    return {{block}, offset};
}

struct Pass {
    FakeModel model{{{{0}, "abcdef"}, {{1}, "ghijkl"}}};
    EditorState state;
    FakePort port;

    void run(std::vector<gui::InputEvent> events = {}) {
        handle_input(state, std::span<const gui::InputEvent>(events), port, model);
    }
};

TEST(InputPass, TurnsTheBlockMapsOver) {
    Pass p;
    p.state.recording[{0}] = lay_out({"abcdef"}, {0, 0}, 0);
    p.state.blocks[{1}] = lay_out({"ghijkl"}, {0, 40}, 0);
    p.state.painting_inside = true;
    p.run();
    EXPECT_EQ(p.state.blocks.size(), 1u);
    EXPECT_TRUE(p.state.blocks.contains({0}));
    EXPECT_TRUE(p.state.recording.empty());
    EXPECT_FALSE(p.state.painting_inside);
    EXPECT_EQ(p.state.page_height, 400.0f);
    EXPECT_EQ(p.port.sensed, 1);
}

TEST(InputPass, NothingIsHandledWithoutTheFocus) {
    Pass p;
    p.port.focused = false;
    p.state.selection = EditorSelection{at(0, 1), at(0, 1)};
    p.state.dragging = true;
    p.port.pointer_at = text::Vec2{10, 900};
    p.run({key(SDLK_RIGHT)});
    EXPECT_EQ(p.state.selection->cursor, at(0, 1));
    EXPECT_FALSE(p.state.dragging); // a drag in progress is cancelled
    EXPECT_TRUE(p.port.scrolled.empty());
    EXPECT_EQ(p.state.input_time, 0.0);

    // A request for the focus (a toolbar click, undo) takes it, then asks for the scroll.
    p.state.reveal = RevealRequest::TakeFocus;
    p.run({key(SDLK_RIGHT)});
    EXPECT_EQ(p.port.focus_requests, 1);
    EXPECT_EQ(p.state.selection->cursor, at(0, 2));
    EXPECT_EQ(p.state.reveal, RevealRequest::ScrollToCursor);
}

TEST(InputPass, KeysActOnPressWithASelectionAndCount) {
    Pass p;
    p.run({key(SDLK_RIGHT)});
    EXPECT_FALSE(p.state.selection); // keys need a cursor
    EXPECT_EQ(p.state.input_time, 0.0);

    p.state.selection = EditorSelection{at(0, 1), at(0, 1)};
    gui::InputEvent release = key(SDLK_RIGHT);
    release.pressed = false;
    gui::InputEvent repeat = key(SDLK_RIGHT);
    repeat.repeat = true;
    p.run({release});
    EXPECT_EQ(p.state.selection->cursor, at(0, 1));
    EXPECT_EQ(p.state.reveal, RevealRequest::Idle);
    p.run({key(SDLK_RIGHT), repeat, key(SDLK_RIGHT, SHIFT)}); // held keys repeat
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 3), at(0, 4)}));
    EXPECT_EQ(p.state.input_time, 10.0);
    EXPECT_EQ(p.state.reveal, RevealRequest::ScrollToCursor);

    // Keys that do nothing here leave the time and the scroll alone.
    p.state.reveal = RevealRequest::Idle;
    p.port.now = 20.0;
    p.run({key(SDLK_ESCAPE), key(SDLK_INSERT), key(SDLK_SPACE), key(SDLK_TAB, ALT),
           key(SDLK_TAB, CTRL), key(SDLK_x), event(gui::EventKind::Text, "\n")});
    EXPECT_EQ(p.state.input_time, 10.0);
    EXPECT_EQ(p.state.reveal, RevealRequest::Idle);
    // Ctrl+Home, Ctrl+Shift+End, Ctrl+A, word steps with Ctrl or Alt.
    p.run({key(SDLK_HOME, CTRL)});
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 0), at(0, 0)}));
    p.run({key(SDLK_END, CTRL_SHIFT)});
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 0), at(1, 6)}));
    p.run({key(SDLK_HOME), key(SDLK_LEFT, ALT)});
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 6), at(0, 6)}));
    p.run({key(SDLK_a, CTRL)});
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 0), at(1, 6)}));
}

// Ctrl+A leaves the view where it is, even after a move in the same frame asked for a scroll;
// a move after it scrolls again.
TEST(InputPass, SelectAllKeepsTheView) {
    Pass p;
    p.state.selection = EditorSelection{at(0, 1), at(0, 1)};
    p.run({key(SDLK_a, CTRL)});
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 0), at(1, 6)}));
    EXPECT_EQ(p.state.reveal, RevealRequest::Idle);
    EXPECT_EQ(p.state.input_time, 10.0);
    p.run({key(SDLK_RIGHT), key(SDLK_a, CTRL)});
    EXPECT_EQ(p.state.reveal, RevealRequest::Idle);
    p.run({key(SDLK_a, CTRL), key(SDLK_LEFT)});
    EXPECT_EQ(p.state.reveal, RevealRequest::ScrollToCursor);
}

// A format put on a selection moves no text, so the view stays: after select all the cursor is at
// the document's end. A move in the same frame after it still scrolls; the toolbar's way in takes
// the focus without scrolling.
TEST(InputPass, AFormatOnASelectionKeepsTheView) {
    Pass p;
    p.state.selection = EditorSelection{at(0, 1), at(0, 1)};
    p.run({key(SDLK_a, CTRL), key(SDLK_b, CTRL)});
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 0), at(1, 6)}));
    EXPECT_NE(p.state.reveal, RevealRequest::ScrollToCursor);
    p.run({key(SDLK_i, CTRL)});
    EXPECT_NE(p.state.reveal, RevealRequest::ScrollToCursor);
    p.run({});
    EXPECT_EQ(p.state.reveal, RevealRequest::Idle);
    p.run({key(SDLK_u, CTRL), key(SDLK_LEFT)});
    EXPECT_EQ(p.state.reveal, RevealRequest::ScrollToCursor);

    p.state.reveal = RevealRequest::Idle;
    p.state.selection = EditorSelection{at(0, 0), at(1, 6)};
    richedit::editor::toggle_format(p.state, p.model, richedit::CharFormat::Bold);
    EXPECT_EQ(p.state.reveal, RevealRequest::TakeFocusInPlace);
    p.run({});
    EXPECT_EQ(p.state.reveal, RevealRequest::Idle);
}

TEST(InputPass, DragBeyondTheViewScrolls) {
    struct Case {
        float y;
        float scrolled; // 0: none
    };
    const Case cases[] = {
        {200, 0}, {450, 10}, {405, 2}, {1000, 30}, {-100, -20}, {-1, -2}, {400, 0}, {0, 0},
    };
    for (const Case& c : cases) {
        Pass p;
        p.state.dragging = true;
        p.port.pointer_at = text::Vec2{10, c.y};
        p.run();
        if (c.scrolled == 0) {
            EXPECT_TRUE(p.port.scrolled.empty()) << c.y;
            EXPECT_EQ(p.port.repaints, 0) << c.y;
        } else {
            ASSERT_EQ(p.port.scrolled.size(), 1u) << c.y;
            EXPECT_FLOAT_EQ(p.port.scrolled[0], c.scrolled) << c.y;
            EXPECT_EQ(p.port.repaints, 1) << c.y;
        }
    }
    Pass idle;
    idle.port.pointer_at = text::Vec2{10, 900};
    idle.run();
    EXPECT_TRUE(idle.port.scrolled.empty());
}

TEST(InputPass, DragBeyondTheFirstOrLastBlockMovesTheCursorThere) {
    Pass p;
    p.state.selection = EditorSelection{at(0, 2), at(0, 3)};
    p.state.dragging = true;
    auto frame = [&](float y) {
        p.state.recording[{1}] = lay_out({"ghijkl"}, {0, 140}, 1);
        p.state.recording[{0}] = lay_out({"abcdef"}, {0, 100}, 0);
        p.port.pointer_at = text::Vec2{10, y};
        p.run();
    };
    frame(300);
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 2), at(1, 6)}));
    frame(50);
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 2), at(0, 0)}));
    frame(110); // over the text: the layout moves the cursor, not the pass
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 2), at(0, 0)}));
}

TEST(InputPass, PositionsAreRepairedAfterTheDocumentChanged) {
    Pass p;
    p.model.blocks = {{{0}, "abc"}, {{1}, "de"}};
    p.state.selection = EditorSelection{at(0, 10), at(1, 10)};
    p.run();
    EXPECT_EQ(*p.state.selection, (EditorSelection{at(0, 3), at(1, 2)}));
    p.state.selection = EditorSelection{at(0, 1), at(5, 0)};
    p.run();
    EXPECT_FALSE(p.state.selection);
    p.state.selection = EditorSelection{at(5, 0), at(0, 1)};
    p.run();
    EXPECT_FALSE(p.state.selection);
}

TEST(FramePort, TheScrollAreaOfAFrame) {
    gui::Harness harness(ImVec2(800, 600));
    Pass p;
    p.state.selection = EditorSelection{at(0, 1), at(0, 1)};
    p.state.reveal = RevealRequest::TakeFocus;
    auto frame = [&](std::vector<gui::InputEvent> events, float* scroll = nullptr) {
        harness.run_frame([&](gui::Frame& f) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("page");
            ImGui::SetCursorPos(ImVec2(20, 30));
            ImGui::BeginChild("area", ImVec2(300, 200));
            ImGui::Dummy(ImVec2(10, 2000));
            if (scroll != nullptr) {
                *scroll = ImGui::GetScrollY();
            }
            richedit::FramePort port(f);
            const text::Rect visible = port.visible_rect();
            EXPECT_NEAR(visible.height(), 200.0f, 1.0f);
            EXPECT_GT(visible.min.y, 20.0f);
            handle_input(p.state, std::span<const gui::InputEvent>(events), port, p.model);
            ImGui::EndChild();
            ImGui::End();
        });
    };
    frame({key(SDLK_RIGHT)});
    EXPECT_EQ(p.state.selection->cursor, at(0, 2)); // the focus was taken
    EXPECT_EQ(p.state.page_height, 200.0f);
    EXPECT_EQ(p.state.input_time, ImGui::GetTime());
    // A drag below the area scrolls it.
    p.state.dragging = true;
    harness.mouse_move(ImVec2(50, 600));
    frame({});
    float scroll = 0;
    frame({}, &scroll);
    EXPECT_GT(scroll, 0.0f);
    // Escape ends the focus: the next keys are not the editor's.
    p.state.dragging = false;
    frame({key(SDLK_ESCAPE)});
    harness.press(SDLK_ESCAPE);
    frame({});
    frame({key(SDLK_RIGHT)});
    EXPECT_EQ(p.state.selection->cursor, at(0, 2));
}

} // namespace
