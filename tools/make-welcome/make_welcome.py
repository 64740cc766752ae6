#!/usr/bin/env python3
"""Builds samples/welcome.odt from the hand-written parts beside this script.

Run from anywhere: python3 tools/make-welcome/make_welcome.py [output]
The picture is drawn here, so the sample can be rebuilt from text files alone.
"""
import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MEDIA_TYPE = b"application/vnd.oasis.opendocument.text"


def png(width, height, pixel):
    """A truecolour PNG of pixel(x, y) -> (r, g, b)."""
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height)
    )

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def pages(x, y):
    """Three sheets of paper, offset, the front one with lines of text."""
    background = (240, 244, 248)
    edge = (90, 110, 135)
    sheets = [(10, 4, (205, 215, 228)), (22, 10, (225, 232, 240)), (34, 16, (255, 255, 255))]
    colour = background
    for left, top, fill in sheets:
        right, bottom = left + 52, top + 42
        if left <= x <= right and top <= y <= bottom:
            on_edge = x in (left, right) or y in (top, bottom)
            colour = edge if on_edge else fill
            if fill == (255, 255, 255) and not on_edge:
                line = (y - top - 8) % 6 == 0 and 8 <= y - top <= 34
                if line and left + 6 <= x <= right - (14 if y - top == 32 else 6):
                    colour = (60, 90, 140)
    return colour


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "samples", "welcome.odt")
    parts = os.path.join(HERE, "parts")
    with zipfile.ZipFile(output, "w") as archive:
        archive.writestr(zipfile.ZipInfo("mimetype", (2024, 1, 1, 0, 0, 0)), MEDIA_TYPE,
                         compress_type=zipfile.ZIP_STORED)
        for name in ("content.xml", "styles.xml", "meta.xml"):
            with open(os.path.join(parts, name), "rb") as f:
                info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
                archive.writestr(info, f.read(), compress_type=zipfile.ZIP_DEFLATED)
        info = zipfile.ZipInfo("Pictures/pages.png", (2024, 1, 1, 0, 0, 0))
        archive.writestr(info, png(96, 64, pages), compress_type=zipfile.ZIP_STORED)
        with open(os.path.join(parts, "META-INF", "manifest.xml"), "rb") as f:
            info = zipfile.ZipInfo("META-INF/manifest.xml", (2024, 1, 1, 0, 0, 0))
            archive.writestr(info, f.read(), compress_type=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
