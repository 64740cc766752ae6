#!/usr/bin/python3
"""File ▸ Export as PDF/UA… in the real program on a private X server, session bus and
accessibility bus, worked through the accessibility tree as a screen reader's user would, with
the desktop portal's file chooser faked.

Arguments: the qelt program, the folder of corpus documents, the pdfua-check program, the folder
for screenshots. planes.odt has one picture without a description: the "Describe the pictures"
dialog shows one row with Export disabled; "A red plane" typed and Export pressed, the portal is
asked for "planes.pdf" in the document's folder, the notice says "Exported planes.pdf as PDF/UA.",
and the file passes qpdf's check and pdfua-check with three described figures. One Undo takes the
description back (the next export asks again; Escape closes the dialog with nothing asked or
changed), Redo brings it back (the export runs at once). chair.odt exports without the dialog;
chart.odt's notice says a picture was left out; the manual's body six times over (some 700
pages) is exported in slices: the notice row tells the page reached while the window goes on
drawing, then the outcome, and the file passes qpdf's check; a folder as the answer, a character no font has
and a desktop without a portal or a dialog program give error notices and write nothing.
Screenshots of the dialog in the dark and the light scheme are kept.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "a11y"))
from atspi_session import (DEADLINE, activate_menu_entry, check, child_with,  # noqa: E402
                           finish, role_and_name, start, start_accessibility_bus,
                           start_xvfb, wait_for)
import pyatspi  # noqa: E402

QELT, CORPUS, PDFUA_CHECK, SCREENSHOTS = sys.argv[1:5]
EXPORT = "Export as PDF/UA…"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def descendants(node, role, name=None, found=None):
    """Every node of that role (and name) under `node`, the document's blocks left out."""
    found = [] if found is None else found
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        seen = role_and_name(child) if child is not None else None
        if not seen or seen[0] == pyatspi.ROLE_DOCUMENT_TEXT:
            continue
        if seen[0] == role and (name is None or seen[1] == name):
            found.append(child)
        descendants(child, role, name, found)
    return found


def enabled(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


class Session:
    """qelt on one document, the portal answering from `answers`."""

    def __init__(self, folder, document, answers, path=None):
        self.folder = folder
        with open(os.path.join(folder, "answers"), "w") as out:
            out.write("".join(f"file://{os.path.join(folder, a)}\n" for a in answers))
        if os.path.exists(os.path.join(folder, "calls")):
            os.remove(os.path.join(folder, "calls"))
        env = dict(os.environ, PATH=path) if path else None
        self.process = start([QELT, document], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        self.frame = wait_for(lambda: self.own_frame(), "the window of " + document)

    def own_frame(self):
        apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "qelt"]
        if len(apps) != 1 or apps[0].childCount == 0:
            return None
        frame = apps[0].getChildAtIndex(0)
        return frame if frame is not None and frame.name.endswith("— qelt") else None

    def calls(self):
        try:
            with open(os.path.join(self.folder, "calls")) as calls:
                return calls.read().splitlines()
        except FileNotFoundError:
            return []

    def dialog(self):
        return child_with(self.frame, pyatspi.ROLE_DIALOG, "Describe the pictures")

    def notice(self, text):
        return descendants(self.frame, pyatspi.ROLE_LABEL, text)

    def notice_starting(self, start):
        """The texts of the labels that start with `start`, once there is one."""
        def texts():
            seen = (role_and_name(label) for label in descendants(self.frame, pyatspi.ROLE_LABEL))
            return [name for _, name in filter(None, seen) if name.startswith(start)]
        return wait_for(texts, f"a notice {start!r}…")

    def entries_enabled(self, menu_name, entry_names):
        """Whether each entry of the menu is enabled; the menu is opened and closed again."""
        menu = child_with(child_with(self.frame, pyatspi.ROLE_MENU_BAR), pyatspi.ROLE_MENU,
                          menu_name)
        menu.queryAction().doAction(0)
        entries = [wait_for(lambda: child_with(menu, pyatspi.ROLE_MENU_ITEM, name),
                            f"the entry {name}") for name in entry_names]
        states = [enabled(entry) for entry in entries]
        menu.queryAction().doAction(0)
        wait_for(lambda: menu.childCount == 0, f"the {menu_name} menu closed")
        return states

    def export(self):
        activate_menu_entry(self.frame, "File", EXPORT)

    def stop(self):
        self.process.kill()
        self.process.wait()
        wait_for(lambda: not any(a is not None and a.name == "qelt"
                                 for a in pyatspi.Registry.getDesktop(0)), "qelt gone")


def click(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    run("xdotool", "mousemove", "--sync", str(box.x + box.width // 2),
        str(box.y + box.height // 2), "click", "1")


def screenshot(name, unlike=None):
    """The screen once two shots in a row agree (the last frame drawn) and differ from `unlike`,
    kept as `name`; its bytes."""
    os.makedirs(SCREENSHOTS, exist_ok=True)

    def still():
        first = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True).stdout
        second = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True).stdout
        return first if first and first == second and first != unlike else None
    shot = wait_for(still, "a still screen", fail=False)
    if shot:
        with open(os.path.join(SCREENSHOTS, name), "wb") as out:
            out.write(shot)
    return shot


def pdf_checks(path, alts):
    checked = run("qpdf", "--check", path)
    check(checked.returncode == 0, f"qpdf --check: {checked.stdout}{checked.stderr}")
    ua = run(PDFUA_CHECK, path)
    check(ua.returncode == 0 and "all conditions hold" in ua.stdout,
          f"pdfua-check: {ua.stdout}{ua.stderr}")
    plain = path + ".qdf"
    run("qpdf", "--qdf", "--object-streams=disable", path, plain)
    with open(plain, "rb") as f:
        text = f.read()
    for alt in alts:
        check(b"/Alt (" + alt.encode() + b")" in text, f"a Figure with /Alt ({alt})")


def planes(folder):
    document = os.path.join(folder, "planes.odt")
    shutil.copy(os.path.join(CORPUS, "planes.odt"), document)
    s = Session(folder, document, ["planes.pdf", "again.pdf"])
    s.export()
    dialog = wait_for(s.dialog, "the Describe the pictures dialog")
    check(dialog.getState().contains(pyatspi.STATE_MODAL), "the dialog is modal")
    fields = descendants(dialog, pyatspi.ROLE_ENTRY)
    check(len(fields) == 1, f"one row: {len(fields)} fields")
    export = child_with(dialog, pyatspi.ROLE_PUSH_BUTTON, "Export")
    check(export is not None and not enabled(export), "Export is disabled")
    dark = screenshot("export-dialog-dark.png")

    click(fields[0])
    run("xdotool", "type", "--delay", "20", "A red plane")
    wait_for(lambda: fields[0].queryText().getText(0, -1) == "A red plane", "the typed text")
    export = child_with(dialog, pyatspi.ROLE_PUSH_BUTTON, "Export")
    wait_for(lambda: enabled(export), "Export enabled")
    check(export.queryAction().doAction(0), "Export is activated")
    pdf = os.path.join(folder, "planes.pdf")
    wait_for(lambda: os.path.exists(pdf) and s.notice("Exported planes.pdf as PDF/UA."),
             "the exported PDF and its notice")
    check(s.calls() == [f"SaveFile name=planes.pdf folder={folder}"], f"calls: {s.calls()}")
    check(not s.dialog(), "the dialog is closed")
    pdf_checks(pdf, ["A red plane", "Spitfire, general view", "Spitfire, detail"])

    # One undo takes the description back: the next export asks again, and Escape closes the
    # dialog with nothing asked and nothing changed.
    activate_menu_entry(s.frame, "Edit", "Undo")
    wait_for(lambda: s.frame.name.startswith("planes.odt"), "the title without the change mark")
    s.export()
    dialog = wait_for(s.dialog, "the dialog again")
    check(len(descendants(dialog, pyatspi.ROLE_ENTRY)) == 1, "one row again")
    subprocess.run(["dbus-send", "--session", "--type=method_call",
                    "--dest=org.freedesktop.portal.Desktop",
                    "/org/freedesktop/portal/desktop", "org.qelt.Test.Set", "uint32:2"])
    screenshot("export-dialog-light.png", unlike=dark)
    click(child_with(dialog, pyatspi.ROLE_LABEL, "Describe the pictures"))
    run("xdotool", "key", "Escape")
    wait_for(lambda: not s.dialog(), "the dialog closed by Escape")
    check(len(s.calls()) == 1, f"no file dialog after Escape: {s.calls()}")
    check(s.frame.name.startswith("planes.odt"), f"the document unchanged: {s.frame.name}")
    check(s.entries_enabled("Edit", ["Undo", "Redo"]) == [False, True], "the undo list unchanged")

    # Redo brings the description back: the export runs without the dialog.
    activate_menu_entry(s.frame, "Edit", "Redo")
    wait_for(lambda: not s.frame.name.startswith("planes.odt"), "the title with the change mark")
    s.export()
    wait_for(lambda: os.path.exists(os.path.join(folder, "again.pdf")), "again.pdf")
    check(len(s.calls()) == 2 and not s.dialog(), f"exported without the dialog: {s.calls()}")
    s.stop()


def exports_of_other_documents(folder):
    chair = os.path.join(folder, "chair.odt")
    shutil.copy(os.path.join(CORPUS, "chair.odt"), chair)
    s = Session(folder, chair, ["chair.pdf"])
    s.export()
    wait_for(lambda: s.notice("Exported chair.pdf as PDF/UA."), "chair.pdf exported")
    check(not s.dialog() and os.path.getsize(os.path.join(folder, "chair.pdf")) > 0,
          "chair.odt exports without the dialog")
    s.stop()

    chart = os.path.join(folder, "chart.odt")
    shutil.copy(os.path.join(CORPUS, "chart.odt"), chart)
    s = Session(folder, chart, ["chart.pdf"])
    s.export()
    labels = s.notice_starting("Exported chart.pdf")
    check(labels[0].endswith(" Some pictures could not be read and were left out."),
          f"chart's notice: {labels}")
    check(os.path.exists(os.path.join(folder, "chart.pdf")), "chart.pdf written")
    s.stop()


def long_document(path):
    """The large manual's body six times over, as one document."""
    source = os.path.join(CORPUS, "..", "large", "nettle-manual.odt")
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(path, "w") as out:
        for info in z.infolist():
            data = z.read(info.filename)
            if info.filename == "content.xml":
                text = data.decode("utf-8")
                start = text.index(">", text.index("<office:text")) + 1
                end = text.index("</office:text>")
                data = (text[:start] + text[start:end] * 6 + text[end:]).encode("utf-8")
            kind = zipfile.ZIP_STORED if info.filename == "mimetype" else zipfile.ZIP_DEFLATED
            out.writestr(info, data, compress_type=kind)


def long_export(folder):
    manual = os.path.join(folder, "long.odt")
    long_document(manual)
    s = Session(folder, manual, ["long.pdf"])
    s.export()
    # The notice row is described by the frames drawn while the export goes on.
    progress = s.notice_starting("Exporting long.pdf as PDF/UA: page ")
    check(not os.path.exists(os.path.join(folder, "long.pdf")),
          f"nothing written while the export goes on: {progress}")
    wait_for(lambda: s.notice("Exported long.pdf as PDF/UA."), "long.pdf exported")
    checked = run("qpdf", "--check", os.path.join(folder, "long.pdf"))
    check(checked.returncode == 0, f"qpdf --check long.pdf: {checked.stdout[-500:]}")
    s.stop()


def missing_character_document(path):
    office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content '
               f'xmlns:office="{office}" xmlns:text="{text}" office:version="1.3">'
               f'<office:body><office:text><text:p>Sign \U0010FFFD here</text:p>'
               f'</office:text></office:body></office:document-content>')
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
                '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type='
                '"application/vnd.oasis.opendocument.text"/><manifest:file-entry '
                'manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '</manifest:manifest>')
    with zipfile.ZipFile(path, "w") as package:
        package.writestr("mimetype", "application/vnd.oasis.opendocument.text",
                         compress_type=zipfile.ZIP_STORED)
        package.writestr("content.xml", content)
        package.writestr("META-INF/manifest.xml", manifest)


def failures(folder):
    def pdfs():
        return sorted(name for name in os.listdir(folder) if ".pdf" in name)

    # An answer that names a folder.
    os.mkdir(os.path.join(folder, "out.pdf"))
    before = pdfs()
    chair = os.path.join(folder, "chair.odt")
    s = Session(folder, chair, ["out.pdf"])
    s.export()
    s.notice_starting("out.pdf could not be saved: ")
    check(os.listdir(os.path.join(folder, "out.pdf")) == [] and pdfs() == before,
          f"nothing written for a folder: {pdfs()}")
    s.stop()

    # A folder without write permission (root may write anywhere).
    if os.geteuid() != 0:
        locked = os.path.join(folder, "ro")
        os.mkdir(locked, 0o500)
        s = Session(folder, chair, ["ro/x.pdf"])
        s.export()
        text = s.notice_starting("x.pdf could not be saved: ")
        check(text == ["x.pdf could not be saved: Permission denied (os error 13)"],
              f"the permission error: {text}")
        check(os.listdir(locked) == [], "nothing in the read-only folder")
        s.stop()
        os.chmod(locked, 0o700)

    # A character no font has.
    odd = os.path.join(folder, "odd.odt")
    missing_character_document(odd)
    s = Session(folder, odd, ["odd.pdf"])
    s.export()
    text = s.notice_starting("No font on this computer has the character")
    check(text == ["No font on this computer has the character \U0010FFFD (U+10FFFD) in the "
                   "paragraph that begins \u201cSign \U0010FFFD here\u201d."],
          f"the missing character's notice: {text}")
    check("odd.pdf" not in pdfs(), "no PDF for a missing character")
    s.stop()


def no_file_dialog(folder):
    """Without a portal and without zenity or kdialog on PATH."""
    empty = os.path.join(folder, "bin")
    os.mkdir(empty)
    s = Session(folder, os.path.join(folder, "chair.odt"), [], path=empty)
    before = sorted(os.listdir(folder))
    s.export()
    s.notice_starting("No file dialog could be shown: ")
    check(sorted(os.listdir(folder)) == before, "nothing written without a file dialog")
    s.stop()


def main():
    folder = tempfile.mkdtemp(prefix="qelt-export-e2e-")
    try:
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        os.environ["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
        os.environ["QELT_LANGUAGE"] = "en"
        documents = os.path.join(folder, "documents")
        os.mkdir(documents)
        start_xvfb("1280x900x24")
        start_accessibility_bus(runtime)
        portal = start([os.environ["QELT_FAKE_PORTAL"], "--scheme", "dark",
                        "--folder", documents], stdout=subprocess.PIPE, text=True)
        check(portal.stdout.readline().strip() == "ready", "the fake portal")
        planes(documents)
        exports_of_other_documents(documents)
        long_export(documents)
        failures(documents)
        portal.terminate()
        portal.wait(timeout=DEADLINE)
        no_file_dialog(documents)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        finish()


main()
