#pragma once
// Where the GUI thread and the accessibility bridge meet: the latest snapshot of the tree, swapped
// under a short lock only when it changed, and the activations that assistive technologies ask
// for, queued for the next frame.

#include "a11y/tree.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace a11y {

// "Press this widget", asked by an assistive technology: the node and the number of its action.
struct Activation {
    NodeId node = 0;
    std::int32_t action = 0;
    friend bool operator==(const Activation&, const Activation&) = default;
};

class Publisher {
  public:
    // GUI thread: hands the built tree over when it differs from the last one handed over, and
    // tells the reader. True when it did.
    bool publish(const TreeBuilder& tree);

    // Whether a bridge reads the tree. While none does the GUI need not describe itself.
    bool has_reader() const { return has_reader_.load(std::memory_order_relaxed); }

    // Reader side: the latest tree (an empty one before the first; a new object at each
    // hand-over). `on_publish` is called on the GUI thread after each hand-over and must not
    // block; setting a reader wakes the GUI, so that it describes itself for the newcomer.
    std::shared_ptr<const Snapshot> latest() const;
    void set_reader(std::function<void()> on_publish);

    // Reader side: queues an activation and wakes the GUI; false when too many wait already.
    // GUI side: takes the queued activations, oldest first.
    static constexpr std::size_t MAX_PENDING_ACTIVATIONS = 64;
    bool request_activation(Activation activation);
    std::vector<Activation> take_activations();

    // How the GUI is woken for another frame; called from the reader's thread, so it must be safe
    // to call from any thread.
    void set_gui_waker(std::function<void()> waker);

  private:
    std::shared_ptr<const Snapshot> last_; // GUI thread only

    mutable std::mutex mutex_;
    std::shared_ptr<const Snapshot> latest_;
    std::function<void()> on_publish_;
    std::vector<Activation> activations_;
    std::function<void()> gui_waker_;
    std::atomic<bool> has_reader_ = false;
};

} // namespace a11y
