/*
 * Reads one desktop setting over the session bus, or listens for changes, and passes the value
 * through decode() in both cases so that callers see one narrow type. Each call opens a connection
 * and a proxy of its own, which live until it returns. Bus errors and other standard exceptions
 * are turned into text: the error side of read_setting(), the plain return value of
 * watch_settings().
 */
#include "portal/settings.hpp"

#include <exception>
#include <memory>
#include <sdbus-c++/sdbus-c++.h>

namespace portal {

namespace {

SettingValue decode(const sdbus::Variant& outer) {
    sdbus::Variant value = outer;
    // A value may arrive as a variant within a variant. At most three inner layers are taken off,
    // which bounds the work on any reply; a number nested one layer deeper gives nullopt, like a
    // value of another type.
    for (int unwrapped = 0; unwrapped < 3 && value.containsValueOfType<sdbus::Variant>();
         ++unwrapped) {
        value = value.get<sdbus::Variant>();
    }
    if (value.containsValueOfType<std::uint32_t>()) {
        return value.get<std::uint32_t>();
    }
    return std::nullopt;
}

// The proxy of the Settings interface on the given connection.
std::unique_ptr<sdbus::IProxy> settings_proxy(sdbus::IConnection& connection) {
    return sdbus::createProxy(connection, SERVICE, OBJECT_PATH);
}

} // namespace

std::expected<SettingValue, std::string> read_setting(std::string_view name_space,
                                                      std::string_view key) {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = settings_proxy(*connection);
        sdbus::Variant reply;
        proxy->callMethod("Read")
            .onInterface(SETTINGS_INTERFACE)
            .withArguments(std::string(name_space), std::string(key))
            .storeResultsTo(reply);
        return decode(reply);
    } catch (const sdbus::Error& e) {
        // sdbus::Error is itself a std::exception, so it has to be caught first or the D-Bus error
        // name would be lost.
        return std::unexpected(e.getName() + ": " + e.getMessage());
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::string watch_settings(const ChangeHandler& on_change) {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = settings_proxy(*connection);
        // Holding on_change by reference is enough because this function does not return while
        // signals are being handled.
        proxy->registerSignalHandler(SETTINGS_INTERFACE, "SettingChanged",
                                     [&on_change](sdbus::Signal& signal) {
                                         std::string name_space;
                                         std::string key;
                                         sdbus::Variant value;
                                         try {
                                             signal >> name_space >> key >> value;
                                         } catch (const sdbus::Error&) {
                                             return; // a body of another shape is skipped
                                         }
                                         on_change(name_space, key, decode(value));
                                     });
        // Signals are delivered only once registration is finished, so this comes after the
        // handler is set and before the loop starts.
        proxy->finishRegistration();
        // Blocks the calling thread, and on_change runs on that thread from inside the loop.
        connection->enterEventLoop();
        return "the signal stream ended";
    } catch (const sdbus::Error& e) {
        return e.getName() + ": " + e.getMessage();
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace portal
