// Fonts stored once. A job that runs several files (the sheets of a list, each printed into a
// file of its own) brings each file's subset of the same font, and Ghostscript keeps each as a
// font of its own: one font program per file. This step joins the TrueType subsets of one font
// into one font (or as few as its glyphs need, 255 codes each) that holds each glyph once, and
// has the pages show their text in it: the content streams name the joined font and give its
// codes. A font used anywhere the step does not write again (an annotation's appearance, a
// Type 3 glyph) or by text with word spacing stays as it is.
#pragma once

#include <string>

namespace plat::distiller {

// Rewrites the PDF at `hostPdf` (opened with `password`, "" for none) when two or more of its
// TrueType fonts are subsets of one font; returns how many fonts were joined into others (0:
// the file was left as it was). Throws std::exception when the file cannot be read or written.
int ShareRepeatedFonts(const std::string& hostPdf, const std::string& password);

}  // namespace plat::distiller
