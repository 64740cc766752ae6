#pragma once
// The bridge's side of the accessibility bus: answering method calls on the application's objects
// and sending events, with the sd-bus message functions. Bridge thread only.

#include "a11y/bridge.hpp"
#include "diff.hpp"
#include "model.hpp"

#include <cstdint>
#include <string>
#include <systemd/sd-bus.h>

namespace a11y {

struct Service {
    Publisher& publisher;
    const BridgeOptions& options;
    std::string unique_name{}; // ours on the accessibility bus
    std::string parent_name{}; // the registry's desktop, the application's parent
    std::string parent_path{};
    std::int32_t application_id = 0; // given by the registry
    Tree tree{};                     // the snapshot answers come from
};

// Answers one method call on an object below the accessibility path (errors included); the value
// for sd-bus's object callback.
int answer_call(Service& service, sd_bus_message* call);

// Answers a client library's request for the application's cached objects: none, so that every
// question is asked of the latest snapshot. Returns 0 for anything else on that path.
int answer_cache_call(sd_bus_message* call);

// Sends one event as the accessibility bus's signal.
int send_event(sd_bus* bus, const Service& service, const Event& event);

} // namespace a11y
