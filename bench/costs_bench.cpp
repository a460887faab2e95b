// The fixed and the growing costs of three members beside their engines, whole processes on
// both sides, interleaved round by round in one run, in a temporary platform root set up as
// setup sets one up (keyrelay in its System folder):
//
//   SetOpenPassword of a 10-page PDF        against qpdf --encrypt (AES-256) of the same file;
//   GetNumPagesPDF of a PDF of many pages   against pdfinfo (time and peak memory);
//   CreateBookmarkInPDF at a word on the    against FindTextInPDF of that word and pdftotext
//   last page of a PDF made by Ghostscript  (peak memory; the bookmark's fixed pause of 1 s is
//                                           taken off its time).
//
// Each case prints the medians of both sides, the median of the rounds' ratios, and the peak
// resident memory of each process with what it waited for (getrusage).
//
//   folivex-costs-bench [rounds [count pages [text pages]]]   (default 21, 100000, 10000)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "pdf_fixtures.h"
#include "setup.h"
#include "win/path.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
namespace fx = plat::acrobat::testing;

constexpr double kBookmarkPause = 1.0;

struct Side {
  std::vector<double> seconds, megabytes;
  void Add(const ProcessRun& run, double less = 0) {
    seconds.push_back(run.seconds - less);
    megabytes.push_back(run.megabytes);
  }
};

void Print(const std::string& name, const Side& library, const Side& bare) {
  std::vector<double> ratios;
  for (size_t i = 0; i < library.seconds.size(); ++i)
    ratios.push_back(library.seconds[i] / bare.seconds[i]);
  std::printf("%-34s %9.4f %9.4f %6.2f %9.1f %9.1f\n", name.c_str(), Median(library.seconds),
              Median(bare.seconds), Median(ratios), Median(library.megabytes),
              Median(bare.megabytes));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  const int countPages = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int textPages = argc > 3 ? std::atoi(argv[3]) : 10000;
  plat::ScopedTestRoot root;
  std::string error;
  if (!plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER, CORVANE_LIBRARY})) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const fs::path dir = plat::ResolvePath("C:\\bench");
  fs::create_directories(dir);
  const std::string client = BENCH_CLIENT;
  const std::vector<std::string> env = {"FOLIVEX_ROOT=" + root.path().string()};
  std::printf("%-34s %9s %9s %6s %9s %9s\n", "case", "library s", "engine s", "ratio", "lib MB",
              "engine MB");

  // The open password: the member's fixed cost (Acrobat's dialogs answered by keyrelay).
  fx::PdfSpec ten;
  for (int i = 1; i <= 10; ++i)
    ten.pages.push_back({"page " + std::to_string(i) + " of ten"});
  const fs::path plain = dir / "ten.pdf", locked = dir / "locked.pdf", bare = dir / "bare.pdf";
  fx::WritePdf(plain, ten);
  Side password, encrypt;
  for (int r = 0; r < rounds; ++r) {
    fs::copy_file(plain, locked, fs::copy_options::overwrite_existing);
    password.Add(MeasureProcess({client, "password", locked.string(), "secret"}, env));
    encrypt.Add(MeasureProcess(
        {"qpdf", "--encrypt", "secret", "secret", "256", "--", plain.string(), bare.string()}));
  }
  if (RunProgram({"qpdf", "--requires-password", locked.string()}) != 0) {
    std::fprintf(stderr, "the password was not set\n");
    return 1;
  }
  Print("open password, 10 pages (qpdf)", password, encrypt);

  // The page count of many pages: its time and what it holds.
  // Made in a child of its own: a process's peak memory counts what it had before it ran a
  // program, and the measured processes are children of this one.
  const fs::path many = dir / "many.pdf";
  if (const pid_t maker = fork(); maker == 0) {
    fx::WriteManyPages(many, countPages);
    _exit(0);
  } else {
    int status = 0;
    waitpid(maker, &status, 0);
  }
  Side count, info;
  for (int r = 0; r < rounds; ++r) {
    count.Add(MeasureProcess({client, "count", many.string()}, env));
    info.Add(MeasureProcess({"pdfinfo", many.string()}));
  }
  Print("page count, " + std::to_string(countPages) + " pages (pdfinfo)", count, info);
  fs::remove(many);

  // The bookmark beside the search and pdftotext, at a word on the last page.
  const fs::path text = dir / "text.pdf", marked = dir / "marked.pdf";
  MakeTextDocument(text, textPages, "zebrafinch");
  Side bookmark, find, pdftotext;
  const int textRounds = rounds < 3 ? rounds : 3;
  for (int r = 0; r < textRounds; ++r) {
    fs::copy_file(text, marked, fs::copy_options::overwrite_existing);
    bookmark.Add(MeasureProcess({client, "bookmark", marked.string(), "zebrafinch"}, env),
                 kBookmarkPause);
    find.Add(MeasureProcess({client, "find", text.string(), "zebrafinch"}, env));
    pdftotext.Add(MeasureProcess({"pdftotext", text.string(), (dir / "out.txt").string()}));
  }
  const std::string pages = std::to_string(textPages) + " pages";
  Print("bookmark, " + pages + " (pdftotext)", bookmark, pdftotext);
  Print("search, " + pages + " (pdftotext)", find, pdftotext);
  return 0;
}
