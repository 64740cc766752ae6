#include "files/files_internal.hpp"
#include "odf_snippets.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumo::files::display_name;
using lumo::files::write_file_atomically;

struct TempFolder : odf_test::TempFolder {
    TempFolder() : odf_test::TempFolder("qelt-files") {}
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(DisplayName, Table) {
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"/srv/docs/report.odt", "report.odt"},
        {"docs/report.odt/", "report.odt"},
        {"docs/./report.odt", "report.odt"},
        {"docs/report.odt/.", "report.odt"},
        {"report.odt", "report.odt"},
        {"/", "/"},
        {"", ""},
        {"docs/..", "docs/.."},
        {".", "."},
        {"./", "./"},
        {"//", "//"},
        {"a\xFF"
         "b.odt",
         "a\xEF\xBF\xBD"
         "b.odt"},
        {"/x/\xE2\x82.odt", "\xEF\xBF\xBD.odt"},
        {"-h", "-h"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_name(c.path), c.name) << c.path;
    }
}

TEST(OsError, Text) {
    EXPECT_EQ(lumo::files::OsError::from_errno(ENOENT).text(),
              "No such file or directory (os error 2)");
    EXPECT_EQ((lumo::files::OsError{lumo::files::OsError::Kind::ShortWrite, 0}.text()),
              "failed to write whole buffer");
}

TEST(AtomicWrite, NewFileTakesTheUmaskAndLeavesNoPart) {
    TempFolder dir;
    fs::path target = dir.path / "report.odt";
    ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(mode_of(target), 0666 & ~current_umask());
    EXPECT_FALSE(fs::exists(dir.path / "report.odt.part"));
}

TEST(AtomicWrite, KeepsTheTargetsMode) {
    TempFolder dir;
    for (mode_t mode : {0600, 0644, 0444, 0640}) {
        fs::path target = dir.path / ("m" + std::to_string(mode));
        write(target, "old");
        ::chmod(target.c_str(), mode);
        ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
        EXPECT_EQ(read(target), "new");
        EXPECT_EQ(mode_of(target), mode);
    }
}

TEST(AtomicWrite, ZeroBytesMakeAnEmptyFile) {
    TempFolder dir;
    fs::path target = dir.path / "empty";
    write(target, "old");
    ASSERT_TRUE(write_file_atomically(target, std::string_view()));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWrite, ReplacesASymbolicLinkAndLeavesItsTarget) {
    TempFolder dir;
    fs::path real = dir.path / "real.odt";
    write(real, "old");
    ::chmod(real.c_str(), 0640);
    fs::path link = dir.path / "link.odt";
    fs::create_symlink(real, link);
    ASSERT_TRUE(write_file_atomically(link, std::string_view("new")));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read(link), "new");
    EXPECT_EQ(mode_of(link), 0640);
    EXPECT_EQ(read(real), "old");
}

TEST(AtomicWrite, PlantedPartLinkIsNotFollowed) {
    TempFolder dir;
    fs::path victim = dir.path / "victim";
    write(victim, "precious");
    fs::path target = dir.path / "report.odt";
    fs::create_symlink(victim, dir.path / "report.odt.part");
    ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
    EXPECT_EQ(read(victim), "precious");
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "report.odt.part")));
}

TEST(AtomicWrite, LeftoverPartIsReused) {
    TempFolder dir;
    fs::path target = dir.path / "report.odt";
    write(dir.path / "report.odt.part", "leftover of an interrupted run, longer than the new");
    ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(dir.path / "report.odt.part"));
}

TEST(AtomicWrite, InvalidUtf8NameStillReplacesTheTarget) {
    TempFolder dir;
    fs::path target = dir.path / "a\xFF.odt";
    write(target, "old");
    EXPECT_EQ(lumo::files::temporary_path(target), dir.path / "a\xEF\xBF\xBD.odt.part");
    ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
    EXPECT_EQ(read(target), "new");
}

TEST(AtomicWrite, FailuresLeaveTheOldFileAndNoPart) {
    TempFolder dir;
    fs::path folder = dir.path / "folder";
    fs::create_directory(folder);
    auto onto_folder = write_file_atomically(folder, std::string_view("x"));
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().code, EISDIR);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(dir.path / "folder.part"));

    auto missing = write_file_atomically(dir.path / "no" / "such.odt", std::string_view("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(AtomicWrite, UnwritableFolderFailsAtCreation) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    TempFolder dir;
    fs::path target = dir.path / "report.odt";
    write(target, "old");
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = write_file_atomically(target, std::string_view("new"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, EACCES);
    EXPECT_EQ(read(target), "old");
}

} // namespace
