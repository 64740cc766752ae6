// The real program under Xvfb: Open and Save as through a fake desktop portal on a private bus,
// Save as through a fake zenity when no portal answers, Reload, Close and closing the window with
// unsaved changes (Save, Discard, Cancel), and a few corpus documents opened from the command line
// without an error (the window title then names the document).

#include "close_request.hpp"
#include "e2e_process.hpp"
#include "fake_portal.hpp"
#include "image/image.hpp"
#include "lumo-core/package.hpp"
#include "portal/file_chooser.hpp"
#include "scoped_state.hpp"
#include "session_bus.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool installed(const char* program) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        if (::access((std::string(dir) + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

using e2e_test::Process;
using e2e_test::read_bytes;
using e2e_test::with_env;

std::string output_of(const std::vector<std::string>& arguments) {
    auto outcome = portal::run_program(arguments);
    if (!outcome || !*outcome || (*outcome)->exit_status != 0) {
        return {};
    }
    std::string text = (*outcome)->output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

class FileCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool", "xprop", "dbus-daemon"}) {
            if (!installed(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        char pattern[] = "/tmp/qelt-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "bin");

        std::tie(xvfb_, display_) = e2e_test::start_xvfb("1280x900x24");
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        // xdotool is started with this process's environment.
        display_env_.emplace("DISPLAY", display_);

        bus_.emplace();
        ASSERT_FALSE(bus_->address().empty()) << "the session bus did not start";
    }
    void TearDown() override {
        qelt_.stop();
        chooser_.reset();
        bus_.reset();
        xvfb_.stop();
        display_env_.reset();
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }
    // The file chooser of a fake portal on the test's bus, answering the calls with the URIs in
    // turn ("" cancels).
    void start_file_chooser(std::vector<std::string> uris) {
        chooser_.emplace(test_support::NO_PREFERENCE,
                         test_support::answers_in_turn(std::move(uris)), bus_->address());
        chooser_->serve_in_background();
    }
    std::vector<std::string> chooser_calls() const {
        std::vector<std::string> records;
        for (const test_support::PortalCall& call : chooser_->calls()) {
            records.push_back(call.record());
        }
        return records;
    }

    [[nodiscard]] ::testing::AssertionResult start_qelt(std::optional<fs::path> document,
                                                        std::string path_variable = "") {
        if (path_variable.empty()) {
            path_variable = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        }
        qelt_.stop();
        window_.clear();
        std::vector<std::string> arguments{QELT_PROGRAM};
        if (document) {
            arguments.push_back(document->string());
        }
        qelt_ = Process(arguments, with_env({{"DISPLAY", display_},
                                             {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                             {"QELT_LANGUAGE", "en"},
                                             {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                             {"PATH", path_variable}}));
        if (qelt_.pid() <= 0) {
            return ::testing::AssertionFailure() << "the program did not start";
        }
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            window_ = output_of(
                {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(qelt_.pid())});
            if (!window_.empty()) {
                window_ = window_.substr(0, window_.find('\n'));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (window_.empty()) {
            return ::testing::AssertionFailure() << "no window";
        }
        return ::testing::AssertionSuccess();
    }
    // The window's WM_NAME as xprop prints it, without quotes: non-ASCII bytes come out escaped,
    // which is enough to tell "qelt" alone from "<name> — qelt".
    std::string title() {
        const std::string line = output_of({"xprop", "-id", window_, "WM_NAME"});
        const std::size_t quote = line.find('"');
        if (quote == std::string::npos || line.size() < quote + 2) {
            return {};
        }
        return line.substr(quote + 1, line.size() - quote - 2);
    }
    // Waits until the title satisfies `want`; returns the last title seen.
    std::string wait_for_title(const std::function<bool(const std::string&)>& want) {
        std::string seen;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            seen = title();
            if (want(seen)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return seen;
    }
    void keys(const std::string& combination) {
        output_of({"xdotool", "windowfocus", "--sync", window_});
        output_of({"xdotool", "key", "--clearmodifiers", combination});
    }
    void type(const std::string& text) { output_of({"xdotool", "type", "--delay", "20", text}); }
    // The screen as an image file's bytes.
    std::string screen() {
        const fs::path shot_path = dir_ / "screen.png";
        output_of({"import", "-display", display_, "-window", "root", shot_path.string()});
        return read_bytes(shot_path);
    }
    // Runs a step, then waits until the screen shows a frame drawn after it: the program has
    // taken the step's input (a field with the focus shows its blinking cursor, so even a step
    // that changes nothing else is seen).
    void step_and_wait_for_frame(const std::function<void()>& step) {
        const std::string before = screen();
        step();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && screen() == before) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Runs the steps (key combinations, or "type:" and a text), each waiting for a frame, so that
    // a field has the focus before its text is typed, even on a busy machine.
    void steps_each_in_a_frame(std::initializer_list<const char*> steps) {
        for (const char* step : steps) {
            const std::string_view s(step);
            step_and_wait_for_frame([&] {
                if (s.starts_with("type:")) {
                    type(std::string(s.substr(5)));
                } else {
                    keys(std::string(s));
                }
            });
        }
    }
    // Edit mode, with "Lorem" searched for in the find bar.
    void find_in_edit_mode() {
        steps_each_in_a_frame({"ctrl+e", "ctrl+f", "ctrl+a", "type:Lorem"});
    }
    // Edit mode, then Replace in the find bar: the way to make an unsaved change from the
    // keyboard. The bar is closed again so the file shortcuts reach the shell.
    void make_unsaved_change() {
        find_in_edit_mode();
        steps_each_in_a_frame({"ctrl+h", "ctrl+a", "type:Xyzzy", "Return", "Escape"});
    }
    // What the window manager sends when the window's close button is pressed.
    [[nodiscard]] bool ask_window_to_close() {
        return send_close_request(display_, std::stoul(window_));
    }
    // The place of the middle one of the unsaved-changes question's three buttons (Save,
    // Discard, Cancel), found in a screenshot as the only row of exactly three blue button faces;
    // nothing while the question is not shown.
    std::optional<std::pair<std::size_t, std::size_t>> question_place() {
        const fs::path shot_path = dir_ / "question.png";
        output_of({"import", "-display", display_, "-window", "root", shot_path.string()});
        const std::string bytes = read_bytes(shot_path);
        auto shot = image::decode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!shot) {
            return std::nullopt;
        }
        auto blue = [&](std::size_t x, std::size_t y) {
            const std::uint8_t* p = &shot->pixels[(y * shot->width + x) * 4];
            return p[2] >= p[0] + 40 && p[2] >= p[1] + 20;
        };
        for (std::size_t y = 0; y < shot->height; ++y) {
            std::vector<std::pair<std::size_t, std::size_t>> runs;
            for (std::size_t x = 0; x < shot->width;) {
                std::size_t end = x;
                while (end < shot->width && blue(end, y)) {
                    ++end;
                }
                // Wider than the formatting toolbar's buttons, a row of which shows in edit mode.
                if (end - x >= 30) {
                    runs.emplace_back(x, end);
                }
                x = end + 1;
            }
            if (runs.size() == 3) {
                return std::pair((runs[1].first + runs[1].second) / 2, y + 4);
            }
        }
        return std::nullopt;
    }
    // Waits for the unsaved-changes question and gives the place of its middle button.
    std::optional<std::pair<std::size_t, std::size_t>> wait_for_question() {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (auto place = question_place()) {
                return place;
            }
        }
        return std::nullopt;
    }
    // Waits until the question is no longer shown: its answer has been taken.
    bool wait_for_question_to_close() {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            if (!question_place()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool click_discard() {
        auto discard = wait_for_question();
        if (!discard) {
            return false;
        }
        output_of({"xdotool", "mousemove", "--sync", std::to_string(discard->first),
                   std::to_string(discard->second)});
        output_of({"xdotool", "click", "1"});
        return true;
    }
    bool wait_for_exit_within_a_second() { return wait_for_exit(std::chrono::seconds(1)); }
    bool wait_for_exit(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(qelt_.pid(), &status, WNOHANG) == qelt_.pid()) {
                qelt_.forget();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool wait_for_file(const fs::path& path) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            if (fs::exists(path) && fs::file_size(path) > 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path dir_;
    std::string display_;
    Process xvfb_;
    std::optional<test_support::ScopedEnv> display_env_;
    std::optional<test_support::SessionBus> bus_;
    std::optional<test_support::FakePortal> chooser_;
    Process qelt_;
    std::string window_;
};

const fs::path CORPUS = fs::path(QELT_CORPUS_DIR) / "odfdo";

// Without a document (or after a failed open) the title is the program's name alone.
bool names_a_document(const std::string& title) {
    return title.size() > 4 && title.ends_with(" qelt");
}

TEST_F(FileCommands, OpenThroughThePortal) {
    fs::copy_file(CORPUS / "base_text.odt", dir_ / "my doc.odt");
    start_file_chooser({"file://" + (dir_ / "my%20doc.odt").string()});
    ASSERT_TRUE(start_qelt(std::nullopt));
    EXPECT_EQ(title(), "qelt");
    keys("ctrl+o");
    const std::string seen = wait_for_title(names_a_document);
    EXPECT_TRUE(names_a_document(seen)) << seen;
    EXPECT_EQ(chooser_calls(), std::vector<std::string>{"OpenFile"});
}

TEST_F(FileCommands, SaveAsThroughThePortalAppendsTheExtension) {
    fs::copy_file(CORPUS / "lorem.odt", dir_ / "doc.odt");
    start_file_chooser({"file://" + (dir_ / "notes").string()});
    ASSERT_TRUE(start_qelt(dir_ / "doc.odt"));
    wait_for_title(names_a_document);
    keys("ctrl+shift+s");
    ASSERT_TRUE(wait_for_file(dir_ / "notes.odt"));
    EXPECT_FALSE(fs::exists(dir_ / "notes"));
    EXPECT_EQ(chooser_calls(),
              std::vector<std::string>{"SaveFile name=doc.odt folder=" + dir_.string()});
}

TEST_F(FileCommands, WithoutAPortalTheFakeZenityGetsAnArgumentVector) {
    fs::copy_file(CORPUS / "lorem.odt", dir_ / "doc.odt");
    const fs::path answer = dir_ / "$(touch X).odt";
    {
        std::ofstream script(dir_ / "bin" / "zenity");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
               << (dir_ / "zenity.args").string() << "'\nprintf '%s\\n' '" << answer.string()
               << "'\n";
    }
    fs::permissions(dir_ / "bin" / "zenity", fs::perms::owner_all);
    ASSERT_TRUE(start_qelt(dir_ / "doc.odt", (dir_ / "bin").string() + ":/usr/bin:/bin"));
    wait_for_title(names_a_document);
    keys("ctrl+shift+s");
    ASSERT_TRUE(wait_for_file(answer));
    EXPECT_EQ(read_bytes(dir_ / "zenity.args"),
              "--file-selection\n--save\n--confirm-overwrite\n--filename=" +
                  (dir_ / "doc.odt").string() + "\n--file-filter=OpenDocument Text | *.odt\n");
    EXPECT_FALSE(fs::exists(dir_ / "X"));
}

// The title names the document after a marker while it has unsaved changes (xprop may print the
// marker's bytes escaped).
bool marked_unsaved(const std::string& title, const std::string& name) {
    return title.find(name) != std::string::npos && !title.starts_with(name);
}
bool names_unmarked(const std::string& title, const std::string& name) {
    return title.starts_with(name);
}

std::string content_of(const fs::path& file) {
    auto document = lumo::package::load_document(read_bytes(file));
    return document ? lumo::xml::text_content(document->content) : std::string();
}

// doc.odt, a copy of lorem.odt, open in the program with one unsaved change.
class UnsavedChanges : public FileCommands {
  protected:
    void SetUp() override {
        FileCommands::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        file_ = dir_ / "doc.odt";
        fs::copy_file(CORPUS / "lorem.odt", file_);
        original_ = read_bytes(file_);
        ASSERT_TRUE(start_qelt(file_));
        wait_for_title(names_a_document);
        make_unsaved_change();
        ASSERT_TRUE(unsaved(wait_for_title(unsaved)));
    }
    static bool unsaved(const std::string& title) { return marked_unsaved(title, "doc.odt"); }
    static bool saved(const std::string& title) { return names_unmarked(title, "doc.odt"); }
    // Asks (a shortcut, or the window's close request) and answers the question by a key.
    [[nodiscard]] ::testing::AssertionResult ask_and_press(const std::function<void()>& ask,
                                                           const std::string& answer) {
        ask();
        if (!wait_for_question()) {
            return ::testing::AssertionFailure() << "no question";
        }
        keys(answer);
        if (!wait_for_question_to_close()) {
            return ::testing::AssertionFailure() << "the question stays after " << answer;
        }
        return ::testing::AssertionSuccess();
    }
    std::function<void()> shortcut(const std::string& combination) {
        return [this, combination] { keys(combination); };
    }
    bool file_untouched() { return read_bytes(file_) == original_; }
    bool change_saved() { return content_of(file_).find("Xyzzy ipsum") != std::string::npos; }

    fs::path file_;
    std::string original_;
};

TEST_F(UnsavedChanges, Reload) {
    // Cancel (Escape): the change stays and nothing is written.
    ASSERT_TRUE(ask_and_press(shortcut("ctrl+r"), "Escape"));
    EXPECT_TRUE(unsaved(title())) << title();
    EXPECT_TRUE(file_untouched());
    // Discard: the file as it is on disk comes back, untouched.
    keys("ctrl+r");
    ASSERT_TRUE(click_discard());
    EXPECT_TRUE(saved(wait_for_title(saved))) << title();
    EXPECT_TRUE(file_untouched());
    // Save (Enter): the change is written, then the saved file is loaded again.
    make_unsaved_change();
    ASSERT_TRUE(unsaved(wait_for_title(unsaved)));
    ASSERT_TRUE(ask_and_press(shortcut("ctrl+r"), "Return"));
    EXPECT_TRUE(saved(wait_for_title(saved))) << title();
    EXPECT_TRUE(change_saved());
}

TEST_F(UnsavedChanges, Close) {
    auto closed = [](const std::string& t) { return t == "qelt"; };
    ASSERT_TRUE(ask_and_press(shortcut("ctrl+w"), "Escape"));
    EXPECT_TRUE(unsaved(title())) << title();
    keys("ctrl+w");
    ASSERT_TRUE(click_discard());
    EXPECT_EQ(wait_for_title(closed), "qelt");
    EXPECT_TRUE(file_untouched());
    // With nothing unsaved, Close asks nothing.
    ASSERT_TRUE(start_qelt(file_));
    wait_for_title(names_a_document);
    keys("ctrl+w");
    EXPECT_EQ(wait_for_title(closed), "qelt");
}

TEST_F(UnsavedChanges, ClosingTheWindow) {
    auto close_window = [this] { EXPECT_TRUE(ask_window_to_close()); };
    ASSERT_TRUE(ask_and_press(close_window, "Escape"));
    EXPECT_FALSE(wait_for_exit_within_a_second());
    EXPECT_TRUE(unsaved(title())) << title();
    // Save (Enter) writes the change and then the program ends.
    ASSERT_TRUE(ask_and_press(close_window, "Return"));
    EXPECT_TRUE(wait_for_exit());
    EXPECT_TRUE(change_saved());
    // Without unsaved changes the window just closes.
    ASSERT_TRUE(start_qelt(file_));
    wait_for_title(names_a_document);
    ASSERT_TRUE(ask_window_to_close());
    EXPECT_TRUE(wait_for_exit());
}

// Keys sent at once, as a fast typist on a busy machine sends them, each reach the widget they
// were meant for: the replacement field takes the text, Enter replaces, Escape closes the bar, and
// Ctrl+S then reaches the shell and saves.
TEST_F(FileCommands, KeysArrivingTogetherEachReachTheirWidget) {
    const fs::path file = dir_ / "doc.odt";
    fs::copy_file(CORPUS / "lorem.odt", file);
    ASSERT_TRUE(start_qelt(file));
    wait_for_title(names_a_document);
    find_in_edit_mode();
    output_of({"xdotool", "windowfocus", "--sync", window_});
    // 2 ms apart: faster than the frames of a software renderer. At 0 ms releases get lost on
    // the way to the program (SDL then still holds Ctrl when the text comes), which no keyboard
    // does.
    output_of({"xdotool", "key", "--clearmodifiers", "--delay", "2", "ctrl+h", "X", "y", "z", "z",
               "y", "Return", "Escape", "ctrl+s"});
    auto saved = [](const std::string& t) { return names_unmarked(t, "doc.odt"); };
    // The title is unmarked before the replacement too: wait for the file instead.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && read_bytes(file) == read_bytes(CORPUS / "lorem.odt")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(content_of(file).find("Xyzzy ipsum"), std::string::npos)
        << content_of(file).substr(0, 60);
    EXPECT_TRUE(saved(wait_for_title(saved))) << title();
}

// Without a window manager the keyboard stays with the program's window while a file dialog is
// open: what the user typed for the dialog (here Ctrl+A and a word, sent by the fake zenity
// before it answers) comes to the window, and must not reach the document.
TEST_F(FileCommands, KeysTypedWhileTheSaveDialogIsOpenDoNotReachTheDocument) {
    const fs::path file = dir_ / "doc.odt";
    const fs::path answer = dir_ / "notes.odt";
    fs::copy_file(CORPUS / "lorem.odt", file);
    {
        std::ofstream script(dir_ / "bin" / "zenity");
        // The keys of the shortcut that opened the dialog are let go first, so the word is text.
        script << "#!/bin/sh\nxdotool keyup ctrl shift s\nxdotool key ctrl+a\n"
                  "xdotool type --delay 20 Gone\nprintf '%s\\n' '"
               << answer.string() << "'\n";
    }
    fs::permissions(dir_ / "bin" / "zenity", fs::perms::owner_all);
    // The test's bus starts no portal, so the fake zenity asks.
    ASSERT_TRUE(start_qelt(file, (dir_ / "bin").string() + ":/usr/bin:/bin"));
    wait_for_title(names_a_document);
    // Closing the find bar leaves the keyboard with the page in edit mode: the page would take
    // the keys sent during the dialog.
    auto changed = [](const std::string& t) { return marked_unsaved(t, "doc.odt"); };
    make_unsaved_change();
    ASSERT_TRUE(changed(wait_for_title(changed))) << title();
    keys("ctrl+shift+s");
    ASSERT_TRUE(wait_for_file(answer));
    // A key typed after the dialog reaches the page, behind whatever came before it.
    auto unsaved = [](const std::string& t) { return marked_unsaved(t, "notes.odt"); };
    auto saved = [](const std::string& t) { return names_unmarked(t, "notes.odt"); };
    ASSERT_TRUE(saved(wait_for_title(saved))) << title();
    type("Q");
    ASSERT_TRUE(unsaved(wait_for_title(unsaved))) << title();
    keys("ctrl+s");
    ASSERT_TRUE(saved(wait_for_title(saved))) << title();
    const std::string text = content_of(answer);
    EXPECT_EQ(text.find("Gone"), std::string::npos) << text.substr(0, 60);
    EXPECT_NE(text.find("Q"), std::string::npos);
    EXPECT_NE(text.find("Lorem ipsum"), std::string::npos) << text.substr(0, 60);
}

// A named pipe or a device given as the document is refused at once: the window comes up
// without a document, stays responsive and closes when asked.
TEST_F(FileCommands, APipeOrADeviceAsTheDocumentIsRefusedAtOnce) {
    const fs::path pipe = dir_ / "p.odt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& path : {pipe, fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(start_qelt(path));
        EXPECT_EQ(wait_for_title([](const std::string& t) { return t == "qelt"; }), "qelt");
        ASSERT_TRUE(ask_window_to_close());
        EXPECT_TRUE(wait_for_exit());
    }
}

// A few documents (every one of the corpus opens in the headless harness:
// qelt/tests/corpus_test.cpp): one with a title in its metadata, one whose chart cannot be
// drawn, one with tracked changes.
TEST_F(FileCommands, CorpusDocumentsOpenFromTheCommandLine) {
    for (const char* name : {"title_description_text2.odt", "chart.odt", "tracked_changes.odt"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(start_qelt(CORPUS / name));
        // A failed open leaves the title "qelt"; an open document is named in it.
        const std::string seen = wait_for_title(names_a_document);
        EXPECT_TRUE(names_a_document(seen)) << seen;
        qelt_.stop();
    }
}

} // namespace
