#!/usr/bin/python3
"""End-to-end check of the accessibility bridge with the client library screen readers use.

Run on a session bus of its own (tests/support/session-bus). Starts the accessibility bus launcher, runs
the demo program (its path is the only argument) and reads its tree with pyatspi: the application
named "qelt", the frame and its title, headings with their levels and paragraphs with their text;
misbehaving calls get errors and the program keeps running; the events of a changed window arrive;
activations reach the program. Also checks that the demo runs quietly without any session bus and
on a session bus that has no accessibility bus.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e", "a11y"))
from atspi_session import (DEADLINE, SESSION_BUS, application_bus_name, call, check,  # noqa: E402
                           child_path, error_name, find_application, finish, start,
                           start_accessibility_bus, wait_for)
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

DEMO = sys.argv[1]
PARAGRAPH = "The first paragraph of the report."


class Demo:
    """The demo program, fed commands on its standard input."""

    def __init__(self, env=None):
        self.process = start([DEMO], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.pending = b""
        self.lines = []

    def _read(self):
        chunk = self.process.stdout.read()
        if chunk:
            self.pending += chunk
            *complete, self.pending = self.pending.split(b"\n")
            self.lines += [line.decode() for line in complete]

    def expect(self, line):
        def seen():
            self._read()
            if line in self.lines:
                self.lines.remove(line)
                return True
            return False
        wait_for(seen, f"the demo to print {line!r}")

    def send(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        self.expect("ok")

    def alive(self):
        return self.process.poll() is None


def quiet_without_accessibility():
    commands = b"title Other\ntype x\nquit\n"
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    run = subprocess.run([DEMO], input=commands, capture_output=True, env=env, timeout=DEADLINE)
    check(run.returncode == 0 and run.stdout == b"ok\nok\n" and run.stderr == b"",
          f"without a session bus the demo runs quietly: {run}")

    # A session bus of its own, which cannot start the accessibility bus.
    run = subprocess.run([SESSION_BUS, "--", DEMO], input=commands, capture_output=True,
                         timeout=DEADLINE)
    check(run.returncode == 0 and run.stdout == b"ok\nok\n" and run.stderr == b"",
          f"on a session bus without an accessibility bus the demo runs quietly: {run}")


def level(accessible):
    return Atspi.Accessible.get_attributes(accessible).get("level")


def check_tree(app):
    check(app.getRole() == pyatspi.ROLE_APPLICATION, "the application's role")
    check(app.childCount == 1, "the application has one frame")
    frame = app.getChildAtIndex(0)
    check(frame.getRole() == pyatspi.ROLE_FRAME, "the frame's role")
    check(frame.name == "Report.odt — qelt", f"the frame's title: {frame.name!r}")
    box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check((box.x, box.y, box.width, box.height) == (100, 50, 800, 600),
          f"the frame's place on the screen: {box}")
    roles = [frame.getChildAtIndex(i).getRole() for i in range(frame.childCount)]
    check(roles == [pyatspi.ROLE_MENU_BAR, pyatspi.ROLE_ENTRY, pyatspi.ROLE_DOCUMENT_TEXT],
          f"the frame's children: {roles}")
    document = frame.getChildAtIndex(2)
    check(document.childCount == 6 + 2000, f"blocks in view and far off: {document.childCount}")

    expected = [
        (pyatspi.ROLE_HEADING, "1", "Introduction"),
        (pyatspi.ROLE_PARAGRAPH, None, PARAGRAPH),
        (pyatspi.ROLE_HEADING, "1", "A heading with outline level 300"),
        (pyatspi.ROLE_HEADING, "1", "A heading without a level"),
        (pyatspi.ROLE_HEADING, "2", "Details"),
        (pyatspi.ROLE_PARAGRAPH, None, "Grüße aus Köln."),
        (pyatspi.ROLE_HEADING, "2", "Far heading 0"),
        (pyatspi.ROLE_PARAGRAPH, None, "Far paragraph 1."),
    ]
    for index, (role, heading_level, text) in enumerate(expected):
        block = document.getChildAtIndex(index)
        got = (block.getRole(), level(block), block.queryText().getText(0, -1))
        check(got == (role, heading_level, text), f"block {index}: {got}")
    last = document.getChildAtIndex(2005)
    check(last.queryText().getText(0, -1) == "Far paragraph 1999.", "the last far-off block")
    check(not last.getState().contains(pyatspi.STATE_SHOWING), "far-off blocks are not showing")
    check(document.getChildAtIndex(0).getState().contains(pyatspi.STATE_SHOWING),
          "blocks in view are showing")

    umlauts = document.getChildAtIndex(5).queryText()
    check(umlauts.characterCount == 15, "characters are counted, not bytes")
    check(umlauts.getText(2, 5) == "üße", "a range of characters")
    paragraph = document.getChildAtIndex(1).queryText()
    check(paragraph.characterCount == len(PARAGRAPH), "the paragraph's length")
    box = paragraph.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
    check(tuple(box) == (120, 156, 8, 24), f"a character's place on the screen: {box}")
    return frame, document


def check_bad_calls(a11y, demo):
    name = application_bus_name(a11y, "qelt")
    check(name is not None, "the application among the registry's children")

    def child(path, index):
        return child_path(a11y, name, path, index)
    frame = child("/org/a11y/atspi/accessible/root", 0)
    document = child(frame, 2)
    paragraph = child(document, 1)
    text = "org.a11y.atspi.Text"
    accessible = "org.a11y.atspi.Accessible"
    invalid = "org.freedesktop.DBus.Error.InvalidArgs"
    cases = [
        (paragraph, text, "GetText", GLib.Variant("(ii)", (0, 9999)), invalid),
        (paragraph, text, "GetText", GLib.Variant("(ii)", (-3, 2)), invalid),
        (paragraph, text, "GetText", GLib.Variant("(ii)", (5, 2)), invalid),
        (paragraph, text, "GetText", GLib.Variant("(ss)", ("a", "b")), invalid),
        (paragraph, text, "GetCharacterExtents", GLib.Variant("(iu)", (9999, 0)), invalid),
        (paragraph, text, "GetStringAtOffset", GLib.Variant("(iu)", (-1, 0)), invalid),
        (paragraph, text, "GetSelection", GLib.Variant("(i)", (3,)), invalid),
        (document, accessible, "GetChildAtIndex", GLib.Variant("(i)", (99999,)), invalid),
        (document, accessible, "GetChildAtIndex", GLib.Variant("(i)", (-1,)), invalid),
        (frame, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (7,)), invalid),
        (paragraph, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)),
         "org.freedesktop.DBus.Error.UnknownInterface"),
        (paragraph, text, "NoSuchMethod", None, "org.freedesktop.DBus.Error.UnknownMethod"),
        (paragraph, "org.freedesktop.DBus.Properties", "Get",
         GLib.Variant("(ss)", (text, "Nope")), "org.freedesktop.DBus.Error.UnknownProperty"),
        ("/org/a11y/atspi/accessible/deadbeef", accessible, "GetRole", None,
         "org.freedesktop.DBus.Error.UnknownObject"),
    ]
    for path, interface, method, args, expected in cases:
        got = error_name(a11y, name, path, interface, method, args)
        check(got == expected, f"{method}{args} on {path}: {got}")
    reply = call(a11y, name, paragraph, text, "GetText", GLib.Variant("(ii)", (0, -1)), "(s)")
    check(reply.unpack()[0] == PARAGRAPH, "a good call after the bad ones")
    check(demo.alive(), "the program keeps running after bad calls")
    return name, frame


def check_events(demo, frame, document):
    events = []

    def record(event):
        text = None
        try:
            text = event.source.queryText().getText(0, -1)
        except Exception:  # not every source has text
            pass
        events.append((event.type, event.source.getRole(), event.source.name, event.detail1,
                       event.detail2, event.any_data, text))

    pyatspi.Registry.registerEventListener(
        record, "object:text-changed", "object:text-caret-moved",
        "object:text-selection-changed", "object:property-change:accessible-name",
        "object:children-changed", "focus:")
    # A call answered on the same connection: the bus has taken the listener's match rules.
    check(pyatspi.Registry.getDesktop(0).childCount >= 1, "the desktop answers")

    def seen(kind, **want):
        def match():
            for event in events:
                fields = dict(zip(("type", "role", "name", "detail1", "detail2", "data", "text"),
                                  event))
                if fields["type"] == kind and all(fields[k] == v for k, v in want.items()):
                    return True
            return False
        wait_for(match, f"the event {kind} {want}")

    demo.send("type XY")
    n = len(PARAGRAPH)
    seen("object:text-changed:insert", role=pyatspi.ROLE_PARAGRAPH, detail1=n, detail2=2,
         data="XY", text=PARAGRAPH + "XY")
    seen("object:text-caret-moved", role=pyatspi.ROLE_PARAGRAPH, detail1=n + 2)
    seen("focus:", role=pyatspi.ROLE_DOCUMENT_TEXT)

    demo.send("select 4 9")
    seen("object:text-selection-changed", role=pyatspi.ROLE_PARAGRAPH)
    paragraph = document.getChildAtIndex(1).queryText()
    check(paragraph.getNSelections() == 1 and paragraph.getSelection(0)[:] == (4, 9),
          "the selection is read back")
    check(paragraph.caretOffset == 9, "the caret is read back")

    demo.send("title Draft.odt — qelt")
    seen("object:property-change:accessible-name", role=pyatspi.ROLE_FRAME,
         data="Draft.odt — qelt")
    check(frame.name == "Draft.odt — qelt", "the new title is read back")

    demo.send("add Added paragraph.")
    seen("object:children-changed:add", role=pyatspi.ROLE_DOCUMENT_TEXT, detail1=2006)
    check(document.childCount == 2007, "the added paragraph is counted")
    check(document.getChildAtIndex(2006).queryText().getText(0, -1) == "Added paragraph.",
          "the added paragraph is read back")

    demo.send("focus-find")
    seen("focus:", role=pyatspi.ROLE_ENTRY, name="Find")
    pyatspi.Registry.deregisterEventListener(
        record, "object:text-changed", "object:text-caret-moved",
        "object:text-selection-changed", "object:property-change:accessible-name",
        "object:children-changed", "focus:")


def check_actions(demo, a11y, name, frame):
    menu = frame.getChildAtIndex(0).getChildAtIndex(0)
    check(menu.getRole() == pyatspi.ROLE_MENU and menu.name == "File", "the File menu")
    action = menu.queryAction()
    check(action.nActions == 1 and action.getName(0) == "click", "the menu's action")
    check(action.doAction(0), "the menu is activated")
    demo.expect("activated File")
    wait_for(lambda: menu.childCount == 2, "the menu to open")
    item = menu.getChildAtIndex(0)
    check(item.name == "Open…" and item.getRole() == pyatspi.ROLE_MENU_ITEM, "the Open… item")
    check(item.queryAction().getKeyBinding(0) == "Ctrl+O", "the item's shortcut")

    # The item's object path, from the bus itself.
    def child(path, index):
        return child_path(a11y, name, path, index)
    frame_path = child("/org/a11y/atspi/accessible/root", 0)
    item_path = child(child(child(frame_path, 0), 0), 0)
    check(item.queryAction().doAction(0), "the item is activated")
    demo.expect("activated Open…")

    # Closing the menu takes its items away: their paths now get errors.
    check(action.doAction(0), "the menu is activated again")
    demo.expect("activated File")
    wait_for(lambda: menu.childCount == 0, "the menu to close")
    got = error_name(a11y, name, item_path, "org.a11y.atspi.Accessible", "GetRole", None)
    check(got == "org.freedesktop.DBus.Error.UnknownObject", f"a path that went away: {got}")
    check(demo.alive(), "the program keeps running")


def main():
    runtime_dir = tempfile.mkdtemp(prefix="qelt-a11y-")
    try:
        quiet_without_accessibility()
        # The demo comes first: it joins the accessibility bus when the launcher appears.
        demo = Demo()
        a11y = start_accessibility_bus(runtime_dir)
        app = find_application()
        frame, document = check_tree(app)
        name, _ = check_bad_calls(a11y, demo)
        check_events(demo, frame, document)
        check_actions(demo, a11y, name, frame)
        demo.process.stdin.write(b"quit\n")
        demo.process.stdin.flush()
        check(demo.process.wait(timeout=DEADLINE) == 0, "the demo ends cleanly")
    finally:
        shutil.rmtree(runtime_dir, ignore_errors=True)
        finish()


main()
