// The command-line dialog programs used when no desktop portal answers. They are started with an
// argument vector through posix_spawnp, never through a shell, so no file name is ever parsed as a
// command.

#include "portal/file_chooser.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds the command lines of the two fallback dialogs, runs one as a child process with its
// standard output on a pipe, and turns exit status and output into a dialog result. Both argument
// builders share one rule for the suggested save path, which is made absolute first. Running and
// interpreting are separate steps: the runner reports whatever status the child ended with, and
// only the last step decides whether that means a choice, a cancel or a failure.
extern char** environ;

namespace portal {
namespace {

// The path a save dialog starts with: the suggested name inside the start folder.
std::string suggested_save_path(const FileDialogRequest& request) {
    std::filesystem::path suggestion;
    if (request.current_folder && !request.current_folder->empty()) {
        // The program starts in this process's folder, but the dialogs take a relative name as
        // one in the folder they show first.
        suggestion = absolute_folder(*request.current_folder);
    }
    if (request.current_name && !request.current_name->empty()) {
        // Folder "/home/docs" and name "a.odt" give "/home/docs/a.odt". Without a folder the bare
        // name remains, and an absolute name would replace the folder.
        suggestion /= *request.current_name;
    } else if (!suggestion.empty()) {
        // Appending an empty name adds a trailing slash, so "/home/docs" becomes "/home/docs/" and
        // reads as a folder, not as a file called "docs".
        suggestion /= "";
    }
    return suggestion.string();
}

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

void close_quietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

std::filesystem::path absolute_folder(const std::filesystem::path& folder) {
    // A relative folder means nothing to another process's dialog: it is handed over absolute.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // The error_code overload reports failure without throwing, and the caller's path is then
    // returned untouched.
    return error ? folder : absolute;
}

std::vector<std::string> zenity_arguments(const FileDialogRequest& request) {
    std::vector<std::string> arguments{"zenity", "--file-selection"};
    if (request.kind == DialogKind::Save) {
        arguments.emplace_back("--save");
        arguments.emplace_back("--confirm-overwrite");
        const std::string suggestion = suggested_save_path(request);
        if (!suggestion.empty()) {
            arguments.push_back("--filename=" + suggestion);
        }
    }
    // The shown name comes first here, as in "Text | *.odt"; kdialog takes the pattern first.
    arguments.push_back("--file-filter=" + request.filter.name + " | " + request.filter.pattern);
    return arguments;
}

std::vector<std::string> kdialog_arguments(const FileDialogRequest& request) {
    std::vector<std::string> arguments{"kdialog"};
    if (request.kind == DialogKind::Save) {
        arguments.emplace_back("--getsavefilename");
        const std::string suggestion = suggested_save_path(request);
        // The start location is positional and comes before the filter, so it can't be left out:
        // "." fills the place when there is no suggestion.
        arguments.push_back(suggestion.empty() ? std::string(".") : suggestion);
    } else {
        arguments.emplace_back("--getopenfilename");
        arguments.emplace_back(".");
    }
    arguments.push_back(request.filter.pattern + "|" + request.filter.name);
    return arguments;
}

// The outer optional is empty only when there is nothing to run or the program isn't found, which
// lets the caller try another. The inner error covers system call failures; a nonzero exit status
// is still an outcome.
std::optional<std::expected<ProgramOutcome, DialogError>>
run_program(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        // The pointers refer to the caller's strings, which must stay unchanged until the spawn
        // call returns.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const auto failed = [](std::string detail) -> std::expected<ProgramOutcome, DialogError> {
        return std::unexpected(DialogError{DialogErrorKind::ProgramFailed, std::move(detail)});
    };

    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 places on
    // descriptor 1 doesn't inherit the flag and stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return failed(os_error_text(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);

    pid_t pid = 0;
    const int spawn_error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or the read loop would never see the
    // end of the output.
    close_quietly(pipe_fds[1]);
    if (spawn_error != 0) {
        close_quietly(pipe_fds[0]);
        if (spawn_error == ENOENT) {
            return std::nullopt;
        }
        return failed(arguments[0] + " could not be started: " + os_error_text(spawn_error));
    }

    ProgramOutcome outcome;
    int read_error = 0;
    char buffer[4096];
    // Output is drained before waiting: a child blocked on a full pipe would never exit if the
    // parent waited first.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            outcome.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Saved now, because the close and wait below can overwrite errno.
            read_error = errno;
            break;
        }
    }
    close_quietly(pipe_fds[0]);

    int status = 0;
    // The child is reaped before a read error is reported, so that failure leaves no zombie
    // behind.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return failed(os_error_text(errno));
        }
    }
    if (read_error != 0) {
        return failed(os_error_text(read_error));
    }
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

DialogResult program_result(const ProgramOutcome& outcome, std::string_view program) {
    // Status 1 counts as a cancel whatever was printed, and must be tested before the general
    // failure case.
    if (outcome.exit_status == 1) {
        return std::nullopt; // the user cancelled
    }
    if (outcome.exit_status != 0) {
        std::string detail(program);
        detail += outcome.exit_status < 0
                      ? std::string(" was stopped by a signal")
                      : " ended with status " + std::to_string(outcome.exit_status);
        return std::unexpected(DialogError{DialogErrorKind::ProgramFailed, std::move(detail)});
    }
    std::string path = outcome.output;
    // Only one newline is removed, the one the program adds. A file name that itself ends in a
    // newline keeps its own.
    if (!path.empty() && path.back() == '\n') {
        path.pop_back();
    }
    if (path.empty()) {
        return std::nullopt;
    }
    // A NUL would cut the name short in system calls and so point to a different file.
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(DialogError{DialogErrorKind::ProgramFailed,
                                           std::string(program) + " answered an unusable name"});
    }
    return std::filesystem::path(std::move(path));
}

} // namespace portal
