// Pages of one orientation printed on paper of the other: each page whose orientation is not
// the one asked for becomes a page with its width and height exchanged, its content scaled to
// fit and centred, as printing a landscape slide on portrait paper does.
#pragma once

#include <string>

namespace plat::office {

enum class PageOrientation { kPortrait, kLandscape };

// Rewrites the PDF `hostPdf` in place (a host path; the file is replaced only when complete).
// Square pages and pages already of `orientation` stay as they are; link rectangles move with
// their page's content. Returns the number of pages changed. Throws std::exception when the
// file cannot be read or written.
int FitPagesToOrientation(const std::string& hostPdf, PageOrientation orientation);

}  // namespace plat::office
