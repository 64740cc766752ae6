// The bridge thread: asks the session bus for the accessibility bus, connects to it, embeds the
// application with the registry, then answers calls and sends events until it is stopped or the
// bus goes away. Every step waits in one poll loop that a stop request can wake, so stopping never
// waits for a slow bus.

#include "a11y/bridge.hpp"

#include "atspi.hpp"
#include "service.hpp"
#include "turns.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace a11y {

struct Bridge::Impl {
    std::shared_ptr<Publisher> publisher;
    BridgeOptions options;
    int wake = -1; // an eventfd: new snapshots and the stop request
    std::atomic<bool> stopping = false;
    std::thread thread;

    ~Impl() {
        if (wake >= 0) {
            ::close(wake);
        }
    }
};

namespace {

void signal_fd(int fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
}

void drain(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

std::uint64_t now_usec() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000 + std::uint64_t(ts.tv_nsec) / 1000;
}

// A client connection to the bus at `address`; never starts a bus of its own.
sd_bus* connect(const char* address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
        return nullptr;
    }
    if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        return nullptr;
    }
    return bus;
}

class Link {
  public:
    explicit Link(Bridge::Impl& impl)
        : impl_(impl), service_{*impl.publisher, impl.options, {}, {}, {}, 0, Tree()} {}

    ~Link() {
        impl_.publisher->set_reader(nullptr);
        while (std::optional<sd_bus_message*> call = waiting_.next()) {
            sd_bus_message_unref(*call);
        }
        sd_bus_slot_unref(fallback_);
        sd_bus_slot_unref(cache_);
        sd_bus_slot_unref(watch_);
        if (bus_ != nullptr) {
            sd_bus_close_unref(bus_);
        }
        if (session_ != nullptr) {
            sd_bus_close_unref(session_);
        }
    }

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void run(const char* session_address) {
        session_ = connect(session_address);
        // The accessibility bus is asked for only while its launcher runs: the desktop starts
        // it with the session, or an assistive technology does. Starting it from here would
        // leave one running for every program started on a bare session bus. The watch comes
        // first, so that a launcher that appears before the answer is not missed.
        if (session_ == nullptr ||
            sd_bus_add_match_async(session_, &watch_,
                                   "type='signal',sender='org.freedesktop.DBus',"
                                   "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                   "arg0='org.a11y.Bus'",
                                   on_owner_changed, nullptr, this) < 0 ||
            !ask_for_address()) {
            return;
        }
        while (!done_ && !impl_.stopping.load()) {
            if (drop_session_) {
                watch_ = sd_bus_slot_unref(watch_);
                sd_bus_close_unref(session_);
                session_ = nullptr;
                drop_session_ = false;
            }
            sd_bus* bus = bus_ != nullptr ? bus_ : session_;
            if (bus == nullptr || !pump(bus)) {
                return;
            }
            if (drop_session_ || done_) {
                continue;
            }
            answer_a_turn();
            if (!wait(bus)) {
                return;
            }
        }
    }

  private:
    // Handles everything the bus has for us; false once the connection is broken.
    bool pump(sd_bus* bus) {
        for (;;) {
            int r = sd_bus_process(bus, nullptr);
            if (r < 0) {
                return false;
            }
            if (r == 0 || done_ || drop_session_) {
                return true;
            }
        }
    }

    // Sleeps until the bus or the GUI has something, or the bus's next timeout.
    bool wait(sd_bus* bus) {
        int events = sd_bus_get_events(bus);
        int fd = sd_bus_get_fd(bus);
        if (events < 0 || fd < 0) {
            return false;
        }
        std::uint64_t until = UINT64_MAX;
        sd_bus_get_timeout(bus, &until);
        int timeout = -1;
        if (until != UINT64_MAX) {
            std::uint64_t now = now_usec();
            timeout = until <= now
                          ? 0
                          : int(std::min<std::uint64_t>((until - now + 999) / 1000, INT_MAX));
        }
        if (!waiting_.empty()) {
            timeout = 0; // only a look at what came meanwhile
        }
        pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {impl_.wake, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            drain(impl_.wake);
            if (bus_ != nullptr) {
                refresh();
            }
        }
        return true;
    }

    // Takes the latest snapshot and tells the bus what changed since the last one.
    void refresh() {
        std::shared_ptr<const Snapshot> latest = impl_.publisher->latest();
        if (latest == service_.tree.shared()) {
            return;
        }
        Tree next(std::move(latest));
        next.adopt_text_indexes(service_.tree);
        std::vector<Event> events = compare(service_.tree, next);
        service_.tree = std::move(next);
        for (const Event& event : events) {
            send_event(bus_, service_, event);
        }
    }

    bool ask_for_address() {
        if (asking_) {
            return true;
        }
        sd_bus_message* call = nullptr;
        int r = sd_bus_message_new_method_call(session_, &call, "org.a11y.Bus", "/org/a11y/bus",
                                               "org.a11y.Bus", "GetAddress");
        if (r >= 0) {
            r = sd_bus_message_set_auto_start(call, 0);
        }
        if (r >= 0) {
            r = sd_bus_call_async(session_, nullptr, call, on_address, this, 0);
        }
        sd_bus_message_unref(call);
        asking_ = r >= 0;
        return asking_;
    }

    // The launcher came (or went): ask again when it is there and no answer is on its way.
    static int on_owner_changed(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Link*>(userdata);
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        if (self->bus_ == nullptr &&
            sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) >= 0 &&
            *new_owner != '\0' && !self->ask_for_address()) {
            self->done_ = true;
        }
        return 0;
    }

    static int on_address(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Link*>(userdata);
        self->asking_ = false;
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        if (error != nullptr && (sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                                 sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))) {
            return 0; // no launcher yet: the watch waits for one
        }
        self->drop_session_ = true;
        const char* address = nullptr;
        if (error != nullptr || sd_bus_message_read(reply, "s", &address) < 0 || *address == '\0') {
            self->done_ = true;
            return 0;
        }
        self->bus_ = connect(address);
        if (self->bus_ == nullptr ||
            sd_bus_add_fallback(self->bus_, &self->fallback_,
                                std::string(atspi::PATH_PREFIX).c_str(), on_call, self) < 0 ||
            sd_bus_add_object(self->bus_, &self->cache_, std::string(atspi::CACHE_PATH).c_str(),
                              on_cache_call, self) < 0 ||
            sd_bus_call_method_async(self->bus_, nullptr, "org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                     on_connected, self, "") < 0) {
            self->done_ = true;
        }
        return 0;
    }

    // The bus knows us now: ask the registry to take the application in.
    static int on_connected(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Link*>(userdata);
        const char* name = nullptr;
        if (sd_bus_message_is_method_error(reply, nullptr) ||
            sd_bus_get_unique_name(self->bus_, &name) < 0) {
            self->done_ = true;
            return 0;
        }
        self->service_.unique_name = name;
        std::string root(atspi::ROOT_PATH);
        if (sd_bus_call_method_async(self->bus_, nullptr, "org.a11y.atspi.Registry", root.c_str(),
                                     "org.a11y.atspi.Socket", "Embed", on_embedded, self, "(so)",
                                     name, root.c_str()) < 0) {
            self->done_ = true;
        }
        return 0;
    }

    static int on_embedded(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Link*>(userdata);
        const char* name = nullptr;
        const char* path = nullptr;
        if (sd_bus_message_is_method_error(reply, nullptr) ||
            sd_bus_message_read(reply, "(so)", &name, &path) < 0) {
            self->done_ = true;
            return 0;
        }
        self->service_.parent_name = name;
        self->service_.parent_path = path;
        self->refresh();
        self->impl_.publisher->set_reader([fd = self->impl_.wake] { signal_fd(fd); });
        return 0;
    }

    // Calls are answered in turns, one of each caller that waits, between looks at the bus: a
    // client that asks many questions at once does not keep the others waiting for all of its
    // answers. Calls may come before the registry's answer to Embed reaches us: clients learn of
    // the application from the registry as soon as it takes the application in.
    static int on_call(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Link*>(userdata);
        if (!sd_bus_message_is_method_call(call, nullptr, nullptr)) {
            return 0;
        }
        const char* sender = sd_bus_message_get_sender(call);
        if (!self->waiting_.push(sender != nullptr ? sender : "", call)) {
            sd_bus_error error =
                SD_BUS_ERROR_MAKE_CONST("org.freedesktop.DBus.Error.LimitsExceeded",
                                        "too many calls of this client wait for their answers");
            sd_bus_reply_method_error(call, &error);
            return 1;
        }
        sd_bus_message_ref(call);
        return 1;
    }

    void answer_a_turn() {
        if (waiting_.empty()) {
            return;
        }
        refresh();
        for (std::size_t n = waiting_.callers(); n > 0; --n) {
            sd_bus_message* call = *waiting_.next();
            answer_call(service_, call);
            sd_bus_message_unref(call);
        }
    }

    static int on_cache_call(sd_bus_message* call, void*, sd_bus_error*) {
        return answer_cache_call(call);
    }

    Bridge::Impl& impl_;
    Service service_;
    sd_bus* session_ = nullptr;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* fallback_ = nullptr;
    sd_bus_slot* cache_ = nullptr;
    sd_bus_slot* watch_ = nullptr;   // the launcher's comings and goings on the session bus
    Turns<sd_bus_message*> waiting_; // calls not answered yet, each holding a reference
    bool asking_ = false;            // for the accessibility bus's address
    bool drop_session_ = false;
    bool done_ = false;
};

} // namespace

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Bridge> Bridge::start(std::shared_ptr<Publisher> publisher, BridgeOptions options) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0' || !publisher) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->publisher = std::move(publisher);
    impl->options = std::move(options);
    impl->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wake < 0) {
        return nullptr;
    }
    try {
        impl->thread = std::thread([raw = impl.get(), session = std::string(address)] {
            try {
                Link link(*raw);
                link.run(session.c_str());
            } catch (const std::exception&) {
                // Out of memory: the program goes on without the bridge.
            }
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    pthread_setname_np(impl->thread.native_handle(), "a11y-bridge");
    return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::~Bridge() {
    impl_->stopping.store(true);
    signal_fd(impl_->wake);
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

} // namespace a11y
