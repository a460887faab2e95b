// Documents for the office tests, made on the spot by programs that are not ours: the
// .docx by its XML (make_docx.py), an encrypted copy saved by LibreOffice itself; and the
// outside tools that check results (poppler's pdftotext and pdfinfo, Ghostscript).
#pragma once

#include <string>
#include <vector>

namespace office_fixtures {

struct DocxOptions {
  int pages = 12;
  bool landscape = false;
  bool firstPageFooter = false;  // a different first page with the footer "FIRSTFOOTER"
  int bombParagraphs = 0;        // else: a zip bomb unpacking to that many paragraphs
};

// Writes a .docx: per page the marker "PAGEMARK-NN", a DejaVu Sans and a Liberation Serif
// line with é, ß, ł; page 1 also a table and the link https://example.com/folivex.
void MakeDocx(const std::string& path, const DocxOptions& options = {});

// Writes a flat OpenDocument presentation (.fodp): `slides` slides with a soft shadow, a
// half-transparent ellipse over body text and a picture with an alpha channel, then one slide
// without transparency (make_transparent_deck.py). Given a .fodt name: a text document with
// a half-transparent rectangle and the picture over a page of text, then a plain page.
// With `softPicture` the slides' picture has a soft edge (an alpha of many levels with
// grain), which Ghostscript's automatic choice stores as JPEG.
void MakeTransparentDeck(const std::string& path, int slides = 3, bool softPicture = false);

// Writes a flat OpenDocument text (.fodt): one 14-point paragraph per entry, in the font
// family the entry names (the office substitutes a family it does not have).
struct Paragraph {
  std::string font;
  std::string text;  // UTF-8 (escaped for the XML here)
};
void MakeTextDocument(const std::string& path, const std::vector<Paragraph>& paragraphs);

// Saves `source` again with LibreOffice's export filter `filter` ("writer8", "MS Word 2007
// XML", ...), encrypted when a password is given: LibreOffice's own export, in a leased office.
void SaveAs(const std::string& source, const std::string& target, const std::string& filter,
            const std::string& password = "");

// Saves `source` again as an OpenDocument text (.odt) encrypted with `password`:
// LibreOffice's own export, in a leased office.
void SavePasswordOdt(const std::string& source, const std::string& target,
                     const std::string& password);

// Runs a command line through the shell; its standard output.
std::string Output(const std::string& command);

// pdftotext of a PDF (optionally -layout).
std::string PdfText(const std::string& pdf, bool layout = false);
// Each word pdftotext -bbox finds, in its reading order, with its box in points from the
// page's top left corner.
struct WordBox {
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int page = 0;  // from 1
};
std::vector<WordBox> WordBoxes(const std::string& pdf);

// pdffonts' rows of a PDF: name, type and whether the font has a Unicode map ("yes").
struct ListedFont {
  std::string name, type, unicode;
};
std::vector<ListedFont> Fonts(const std::string& pdf);

// pdfinfo's "Pages:" and "Page size:" values.
int PdfPages(const std::string& pdf);
std::string PdfPageSize(const std::string& pdf);

// Each link annotation of a PDF, read with qpdf --json, page by page: "page N -> page M" for
// a link to a place in the document (named destinations looked up in the name tree; a name
// it lacks gives "page N -> "), "page N -> <address>" for a web link.
std::vector<std::string> LinkTargets(const std::string& pdf);

// Ghostscript's pdfwrite on a PostScript file (as a distiller would); true when it worked.
bool Distil(const std::string& ps, const std::string& pdf);

// Our Distiller stand-in on a PostScript file (host paths), as a client's FileToPDF: the
// PDF as the print-to-file route's users get it (Ghostscript's, and the Distiller's own steps
// after it); true when the Distiller wrote it. Registers the Distiller in the test's root.
bool DistilWithTheDistiller(const std::string& ps, const std::string& pdf);

}  // namespace office_fixtures
