// Where a write may put its file: which symbolic links it follows, what it refuses to replace,
// which permission bits the new file gets, and that neither a failure nor a kill leaves a
// temporary file behind.

#include "files/files_internal.hpp"
#include "lumo-ui/i18n.hpp"
#include "odf_snippets.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumo::files::LinkOwnership;
using lumo::files::OsError;
using lumo::files::WriteOptions;
using odf_test::file_contents;
using odf_test::put_file;

// Fixes the name prefix, so the tests can make a folder without arguments.
struct TempFolder : odf_test::TempFolder {
    TempFolder() : odf_test::TempFolder("qelt-output-path") {}
};

// Someone who is neither the test's user nor root.
constexpr uid_t OTHER_USER = 54321;
constexpr uid_t SECOND_OTHER_USER = 54322;

// Reports on the link itself and not on what it points to, and includes the file type bits, so a
// test can tell a link, a pipe and a regular file apart. A failed lstat is recorded and gives 0.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().native());
    }
    // A directory is listed in no fixed order; sorting lets two listings be compared as a whole.
    std::sort(names.begin(), names.end());
    return names;
}

// Only a view of the text, so the text must outlive the span; the callers here pass literals.
std::span<const std::byte> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Both ways a write makes its new file: unnamed where the file system allows, and the named
// temporary file that is the fallback.
const WriteOptions WAYS[] = {WriteOptions{lumo::files::random_suffix, true},
                             WriteOptions{lumo::files::random_suffix, false}};

const char* way_name(const WriteOptions& way) {
    return way.unnamed ? "unnamed temporary file" : "named temporary file";
}

// A link is refused only when its folder is both sticky and writable by everyone, and the link
// belongs neither to the user who follows it nor to the folder's owner.
TEST(LinkRule, FollowsAsTheProtectedLinksRuleDoes) {
    // Plain numbers handed to the rule; no such accounts have to exist and nothing touches the
    // disk, so these cases run without root.
    constexpr uid_t ME = 1000;
    constexpr uid_t THEM = 2000;
    struct Case {
        const char* name;
        // In order: the owner of the link, the owner of the folder it lies in, and that folder's
        // mode.
        LinkOwnership link;
        uid_t user;
        bool follow;
    };
    const Case cases[] = {
        {"another user's link in a private folder", {THEM, ME, S_IFDIR | 0755}, ME, true},
        {"another user's link in a world-writable folder that is not sticky",
         {THEM, ME, S_IFDIR | 0777},
         ME,
         true},
        {"another user's link in a sticky folder only a group may write",
         {THEM, 0, S_IFDIR | 01770},
         ME,
         true},
        {"another user's link in a shared sticky folder", {THEM, 0, S_IFDIR | 01777}, ME, false},
        {"another user's link in a shared sticky folder, followed by root",
         {THEM, 0, S_IFDIR | 01777},
         0,
         false},
        {"another user's link in my own shared sticky folder",
         {THEM, ME, S_IFDIR | 01777},
         ME,
         false},
        {"my own link in a shared sticky folder", {ME, 0, S_IFDIR | 01777}, ME, true},
        {"the folder owner's link in a shared sticky folder",
         {THEM, THEM, S_IFDIR | 01777},
         ME,
         true},
        {"root's link in /tmp", {0, 0, S_IFDIR | 01777}, ME, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo::files::may_follow_link(c.link, c.user), c.follow) << c.name;
    }
}

TEST(ModeForNewFile, KeepsOnlyPermissionBitsAndRefusesWhatIsNoFile) {
    struct Case {
        const char* name;
        // The full mode as stat gives it, type bits included, because the type decides between a
        // new mode and a refusal.
        std::optional<mode_t> existing;
        std::optional<mode_t> mode; // nothing: refused with `error`
        // Looked at only when no mode is expected, so the accepted cases leave it empty.
        OsError error;
    };
    // The code is 0 because no system call failed: the refusal is our own decision. A folder
    // instead carries EISDIR, the error the system itself would give.
    const OsError special{OsError::Kind::SpecialFile, 0};
    const Case cases[] = {
        {"no file yet", std::nullopt, 0644, {}},
        {"a private file", S_IFREG | 0600, 0600, {}},
        {"a read-only file", S_IFREG | 0444, 0444, {}},
        {"a set-user-ID program", S_IFREG | 04755, 0755, {}},
        {"a set-group-ID file", S_IFREG | 02775, 0775, {}},
        {"a sticky file", S_IFREG | 01644, 0644, {}},
        {"all three", S_IFREG | 07777, 0777, {}},
        {"a folder", S_IFDIR | 0755, std::nullopt, OsError::from_errno(EISDIR)},
        {"a character device", S_IFCHR | 0666, std::nullopt, special},
        {"a block device", S_IFBLK | 0660, std::nullopt, special},
        {"a named pipe", S_IFIFO | 0644, std::nullopt, special},
        {"a socket", S_IFSOCK | 0755, std::nullopt, special},
        {"a link that was not followed", S_IFLNK | 0777, std::nullopt,
         OsError{OsError::Kind::UnsafeLink, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The umask counts only when there is no file yet: 0666 without 022 gives 0644. An
        // existing mode is kept apart from its special bits, so 02775 becomes 0775 and not 0755.
        const auto mode = lumo::files::mode_for_new_file(c.existing, 022);
        // Must stop the test on a mismatch, since reading the value or the error that is not there
        // would be undefined.
        ASSERT_EQ(mode.has_value(), c.mode.has_value());
        if (c.mode) {
            EXPECT_EQ(*mode, *c.mode);
        } else {
            EXPECT_EQ(mode.error().kind, c.error.kind);
            EXPECT_EQ(mode.error().code, c.error.code);
        }
    }
}

TEST(ModeForNewFile, RefusalsReadAsSentences) {
    // Compared through the translation, so the test holds in whatever language the process runs.
    EXPECT_EQ(OsError{OsError::Kind::UnsafeLink}.text(),
              lumo::i18n::tr("it is a symbolic link that another user put in a shared folder, so "
                             "it was not followed"));
    EXPECT_EQ(OsError{OsError::Kind::SpecialFile}.text(),
              lumo::i18n::tr("it is a device, a pipe or a socket, not a regular file, so it was "
                             "left as it is"));
}

// One output-path case on the file system: what the test plants at the target, and what a write
// there must do.
struct PathCase {
    const char* name;
    bool needs_root; // to hand a file to another user or to make a device node
    // Called with the folder, the path that will be written, and an existing file with the text
    // "precious" and mode 0640 that a link may point to.
    std::function<void(const fs::path& dir, const fs::path& target, const fs::path& victim)> plant;
    // Nothing: the write succeeds and writes "new" to `written`; else it fails with this kind.
    std::optional<OsError::Kind> refused;
    std::string written; // relative to the folder, when the write succeeds
    // Zero leaves the mode unchecked, as for a file made at the end of a dangling link, whose bits
    // depend on the umask of the test run.
    mode_t written_mode = 0;
};

// Changes the owner of the link itself; chown would follow it and give away the file behind it.
// The -1 leaves the group as it is.
void own(const fs::path& p, uid_t user) {
    ASSERT_EQ(::lchown(p.c_str(), user, -1), 0) << p;
}

// Set by chmod, since the mode given when a folder is made is cut by the umask and could lose the
// write bit for others.
void shared_sticky(const fs::path& dir) {
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
}

TEST(OutputPath, Cases) {
    const bool root = ::geteuid() == 0;
    const PathCase cases[] = {
        {"another user's link in a shared sticky folder",
         true,
         [](const fs::path& dir, const fs::path& target, const fs::path& victim) {
             shared_sticky(dir);
             fs::create_symlink(victim, target);
             own(target, OTHER_USER);
         },
         OsError::Kind::UnsafeLink,
         {}},
        {"another user's dangling link in a shared sticky folder",
         true,
         [](const fs::path& dir, const fs::path& target, const fs::path&) {
             shared_sticky(dir);
             // The file it points to does not exist. A write that followed the link would create
             // it, and the check for "planted" below would see that.
             fs::create_symlink(dir / "planted", target);
             own(target, OTHER_USER);
         },
         OsError::Kind::UnsafeLink,
         {}},
        {"a chain whose second link is another user's in a shared sticky folder",
         true,
         [](const fs::path& dir, const fs::path& target, const fs::path& victim) {
             // The first link is the user's own in an ordinary folder and passes; the second is
             // the one in the shared folder. Each link has to be judged by the folder it lies in,
             // not just the first.
             fs::create_directory(dir / "shared");
             shared_sticky(dir / "shared");
             fs::create_symlink(victim, dir / "shared" / "planted");
             own(dir / "shared" / "planted", OTHER_USER);
             fs::create_symlink(dir / "shared" / "planted", target);
         },
         OsError::Kind::UnsafeLink,
         {}},
        {"the folder owner's link in a shared sticky folder", true,
         [](const fs::path& dir, const fs::path& target, const fs::path& victim) {
             shared_sticky(dir);
             own(dir, OTHER_USER);
             fs::create_symlink(victim, target);
             // The link and the folder now have the same owner, and this alone makes the link
             // acceptable although the writer is someone else.
             own(target, OTHER_USER);
         },
         std::nullopt, "victim", 0640},
        {"another user's link in a folder that is not shared", true,
         [](const fs::path& dir, const fs::path& target, const fs::path& victim) {
             // The same foreign link as in the first case, but nobody else may write to this
             // folder, so the link is followed.
             ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
             fs::create_symlink(victim, target);
             own(target, OTHER_USER);
         },
         std::nullopt, "victim", 0640},
        {"my own link in a shared sticky folder", false,
         [](const fs::path& dir, const fs::path& target, const fs::path& victim) {
             shared_sticky(dir);
             fs::create_symlink(victim, target);
         },
         std::nullopt, "victim", 0640},
        {"my own dangling link", false,
         [](const fs::path& dir, const fs::path& target, const fs::path&) {
             // Following the link creates the file where it points, and the link stays in place.
             fs::create_symlink(dir / "fresh", target);
         },
         std::nullopt, "fresh", 0},
        {"a device node",
         true,
         [](const fs::path&, const fs::path& target, const fs::path&) {
             // Making a device node takes root. On Linux major 1, minor 3 is the null device, so
             // even opening it would touch no hardware.
             ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         },
         OsError::Kind::SpecialFile,
         {}},
        {"my own link to a device node",
         true,
         [](const fs::path& dir, const fs::path& target, const fs::path&) {
             ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
             fs::create_symlink(dir / "null", target);
         },
         OsError::Kind::SpecialFile,
         {}},
        {"a named pipe",
         false,
         [](const fs::path&, const fs::path& target, const fs::path&) {
             // Opening a pipe for writing waits until someone reads from it, so the type has to be
             // found out without such an open or the test would hang.
             ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
         },
         OsError::Kind::SpecialFile,
         {}},
        {"my own link to a named pipe",
         false,
         [](const fs::path& dir, const fs::path& target, const fs::path&) {
             ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
             // A relative link, which counts from the folder it lies in and not from the working
             // directory of the process.
             fs::create_symlink("pipe", target);
         },
         OsError::Kind::SpecialFile,
         {}},
        {"a socket",
         false,
         [](const fs::path&, const fs::path& target, const fs::path&) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_GE(s, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // sun_path is a short fixed array. The length must stay below its size so that a zero
             // from the initialiser remains behind the name.
             ASSERT_LT(target.native().size(), sizeof address.sun_path);
             std::copy(target.native().begin(), target.native().end(), address.sun_path);
             // Binding is what creates the socket file; it stays on disk after the descriptor is
             // closed.
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         },
         OsError::Kind::SpecialFile,
         {}},
        {"a set-user-ID file", false,
         [](const fs::path&, const fs::path& target, const fs::path&) {
             // The new contents must not inherit the right to run as the owner, so 04755 comes out
             // as 0755.
             put_file(target, "old");
             ASSERT_EQ(::chmod(target.c_str(), 04755), 0);
         },
         std::nullopt, "report.odt", 0755},
        {"a set-group-ID and sticky file behind my own link", false,
         [](const fs::path&, const fs::path& target, const fs::path& victim) {
             // Both special bits go from the file behind the link as well: 03750 becomes 0750.
             ASSERT_EQ(::chmod(victim.c_str(), 03750), 0);
             fs::create_symlink(victim.filename(), target);
         },
         std::nullopt, "victim", 0750},
    };
    for (const WriteOptions& way : WAYS) {
        for (const PathCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + way_name(way));
            if (c.needs_root && !root) {
                continue; // the rule itself is checked with stat-like inputs above
            }
            TempFolder top;
            // A folder of its own, so that its mode and owner can be changed.
            const fs::path dir = top.path / "out";
            fs::create_directory(dir);
            const fs::path victim = dir / "victim";
            put_file(victim, "precious");
            // Set explicitly so that the umask has no say; cases that replace this file expect to
            // find 0640 again.
            ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
            const fs::path target = dir / "report.odt";
            c.plant(dir, target, victim);
            // A failed assertion in a helper only returns from that helper, and the case would go
            // on half prepared, so it is caught here.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            // Taken after planting, so the listing holds the planted things and anything beyond it
            // comes from the write.
            const std::vector<std::string> before = entries(dir);
            // For a link this is the mode of the link itself, which later tells whether the target
            // has to be a link still.
            const mode_t planted = mode_of(target);

            const auto written = lumo::files::write_file(target, as_bytes("new"), way);
            if (c.refused) {
                ASSERT_FALSE(written);
                EXPECT_EQ(written.error().kind, *c.refused) << written.error().text();
                // Nothing moved: the same names, the same thing at the target.
                EXPECT_EQ(entries(dir), before);
                // Compares the type along with the bits, so a pipe replaced by a regular file
                // would show even though the name is the same.
                EXPECT_EQ(mode_of(target), planted);
                EXPECT_FALSE(fs::exists(dir / "planted"));
            } else {
                ASSERT_TRUE(written) << written.error().text();
                EXPECT_EQ(file_contents(dir / c.written), "new");
                EXPECT_TRUE(S_ISREG(mode_of(dir / c.written)));
                if (c.written_mode != 0) {
                    // The mask keeps the set-user-ID, set-group-ID and sticky bits in view, so one
                    // that survived would fail the comparison.
                    EXPECT_EQ(mode_of(dir / c.written) & 07777, c.written_mode);
                }
                // A link stays a link; nothing else appears but the file written.
                EXPECT_EQ(fs::is_symlink(target), S_ISLNK(planted));
                std::vector<std::string> after = before;
                // "victim" and "report.odt" were there before if the case replaces them, but
                // "fresh" is new and has to be added to the expected names.
                if (std::find(after.begin(), after.end(), c.written) == after.end()) {
                    after.push_back(c.written);
                    std::sort(after.begin(), after.end());
                }
                EXPECT_EQ(entries(dir), after);
            }
            // Also holds for the refused cases, whose written name is empty: the file a link led
            // to must be untouched.
            if (c.written != "victim") {
                EXPECT_EQ(file_contents(victim), "precious");
            }
        }
    }
}

// Makes every write of this process past `bytes` fail, as a full disk or a quota would, for as
// long as it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Past the limit the system sends SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write return EFBIG instead, so this must be in place before the limit is
        // lowered.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Lowers the soft limit only. An unprivileged process may raise that again up to the hard
        // limit, which is what lets the destructor undo it.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse: the limit goes first, so the signal's old action is back only when a
    // write can no longer run into it.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // The limit belongs to the whole process, so one object alone may put it back.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
};

TEST(OutputPath, AFailedWriteLeavesNoTemporaryFile) {
    for (const WriteOptions& way : WAYS) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(way_name(way)) + (existed ? ", over a file" : ", new file"));
            TempFolder dir;
            const fs::path target = dir.path / "report.odt";
            if (existed) {
                put_file(target, "old");
            }
            const std::vector<std::string> before = entries(dir.path);
            // Declared outside the block so that the result outlives the limit.
            std::expected<lumo::files::FileStamp, OsError> written;
            {
                // The text has 17 bytes, so the write breaks off after 4. The block ends the limit
                // before the checks, which may themselves have to write a report.
                FileSizeLimit limit(4);
                written = lumo::files::write_file(target, as_bytes("a longer new text"), way);
            }
            ASSERT_FALSE(written);
            // The system's own error code has to come through unchanged.
            EXPECT_EQ(written.error().code, EFBIG);
            // Equal for both starting points: with no file before, not even a part of the new one
            // may appear under the target's name.
            EXPECT_EQ(entries(dir.path), before);
            if (existed) {
                EXPECT_EQ(file_contents(target), "old");
            }
        }
    }
}

// A process killed in the middle of writing (here by the system, for writing past its file size
// limit) leaves the old file and nothing else.
TEST(OutputPath, AKilledWriteLeavesNoTemporaryFile) {
    TempFolder dir;
    {
        // An unnamed file goes away with the process that holds it. Where the file system cannot
        // make one, a killed write would leave its named temporary file, so there is nothing to
        // test.
        const int probe = ::open(dir.path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0) {
            GTEST_SKIP() << "this file system makes no unnamed files";
        }
        ::close(probe);
    }
    const fs::path target = dir.path / "report.odt";
    put_file(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Being killed by this signal can dump core, and a core file would be a needless leftover.
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // An ignored signal stays ignored across a fork, so the default action is put back to be
        // sure that the child dies.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)lumo::files::write_file(target, as_bytes("a longer new text"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Had the write returned, the child would have exited with 0; only a death by signal shows
    // that it was stopped in the middle.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // The system drops the unnamed file together with the child, so no clean-up code had to run.
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"report.odt"});
    EXPECT_EQ(file_contents(target), "old");
}

// A new file takes its name at once; only a file that replaces another passes through a
// temporary name, and that only for the moment of the rename.
TEST(OutputPath, AnUnnamedFileNeedsATemporaryNameOnlyToReplaceAnother) {
    TempFolder dir;
    const fs::path target = dir.path / "report.odt";
    // Counts how often the write asks for a suffix, which it needs for each temporary name.
    int names = 0;
    const WriteOptions counting{[&] {
                                    ++names;
                                    return lumo::files::random_suffix();
                                },
                                true};
    // No such name exists yet, so the finished file can be linked to it directly and no suffix is
    // drawn.
    ASSERT_TRUE(lumo::files::write_file(target, as_bytes("first"), counting));
    // The counts hold only where unnamed files can be made; the named fallback needs a suffix for
    // the first write too.
    const int probe = ::open(dir.path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) {
        GTEST_SKIP() << "this file system makes no unnamed files";
    }
    ::close(probe);
    EXPECT_EQ(names, 0);
    ASSERT_TRUE(lumo::files::write_file(target, as_bytes("second"), counting));
    // Linking cannot replace an existing name but a rename can, so the second write goes through
    // one temporary name.
    EXPECT_EQ(names, 1);
    EXPECT_EQ(file_contents(target), "second");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"report.odt"});
}

// The stamp a write gives is what the file on disk shows afterwards, and the next write changes
// it.
TEST(OutputPath, TheStampIsTheWrittenFiles) {
    for (const WriteOptions& way : WAYS) {
        SCOPED_TRACE(way_name(way));
        TempFolder dir;
        const fs::path target = dir.path / "report.odt";
        put_file(target, "old");
        const auto first = lumo::files::write_file(target, as_bytes("new"), way);
        ASSERT_TRUE(first);
        // Read from disk again: a stamp taken before the file got its final name or mode could
        // differ, and the file would look changed by someone else.
        EXPECT_EQ(lumo::files::stamp_of(target), *first);
        EXPECT_EQ(first->size, 3);
        const auto second = lumo::files::write_file(target, as_bytes("newer"), way);
        ASSERT_TRUE(second);
        // The sizes alone, 3 and 5 bytes, tell the two apart, so the test does not depend on how
        // finely the file system keeps time.
        EXPECT_NE(*second, *first);
        EXPECT_EQ(lumo::files::stamp_of(target), *second);
    }
}

} // namespace
