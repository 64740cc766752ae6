/*
 * Keeps a user setting in a small text file below the configuration folder, with no state held
 * between calls. Loading finds the path, reads the file within a size limit and hands the text to
 * parse; a failure at any of these steps ends in default Settings, so the caller has no error to
 * handle. Saving goes through serialise and save_to, which creates the folders first, and there
 * failures are returned to the caller.
 */
#include "lumo-core/xml.hpp"
#include "settings_internal.hpp"
#include "utf8/utf8.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::settings {

namespace {

// The file holds one line; anything much larger is not ours.
constexpr std::size_t MAX_FILE_SIZE = 64 * 1024;

// Treats a variable set to the empty string like an unset one, so that an empty HOME falls through
// to the user database.
std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> home_folder() {
    if (auto home = non_empty_env("HOME")) {
        return std::filesystem::path(*home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, hence the fallback size. The strings that entry
    // points to live in this buffer, so pw_dir is copied into a path before the buffer goes.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A return of 0 alone is not enough: a user without an entry also gives 0, with found left
    // null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

// Creates the folder and every missing one above it, top down.
std::expected<void, files::OsError> create_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (part.empty() || part == "/") {
            continue;
        }
        // Tries mkdir first and looks only on EEXIST, so a folder that another process makes
        // meanwhile counts as success. For /a/b it tries /a, then /a/b.
        if (::mkdir(partial.c_str(), 0777) != 0) {
            int error = errno;
            struct stat st {};
            if (error == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                continue;
            }
            // EEXIST without a folder behind the name is reported as ENOTDIR, which says what is
            // in the way.
            return std::unexpected(files::OsError::from_errno(error == EEXIST ? ENOTDIR : error));
        }
    }
    return {};
}

} // namespace

std::optional<std::filesystem::path> settings_path() {
    std::filesystem::path base;
    if (auto config = non_empty_env("XDG_CONFIG_HOME")) {
        base = *config;
    } else if (auto home = home_folder()) {
        base = *home / ".config";
    } else {
        return std::nullopt;
    }
    return base / "lumo" / "settings.toml";
}

Settings parse(std::string_view content) {
    Settings settings;
    if (!utf8::is_valid(content)) {
        return settings;
    }
    while (!content.empty()) {
        std::size_t eol = content.find('\n');
        std::string_view line = content.substr(0, eol);
        // Without a final newline the rest is the last line; content then becomes empty, which
        // ends the loop.
        content = eol == std::string_view::npos ? std::string_view{} : content.substr(eol + 1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        // Trimming drops a "\r" before the "\n" as well.
        if (xml::trim_unicode_space(line.substr(0, eq)) == KEY_OPEN_IN_EDIT_MODE) {
            // Only the exact word true turns the setting on; True or 1 turn it off, and of
            // repeated keys the last one counts.
            settings.open_in_edit_mode = xml::trim_unicode_space(line.substr(eq + 1)) == "true";
        }
    }
    return settings;
}

std::string serialise(const Settings& settings) {
    return std::string(KEY_OPEN_IN_EDIT_MODE) + " = " +
           (settings.open_in_edit_mode ? "true" : "false") + "\n";
}

Settings load_from(const std::filesystem::path& path) {
    // Anyone can put anything at the settings path: only a regular file of a sensible size is
    // read, so that a named pipe cannot stall the start nor a device feed it without end.
    // Non-blocking, as opening a named pipe waits for a writer otherwise.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    std::string content;
    struct stat st {};
    // Asking the descriptor rather than the path makes the checks hold for the very file that is
    // read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= MAX_FILE_SIZE;
    while (ok) {
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Zero is the end of the file; an error discards what was read so far.
            ok = n == 0;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
        ok = content.size() <= MAX_FILE_SIZE; // it may grow while being read
    }
    ::close(fd);
    return ok ? parse(content) : Settings{};
}

Settings load() {
    std::optional<std::filesystem::path> path = settings_path();
    return path ? load_from(*path) : Settings{};
}

std::expected<void, files::OsError> save_to(const std::filesystem::path& path,
                                            const Settings& settings) {
    if (auto made = create_folders(path.parent_path()); !made) {
        return std::unexpected(made.error());
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(files::OsError::from_errno(errno));
    }
    std::string line = serialise(settings);
    std::string_view left = line;
    while (!left.empty()) {
        ssize_t n = ::write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // close may overwrite errno, so the cause is kept first.
            int error = errno;
            ::close(fd);
            return std::unexpected(files::OsError::from_errno(error));
        }
        if (n == 0) {
            ::close(fd);
            return std::unexpected(files::OsError{files::OsError::Kind::ShortWrite, 0});
        }
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    // By now write has taken every byte. An interrupted close counts as done and is not repeated,
    // as the descriptor may already be released.
    if (::close(fd) != 0 && errno != EINTR) {
        return std::unexpected(files::OsError::from_errno(errno));
    }
    return {};
}

std::string SaveError::text() const {
    return system ? system->text() : std::string("no configuration directory");
}

std::expected<void, SaveError> save(const Settings& settings) {
    std::optional<std::filesystem::path> path = settings_path();
    if (!path) {
        return std::unexpected(SaveError{});
    }
    if (auto saved = save_to(*path, settings); !saved) {
        return std::unexpected(SaveError{saved.error()});
    }
    return {};
}

} // namespace lumo::settings
