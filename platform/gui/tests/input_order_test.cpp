// Input that arrives faster than frames are drawn reaches ImGui as it came: every press, in
// order, and after a change of the keyboard focus only once the focus has arrived.

#include "gui/harness.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace {

constexpr gui::Modifiers CTRL{true, false, false};

// Two text fields; the first takes the focus at the start and again after Enter (as the find
// bar's fields do), Ctrl+J sends the focus to the second.
struct TwoFields {
    char first[64] = "";
    char second[64] = "";
    int enters = 0;
    bool focus_first = true;
    bool focus_second = false;

    void frame(gui::Frame& f) {
        if (f.consume_shortcut(CTRL, SDLK_j)) {
            focus_second = true;
        }
        ImGui::Begin("fields");
        if (std::exchange(focus_first, false)) {
            ImGui::SetKeyboardFocusHere();
        }
        if (ImGui::InputText("##first", first, sizeof first,
                             ImGuiInputTextFlags_EnterReturnsTrue)) {
            ++enters;
            focus_first = true;
        }
        if (std::exchange(focus_second, false)) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("##second", second, sizeof second);
        ImGui::End();
    }
};

TEST(InputOrder, EveryKeyReachesItsFieldInOrder) {
    struct Case {
        const char* name;
        const char* first_before;
        std::function<void(gui::Harness&)> input;
        const char* first;
        const char* second;
        int enters;
    };
    const Case cases[] = {
        {"a press released within the frame", "ab", [](gui::Harness& h) { h.press(SDLK_RETURN); },
         "ab", "", 1},
        {"one key twice", "abc",
         [](gui::Harness& h) {
             h.press(SDLK_BACKSPACE);
             h.press(SDLK_BACKSPACE);
         },
         "a", "", 0},
        {"a key, then text", "ab",
         [](gui::Harness& h) {
             h.press(SDLK_BACKSPACE);
             h.type("c");
         },
         "ac", "", 0},
        {"text after a shortcut that moves the focus", "ab",
         [](gui::Harness& h) {
             h.press(SDLK_j, CTRL);
             h.key_up(SDLK_LCTRL);
             h.type("xy");
         },
         "ab", "xy", 0},
        {"text after Enter, once the field has the focus back", "ab",
         [](gui::Harness& h) {
             h.press(SDLK_RETURN);
             h.type("c");
             h.press(SDLK_RETURN);
         },
         "abc", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::Harness h;
        TwoFields fields;
        auto frame = [&](gui::Frame& f) { fields.frame(f); };
        for (int i = 0; i < 3; ++i) {
            h.run_frame(frame);
        }
        h.type(c.first_before);
        h.run_frame(frame);
        ASSERT_STREQ(fields.first, c.first_before);
        c.input(h);
        h.run_frame(frame);
        EXPECT_STREQ(fields.first, c.first);
        EXPECT_STREQ(fields.second, c.second);
        EXPECT_EQ(fields.enters, c.enters);
    }
}

// A widget that asks for the focus in every frame does not hold the input back for ever.
TEST(InputOrder, AFocusAskedForInEveryFrameDelaysInputOnlyAFewFrames) {
    gui::Harness h;
    char text[64] = "";
    int frames = 0;
    auto frame = [&](gui::Frame&) {
        ++frames;
        ImGui::Begin("field");
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", text, sizeof text);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) {
        h.run_frame(frame);
    }
    frames = 0;
    h.type("x");
    h.run_frame(frame);
    EXPECT_LE(frames, 6);
    EXPECT_STREQ(text, "x");
}

} // namespace
