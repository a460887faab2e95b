// The PDF members on the Acrobat stand-in against the bare engines on the same input, in one
// run: merging 200 PDFs (CreatePDFfromMultiPDF against `qpdf --empty --pages ... --`), the
// page count of a 40,000-page PDF (GetNumPagesPDF against `qpdf --show-npages`) and an image
// to PDF (CreatePDFfromImageFile against ImageMagick decoding and qpdf writing the page).
// Prints the median times of the rounds and their ratios.
//
//   folivex-pdf-bench [rounds]      (default 5)
#include <sys/wait.h>
#include <unistd.h>

#include <Magick++.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "bare_image.h"
#include "bench_harness.h"
#include "corvane/vornelle.h"
#include "pdf_fixtures.h"
#include "win/path.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
void Report(const char* what, const std::vector<double>& library, const std::vector<double>& bare) {
  double l = Median(library), b = Median(bare);
  std::printf("%-34s library %8.3f s   bare %8.3f s   ratio %.2f\n", what, l, b, l / b);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  plat::ScopedTestRoot root;
  RegisterServersOrExit({ACROBAT_SERVER, CORVANE_LIBRARY});
  auto v = std::dynamic_pointer_cast<corvane::_Vornelle>(plat::CreateObject("Corvane.Vornelle"));
  if (!v) return 1;
  Magick::InitializeMagick(nullptr);
  auto host = [](const std::string& path) { return plat::ResolvePath(path); };
  fs::create_directories(host("C:\\bench\\parts"));

  // 200 PDFs of three text pages each.
  std::vector<plat::Variant> parts;
  std::vector<std::string> qpdfMerge = {"qpdf", "--empty", "--pages"};
  for (int i = 0; i < 200; ++i) {
    std::string path = "C:\\bench\\parts\\p" + std::to_string(i) + ".pdf";
    plat::acrobat::testing::WritePdf(
        host(path),
        {{{"part " + std::to_string(i), "first page"}, {"second page"}, {"third page"}}});
    parts.emplace_back(path);
    qpdfMerge.push_back(host(path).string());
  }
  qpdfMerge.push_back("--");
  qpdfMerge.push_back(host("C:\\bench\\bare.pdf").string());
  plat::Variant list(plat::VArray(0, parts));

  plat::acrobat::testing::WriteManyPages(host("C:\\bench\\many.pdf"), 40000);
  plat::acrobat::testing::WriteImage(host("C:\\bench\\photo.png"), "PNG", 2000, 1500);
  plat::acrobat::testing::WriteImage(host("C:\\bench\\photo.jpg"), "JPEG", 2000, 1500);

  std::vector<double> mergeLib, mergeBare, countLib, countBare, pngLib, pngBare, jpgLib, jpgBare;
  for (int r = 0; r < rounds; ++r) {
    mergeBare.push_back(Time([&] { RunOrExit(qpdfMerge); }));
    mergeLib.push_back(Time([&] { v->CreatePDFfromMultiPDF("C:\\bench\\merged.pdf", list); }));
    countBare.push_back(Time([&] {
      RunOrExit({"qpdf", "--show-npages", host("C:\\bench\\many.pdf").string()});
    }));
    countLib.push_back(Time([&] { v->GetNumPagesPDF("C:\\bench\\many.pdf"); }));
    pngBare.push_back(Time([&] {
      BareImageToPdf(host("C:\\bench\\photo.png"), false, host("C:\\bench\\bare-png.pdf"));
    }));
    pngLib.push_back(
        Time([&] { v->CreatePDFfromImageFile("C:\\bench\\png.pdf", "C:\\bench\\photo.png"); }));
    jpgBare.push_back(Time([&] {
      BareImageToPdf(host("C:\\bench\\photo.jpg"), true, host("C:\\bench\\bare-jpg.pdf"));
    }));
    jpgLib.push_back(
        Time([&] { v->CreatePDFfromImageFile("C:\\bench\\jpg.pdf", "C:\\bench\\photo.jpg"); }));
  }
  if (plat::acrobat::testing::PageCountOf(host("C:\\bench\\merged.pdf")) != 600 ||
      v->GetNumPagesPDF("C:\\bench\\many.pdf") != 40000 ||
      plat::acrobat::testing::PageCountOf(host("C:\\bench\\png.pdf")) != 1 ||
      plat::acrobat::testing::PageCountOf(host("C:\\bench\\jpg.pdf")) != 1) {
    std::fprintf(stderr, "a result is wrong\n");
    return 1;
  }
  Report("merge 200 PDFs (600 pages)", mergeLib, mergeBare);
  Report("page count, 40,000 pages", countLib, countBare);
  Report("PNG 2000x1500 to PDF", pngLib, pngBare);
  Report("JPEG 2000x1500 to PDF", jpgLib, jpgBare);
  return 0;
}
