"""What the accessibility end-to-end checks share: waiting for conditions, recorded failures, the
processes they start, the accessibility bus of a private session, and raw calls on a bus.

Run on a session bus of its own (tests/support/session-bus, SESSION_BUS here). Every wait is for a
condition; its deadline only bounds a failure on a very busy machine.
"""

import os
import signal
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

DEADLINE = 90
# Runs a command on a session bus of its own that starts nothing on demand.
SESSION_BUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                           "session-bus")
failures = []
started = []
# The accessibility buses started here: what they started on demand (the registry) is no child
# of ours, and is ended by its id after what we started.
accessibility_buses = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(condition, what, deadline=DEADLINE, fail=True):
    """The first true value of `condition`; after the deadline a failure, or None when `fail` is
    false."""
    end = time.monotonic() + deadline
    while True:
        pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            if not fail:
                return None
            raise SystemExit(f"FAIL: timed out waiting for {what}; failures so far: {failures}")
        time.sleep(0.02)


def start(command, **kwargs):
    process = subprocess.Popen(command, **kwargs)
    started.append(process)
    return process


def registry_process(a11y):
    """The id of the registry's process on that accessibility bus, or None."""
    try:
        reply = call(a11y, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID",
                     GLib.Variant("(s)", ("org.a11y.atspi.Registry",)), "(u)")
    except GLib.Error:
        return None
    return reply.unpack()[0]


def stop_all():
    # The registry outlives the launcher and its bus when no X server going away ends it.
    activated = [pid for pid in map(registry_process, accessibility_buses) if pid]
    for process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    for pid in activated:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            continue
        wait_for(lambda: not os.path.exists(f"/proc/{pid}"), "the registry to end", fail=False)


def start_xvfb(screen):
    """A private X server with a screen of that size ("1280x1024x24") for the programs started
    after it, which draw with Mesa's software OpenGL."""
    read, write = os.pipe()
    start(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp",
           "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as display:
        number = display.readline().strip()
    if not number:
        raise SystemExit("FAIL: Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.environ["LIBGL_ALWAYS_SOFTWARE"] = "1"


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(connection, name, path, interface, method, args=None, reply=None):
    return connection.call_sync(name, path, interface, method, args,
                                GLib.VariantType(reply) if reply else None,
                                Gio.DBusCallFlags.NONE, 20000, None)


def error_name(connection, name, path, interface, method, args):
    """The D-Bus error a call gets, or None when it succeeds."""
    try:
        call(connection, name, path, interface, method, args)
    except GLib.Error as error:
        return Gio.DBusError.get_remote_error(error)
    return None


def accessibility_bus_running():
    reply = call(session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)),
                 "(b)")
    return reply.unpack()[0]


def start_accessibility_bus(runtime_dir):
    """Starts the accessibility bus launcher and returns a connection to its bus. The launcher
    names its socket after the runtime folder and the display only: a folder of our own keeps
    test runs that share a machine apart."""
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir)
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env)
    wait_for(accessibility_bus_running, "the accessibility bus launcher")
    address = call(session_bus(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                   None, "(s)").unpack()[0]
    a11y = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    accessibility_buses.append(a11y)
    return a11y


def application_bus_name(a11y, app_name):
    """The bus name of the application the registry lists under that name."""
    children = call(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                    "org.a11y.atspi.Accessible", "GetChildren", None, "(a(so))").unpack()[0]
    for bus_name, path in children:
        reply = call(a11y, bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")), "(v)")
        if reply.unpack()[0] == app_name:
            return bus_name
    return None


def find_application(app_name="qelt"):
    """The application of that name on the desktop, once its frame is there."""
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == app_name and app.childCount > 0:
                return app
        return None
    return wait_for(application, f"the application named {app_name}")


def child_path(a11y, bus_name, path, index):
    reply = call(a11y, bus_name, path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                 GLib.Variant("(i)", (index,)), "((so))")
    return reply.unpack()[0][1]


def role_and_name(node):
    """A node's role and name, or None when it went away meanwhile (the tree changes with every
    frame the program draws)."""
    try:
        return node.getRole(), node.name
    except GLib.Error:
        return None


def child_with(parent, role, label=None):
    for i in range(parent.childCount):
        child = parent.getChildAtIndex(i)
        seen = role_and_name(child) if child is not None else None
        if seen and seen[0] == role and (label is None or seen[1] == label):
            return child
    return None


def activate_menu_entry(frame, menu_name, entry_name):
    bar = child_with(frame, pyatspi.ROLE_MENU_BAR)
    menu = child_with(bar, pyatspi.ROLE_MENU, menu_name)
    check(menu.queryAction().doAction(0), f"the {menu_name} menu is activated")
    entry = wait_for(lambda: child_with(menu, pyatspi.ROLE_CHECK_MENU_ITEM, entry_name)
                     or child_with(menu, pyatspi.ROLE_MENU_ITEM, entry_name),
                     f"the entry {entry_name}")
    check(entry.queryAction().doAction(0), f"{entry_name} is activated")


def finish():
    stop_all()
    if failures:
        print(f"{len(failures)} failure(s)")
        raise SystemExit(1)
    print("all checks passed")
