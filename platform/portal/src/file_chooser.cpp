// The file chooser of the desktop portal (org.freedesktop.portal.FileChooser) over sdbus-c++, and
// the fallback to a dialog program when no portal answers.

#include "portal/file_chooser.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

namespace portal {
namespace {

// Shows a file dialog through the desktop portal and falls back to a dialog program if that route
// fails. The portal call returns only a request handle; the choice arrives later as a Response
// signal, so the code subscribes first, then calls, then pumps the connection on the calling
// thread until the signal handler has filled the shared answer. An empty outer optional from the
// portal step means "ask another way", while a cancel is a real answer and ends the search.
// Exceptions are turned into error values at the outermost step.
constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_OBJECT = "/org/freedesktop/portal/desktop";
constexpr const char* CHOOSER_INTERFACE = "org.freedesktop.portal.FileChooser";

using PatternList = std::vector<sdbus::Struct<std::uint32_t, std::string>>;
using Filter = sdbus::Struct<std::string, PatternList>;
using Options = std::map<std::string, sdbus::Variant>;

// A token unique enough among this process's requests and valid as an object path element.
std::string make_handle_token() {
    // The process id separates processes and the clock ticks separate requests within one. The
    // result holds only letters, digits and underscores, as an object path element requires.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return "qelt_" + std::to_string(::getpid()) + "_" + std::to_string(ticks);
}

// The path in the rule limits delivery to one request, so answers to other dialogs don't reach the
// handler.
std::string response_match_rule(const std::string& path) {
    return "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" +
           path + "'";
}

Options request_options(const FileDialogRequest& request, const std::string& token) {
    const Filter filter{request.filter.name, PatternList{{0u, request.filter.pattern}}};
    Options options;
    options["handle_token"] = sdbus::Variant(token);
    options["modal"] = sdbus::Variant(true);
    options["filters"] = sdbus::Variant(std::vector<Filter>{filter});
    // The preselected filter is the same value as the one listed in "filters", so the portal can
    // match the two.
    options["current_filter"] = sdbus::Variant(filter);
    if (request.kind == DialogKind::Open) {
        // One file at most is asked for, which is why ask_portal() reads just the first URI.
        options["multiple"] = sdbus::Variant(false);
    } else {
        if (request.current_name) {
            options["current_name"] = sdbus::Variant(*request.current_name);
        }
        if (request.current_folder && !request.current_folder->empty()) {
            const std::filesystem::path folder = absolute_folder(*request.current_folder);
            const std::string& native = folder.native();
            // The folder travels as bytes because a file name may be invalid UTF-8, which a D-Bus
            // string can't carry.
            std::vector<std::uint8_t> bytes(native.begin(), native.end());
            bytes.push_back(0); // the portal expects a NUL-terminated byte string
            options["current_folder"] = sdbus::Variant(bytes);
        }
    }
    return options;
}

// The question goes to the bus daemon, not to the portal, so it can be answered after the portal
// has gone. A failing bus counts as an absent portal.
bool portal_still_present(sdbus::IConnection& connection) {
    try {
        auto bus = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool present = false;
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(PORTAL_SERVICE))
            .storeResultsTo(present);
        return present;
    } catch (const std::exception&) {
        return false;
    }
}

struct PortalAnswer {
    bool answered = false;
    // Starts as a non-success code, so only a decoded response with code 0 can lead to a chosen
    // file.
    std::uint32_t code = 2;
    std::vector<std::string> uris;
};

// The portal's answer, or nothing when no portal could be reached (so a fallback may ask).
std::optional<DialogResult> ask_portal(const FileDialogRequest& request) {
    // Locals are destroyed in reverse order: the match slots go first, then the answer their
    // handler writes to, then the proxy and the connection.
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> proxy;
    PortalAnswer answer;
    sdbus::Slot response_slot;
    sdbus::Slot moved_slot;
    const auto on_response = [&answer](sdbus::Message& message) {
        try {
            std::map<std::string, sdbus::Variant> results;
            // The order of extraction must follow the signal's body: the code, then the results
            // dictionary.
            message >> answer.code >> results;
            const auto uris = results.find("uris");
            if (uris != results.end() &&
                uris->second.containsValueOfType<std::vector<std::string>>()) {
                answer.uris = uris->second.get<std::vector<std::string>>();
            }
        } catch (const std::exception&) {
            // The code may already have been read as 0 when decoding the dictionary fails, so it
            // is reset here.
            answer.code = 2;
        }
        // Set even after a decoding failure; otherwise the wait loop would go on for an answer
        // that has already come.
        answer.answered = true;
    };

    try {
        connection = sdbus::createSessionBusConnection();
        const std::string token = make_handle_token();
        const std::string expected = request_object_path(connection->getUniqueName(), token);
        // Subscribed before the call, so an answer that comes at once is not missed.
        response_slot = connection->addMatch(response_match_rule(expected), on_response);

        proxy = sdbus::createProxy(*connection, PORTAL_SERVICE, PORTAL_OBJECT);
        sdbus::ObjectPath handle;
        const char* method = request.kind == DialogKind::Open ? "OpenFile" : "SaveFile";
        // This returns as soon as the portal has accepted the request, not when the user has
        // chosen.
        proxy->callMethod(method)
            .onInterface(CHOOSER_INTERFACE)
            .withArguments(std::string(), std::string(), request_options(request, token))
            .storeResultsTo(handle);
        if (handle != expected) {
            // An older portal names the request itself.
            moved_slot = connection->addMatch(response_match_rule(handle), on_response);
        }

        auto last_check = std::chrono::steady_clock::now();
        while (!answer.answered) {
            // Queued messages are handled before polling, since one already read from the socket
            // wouldn't wake poll(). The handler runs inside this call on the same thread, so the
            // answer needs no lock.
            while (!answer.answered && connection->processPendingRequest()) {
            }
            if (answer.answered) {
                break;
            }
            // The poll ends after 250 ms at the latest, so the presence check below also gets its
            // turn when the bus is silent.
            const auto poll_data = connection->getEventLoopPollData();
            pollfd fd{poll_data.fd, poll_data.events, 0};
            ::poll(&fd, 1, 250);
            const auto now = std::chrono::steady_clock::now();
            // Limits the extra round trip to the bus to about one in two seconds, however often
            // messages wake the loop.
            if (now - last_check > std::chrono::seconds(2)) {
                last_check = now;
                // A portal that went away mid-dialog will never answer.
                if (!portal_still_present(*connection)) {
                    return std::nullopt;
                }
            }
        }
    } catch (const std::exception&) {
        // A bus error at any stage, even after the dialog was requested, leads to the fallback.
        return std::nullopt;
    }

    // A nonzero code or an empty list is passed on as "nothing chosen". The outer optional is
    // filled, so no second dialog opens.
    if (answer.code != 0 || answer.uris.empty()) {
        return DialogResult(std::nullopt);
    }
    std::optional<std::filesystem::path> path = decode_file_uri(answer.uris.front());
    if (!path) {
        return DialogResult(std::unexpected(
            DialogError{DialogErrorKind::ProgramFailed,
                        "the desktop portal chose a location that is not a local file"}));
    }
    return DialogResult(std::move(*path));
}

DialogResult ask_dialog_program(const FileDialogRequest& request) {
    // Only a program that isn't found leads to the next one. A cancel or failure in zenity is
    // final, so the user isn't asked twice.
    for (const auto& arguments : {zenity_arguments(request), kdialog_arguments(request)}) {
        auto outcome = run_program(arguments);
        if (!outcome) {
            continue; // not installed: try the next one
        }
        if (!*outcome) {
            return std::unexpected(outcome->error());
        }
        return program_result(**outcome, arguments.front());
    }
    return std::unexpected(
        DialogError{DialogErrorKind::NoDialogAvailable,
                    "no desktop portal answered and neither zenity nor kdialog is installed"});
}

} // namespace

std::string request_object_path(std::string_view unique_name, std::string_view token) {
    std::string sender(unique_name);
    if (!sender.empty() && sender.front() == ':') {
        sender.erase(0, 1);
    }
    // A bus name separates its parts with dots, which an object path element can't contain.
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    return std::string(PORTAL_OBJECT) + "/request/" + sender + "/" + std::string(token);
}

DialogResult run_file_dialog(const FileDialogRequest& request) {
    try {
        // This tests the outer optional only: a cancelled portal dialog is still true here and is
        // returned as it is.
        if (auto answer = ask_portal(request)) {
            return std::move(*answer);
        }
        return ask_dialog_program(request);
    } catch (const std::exception& error) {
        // Catches what the steps above let through, such as a failed allocation in the argument
        // builders, so callers get an error value.
        return std::unexpected(DialogError{DialogErrorKind::ProgramFailed, error.what()});
    }
}

DialogResult open_file(const FileFilter& filter) {
    return run_file_dialog(FileDialogRequest{DialogKind::Open, filter, std::nullopt, std::nullopt});
}

DialogResult save_file(const FileFilter& filter, std::optional<std::string> current_name,
                       std::optional<std::filesystem::path> current_folder) {
    return run_file_dialog(FileDialogRequest{DialogKind::Save, filter, std::move(current_name),
                                             std::move(current_folder)});
}

} // namespace portal
