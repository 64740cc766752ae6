/*
 * Checks how a path becomes a name to show, how system errors read, and how a file is replaced in
 * one step. The write tests share one pattern: fill a private folder with files, links or
 * permissions, call write_file_atomically, then compare contents and, where it matters, mode and
 * folder listing. The listing is what catches a temporary file left behind. Two tests hand in
 * their own source of suffixes, so the temporary names are known beforehand and can be occupied
 * before the write starts.
 */
#include "files/files_internal.hpp"
#include "odf_snippets.hpp"
#include "permission_bound.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumo::files::display_name;
using lumo::files::write_file_atomically;
using odf_test::file_contents;
using odf_test::put_file;

struct TempFolder : odf_test::TempFolder {
    TempFolder() : odf_test::TempFolder("qelt-files") {}
};

// Uses lstat, so a symbolic link is asked about itself and not about the file it leads to. The
// mask drops the file type and keeps the permission, set-id and sticky bits. If lstat fails, the
// failure is recorded and the zeroed struct gives mode 0.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

mode_t current_umask() {
    // The umask can only be read by setting it, so it is cleared for a moment and put straight
    // back. It belongs to the whole process: a file created by another thread between the two
    // calls would get no mask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(DisplayName, Table) {
    struct Case {
        std::string path;
        std::string name;
    };
    // A trailing slash and "." parts are ignored, while a path without a last name, such as
    // "docs/.." or "//", is shown whole. Bytes that are not UTF-8 turn into U+FFFD, and the
    // cut-off sequence E2 82 gives one such character, not two. The literals are split after an
    // escape because "\xFFb" would read the b as a further hex digit.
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
    // A short write has no errno, so its text carries no "(os error ...)" part. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ((lumo::files::OsError{lumo::files::OsError::Kind::ShortWrite, 0}.text()),
              "failed to write whole buffer");
}

// The names in a folder, sorted.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    // The iterator leaves out "." and ".." but returns hidden files, so a temporary file with a
    // leading dot would show up too. Subfolders are listed by name and not entered.
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().native());
    }
    // The iterator's order is unspecified; without sorting, the comparisons with fixed lists would
    // depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// Only a view: the text must outlive the span. The string literals passed in this file do.
std::span<const std::byte> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

TEST(AtomicWrite, NewFileTakesTheUmaskAndLeavesNoTemporaryFile) {
    TempFolder dir;
    fs::path target = dir.path / "report.odt";
    ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
    EXPECT_EQ(file_contents(target), "new");
    // With a umask of 022 this is 0644. A temporary file created as 0600 and moved into place
    // unchanged would fail here.
    EXPECT_EQ(mode_of(target), 0666 & ~current_umask());
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"report.odt"});
}

TEST(AtomicWrite, KeepsTheTargetsMode) {
    TempFolder dir;
    // 0444 is the telling case: the old file may not be written to, yet saving must work, because
    // replacing an entry takes write permission on the folder and not on the file.
    for (mode_t mode : {0600, 0644, 0444, 0640}) {
        // The mode is printed in decimal, so 0600 gives "m384"; all that matters is that each mode
        // gets its own file.
        fs::path target = dir.path / ("m" + std::to_string(mode));
        put_file(target, "old");
        ::chmod(target.c_str(), mode);
        ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
        EXPECT_EQ(file_contents(target), "new");
        EXPECT_EQ(mode_of(target), mode);
    }
}

TEST(AtomicWrite, ZeroBytesMakeAnEmptyFile) {
    TempFolder dir;
    fs::path target = dir.path / "empty";
    put_file(target, "old");
    // A default string_view has a null data pointer and size 0. The old content put there first
    // proves that the file is really replaced, and not skipped because there is nothing to write.
    ASSERT_TRUE(write_file_atomically(target, std::string_view()));
    EXPECT_EQ(fs::file_size(target), 0u);
}

// Saving a document opened through a symbolic link keeps the link and replaces the file it leads
// to, with that file's mode, beside that file.
TEST(AtomicWrite, WritesThroughASymbolicLinkAndKeepsIt) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // (link, what it holds), in order
        std::string opened;                                     // the path the document has
        std::string real;                                       // the file that gets written
    };
    const Case cases[] = {
        {"absolute", {{"link.odt", "@/docs/real.odt"}}, "link.odt", "docs/real.odt"},
        {"relative to its folder",
         {{"docs/link.odt", "real.odt"}},
         "docs/link.odt",
         "docs/real.odt"},
        {"a chain", {{"a.odt", "b.odt"}, {"b.odt", "docs/real.odt"}}, "a.odt", "docs/real.odt"},
        {"to a file not there yet", {{"new.odt", "docs/fresh.odt"}}, "new.odt", "docs/fresh.odt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        fs::create_directory(dir.path / "docs");
        // Three cases lead to a file that is already there and one to a file the write has to
        // create. This decides both the preparation and the mode expected at the end.
        const bool existed = c.real == "docs/real.odt";
        if (existed) {
            put_file(dir.path / c.real, "old");
            ::chmod((dir.path / c.real).c_str(), 0640);
        }
        for (const auto& [link, to] : c.links) {
            // "@" stands for the test folder, whose path is known only at run time. Text without
            // it goes into the link unchanged and is resolved from the link's own folder:
            // "real.odt" inside docs/link.odt means docs/real.odt.
            const std::string target =
                to.starts_with('@') ? (dir.path.native() + to.substr(1)) : to;
            // A symbolic link may point at something that does not exist yet, so the chain can
            // create a.odt before b.odt.
            fs::create_symlink(target, dir.path / link);
        }
        ASSERT_TRUE(write_file_atomically(dir.path / c.opened, std::string_view("new")));
        // Moving the new file onto the opened path itself would turn the link into a regular file
        // and leave the real one with its old text.
        EXPECT_TRUE(fs::is_symlink(dir.path / c.opened));
        EXPECT_EQ(file_contents(dir.path / c.opened), "new");
        EXPECT_EQ(file_contents(dir.path / c.real), "new");
        // With a umask of 022 a new file would get 0644, so 0640 shows that the mode was taken
        // from the file behind the link.
        EXPECT_EQ(mode_of(dir.path / c.real), existed ? 0640 : (0666 & ~current_umask()));
        // Nothing is left beside the link or beside the file.
        for (const fs::path& folder : {dir.path, dir.path / "docs"}) {
            for (const std::string& name : entries(folder)) {
                EXPECT_FALSE(name.ends_with(".part")) << name;
            }
        }
    }
}

TEST(AtomicWrite, ALinkLoopFailsAsTheSystemDoes) {
    TempFolder dir;
    fs::create_symlink("b.odt", dir.path / "a.odt");
    fs::create_symlink("a.odt", dir.path / "b.odt");
    // Each link leads to the other, so there is no file to write to. Following the links has to
    // end with the system's ELOOP instead of going round for ever.
    auto result = write_file_atomically(dir.path / "a.odt", std::string_view("new"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ELOOP);
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"a.odt", "b.odt"}));
}

// Whatever already stands at a would-be temporary name is passed over and left exactly as it was:
// the write takes the next name.
TEST(AtomicWrite, SomethingAtATemporaryNameIsLeftAlone) {
    struct Case {
        const char* name;
        // plant puts something at the temporary name before the write, and check looks at it
        // afterwards. victim is the file that a planted link leads to; the cases without a link
        // ignore it.
        std::function<void(const fs::path& at, const fs::path& victim)> plant;
        std::function<void(const fs::path& at, const fs::path& victim)> check;
    };
    // Each entry would betray a write that opens whatever it finds: through either link the
    // victim's text would change, and opening a pipe for writing normally blocks until someone
    // reads from it.
    const Case cases[] = {
        {"a symbolic link",
         [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); },
         [](const fs::path& at, const fs::path& victim) {
             EXPECT_TRUE(fs::is_symlink(at));
             EXPECT_EQ(fs::read_symlink(at), victim);
         }},
        {"a hard link",
         [](const fs::path& at, const fs::path& victim) { fs::create_hard_link(victim, at); },
         [](const fs::path& at, const fs::path& victim) {
             // Two names still share one file. Removing the planted name would bring the count
             // down to 1.
             EXPECT_EQ(fs::hard_link_count(victim), 2u);
             EXPECT_EQ(file_contents(at), "precious");
         }},
        {"a named pipe",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         [](const fs::path& at, const fs::path&) { EXPECT_TRUE(fs::is_fifo(at)); }},
        {"a file of someone else's",
         [](const fs::path& at, const fs::path&) {
             // The mode is set explicitly after this, so that the later check for 0644 does not
             // depend on the umask.
             put_file(at, "theirs");
             ::chmod(at.c_str(), 0644);
         },
         [](const fs::path& at, const fs::path&) {
             EXPECT_EQ(file_contents(at), "theirs");
             EXPECT_EQ(mode_of(at), 0644u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path target = dir.path / "report.odt";
        const fs::path victim = dir.path / "victim";
        put_file(target, "old");
        put_file(victim, "precious");
        const fs::path taken = lumo::files::temporary_path(target, "taken");
        // If the name were built differently, the planted entry would stand in nobody's way and
        // the case would pass without testing a collision.
        ASSERT_EQ(taken, dir.path / "report.odt.taken.part");
        c.plant(taken, victim);
        std::vector<std::string> suffixes{"taken", "free"};
        std::size_t next = 0;
        // The write asks for a suffix once per attempt: "taken" collides, "free" succeeds, and
        // next ends at 2. The modulo keeps the index in range should it ask more often, which the
        // count then reveals.
        auto result = write_file_atomically(target, as_bytes("new"),
                                            [&] { return suffixes[next++ % suffixes.size()]; });
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(next, 2u);
        EXPECT_EQ(file_contents(target), "new");
        EXPECT_EQ(file_contents(victim), "precious");
        c.check(taken, victim);
        // "report.odt.free.part" must be gone, since it became report.odt.
        EXPECT_EQ(entries(dir.path),
                  (std::vector<std::string>{"report.odt", "report.odt.taken.part", "victim"}));
    }
}

TEST(AtomicWrite, EveryNameTakenFailsWithoutTouchingAnything) {
    TempFolder dir;
    const fs::path target = dir.path / "report.odt";
    put_file(target, "old");
    put_file(lumo::files::temporary_path(target, "same"), "theirs");
    // The same suffix each time makes every attempt collide, so the write has to give up after a
    // limited number of tries and report EEXIST from the collision.
    auto result = write_file_atomically(target, as_bytes("new"), [] { return "same"; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, EEXIST);
    EXPECT_EQ(file_contents(target), "old");
    EXPECT_EQ(file_contents(lumo::files::temporary_path(target, "same")), "theirs");
}

// A user's own "report.odt.part" beside "report.odt" is not a temporary file of ours.
TEST(AtomicWrite, AUsersFileNamedLikeATemporaryOneIsLeftAlone) {
    TempFolder dir;
    fs::path target = dir.path / "report.odt";
    put_file(dir.path / "report.odt.part", "a user's own file");
    // The target does not exist at first, so the first round creates it and the second replaces
    // it.
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
    }
    EXPECT_EQ(file_contents(target), "new");
    EXPECT_EQ(file_contents(dir.path / "report.odt.part"), "a user's own file");
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"report.odt", "report.odt.part"}));
}

// A file name as long as the system allows can be saved in place: the temporary name fits too.
TEST(AtomicWrite, TheLongestFileNameCanBeSaved) {
    TempFolder dir;
    // 255 bytes is the usual Linux limit for one name.
    const std::string longest(255, 'n');
    fs::path target = dir.path / longest;
    ASSERT_TRUE(write_file_atomically(target, std::string_view("first")));
    ASSERT_TRUE(write_file_atomically(target, std::string_view("second")));
    EXPECT_EQ(file_contents(target), "second");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{longest});
    // Appending ".abcdefgh.part" adds 14 bytes, which would make 269, so the temporary name has to
    // shorten the target's name to stay within the limit.
    EXPECT_LE(lumo::files::temporary_path(target, "abcdefgh").filename().native().size(), 255u);
}

TEST(AtomicWrite, InvalidUtf8NameStillReplacesTheTarget) {
    TempFolder dir;
    // Linux file names are plain bytes and FF never occurs in UTF-8. The write must use the raw
    // bytes: the form made for display, with U+FFFD, would name a different file.
    fs::path target = dir.path / "a\xFF.odt";
    put_file(target, "old");
    EXPECT_EQ(lumo::files::temporary_path(target, "s"), dir.path / "a\xFF.odt.s.part");
    ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
    EXPECT_EQ(file_contents(target), "new");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"a\xFF.odt"});
}

TEST(AtomicWrite, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    TempFolder dir;
    fs::path folder = dir.path / "folder";
    fs::create_directory(folder);
    auto onto_folder = write_file_atomically(folder, std::string_view("x"));
    ASSERT_FALSE(onto_folder);
    // A file cannot take the place of a directory. Both listings below are needed, since a
    // temporary file could be left beside the folder or inside it.
    EXPECT_EQ(onto_folder.error().code, EISDIR);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"folder"});
    EXPECT_TRUE(entries(folder).empty());

    auto missing = write_file_atomically(dir.path / "no" / "such.odt", std::string_view("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(AtomicWrite, UnwritableFolderFailsAtCreation) {
    PermissionBound bound;
    // Permission bits do not hold root back, so without this check the write would succeed and the
    // test would fail for a reason unrelated to the code.
    if (!bound.binding()) {
        GTEST_SKIP() << "this root process cannot give up its right to write anywhere";
    }
    TempFolder dir;
    fs::path target = dir.path / "report.odt";
    put_file(target, "old");
    // Read and execute without write: names can be looked up and files read, but no entry can be
    // created. report.odt itself stays writable, so EACCES also shows that the write does not fall
    // back to overwriting it in place.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = write_file_atomically(target, std::string_view("new"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, EACCES);
    EXPECT_EQ(file_contents(target), "old");
}

} // namespace
