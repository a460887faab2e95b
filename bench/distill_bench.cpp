// CreatePDFfromPS of a 200-page PostScript file against Ghostscript run directly on the same
// file, in one run. Prints both times (median of the rounds) and their ratio.
//
//   folivex-distill-bench [pages] [rounds]      (defaults: 200 pages, 5 rounds)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/distiller/testing/postscript_fixture.h"
#include "automation/class_registry.h"
#include "bench_harness.h"
#include "corvane/vornelle.h"
#include "win/path.h"
#include "win/testing.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  plat::ScopedTestRoot root;
  RegisterServersOrExit({DISTILLER_LIBRARY, CORVANE_LIBRARY});
  fs::create_directories(plat::ResolvePath("C:\\bench"));
  const fs::path input = plat::ResolvePath("C:\\bench\\in.ps");
  plat::distiller::testing::WritePostScript(input, {.pages = pages});

  auto obj = std::dynamic_pointer_cast<corvane::_Vornelle>(plat::CreateObject("Corvane.Vornelle"));
  if (!obj) return 1;
  std::vector<double> direct, library;
  for (int r = 0; r < rounds; ++r) {
    // gs as the stand-in runs it, without the stand-in around it.
    const std::string output =
        "-sOutputFile=" + plat::ResolvePath("C:\\bench\\direct.pdf").string();
    direct.push_back(Time([&] {
      RunOrExit({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", output,
                 input.string()});
    }));
    auto start = Clock::now();
    obj->CreatePDFfromPS("C:\\bench\\library.pdf", "C:\\bench\\in.ps");
    library.push_back(Seconds(Clock::now() - start));
    if (!fs::exists(plat::ResolvePath("C:\\bench\\library.pdf"))) {
      std::fprintf(stderr, "CreatePDFfromPS wrote no PDF\n");
      return 1;
    }
  }
  const double d = Median(direct), l = Median(library);
  std::printf("pages %d, rounds %d\n", pages, rounds);
  std::printf("gs directly      %.3f s\n", d);
  std::printf("CreatePDFfromPS  %.3f s\n", l);
  std::printf("ratio            %.3f\n", l / d);
  return 0;
}
