// The document commands as far as they go without the document model and the file dialogs:
// reading the file and reporting why it could not be read.

#include "lumo-ui/files.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/shell.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumo::files {

namespace {

std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected(OsError{OsError::Kind::NulInPath, 0});
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(OsError::from_errno(errno));
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return std::unexpected(OsError::from_errno(error));
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace

void open_document(shell::Shell& shell, gui::Frame&, const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
        shell.error_notice =
            i18n::tr_named("{file} could not be read: {reason}",
                           {{"file", display_name(path)}, {"reason", bytes.error().text()}});
        return;
    }
    // Opening the package follows with the document model.
}

void open_dialog(shell::Shell&, gui::Frame&) {
    // The file dialog follows with the desktop portal's file chooser.
}

bool save_current(shell::Shell&, gui::Frame&) {
    // Nothing is written without a document.
    return false;
}

void save_document_as(shell::Shell&, gui::Frame&) {}

} // namespace lumo::files
