// Freeing the undo steps the history lets go of, on a thread of their own when they are large.

#include "lumo-ui/edit.hpp"

#include <pthread.h>
#include <system_error>
#include <utility>

namespace lumo {

namespace {

// Below this many changed nodes, steps are freed at once: a thread would cost more than they do.
constexpr std::size_t NODES_FREED_AT_ONCE = 256;

std::size_t changed_nodes(const std::vector<UndoStep>& steps) {
    std::size_t nodes = 0;
    for (const UndoStep& step : steps) {
        for (const ChangedRange& change : step.changes) {
            nodes += change.nodes.size();
        }
    }
    return nodes;
}

} // namespace

void DroppedSteps::drop(std::vector<UndoStep>&& steps) {
    if (steps.empty()) {
        return;
    }
    wait();
    std::vector<UndoStep> taken = std::move(steps);
    steps.clear();
    if (changed_nodes(taken) < NODES_FREED_AT_ONCE) {
        return; // `taken` is freed here
    }
    try {
        freeing_ = std::jthread([freed = std::move(taken)]() mutable { freed.clear(); });
        pthread_setname_np(freeing_.native_handle(), "lumo-free-steps");
    } catch (const std::system_error&) {
        // No thread to be had: the steps went with the lambda that was not started, here.
    }
}

void DroppedSteps::wait() {
    if (freeing_.joinable()) {
        freeing_.join();
    }
}

} // namespace lumo
