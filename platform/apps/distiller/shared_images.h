// Pictures stored once. Ghostscript keeps one copy of a picture drawn many times, except a
// picture with a soft mask drawn from a PDF page (a page that carries its own PDF through the
// print-to-file route): it stores each drawing of it as a new image and a new mask; and while
// it draws such a page with its search for stored images left off (the route turns it off
// there, since that search compares each such drawing with all before it), every picture.
// This step makes every use of such a picture refer to one copy and leaves the others out of
// the file.
#pragma once

#include <string>

namespace plat::distiller {

// Rewrites the PDF at `hostPdf` (opened with `password`, "" for none), when it has an image
// with a soft mask at all, if some of its images are equal to others, byte for byte with equal
// dictionaries and equal masks; returns how many uses now share an earlier copy (0: the file was
// left as it was). Throws std::exception when the file cannot be read or written.
int ShareRepeatedImages(const std::string& hostPdf, const std::string& password);

}  // namespace plat::distiller
