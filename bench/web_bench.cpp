// CreatePDFfromWebPage on the Acrobat stand-in (keyrelay typing the address, headless
// Chromium capturing) against Chromium's own --print-to-pdf of the same page, in one run,
// with a web server on 127.0.0.1. The library's fixed pause before the save is timed on
// its own and reported apart. Prints the median times of the rounds and the overhead.
//
//   folivex-web-bench [rounds]      (default 5)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "bench_harness.h"
#include "corvane/vornelle.h"
#include "http_server.h"
#include "setup.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
// Chromium alone: a fresh profile, the page printed to `out`.
void BareCapture(const std::string& url, const fs::path& profile, const fs::path& out) {
  RunProgram({"chromium", "--headless", "--no-sandbox", "--no-pdf-header-footer",
              "--user-data-dir=" + profile.string(), "--print-to-pdf=" + out.string(), url},
             true);
  fs::remove_all(profile);
  if (!fs::exists(out)) {
    std::fprintf(stderr, "chromium printed nothing\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  plat::ScopedTestRoot root;
  std::string error;
  if (!plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER, CORVANE_LIBRARY})) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  plat::SetRootSetting("keyrelay", "timeout_ms", "3000");
  auto v = std::dynamic_pointer_cast<corvane::_Vornelle>(plat::CreateObject("Corvane.Vornelle"));
  if (!v) return 1;
  const fs::path site = root.path() / "site";
  fs::create_directories(site);
  std::ofstream(site / "report.html") << browser::testing::TwoPageHtml();
  browser::testing::HttpServer server(site);
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  const std::string url = server.Url("report.html");
  fs::create_directories(plat::ResolvePath("C:\\bench"));
  const int16_t pauseSeconds = 2;

  std::vector<double> lib, bare, pause;
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(Time([&] {
      BareCapture(url, root.path() / ("profile" + std::to_string(r)), root.path() / "bare.pdf");
    }));
    pause.push_back(Time([&] { plat::Sleep(pauseSeconds * 1000); }));
    lib.push_back(
        Time([&] { v->CreatePDFfromWebPage(url, "C:\\bench\\web.pdf", true, pauseSeconds); }));
    if (!fs::exists(plat::ResolvePath("C:\\bench\\web.pdf"))) {
      std::fprintf(stderr, "the library wrote no PDF\n");
      return 1;
    }
  }
  const double l = Median(lib), b = Median(bare), p = Median(pause);
  std::printf(
      "web page to PDF: library %.3f s (of which the fixed pause %.3f s)   "
      "chromium alone %.3f s   overhead above the pause %.1f %%\n",
      l, p, b, 100.0 * (l - p - b) / b);
  return 0;
}
