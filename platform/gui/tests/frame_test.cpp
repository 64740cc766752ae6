/*
 * Drives the frame layer through a harness that queues keys, text, clicks and close requests and
 * then runs a draw function on them. The first tests check how a frame shares its input with
 * ImGui: shortcuts, Escape, closing, activations, the clipboard and dropped input. The focus tests
 * follow a claim that a widget has to renew frame by frame. The rest covers textures, requests
 * from another thread, panel layout, fonts, large draw lists and the colours of both themes,
 * mostly by reading ImGui's state or draw data afterwards.
 */
#include "gui/harness.hpp"
#include "gui/panels.hpp"

#include <SDL_scancode.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using gui::Harness;
using gui::Modifiers;

// The flags stand for Ctrl, Shift and Alt, in that order.
constexpr Modifiers ctrl{true, false, false};
constexpr Modifiers ctrl_shift{true, true, false};

// A press of `key`, as the window gives it.
gui::InputEvent press_of(gui::Key key, Modifiers modifiers) {
    // Kind and pressed state keep the defaults of InputEvent, which consume_shortcut takes as a
    // key press.
    gui::InputEvent press;
    press.key = key;
    press.modifiers = modifiers;
    return press;
}

TEST(Frame, ConsumingRemovesEveryMatchingPressOnce) {
    gui::Services services;
    gui::KeyMask mask;
    gui::FocusClaim focus;
    // Built by hand, without the harness, so that two equal presses are sure to lie in one frame.
    // The first call must take both, or one key repeat would run a command twice.
    gui::Frame f(std::make_shared<gui::SharedContext>(), services, mask, focus,
                 {press_of(SDLK_z, ctrl), press_of(SDLK_z, ctrl)}, false, 1.0f);
    EXPECT_TRUE(f.consume_shortcut(ctrl, SDLK_z));
    EXPECT_FALSE(f.consume_shortcut(ctrl, SDLK_z));
    EXPECT_TRUE(f.events().empty());
}

TEST(Frame, ShortcutMatchingTable) {
    struct Case {
        Modifiers pressed;
        Modifiers shortcut;
        bool matches;
    };
    const Case cases[] = {
        {ctrl, ctrl, true},
        {ctrl_shift, ctrl, true},   // an unnamed Shift is ignored
        {ctrl, ctrl_shift, false},  // a named Shift must be held
        {Modifiers{}, ctrl, false}, // Ctrl state must be equal
        {ctrl, Modifiers{}, false},
        {Modifiers{false, true, false}, Modifiers{false, true, false}, true},
        {Modifiers{true, false, true}, ctrl, true}, // an unnamed Alt is ignored
    };
    for (const Case& c : cases) {
        // A new harness for each row keeps a press that did not match from reaching the next one.
        Harness h;
        h.press(SDLK_s, c.pressed);
        bool got = false;
        // The result is latched: should run_frame call the lambda more than once, a later call
        // that finds no press must not reset it.
        h.run_frame([&](gui::Frame& f) { got = f.consume_shortcut(c.shortcut, SDLK_s) || got; });
        EXPECT_EQ(got, c.matches) << c.pressed.ctrl << c.pressed.shift << c.pressed.alt << " vs "
                                  << c.shortcut.ctrl << c.shortcut.shift << c.shortcut.alt;
    }
}

TEST(Frame, ShiftVariantConsumedFirstHidesThePlainOne) {
    Harness h;
    h.press(SDLK_z, ctrl_shift);
    bool redo = false;
    bool undo = false;
    h.run_frame([&](gui::Frame& f) {
        // The order matters. A shortcut that does not name Shift also matches with Shift held, so
        // asking for Ctrl+Z first would take the press meant for Ctrl+Shift+Z.
        redo = f.consume_shortcut(ctrl_shift, SDLK_z) || redo;
        undo = f.consume_shortcut(ctrl, SDLK_z) || undo;
    });
    EXPECT_TRUE(redo);
    EXPECT_FALSE(undo);
}

TEST(Frame, ConsumedHeldKeyStaysHiddenFromImGuiUntilReleased) {
    Harness h;
    // Only the key going down is queued, so the key is still held in the next frame, where ImGui
    // must not see it either.
    h.key_down(SDLK_z, ctrl);
    h.run_frame([&](gui::Frame& f) {
        EXPECT_TRUE(f.consume_shortcut(ctrl, SDLK_z));
        EXPECT_FALSE(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z)));
    });
    h.run_frame(
        [&](gui::Frame&) { EXPECT_FALSE(ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Z))); });
    // The release ends the hiding; the press after it is a new one that nobody consumes, so ImGui
    // gets it.
    h.key_up(SDLK_z, ctrl);
    h.run_frame([](gui::Frame&) {});
    h.key_down(SDLK_z, ctrl);
    h.run_frame(
        [&](gui::Frame&) { EXPECT_TRUE(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z))); });
}

TEST(Frame, KeyPressedReadsWithoutConsuming) {
    Harness h;
    h.press(SDLK_RETURN);
    int pressed = 0;
    h.run_frame([&](gui::Frame& f) {
        if (f.key_pressed(SDLK_RETURN)) {
            ++pressed;
            // Asking a second time in the same frame still finds the press, unlike after
            // consume_shortcut.
            EXPECT_TRUE(f.key_pressed(SDLK_RETURN));
        }
        EXPECT_FALSE(f.key_pressed(SDLK_ESCAPE));
    });
    EXPECT_EQ(pressed, 1);
}

TEST(Frame, EscapeNeverRevertsATextField) {
    Harness h;
    std::string text = "before";
    char buffer[64] = "before";
    auto field = [&](gui::Frame&) {
        ImGui::Begin("w");
        // Asked for in each frame, so the field keeps the focus throughout. The request takes
        // effect a frame later, which is why two frames run before the typing.
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##f", buffer, sizeof buffer);
        ImGui::End();
    };
    h.run_frame(field);
    h.run_frame(field);
    h.type("X");
    h.run_frame(field);
    h.run_frame(field);
    // Only a change is required here, as the result depends on whether the focus selected the old
    // text. What the field then holds is the value Escape must leave alone.
    EXPECT_NE(std::string(buffer), "before");
    std::string typed = buffer;
    // ImGui's own text field puts back its initial text on Escape. The key must therefore reach
    // the frame's events but not ImGui.
    h.key_down(SDLK_ESCAPE);
    bool seen = false;
    h.run_frame([&](gui::Frame& f) {
        seen = f.key_pressed(SDLK_ESCAPE);
        field(f);
    });
    h.key_up(SDLK_ESCAPE);
    h.run_frame(field);
    EXPECT_TRUE(seen);
    EXPECT_EQ(std::string(buffer), typed);
}

TEST(Frame, CloseRequestAndCancel) {
    Harness h;
    h.request_close();
    h.run_frame([](gui::Frame& f) {
        ASSERT_TRUE(f.close_requested());
        // A cancel in the frame that sees the request keeps the window open.
        f.cancel_close();
    });
    EXPECT_FALSE(h.window_closed);
    // send_close does not close at once: the next frame sees an ordinary close request and could
    // still cancel it. As that one does not, the window closes after it.
    h.run_frame([](gui::Frame& f) { f.send_close(); });
    EXPECT_FALSE(h.window_closed);
    h.run_frame([](gui::Frame& f) { EXPECT_TRUE(f.close_requested()); });
    EXPECT_TRUE(h.window_closed);
}

TEST(Frame, DescribesItselfAndTakesActivationsOnlyWhenAskedTo) {
    constexpr a11y::NodeId BUTTON = 42;
    int pressed = 0;
    auto draw = [&](gui::Frame& f) {
        f.set_title("Demo — qelt");
        // Null while accessibility is off, so a widget must check before it adds a node.
        if (a11y::TreeBuilder* tree = f.accessibility()) {
            tree->add({.id = BUTTON, .role = a11y::Role::PushButton, .name = "Close"});
        }
        if (f.activated(BUTTON)) {
            ++pressed;
        }
    };
    Harness h;
    h.run_frame([&](gui::Frame& f) {
        EXPECT_EQ(f.accessibility(), nullptr);
        // The same drawing code has to work with accessibility off, where activated() finds
        // nothing.
        draw(f);
    });
    EXPECT_FALSE(h.accessibility);

    h.enable_accessibility();
    h.run_frame(draw);
    auto tree = h.accessibility->latest();
    // The frame adds the first node itself, named after the title and as large as the harness
    // window, 1000 by 760; the button follows.
    ASSERT_EQ(tree->widgets.size(), 2u);
    EXPECT_EQ(tree->widgets[0].name, "Demo — qelt");
    EXPECT_EQ(tree->widgets[0].bounds, (a11y::Rect{0, 0, 1000, 760}));
    EXPECT_EQ(tree->widgets[1].name, "Close");
    EXPECT_EQ(pressed, 0);

    h.activate(BUTTON);
    h.run_frame(draw);
    EXPECT_EQ(pressed, 1);
    // An activation lasts for one frame, so the count stays at 1.
    h.run_frame(draw);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(h.accessibility->latest(), tree); // nothing changed, nothing handed over
}

TEST(Frame, ClipboardKeysBecomeClipboardEvents) {
    Harness h;
    h.clipboard = "pasted";
    h.press(SDLK_v, ctrl);
    std::vector<gui::InputEvent> first;
    h.run_frame([&](gui::Frame& f) {
        // Keeps the events of the first call that has some, and copies in that same call. The
        // paste still carries the old clipboard text because it was read before the copy replaced
        // it.
        if (first.empty()) {
            first = f.events();
            EXPECT_TRUE(f.copy_text("copied"));
        }
    });
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().kind, gui::EventKind::Paste);
    EXPECT_EQ(first.front().text, "pasted");
    EXPECT_EQ(h.clipboard, "copied");
    // A clipboard that refuses the text is reported, and keeps what it had.
    h.clipboard_fails = true;
    h.run_frame([](gui::Frame& f) { EXPECT_FALSE(f.copy_text("refused")); });
    EXPECT_EQ(h.clipboard, "copied");
    h.run_frame([](gui::Frame& f) { f.set_text_input_rect(ImVec2(10, 20), ImVec2(11, 38)); });
    ASSERT_TRUE(h.text_input_rect);
    EXPECT_EQ(h.text_input_rect->first.y, 20.0f);
    EXPECT_EQ(h.text_input_rect->second.y, 38.0f);
}

// A frame that a dialog held up drops what waits after it (it was typed for the dialog): no
// press, text or paste reaches a later frame, but the releases do, so no key stays held.
TEST(Frame, InputWaitingAfterADialogIsDropped) {
    Harness h;
    h.clipboard = "pasted";
    // Queues Ctrl+Shift+S and, behind it, more keys, a paste and text. Shift and Ctrl are released
    // only after the shortcut's press, so both would stay held in ImGui if the releases were
    // dropped along with the rest.
    h.key_down(SDLK_LCTRL, ctrl);
    h.key_down(SDLK_LSHIFT, ctrl_shift);
    h.key_down(SDLK_s, ctrl_shift);
    h.key_up(SDLK_s, ctrl_shift);
    h.key_up(SDLK_LSHIFT, ctrl);
    h.press(SDLK_a, ctrl);
    h.press(SDLK_v, ctrl);
    h.key_up(SDLK_LCTRL);
    h.type("Gone");
    h.press(SDLK_RETURN);
    int dialogs = 0;
    std::vector<gui::InputEvent> after;
    h.run_frame([&](gui::Frame& f) {
        if (f.consume_shortcut(ctrl_shift, SDLK_s)) {
            ++dialogs;
            f.drop_waiting_input();
            // Returns without collecting, so `after` holds only what other calls of the lambda
            // receive.
            return;
        }
        after.insert(after.end(), f.events().begin(), f.events().end());
    });
    EXPECT_EQ(dialogs, 1);
    for (const gui::InputEvent& e : after) {
        // A release has the kind KeyPress too, with `pressed` false. Text or a paste would fail on
        // the kind, a key going down on the flag.
        EXPECT_EQ(e.kind, gui::EventKind::KeyPress);
        EXPECT_FALSE(e.pressed) << e.key;
    }
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
    EXPECT_FALSE(ImGui::GetIO().KeyShift);
    // What comes after the dialog reaches the frames again.
    h.type("kept");
    std::string typed;
    h.run_frame([&](gui::Frame& f) {
        for (const gui::InputEvent& e : f.events()) {
            typed += e.text;
        }
    });
    EXPECT_EQ(typed, "kept");
}

constexpr ImGuiID EDITOR = 42;

// A text field that asks for the keyboard focus while `focus` is set.
struct Field {
    char buffer[32] = "";
    bool focus = false;
    ImGuiID id = 0;
    void operator()() {
        ImGui::Begin("w");
        if (focus) {
            ImGui::SetKeyboardFocusHere();
        }
        // Computed inside the window, under the same id stack as the InputText below, so both get
        // the same id. It is zero until the first draw.
        id = ImGui::GetID("##f");
        ImGui::InputText("##f", buffer, sizeof buffer);
        ImGui::End();
    }
};

// A frame in which the editor is there (renewing its claim), with `more` drawn after it; the
// keyboard focus at the frame's end.
ImGuiID editor_frame(
    Harness& h, const std::function<void()>& more = [] {}) {
    ImGuiID seen = 0;
    h.run_frame([&](gui::Frame& f) {
        // The claim is renewed before `more` runs and the focus is read last, so whatever `more`
        // does to the focus in this frame can show in the result.
        f.keep_keyboard_focus(EDITOR);
        more();
        seen = f.keyboard_focus();
    });
    return seen;
}

TEST(FocusClaim, LastsWhileRenewedEveryFrame) {
    Harness h;
    ImGuiID seen = 0;
    h.run_frame([&](gui::Frame& f) {
        f.claim_keyboard_focus(EDITOR);
        seen = f.keyboard_focus();
    });
    // The claim already holds in the frame that makes it.
    EXPECT_EQ(seen, EDITOR);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(editor_frame(h), EDITOR);
    }
    // A frame without the widget (editing switched off): the claim ends after it.
    h.run_frame([&](gui::Frame& f) { seen = f.keyboard_focus(); });
    // The frame that fails to renew still reports the claim, which ends with it. In the next one
    // keep_keyboard_focus finds nothing to renew and does not claim anew, so the focus is 0.
    EXPECT_EQ(seen, EDITOR);
    EXPECT_EQ(editor_frame(h), 0u);
}

TEST(FocusClaim, EscapeATextFieldOrAModalEndsIt) {
    auto claimed = [](Harness& h) {
        h.run_frame([](gui::Frame& f) { f.claim_keyboard_focus(EDITOR); });
    };
    {
        Harness h;
        claimed(h);
        h.press(SDLK_ESCAPE);
        // The editor does try to renew its claim in this frame, but Escape has ended it.
        EXPECT_EQ(editor_frame(h), 0u);
    }
    {
        Harness h;
        claimed(h);
        Field field;
        field.focus = true;
        editor_frame(h, std::ref(field)); // the field takes the focus in the frame after asking
        // The field must keep the focus although the editor goes on calling keep_keyboard_focus
        // before it.
        EXPECT_EQ(editor_frame(h, std::ref(field)), field.id);
        EXPECT_NE(field.id, 0u);
        // The field gone, the claim does not come back.
        editor_frame(h);
        EXPECT_EQ(editor_frame(h), 0u);
    }
    {
        Harness h;
        claimed(h);
        editor_frame(h, [] {
            // The modal is drawn in this one frame only. That is enough: the next frame has no
            // modal, and still the claim is gone.
            ImGui::OpenPopup("question");
            if (ImGui::BeginPopupModal("question")) {
                ImGui::EndPopup();
            }
        });
        EXPECT_EQ(editor_frame(h), 0u);
    }
}

TEST(FocusClaim, TakesTheFocusFromATextFieldAndKeepsTabAndArrowsFromImGui) {
    Harness h;
    Field field;
    field.focus = true;
    h.run_frame([&](gui::Frame&) { field(); });
    // Otherwise the field would ask again in each frame and compete with the claim made below.
    field.focus = false;
    ImGuiID seen = 0;
    h.run_frame([&](gui::Frame& f) {
        field();
        seen = f.keyboard_focus();
    });
    // Without the focus in the field first, the claim would have nothing to take it from and the
    // rest would prove little.
    ASSERT_EQ(seen, field.id);
    h.run_frame([&](gui::Frame& f) {
        field();
        f.claim_keyboard_focus(EDITOR);
    });
    h.run_frame([&](gui::Frame& f) {
        field();
        f.keep_keyboard_focus(EDITOR);
        seen = f.keyboard_focus();
    });
    EXPECT_EQ(seen, EDITOR);

    const std::pair<SDL_Keycode, int> keys[] = {{SDLK_TAB, SDL_SCANCODE_TAB},
                                                {SDLK_LEFT, SDL_SCANCODE_LEFT},
                                                {SDLK_DOWN, SDL_SCANCODE_DOWN}};
    // These are the keys ImGui would use to move between widgets or inside a field. While the
    // claim lasts, the frame's events carry them and ImGui's key state does not.
    for (auto [key, index] : keys) {
        // Both start as the opposite of what is expected, so a lambda that did not run would fail
        // the checks.
        bool imgui_saw = true;
        bool event_seen = false;
        h.key_down(key);
        h.run_frame([&](gui::Frame& f) {
            f.keep_keyboard_focus(EDITOR);
            imgui_saw = ImGui::IsKeyDown(index);
            event_seen = f.key_pressed(key);
        });
        h.key_up(key);
        // This frame takes in the release and renews the claim; left out, the claim would lapse
        // before the next key.
        h.run_frame([&](gui::Frame& f) { f.keep_keyboard_focus(EDITOR); });
        EXPECT_FALSE(imgui_saw) << key;
        EXPECT_TRUE(event_seen) << key;
    }
    // Without the claim ImGui sees them again.
    h.press(SDLK_ESCAPE);
    // Escape ends the claim here, so Tab must show in ImGui's key state again.
    h.run_frame([](gui::Frame&) {});
    bool imgui_saw = false;
    h.key_down(SDLK_TAB);
    h.run_frame([&](gui::Frame&) { imgui_saw = ImGui::IsKeyDown(SDL_SCANCODE_TAB); });
    h.key_up(SDLK_TAB);
    h.run_frame([](gui::Frame&) {});
    EXPECT_TRUE(imgui_saw);
}

TEST(Harness, MultiClicksAndModifiersOnThePointer) {
    for (int count : {1, 2, 3}) {
        Harness h;
        int most = 0;
        bool shift = false;
        h.click(
            ImVec2(50, 50),
            [&](gui::Frame&) {
                // ImGui gives the click count only in the frame of the press, so the highest value
                // over the calls is kept: 3 for a triple click.
                most = std::max(most, ImGui::GetMouseClickedCount(ImGuiMouseButton_Left));
                shift = shift || ImGui::GetIO().KeyShift;
            },
            count, Modifiers{false, true, false});
        EXPECT_EQ(most, count);
        EXPECT_TRUE(shift);
        h.run_frame([&](gui::Frame&) { shift = ImGui::GetIO().KeyShift; });
        EXPECT_FALSE(shift) << "Shift is released with the click";
    }
}

TEST(Frame, TexturesAreCheckedBeforeUpload) {
    Harness h;
    // Four bytes per pixel, 2 wide and 3 high, make 24. Read as 3 by 3 the image would need 36
    // bytes and is refused, as is a width of 0.
    std::vector<std::uint8_t> pixels(4 * 2 * 3, 255);
    h.run_frame([&](gui::Frame& f) {
        auto t = f.create_texture(pixels, 2, 3, true);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->premultiplied);
        EXPECT_FALSE(f.create_texture(pixels, 3, 3, false)); // wrong byte count
        EXPECT_FALSE(f.create_texture(pixels, 0, 3, false));
        f.paint_texture(ImGui::GetForegroundDrawList(), *t, ImVec2(0, 0), ImVec2(2, 3));
    });
}

TEST(SharedContext, ThemeAndRepaintFromAnotherThread) {
    auto shared = std::make_shared<gui::SharedContext>();
    int woken = 0;
    shared->set_waker([&] { ++woken; });
    // The thread holds its own reference to the shared state. `woken` has no lock; it is read only
    // after join, which orders the thread's writes before the read.
    std::thread t([shared] {
        shared->set_theme(gui::Theme::Light);
        shared->request_repaint();
    });
    t.join();
    EXPECT_EQ(shared->theme(), gui::Theme::Light);
    // Two calls from the thread, but one wake-up.
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(shared->take_repaint_request());
    // Taking the request also clears it, so one request causes one repaint.
    EXPECT_FALSE(shared->take_repaint_request());
}

TEST(Panels, CarveTheWindow) {
    Harness h;
    ImVec2 central_pos;
    ImVec2 central_size;
    auto frame = [&](gui::Frame&) {
        gui::begin_top_panel("top", 20);
        ImGui::TextUnformatted("menu");
        gui::end_panel();
        gui::begin_bottom_panel("bottom", 20);
        ImGui::TextUnformatted("row");
        gui::end_panel();
        gui::begin_left_panel("side", 220, 120);
        gui::end_panel();
        // The central panel comes last because it gets what the others have left over. Of the 1000
        // by 760 window, the left panel's 220 leave a width of 780, and two panels at least 20
        // high leave a height of at most 720.
        gui::begin_central_panel("central");
        central_pos = ImGui::GetWindowPos();
        central_size = ImGui::GetWindowSize();
        gui::end_panel();
    };
    h.run_frame(frame);
    h.run_frame(frame);
    EXPECT_FLOAT_EQ(central_pos.x, 220);
    EXPECT_GE(central_pos.y, 20);
    EXPECT_FLOAT_EQ(central_size.x, 780);
    EXPECT_LE(central_size.y, 760 - 40);
}

} // namespace

namespace {

TEST(Fonts, DejaVuSansWithItsBoldAndSlantedFaces) {
    gui::Harness h;
    ImGuiIO& io = ImGui::GetIO();
    // An assertion that stops the test, because the font at index 0, ImGui's default, is used
    // below.
    ASSERT_EQ(io.Fonts->Fonts.Size, 4);
    EXPECT_GT(gui::heading_font()->FontSize, gui::bold_font()->FontSize);
    EXPECT_NE(gui::bold_font(), io.Fonts->Fonts[0]);
    std::string name = io.Fonts->Fonts[0]->GetDebugName();
    EXPECT_NE(name.find("DejaVuSans.ttf"), std::string::npos) << name;
    EXPECT_NE(std::string(gui::bold_font()->GetDebugName()).find("Bold"), std::string::npos);
    ASSERT_NE(gui::italic_font(), nullptr);
    EXPECT_NE(std::string(gui::italic_font()->GetDebugName()).find("Oblique"), std::string::npos);
    EXPECT_EQ(gui::italic_font()->FontSize, io.Fonts->Fonts[0]->FontSize);
    // The glyphs the shell shows beyond ASCII.
    for (ImWchar c : {0x25CF, 0x26A0, 0x00D7, 0x2014, 0x2026, 0x00A0, 0x00E4, 0x00F6, 0x00FC,
                      0x00DF, 0x00C4, 0xFFFD}) {
        // The ordinary lookup would return the fallback glyph for a missing character and hide the
        // gap; this one returns null.
        const ImFontGlyph* glyph = io.Fonts->Fonts[0]->FindGlyphNoFallback(c);
        EXPECT_NE(glyph, nullptr) << std::hex << c;
    }
}

} // namespace

namespace {

// A long paragraph paints tens of thousands of glyph quads into one draw list.
TEST(Harness, DrawListsPastSixtyFourThousandVertices) {
    Harness h;
    int commands = 0;
    h.run_frame([&](gui::Frame&) {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        for (int i = 0; i < 20000; ++i) {
            // Each rectangle takes 4 vertices, so 20000 of them make 80000, more than a 16-bit
            // index can reach (65536). ImGui then has to start another draw command with a vertex
            // offset, hence at least two commands below.
            list->PrimReserve(6, 4);
            list->PrimRect(ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
        }
    });
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i) {
        commands += ImGui::GetDrawData()->CmdLists[i]->CmdBuffer.Size;
    }
    EXPECT_GE(commands, 2);
}

} // namespace

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. Black
// gives 0 and white 1. Alpha is ignored, so translucent colours go through blended() first.
double relative_luminance(ImVec4 colour) {
    auto channel = [](float value) {
        double v = value;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.x) + 0.7152 * channel(colour.y) + 0.0722 * channel(colour.z);
}

// The colour seen when `over` (with its alpha) is painted on an opaque `under`.
ImVec4 blended(ImVec4 over, ImVec4 under) {
    // Black with alpha 0.25 over white gives 0.75 in each channel. The result is marked opaque,
    // which holds only if `under` is.
    float a = over.w;
    return {over.x * a + under.x * (1 - a), over.y * a + under.y * (1 - a),
            over.z * a + under.z * (1 - a), 1.0f};
}

// Symmetric in its arguments, as the lighter colour goes on top. Equal colours give 1; black and
// white give 1.05 / 0.05 = 21, the highest ratio.
double contrast(ImVec4 a, ImVec4 b) {
    double la = relative_luminance(a);
    double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Menus, popups, tooltips and dialogs hide the page beneath them in both visuals: the first
// thing each of them paints is its background, fully opaque.
TEST(Theme, MenusPopupsAndDialogsHideThePageBeneath) {
    enum class Over { Menu, Tooltip, Dialog };
    struct Case {
        Over over;
        const char* owner; // the start of the covering window's name
    };
    for (gui::Theme theme : {gui::Theme::Dark, gui::Theme::Light}) {
        for (const Case& c : {Case{Over::Menu, "##Popup"}, Case{Over::Tooltip, "##Tooltip"},
                              Case{Over::Dialog, "dialog"}}) {
            SCOPED_TRACE(::testing::Message()
                         << (theme == gui::Theme::Dark ? "dark " : "light ") << c.owner);
            gui::Harness harness;
            harness.shared->set_theme(theme);
            auto frame = [&](gui::Frame&) {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::Begin("page", nullptr, ImGuiWindowFlags_MenuBar);
                if (ImGui::BeginMenuBar()) {
                    ImGui::TextUnformatted("File");
                    ImGui::EndMenuBar();
                }
                ImGui::TextUnformatted("Text of the page, beneath everything else.");
                if (c.over == Over::Menu) {
                    // Opened only when it is not open yet, so the second frame shows the same
                    // popup instead of opening it afresh. The call stands inside the page window
                    // because popup ids depend on the current window's id stack.
                    if (!ImGui::IsPopupOpen("menu")) {
                        ImGui::OpenPopup("menu");
                    }
                    if (ImGui::BeginPopup("menu")) {
                        ImGui::MenuItem("Open");
                        ImGui::EndPopup();
                    }
                }
                ImGui::End();
                if (c.over == Over::Tooltip) {
                    ImGui::SetTooltip("A tooltip");
                }
                if (c.over == Over::Dialog) {
                    // This popup is opened after End(), so its id does not belong to the page;
                    // both calls with the name must stay on this side.
                    if (!ImGui::IsPopupOpen("dialog")) {
                        ImGui::OpenPopup("dialog");
                    }
                    if (ImGui::BeginPopupModal("dialog")) {
                        ImGui::TextUnformatted("A question");
                        ImGui::EndPopup();
                    }
                }
            };
            harness.run_frame(frame);
            // ImGui keeps a new self-sizing window hidden while it measures the content, so the
            // draw data is read after a second frame.
            harness.run_frame(frame);
            const ImGuiStyle& style = ImGui::GetStyle();
            for (ImGuiCol col : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_MenuBarBg,
                                 ImGuiCol_TitleBg, ImGuiCol_TitleBgActive}) {
                EXPECT_EQ(style.Colors[col].w, 1.0f) << col;
            }
            const ImDrawData* data = ImGui::GetDrawData();
            ASSERT_NE(data, nullptr);
            std::size_t covering = 0;
            for (int i = 0; i < data->CmdListsCount; ++i) {
                const ImDrawList* list = data->CmdLists[i];
                // ImGui names each window's draw list after the window, which tells the covering
                // window's list from the page's.
                const std::string owner = list->_OwnerName != nullptr ? list->_OwnerName : "";
                if (owner.starts_with(c.owner)) {
                    ++covering;
                    ASSERT_FALSE(list->VtxBuffer.empty());
                    // The shift binds tighter than the mask, so this takes the alpha byte of the
                    // first vertex, which belongs to the background.
                    EXPECT_EQ(list->VtxBuffer[0].col >> IM_COL32_A_SHIFT & 0xFF, 255u);
                }
            }
            // With no matching list the loop would have checked nothing, so exactly one is
            // required.
            EXPECT_EQ(covering, 1u);
        }
    }
}

// The dark visuals tell a field by its blue fill; the light ones need the outline.
TEST(Theme, FieldsAndCheckBoxesStandOutFromTheLightWindow) {
    // Needed for the ImGui context whose style apply_theme changes.
    gui::Harness harness;
    for (gui::Theme theme : {gui::Theme::Dark, gui::Theme::Light}) {
        gui::apply_theme(theme, 1.0f);
        const ImGuiStyle& style = ImGui::GetStyle();
        ImVec4 window = style.Colors[ImGuiCol_WindowBg];
        // blended() expects an opaque colour beneath, so the alpha is set to 1 here and for the
        // popup.
        window.w = 1.0f;
        ImVec4 popup = style.Colors[ImGuiCol_PopupBg];
        popup.w = 1.0f;
        for (ImVec4 background : {window, popup}) {
            ImVec4 field = blended(style.Colors[ImGuiCol_FrameBg], background);
            if (theme == gui::Theme::Light) {
                // The border's colour means nothing if its width is 0 and it is not drawn.
                ASSERT_GT(style.FrameBorderSize, 0.0f);
                EXPECT_GE(contrast(blended(style.Colors[ImGuiCol_Border], background), background),
                          3.0);
            }
            // Checked in both themes and on both backgrounds, against the field's fill as it looks
            // after blending. 4.5 is the WCAG minimum for normal text, and the 3.0 above the one
            // for the outlines of controls.
            EXPECT_GE(contrast(style.Colors[ImGuiCol_Text], field), 4.5);
        }
    }
}
