"""What the accessibility end-to-end checks share: waiting for conditions, recorded failures, the
processes they start, the accessibility bus of a private session, and raw calls on a bus.

Run inside a private session bus (dbus-run-session). Every wait is for a condition; its deadline
only bounds a failure on a very busy machine.
"""

import os
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

DEADLINE = 90
failures = []
started = []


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


def stop_all():
    for process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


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
    return Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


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


def finish():
    stop_all()
    if failures:
        print(f"{len(failures)} failure(s)")
        raise SystemExit(1)
    print("all checks passed")
