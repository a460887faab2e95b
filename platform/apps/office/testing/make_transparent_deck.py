#!/usr/bin/env python3
"""Writes a flat OpenDocument presentation (.fodp) whose slides hold transparency the way
decks do: a box with a soft shadow, a half-transparent ellipse over body text, half-transparent words and a picture
with an alpha channel (a PNG fading from clear to red), plus a last slide with none of it. Given a .fodt name, it writes a flat text document instead:
a page of paragraphs under a half-transparent rectangle and the picture, then a page of
paragraphs alone (their words include ligatures: "office", "files", "overflow").
With --soft-picture the slides' picture is a soft-edged one instead (its alpha a radial
fall-off with grain, as a photo's cut-out or a shadow has, which a distiller's automatic
choice would store as JPEG).
Usage: make_transparent_deck.py OUT.fodp [SLIDES] [--soft-picture] | OUT.fodt"""
import base64
import math
import random
import struct
import sys
import zlib


def fading_png(width, height):
    rows = b""
    for _ in range(height):
        rows += b"\0" + b"".join(bytes([200, 30, 30, 255 * x // (width - 1)]) for x in range(width))
    return png(width, height, rows)


def soft_png(width, height):
    grain = random.Random(7)
    rows = b""
    for y in range(height):
        rows += b"\0"
        for x in range(width):
            d = math.hypot((x - width / 2) / (width / 2), (y - height / 2) / (height / 2))
            alpha = max(0, min(255, int(255 * (1 - d)) + grain.randint(-40, 40)))
            rows += bytes([30, 90, 200, alpha])
    return png(width, height, rows)


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def slide(n, picture):
    return f'''<draw:page draw:name="s{n}" draw:master-page-name="Default">
 <draw:frame draw:style-name="plain" svg:x="1cm" svg:y="1cm" svg:width="24cm" svg:height="3cm"><draw:text-box><text:p>Quarterly harvest review {n}</text:p></draw:text-box></draw:frame>
 <draw:frame draw:style-name="plain" svg:x="1cm" svg:y="4.5cm" svg:width="14cm" svg:height="8cm"><draw:text-box><text:p>Orchards planted along the northern ridge produced steadily.</text:p><text:p>Rainfall measurements stayed within the expected band.</text:p><text:p>Storage losses decreased after the ventilation upgrade.</text:p></draw:text-box></draw:frame>
 <draw:custom-shape draw:style-name="shadowed" svg:x="16cm" svg:y="5cm" svg:width="8cm" svg:height="4cm"><text:p>Shadowed box</text:p><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
 <draw:custom-shape draw:style-name="halfclear" svg:x="3cm" svg:y="6cm" svg:width="9cm" svg:height="5cm"><draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape>
 <draw:frame svg:x="16cm" svg:y="10.5cm" svg:width="8cm" svg:height="4cm"><draw:image><office:binary-data>{picture}</office:binary-data></draw:image></draw:frame>
 <draw:frame draw:style-name="plain" svg:x="1cm" svg:y="13cm" svg:width="14cm" svg:height="2cm"><draw:text-box><text:p>Prepared by the <text:span text:style-name="faded">planning office</text:span></text:p></draw:text-box></draw:frame>
</draw:page>
'''


def plain_slide(n):
    return f'''<draw:page draw:name="s{n}" draw:master-page-name="Default">
 <draw:frame draw:style-name="plain" svg:x="1cm" svg:y="1cm" svg:width="24cm" svg:height="3cm"><draw:text-box><text:p>Closing remarks without effects</text:p></draw:text-box></draw:frame>
 <draw:custom-shape draw:style-name="solid" svg:x="3cm" svg:y="6cm" svg:width="9cm" svg:height="5cm"><text:p>Solid box</text:p><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
</draw:page>
'''


def text_document(out, picture):
    para = ("<text:p>Field notes on the irrigation channels list every gate, its keeper and "
            "the week it was last cleared, so that repairs follow the season. The office files "
            "fine drawings of each overflow.</text:p>")
    with open(out, "w", encoding="utf-8") as f:
        f.write(f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/></office:font-face-decls>
<office:automatic-styles>
 <style:style style:name="P" style:family="paragraph"><style:text-properties style:font-name="DejaVu Sans" fo:font-size="12pt"/></style:style>
 <style:style style:name="B" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/><style:text-properties style:font-name="DejaVu Sans" fo:font-size="12pt"/></style:style>
 <style:style style:name="halfclear" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#2244aa" draw:opacity="35%" draw:stroke="none" style:wrap="run-through" style:run-through="foreground"/></style:style>
 <style:style style:name="pic" style:family="graphic"><style:graphic-properties style:wrap="run-through" style:run-through="foreground"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="P"><draw:custom-shape text:anchor-type="paragraph" draw:style-name="halfclear" svg:x="1cm" svg:y="1cm" svg:width="10cm" svg:height="4cm"><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape><draw:frame text:anchor-type="paragraph" draw:style-name="pic" svg:x="9cm" svg:y="6cm" svg:width="6cm" svg:height="3cm"><draw:image><office:binary-data>{picture}</office:binary-data></draw:image></draw:frame>Channel register</text:p>
{para.replace("<text:p>", '<text:p text:style-name="P">') * 12}
<text:p text:style-name="B">Second page without effects</text:p>
{para.replace("<text:p>", '<text:p text:style-name="P">') * 4}
</office:text></office:body></office:document>
''')


def main():
    out = sys.argv[1]
    if out.endswith(".fodt"):
        text_document(out, base64.b64encode(fading_png(200, 100)).decode())
        return
    args = [a for a in sys.argv[2:] if a != "--soft-picture"]
    count = int(args[0]) if args else 3
    soft = "--soft-picture" in sys.argv[2:]
    picture = base64.b64encode(soft_png(240, 160) if soft else fading_png(200, 100)).decode()
    slides = "".join(slide(n, picture) for n in range(1, count + 1)) + plain_slide(count + 1)
    with open(out, "w", encoding="utf-8") as f:
        f.write(f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles>
 <style:page-layout style:name="PL"><style:page-layout-properties fo:page-width="28cm" fo:page-height="15.75cm" fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" style:print-orientation="landscape"/></style:page-layout>
 <style:style style:name="plain" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none"/><style:text-properties fo:font-size="20pt" style:font-name="DejaVu Sans"/></style:style>
 <style:style style:name="shadowed" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#3366cc" draw:shadow="visible" draw:shadow-offset-x="0.3cm" draw:shadow-offset-y="0.3cm" draw:shadow-color="#000000" draw:shadow-opacity="50%" loext:shadow-blur="0.2cm"/></style:style>
 <style:style style:name="halfclear" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#22aa44" draw:opacity="40%" draw:stroke="none"/></style:style>
 <style:style style:name="faded" style:family="text"><style:text-properties fo:color="#000000" loext:opacity="50%"/></style:style>
 <style:style style:name="solid" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#cc8833"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PL"/></office:master-styles>
<office:body><office:presentation>{slides}</office:presentation></office:body></office:document>
''')


if __name__ == "__main__":
    main()
