// The PDF members on the Acrobat stand-in against the bare engines on the same input, in one
// run: merging 200 PDFs (CreatePDFfromMultiPDF against `qpdf --empty --pages ... --`), the
// page count of a 40,000-page PDF (GetNumPagesPDF against `qpdf --show-npages`) and an image
// to PDF (CreatePDFfromImageFile against ImageMagick decoding and qpdf writing the page).
// Then merges of a real manual with named destinations against qpdf's linearized merge, and
// the page count of a 100,000-page PDF in a process of its own (`folivex-bench-client count`)
// against pdfinfo. Prints the median times of the rounds and their ratios.
//
//   folivex-pdf-bench [rounds] [copies...]   (default 5 rounds; 250 and 1000 copies)
//   folivex-pdf-bench 0 [copies]             (make the copies and a 100,000-page PDF, keep
//                                             the root, print the library's commands: profiling)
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
  const fs::path manual = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
  if (rounds == 0) {
    // For profiling: copies of the manual made, the root kept and the merge's command printed.
    const int files = argc > 2 ? std::atoi(argv[2]) : 100;
    std::printf("FOLIVEX_ROOT=%s %s merge OUT.pdf", root.path().c_str(), BENCH_CLIENT);
    for (int i = 0; i < files; ++i) {
      const fs::path copy = host("C:\\bench\\parts\\m" + std::to_string(i) + ".pdf");
      fs::copy_file(manual, copy);
      std::printf(" %s", copy.c_str());
    }
    std::printf("\n");
    const fs::path big = host("C:\\bench\\hundred-thousand.pdf");
    plat::acrobat::testing::WriteManyPages(big, 100000);
    std::printf("FOLIVEX_ROOT=%s %s count %s\n", root.path().c_str(), BENCH_CLIENT, big.c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }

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

  // Merges of a real manual with named destinations (the system's shared-mime-info
  // reference, DocBook: 17 pages, its sections by name), 250 and 1,000 copies, against
  // qpdf's linearized merge, each side in a child process for its peak memory.
  if (fs::exists(manual)) {
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
      counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {250, 1000};
    double perFile[2] = {0, 0};
    int k = 0;
    for (int files : counts) {
      std::vector<plat::Variant> copies;
      std::vector<std::string> bare = {"qpdf", "--linearize", "--empty", "--pages"};
      for (int i = 0; i < files; ++i) {
        const std::string path = "C:\\bench\\parts\\m" + std::to_string(i) + ".pdf";
        if (!fs::exists(host(path))) fs::copy_file(manual, host(path));
        copies.emplace_back(path);
        bare.push_back(host(path).string());
      }
      bare.push_back("--");
      bare.push_back(host("C:\\bench\\bare-manuals.pdf").string());
      const plat::Variant manuals(plat::VArray(0, copies));
      const Measured q = InChild([&] {
        std::vector<char*> args;
        for (std::string& a : bare)
          args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
      });
      const Measured l =
          InChild([&] { v->CreatePDFfromMultiPDF("C:\\bench\\manuals.pdf", manuals); });
      if (plat::acrobat::testing::PageCountOf(host("C:\\bench\\manuals.pdf")) != 17 * files) {
        std::fprintf(stderr, "the merge of the manuals is wrong\n");
        return 1;
      }
      std::printf(
          "merge %4d manuals (named dests)  library %8.3f s %6ld MB   qpdf --linearize "
          "%8.3f s %6ld MB   ratio %.2f time, %.2f memory\n",
          files, l.seconds, l.maxRssKb / 1024, q.seconds, q.maxRssKb / 1024, l.seconds / q.seconds,
          double(l.maxRssKb) / double(q.maxRssKb));
      if (k < 2) perFile[k++] = l.seconds / files;
    }
    if (k == 2)
      std::printf("merge time per file, %d against %d files: %.2f (1.00 is linear)\n", counts[1],
                  counts[0], perFile[1] / perFile[0]);
  }

  // The page count of 100,000 pages, whole processes on both sides, interleaved.
  {
    const fs::path big = host("C:\\bench\\hundred-thousand.pdf");
    plat::acrobat::testing::WriteManyPages(big, 100000);
    const std::vector<std::string> env = {"FOLIVEX_ROOT=" + root.path().string()};
    std::vector<double> lib, bare;
    for (int r = 0; r < std::max(rounds, 3); ++r) {
      bare.push_back(Time([&] { RunOrExit({"pdfinfo", big.string()}); }));
      lib.push_back(Time([&] { RunOrExit({BENCH_CLIENT, "count", big.string()}, env); }));
    }
    Report("page count, 100,000 pages (pdfinfo)", lib, bare);
    fs::remove(big);
  }
  Report("page count, 40,000 pages", countLib, countBare);
  Report("PNG 2000x1500 to PDF", pngLib, pngBare);
  Report("JPEG 2000x1500 to PDF", jpgLib, jpgBare);
  return 0;
}
