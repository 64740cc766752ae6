/*
 * Checks the file side of opening and saving: completing a name with an extension, reading a file
 * whole, and choosing where to save. The first two call the functions in files directly, the
 * reading tests with real files, folders and a pipe. The save tests replace the dialog with a
 * script of answers and count the questions, because the rule under test is when a second one is
 * asked.
 */
#include "files/files_internal.hpp"
#include "lumo-core/package.hpp"
#include "shell/shell_internal.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace lumo;

namespace {

TEST(ExtensionRule, Table) {
    struct Case {
        const char* chosen;
        const char* result;
        bool added;
    };
    // Only the last component counts, and a leading dot does not begin an extension: ".notes"
    // becomes ".notes.odt", and the dot in "/srv/v1.2/notes" is ignored. "notes." already ends in
    // a dot and is kept, as are paths that end in no file name, such as "/srv/docs/", "/srv/.."
    // and "/".
    const Case cases[] = {
        {"notes", "notes.odt", true},
        {"/srv/docs/notes", "/srv/docs/notes.odt", true},
        {"notes.txt", "notes.txt", false},
        {".notes", ".notes.odt", true},
        {"notes.", "notes.", false},
        {"archive.tar.gz", "archive.tar.gz", false},
        {".notes.txt", ".notes.txt", false},
        {"/srv/v1.2/notes", "/srv/v1.2/notes.odt", true},
        {"/srv/docs/", "/srv/docs/", false},
        {"/srv/..", "/srv/..", false},
        {"/", "/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const files::ExtendedPath extended = files::apply_extension_rule(c.chosen, "odt");
        EXPECT_EQ(extended.path.native(), c.result);
        EXPECT_EQ(extended.extension_added, c.added);
    }
}

TEST(ReadWholeFile, MissingFileNamesTheSystemError) {
    const auto bytes = files::read_whole_file("/nonexistent-qelt-folder/a.odt");
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().text(), "No such file or directory (os error 2)");
    const auto folder = files::read_whole_file("/");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");
}

// Only a regular file is read, and none larger than a package may hold: a named pipe, a device
// or a huge file is refused at once, before anything is read.
TEST(ReadWholeFile, OnlyRegularFilesOfAPackagesSize) {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/qelt-read-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path pipe = dir / "p.odt";
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path huge = dir / "huge.odt";
    { std::ofstream(huge) << ""; }
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(huge, package::MAX_PACKAGE_SIZE + 1); // sparse: nothing is written
    const fs::path small = dir / "small.odt";
    { std::ofstream(small) << "PK"; }

    struct Case {
        fs::path path;
        // Empty means that the file must be read successfully.
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {pipe, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {huge, "File too large (os error 27)"},
        {small, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.native());
        const auto bytes = files::read_whole_file(c.path);
        if (c.error) {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error().text(), *c.error);
        } else {
            ASSERT_TRUE(bytes) << bytes.error().text();
            EXPECT_EQ(*bytes, "PK");
        }
    }
    fs::remove_all(dir);
}

// Each test gets a fresh folder, so which names are already taken is decided by the test alone.
class SavePathChoice : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qelt-save-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A dialog that answers from a script and records what it was asked.
    shell::SaveDialog scripted(std::vector<std::optional<fs::path>> answers) {
        // The number of questions recorded so far picks the answer, which is why a test clears
        // asked_ before it starts a new script. A question beyond the script makes at() throw, so
        // one too many fails the test. An answer of nullopt stands for a cancelled dialog.
        return [this, answers = std::move(answers)](std::optional<std::string> name,
                                                    std::optional<fs::path> folder) mutable {
            asked_.emplace_back(name, folder);
            std::optional<fs::path> answer = answers.at(asked_.size() - 1);
            return portal::DialogResult(answer);
        };
    }
    fs::path dir_;
    std::vector<std::pair<std::optional<std::string>, std::optional<fs::path>>> asked_;
};

TEST_F(SavePathChoice, AppendedNameThatExistsAsksAgain) {
    std::ofstream(dir_ / "notes.odt") << "old";
    // The user picked "notes", so the dialog could not warn about notes.odt, which exists. The
    // second question therefore offers the completed name in the same folder.
    const auto chosen = shell::choose_save_path(scripted({dir_ / "notes", dir_ / "notes.odt"}),
                                                "a.odt", dir_, "odt");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value(), dir_ / "notes.odt");
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(asked_[0].first, std::optional<std::string>("a.odt"));
    EXPECT_EQ(asked_[1].first, std::optional<std::string>("notes.odt"));
    EXPECT_EQ(asked_[1].second, std::optional<fs::path>(dir_));
}

// Completing "notes" to the open document's own notes.odt replaces no other file: no question,
// also when the document's path is spelt another way; another file of that name still asks.
TEST_F(SavePathChoice, TheOpenDocumentsOwnFileIsNotAskedAbout) {
    std::ofstream(dir_ / "notes.odt") << "old";
    std::ofstream(dir_ / "other.odt") << "other";
    // The second spelling has an extra "." in it, so comparing the paths as plain text would not
    // find them equal.
    for (const fs::path& open : {dir_ / "notes.odt", dir_ / "." / "notes.odt"}) {
        asked_.clear();
        const auto chosen =
            shell::choose_save_path(scripted({dir_ / "notes"}), "notes.odt", dir_, "odt", open);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen.value(), dir_ / "notes.odt");
        EXPECT_EQ(asked_.size(), 1u);
    }
    asked_.clear();
    // Here the open document is other.odt, so the completed notes.odt is someone else's file and
    // the question comes, to be cancelled.
    const auto other = shell::choose_save_path(scripted({dir_ / "notes", std::nullopt}),
                                               "other.odt", dir_, "odt", dir_ / "other.odt");
    ASSERT_TRUE(other);
    EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(SavePathChoice, FreeNameOrCancel) {
    auto chosen =
        shell::choose_save_path(scripted({dir_ / "notes"}), std::nullopt, std::nullopt, "odt");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value(), dir_ / "notes.odt");
    EXPECT_EQ(asked_.size(), 1u);

    asked_.clear();
    std::ofstream(dir_ / "notes.odt") << "old";
    chosen = shell::choose_save_path(scripted({dir_ / "notes", std::nullopt}), std::nullopt,
                                     std::nullopt, "odt");
    ASSERT_TRUE(chosen);
    // Cancelling is a success that holds no path, not an error, so the result and the path in it
    // are checked separately.
    EXPECT_EQ(chosen.value(), std::nullopt);
    EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(SavePathChoice, AFolderKeepsItsName) {
    // A folder named "notes" exists, so the chosen path is passed on as it is, without an
    // extension and without a second question.
    fs::create_directory(dir_ / "notes");
    const auto chosen =
        shell::choose_save_path(scripted({dir_ / "notes"}), std::nullopt, std::nullopt, "odt");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value(), dir_ / "notes");
    EXPECT_EQ(asked_.size(), 1u);
}

} // namespace
