#pragma once
// The session bus as the process finds it at start-up, and keeping the D-Bus libraries from
// starting a bus daemon of their own when there is none.

namespace gui {

// Whether the process has a session bus to talk to: an address in DBUS_SESSION_BUS_ADDRESS, or
// the per-user bus socket at $XDG_RUNTIME_DIR/bus that the D-Bus libraries use when no address
// is set.
bool session_bus_configured();

// Without a session bus, libdbus (which SDL loads when it starts) launches a bus daemon of its
// own through `dbus-launch --autolaunch`, and that daemon outlives the program. Without one, this
// points DBUS_SESSION_BUS_ADDRESS at an address no library connects to ("disabled:"), so every
// connection attempt fails at once, in this process and in the programs it starts; the desktop
// portal's callers already fall back when the bus is missing. Does nothing when a bus is
// configured. Call it before anything connects.
void keep_dbus_from_autolaunching();

} // namespace gui
