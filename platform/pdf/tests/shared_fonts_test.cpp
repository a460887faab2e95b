// The subsets of one font joined in a PDF that another program wrote: pdf.js's tracemonkey
// paper (pages 6 to 8), whose pages bring four subsets of Calibri-Bold. Judged with poppler's
// pdffonts, pdftotext and pdftoppm against the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pdf/shared_fonts.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPaper = fs::path(TEXT_FILES) / "tracemonkey-pages-6-8.pdf";

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// pdffonts' rows naming `face` (every subset of it).
int FontsOf(const fs::path& pdf, const std::string& face) {
  const std::string rows = plat::CommandOutput("pdffonts " + Quoted(pdf) + " 2>/dev/null");
  int n = 0;
  for (size_t at = rows.find("+" + face + " "); at != std::string::npos;
       at = rows.find("+" + face + " ", at + 1))
    ++n;
  return n;
}

bool Linearized(const fs::path& pdf) {
  return std::regex_search(plat::CommandOutput("pdfinfo " + Quoted(pdf) + " 2>/dev/null"),
                           std::regex("\nOptimized: +yes\n"));
}

class SharedFonts : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  fs::path folder = root.path() / "work";
  void SetUp() override { fs::create_directories(folder); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

// The four subsets are one font; the text, the pages as drawn and the linearization (where the
// file had it) are what they were.
TEST_F(SharedFonts, SubsetsOfOneFontInAFileOfAnotherProgramAreOneFont) {
  struct Case {
    const char* name;
    const char* qpdf;  // how the file is written first ("" as published)
  } cases[] = {{"as published", ""}, {"linearized", "--linearize"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path before = folder / (std::string(c.name) + ".before.pdf");
    const fs::path pdf = folder / (std::string(c.name) + ".pdf");
    if (*c.qpdf)
      plat::CommandOutput("qpdf " + std::string(c.qpdf) + " " + Quoted(kPaper) + " " +
                          Quoted(before));
    else
      fs::copy_file(kPaper, before);
    fs::copy_file(before, pdf);
    ASSERT_EQ(FontsOf(before, "Calibri-Bold"), 4);
    EXPECT_EQ(plat::pdf::ShareRepeatedFonts(pdf.string(), ""), 3);
    EXPECT_EQ(FontsOf(pdf, "Calibri-Bold"), 1);
    EXPECT_EQ(Linearized(pdf), *c.qpdf != '\0');
    EXPECT_EQ(plat::CommandOutput("pdftotext " + Quoted(pdf) + " - 2>/dev/null"),
              plat::CommandOutput("pdftotext " + Quoted(before) + " - 2>/dev/null"));
    for (int page = 1; page <= 3; ++page) {
      const plat::RenderedPage joined = plat::RenderPage(pdf.string(), 100, page);
      EXPECT_GT(joined.Ink(), 0) << "page " << page;
      EXPECT_EQ(joined.Differing(plat::RenderPage(before.string(), 100, page)), 0)
          << "page " << page;
    }
  }
  EXPECT_EQ(Names().size(), 4u);  // nothing else left in the folder
}

// A file that cannot be written again (here: larger than the process may write) stays byte
// for byte as it was, and nothing is left beside it.
TEST_F(SharedFonts, AFileThatCannotBeWrittenAgainStaysAsItWas) {
  const fs::path pdf = folder / "paper.pdf";
  fs::copy_file(kPaper, pdf);
  const std::string bytes = plat::FileText(pdf.string());
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit small = was;
  small.rlim_cur = bytes.size() / 2;
  void (*handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(plat::pdf::ShareRepeatedFonts(pdf.string(), ""), std::exception);
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, handler);
  EXPECT_EQ(plat::FileText(pdf.string()), bytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"paper.pdf"});
}

}  // namespace
