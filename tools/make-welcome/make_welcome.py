#!/usr/bin/env python3
"""Writes samples/welcome.odt, the document `make run` opens: a small ODF text package that
explains qelt. Run from the repository root: python3 tools/make-welcome/make_welcome.py"""
import sys
import zipfile
from pathlib import Path

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" '
    'xmlns:dc="http://purl.org/dc/elements/1.1/" '
    'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
)
DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'

MANIFEST = DECL + '''<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
'''

STYLES = DECL + f'''<office:document-styles {NS} office:version="1.3">
 <office:font-face-decls>
  <style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'" style:font-family-generic="swiss"/>
  <style:font-face style:name="DejaVu Serif" svg:font-family="'DejaVu Serif'" style:font-family-generic="roman"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph">
   <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.2cm"/>
   <style:text-properties style:font-name="DejaVu Serif" fo:font-size="11pt" fo:language="en" fo:country="GB"/>
  </style:default-style>
  <style:style style:name="Standard" style:family="paragraph" style:class="text"/>
  <style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard" style:class="text">
   <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.25cm" fo:line-height="115%"/>
  </style:style>
  <style:style style:name="Heading" style:family="paragraph" style:parent-style-name="Standard" style:next-style-name="Text_20_body" style:class="text">
   <style:paragraph-properties fo:margin-top="0.42cm" fo:margin-bottom="0.21cm" fo:keep-with-next="always"/>
   <style:text-properties style:font-name="DejaVu Sans" fo:font-size="14pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:parent-style-name="Heading" style:default-outline-level="1" style:class="text">
   <style:text-properties fo:font-size="20pt"/>
  </style:style>
  <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:parent-style-name="Heading" style:default-outline-level="2" style:class="text">
   <style:text-properties fo:font-size="15pt"/>
  </style:style>
  <style:style style:name="Strong_20_Emphasis" style:display-name="Strong Emphasis" style:family="text">
   <style:text-properties fo:font-weight="bold"/>
  </style:style>
  <text:list-style style:name="List_20_1" style:display-name="List 1">
   <text:list-level-style-bullet text:level="1" text:bullet-char="•">
    <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
     <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.635cm" fo:text-indent="-0.635cm" fo:margin-left="0.635cm"/>
    </style:list-level-properties>
   </text:list-level-style-bullet>
  </text:list-style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1"/>
 </office:master-styles>
</office:document-styles>
'''


def p(text, style="Text_20_body"):
    return f'   <text:p text:style-name="{style}">{text}</text:p>\n'


def h(text, level):
    return f'   <text:h text:style-name="Heading_20_{level}" text:outline-level="{level}">{text}</text:h>\n'


def bullets(items):
    body = "".join(f'    <text:list-item><text:p text:style-name="Text_20_body">{i}</text:p></text:list-item>\n'
                   for i in items)
    return f'   <text:list text:style-name="List_20_1">\n{body}   </text:list>\n'


def strong(text):
    return f'<text:span text:style-name="Strong_20_Emphasis">{text}</text:span>'


BODY = (
    h("Welcome to qelt", 1)
    + p("qelt opens, shows, edits, saves and exports OpenDocument text documents, the "
        + strong(".odt") + " files that office suites write. This page is itself such a document.")
    + h("What it keeps", 2)
    + p("Every part of a document that qelt did not touch is written back byte for byte. "
        "An edit that would damage something qelt does not understand is refused and changes nothing, "
        "and before a file is replaced, what was built is read back and compared.")
    + h("What you can do", 2)
    + bullets([
        "Read the document in one continuous column, with its headings in the outline at the side.",
        "Switch to edit mode with Ctrl+E and type, choose paragraph kinds, and make text "
        + strong("bold") + ", italic, underlined or struck through.",
        "Find and replace with Ctrl+F and Ctrl+H; undo and redo with Ctrl+Z and Ctrl+Y.",
        "Zoom with Ctrl+Plus, Ctrl+Minus and Ctrl+0.",
        "Export a tagged, accessible PDF/UA file after describing every picture.",
    ])
    + h("Your desktop", 2)
    + p("qelt follows the light or dark colour scheme of your desktop and speaks German when your "
        "environment asks for it. Its one setting, whether documents open in edit mode, is kept in "
        "settings.toml in the lumo folder of your configuration folder.")
    + p("More about the format: "
        '<text:a xlink:type="simple" xlink:href="https://www.oasis-open.org/committees/office/">'
        "the OpenDocument standard</text:a>.")
)

CONTENT = DECL + f'''<office:document-content {NS} office:version="1.3">
 <office:font-face-decls>
  <style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'" style:font-family-generic="swiss"/>
  <style:font-face style:name="DejaVu Serif" svg:font-family="'DejaVu Serif'" style:font-family-generic="roman"/>
 </office:font-face-decls>
 <office:automatic-styles/>
 <office:body>
  <office:text>
{BODY}  </office:text>
 </office:body>
</office:document-content>
'''

META = DECL + f'''<office:document-meta {NS} office:version="1.3">
 <office:meta>
  <meta:generator>qelt tools/make-welcome</meta:generator>
  <dc:title>Welcome to qelt</dc:title>
  <dc:language>en-GB</dc:language>
  <meta:keyword>qelt</meta:keyword>
  <meta:keyword>OpenDocument</meta:keyword>
 </office:meta>
</office:document-meta>
'''

# Fixed timestamps, so the file is the same on every run.
STAMP = (2024, 1, 1, 0, 0, 0)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "samples/welcome.odt")
    out.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(out, "w") as z:
        # "mimetype" first and stored, as the format requires.
        z.writestr(zipfile.ZipInfo("mimetype", STAMP), "application/vnd.oasis.opendocument.text",
                   compress_type=zipfile.ZIP_STORED)
        for name, data in (("content.xml", CONTENT), ("styles.xml", STYLES), ("meta.xml", META),
                           ("META-INF/manifest.xml", MANIFEST)):
            z.writestr(zipfile.ZipInfo(name, STAMP), data.encode("utf-8"),
                       compress_type=zipfile.ZIP_DEFLATED)
    print(out)


if __name__ == "__main__":
    main()
