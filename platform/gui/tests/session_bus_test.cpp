// Whether a session bus is there, and the address that keeps libdbus from launching one.

#include "gui/session_bus.hpp"
#include "scoped_state.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using test_support::ScopedEnv;

// Builds a scratch folder holding a bound Unix socket and a plain file, both called bus, then runs
// a table of environments against it. For each row the test sets the two environment variables,
// asks whether a session bus is configured, lets the guard against autolaunching run, and reads
// the address back. The folder and the socket descriptor are made before the test body and cleared
// away after it, and the rows name the folders through dir_.
class SessionBus : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("qelt-bus-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "with-socket");
        std::filesystem::create_directories(dir_ / "with-file");
        std::FILE* f = std::fopen((dir_ / "with-file" / "bus").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd_, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (dir_ / "with-socket" / "bus").string();
        // Strictly less, so that the zeroed addr still holds a NUL after the copied path.
        ASSERT_LT(path.size(), sizeof(addr.sun_path));
        path.copy(addr.sun_path, path.size());
        // Binding alone creates the socket file; nothing listens on it or accepts.
        ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an assertion ended SetUp early, so the descriptor
        // may still be -1.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    int fd_ = -1;
};

TEST_F(SessionBus, FoundByAddressOrRuntimeSocket) {
    struct Case {
        const char* what;
        std::optional<std::string> address;
        std::optional<std::string> runtime;
        bool configured;
    };
    const Case cases[] = {
        {"an address", "unix:path=/run/user/1000/bus", std::nullopt, true},
        {"the runtime folder's socket", std::nullopt, (dir_ / "with-socket").string(), true},
        {"an empty address and the socket", "", (dir_ / "with-socket").string(), true},
        {"nothing", std::nullopt, std::nullopt, false},
        {"an empty address", "", std::nullopt, false},
        {"a runtime folder without a socket", std::nullopt, dir_.string(), false},
        {"a plain file named bus", std::nullopt, (dir_ / "with-file").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(gui::session_bus_configured(), c.configured);
        gui::keep_dbus_from_autolaunching();
        const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // The optional tells an unset variable from an empty one: in the row with an empty address
        // and the socket, the variable must still be there and empty.
        if (c.configured) {
            // Left as it was.
            EXPECT_EQ(now == nullptr ? std::optional<std::string>() : std::string(now), c.address);
        } else {
            ASSERT_NE(now, nullptr);
            EXPECT_STREQ(now, "disabled:");
        }
    }
}

} // namespace
