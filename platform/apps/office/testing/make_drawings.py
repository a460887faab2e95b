#!/usr/bin/env python3
"""Writes the drawings the drawing stand-ins' tests read: a diagram (.vsdx, the Office Open
XML drawing format) with two labelled boxes and a connector line, and a DXF drawing (plain
text, the entities section alone) with two labelled rectangles. Usage:
make_drawings.py vsdx OUT.vsdx | dxf OUT.dxf [--empty]"""
import sys
import zipfile

NS = "http://schemas.microsoft.com/office/visio/2012/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def shape(sid, x, y, text):
    cells = {"PinX": x, "PinY": y, "Width": 2, "Height": 1, "LocPinX": 1, "LocPinY": 0.5}
    row = "".join(f'<Cell N="{k}" V="{v}"/>' for k, v in cells.items())
    geom = ('<Section N="Geometry" IX="0">'
            '<Row T="MoveTo" IX="1"><Cell N="X" V="0"/><Cell N="Y" V="0"/></Row>'
            '<Row T="LineTo" IX="2"><Cell N="X" V="2"/><Cell N="Y" V="0"/></Row>'
            '<Row T="LineTo" IX="3"><Cell N="X" V="2"/><Cell N="Y" V="1"/></Row>'
            '<Row T="LineTo" IX="4"><Cell N="X" V="0"/><Cell N="Y" V="1"/></Row>'
            '<Row T="LineTo" IX="5"><Cell N="X" V="0"/><Cell N="Y" V="0"/></Row></Section>')
    return f'<Shape ID="{sid}" Type="Shape">{row}{geom}<Text>{text}</Text></Shape>'


def vsdx(path):
    files = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/visio/document.xml" ContentType="application/vnd.ms-visio.drawing.main+xml"/>'
            '<Override PartName="/visio/pages/pages.xml" ContentType="application/vnd.ms-visio.pages+xml"/>'
            '<Override PartName="/visio/pages/page1.xml" ContentType="application/vnd.ms-visio.page+xml"/>'
            '</Types>',
        "_rels/.rels":
            f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="http://schemas.microsoft.com/visio/2010/relationships/document" Target="visio/document.xml"/>'
            f'</Relationships>',
        "visio/document.xml":
            f'<?xml version="1.0" encoding="UTF-8"?><VisioDocument xmlns="{NS}" xmlns:r="{REL}"/>',
        "visio/_rels/document.xml.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.microsoft.com/visio/2010/relationships/pages" Target="pages/pages.xml"/>'
            '</Relationships>',
        "visio/pages/pages.xml":
            f'<?xml version="1.0" encoding="UTF-8"?><Pages xmlns="{NS}" xmlns:r="{REL}">'
            f'<Page ID="0" Name="Plan"><PageSheet><Cell N="PageWidth" V="8.5"/><Cell N="PageHeight" V="11"/></PageSheet>'
            f'<Rel r:id="rId1"/></Page></Pages>',
        "visio/pages/_rels/pages.xml.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.microsoft.com/visio/2010/relationships/page" Target="page1.xml"/>'
            '</Relationships>',
        "visio/pages/page1.xml":
            f'<?xml version="1.0" encoding="UTF-8"?><PageContents xmlns="{NS}" xmlns:r="{REL}"><Shapes>'
            + shape(1, 2, 8, "Alpha Node") + shape(2, 5, 4, "Beta Node")
            + '</Shapes></PageContents>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)


def dxf(path, empty):
    out = ["0", "SECTION", "2", "ENTITIES"]
    if not empty:
        def line(x1, y1, x2, y2):
            out.extend(["0", "LINE", "8", "0", "10", str(x1), "20", str(y1), "11", str(x2), "21", str(y2)])

        def text(x, y, s):
            out.extend(["0", "TEXT", "8", "0", "10", str(x), "20", str(y), "40", "5", "1", s])

        for (x, y, label) in ((0, 0, "Gamma Wall"), (100, 0, "Delta Door")):
            line(x, y, x + 80, y)
            line(x + 80, y, x + 80, y + 40)
            line(x + 80, y + 40, x, y + 40)
            line(x, y + 40, x, y)
            text(x + 10, y + 15, label)
    out.extend(["0", "ENDSEC", "0", "EOF"])
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "vsdx":
        vsdx(path)
    else:
        dxf(path, "--empty" in sys.argv)
