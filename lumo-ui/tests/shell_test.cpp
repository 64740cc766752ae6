#include "files/files_internal.hpp"
#include "gui/harness.hpp"
#include "gui/inspect.hpp"
#include "lumo-ui/i18n.hpp"
#include "scoped_catalogue.hpp"
#include "scoped_state.hpp"
#include "shell/shell_internal.hpp"
#include "system_theme_internal.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using lumo::shell::PendingAction;
using lumo::shell::Shell;
using lumo::shell::UnsavedChoice;

constexpr gui::Modifiers ctrl{true, false, false};
constexpr gui::Modifiers ctrl_shift{true, true, false};

Shell new_shell() {
    return Shell({"qelt", "odt", "OpenDocument Text", {}});
}

// A shell with an open document and `steps` edits on its undo list, none saved.
Shell shell_with_edits(std::size_t steps) {
    Shell shell = new_shell();
    shell.document.emplace();
    shell.path = "/srv/docs/report.odt";
    shell.history.undo.resize(steps);
    return shell;
}

TEST(Shell, NewShellHasNoUnsavedChanges) {
    Shell shell = new_shell();
    EXPECT_FALSE(shell.has_unsaved_changes());
    EXPECT_EQ(lumo::shell::window_title(shell), "qelt");
    EXPECT_EQ(shell.zoom, 1.0f);
    EXPECT_TRUE(shell.show_side_panel);
    EXPECT_FALSE(shell.edit_mode);
}

TEST(Shell, WindowTitle) {
    Shell shell = shell_with_edits(0);
    EXPECT_EQ(lumo::shell::window_title(shell), "report.odt \u2014 qelt");
    shell.history.undo.resize(1);
    EXPECT_EQ(lumo::shell::window_title(shell), "\u25CF report.odt \u2014 qelt");
    shell.document->meta.title = " \t\u00A0";
    EXPECT_EQ(lumo::shell::window_title(shell), "\u25CF report.odt \u2014 qelt");
    shell.document->meta.title = " A title ";
    EXPECT_EQ(lumo::shell::window_title(shell), "\u25CF  A title  \u2014 qelt");
    shell.history.saved_at = 1;
    EXPECT_EQ(lumo::shell::window_title(shell), " A title  \u2014 qelt");
    shell.history.saved_at.reset();
    EXPECT_TRUE(shell.has_unsaved_changes());
}

TEST(Shell, TitleIsSentEveryFrame) {
    gui::Harness h;
    Shell shell = shell_with_edits(1);
    auto out = h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_EQ(out.title, "\u25CF report.odt \u2014 qelt");
}

// Work that goes on over frames runs one slice a frame, shows its progress in the information
// row meanwhile and asks for the next frame; its outcome replaces the progress once it is over.
TEST(Shell, SlicedWorkRunsOneSliceAFrame) {
    gui::Harness h;
    Shell shell = shell_with_edits(0);
    int slices = 0;
    lumo::shell::SlicedWork work;
    work.progress = "page 1";
    work.slice = [&slices](std::optional<lumo::shell::Notice>& incoming, std::string& progress) {
        ++slices;
        if (slices == 3) {
            incoming = lumo::shell::Notice{lumo::shell::NoticeKind::Info, "done"};
            return false;
        }
        progress = "page " + std::to_string(slices + 1);
        return true;
    };
    shell.running_work = std::move(work);
    auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
    for (int i = 1; i <= 2; ++i) {
        const gui::FrameOutcome out = h.run_frame(frame);
        EXPECT_EQ(slices, i);
        EXPECT_EQ(shell.info_notice, "page " + std::to_string(i + 1));
        EXPECT_EQ(out.repaint_after, std::chrono::milliseconds(0));
    }
    h.run_frame(frame);
    EXPECT_EQ(slices, 3);
    EXPECT_FALSE(shell.running_work.has_value());
    EXPECT_EQ(shell.info_notice, "done");
    h.run_frame(frame);
    EXPECT_EQ(slices, 3);
}

// Closing the window finishes work on its way first, so that an export's file is written.
TEST(Shell, CloseFinishesSlicedWorkFirst) {
    gui::Harness h;
    Shell shell = shell_with_edits(0);
    int slices = 0;
    lumo::shell::SlicedWork work;
    work.slice = [&slices](std::optional<lumo::shell::Notice>&, std::string&) {
        return ++slices < 5;
    };
    shell.running_work = std::move(work);
    h.request_close();
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_EQ(slices, 5);
    EXPECT_FALSE(shell.running_work.has_value());
}

// The export reads pictures from the open document's package while it writes them: closing the
// document, or saving it (which may move the package's parts), runs the export to its end first,
// while the document is still there, and its outcome outlives the closed document.
TEST(Shell, ClosingOrSavingTheDocumentFinishesSlicedWorkFirst) {
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "close");
        gui::Harness h;
        Shell shell = shell_with_edits(0);
        int slices = 0;
        bool document_there_at_end = false;
        lumo::shell::SlicedWork work;
        work.slice = [&](std::optional<lumo::shell::Notice>& incoming, std::string&) {
            if (++slices < 4) {
                return true;
            }
            document_there_at_end = shell.document.has_value();
            incoming = lumo::shell::Notice{lumo::shell::NoticeKind::Info, "exported"};
            return false;
        };
        shell.running_work = std::move(work);
        h.run_frame([&](gui::Frame& f) {
            if (save) {
                lumo::shell::save_document(shell, ::testing::TempDir() + "/finish-first.odt");
            } else {
                lumo::shell::close_document(shell, f);
            }
        });
        EXPECT_EQ(slices, 4);
        EXPECT_TRUE(document_there_at_end);
        EXPECT_FALSE(shell.running_work.has_value());
        if (!save) {
            ASSERT_TRUE(shell.incoming_notice.has_value());
            EXPECT_EQ(shell.incoming_notice->text, "exported");
        }
    }
}

// A frame that holds the given key presses, as the platform never gives them (it gives each
// shortcut a frame of its own).
void frame_with_presses(gui::Harness& h, Shell& shell,
                        std::initializer_list<std::pair<gui::Key, gui::Modifiers>> presses) {
    h.run_frame([&](gui::Frame& f) {
        for (const auto& [key, modifiers] : presses) {
            gui::InputEvent press;
            press.key = key;
            press.modifiers = modifiers;
            f.events().push_back(press);
        }
        lumo::shell::update_frame(shell, f);
    });
}

TEST(Shortcuts, TwoUndoPressesInOneFrameUndoOnce) {
    gui::Harness h;
    Shell shell = shell_with_edits(3);
    frame_with_presses(h, shell, {{SDLK_z, ctrl}, {SDLK_z, ctrl}});
    EXPECT_EQ(shell.history.undo.size(), 2u);
    EXPECT_EQ(shell.history.redo.size(), 1u);
}

TEST(Shortcuts, ShiftZRedoesOnceAndCtrlYIsNotTested) {
    gui::Harness h;
    Shell shell = shell_with_edits(0);
    shell.history.redo.resize(3);
    frame_with_presses(h, shell, {{SDLK_z, ctrl_shift}, {SDLK_y, ctrl}});
    EXPECT_EQ(shell.history.redo.size(), 2u);
    EXPECT_EQ(shell.history.undo.size(), 1u);
}

// Presses that arrive faster than frames are drawn are each given a frame: every one counts.
TEST(Shortcuts, PressesArrivingTogetherEachCount) {
    gui::Harness h;
    Shell shell = shell_with_edits(3);
    h.press(SDLK_z, ctrl);
    h.press(SDLK_z, ctrl);
    h.press(SDLK_z, ctrl_shift);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_EQ(shell.history.undo.size(), 2u);
    EXPECT_EQ(shell.history.redo.size(), 1u);
}

TEST(Shortcuts, ShiftZDoesNotAlsoUndo) {
    gui::Harness h;
    Shell shell = shell_with_edits(2);
    h.press(SDLK_z, ctrl_shift);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_EQ(shell.history.undo.size(), 2u); // nothing to redo, and no undo either
}

TEST(Shortcuts, ZoomStepsAndLimits) {
    gui::Harness h;
    Shell shell = new_shell();
    auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
    for (int i = 0; i < 30; ++i) {
        h.press(SDLK_EQUALS, ctrl);
        h.run_frame(frame);
    }
    EXPECT_EQ(shell.zoom, 4.0f);
    for (int i = 0; i < 30; ++i) {
        h.press(SDLK_MINUS, ctrl);
        h.run_frame(frame);
    }
    EXPECT_EQ(shell.zoom, 0.4f);
    h.press(SDLK_MINUS, ctrl);
    h.run_frame(frame);
    EXPECT_EQ(shell.zoom, 0.4f);
    h.press(SDLK_PLUS, ctrl);
    h.run_frame(frame);
    EXPECT_EQ(shell.zoom, 0.4f * 1.1f);
    h.press(SDLK_0, ctrl);
    h.run_frame(frame);
    EXPECT_EQ(shell.zoom, 1.0f);
}

TEST(Zoom, PercentLabels) {
    using lumo::shell::zoom_in;
    using lumo::shell::zoom_out;
    using lumo::shell::zoom_percent;
    EXPECT_EQ(zoom_percent(zoom_in(1.0f)), 110u);
    EXPECT_EQ(zoom_percent(zoom_in(zoom_in(1.0f))), 121u);
    EXPECT_EQ(zoom_percent(zoom_out(1.0f)), 91u);
    EXPECT_EQ(zoom_in(3.9f), 4.0f);
    EXPECT_EQ(zoom_percent(4.0f), 400u);
    EXPECT_EQ(zoom_percent(0.4f), 40u);
    EXPECT_EQ(zoom_percent(-1.0f), 0u);
    EXPECT_EQ(zoom_percent(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(zoom_percent(0.005f), 1u); // halves away from zero
}

TEST(Shortcuts, CtrlEWithoutADocumentDoesNothing) {
    gui::Harness h;
    Shell shell = new_shell();
    h.press(SDLK_e, ctrl);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_FALSE(shell.edit_mode);
    Shell open = shell_with_edits(0);
    h.press(SDLK_e, ctrl);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(open, f); });
    EXPECT_TRUE(open.edit_mode);
}

TEST(Shortcuts, NoneIsTestedWhileTheQuestionWaits) {
    gui::Harness h;
    Shell shell = shell_with_edits(2);
    shell.pending_action = PendingAction::Close;
    h.press(SDLK_z, ctrl);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_EQ(shell.history.undo.size(), 2u);
    EXPECT_TRUE(shell.unsaved_question_open);
}

TEST(Shortcuts, GuardedCloseAsksWithUnsavedChanges) {
    gui::Harness h;
    Shell shell = shell_with_edits(1);
    h.press(SDLK_w, ctrl);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_EQ(shell.pending_action, PendingAction::Close);
    EXPECT_TRUE(shell.document);
    // Escape answers Cancel: nothing more happens.
    h.press(SDLK_ESCAPE);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_FALSE(shell.pending_action);
    EXPECT_TRUE(shell.document);

    Shell clean = shell_with_edits(0);
    h.press(SDLK_w, ctrl);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(clean, f); });
    EXPECT_FALSE(clean.pending_action);
    EXPECT_FALSE(clean.document);
    EXPECT_FALSE(clean.path);
}

TEST(Question, AnswerPrecedence) {
    using lumo::shell::decide_unsaved_choice;
    struct Case {
        bool save, enter, discard, cancel, escape;
        std::optional<UnsavedChoice> choice;
    };
    const Case cases[] = {
        {false, false, false, false, false, std::nullopt},
        {true, false, false, false, false, UnsavedChoice::Save},
        {false, true, false, false, false, UnsavedChoice::Save},
        {false, false, true, false, false, UnsavedChoice::Discard},
        {false, true, true, false, false, UnsavedChoice::Discard},
        {false, false, false, true, false, UnsavedChoice::Cancel},
        {false, false, false, false, true, UnsavedChoice::Cancel},
        {false, true, false, true, false, UnsavedChoice::Cancel},
        {true, false, true, false, true, UnsavedChoice::Cancel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_unsaved_choice(c.save, c.enter, c.discard, c.cancel, c.escape), c.choice);
    }
}

TEST(Question, WindowCloseWithUnsavedChangesAsksAndSaveFailureKeepsTheWindow) {
    gui::Harness h;
    Shell shell = shell_with_edits(1);
    auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
    h.request_close();
    auto out = h.run_frame(frame);
    EXPECT_TRUE(out.close_cancelled);
    EXPECT_FALSE(h.window_closed);
    EXPECT_EQ(shell.pending_action, PendingAction::Quit);
    // Enter answers Save; nothing could be written, so the Quit is dropped.
    h.press(SDLK_RETURN);
    h.run_frame(frame);
    EXPECT_FALSE(shell.pending_action);
    EXPECT_FALSE(shell.quit_confirmed);
    h.run_frame(frame);
    EXPECT_FALSE(h.window_closed);
}

TEST(Question, QuitWithoutChangesClosesAtOnce) {
    gui::Harness h;
    Shell shell = new_shell();
    auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
    h.request_close();
    h.run_frame(frame);
    EXPECT_TRUE(h.window_closed);

    gui::Harness h2;
    Shell other = new_shell();
    h2.run_frame([&](gui::Frame& f) { lumo::shell::guarded(other, f, PendingAction::Quit); });
    EXPECT_TRUE(other.quit_confirmed);
    h2.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(other, f); });
    EXPECT_TRUE(h2.window_closed);
}

TEST(Question, DiscardCarriesOutTheWaitingCommand) {
    gui::Harness h;
    Shell shell = shell_with_edits(1);
    shell.error_notice = "old error";
    h.run_frame([&](gui::Frame& f) {
        lumo::shell::perform_pending_action(shell, f, PendingAction::Close);
    });
    EXPECT_FALSE(shell.document);
    EXPECT_FALSE(shell.path);
    EXPECT_FALSE(shell.error_notice);
    EXPECT_FALSE(shell.has_unsaved_changes());
}

TEST(Notices, IncomingNoticeReplacesTheOtherRow) {
    gui::Harness h;
    Shell shell = new_shell();
    auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
    shell.error_notice = "an error";
    shell.incoming_notice = lumo::shell::Notice{lumo::shell::NoticeKind::Info, "done"};
    h.run_frame(frame);
    EXPECT_EQ(shell.info_notice, "done");
    EXPECT_FALSE(shell.error_notice);
    EXPECT_FALSE(shell.incoming_notice);
    shell.incoming_notice = lumo::shell::Notice{lumo::shell::NoticeKind::Error, "failed"};
    h.run_frame(frame);
    EXPECT_EQ(shell.error_notice, "failed");
    EXPECT_FALSE(shell.info_notice);
}

// A paste given up because the clipboard's owner was too slow says so; one that found text or
// nothing at all says nothing.
TEST(Notices, APasteGivenUpSaysSoInTheInterfaceLanguage) {
    test_support::ScopedCatalogue german;
    gui::Harness h;
    Shell shell = shell_with_edits(0);
    shell.info_notice = "saved";
    auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
    h.clipboard = "text";
    h.key_down(SDLK_v, ctrl);
    h.run_frame(frame);
    EXPECT_FALSE(shell.error_notice);
    h.clipboard_times_out = true;
    h.key_down(SDLK_v, ctrl);
    h.run_frame(frame);
    EXPECT_EQ(shell.error_notice,
              "Das Programm, dem die Zwischenablage gehört, hat seinen Text nicht rechtzeitig "
              "übergeben; es wurde nichts eingefügt.");
    EXPECT_FALSE(shell.info_notice);
}

TEST(Frame, JustOpenedFrameAsksForARepaintAndSidePanelTurnsOff) {
    gui::Harness h;
    Shell shell = shell_with_edits(0);
    shell.document_just_opened = true;
    auto out = h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_FALSE(shell.document_just_opened);
    EXPECT_EQ(out.repaint_after, std::chrono::milliseconds(0));
    EXPECT_FALSE(shell.show_side_panel); // the outline showed no heading
}

TEST(Frame, CommandLineDocumentThatCannotBeReadShowsTheError) {
    gui::Harness h;
    gui::CreationContext context{h.shared, &h.services};
    test_support::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS",
                                   "unix:path=/nonexistent/qelt-test-bus");
    auto app = lumo::shell::create_app(context, {"qelt", "odt", "OpenDocument Text", {}},
                                       std::filesystem::path("/nonexistent/-h"));
    auto out = h.run_frame(*app);
    EXPECT_EQ(out.title, "qelt");
}

TEST(SystemTheme, PortalValues) {
    using lumo::system_theme::ColorScheme;
    using lumo::system_theme::scheme_from_value;
    EXPECT_EQ(scheme_from_value(1u), ColorScheme::Dark);
    EXPECT_EQ(scheme_from_value(0u), ColorScheme::Light);
    EXPECT_EQ(scheme_from_value(2u), ColorScheme::Light);
    EXPECT_EQ(scheme_from_value(std::nullopt), ColorScheme::Unknown);
    gui::SharedContext context;
    context.set_theme(gui::Theme::Light);
    lumo::system_theme::apply_color_scheme(context, ColorScheme::Unknown);
    EXPECT_EQ(context.theme(), gui::Theme::Light);
    lumo::system_theme::apply_color_scheme(context, ColorScheme::Dark);
    EXPECT_EQ(context.theme(), gui::Theme::Dark);
}

} // namespace

namespace {

TEST(Shortcuts, FocusedTextFieldKeepsGroupBButNotTheFindKeys) {
    gui::Harness h;
    Shell shell = shell_with_edits(2);
    char buffer[32] = "";
    int frames = 0;
    auto frame = [&](gui::Frame& f) {
        ImGui::Begin("field");
        // Once the shell's own windows have appeared (and taken the focus on appearing).
        if (++frames == 2) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("##field", buffer, sizeof buffer);
        ImGui::End();
        lumo::shell::update_frame(shell, f);
    };
    for (int i = 0; i < 3; ++i) {
        h.run_frame(frame);
    }
    h.press(SDLK_z, ctrl);
    h.press(SDLK_EQUALS, ctrl);
    h.run_frame(frame);
    EXPECT_EQ(shell.history.undo.size(), 2u);
    EXPECT_EQ(shell.zoom, 1.0f);
    h.press(SDLK_f, ctrl);
    h.run_frame(frame);
    EXPECT_TRUE(shell.find_bar.open);
    // The bar was shown in the same frame and its query field took the focus request.
    EXPECT_EQ(shell.find_bar.focus_request, lumo::find_bar::FindFocus::None);
}

// A notice row that appears (here after a click elsewhere left a notice) is drawn first at its
// least height, since bars take their height from what they held before: that frame asks for one
// more, which draws the whole wrapped row, and then the window may go idle.
TEST(Notices, ARowThatAppearsIsDrawnWholeBeforeTheWindowGoesIdle) {
    gui::Harness h;
    Shell shell = new_shell();
    auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
    gui::FrameOutcome out;
    for (int i = 0; i < 5; ++i) {
        out = h.run_frame(frame);
    }
    ASSERT_FALSE(out.repaint_after); // settled: nothing to draw until the next input

    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "a notice long enough to wrap over several lines ";
    }
    shell.incoming_notice = lumo::shell::Notice{lumo::shell::NoticeKind::Error, text};
    out = h.run_frame(frame);
    EXPECT_EQ(out.repaint_after, std::chrono::milliseconds(0));
    out = h.run_frame(frame);
    EXPECT_FALSE(out.repaint_after);
    const auto row = gui::find_window("##error-row");
    ASSERT_TRUE(row);
    EXPECT_GT(row->size.y, 60.0f); // several lines, not the least height of one
    EXPECT_GE(row->size.y, row->content_size.y + 2 * row->padding.y);
}

// The unsaved-changes question for a file with a very long name stays within the window: its
// heading wraps rather than widening the question past both edges.
TEST(Question, ALongFileNameWrapsWithinTheWindow) {
    const ImVec2 display(640, 480);
    gui::Harness h(display);
    Shell shell = shell_with_edits(1);
    shell.path = "/srv/docs/" + std::string(200, 'n') + ".odt";
    shell.pending_action = PendingAction::Close;
    for (int i = 0; i < 4; ++i) {
        h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    }
    const auto question = gui::find_window("##unsaved-changes");
    ASSERT_TRUE(question);
    EXPECT_GE(question->pos.x, 0.0f);
    EXPECT_LE(question->pos.x + question->size.x, display.x);
    // Nothing of its content is cut off at its right edge.
    EXPECT_LE(question->content_size.x + 2 * question->padding.x, question->size.x + 1.0f);
    EXPECT_TRUE(shell.pending_action); // still asking
}

// A key pressed with Ctrl, and Ctrl let go again, as typing after it needs.
void press_ctrl(gui::Harness& h, gui::Key key) {
    h.press(key, ctrl);
    h.key_up(SDLK_LCTRL);
}

// With the query field focused and holding a query, Ctrl+F, F3 or Edit > Find... select the
// whole query, so that what is typed next replaces it.
TEST(FindBar, FindingAgainSelectsTheWholeQuery) {
    struct Case {
        const char* name;
        std::function<void(gui::Harness&, Shell&)> again;
    };
    const Case cases[] = {
        {"Ctrl+F", [](gui::Harness& h, Shell&) { press_ctrl(h, SDLK_f); }},
        {"F3", [](gui::Harness& h, Shell&) { h.press(SDLK_F3); }},
        {"Edit > Find...",
         [](gui::Harness&, Shell& shell) {
             shell.find_bar.open = true;
             shell.find_bar.focus_request = lumo::find_bar::FindFocus::Query;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::Harness h;
        Shell shell = shell_with_edits(0);
        auto frame = [&](gui::Frame& f) { lumo::shell::update_frame(shell, f); };
        // Once the shell's own windows have appeared (and taken the focus on appearing).
        h.run_frame(frame);
        press_ctrl(h, SDLK_f);
        for (int i = 0; i < 3; ++i) {
            h.run_frame(frame);
        }
        h.type("abc");
        h.run_frame(frame);
        ASSERT_EQ(shell.find_bar.query, "abc");
        ASSERT_TRUE(shell.find_bar.query_focused);

        c.again(h, shell);
        h.run_frame(frame);
        h.run_frame(frame);
        h.type("x");
        h.run_frame(frame);
        EXPECT_EQ(shell.find_bar.query, "x");
    }
}

TEST(Shortcuts, FindKeysNeedADocument) {
    gui::Harness h;
    Shell shell = new_shell();
    h.press(SDLK_F3);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(shell, f); });
    EXPECT_FALSE(shell.find_bar.open);
    Shell open = shell_with_edits(0);
    h.press(SDLK_F3);
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(open, f); });
    EXPECT_TRUE(open.find_bar.open);
    // Shift+F3 from the first match goes to the last.
    open.find_bar.match_count = 3;
    open.find_bar.current = 0;
    open.find_highlights.matches.resize(3);
    h.press(SDLK_F3, gui::Modifiers{false, true, false});
    h.run_frame([&](gui::Frame& f) { lumo::shell::update_frame(open, f); });
    EXPECT_EQ(open.find_bar.current, 2u);
    EXPECT_EQ(open.find_highlights.highlighted, 2u);
    EXPECT_TRUE(open.find_highlights.scroll_to_current);
}

} // namespace

namespace {

TEST(Shortcuts, SaveWithoutChangesIsConsumedAllTheSame) {
    gui::Harness h;
    Shell shell = shell_with_edits(0);
    h.press(SDLK_s, ctrl);
    std::size_t presses_left = 99;
    h.run_frame([&](gui::Frame& f) {
        lumo::shell::update_frame(shell, f);
        presses_left = std::count_if(f.events().begin(), f.events().end(),
                                     [](const gui::InputEvent& e) { return e.pressed; });
    });
    EXPECT_EQ(presses_left, 0u);
}

TEST(OpenDocument, UnreadableFileNamesTheFileInTheInterfaceLanguage) {
    test_support::ScopedCatalogue german;
    gui::Harness h;
    Shell shell = shell_with_edits(0);
    h.run_frame([&](gui::Frame& f) {
        lumo::shell::open_document(shell, f, "/nonexistent/folder/report.odt");
    });
    ASSERT_TRUE(shell.error_notice);
    EXPECT_EQ(*shell.error_notice,
              "report.odt konnte nicht gelesen werden: No such file or directory (os error 2)");
    // A file that cannot be read leaves the open document and its path.
    EXPECT_TRUE(shell.document);
    EXPECT_EQ(shell.path, std::filesystem::path("/srv/docs/report.odt"));
}

} // namespace
