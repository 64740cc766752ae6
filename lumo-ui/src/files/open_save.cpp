// The parts of opening and saving a document that need no window: reading the file whole and the
// extension rule of Save as.

#include "files/files_internal.hpp"
#include "lumo-core/package.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lumo::files {
namespace {

// The last component of a path as a name, or nothing for the root, "." and "..".
std::optional<std::string> last_name(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    if (end == 0) {
        return std::nullopt;
    }
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(start, end - start);
    if (name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

} // namespace

std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path) {
    std::expected<FileContents, OsError> contents = read_file(path);
    if (!contents) {
        return std::unexpected(contents.error());
    }
    return std::move(contents->bytes);
}

std::expected<FileContents, OsError> read_file(const std::filesystem::path& path) {
    // Only a regular file is read, and only up to what a package may hold: a named pipe would wait
    // for a writer (without O_NONBLOCK the open itself waits) and a device could feed bytes
    // without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(OsError::from_errno(errno));
    }
    auto fail = [fd](OsError reason) -> std::expected<FileContents, OsError> {
        ::close(fd);
        return std::unexpected(reason);
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(OsError::from_errno(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(OsError::from_errno(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(OsError{OsError::Kind::NotRegularFile, 0});
    }
    const std::uint64_t limit = package::MAX_PACKAGE_SIZE;
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        return fail(OsError::from_errno(EFBIG));
    }
    FileContents contents;
    contents.stamp = stamp_from(info);
    std::string& bytes = contents.bytes;
    try {
        if (info.st_size > 0) {
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        }
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
                if (bytes.size() > limit) { // it grew while being read
                    return fail(OsError::from_errno(EFBIG));
                }
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                return fail(OsError::from_errno(errno));
            }
        }
    } catch (const std::bad_alloc&) {
        return fail(OsError::from_errno(ENOMEM));
    }
    ::close(fd);
    return contents;
}

ExtendedPath apply_extension_rule(const std::filesystem::path& chosen, std::string_view extension) {
    const std::string& text = chosen.native();
    if (text.empty() || text.back() == '/') {
        return {chosen, false};
    }
    const std::optional<std::string> name = last_name(text);
    if (!name) {
        return {chosen, false};
    }
    const std::size_t dot = name->find('.');
    const bool has_extension =
        dot != std::string::npos && !(dot == 0 && name->find('.', 1) == std::string::npos);
    if (has_extension) {
        return {chosen, false};
    }
    std::string extended = text;
    extended += '.';
    extended += extension;
    return {std::filesystem::path(std::move(extended)), true};
}

} // namespace lumo::files
