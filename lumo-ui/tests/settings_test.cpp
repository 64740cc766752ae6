/*
 * Checks the settings file from its text to the message a user sees: how its one switch is parsed,
 * where the file lies, which files are read at all, and how it is written back. Reading does not
 * report failures, as a missing or refused file gives the default, with the switch off. Saving
 * returns an error, which the shell turns into a notice. Tests that touch the disk work in a
 * temporary folder, and those that depend on environment variables set them for their own scope.
 */
#include "lumo-ui/i18n.hpp"
#include "odf_snippets.hpp"
#include "permission_bound.hpp"
#include "scoped_state.hpp"
#include "settings_internal.hpp"
#include "shell/shell_internal.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumo::settings::parse;
using odf_test::file_contents;

struct TempFolder : odf_test::TempFolder {
    TempFolder() : odf_test::TempFolder("qelt-settings") {}
};

TEST(Settings, FileContentTable) {
    struct Case {
        std::string_view content;
        bool on;
    };
    // The key must match in case and the value must be exactly true; blanks around either are
    // dropped, and a trailing comment makes the value something else. The last assignment wins,
    // section headings are passed over, and a byte that is not UTF-8 anywhere turns the whole
    // content into the default.
    const Case cases[] = {
        {"", false},
        {"open-in-edit-mode=true", true},
        {"open-in-edit-mode = true\n", true},
        {" \topen-in-edit-mode \t=\t true \t\n", true},
        {"open-in-edit-mode = True", false},
        {"open-in-edit-mode = yes", false},
        {"open-in-edit-mode = 1", false},
        {"open-in-edit-mode = \"true\"", false},
        {"open-in-edit-mode = true # comment", false},
        {"open-in-edit-mode = true = false", false},
        {"open-in-edit-mode = true\nopen-in-edit-mode = false\n", false},
        {"open-in-edit-mode = false\nopen-in-edit-mode = true\n", true},
        {"open-in-edit-mode = true\r\n", true},
        {"# open-in-edit-mode = false\nopen-in-edit-mode = true\r\nother = 1\r\n", true},
        {"[section]\nopen-in-edit-mode = true\n", true},
        {"open-in-edit-mode = true\n\xFF\n", false},
        {"Open-In-Edit-Mode = true", false},
        {"open-in-edit-mode true", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.content).open_in_edit_mode, c.on) << c.content;
    }
}

TEST(Settings, PathFromTheEnvironment) {
    // Fixed so that the expected fallback paths do not depend on who runs the test.
    test_support::ScopedEnv home("HOME", "/home/someone");
    struct Case {
        std::optional<std::string> config_home;
        fs::path path;
    };
    // An empty XDG_CONFIG_HOME counts as unset and leads to .config under HOME, while a relative
    // one is used as it stands.
    const Case cases[] = {
        {"/cfg", "/cfg/lumo/settings.toml"},
        {"", "/home/someone/.config/lumo/settings.toml"},
        {std::nullopt, "/home/someone/.config/lumo/settings.toml"},
        {"relative", "relative/lumo/settings.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config_home.value_or("(unset)"));
        test_support::ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
        EXPECT_EQ(lumo::settings::settings_path(), c.path);
    }
}

TEST(Settings, MissingFileIsTheDefault) {
    TempFolder dir;
    EXPECT_FALSE(lumo::settings::load_from(dir.path / "none.toml").open_in_edit_mode);
}

TEST(Settings, OnlyARegularFileOfSensibleSizeIsRead) {
    TempFolder dir;
    // A named pipe without a writer would stall the start; a device could feed without end.
    const fs::path pipe = dir.path / "pipe.toml";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(lumo::settings::load_from(pipe).open_in_edit_mode);
    // Reached through a link, so the check has to look at what the link leads to.
    fs::create_symlink("/dev/zero", dir.path / "zero.toml");
    EXPECT_FALSE(lumo::settings::load_from(dir.path / "zero.toml").open_in_edit_mode);
    EXPECT_FALSE(lumo::settings::load_from(dir.path).open_in_edit_mode);

    const fs::path big = dir.path / "big.toml";
    {
        // The setting is in the first line, so a result of false means that the file was refused
        // as a whole and not cut short. It has 25 + 1048576 + 1 bytes; the second version has 1026
        // and is read. The inner scopes close each stream, so the data is on disk before loading.
        std::ofstream out(big, std::ios::binary);
        out << "open-in-edit-mode = true\n" << std::string(1 << 20, '#') << "\n";
    }
    EXPECT_FALSE(lumo::settings::load_from(big).open_in_edit_mode);
    {
        std::ofstream out(big, std::ios::binary | std::ios::trunc);
        out << "open-in-edit-mode = true\n" << std::string(1000, '#') << "\n";
    }
    EXPECT_TRUE(lumo::settings::load_from(big).open_in_edit_mode);
}

TEST(Settings, SaveCreatesFoldersAndWritesOneLine) {
    TempFolder dir;
    // Neither "base" nor "lumo" exists yet, so saving has to create both.
    fs::path file = dir.path / "base" / "lumo" / "settings.toml";
    ASSERT_TRUE(lumo::settings::save_to(file, {true}));
    EXPECT_EQ(file_contents(file), "open-in-edit-mode = true\n");
    {
        // A line from elsewhere, which the next save drops: the file is written anew and not
        // merged.
        std::ofstream out(file, std::ios::app);
        out << "other = 1\n";
    }
    ASSERT_TRUE(lumo::settings::save_to(file, {false}));
    EXPECT_EQ(file_contents(file), "open-in-edit-mode = false\n");
    EXPECT_FALSE(lumo::settings::load_from(file).open_in_edit_mode);
}

TEST(Settings, FailuresBecomeTheErrorNotice) {
    TempFolder dir;
    { std::ofstream blocker(dir.path / "file"); }
    // The configuration folder is a regular file here, so creating a folder beneath it fails with
    // "Not a directory".
    test_support::ScopedEnv config_home("XDG_CONFIG_HOME", (dir.path / "file").string());
    lumo::shell::Shell shell({"qelt", "odt", "OpenDocument Text", {}});
    shell.settings.open_in_edit_mode = true;
    lumo::shell::save_settings(shell);
    ASSERT_TRUE(shell.error_notice);
    EXPECT_EQ(*shell.error_notice,
              lumo::i18n::tr_named("The setting could not be saved: {reason}",
                                   {{"reason", "Not a directory (os error 20)"}}));
    // A failed save does not undo the choice, which stays in force for the running program.
    EXPECT_TRUE(shell.settings.open_in_edit_mode);
}

TEST(Settings, UnwritableFolderGivesThePermissionError) {
    // Root may normally write despite a folder's permission bits, so the test needs that right
    // given up first and is skipped if it cannot be.
    PermissionBound bound;
    if (!bound.binding()) {
        GTEST_SKIP() << "this root process cannot give up its right to write anywhere";
    }
    TempFolder dir;
    // Without the write bit the folder can still be entered and listed, but creating "lumo" in it
    // fails.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    auto saved = lumo::settings::save_to(dir.path / "lumo" / "settings.toml", {true});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "Permission denied (os error 13)");
}

} // namespace
