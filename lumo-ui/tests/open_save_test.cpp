#include "files/files_internal.hpp"
#include "shell/shell_internal.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lumo;

namespace {

TEST(ExtensionRule, Table) {
    struct Case {
        const char* chosen;
        const char* result;
        bool added;
    };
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
    const auto chosen = shell::choose_save_path(scripted({dir_ / "notes", dir_ / "notes.odt"}),
                                                "a.odt", dir_, "odt");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value(), dir_ / "notes.odt");
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(asked_[0].first, std::optional<std::string>("a.odt"));
    EXPECT_EQ(asked_[1].first, std::optional<std::string>("notes.odt"));
    EXPECT_EQ(asked_[1].second, std::optional<fs::path>(dir_));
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
    EXPECT_EQ(chosen.value(), std::nullopt);
    EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(SavePathChoice, AFolderKeepsItsName) {
    fs::create_directory(dir_ / "notes");
    const auto chosen =
        shell::choose_save_path(scripted({dir_ / "notes"}), std::nullopt, std::nullopt, "odt");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value(), dir_ / "notes");
    EXPECT_EQ(asked_.size(), 1u);
}

} // namespace
