#pragma once
// The accessibility bridge: a thread of its own that connects to the desktop's accessibility bus,
// embeds the application with the registry and answers assistive technologies (screen readers,
// magnifiers) from the latest published snapshot, emitting the events they follow by comparing
// snapshots. It never touches the program's data: it reads snapshots and queues activations.

#include "a11y/publisher.hpp"

#include <memory>
#include <string>

namespace a11y {

struct BridgeOptions {
    std::string app_name{};     // the application's accessible name
    std::string toolkit_name{}; // what the toolkit calls itself to assistive technologies
    std::string version{};
};

class Bridge {
  public:
    // Starts the bridge thread when the session names its bus (DBUS_SESSION_BUS_ADDRESS); null
    // otherwise. The accessibility bus is joined once its launcher runs on the session bus (now
    // or later); the launcher is never started from here. A failure on the way ends the thread
    // quietly; nothing is ever printed.
    static std::unique_ptr<Bridge> start(std::shared_ptr<Publisher> publisher,
                                         BridgeOptions options);

    // Stops the thread and leaves the bus.
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    struct Impl;

  private:
    explicit Bridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace a11y
