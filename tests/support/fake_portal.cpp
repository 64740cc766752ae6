/*
 * Plays the desktop portal on a session bus, so that file chooser and colour scheme requests get
 * scripted replies. The constructor claims the bus name and registers handlers that share one
 * State; they run once serve() or serve_in_background() enters the event loop. A chooser call is
 * decoded, logged, passed to the answers callback and finished with a Response signal on a Request
 * object of its own. Tests read the log through calls(), under the mutex the handler takes to
 * append.
 */
#include "fake_portal.hpp"

#include <map>
#include <mutex>
#include <sdbus-c++/sdbus-c++.h>

namespace test_support {

namespace {

constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
constexpr const char* CONTROL = "org.qelt.Test";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";

using Options = std::map<std::string, sdbus::Variant>;
using Filters =
    std::vector<sdbus::Struct<std::string, std::vector<sdbus::Struct<std::uint32_t, std::string>>>>;

// An absent option stays unset in the result, so a missing folder differs from an empty one. An
// option of another D-Bus type makes get() throw before the call is logged.
PortalCall read_call(std::string method, const Options& options) {
    PortalCall call;
    call.method = std::move(method);
    if (auto it = options.find("current_name"); it != options.end()) {
        call.current_name = it->second.get<std::string>();
    }
    if (auto it = options.find("current_folder"); it != options.end()) {
        call.current_folder = it->second.get<std::vector<std::uint8_t>>();
    }
    if (auto it = options.find("filters"); it != options.end()) {
        for (const auto& filter : it->second.get<Filters>()) {
            std::vector<std::pair<std::uint32_t, std::string>> patterns;
            for (const auto& pattern : std::get<1>(filter)) {
                patterns.emplace_back(std::get<0>(pattern), std::get<1>(pattern));
            }
            call.filters.emplace_back(std::get<0>(filter), std::move(patterns));
        }
    }
    return call;
}

// The Request object's path the portal's documentation promises the caller: its unique name
// without the colon, dots as underscores, then the handle token.
std::string request_path(std::string sender, const std::string& token) {
    // Sender ":1.42" with token "t" gives a path ending in request/1_42/t, as object paths allow
    // neither colons nor dots.
    if (!sender.empty() && sender.front() == ':') {
        sender.erase(0, 1);
    }
    for (char& c : sender) {
        c = c == '.' ? '_' : c;
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

} // namespace

std::string PortalCall::record() const {
    std::string text = method;
    if (current_name) {
        text += " name=" + *current_name;
    }
    if (current_folder) {
        // The folder arrives as bytes that may end in a NUL; one is dropped, so "/tmp" plus NUL is
        // recorded as folder=/tmp.
        std::string folder(current_folder->begin(), current_folder->end());
        if (!folder.empty() && folder.back() == '\0') {
            folder.pop_back();
        }
        text += " folder=" + folder;
    }
    return text;
}

PortalAnswers answers_in_turn(std::vector<std::string> uris) {
    return [uris = std::move(uris)](const PortalCall&,
                                    std::size_t index) -> std::optional<std::string> {
        // With two URIs, calls 0 and 1 get them and call 2 is cancelled; an empty entry cancels
        // its own turn without shifting later ones.
        if (index >= uris.size() || uris[index].empty()) {
            return std::nullopt;
        }
        return uris[index];
    };
}

// Members are destroyed in reverse order, so the objects go before the connection they are
// registered on.
struct FakePortal::State {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    std::vector<std::unique_ptr<sdbus::IObject>> requests;
    PortalAnswers answers;
    mutable std::mutex mutex;
    std::vector<PortalCall> calls;
    std::uint32_t color_scheme = NO_PREFERENCE;
    bool in_background = false;

    sdbus::ObjectPath answer(const std::string& method, const Options& options) {
        PortalCall call = read_call(method, options);
        std::size_t index = 0;
        {
            // The index counts the calls logged before this one, so it is read under the same lock
            // as the append. The lock is released before answers runs, which lets a callback use
            // calls() without deadlock.
            std::lock_guard lock(mutex);
            index = calls.size();
            calls.push_back(call);
        }
        const std::optional<std::string> uri = answers ? answers(call, index) : std::nullopt;
        const auto token = options.find("handle_token");
        const std::string path =
            request_path(object->getCurrentlyProcessedMessage()->getSender(),
                         token != options.end() ? token->second.get<std::string>() : "t");
        // The Request object is kept as long as the State, since destroying it would unregister
        // its path.
        requests.push_back(sdbus::createObject(*connection, path));
        sdbus::IObject& request = *requests.back();
        request.registerSignal("Response")
            .onInterface(REQUEST)
            .withParameters<std::uint32_t, std::map<std::string, sdbus::Variant>>();
        request.finishRegistration();
        std::map<std::string, sdbus::Variant> results;
        if (uri) {
            results["uris"] = sdbus::Variant(std::vector<std::string>{*uri});
        }
        // This goes out before the method's reply, which is sent after the handler returns, so a
        // caller must subscribe to the predicted path before calling. Code 0 comes with the URI,
        // code 1 means cancelled and has no results.
        request.emitSignal("Response")
            .onInterface(REQUEST)
            .withArguments(std::uint32_t{uri ? 0u : 1u}, results);
        return sdbus::ObjectPath(path);
    }

    void setting_changed(const std::string& key, const sdbus::Variant& value) {
        object->emitSignal("SettingChanged")
            .onInterface(SETTINGS)
            .withArguments(std::string(APPEARANCE), key, value);
    }
};

FakePortal::FakePortal(std::uint32_t color_scheme, PortalAnswers answers,
                       const std::string& bus_address)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.answers = std::move(answers);
    s.color_scheme = color_scheme;
    if (bus_address.empty()) {
        s.connection = sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop");
    } else {
        s.connection = sdbus::createSessionBusConnectionWithAddress(bus_address);
        s.connection->requestName("org.freedesktop.portal.Desktop");
    }
    s.object = sdbus::createObject(*s.connection, "/org/freedesktop/portal/desktop");
    s.object->registerMethod("Read").onInterface(SETTINGS).implementedAs(
        [&s](const std::string& name_space, const std::string& key) {
            if (name_space != APPEARANCE || key != "color-scheme") {
                throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "no such setting");
            }
            return sdbus::Variant(sdbus::Variant(s.color_scheme));
        });
    s.object->registerSignal("SettingChanged")
        .onInterface(SETTINGS)
        .withParameters<std::string, std::string, sdbus::Variant>();
    for (const char* method : {"OpenFile", "SaveFile"}) {
        s.object->registerMethod(method).onInterface(CHOOSER).implementedAs(
            [&s, name = std::string(method)](const std::string& /*parent*/,
                                             const std::string& /*title*/, const Options& options) {
                return s.answer(name, options);
            });
    }
    s.object->registerMethod("Set").onInterface(CONTROL).implementedAs([&s](std::uint32_t value) {
        // Stored before the signal, so a Read that follows it gives the announced value.
        s.color_scheme = value;
        s.setting_changed("color-scheme", sdbus::Variant(value));
    });
    s.object->registerMethod("SendOddSignals").onInterface(CONTROL).implementedAs([&s]() {
        // One signal has another key, the other a string where the scheme is a uint32; the stored
        // scheme does not change.
        s.setting_changed("accent-color", sdbus::Variant(std::uint32_t{1}));
        s.setting_changed("color-scheme", sdbus::Variant(std::string("dark")));
    });
    s.object->finishRegistration();
}

FakePortal::~FakePortal() {
    // The background loop has to end before the State its handlers use is destroyed.
    if (state_->in_background) {
        state_->connection->leaveEventLoop();
    }
}

void FakePortal::serve_in_background() {
    state_->in_background = true;
    state_->connection->enterEventLoopAsync();
}

void FakePortal::serve() {
    // Blocks the calling thread while the loop runs.
    state_->connection->enterEventLoop();
}

std::vector<PortalCall> FakePortal::calls() const {
    // The result is a copy, as the loop's thread may append again once the lock is released.
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

} // namespace test_support
