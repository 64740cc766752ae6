#include "files/files_internal.hpp"
#include "lumo-ui/i18n.hpp"
#include "utf8/utf8.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lumo::files {

std::string OsError::text() const {
    switch (kind) {
    case Kind::ShortWrite:
        return "failed to write whole buffer";
    case Kind::NulInPath:
        return "file name contained an unexpected NUL byte";
    case Kind::NotRegularFile:
        return "not a regular file";
    case Kind::UnsafeLink:
        return std::string(i18n::tr("it is a symbolic link that another user put in a shared "
                                    "folder, so it was not followed"));
    case Kind::SpecialFile:
        return std::string(i18n::tr("it is a device, a pipe or a socket, not a regular file, so "
                                    "it was left as it is"));
    case Kind::Errno:
        break;
    }
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not be in `buffer`.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

namespace {

// The path's components as the display name reads them: "/" separates, a leading "/" is the
// root, "." is dropped unless first, ".." counts.
struct LastComponent {
    std::string_view text;
    bool is_name = false;
};

LastComponent last_component(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        parts.push_back("/");
        i = 1;
    }
    bool first = parts.empty();
    while (i < path.size()) {
        std::size_t slash = path.find('/', i);
        std::string_view part = path.substr(i, slash == std::string_view::npos ? slash : slash - i);
        i = slash == std::string_view::npos ? path.size() : slash + 1;
        if (part.empty()) {
            continue;
        }
        if (part == "." && !first) {
            continue;
        }
        parts.push_back(part);
        first = false;
    }
    if (parts.empty()) {
        return {};
    }
    std::string_view last = parts.back();
    bool leading_dot = parts.size() == 1 && last == ".";
    bool is_name = last != "/" && last != ".." && !leading_dot;
    // A "." that is not first was dropped above, so a remaining "." is the leading one.
    if (last == ".") {
        is_name = false;
    }
    return {last, is_name};
}

std::expected<void, OsError> check_path(const std::string& p) {
    if (p.find('\0') != std::string::npos) {
        return std::unexpected(OsError{OsError::Kind::NulInPath, 0});
    }
    return {};
}

// The longest file name a temporary name keeps of the target's, so that ".<suffix>.part" still
// fits within the 255 bytes a file name may have.
constexpr std::size_t KEPT_NAME_BYTES = 200;
// How many taken names a write passes over before it gives up.
constexpr int NAME_ATTEMPTS = 100;
// Symbolic links followed from the target before the write gives up, as the system does.
constexpr int MAX_LINKS = 40;

// The temporary name beside `name`: the name (shortened to fit the longest file name), ".", the
// suffix and ".part".
std::string temporary_name(std::string_view name, std::string_view suffix) {
    std::string out(name.substr(0, KEPT_NAME_BYTES));
    out += '.';
    out += suffix;
    out += ".part";
    return out;
}

// The process's file-creation mask. Read from /proc where it can be, since setting it to read it
// would briefly change it for every thread.
mode_t process_umask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned int mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(status);
                return static_cast<mode_t>(mask & 0777);
            }
        }
        std::fclose(status);
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A file descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

OsError last_error() {
    return OsError::from_errno(errno);
}

// A path cut into the folder that holds its last component and that component, when the last
// component is a name; "." and ".." and a path of slashes only are not.
struct Split {
    std::string folder; // empty for the current folder
    std::string name;
};

std::optional<Split> split(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t slash = path.rfind('/', end);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string name(path.substr(start, end + 1 - start));
    if (name == "." || name == "..") {
        return std::nullopt;
    }
    return Split{std::string(path.substr(0, start)), std::move(name)};
}

// The folder a write works in, held open so that every later step names the same folder however
// the path to it changes meanwhile. A folder that may be searched but not read is held without
// read access; it can then not be flushed.
struct Folder {
    Fd fd;
    bool can_flush = false;
};

std::expected<Folder, OsError> open_folder(int base, const std::string& path) {
    const char* name = path.empty() ? "." : path.c_str();
    Folder folder{Fd(::openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)), true};
    if (!folder.fd.valid() && errno == EACCES) {
        folder = Folder{Fd(::openat(base, name, O_PATH | O_DIRECTORY | O_CLOEXEC)), false};
    }
    if (!folder.fd.valid()) {
        return std::unexpected(last_error());
    }
    return folder;
}

// The failure for a target path whose last component is not a name ("/", ".", "docs/.."): the
// folder it names is not something a file can replace.
OsError not_a_name(int base, const std::string& path) {
    struct stat st {};
    if (path.empty()) {
        return OsError::from_errno(ENOENT);
    }
    if (::fstatat(base, path.c_str(), &st, 0) != 0) {
        return last_error();
    }
    return OsError::from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

// Where a write puts its file: the folder, the name in it, and the mode of what stands there now
// (nothing when no file does).
struct Destination {
    Folder folder;
    std::string name;
    std::optional<mode_t> existing;
};

// Follows the target's symbolic links, each only as the protected-links rule allows, to the name
// the write replaces. The file at the end of the links need not exist yet.
std::expected<Destination, OsError> find_destination(const std::string& target) {
    std::optional<Split> place = split(target);
    if (!place) {
        return std::unexpected(not_a_name(AT_FDCWD, target));
    }
    std::expected<Folder, OsError> folder = open_folder(AT_FDCWD, place->folder);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    const uid_t user = ::geteuid();
    for (int followed = 0;; ++followed) {
        // The entry itself, never what it leads to: its owner and the link text come from the one
        // entry that was looked at.
        Fd entry(::openat(folder->fd.get(), place->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.valid()) {
            if (errno == ENOENT) {
                return Destination{std::move(*folder), std::move(place->name), std::nullopt};
            }
            return std::unexpected(last_error());
        }
        struct stat st {};
        if (::fstat(entry.get(), &st) != 0) {
            return std::unexpected(last_error());
        }
        if (!S_ISLNK(st.st_mode)) {
            return Destination{std::move(*folder), std::move(place->name), st.st_mode};
        }
        if (followed == MAX_LINKS) {
            return std::unexpected(OsError::from_errno(ELOOP));
        }
        struct stat holder {};
        if (::fstat(folder->fd.get(), &holder) != 0) {
            return std::unexpected(last_error());
        }
        if (!may_follow_link(LinkOwnership{st.st_uid, holder.st_uid, holder.st_mode}, user)) {
            return std::unexpected(OsError{OsError::Kind::UnsafeLink, 0});
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1,
                         '\0');
        const ssize_t n = ::readlinkat(entry.get(), "", link.data(), link.size());
        if (n < 0) {
            return std::unexpected(last_error());
        }
        if (static_cast<std::size_t>(n) >= link.size()) {
            // It grew since it was looked at; the next round looks again.
            continue;
        }
        link.resize(static_cast<std::size_t>(n));
        // Relative to the folder that holds the link.
        const int base = link.starts_with('/') ? AT_FDCWD : folder->fd.get();
        place = split(link);
        if (!place) {
            return std::unexpected(not_a_name(base, link));
        }
        std::expected<Folder, OsError> next = open_folder(base, place->folder);
        if (!next) {
            return std::unexpected(next.error());
        }
        folder = std::move(next);
    }
}

std::expected<void, OsError> write_all(int fd, std::span<const std::byte> bytes) {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (n == 0) {
            return std::unexpected(OsError{OsError::Kind::ShortWrite, 0});
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// Writes the bytes, sets the final mode and flushes the file to the storage device.
std::expected<void, OsError> fill(int fd, std::span<const std::byte> bytes, mode_t mode) {
    if (auto written = write_all(fd, bytes); !written) {
        return written;
    }
    while (::fchmod(fd, mode) != 0) {
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
    return {};
}

// Removes a temporary name, but only while it still leads to the file this write made.
void remove_temporary(int folder, const std::string& name, int fd) {
    struct stat mine {};
    struct stat there {};
    if (::fstat(fd, &mine) == 0 &&
        ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
        ::unlinkat(folder, name.c_str(), 0);
    }
}

// Gives the unnamed file `fd` the name `name` in the folder. ENOENT when the system offers no way
// to do so to this process (the direct way needs a privilege, the other one /proc).
int link_unnamed(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
        return -1;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Moves a named temporary file over the destination; the temporary name is gone either way.
std::expected<void, OsError> replace_with(const Destination& where, const std::string& tmp,
                                          int fd) {
    if (::renameat(where.folder.fd.get(), tmp.c_str(), where.folder.fd.get(), where.name.c_str()) !=
        0) {
        const OsError error = last_error();
        remove_temporary(where.folder.fd.get(), tmp, fd);
        return std::unexpected(error);
    }
    return {};
}

// The write through a file that has no name until it is complete. Nothing when this file system
// or process cannot make or name such a file before anything was put in place; the caller then
// writes a named temporary file.
std::optional<std::expected<void, OsError>> write_unnamed(const Destination& where,
                                                          std::span<const std::byte> bytes,
                                                          mode_t mode, const SuffixSource& suffixes,
                                                          Fd& file) {
    const int folder = where.folder.fd.get();
    file = Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!file.valid()) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return std::nullopt;
        }
        return std::unexpected(last_error());
    }
    if (auto filled = fill(file.get(), bytes, mode); !filled) {
        return filled; // the file has no name: closing it removes it
    }
    if (!where.existing) {
        // A new file takes its name at once; no temporary name is ever seen.
        if (link_unnamed(file.get(), folder, where.name) == 0) {
            return std::expected<void, OsError>{};
        }
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(last_error());
    }
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string tmp = temporary_name(where.name, suffixes());
        if (link_unnamed(file.get(), folder, tmp) == 0) {
            return replace_with(where, tmp, file.get());
        }
        if (errno == ENOENT) {
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return std::unexpected(last_error());
        }
    }
    return std::unexpected(OsError::from_errno(EEXIST));
}

// The write through a named temporary file: a name that no file has, opened exclusively and
// without following a link, mode 0600 while it is being written. A name something else already
// stands at (a file, a link, a pipe) is passed over and left as it is.
std::expected<void, OsError> write_named(const Destination& where, std::span<const std::byte> bytes,
                                         mode_t mode, const SuffixSource& suffixes, Fd& file) {
    const int folder = where.folder.fd.get();
    std::string tmp;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && !file.valid(); ++attempt) {
        tmp = temporary_name(where.name, suffixes());
        file = Fd(::openat(folder, tmp.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() && errno != EEXIST) {
            return std::unexpected(last_error());
        }
    }
    if (!file.valid()) {
        return std::unexpected(OsError::from_errno(EEXIST));
    }
    if (auto filled = fill(file.get(), bytes, mode); !filled) {
        remove_temporary(folder, tmp, file.get());
        return filled;
    }
    return replace_with(where, tmp, file.get());
}

} // namespace

std::string display_name(const std::filesystem::path& path) {
    const std::string& native = path.native();
    LastComponent last = last_component(native);
    return utf8::lossy(last.is_name ? last.text : std::string_view(native));
}

std::filesystem::path temporary_path(const std::filesystem::path& target, std::string_view suffix) {
    const std::string& native = target.native();
    if (std::optional<Split> place = split(native)) {
        return std::filesystem::path(place->folder + temporary_name(place->name, suffix));
    }
    const std::string dir = native.empty() || native.back() == '/' ? native : native + '/';
    return std::filesystem::path(dir + temporary_name({}, suffix));
}

std::string random_suffix() {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            std::random_device device;
            for (unsigned char& b : bytes) {
                b = static_cast<unsigned char>(device());
            }
            break;
        }
    }
    std::string out;
    for (unsigned char b : bytes) {
        out += alphabet[b % alphabet.size()];
    }
    return out;
}

FileStamp stamp_from(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool may_follow_link(const LinkOwnership& link, uid_t user) {
    const bool shared = (link.folder_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.link_owner == user || link.link_owner == link.folder_owner;
}

std::expected<mode_t, OsError> mode_for_new_file(std::optional<mode_t> existing, mode_t umask) {
    if (!existing) {
        return static_cast<mode_t>(0666 & ~umask);
    }
    if (S_ISREG(*existing)) {
        return static_cast<mode_t>(*existing & 0777);
    }
    if (S_ISDIR(*existing)) {
        return std::unexpected(OsError::from_errno(EISDIR));
    }
    if (S_ISLNK(*existing)) {
        return std::unexpected(OsError{OsError::Kind::UnsafeLink, 0});
    }
    return std::unexpected(OsError{OsError::Kind::SpecialFile, 0});
}

std::expected<FileStamp, OsError> stamp_of(const std::filesystem::path& path) {
    if (auto ok = check_path(path.native()); !ok) {
        return std::unexpected(ok.error());
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(last_error());
    }
    return stamp_from(st);
}

std::expected<FileStamp, OsError> write_file(const std::filesystem::path& target,
                                             std::span<const std::byte> bytes,
                                             const WriteOptions& options) {
    if (auto ok = check_path(target.native()); !ok) {
        return std::unexpected(ok.error());
    }
    std::expected<Destination, OsError> where = find_destination(target.native());
    if (!where) {
        return std::unexpected(where.error());
    }
    const std::expected<mode_t, OsError> mode = mode_for_new_file(where->existing, process_umask());
    if (!mode) {
        return std::unexpected(mode.error());
    }
    Fd file;
    std::optional<std::expected<void, OsError>> done;
    if (options.unnamed) {
        done = write_unnamed(*where, bytes, *mode, options.suffixes, file);
    }
    if (!done) {
        file.reset();
        done = write_named(*where, bytes, *mode, options.suffixes, file);
    }
    if (!*done) {
        return std::unexpected(done->error());
    }
    // The rename is only lasting once the folder is on the storage device too. Some file systems
    // cannot flush a folder and say so; that costs nothing of the file.
    if (where->folder.can_flush) {
        while (::fsync(where->folder.fd.get()) != 0) {
            if (errno != EINTR) {
                if (errno == EINVAL) {
                    break;
                }
                return std::unexpected(last_error());
            }
        }
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return std::unexpected(last_error());
    }
    return stamp_from(st);
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes) {
    return write_file_atomically(target, bytes, random_suffix);
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes,
                                                   const SuffixSource& suffixes) {
    if (auto written = write_file(target, bytes, WriteOptions{suffixes, true}); !written) {
        return std::unexpected(written.error());
    }
    return {};
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes) {
    return write_file_atomically(
        target,
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

} // namespace lumo::files
