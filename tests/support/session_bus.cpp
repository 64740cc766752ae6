/*
 * Runs a private dbus-daemon for a test and learns who is connected to it by running dbus-send and
 * reading the printed reply. The constructor starts the daemon and takes its address from a pipe;
 * while the address is empty, no process is ever reported. stop() asks for the remaining processes
 * before it ends the daemon, since only a running daemon can answer. The destructor goes through
 * stop() too, so leftovers are reported even when a test never calls it.
 */
#include "session_bus.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace test_support {

namespace {

std::string bus_call(const std::string& address, const std::vector<std::string>& call) {
    std::vector<std::string> arguments{"dbus-send", "--bus=" + address, "--print-reply",
                                       "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus"};
    arguments.insert(arguments.end(), call.begin(), call.end());
    return e2e_test::output_of(arguments, e2e_test::with_env({}));
}

// The quoted strings of dbus-send's reply lines that start with `kind` ("string", "uint32").
std::vector<std::string> reply_values(const std::string& reply, std::string_view kind) {
    std::vector<std::string> values;
    std::istringstream lines(reply);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, kind.size(), kind) != 0) {
            continue;
        }
        // Skips the kind and the one space after it: `string ":1.5"` leaves `":1.5"`, which loses
        // its quotes below, while `uint32 4711` leaves `4711` as it is.
        std::string value = line.substr(start + kind.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        values.push_back(value);
    }
    return values;
}

// The kernel separates the arguments with NUL bytes, which become spaces for the failure message;
// a process that has gone gives an empty text.
std::string command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (char& c : text) {
        c = c == '\0' ? ' ' : c;
    }
    return text;
}

} // namespace

SessionBus::SessionBus() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    daemon_ = e2e_test::Process({"dbus-daemon", "--config-file=" QELT_SESSION_BUS_CONFIG,
                                 "--nofork", "--nosyslog", "--print-address=3"},
                                e2e_test::with_env({}), fds[1]);
    ::close(fds[1]);
    char c = 0;
    // The address ends at the newline. This process closed its write end first, so a daemon that
    // exits without printing ends the loop instead of blocking it.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        address_ += c;
    }
    ::close(fds[0]);
}

SessionBus::~SessionBus() {
    stop();
}

std::vector<pid_t> SessionBus::connected_processes() const {
    std::vector<pid_t> pids;
    if (address_.empty()) {
        return pids;
    }
    for (const std::string& name :
         reply_values(bus_call(address_, {"org.freedesktop.DBus.ListNames"}), "string")) {
        // Unique names start with a colon. A well-known name belongs to a connection that also has
        // a unique one, so counting both would list its process twice.
        if (!name.starts_with(":")) {
            continue;
        }
        const auto ids =
            reply_values(bus_call(address_, {"org.freedesktop.DBus.GetConnectionUnixProcessID",
                                             "string:" + name}),
                         "uint32");
        // The connection may have closed since the list was made, as that of the dbus-send that
        // fetched it does; the reply then has no uint32 line.
        if (ids.empty()) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(ids.front()));
        // The dbus-send that asked has ended by now.
        if (pid != ::getpid() && ::kill(pid, 0) == 0) {
            pids.push_back(pid);
        }
    }
    return pids;
}

void SessionBus::stop() {
    if (daemon_.pid() <= 0) {
        return;
    }
    // A process that was just ended may be a moment away from its disconnection.
    std::vector<pid_t> left = connected_processes();
    // Processes get about five seconds to disconnect, asked again every 200 ms, before they count
    // as left behind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = connected_processes();
    }
    for (pid_t pid : left) {
        ADD_FAILURE() << "left running on the test's session bus: " << pid << " "
                      << command_line(pid);
        ::kill(pid, SIGTERM);
    }
    daemon_.stop();
    // With no address, a later connected_processes() returns an empty list without running
    // dbus-send.
    address_.clear();
}

} // namespace test_support
