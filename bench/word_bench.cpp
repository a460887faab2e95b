// CreatePDFfromWord of a 50-page document with a warm office, against the office's own
// command line (`soffice --convert-to pdf`, a cold process each time) and against a warm
// PDF export over UNO (load, export, close in a leased office), in one run. The fixed pauses
// (print pause, settling of the file) run on the virtual clock and are reported apart; the
// route's steps after the export (pdftops and the font patch, distilling) are timed too.
//
//   folivex-word-bench [pages] [rounds]      (defaults: 50 pages, 5 rounds)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "bench_harness.h"
#include "corvane/vornelle.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/postscript.h"
#include "office_fixtures.h"
#include "setup.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/testing.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 50;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  plat::ScopedTestRoot root;
  std::string error;
  if (!plat::setup::RunSetup(root.path(), error,
                             {OFFICE_SERVER, DISTILLER_LIBRARY, CORVANE_LIBRARY})) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  fs::create_directories(plat::ResolvePath("C:\\bench"));
  const std::string docx = plat::ResolvePath("C:\\bench\\doc.docx").string();
  office_fixtures::MakeDocx(docx, {.pages = pages});
  const fs::path work = root.path() / "bare";
  fs::create_directories(work);

  plat::VirtualClock clock;
  plat::ScopedClock scoped(clock);
  auto obj = std::dynamic_pointer_cast<corvane::_Vornelle>(plat::CreateObject("Corvane.Vornelle"));
  if (!obj) return 1;
  auto convert = [&] { obj->CreatePDFfromWord("C:\\bench\\library.pdf", "C:\\bench\\doc.docx"); };
  const double cold = Time(convert);  // the program's one cold start
  size_t sleepsBefore = clock.Sleeps().size();
  convert();
  double pauses = 0;
  for (size_t i = sleepsBefore; i < clock.Sleeps().size(); ++i)
    pauses += clock.Sleeps()[i] / 1000.0;

  std::vector<double> library, cli, uno, route, distil;
  for (int r = 0; r < rounds; ++r) {
    library.push_back(Time(convert));
    cli.push_back(Time([&] {
      const std::string cmd =
          "/usr/lib/libreoffice/program/soffice --headless "
          "-env:UserInstallation=file://" +
          (work / "profile").string() + " --convert-to pdf --outdir '" + work.string() + "' '" +
          docx + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) std::exit(1);
    }));
    const std::string pdf = (work / "uno.pdf").string();
    uno.push_back(Time([&] {
      auto lease = plat::office::AcquireOffice();
      auto loaded = plat::office::LoadDocument(*lease, docx, {});
      plat::office::ExportPdf(*lease, loaded.document, "writer_pdf_Export", pdf);
      plat::office::CloseDocument(*lease, loaded.document);
    }));
    const std::string ps = (work / "route.ps").string();
    route.push_back(Time([&] { plat::office::PdfToPostScript(pdf, ps); }));
    distil.push_back(Time([&] { office_fixtures::Distil(ps, (work / "route.pdf").string()); }));
  }
  if (office_fixtures::PdfPages(plat::ResolvePath("C:\\bench\\library.pdf").string()) != pages) {
    std::fprintf(stderr, "the library's PDF does not have %d pages\n", pages);
    return 1;
  }
  const double lib = Median(library), exportWarm = Median(uno);
  std::printf("pages %d, rounds %d (medians)\n", pages, rounds);
  std::printf("first call (cold start):        %.3f s\n", cold);
  std::printf("CreatePDFfromWord, warm:        %.3f s\n", lib);
  std::printf("fixed pauses of one call:       %.3f s (virtual clock: not in these times)\n",
              pauses);
  std::printf("soffice --convert-to pdf:       %.3f s\n", Median(cli));
  std::printf("warm UNO export:                %.3f s\n", exportWarm);
  std::printf("  PDF to PostScript (route):    %.3f s\n", Median(route));
  std::printf("  distilling the PostScript:    %.3f s\n", Median(distil));
  std::printf("library / warm export:          %.2f\n", lib / exportWarm);
  std::printf("library / (export + route + distil): %.2f\n",
              lib / (exportWarm + Median(route) + Median(distil)));
  std::printf("library / soffice --convert-to: %.2f\n", lib / Median(cli));
  std::printf("goal: (library + pauses) / (warm export + pauses) = %.3f (at most 1.10)\n",
              (lib + pauses) / (exportWarm + pauses));
  plat::office::ShutdownOffices();
  return 0;
}
