// The print-to-file route: a PDF the office exported becomes PostScript that keeps its text
// and its web links when it is distilled again.
//
// pdftops (-level3 -origpagesizes) writes the pages; its fonts lose the PDF's /ToUnicode,
// so each font block gets a GlyphNames2Unicode table built from that font's /ToUnicode
// (Ghostscript's pdfwrite builds a new /ToUnicode from it; printers ignore it), and a glyph
// that marked content says stands for another text (/ActualText, which pdftops drops: the
// office's fallback glyph for characters no font has) is drawn in a copy of its font that
// gives it that text. A page pdftops would flatten to one image (transparency) carries its
// own one-page PDF, which Ghostscript draws through its PDF interpreter (transparency,
// vectors and text kept); other interpreters draw the page from "-rasterize never" with
// pdftops' flattened image over it instead, so its text stays beneath. Each link annotation
// (to a web address or a place in the document) becomes a /ANN pdfmark, each outline entry an
// /OUT pdfmark. See docs/architecture.md.
#pragma once

#include <string>

namespace plat::office {

struct PostScriptReport {
  int pages = 0;
  int fontsMapped = 0;     // font blocks that received a GlyphNames2Unicode table
  int flattenedPages = 0;  // pages pdftops flattens: each carries its own PDF, and the
                           // flattened image over its own text for other interpreters
  int links = 0;           // link annotations carried over (web and internal)
  int outlineEntries = 0;  // outline (bookmark) entries carried over
};

// Writes `hostPs` from `hostPdf` (host paths). Raises an AutomationError when pdftops fails
// or runs past `timeoutSeconds`, or when the file cannot be written.
PostScriptReport PdfToPostScript(const std::string& hostPdf, const std::string& hostPs,
                                 double timeoutSeconds = 600);

}  // namespace plat::office
