#!/usr/bin/python3
"""qelt read by the client library screen readers use, on a private X server, session bus and
accessibility bus.

Arguments: the qelt program, a document with headings and lists, and the witness file the session
bus leaves when it is asked to start the accessibility bus launcher on demand (session-bus
--services with a witness service of that name). qelt starts on a session bus without an
accessibility bus and starts none, on demand or otherwise; when the bus appears it joins it. The client then
finds the application "qelt", its frame titled as the window's title bar, and in the document
area every paragraph and heading of the document in order, with their roles, levels and texts as
shown, the first screen among them on the screen; an outline jump brings that part's headings on
the screen; bad calls get errors and the program keeps running; activating the Edit menu's entry
switches edit mode on, and a character typed on the page reaches the paragraph with its events;
the question about the unsaved change is answered through its dialog. A second document checks
the levels of headings whose level is 300 or missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_session import (DEADLINE, accessibility_bus_running, activate_menu_entry,  # noqa: E402
                           application_bus_name, call, check, child_path, child_with, error_name,
                           find_application, finish, start, start_accessibility_bus, start_xvfb,
                           wait_for)
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

QELT = sys.argv[1]
DOCUMENT = sys.argv[2]
WITNESS = sys.argv[3]

TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
DRAW = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
XLINK = "http://www.w3.org/1999/xlink"


def name(ns, local):
    return "{" + ns + "}" + local


# --- what the document should show ----------------------------------------------------------

def shown_text(element):
    """The text of a paragraph as the page shows it: tabs as four spaces, space runs capped at 256,
    note citations, no frames."""
    out = [element.text or ""]
    for child in element:
        if child.tag == name(TEXT, "s"):
            count = child.get(name(TEXT, "c"), "1")
            out.append(" " * min(int(count) if count.isdigit() else 1, 256))
        elif child.tag == name(TEXT, "tab"):
            out.append("    ")
        elif child.tag == name(TEXT, "line-break"):
            out.append("\n")
        elif child.tag == name(TEXT, "note"):
            citation = child.find(name(TEXT, "note-citation"))
            out.append("".join(citation.itertext()) if citation is not None else "")
        elif child.tag != name(DRAW, "frame"):
            out.append(shown_text(child))
        out.append(child.tail or "")
    return "".join(out)


def level_of(heading):
    value = heading.get(name(TEXT, "outline-level"))
    if value is not None and value.isdigit() and int(value) < 256:
        return str(int(value))
    return "1"


def expected_blocks(path):
    """(role, level, text) of every paragraph and heading of the body in document order, through
    sections, lists, tables and the text boxes of frames, as the page lays them out."""
    with zipfile.ZipFile(path) as package:
        root = ET.fromstring(package.read("content.xml"))
    body = root.find(name(OFFICE, "body")).find(name(OFFICE, "text"))
    blocks = []

    def paragraph(element):
        heading = element.tag == name(TEXT, "h")
        blocks.append((pyatspi.ROLE_HEADING if heading else pyatspi.ROLE_PARAGRAPH,
                       level_of(element) if heading else None, shown_text(element)))
        for frame in element.iter(name(DRAW, "frame")):
            text_box(frame)
            break

    def text_box(frame):
        if any(image.get(name(XLINK, "href")) for image in frame.findall(name(DRAW, "image"))):
            return
        box = frame.find(name(DRAW, "text-box"))
        if box is not None:
            container(box)

    def container(element):
        for child in element:
            if child.tag in (name(TEXT, "p"), name(TEXT, "h")):
                paragraph(child)
            elif child.tag == name(TEXT, "list"):
                for item in child:
                    container(item)
            elif child.tag == name(TEXT, "section"):
                container(child)
            elif child.tag == name(DRAW, "frame"):
                text_box(child)
            elif child.tag == name(TABLE, "table"):
                for row in child.iter(name(TABLE, "table-row")):
                    for cell in row.findall(name(TABLE, "table-cell")):
                        container(cell)

    container(body)
    return blocks


def levels_document(folder):
    """A small document whose headings have the outline levels 300, none and 2."""
    path = os.path.join(folder, "levels.odt")
    content = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="{OFFICE}" xmlns:text="{TEXT}" office:version="1.3">
<office:body><office:text>
<text:h text:outline-level="300">Level three hundred</text:h>
<text:h>No level</text:h>
<text:h text:outline-level="2">Level two</text:h>
<text:p>A paragraph.</text:p>
</office:text></office:body></office:document-content>"""
    manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">
<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>"""
    with zipfile.ZipFile(path, "w") as package:
        package.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        package.writestr("META-INF/manifest.xml", manifest)
        package.writestr("content.xml", content)
    return path


# --- the program ------------------------------------------------------------------------------

def start_qelt(document):
    return start([QELT, document], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def xdotool(*args):
    run = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return run.stdout.strip() if run.returncode == 0 else None


def title_bar():
    window = xdotool("search", "--class", "qelt")
    return xdotool("getwindowname", window.splitlines()[0]) if window else None


def stop_qelt(process, frame=None):
    """Ends qelt as a session end does; with `frame`, the document has changes, and the question
    about them is answered "Discard" through its dialog's button."""
    process.terminate()
    if frame is not None:
        dialog = wait_for(lambda: child_with(frame, pyatspi.ROLE_DIALOG), "the unsaved question")
        check(dialog.getState().contains(pyatspi.STATE_MODAL), "the question is modal")
        discard = child_with(dialog, pyatspi.ROLE_PUSH_BUTTON, "Discard")
        check(discard is not None and discard.queryAction().doAction(0), "Discard is activated")
    try:
        status = process.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = None
    check(status == 0, f"qelt ends cleanly: {status} {process.stderr.read()!r}")


# --- the accessible tree ----------------------------------------------------------------------

def document_of(frame):
    return wait_for(lambda: child_with(frame, pyatspi.ROLE_DOCUMENT_TEXT), "the document area")


def blocks_of(document):
    return [document.getChildAtIndex(i) for i in range(document.childCount)]


def showing(block):
    return block.getState().contains(pyatspi.STATE_SHOWING)


def described(block):
    attributes = Atspi.Accessible.get_attributes(block)
    return (block.getRole(), attributes.get("level") if block.getRole() == pyatspi.ROLE_HEADING
            else None, block.queryText().getText(0, -1))


def check_document(document, expected):
    # The whole body is there once its description is made, a slice in each frame.
    wait_for(lambda: document.childCount == len(expected),
             f"{len(expected)} blocks in the document area, not {document.childCount}")
    blocks = blocks_of(document)
    got = [described(block) for block in blocks]
    for index, (want, have) in enumerate(zip(expected, got)):
        check(want == have, f"block {index}: {have} where {want} was expected")
    shown = [index for index, block in enumerate(blocks) if showing(block)]
    check(shown and shown[0] == 0 and shown == list(range(len(shown))),
          f"the first screen shows the first blocks: {shown[:5]}…")
    check(0 < len(shown) < len(blocks), f"{len(shown)} of {len(blocks)} blocks on the screen")
    print(f"{len(blocks)} blocks, {len(shown)} on the first screen", flush=True)
    return blocks


def check_outline_jump(frame, document, expected):
    outline = wait_for(lambda: child_with(frame, pyatspi.ROLE_LIST, "Outline"), "the outline")
    rows = [outline.getChildAtIndex(i) for i in range(outline.childCount)]
    headings = [i for i, block in enumerate(expected) if block[0] == pyatspi.ROLE_HEADING]
    # The last heading the outline shows, far down the document.
    row = rows[-1]
    target = next(i for i in reversed(headings) if expected[i][2].strip() == row.name.strip())
    check(not showing(document.getChildAtIndex(target)), "the heading is off the screen at first")
    check(row.queryAction().doAction(0), "the outline row is activated")
    wait_for(lambda: showing(document.getChildAtIndex(target)),
             f"the heading {row.name!r} on the screen")
    check(not showing(document.getChildAtIndex(0)), "the first block is off the screen now")
    check(described(document.getChildAtIndex(target)) == expected[target],
          "the heading jumped to is described as before")
    print(f"the outline jumped to block {target}, {row.name!r}", flush=True)


def check_bad_calls(a11y, process):
    bus_name = application_bus_name(a11y, "qelt")
    check(bus_name is not None, "the application among the registry's children")
    root = "/org/a11y/atspi/accessible/root"
    frame = child_path(a11y, bus_name, root, 0)
    document = None
    for index in range(64):
        path = child_path(a11y, bus_name, frame, index)
        role = call(a11y, bus_name, path, "org.a11y.atspi.Accessible", "GetRole", None,
                    "(u)").unpack()[0]
        if role == pyatspi.ROLE_DOCUMENT_TEXT:
            document = path
            break
    paragraph = child_path(a11y, bus_name, document, 1)
    text = "org.a11y.atspi.Text"
    invalid = "org.freedesktop.DBus.Error.InvalidArgs"
    cases = [
        (paragraph, text, "GetText", GLib.Variant("(ii)", (0, 1 << 30)), invalid),
        (paragraph, text, "GetText", GLib.Variant("(ii)", (-3, 2)), invalid),
        (paragraph, text, "GetCharacterExtents", GLib.Variant("(iu)", (1 << 30, 0)), invalid),
        (document, "org.a11y.atspi.Accessible", "GetChildAtIndex",
         GLib.Variant("(i)", (1 << 30,)), invalid),
        (paragraph, text, "GetStringAtOffset", GLib.Variant("(iu)", (0, 99)), invalid),
        ("/org/a11y/atspi/accessible/8000000000000001", "org.a11y.atspi.Accessible", "GetRole",
         None, "org.freedesktop.DBus.Error.UnknownObject"),
    ]
    for path, interface, method, args, expected in cases:
        got = error_name(a11y, bus_name, path, interface, method, args)
        check(got == expected, f"{method}{args} on {path}: {got}")
    check(process.poll() is None, "the program keeps running after bad calls")
    return bus_name


def check_typing(frame, document):
    """In edit mode, a character typed on the page reaches the paragraph with its events."""
    activate_menu_entry(frame, "Edit", "Edit mode")
    wait_for(lambda: document.getState().contains(pyatspi.STATE_EDITABLE), "edit mode")
    blocks = blocks_of(document)
    index = next(i for i, block in enumerate(blocks)
                 if showing(block) and block.getRole() == pyatspi.ROLE_PARAGRAPH
                 and block.queryText().characterCount > 3)
    paragraph = blocks[index]
    before = paragraph.queryText().getText(0, -1)
    events = []

    def record(event):
        events.append((event.type, event.source.getRole(), event.detail1, event.any_data,
                       event.source.queryText().getText(0, -1)))
    kinds = ("object:text-changed", "object:text-caret-moved")
    pyatspi.Registry.registerEventListener(record, *kinds)
    check(pyatspi.Registry.getDesktop(0).childCount >= 1, "the desktop answers")
    box = paragraph.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(box.x + 2), str(box.y + box.height // 2), "click", "1")
    xdotool("type", "Z")
    wait_for(lambda: paragraph.queryText().getText(0, -1) != before, "the typed character")
    text = paragraph.queryText().getText(0, -1)
    check(len(text) == len(before) + 1 and "Z" in text, f"the new text: {text!r}")
    wait_for(lambda: any(e[0] == "object:text-changed:insert" and e[3] == "Z"
                         and e[1] == pyatspi.ROLE_PARAGRAPH and e[4] == text for e in events),
             "the text-changed event on the paragraph")
    wait_for(lambda: any(e[0] == "object:text-caret-moved" and e[4] == text
                         for e in events), "the caret-moved event on the paragraph")
    pyatspi.Registry.deregisterEventListener(record, *kinds)


def main():
    folder = tempfile.mkdtemp(prefix="qelt-a11y-")
    if os.path.exists(WITNESS):
        os.remove(WITNESS)
    try:
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        # The launcher names its socket after the runtime folder and the display.
        os.environ["XDG_RUNTIME_DIR"] = runtime
        start_xvfb("1280x1024x24")
        os.environ["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
        document_path = os.path.join(folder, os.path.basename(DOCUMENT))
        shutil.copy(DOCUMENT, document_path)
        expected = expected_blocks(document_path)

        # No accessibility bus yet: qelt starts none, and runs.
        qelt = start_qelt(document_path)
        wait_for(title_bar, "the window")
        check(not accessibility_bus_running(), "qelt does not start the accessibility bus")
        check(qelt.poll() is None, "qelt runs without an accessibility bus")

        a11y = start_accessibility_bus(runtime)
        app = find_application()
        check(app.getRole() == pyatspi.ROLE_APPLICATION, "the application's role")
        frame = app.getChildAtIndex(0)
        check(frame.getRole() == pyatspi.ROLE_FRAME, "the frame's role")
        wait_for(lambda: frame.name == title_bar(), "the frame titled as the title bar")
        check(frame.name.endswith("— qelt"), f"the title: {frame.name!r}")
        document = document_of(frame)
        check_document(document, expected)
        check_bad_calls(a11y, qelt)
        check_outline_jump(frame, document, expected)
        check_typing(frame, document)
        check(qelt.poll() is None, "qelt still runs")
        stop_qelt(qelt, frame)

        levels = start_qelt(levels_document(folder))
        wait_for(lambda: len([a for a in pyatspi.Registry.getDesktop(0)
                              if a is not None and a.name == "qelt"]) == 1, "the second window")
        frame = find_application().getChildAtIndex(0)
        document = document_of(frame)
        wait_for(lambda: document.childCount == 4, "the headings of the second document")
        got = [described(block) for block in blocks_of(document)]
        check(got == [(pyatspi.ROLE_HEADING, "1", "Level three hundred"),
                      (pyatspi.ROLE_HEADING, "1", "No level"),
                      (pyatspi.ROLE_HEADING, "2", "Level two"),
                      (pyatspi.ROLE_PARAGRAPH, None, "A paragraph.")],
              f"levels 300 and none are 1: {got}")
        stop_qelt(levels)
        check(not os.path.exists(WITNESS),
              "nothing asked the session bus to start the accessibility bus launcher")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        finish()


main()
