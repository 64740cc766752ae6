/*
 * Reports whether the environment already leads to a session bus, by address or by a socket owned
 * by this user, and otherwise replaces the address with one that names no bus.
 */
#include "gui/session_bus.hpp"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace gui {

bool session_bus_configured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    // The libraries take the runtime folder's socket only when it is ours.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

void keep_dbus_from_autolaunching() {
    // An empty variable counts as unset, so setenv has to overwrite it.
    if (!session_bus_configured()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
}

} // namespace gui
