"""A stand-in for the desktop portal on a private session bus: the file chooser and the colour
scheme.

Arguments: a folder and the colour scheme (1 dark, 2 light). Every OpenFile or SaveFile call is
appended to FOLDER/calls as "SaveFile name=N folder=F" and answered with the line of
FOLDER/answers whose number is the count of lines in FOLDER/calls, a file URI; a missing or empty
line cancels. org.qelt.Test.Set changes the colour scheme and emits SettingChanged."""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

SETTINGS = "org.freedesktop.portal.Settings"
CHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"
FOLDER = sys.argv[1]


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme
        self.requests = []

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if namespace == "org.freedesktop.appearance" and key == "color-scheme":
            return dbus.UInt32(self.scheme, variant_level=1)
        raise dbus.exceptions.DBusException("no such setting",
                                            name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method("org.qelt.Test", in_signature="u")
    def Set(self, value):
        self.scheme = value
        self.SettingChanged("org.freedesktop.appearance", "color-scheme", dbus.UInt32(value))

    def answer(self, method, options, sender):
        record = method
        if "current_name" in options:
            record += " name=" + str(options["current_name"])
        if "current_folder" in options:
            record += " folder=" + bytes(options["current_folder"]).rstrip(b"\0").decode()
        with open(os.path.join(FOLDER, "calls"), "a") as calls:
            calls.write(record + "\n")
        with open(os.path.join(FOLDER, "calls")) as calls:
            count = len(calls.read().splitlines())
        uri = ""
        try:
            with open(os.path.join(FOLDER, "answers")) as answers:
                lines = answers.read().splitlines()
            uri = lines[count - 1] if count <= len(lines) else ""
        except FileNotFoundError:
            pass
        path = ("/org/freedesktop/portal/desktop/request/" + sender.lstrip(":").replace(".", "_")
                + "/" + str(options["handle_token"]))
        request = Request(bus, path)
        self.requests.append(request)
        if uri:
            request.Response(dbus.UInt32(0), {"uris": dbus.Array([uri], signature="s")})
        else:
            request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        return dbus.ObjectPath(path)

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.answer("OpenFile", options, sender)

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.answer("SaveFile", options, sender)


portal = Portal(int(sys.argv[2]))
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
print("ready", flush=True)
GLib.MainLoop().run()
