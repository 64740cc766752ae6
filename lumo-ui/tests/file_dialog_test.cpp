// Open… and Save as… through the fallback dialog program, with a fake zenity first on PATH and no
// session bus to reach.

#include "files/files_internal.hpp"
#include "gui/harness.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/i18n.hpp"
#include "scoped_state.hpp"
#include "shell/shell_internal.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace lumo;

namespace {

// The second field is the extension that Save as appends and the third the name shown in the
// dialog's filter.
const shell::DocumentKind TEXT_KIND{"qelt", "odt", "OpenDocument Text", {}};

// The filter argument, with the kind name in the interface language of the test process.
std::string filter_argument() {
    return "--file-filter=" + std::string(i18n::tr("OpenDocument Text")) + " | *.odt\n";
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a folder of its own that holds the document, the fake program and its records.
// Without a call to fake_zenity the search path leads to an empty folder, which is how a system
// with no dialog program is set up.
class FileDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a string literal, because mkdtemp overwrites the X characters with the
        // name it chose.
        char pattern[] = "/tmp/qelt-dialog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "bin");
        // The folder replaces the whole search path, so no dialog program installed on the machine
        // can open. The script must therefore call its own tools by absolute path.
        path_env_.emplace("PATH", (dir_ / "bin").string());
        // No socket exists there, so the desktop portal cannot be reached and the code has to fall
        // back to a program.
        bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
        fs::copy_file(fs::path(QELT_CORPUS_DIR) / "odfdo" / "base_text.odt", dir_ / "doc.odt");
    }
    void TearDown() override {
        path_env_.reset();
        bus_env_.reset();
        // TearDown also runs after a failed SetUp; then dir_ may still be empty and there is
        // nothing to remove.
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    // A zenity that answers the n-th call with the n-th line of `answers` (exit 1 for "-"),
    // and records each call's arguments, one a line.
    void fake_zenity(const std::vector<std::string>& answers) {
        std::ofstream out(dir_ / "answers");
        for (const std::string& answer : answers) {
            out << answer << "\n";
        }
        // Closed here so that the lines are on disk before the script reads them.
        out.close();
        const std::string d = dir_.string();
        std::ofstream script(dir_ / "bin" / "zenity");
        script << "#!/bin/sh\n"
               << "n=$(/bin/cat '" << d << "/count' 2>/dev/null || echo 0)\n"
               << "n=$((n+1)); echo $n > '" << d << "/count'\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << d << "/args.'$n\n"
               << "answer=$(/bin/sed -n \"${n}p\" '" << d << "/answers')\n"
               << "[ \"$answer\" = - ] && exit 1\n"
               << "printf '%s\\n' \"$answer\"\n";
        script.close();
        fs::permissions(dir_ / "bin" / "zenity", fs::perms::owner_all);
    }
    // The script makes the count file on its first run, so a missing file means the dialog was
    // never shown.
    int calls() { return fs::exists(dir_ / "count") ? std::stoi(read_bytes(dir_ / "count")) : 0; }
    std::string args(int call) { return read_bytes(dir_ / ("args." + std::to_string(call))); }

    void in_frame(const std::function<void(gui::Frame&)>& fn) { harness_.run_frame(fn); }
    // Opens by path without a dialog, so the calls counted afterwards all come from the save.
    [[nodiscard]] bool open_doc() {
        in_frame([&](gui::Frame& f) { shell::open_document(shell_, f, dir_ / "doc.odt"); });
        return shell_.document.has_value();
    }
    bool save_as() {
        bool written = false;
        in_frame([&](gui::Frame& f) {
            written = shell::save_document_as(shell_, f);
            // What was typed while the dialog was open was meant for it.
            EXPECT_TRUE(f.waiting_input_dropped());
        });
        return written;
    }

    fs::path dir_;
    std::optional<test_support::ScopedEnv> path_env_;
    std::optional<test_support::ScopedEnv> bus_env_;
    gui::Harness harness_;
    shell::Shell shell_{TEXT_KIND};
};

TEST_F(FileDialog, OpenThroughTheDialog) {
    fake_zenity({(dir_ / "doc.odt").string()});
    bool dropped = false;
    in_frame([&](gui::Frame& f) {
        shell::open_dialog(shell_, f);
        dropped = f.waiting_input_dropped();
    });
    ASSERT_TRUE(shell_.document) << shell_.error_notice.value_or("");
    // What was typed while the dialog was open was meant for it.
    EXPECT_TRUE(dropped);
    EXPECT_EQ(shell_.path, std::optional<fs::path>(dir_ / "doc.odt"));
    // The exact list, so an added or missing option shows; without --save the program asks for an
    // existing file.
    EXPECT_EQ(args(1), "--file-selection\n" + filter_argument());
}

TEST_F(FileDialog, SaveAsAppendsTheExtension) {
    ASSERT_TRUE(open_doc());
    fake_zenity({(dir_ / "notes").string()});
    EXPECT_TRUE(save_as());
    EXPECT_EQ(shell_.path, std::optional<fs::path>(dir_ / "notes.odt"));
    EXPECT_TRUE(package::load_document(read_bytes(dir_ / "notes.odt")));
    // The typed name without the extension must not be left behind as a second file.
    EXPECT_FALSE(fs::exists(dir_ / "notes"));
    EXPECT_EQ(args(1), "--file-selection\n--save\n--confirm-overwrite\n--filename=" +
                           (dir_ / "doc.odt").string() + "\n" + filter_argument());
}

TEST_F(FileDialog, SaveAsKeepsAnotherExtension) {
    ASSERT_TRUE(open_doc());
    // A name that already has an extension is used as it is, even though the filter asks for odt.
    fake_zenity({(dir_ / "notes.txt").string()});
    EXPECT_TRUE(save_as());
    EXPECT_EQ(shell_.path, std::optional<fs::path>(dir_ / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
}

TEST_F(FileDialog, AppendedNameOfAnExistingFileAsksAgain) {
    ASSERT_TRUE(open_doc());
    std::ofstream(dir_ / "notes.odt") << "someone else's file";
    // The dialog's own overwrite question was about "notes", which does not exist, so nobody has
    // agreed to replace notes.odt. The second answer cancels the question that must follow.
    fake_zenity({(dir_ / "notes").string(), "-"});
    EXPECT_FALSE(save_as());
    EXPECT_EQ(calls(), 2);
    // The second dialog starts from the completed name, so the user sees which file is at stake.
    EXPECT_NE(args(2).find("--filename=" + (dir_ / "notes.odt").string() + "\n"),
              std::string::npos);
    EXPECT_EQ(read_bytes(dir_ / "notes.odt"), "someone else's file");
    EXPECT_EQ(shell_.path, std::optional<fs::path>(dir_ / "doc.odt"));
}

// Save as with the name "doc", which the extension completes to the open document's own file:
// no other file would be replaced, so the dialog is not asked again.
TEST_F(FileDialog, AppendedNameOfTheOpenDocumentsOwnFileDoesNotAskAgain) {
    ASSERT_TRUE(open_doc());
    // A second call would be answered with a cancel and the save would fail, so success here
    // already shows that the dialog ran once.
    fake_zenity({(dir_ / "doc").string(), "-"});
    EXPECT_TRUE(save_as()) << shell_.error_notice.value_or("");
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(shell_.path, std::optional<fs::path>(dir_ / "doc.odt"));
    EXPECT_TRUE(package::load_document(read_bytes(dir_ / "doc.odt")));
}

TEST_F(FileDialog, CancelledSaveAsChangesNothing) {
    ASSERT_TRUE(open_doc());
    fake_zenity({"-"});
    EXPECT_FALSE(save_as());
    EXPECT_EQ(shell_.path, std::optional<fs::path>(dir_ / "doc.odt"));
    // Cancelling is the user's choice and not an error, so it raises no notice.
    EXPECT_FALSE(shell_.error_notice);
}

TEST_F(FileDialog, NoDialogProgramIsANotice) {
    ASSERT_TRUE(open_doc());
    // No fake program was written, so both the bus and the search path come up empty.
    EXPECT_FALSE(save_as());
    ASSERT_TRUE(shell_.error_notice);
    EXPECT_EQ(*shell_.error_notice,
              i18n::tr("No file dialog could be shown: neither the desktop portal nor zenity or "
                       "kdialog is available"));
    EXPECT_TRUE(shell_.document);
}

} // namespace
