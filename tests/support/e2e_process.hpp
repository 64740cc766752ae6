#pragma once
// For end-to-end tests: programs started with an environment of their own and ended by their
// id, and whole files read and written.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e_test {

// This process's environment with `overrides` set, and nothing that would reach another display
// or language.
inline std::vector<std::string>
with_env(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "WAYLAND_DISPLAY" || name == "LANGUAGE" || name == "LC_ALL" ||
                        name == "LC_MESSAGES" || name == "LANG";
        for (const auto& [key, value] : overrides) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    for (const auto& [key, value] : overrides) {
        env.push_back(key + "=" + value);
    }
    return env;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the program writes to its standard output (standard input from /dev/null, standard error
// left as it is); empty when it cannot be started.
inline std::string output_of(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const bool started =
        ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    while (started && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (started) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return output;
}

// A started process (standard input from /dev/null, `pass_fd` as its descriptor 3), ended by its
// id when this goes away.
class Process {
  public:
    Process() = default;
    Process(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
            int pass_fd = -1) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (pass_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
        }
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
    Process& operator=(Process&& other) noexcept {
        stop();
        pid_ = std::exchange(other.pid_, 0);
        return *this;
    }
    ~Process() { stop(); }

    // Asks the process to end; one that does not within a few seconds (a program asking about
    // unsaved changes) is killed.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = 0;
    }
    pid_t pid() const { return pid_; }
    // The process has ended and was waited for elsewhere.
    void forget() { pid_ = 0; }

  private:
    pid_t pid_ = 0;
};

// An X server of its own, on a display it picked itself (it tells it on descriptor 3), of
// `screen` ("WIDTHxHEIGHTxDEPTH"). With -noreset it does not start over when the last program
// leaves it, so the next one started at once (a busy machine makes that window long) finds it
// there. The display name is empty when the server did not start.
inline std::pair<Process, std::string> start_xvfb(const std::string& screen) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    Process server(
        {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        with_env({}), fds[1]);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(fds[0]);
    return {std::move(server), number.empty() ? std::string() : ":" + number};
}

} // namespace e2e_test
