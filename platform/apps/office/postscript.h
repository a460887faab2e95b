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
  // The printed document's host path ("": not known). The export writes a link the document
  // holds relative to its folder, and a link into the document itself, as an address of the
  // file on this machine: such a link is written relative to that folder again, and one into
  // the document becomes a jump to a page of the print where it names one ("next slide"),
  // else is left out. A link to another file in the platform's root is written relative to
  // the document's folder, or left out when the document is not known, so no PDF holds a
  // path of this machine's root.
  std::string document;
  std::string here;  // the place this print shows ("": none)
  // The print is distilled alone (to a printer), and other prints of the job into files of
  // their own that are merged: its links to other places lead to their named destinations.
  bool ownJob = false;
  // For a web link of the export: nothing when it stays a web link, else the place it leads
  // to ("": the link is left out). `uri` is the link's address, `text` its /Contents.
  std::function<std::optional<std::string>(const std::string& uri, const std::string& text)>
      placeOf;
};

// Writes `hostPs` from `hostPdf` (host paths). Raises an AutomationError when pdftops fails
// or runs past `timeoutSeconds` and `pageSeconds` for each page of the PDF, or when the file
// cannot be written.
PostScriptReport PdfToPostScript(const std::string& hostPdf, const std::string& hostPs,
                                 double timeoutSeconds = 600, const PlaceLinks* places = nullptr,
                                 double pageSeconds = 0);

}  // namespace plat::office
