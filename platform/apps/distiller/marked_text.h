// Text in marked content read where its glyphs are. A /BDC pdfmark (the text a run of glyphs
// stands for, /ActualText, which the print-to-file route sets for shaped clusters of complex
// scripts and for characters drawn as a box) comes out of pdfwrite with its property list as a
// named resource (/Span /R12 BDC), and with the text object of its glyphs closed before the
// marked content ends (BDC q BT ... ET Q EMC). Readers that take /ActualText only from an
// inline property list, with the text state of the glyphs in force at its end (poppler's,
// and so pdftotext and our own text engine), would read the glyphs' own meaning, or the text on
// a line of its own. This step writes each such list inline and, where the marked content
// holds one text object, puts it inside that text object.
#pragma once

#include <string>

namespace plat::distiller {

// Rewrites the PDF at `hostPdf` (opened with `password`, "" for none) when it has marked
// content with /ActualText in named property lists; returns how many sequences were written
// inline (0: the file was left as it was). Throws std::exception when the file cannot be read
// or written.
int ActualTextInPlace(const std::string& hostPdf, const std::string& password);

}  // namespace plat::distiller
