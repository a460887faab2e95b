#!/usr/bin/python3
"""Writes a word-processor document (.docx) for the office tests, by hand from its XML.

make_docx.py OUT.docx [--pages N] [--landscape] [--first-page-footer]
make_docx.py OUT.docx --bomb N


Each page N holds the marker "PAGEMARK-NN", a line in DejaVu Sans and one in Liberation
Serif with non-ASCII text (café, Straße, łódź), and page 1 a 3x2 table and a web link to
https://example.com/folivex. Pages are separated by page breaks.

--bomb N writes a small archive whose document unpacks to N paragraphs (about 37 bytes
each): a zip bomb.
"""
import argparse
import zipfile
from xml.sax.saxutils import escape

W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'


def run(text, font):
    return (f'<w:r><w:rPr><w:rFonts w:ascii="{font}" w:hAnsi="{font}" w:cs="{font}"/>'
            f'<w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">{escape(text)}</w:t></w:r>')


def para(*runs, page_break=False):
    brk = '<w:r><w:br w:type="page"/></w:r>' if page_break else ''
    return f'<w:p>{brk}{"".join(runs)}</w:p>'


def table():
    rows = []
    for r in range(3):
        cells = ''.join(
            f'<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>'
            f'{para(run(f"cell{r}{c} Zürich", "DejaVu Sans"))}</w:tc>' for c in range(2))
        rows.append(f'<w:tr>{cells}</w:tr>')
    borders = ''.join(f'<w:{s} w:val="single" w:sz="4" w:space="0" w:color="000000"/>'
                      for s in ('top', 'left', 'bottom', 'right', 'insideH', 'insideV'))
    return (f'<w:tbl><w:tblPr><w:tblW w:w="6000" w:type="dxa"/><w:tblBorders>{borders}'
            f'</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/>'
            f'</w:tblGrid>{"".join(rows)}</w:tbl>')


DOCUMENT_OVERRIDE = ('<Override PartName="/word/document.xml" ContentType="application/'
                     'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>')


def package(z, overrides):
    """The package's content types (with `overrides`) and its relation to word/document.xml."""
    z.writestr('[Content_Types].xml',
               '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/'
               'vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               f'{overrides}</Types>')
    z.writestr('_rels/.rels',
               '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
               'relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.'
               'org/officeDocument/2006/relationships/officeDocument" '
               'Target="word/document.xml"/></Relationships>')


def bomb(out, paragraphs):
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        package(z, DOCUMENT_OVERRIDE)
        with z.open('word/document.xml', 'w', force_zip64=True) as f:
            f.write(f'<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="{W}"><w:body>'
                    .encode())
            chunk = ('<w:p><w:r><w:t>bomb</w:t></w:r></w:p>' * 10000).encode()
            for _ in range(paragraphs // 10000):
                f.write(chunk)
            f.write(b'</w:body></w:document>')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--pages', type=int, default=12)
    ap.add_argument('--landscape', action='store_true')
    ap.add_argument('--first-page-footer', action='store_true',
                    help='a different first page with its own footer text')
    ap.add_argument('--bomb', type=int, default=0)
    args = ap.parse_args()
    if args.bomb:
        bomb(args.out, args.bomb)
        return

    body = []
    for n in range(1, args.pages + 1):
        body.append(para(run(f'PAGEMARK-{n:02d} ', 'DejaVu Sans'), page_break=n > 1))
        body.append(para(run(f'Sans line {n}: café Straße łódź naïve', 'DejaVu Sans')))
        body.append(para(run(f'Serif line {n}: Größe Łukasz émigré', 'Liberation Serif')))
        if n == 1:
            body.append(table())
            body.append('<w:p><w:hyperlink r:id="rIdLink"><w:r><w:rPr>'
                        '<w:rFonts w:ascii="DejaVu Sans" w:hAnsi="DejaVu Sans"/></w:rPr>'
                        '<w:t>example link</w:t></w:r></w:hyperlink></w:p>')
    w, h = (16838, 11906) if args.landscape else (11906, 16838)
    orient = ' w:orient="landscape"' if args.landscape else ''
    footer_refs = ''
    if args.first_page_footer:
        footer_refs = '<w:footerReference w:type="first" r:id="rIdFirstFooter"/>'
    sect = (f'<w:sectPr>{footer_refs}<w:pgSz w:w="{w}" w:h="{h}"{orient}/>'
            '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" '
            'w:header="720" w:footer="720" w:gutter="0"/>'
            f'{"<w:titlePg/>" if args.first_page_footer else ""}</w:sectPr>')
    document = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                f'<w:document xmlns:w="{W}" xmlns:r="{R}"><w:body>{"".join(body)}{sect}'
                f'</w:body></w:document>')
    rels = ['<Relationship Id="rIdLink" '
            'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" '
            'Target="https://example.com/folivex" TargetMode="External"/>']
    overrides = DOCUMENT_OVERRIDE
    footer = None
    if args.first_page_footer:
        rels.append('<Relationship Id="rIdFirstFooter" '
                    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                    'footer" Target="footer1.xml"/>')
        overrides += ('<Override PartName="/word/footer1.xml" ContentType="application/'
                      'vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>')
        footer = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                  f'<w:ftr xmlns:w="{W}" xmlns:r="{R}">'
                  f'{para(run("FIRSTFOOTER", "DejaVu Sans"))}</w:ftr>')
    with zipfile.ZipFile(args.out, 'w', zipfile.ZIP_DEFLATED) as z:
        package(z, overrides)
        z.writestr('word/_rels/document.xml.rels',
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                   f'relationships">{"".join(rels)}</Relationships>')
        z.writestr('word/document.xml', document)
        if footer:
            z.writestr('word/footer1.xml', footer)


if __name__ == '__main__':
    main()
