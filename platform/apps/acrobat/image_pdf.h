// Turning an image file into a one-page PDF document, as the viewer does when it opens one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

class QPDF;

namespace plat::acrobat {

// Decodes the image (`format` is the coder the file's extension names: "GIF", "BMP",
// "JPEG", "TIFF", "PNG", "PCD" or "PCX"; only that coder reads it) and builds a document
// with one page of the image's size at its resolution (72 dpi when it has none); every page
// of a TIFF becomes a page, upright as its orientation says. JPEG data goes into the
// document unchanged, with its ICC profile (as a PNG's) for colour space. A coder's warning,
// or a complaint that still gives a picture, is no failure; a picture that does not decode
// whole (a JPEG cut short, a TIFF strip past the file's end) is. Null, with `why`, when the
// file is no such image; `tooLarge` (when given) tells when the image is beyond the engine's
// limits (its security policy: pixels a side, megapixels, cache).
std::shared_ptr<QPDF> BuildImagePdf(const std::filesystem::path& file, const std::string& format,
                                    std::string& why, bool* tooLarge = nullptr);

}  // namespace plat::acrobat
