#pragma once
// The session bus a test starts: a daemon of its own configured by session-bus.conf (no service
// directories, so nothing is started on demand that the test did not start itself, whatever the
// machine has installed), ended with the object. What the test started on the bus must be gone
// by then: a process still connected is a failure of the test, and is ended by its id.

#include "e2e_process.hpp"

#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

class SessionBus {
  public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The address to give as DBUS_SESSION_BUS_ADDRESS; empty when the daemon did not start.
    const std::string& address() const { return address_; }
    // The processes other than this one that are connected to the bus and still run.
    std::vector<pid_t> connected_processes() const;
    // Checks that nothing but this process is left on the bus, then ends the daemon: the bus
    // goes away for everything still connected.
    void stop();

  private:
    e2e_test::Process daemon_;
    std::string address_;
};

} // namespace test_support
