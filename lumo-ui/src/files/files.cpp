#include "files/files_internal.hpp"
#include "utf8/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Eight random letters and digits.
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

// The path a write to `target` replaces: the target itself, or, when it is a symbolic link, the
// file at the end of its links (which need not exist yet). Too many links fail as the system
// does; a link that cannot be read is left to the open and rename to report.
std::expected<std::string, OsError> final_target(std::string path) {
    for (int followed = 0;; ++followed) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        if (followed == MAX_LINKS) {
            return std::unexpected(OsError::from_errno(ELOOP));
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) {
            return path;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.front() == '/') {
            path = std::move(link);
        } else {
            // Relative to the folder that holds the link.
            const std::size_t end = path.find_last_not_of('/');
            const std::size_t slash =
                end == std::string::npos ? std::string::npos : path.rfind('/', end);
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
}

// Creates a new temporary file for `target`: a name that no file has, opened exclusively and
// without following a link, mode 0600 while it is being written. A name something else already
// stands at (a file, a link, a pipe) is passed over and left as it is.
int create_temporary(const std::string& target, const SuffixSource& suffixes, std::string& tmp) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        tmp = temporary_path(std::filesystem::path(target), suffixes()).native();
        const int fd =
            ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary file, but only while its name still leads to the file this write made.
void remove_temporary(const std::string& tmp, int fd) {
    struct stat mine {};
    struct stat there {};
    if (::fstat(fd, &mine) == 0 && ::lstat(tmp.c_str(), &there) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
        ::unlink(tmp.c_str());
    }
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

} // namespace

std::string display_name(const std::filesystem::path& path) {
    const std::string& native = path.native();
    LastComponent last = last_component(native);
    return utf8::lossy(last.is_name ? last.text : std::string_view(native));
}

std::filesystem::path temporary_path(const std::filesystem::path& target, std::string_view suffix) {
    const std::string& native = target.native();
    LastComponent last = last_component(native);
    std::string name;
    std::string dir;
    if (last.is_name) {
        name = std::string(last.text.substr(0, KEPT_NAME_BYTES));
        // The folder part, keeping any trailing "/" of the target out of it.
        std::size_t end = native.find_last_not_of('/');
        std::size_t start = native.rfind('/', end);
        dir = start == std::string::npos ? std::string() : native.substr(0, start + 1);
    } else {
        dir = native.empty() || native.back() == '/' ? native : native + '/';
    }
    name += '.';
    name += suffix;
    name += ".part";
    return std::filesystem::path(dir + name);
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes) {
    return write_file_atomically(target, bytes, random_suffix);
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes,
                                                   const SuffixSource& suffixes) {
    if (auto ok = check_path(target.native()); !ok) {
        return ok;
    }
    // Saving through a link keeps the link: the file it leads to is what gets replaced.
    std::expected<std::string, OsError> resolved = final_target(target.native());
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const std::string& final_path = *resolved;
    std::string tmp;
    int fd = create_temporary(final_path, suffixes, tmp);
    if (fd < 0) {
        return std::unexpected(OsError::from_errno(errno));
    }
    auto fail = [&](OsError error) -> std::expected<void, OsError> {
        remove_temporary(tmp, fd);
        ::close(fd);
        return std::unexpected(error);
    };

    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(OsError::from_errno(errno));
        }
        if (n == 0) {
            return fail(OsError{OsError::Kind::ShortWrite, 0});
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }

    // The final permission bits: the target's (following links), else 0666 less the umask.
    struct stat st {};
    mode_t mode = (0666 & ~process_umask());
    if (::stat(final_path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    while (::fchmod(fd, mode) != 0) {
        if (errno != EINTR) {
            return fail(OsError::from_errno(errno));
        }
    }
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return fail(OsError::from_errno(errno));
        }
    }
    if (::rename(tmp.c_str(), final_path.c_str()) != 0) {
        return fail(OsError::from_errno(errno));
    }
    ::close(fd);
    return {};
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes) {
    return write_file_atomically(
        target,
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

} // namespace lumo::files
