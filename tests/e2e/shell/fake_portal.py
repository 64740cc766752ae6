"""A stand-in for the desktop portal's Settings interface on a private session bus.

Read answers the colour scheme (wrapped in an extra variant, as some portal versions send it);
org.qelt.Test.Set changes it and emits SettingChanged; SetOther emits a change of another key."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

SETTINGS = "org.freedesktop.portal.Settings"


class Portal(dbus.service.Object):
    def __init__(self, value):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.value = value

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if namespace == "org.freedesktop.appearance" and key == "color-scheme":
            return dbus.UInt32(self.value, variant_level=1)
        raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method("org.qelt.Test", in_signature="u")
    def Set(self, value):
        self.value = value
        self.SettingChanged("org.freedesktop.appearance", "color-scheme", dbus.UInt32(value))

    @dbus.service.method("org.qelt.Test", in_signature="")
    def SendOddSignals(self):
        self.SettingChanged("org.freedesktop.appearance", "accent-color", dbus.UInt32(1))
        self.SettingChanged("org.freedesktop.appearance", "color-scheme", dbus.String("dark"))


portal = Portal(int(sys.argv[1]))
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
print("ready", flush=True)
GLib.MainLoop().run()
