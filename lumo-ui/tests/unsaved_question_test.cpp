// Reload, Close and closing the window with unsaved changes of a real document: the question's
// Save answer writes the file before the command runs, Cancel keeps everything.

#include "files/files_internal.hpp"
#include "gui/harness.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/i18n.hpp"
#include "shell/shell_internal.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace lumo;

namespace {

// Drives the shell through a headless-style test harness to check what happens when a command
// would drop unsaved edits. The fixture copies a real document into a temporary directory, opens
// it and commits one edit, so each test starts with unsaved changes. A test then queues a key
// press or close request and runs a frame, which parks the command in `pending_action`; a later
// frame answers the question. Results are checked both in the shell's state and in the bytes on
// disk, against `original_` and `edited_`.
constexpr gui::Modifiers CTRL{true, false, false};

// Binary mode keeps the bytes exact for comparison. A file that can't be opened gives an empty
// string, not an error.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UnsavedQuestion : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place with the unique suffix.
        char pattern[] = "/tmp/qelt-question-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy_file(fs::path(QELT_CORPUS_DIR) / "odfdo" / "base_text.odt", dir_ / "doc.odt");
        original_ = read_bytes(dir_ / "doc.odt");
        harness_.run_frame(
            [&](gui::Frame& f) { shell::open_document(shell_, f, dir_ / "doc.odt"); });
        ASSERT_TRUE(shell_.document);
        frame();
        // One edit, as every producer records it.
        edit::StepRecording step = edit::begin_step(shell_.document->content, std::nullopt);
        // The step must be recording before the tree changes; the paragraph is appended after this
        // and the step committed last, which puts the edit in the history.
        edit::watch_all(step);
        Element* body = xml::find_child(shell_.document->content, Ns::Office, "body");
        Element* text = xml::find_child(*body, Ns::Office, "text");
        Element paragraph = xml::new_element(QName{Ns::Text, "p", std::string("text")});
        xml::append_child(paragraph, Node::make_text("added"));
        xml::append_child(*text, std::move(paragraph));
        edit::commit_step(shell_.history, std::move(step), true);
        // A separate copy, since reloading or closing replaces or drops the shell's own document.
        edited_ = xml::clone_element(shell_.document->content);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Input queued with `press` or `request_close` beforehand is handled in this frame.
    gui::FrameOutcome frame() {
        return harness_.run_frame([&](gui::Frame& f) { shell::update_frame(shell_, f); });
    }

    fs::path dir_;
    std::string original_;
    Element edited_;
    gui::Harness harness_;
    // Declared after `harness_`, so it is destroyed before it.
    shell::Shell shell_{{"qelt", "odt", "OpenDocument Text", {}}};
};

TEST_F(UnsavedQuestion, ReloadAnsweredSaveWritesThenReloads) {
    harness_.press(SDLK_r, CTRL);
    frame();
    EXPECT_EQ(shell_.pending_action, std::optional(shell::PendingAction::Reload));
    EXPECT_TRUE(shell_.document);
    harness_.press(SDLK_RETURN);
    frame();
    EXPECT_FALSE(shell_.pending_action);
    EXPECT_FALSE(shell_.has_unsaved_changes());
    EXPECT_TRUE(shell_.history.undo.empty()); // reloaded: a fresh history
    ASSERT_TRUE(shell_.document);
    EXPECT_TRUE(xml::elements_equal(shell_.document->content, edited_));
    // Together with the fresh history, this shows the edited content came back from a rewritten
    // file.
    EXPECT_NE(read_bytes(dir_ / "doc.odt"), original_);
}

TEST_F(UnsavedQuestion, CloseAnsweredCancelKeepsEverything) {
    harness_.press(SDLK_w, CTRL);
    frame();
    EXPECT_EQ(shell_.pending_action, std::optional(shell::PendingAction::Close));
    harness_.press(SDLK_ESCAPE);
    frame();
    EXPECT_FALSE(shell_.pending_action);
    ASSERT_TRUE(shell_.document);
    EXPECT_TRUE(shell_.has_unsaved_changes());
    EXPECT_EQ(read_bytes(dir_ / "doc.odt"), original_);
}

TEST_F(UnsavedQuestion, CloseAnsweredDiscardDropsTheChanges) {
    harness_.press(SDLK_w, CTRL);
    frame();
    // Runs the waiting command directly without saving first; the frame before must have set
    // `pending_action`, which is dereferenced here.
    harness_.run_frame(
        [&](gui::Frame& f) { shell::perform_pending_action(shell_, f, *shell_.pending_action); });
    EXPECT_FALSE(shell_.document);
    EXPECT_FALSE(shell_.path);
    EXPECT_FALSE(shell_.has_unsaved_changes());
    EXPECT_EQ(read_bytes(dir_ / "doc.odt"), original_);
}

TEST_F(UnsavedQuestion, WindowCloseAnsweredSaveWritesAndCloses) {
    harness_.request_close();
    gui::FrameOutcome outcome = frame();
    // The first frame holds the window open for the question; only the frame with the answer sends
    // the close.
    EXPECT_TRUE(outcome.close_cancelled);
    EXPECT_EQ(shell_.pending_action, std::optional(shell::PendingAction::Quit));
    harness_.press(SDLK_RETURN);
    outcome = frame();
    EXPECT_TRUE(outcome.close_sent);
    EXPECT_TRUE(shell_.quit_confirmed);
    // Parses the file from disk, so the check doesn't rely on the shell's copy in memory.
    const auto saved = package::load_document(read_bytes(dir_ / "doc.odt"));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(xml::elements_equal(saved->content, edited_));
}

TEST_F(UnsavedQuestion, FailedSaveAnswerDropsTheCommand) {
    // With its directory gone the save can't write, while the open document stays in memory.
    // TearDown's `remove_all` accepts a missing path.
    fs::remove_all(dir_);
    harness_.press(SDLK_w, CTRL);
    frame();
    harness_.press(SDLK_RETURN);
    frame();
    EXPECT_FALSE(shell_.pending_action);
    ASSERT_TRUE(shell_.document);
    EXPECT_TRUE(shell_.has_unsaved_changes());
    ASSERT_TRUE(shell_.error_notice);
    EXPECT_EQ(*shell_.error_notice,
              i18n::tr_named(
                  "{file} could not be saved: {reason}",
                  {{"file", "doc.odt"}, {"reason", "No such file or directory (os error 2)"}}));
}

} // namespace
