/*
 * Passes tree snapshots from the side that builds them to a reader, and queues activations going
 * the other way. A published snapshot is const and shared, so the mutex guards the swap of
 * pointers, the callbacks and the queue, not the reading of a snapshot. Both callbacks run while
 * the mutex is held, so a slow one holds up the other side.
 */
#include "a11y/publisher.hpp"

#include <utility>

namespace a11y {

namespace {

const std::shared_ptr<const Snapshot>& empty_snapshot() {
    static const auto empty = std::make_shared<const Snapshot>(Snapshot{.child_start = {0}});
    return empty;
}

} // namespace

bool Publisher::publish(const TreeBuilder& tree) {
    // Before the first publish the comparison is with the empty snapshot, so a tree that is still
    // empty wakes nobody.
    if (tree.same_as(last_ ? *last_ : *empty_snapshot())) {
        return false;
    }
    auto snapshot = std::make_shared<const Snapshot>(tree.make_snapshot());
    last_ = snapshot;
    std::shared_ptr<const Snapshot> previous; // freed after the lock is let go
    std::lock_guard lock(mutex_);
    previous = std::exchange(latest_, std::move(snapshot));
    // Called under the lock so that a reader that unsets itself is never called afterwards.
    if (on_publish_) {
        on_publish_();
    }
    return true;
}

std::shared_ptr<const Snapshot> Publisher::latest() const {
    std::lock_guard lock(mutex_);
    return latest_ ? latest_ : empty_snapshot();
}

void Publisher::set_reader(std::function<void()> on_publish) {
    std::lock_guard lock(mutex_);
    has_reader_.store(static_cast<bool>(on_publish), std::memory_order_relaxed);
    on_publish_ = std::move(on_publish);
    if (on_publish_ && gui_waker_) {
        gui_waker_();
    }
}

bool Publisher::request_activation(Activation activation) {
    std::lock_guard lock(mutex_);
    // A full queue refuses the new activation and keeps the older ones.
    if (activations_.size() >= MAX_PENDING_ACTIVATIONS) {
        return false;
    }
    activations_.push_back(activation);
    if (gui_waker_) {
        gui_waker_();
    }
    return true;
}

std::vector<Activation> Publisher::take_activations() {
    std::lock_guard lock(mutex_);
    return std::exchange(activations_, {});
}

void Publisher::set_gui_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    gui_waker_ = std::move(waker);
}

} // namespace a11y
