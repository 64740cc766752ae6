#!/usr/bin/python3
# Writes a text document whose body is the given office:text children: make_odt.py OUT BODY
import sys
import zipfile

NAMESPACES = (
    ' xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
    ' xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"'
    ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
    ' xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"'
    ' xmlns:xlink="http://www.w3.org/1999/xlink"'
    ' office:version="1.3"'
)

out, body = sys.argv[1], sys.argv[2]
content = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    f"<office:document-content{NAMESPACES}><office:automatic-styles/>"
    f"<office:body><office:text>{body}</office:text></office:body></office:document-content>"
)
manifest = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"'
    ' manifest:version="1.3">'
    '<manifest:file-entry manifest:full-path="/"'
    ' manifest:media-type="application/vnd.oasis.opendocument.text"/>'
    '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
    "</manifest:manifest>"
)
with zipfile.ZipFile(out, "w") as z:
    z.writestr(
        zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text",
        compress_type=zipfile.ZIP_STORED,
    )
    z.writestr("META-INF/manifest.xml", manifest, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)
