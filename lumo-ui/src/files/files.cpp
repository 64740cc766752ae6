#include "files/files_internal.hpp"
#include "utf8/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// Opens the temporary file without following a symbolic link in its place: a link there is
// removed and the file created afresh. Mode 0600 while it is being written.
int open_temporary(const std::string& tmp) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != ELOOP) {
        return fd;
    }
    if (::unlink(tmp.c_str()) != 0) {
        errno = ELOOP;
        return -1;
    }
    return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    const std::string& native = target.native();
    std::string name = display_name(target) + ".part";
    LastComponent last = last_component(native);
    if (last.is_name) {
        // Replace the last component in place, keeping any trailing "/" out of it.
        std::size_t end = native.find_last_not_of('/');
        std::size_t start = native.rfind('/', end);
        std::string dir = start == std::string::npos ? std::string() : native.substr(0, start + 1);
        return std::filesystem::path(dir + name);
    }
    if (!name.empty() && name[0] == '/') {
        return std::filesystem::path(name);
    }
    return target / name;
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes) {
    if (auto ok = check_path(target.native()); !ok) {
        return ok;
    }
    std::string tmp = temporary_path(target).native();
    int fd = open_temporary(tmp);
    if (fd < 0) {
        return std::unexpected(OsError::from_errno(errno));
    }
    auto fail = [&](OsError error) -> std::expected<void, OsError> {
        ::unlink(tmp.c_str());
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
    if (::stat(target.c_str(), &st) == 0) {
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
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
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
