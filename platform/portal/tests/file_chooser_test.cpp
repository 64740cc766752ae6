/*
 * Tests file choosing at three levels: the helpers that decode URIs, build argument lists and
 * interpret a program's result; the fallback programs, played by small shell scripts; and the
 * portal, played by a fake on a private bus. open_file() and save_file() are steered through
 * DBUS_SESSION_BUS_ADDRESS and PATH, which the two fixtures set before each test and let go of
 * afterwards. Those variables belong to the whole process, so tests that use the fixtures must not
 * run side by side in one process.
 */
#include "fake_portal.hpp"
#include "portal/file_chooser.hpp"
#include "scoped_state.hpp"
#include "session_bus.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace portal;

namespace {

const FileFilter ODT{"OpenDocument Text", "*.odt"};

TEST(DecodeFileUri, Cases) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    // Paths are bytes: %C3 and %c3 decode alike, and %FF is kept although it is not valid UTF-8. A
    // fragment is dropped. Refused are %00, since a NUL would cut the path short in system calls,
    // escapes without two hex digits, hosts other than an empty one or localhost, other schemes,
    // and a URI without the two slashes.
    const Case cases[] = {
        {"file:///home/ana/report.odt", "/home/ana/report.odt"},
        {"file://localhost/tmp/a.odt", "/tmp/a.odt"},
        {"FILE:///tmp/a.odt", "/tmp/a.odt"},
        {"file:///tmp/with%20space%25.odt", "/tmp/with space%.odt"},
        {"file:///tmp/%C3%A9t%c3%a9.odt", "/tmp/\xC3\xA9t\xC3\xA9.odt"},
        {"file:///tmp/%FF.odt", "/tmp/\xFF.odt"},
        {"file:///tmp/%24(touch%20X)", "/tmp/$(touch X)"},
        {"file:///tmp/a.odt#frag", "/tmp/a.odt"},
        {"file:///tmp/%00.odt", std::nullopt},
        {"file:///tmp/%2.odt", std::nullopt},
        {"file:///tmp/%zz", std::nullopt},
        {"file:///tmp/%4", std::nullopt},
        {"file://server/share/a.odt", std::nullopt},
        {"http://example.org/a.odt", std::nullopt},
        {"file:/tmp/a.odt", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto path = decode_file_uri(c.uri);
        // Has to stop the test on a mismatch, because the comparison below dereferences the
        // expected path whenever a path was decoded.
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (path) {
            // Compares the raw string, since comparing path objects goes element by element and
            // would overlook a doubled slash.
            EXPECT_EQ(path->native(), *c.path);
        }
    }
}

TEST(RequestObjectPath, UniqueNameBecomesPathElement) {
    // An object path element may hold only letters, digits and underscores, so the colon of
    // ":1.42" is dropped and its dot becomes an underscore.
    EXPECT_EQ(request_object_path(":1.42", "qelt_7"),
              "/org/freedesktop/portal/desktop/request/1_42/qelt_7");
}

TEST(DialogArguments, Zenity) {
    EXPECT_EQ(zenity_arguments({DialogKind::Open, ODT, std::nullopt, std::nullopt}),
              (std::vector<std::string>{"zenity", "--file-selection",
                                        "--file-filter=OpenDocument Text | *.odt"}));
    // Folder and name are joined into one argument, and the space in "a b.odt" needs no quoting
    // because each vector element reaches the program as it is.
    EXPECT_EQ(zenity_arguments({DialogKind::Save, ODT, "a b.odt", fs::path("/srv/docs")}),
              (std::vector<std::string>{"zenity", "--file-selection", "--save",
                                        "--confirm-overwrite", "--filename=/srv/docs/a b.odt",
                                        "--file-filter=OpenDocument Text | *.odt"}));
    // An empty folder counts as no folder: the name stands alone, without a leading slash that
    // would move it to the root.
    EXPECT_EQ(zenity_arguments({DialogKind::Save, ODT, "notes.odt", fs::path()}),
              (std::vector<std::string>{"zenity", "--file-selection", "--save",
                                        "--confirm-overwrite", "--filename=notes.odt",
                                        "--file-filter=OpenDocument Text | *.odt"}));
    // With neither name nor folder there is nothing to suggest, so --filename is left out
    // altogether.
    EXPECT_EQ(
        zenity_arguments({DialogKind::Save, ODT, std::nullopt, std::nullopt}),
        (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                  "--file-filter=OpenDocument Text | *.odt"}));
}

TEST(DialogArguments, Kdialog) {
    // The start location is positional here, so "." fills it when nothing is suggested; without it
    // the filter would be taken for the location. The filter is also the other way round from
    // zenity's, pattern before label.
    EXPECT_EQ(
        kdialog_arguments({DialogKind::Open, ODT, std::nullopt, std::nullopt}),
        (std::vector<std::string>{"kdialog", "--getopenfilename", ".", "*.odt|OpenDocument Text"}));
    EXPECT_EQ(kdialog_arguments({DialogKind::Save, ODT, "r.odt", fs::path("/srv")}),
              (std::vector<std::string>{"kdialog", "--getsavefilename", "/srv/r.odt",
                                        "*.odt|OpenDocument Text"}));
    EXPECT_EQ(
        kdialog_arguments({DialogKind::Save, ODT, std::nullopt, std::nullopt}),
        (std::vector<std::string>{"kdialog", "--getsavefilename", ".", "*.odt|OpenDocument Text"}));
}

// A document named by a relative path on the command line: the dialogs start in its folder,
// which their own processes can only find by its absolute path.
TEST(DialogArguments, RelativeFoldersAreMadeAbsolute) {
    const std::string here = fs::current_path().string();
    struct Case {
        const char* name;
        std::optional<fs::path> folder;
        std::string zenity_filename;
        std::string kdialog_suggestion;
    };
    // The folder is put behind the current one without being normalised, which is why "." gives
    // "/./a.odt".
    const Case cases[] = {
        {"relative", fs::path("w"), here + "/w/a.odt", here + "/w/a.odt"},
        {"nested relative", fs::path("w/x"), here + "/w/x/a.odt", here + "/w/x/a.odt"},
        {"dot", fs::path("."), here + "/./a.odt", here + "/./a.odt"},
        {"absolute", fs::path("/srv/docs"), "/srv/docs/a.odt", "/srv/docs/a.odt"},
        // No folder: the dialog's own start, this process's folder.
        {"empty", fs::path(), "a.odt", "a.odt"},
        {"none", std::nullopt, "a.odt", "a.odt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileDialogRequest request{DialogKind::Save, ODT, "a.odt", c.folder};
        // The indices rely on a save request with a name: zenity's --filename follows the program
        // name and three switches, and kdialog's suggestion follows the program name and its mode.
        EXPECT_EQ(zenity_arguments(request)[4], "--filename=" + c.zenity_filename);
        EXPECT_EQ(kdialog_arguments(request)[2], c.kdialog_suggestion);
    }
    EXPECT_EQ(absolute_folder("w"), fs::current_path() / "w");
    EXPECT_EQ(absolute_folder("/srv"), fs::path("/srv"));
}

TEST(ProgramResult, ExitStatusAndOutput) {
    // One closing newline is taken off as the program's line end, while the next case shows that a
    // newline inside the name is kept.
    EXPECT_EQ(program_result({0, "/tmp/a.odt\n"}, "zenity").value(), fs::path("/tmp/a.odt"));
    EXPECT_EQ(program_result({0, "/tmp/a\n.odt"}, "zenity").value(), fs::path("/tmp/a\n.odt"));
    // Status 1 means cancelled, and success with no output is treated the same. Both are
    // successful results holding no path, so callers must tell them apart from errors.
    EXPECT_EQ(program_result({1, ""}, "zenity").value(), std::nullopt);
    EXPECT_EQ(program_result({0, ""}, "zenity").value(), std::nullopt);
    const auto failed = program_result({5, ""}, "zenity");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DialogErrorKind::ProgramFailed);
    EXPECT_EQ(failed.error().detail, "zenity ended with status 5");
    EXPECT_FALSE(program_result({-1, ""}, "kdialog"));
}

// A private folder with fake dialog programs first on PATH, and no reachable session bus.
class FallbackProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so the pattern has to be a modifiable
        // array.
        char pattern[] = "/tmp/qelt-portal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Nothing ever creates this socket, so connecting fails and the code under test has to
        // turn to the dialog programs.
        bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
        // PATH holds this folder alone, so a zenity or kdialog installed on the machine is not
        // found. The fake scripts therefore have to manage with the shell's builtins.
        path_env_.emplace("PATH", dir_.string());
    }
    void TearDown() override {
        path_env_.reset();
        bus_env_.reset();
        // TearDown also runs when SetUp stopped at its ASSERT, and the folder name is then still
        // empty.
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }
    // A fake program that records its arguments, one a line, and answers as given.
    void fake(const std::string& name, const std::string& body) {
        const fs::path program = dir_ / name;
        // Quoting "$@" keeps an argument with spaces on one line, and the redirection empties the
        // record at each run, so it shows the latest run only. The temporary stream closes at the
        // end of this statement, so the script is complete before anything runs it.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                               << (dir_ / (name + ".args")).string() << "\"\n"
                               << body << "\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    // The program's own name is not in the record, and a program that never ran gives an empty
    // string.
    std::string recorded(const std::string& name) {
        std::ifstream in(dir_ / (name + ".args"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::optional<test_support::ScopedEnv> bus_env_;
    std::optional<test_support::ScopedEnv> path_env_;
};

TEST_F(FallbackProgram, ZenityAnswersWithoutAShell) {
    const fs::path witness = dir_ / "X";
    fake("zenity", "printf '%s\\n' '" + (dir_ / "chosen.odt").string() + "'");
    // A file name built to run a command if it ever reached a shell.
    const auto chosen = save_file(ODT, "'$(touch X)'", dir_);
    ASSERT_TRUE(chosen) << chosen.error().detail;
    EXPECT_EQ(chosen.value(), dir_ / "chosen.odt");
    // Quotes, dollar sign and parentheses come back unchanged within a single line, which shows
    // that the name was passed on as one literal argument.
    EXPECT_EQ(recorded("zenity"),
              "--file-selection\n--save\n--confirm-overwrite\n--filename=" + dir_.string() +
                  "/'$(touch X)'\n--file-filter=OpenDocument Text | *.odt\n");
    EXPECT_FALSE(fs::exists(witness));
    EXPECT_FALSE(fs::exists(fs::current_path() / "X"));
}

TEST_F(FallbackProgram, KdialogWhenZenityIsMissing) {
    // There is no zenity script in the folder, so the search goes on to kdialog; its status 1 then
    // counts as a cancel and not as a failure.
    fake("kdialog", "exit 1");
    const auto chosen = open_file(ODT);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value(), std::nullopt);
    EXPECT_EQ(recorded("kdialog"), "--getopenfilename\n.\n*.odt|OpenDocument Text\n");
}

TEST_F(FallbackProgram, NoDialogAtAll) {
    const auto chosen = open_file(ODT);
    ASSERT_FALSE(chosen);
    // A kind of its own lets callers tell a machine without any dialog from a dialog that ran and
    // failed.
    EXPECT_EQ(chosen.error().kind, DialogErrorKind::NoDialogAvailable);
}

// The fake portal on a bus of the test's own, answering before its method call returns, to show
// that the answer is not lost.
class FakePortal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
            // Skipping leaves SetUp here with the members still empty, which TearDown copes with
            // because resetting an empty optional does nothing.
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        bus_.emplace();
        ASSERT_FALSE(bus_->address().empty()) << "the session bus did not start";
        bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
        // The callback reads answer_ when a request arrives, so a test has to set it before it
        // opens a dialog.
        portal_.emplace(
            test_support::NO_PREFERENCE,
            [this](const test_support::PortalCall&, std::size_t) { return answer_; },
            bus_->address());
        portal_->serve_in_background();
    }
    void TearDown() override {
        // The portal goes first, while the bus it is connected to is still running.
        portal_.reset();
        bus_.reset();
        bus_env_.reset();
    }
    test_support::PortalCall last_call() const {
        const auto calls = portal_->calls();
        // With no call recorded this gives a blank one, so a test fails on its expectations
        // instead of reading past an empty vector.
        return calls.empty() ? test_support::PortalCall{} : calls.back();
    }

    std::optional<test_support::SessionBus> bus_;
    std::optional<test_support::ScopedEnv> bus_env_;
    std::optional<test_support::FakePortal> portal_;
    std::optional<std::string> answer_; // nothing: cancelled
};

TEST_F(FakePortal, OpenFileAnswersWithADecodedPath) {
    answer_ = "file:///srv/my%20docs/r%C3%A9sum%C3%A9.odt";
    const auto chosen = open_file(ODT);
    ASSERT_TRUE(chosen) << chosen.error().detail;
    EXPECT_EQ(chosen.value(), fs::path("/srv/my docs/r\xC3\xA9sum\xC3\xA9.odt"));
    const test_support::PortalCall call = last_call();
    EXPECT_EQ(call.method, "OpenFile");
    using Patterns = std::vector<std::pair<std::uint32_t, std::string>>;
    // In the portal's filter format 0 marks a glob pattern, as opposed to a MIME type.
    EXPECT_EQ(call.filters, (std::vector<std::pair<std::string, Patterns>>{
                                {"OpenDocument Text", Patterns{{0u, "*.odt"}}}}));
}

TEST_F(FakePortal, SaveFileSendsNameAndFolder) {
    answer_ = "file:///srv/docs/notes.odt";
    const auto chosen = save_file(ODT, "notes.odt", fs::path("/srv/docs"));
    ASSERT_TRUE(chosen) << chosen.error().detail;
    EXPECT_EQ(chosen.value(), fs::path("/srv/docs/notes.odt"));
    const test_support::PortalCall call = last_call();
    EXPECT_EQ(call.method, "SaveFile");
    EXPECT_EQ(call.current_name, "notes.odt");
    const std::string folder = "/srv/docs";
    std::vector<std::uint8_t> expected(folder.begin(), folder.end());
    // The portal takes the folder as bytes with a closing NUL, so the 9 characters of "/srv/docs"
    // are sent as 10 bytes.
    expected.push_back(0);
    EXPECT_EQ(call.current_folder, expected);
}

TEST_F(FakePortal, ARelativeFolderIsSentAbsolute) {
    answer_ = "file:///srv/docs/notes.odt";
    // The portal is another process with a working directory of its own, so "w" has to be resolved
    // before it is sent. The folder need not exist for that.
    ASSERT_TRUE(save_file(ODT, "notes.odt", fs::path("w")));
    const std::string folder = (fs::current_path() / "w").string();
    std::vector<std::uint8_t> expected(folder.begin(), folder.end());
    expected.push_back(0);
    EXPECT_EQ(last_call().current_folder, expected);
}

TEST_F(FakePortal, CancelIsNothing) {
    // answer_ is left unset, so the fake reports a cancel, which arrives as success without a
    // path.
    const auto chosen = open_file(ODT);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value(), std::nullopt);
}

TEST_F(FakePortal, RemoteUriIsAnError) {
    answer_ = "sftp://host/a.odt";
    const auto chosen = open_file(ODT);
    ASSERT_FALSE(chosen);
    // An answer that names no local file is an error and not a cancel, and it shares its kind with
    // a failed dialog program.
    EXPECT_EQ(chosen.error().kind, DialogErrorKind::ProgramFailed);
}

} // namespace
