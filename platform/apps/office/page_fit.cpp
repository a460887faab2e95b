/*
 * Turns pages by rewriting their geometry, not by setting a rotation. For each page to change, one
 * scale and offset is worked out and then applied twice: as a matrix wrapped around the page's
 * content, and to its annotations, which lie outside the content stream. The result goes to a side
 * file that replaces the original once it is written.
 */
#include "office/page_fit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace plat::office {

namespace {

namespace fs = std::filesystem;

// x' = s x + tx, y' = s y + ty.
struct Fit {
  double s, tx, ty;
  double X(double x) const { return s * x + tx; }
  double Y(double y) const { return s * y + ty; }
};

// Fixed notation, because PDF numbers have no exponent form.
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

// The annotation's rectangle and quadrilaterals where the scaled content puts them.
void MoveAnnotation(QPDFObjectHandle annot, const Fit& fit) {
  if (!annot.isDictionary()) return;
  QPDFObjectHandle rect = annot.getKey("/Rect");
  if (rect.isRectangle()) {
    const auto r = rect.getArrayAsRectangle();
    annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                  fit.X(r.llx), fit.Y(r.lly), fit.X(r.urx), fit.Y(r.ury))));
  }
  QPDFObjectHandle quads = annot.getKey("/QuadPoints");
  if (quads.isArray()) {
    QPDFObjectHandle moved = QPDFObjectHandle::newArray();
    const int n = quads.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle v = quads.getArrayItem(i);
      // One entry that is not a number leaves the quadrilaterals as they were.
      if (!v.isNumber()) return;
      const double d = v.getNumericValue();
      moved.appendItem(QPDFObjectHandle::newReal(i % 2 == 0 ? fit.X(d) : fit.Y(d), 4));
    }
    annot.replaceKey("/QuadPoints", moved);
  }
}

}  // namespace

int FitPagesToOrientation(const std::string& hostPdf, PageOrientation orientation) {
  QPDF pdf;
  pdf.processFile(hostPdf.c_str());
  int changed = 0;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    QPDFObjectHandle object = page.getObjectHandle();
    // A turned page is left to the printer's own turning.
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger() && rotate.getIntValue() % 180 != 0) continue;
    QPDFObjectHandle box = page.getMediaBox(true);
    if (!box.isRectangle()) continue;
    const auto r = box.getArrayAsRectangle();
    // A box may name its corners in either order; the smaller values are the lower left.
    const double x0 = std::min(r.llx, r.urx), y0 = std::min(r.lly, r.ury);
    const double width = std::abs(r.urx - r.llx), height = std::abs(r.ury - r.lly);
    if (width <= 0 || height <= 0 || width == height) continue;
    // Both sides equal means the page already has the wanted orientation.
    if ((width > height) == (orientation == PageOrientation::kLandscape)) continue;
    // The new page is the old one turned: width and height exchanged.
    const double newWidth = height, newHeight = width;
    // A 960 x 540 page becomes 540 x 960: s = min(0.5625, 1.78) = 0.5625, tx = 0, ty = (960 -
    // 303.75) / 2 = 328.125.
    const double s = std::min(newWidth / width, newHeight / height);
    const Fit fit{s, (newWidth - s * width) / 2 - s * x0, (newHeight - s * height) / 2 - s * y0};
    // Put before the content; its "q" is closed by the "Q" appended next, so the matrix ends with
    // the old content.
    page.addPageContents(
        QPDFObjectHandle::newStream(&pdf, "q " + Number(fit.s) + " 0 0 " + Number(fit.s) + " " +
                                              Number(fit.tx) + " " + Number(fit.ty) + " cm\n"),
        true);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
    object.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                       QPDFObjectHandle::Rectangle(0, 0, newWidth, newHeight)));
    // These boxes are in the old page's coordinates and would no longer match the scaled content.
    for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"})
      object.removeKey(key);
    QPDFObjectHandle annots = object.getKey("/Annots");
    if (annots.isArray())
      for (int i = 0; i < annots.getArrayNItems(); ++i)
        MoveAnnotation(annots.getArrayItem(i), fit);
    ++changed;
  }
  if (changed == 0) return 0;
  // In the same folder, so that the rename stays within one file system.
  const std::string written = hostPdf + ".fit";
  try {
    QPDFWriter writer(pdf, written.c_str());
    writer.write();
  } catch (...) {
    // Removal reports through `ec`, so the write's own exception is the one rethrown.
    std::error_code ec;
    fs::remove(written, ec);
    throw;
  }
  fs::rename(written, hostPdf);
  return changed;
}

}  // namespace plat::office
