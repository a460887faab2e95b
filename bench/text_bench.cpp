// Text out of big documents, text search and bookmark search, each against poppler's
// pdftotext (search: pdftotext piped into grep), whole processes on both sides, interleaved
// in one run, at several sizes:
//
//   CreateTextfileFromPDF                    against pdftotext PDF TXT;
//   FindTextInPDF of a word on the last page against pdftotext PDF - | grep -F WORD;
//   CreateBookmarkInPDF at that word         against the same (its fixed pause before the
//                                            bookmark, 1 s, is taken off the library's time).
//
// The documents are made by Ghostscript at run time: 25 lines of text a page, the word
// searched for on the last page only. The library's side is `folivex-bench-client`, in a
// temporary platform root. Prints the medians of the rounds, their ratio, and the peak
// memory (resident) of both sides with the goal 1.5 x pdftotext's + 50 MB.
//
//   folivex-text-bench [rounds [pages...]]   (default 3 rounds; 1000 and 10000 pages;
//                                             0 rounds: make the documents, keep the root
//                                             and print it, for profiling)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "win/path.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWord = "zebrafinch";
constexpr double kBookmarkPause = 1.0;

struct Case {
  std::string name;
  std::vector<double> libTimes, bareTimes, libMb, bareMb;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i)
    sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000};
  plat::ScopedTestRoot root;
  RegisterServersOrExit({ACROBAT_SERVER, CORVANE_LIBRARY});
  const fs::path dir = plat::ResolvePath("C:\\bench");
  fs::create_directories(dir);
  const std::string client = BENCH_CLIENT;
  const std::vector<std::string> env = {"FOLIVEX_ROOT=" + root.path().string()};

  if (rounds == 0) {
    for (int pages : sizes)
      MakeTextDocument(dir / ("doc" + std::to_string(pages) + ".pdf"), pages, kWord);
    std::printf("FOLIVEX_ROOT=%s\n%s text %s OUT\n", root.path().c_str(), client.c_str(),
                (dir / "docN.pdf").c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
  std::printf("%-22s %9s %9s %6s %9s %9s %9s\n", "case", "library s", "engine s", "ratio", "lib MB",
              "engine MB", "goal MB");
  for (int pages : sizes) {
    const fs::path pdf = dir / ("doc" + std::to_string(pages) + ".pdf");
    MakeTextDocument(pdf, pages, kWord);
    const fs::path copy = dir / "marked.pdf";
    const std::string grep = "pdftotext '" + pdf.string() + "' - | grep -F " + kWord;
    Case text, find, mark;
    text.name = "text";
    find.name = "find";
    mark.name = "bookmark";
    for (int r = 0; r < rounds; ++r) {
      ProcessRun b = MeasureProcess({"pdftotext", pdf.string(), (dir / "bare.txt").string()});
      ProcessRun l =
          MeasureProcess({client, "text", pdf.string(), (dir / "lib.txt").string()}, env);
      text.bareTimes.push_back(b.seconds);
      text.bareMb.push_back(b.megabytes);
      text.libTimes.push_back(l.seconds);
      text.libMb.push_back(l.megabytes);

      b = MeasureProcess({"sh", "-c", grep});
      l = MeasureProcess({client, "find", pdf.string(), kWord}, env);
      find.bareTimes.push_back(b.seconds);
      find.bareMb.push_back(b.megabytes);
      find.libTimes.push_back(l.seconds);
      find.libMb.push_back(l.megabytes);

      fs::copy_file(pdf, copy, fs::copy_options::overwrite_existing);
      b = MeasureProcess({"sh", "-c", grep});
      l = MeasureProcess({client, "bookmark", copy.string(), kWord}, env);
      mark.bareTimes.push_back(b.seconds);
      mark.bareMb.push_back(b.megabytes);
      mark.libTimes.push_back(l.seconds - kBookmarkPause);
      mark.libMb.push_back(l.megabytes);
    }
    for (const Case* c : {&text, &find, &mark}) {
      const double l = Median(c->libTimes), b = Median(c->bareTimes);
      const double lm = Median(c->libMb), bm = Median(c->bareMb);
      const std::string name = c->name + " " + std::to_string(pages);
      std::printf("%-22s %9.3f %9.3f %6.2f %9.1f %9.1f %9.1f\n", name.c_str(), l, b, l / b, lm, bm,
                  1.5 * bm + 50);
    }
    std::fflush(stdout);
    fs::remove(pdf);
    fs::remove(copy);
  }
  return 0;
}
