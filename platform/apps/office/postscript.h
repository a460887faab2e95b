// The print-to-file route: a PDF the office exported becomes PostScript that keeps its text
// and its web links when it is distilled again.
//
// pdftops (-level3 -origpagesizes) writes the pages; its fonts lose the PDF's /ToUnicode,
// so each font block gets a GlyphNames2Unicode table built from that font's /ToUnicode
// (Ghostscript's pdfwrite builds a new /ToUnicode from it; printers ignore it), and a run of
// glyphs that marked content says stands for some text (/ActualText, which pdftops drops: a
// shaped cluster of a complex script, the office's fallback box for a character no font has)
// is drawn between /BDC and /EMC pdfmarks carrying that text. A page pdftops would flatten to
// one image (transparency) carries its
// own one-page PDF, which Ghostscript draws through its PDF interpreter (transparency,
// vectors and text kept); other interpreters draw the page from "-rasterize never" with
// pdftops' flattened image over it instead, so its text stays beneath. Each link annotation
// (to a web address or a place in the document) becomes a /ANN pdfmark, each outline entry an
// /OUT pdfmark. See docs/architecture.md.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace plat::office {

struct PostScriptReport {
  int pages = 0;
  int fontsMapped = 0;     // font blocks that received a GlyphNames2Unicode table
  int flattenedPages = 0;  // pages pdftops flattens: each carries its own PDF, and the
                           // flattened image over its own text for other interpreters
  int links = 0;           // link annotations carried over (web and internal)
  int outlineEntries = 0;  // outline (bookmark) entries carried over
  int spans = 0;           // runs of glyphs carried over with the text they stand for
};

// Links between prints that are distilled into one PDF (the sheets of a workbook, each
// printed into a file of its own). A place is any text naming what a print shows (the
// workbook and the sheet); its first page is where the links to it lead, in whichever file
// of the job it is printed, before or after the link's; a link to a place no file of the job
// prints is left out.
struct PlaceLinks {
  std::string here;  // the place this print shows ("": none)
  // For a web link of the export: nothing when it stays a web link, else the place it leads
  // to ("": the link is left out). `uri` is the link's address, `text` its /Contents.
  std::function<std::optional<std::string>(const std::string& uri, const std::string& text)>
      placeOf;
};

// Writes `hostPs` from `hostPdf` (host paths). Raises an AutomationError when pdftops fails
// or runs past `timeoutSeconds`, or when the file cannot be written.
PostScriptReport PdfToPostScript(const std::string& hostPdf, const std::string& hostPs,
                                 double timeoutSeconds = 600, const PlaceLinks* places = nullptr);

}  // namespace plat::office
