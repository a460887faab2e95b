// What judging a result costs: the write contract takes a fingerprint of a PDF changed in place
// (or of each PDF merged) before the call and one of what was written (pdf_fingerprint.h).
// Measured in one run, in a platform root made by setup, on documents Ghostscript makes (25
// lines of text a page, each page its own content stream):
//
//   the fingerprint of the document      against `qpdf --check` (which reads and decodes every
//                                        stream too), time and peak memory, each in a process
//                                        of its own;
//   SetOpenPassword with the contract    against the member without it (the class that does the
//                                        work) and against `qpdf --encrypt`;
//   a merge of 200 three-page PDFs       with the contract against without it.
//
//   folivex-judge-bench [rounds [pages...]]   (default 3 rounds; 1000 and 10000 pages)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "bench_harness.h"
#include "pdf_fingerprint.h"
#include "setup.h"
#include "vornelle_class.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;

// A program, its output thrown away: its time and peak memory.
Measured Program(const std::vector<std::string>& args) {
  return InChild([&] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  });
}

// `pages` pages of 25 lines each, by Ghostscript.
void WriteDocument(const fs::path& pdf, int pages) {
  const fs::path ps = pdf.string() + ".ps";
  std::ofstream(ps) << "/Helvetica findfont 10 scalefont setfont\n1 1 " << pages
                    << " { /p exch def 0 1 24 { /l exch def 72 760 l 28 mul sub moveto "
                       "(Line ) show l 3 string cvs show ( of page ) show p 8 string cvs show "
                       "( with some words to read) show } for showpage } for\n";
  RunOrExit({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf.string(),
             ps.string()});
  fs::remove(ps);
}

void Report(const char* what, double library, double bare, const char* against) {
  std::printf("%-44s %8.3f s   %-22s %8.3f s   ratio %.2f\n", what, library, against, bare,
              library / bare);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i)
    sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000};
  plat::ScopedTestRoot root;
  std::string error;
  if (!plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER})) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  plat::SetRootSetting("keyrelay", "timeout_ms", "20000");
  auto host = [](const std::string& path) { return plat::ResolvePath(path); };
  fs::create_directories(host("C:\\bench\\parts"));
  corvane::Vornelle plain;
  plat::ObjectRef contracted = corvane::NewVornelle();
  auto& judged = static_cast<corvane::_Vornelle&>(*contracted);

  for (int pages : sizes) {
    const fs::path doc = host("C:\\bench\\doc" + std::to_string(pages) + ".pdf");
    WriteDocument(doc, pages);
    std::vector<double> print, check, printMb, checkMb, withContract, without, encrypt;
    for (int r = 0; r < rounds; ++r) {
      const Measured p = InChild([&] { corvane::FingerprintOf(doc, {}); });
      const Measured c = Program({"qpdf", "--check", doc.string()});
      print.push_back(p.seconds);
      printMb.push_back(p.maxRssKb / 1024.0);
      check.push_back(c.seconds);
      checkMb.push_back(c.maxRssKb / 1024.0);
      const std::string copy = "C:\\bench\\copy.pdf";
      fs::copy_file(doc, host(copy), fs::copy_options::overwrite_existing);
      withContract.push_back(Time([&] { judged.SetOpenPassword(copy, std::string("pw")); }));
      fs::copy_file(doc, host(copy), fs::copy_options::overwrite_existing);
      without.push_back(Time([&] {
        plain.SetOpenPassword(plat::ByRef<std::string>(std::string(copy)),
                              plat::ByRef<std::string>(std::string("pw")));
      }));
      encrypt.push_back(Program({"qpdf", "--encrypt", "pw", "pw", "256", "--", doc.string(),
                                 host("C:\\bench\\bare.pdf").string()})
                            .seconds);
    }
    std::printf("%d pages (%.1f MB)\n", pages, fs::file_size(doc) / 1e6);
    Report("  fingerprint", Median(print), Median(check), "qpdf --check");
    std::printf("  %-42s %8.0f MB  %-22s %8.0f MB  ratio %.2f\n", "  its peak memory",
                Median(printMb), "qpdf --check", Median(checkMb),
                Median(printMb) / Median(checkMb));
    Report("  SetOpenPassword with the contract", Median(withContract), Median(without),
           "without it");
    Report("  SetOpenPassword with the contract", Median(withContract), Median(encrypt),
           "qpdf --encrypt");
  }

  std::vector<plat::Variant> parts;
  for (int i = 0; i < 200; ++i) {
    const std::string path = "C:\\bench\\parts\\p" + std::to_string(i) + ".pdf";
    WriteDocument(host(path), 3);
    parts.emplace_back(path);
  }
  std::vector<double> withContract, without;
  for (int r = 0; r < rounds; ++r) {
    plat::Variant list(plat::VArray(0, parts));
    withContract.push_back(
        Time([&] { judged.CreatePDFfromMultiPDF(std::string("C:\\bench\\merged.pdf"), list); }));
    without.push_back(Time([&] {
      plain.CreatePDFfromMultiPDF(plat::ByRef<std::string>(std::string("C:\\bench\\plain.pdf")),
                                  plat::ByRef<plat::Variant>(list));
    }));
  }
  Report("merge of 200 PDFs with the contract", Median(withContract), Median(without),
         "without it");
  return 0;
}
