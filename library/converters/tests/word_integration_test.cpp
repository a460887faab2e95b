// The word-processor converters end to end: a root made by setup with the office, Distiller
// and Acrobat servers and the printers; documents made by make_docx.py (two typefaces, é ß ł,
// a table, 12 pages) and an encrypted one saved by LibreOffice; results read with poppler's
// tools. The pauses run on the virtual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "automation/testing/error_of.h"
#include "office/office_pool.h"
#include "office_fixtures.h"
#include "office_root.h"
#include "print/host_process.h"
#include "setup.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = office_fixtures;
using plat::testing::ErrorFrom;

// Where a page shows a word alone on a line of its own: the word's horizontal middle as a
// fraction of the page width, and whether it is the first or last word of the page; -1
// when the word is not there.
struct Placed {
  double middle = -1;
  bool first = false, last = false;
};
Placed Place(const std::string& pdf, int page, const std::string& word) {
  const std::string box = fx::Output("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                     std::to_string(page) + " '" + pdf + "' - 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(box, m, std::regex(R"re(<page width="([\d.]+)")re"))) return {};
  const double width = std::stod(m[1]);
  static const std::regex each(
      R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::vector<std::pair<double, std::string>> words;
  for (auto it = std::sregex_iterator(box.begin(), box.end(), each); it != std::sregex_iterator();
       ++it)
    words.push_back({(std::stod((*it)[1]) + std::stod((*it)[2])) / 2 / width, (*it)[3]});
  Placed p;
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i].second == word) {
      p.middle = words[i].first;
      p.first = i == 0;
      p.last = i + 1 == words.size();
    }
  return p;
}

// The page size as pdfinfo gives it, in whole points.
std::pair<int, int> PageSize(const std::string& pdf) {
  std::smatch m;
  const std::string size = fx::PdfPageSize(pdf);
  if (!std::regex_search(size, m, std::regex(R"(([\d.]+) x ([\d.]+))"))) return {0, 0};
  return {static_cast<int>(std::stod(m[1]) + 0.5), static_cast<int>(std::stod(m[2]) + 0.5)};
}

class WordOnLibreOffice : public testing::OfficeRoot {
 protected:
  void SetUp() override {
    OfficeRoot::SetUp();
    if (HasFatalFailure()) return;
    fx::MakeDocx(Host("C:\\docs\\doc.docx"));
  }

  void Word(const std::string& pdf, const std::string& source, const std::string& password = "",
            const std::string& pages = "", bool landscape = false, bool footer = false,
            bool header = false, int32_t alignment = 1, bool firstPage = false,
            const std::string& printer = "") {
    v->CreatePDFfromWord(pdf, source, password, std::string(), pages, landscape, footer, header,
                         alignment, firstPage, printer, false, false, std::string(), false);
  }
};

TEST_F(WordOnLibreOffice, TwelvePagesWithTheirTextWordForWord) {
  Word("C:\\out\\doc.pdf", "C:\\docs\\doc.docx");
  const std::string pdf = Host("C:\\out\\doc.pdf");
  EXPECT_EQ(fx::PdfPages(pdf), 12);
  EXPECT_EQ(PageSize(pdf), std::make_pair(595, 842));
  const std::string text = fx::PdfText(pdf);
  for (int n = 1; n <= 12; ++n) {
    char mark[32];
    std::snprintf(mark, sizeof mark, "PAGEMARK-%02d", n);
    EXPECT_NE(text.find(mark), std::string::npos) << mark;
    EXPECT_NE(text.find("Sans line " + std::to_string(n) + ": café Straße łódź naïve"),
              std::string::npos);
    EXPECT_NE(text.find("Serif line " + std::to_string(n) + ": Größe Łukasz émigré"),
              std::string::npos);
  }
  EXPECT_NE(fx::PdfText(pdf, true).find("cell20 Zürich                 cell21 Zürich"),
            std::string::npos);
  // Nothing left behind: the temporary PostScript file is gone.
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\tmp")));
}

TEST_F(WordOnLibreOffice, LandscapePageNumbersRightWithoutTheFirstAndThePageList) {
  Word("C:\\out\\doc.pdf", "C:\\docs\\doc.docx", "", "1,3,5-12", true, true, false, 2, false);
  const std::string pdf = Host("C:\\out\\doc.pdf");
  EXPECT_EQ(fx::PdfPages(pdf), 10);
  const auto [width, height] = PageSize(pdf);
  EXPECT_NEAR(width, 842, 1);
  EXPECT_NEAR(height, 595, 1);
  // Printed pages: 1, 3, 5, ..., 12; each but the first ends in its number, at the right.
  const int printed[] = {1, 3, 5, 6, 7, 8, 9, 10, 11, 12};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("page " + std::to_string(printed[i]));
    char mark[32];
    std::snprintf(mark, sizeof mark, "PAGEMARK-%02d", printed[i]);
    EXPECT_TRUE(Place(pdf, i + 1, mark).first);
    const Placed number = Place(pdf, i + 1, std::to_string(printed[i]));
    if (printed[i] == 1) {
      EXPECT_FALSE(number.last);
    } else {
      EXPECT_TRUE(number.last);
      EXPECT_GT(number.middle, 0.8);
    }
  }
}

TEST_F(WordOnLibreOffice, HeaderNumbersCentredFromTheFirstPage) {
  Word("C:\\out\\doc.pdf", "C:\\docs\\doc.docx", "", "1-2", false, false, true, 1, true);
  const std::string pdf = Host("C:\\out\\doc.pdf");
  ASSERT_EQ(fx::PdfPages(pdf), 2);
  for (int page = 1; page <= 2; ++page) {
    const Placed number = Place(pdf, page, std::to_string(page));
    EXPECT_TRUE(number.first) << page;
    EXPECT_NEAR(number.middle, 0.5, 0.05) << page;
  }
}

// A document whose first page has a footer of its own (a first-page style in the office).
TEST_F(WordOnLibreOffice, FirstPageWithItsOwnFooter) {
  fx::MakeDocx(Host("C:\\docs\\first.docx"), {.pages = 3, .firstPageFooter = true});
  for (bool firstPage : {false, true}) {
    SCOPED_TRACE(firstPage ? "with the first page" : "without the first page");
    Word("C:\\out\\first.pdf", "C:\\docs\\first.docx", "", "", false, true, false, 0, firstPage);
    const std::string pdf = Host("C:\\out\\first.pdf");
    EXPECT_EQ(Place(pdf, 1, "1").last, firstPage);
    EXPECT_NE(fx::PdfText(pdf).find("FIRSTFOOTER"), std::string::npos);
    for (int page = 2; page <= 3; ++page) {
      const Placed number = Place(pdf, page, std::to_string(page));
      EXPECT_TRUE(number.last) << page;
      EXPECT_LT(number.middle, 0.3) << page;
    }
  }
}

TEST_F(WordOnLibreOffice, PostScriptOnlyAndTheOpenPassword) {
  fx::SavePasswordOdt(Host("C:\\docs\\doc.docx"), Host("C:\\docs\\locked.odt"), "Secret1");
  v->CreatePSfromWord(std::string("C:\\out\\doc.ps"), std::string("C:\\docs\\locked.odt"),
                      std::string("Secret1"), std::string(), std::string("2"), false, false, false,
                      int32_t(1), false, std::string());
  std::ifstream in(Host("C:\\out\\doc.ps"));
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%!PS");
  ASSERT_TRUE(fx::Distil(Host("C:\\out\\doc.ps"), Host("C:\\out\\again.pdf")));
  const std::string text = fx::PdfText(Host("C:\\out\\again.pdf"));
  EXPECT_NE(text.find("PAGEMARK-02"), std::string::npos);
  EXPECT_NE(text.find("Größe Łukasz émigré"), std::string::npos);
  EXPECT_EQ(text.find("PAGEMARK-01"), std::string::npos);
}

// A document's web links reach the PDF through PostScript and the Distiller, on a .docx
// that LibreOffice wrote itself from a web page holding a link.
TEST_F(WordOnLibreOffice, WebLinksOfTheDocumentReachThePdf) {
  std::ofstream(Host("C:\\docs\\page.html"))
      << "<html><body><p>Read <a href=\"https://example.org/guide\">the guide</a> first.</p>"
         "</body></html>";
  fx::SaveAs(Host("C:\\docs\\page.html"), Host("C:\\docs\\page.odt"), "writerweb8_writer");
  fx::SaveAs(Host("C:\\docs\\page.odt"), Host("C:\\docs\\linked.docx"), "MS Word 2007 XML");
  Word("C:\\out\\linked.pdf", "C:\\docs\\linked.docx");
  const std::string json = fx::Output("qpdf --json '" + Host("C:\\out\\linked.pdf") + "'");
  EXPECT_NE(json.find("\"/Subtype\": \"/Link\""), std::string::npos);
  EXPECT_NE(json.find("https://example.org/guide"), std::string::npos);
  EXPECT_NE(fx::PdfText(Host("C:\\out\\linked.pdf")).find("the guide"), std::string::npos);
}

TEST_F(WordOnLibreOffice, BadInputFailsCleanlyAndTheNextCallSucceeds) {
  fx::SavePasswordOdt(Host("C:\\docs\\doc.docx"), Host("C:\\docs\\locked.odt"), "Secret1");
  std::ofstream(Host("C:\\docs\\empty.docx")).close();
  std::ofstream(Host("C:\\docs\\broken.docx")) << "PK\x03\x04 not really a zip";
  std::ofstream(Host("C:\\out\\doc.pdf")) << "old";
  struct Case {
    const char* name;
    std::string source, password, pages, printer;
    int32_t number;
  } cases[] = {
      {"wrong password", "C:\\docs\\locked.odt", "secret1", "", "", 5408},
      {"no password", "C:\\docs\\locked.odt", "", "", "", 5408},
      {"zero bytes", "C:\\docs\\empty.docx", "", "", "", 5792},
      {"damaged", "C:\\docs\\broken.docx", "", "", "", 5792},
      {"bad page list", "C:\\docs\\doc.docx", "", "5-3,,x", "", 4608},
      {"no such printer", "C:\\docs\\doc.docx", "", "", "No Such Printer", 5216},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::AutomationError e = ErrorFrom([&] {
      Word("C:\\out\\doc.pdf", c.source, c.password, c.pages, false, false, false, 1, false,
           c.printer);
    });
    EXPECT_EQ(e.number(), c.number) << e.description();
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_FALSE(e.description().empty());
    // The older target survives every failure before the print.
    EXPECT_EQ(fx::Output("cat '" + Host("C:\\out\\doc.pdf") + "'"), "old");
  }
  // A page list past the document's end prints nothing: a clear error, not an empty file.
  EXPECT_NE(
      ErrorFrom([&] { Word("C:\\out\\doc.pdf", "C:\\docs\\doc.docx", "", "13-20"); }).number(), 0);
  EXPECT_EQ(plat::office::OfficeProcessIds().size(), 1u);  // one office served them all
  Word("C:\\out\\doc.pdf", "C:\\docs\\doc.docx", "", "1");
  EXPECT_EQ(fx::PdfPages(Host("C:\\out\\doc.pdf")), 1);
}

TEST_F(WordOnLibreOffice, KilledOfficeDuringAConversionFailsItAndTheNextSucceeds) {
  Word("C:\\out\\warm.pdf", "C:\\docs\\doc.docx", "", "1");  // the office is warm now
  const auto before = plat::office::OfficeProcessIds();
  ASSERT_EQ(before.size(), 1u);
  // The office is killed during the print pause, while the document is still open in it.
  clock.OnSleep([&](uint32_t ms) {
    if (ms == 2000) kill(-static_cast<pid_t>(before[0]), SIGKILL);
  });
  plat::AutomationError e = ErrorFrom([&] { Word("C:\\out\\doc.pdf", "C:\\docs\\doc.docx"); });
  EXPECT_EQ(e.number(), plat::office::kErrOfficeCallFailed) << e.description();
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(kill(static_cast<pid_t>(before[0]), 0), -1);  // reaped, no orphan
  clock.OnSleep([](uint32_t) {});
  Word("C:\\out\\doc.pdf", "C:\\docs\\doc.docx", "", "2-3");
  EXPECT_EQ(fx::PdfPages(Host("C:\\out\\doc.pdf")), 2);
  const auto after = plat::office::OfficeProcessIds();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
}

TEST_F(WordOnLibreOffice, ColdStartOncePerProgram) {
  Word("C:\\out\\a.pdf", "C:\\docs\\doc.docx", "", "1");
  const int64_t started = plat::office::OfficesStarted();
  for (int i = 0; i < 3; ++i)
    Word("C:\\out\\b.pdf", "C:\\docs\\doc.docx", "", "1");
  EXPECT_EQ(plat::office::OfficesStarted(), started);
}

TEST_F(WordOnLibreOffice, DistillerPrinterWithKeyrelayAndTheViewerClosed) {
  v->CreatePDFfromWord2(std::string("C:\\out\\printed.pdf"), std::string("C:\\docs\\doc.docx"),
                        std::string(), std::string(), std::string("1-3"), false, false, false,
                        int32_t(1), false, std::string(), true);
  const std::string pdf = Host("C:\\out\\printed.pdf");
  EXPECT_EQ(fx::PdfPages(pdf), 3);
  EXPECT_NE(fx::PdfText(pdf).find("Größe Łukasz émigré"), std::string::npos);
  EXPECT_EQ(plat::FindWindow("", "Adobe Acrobat - [printed.pdf]"), 0u);

  // A printer that is not installed: an error naming it, the earlier PDF kept as it was.
  const std::string earlier = plat::FileText(pdf);
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromWord2(std::string("C:\\out\\printed.pdf"), std::string("C:\\docs\\doc.docx"),
                          std::string(), std::string(), std::string("1-3"), false, false, false,
                          int32_t(1), false, std::string("Office Printer 9"), true);
  });
  EXPECT_NE(e.description().find("Office Printer 9"), std::string::npos) << e.description();
  EXPECT_EQ(plat::FileText(pdf), earlier);
}

// The three roads of the word processor, as the tables below drive them.
enum class Road { kDistilled, kPrinter, kPostScript };

class WordTargets : public WordOnLibreOffice {
 public:
  void SetUp() override {
    WordOnLibreOffice::SetUp();
    if (HasFatalFailure()) return;
    std::ofstream(Host("C:\\docs\\broken.docx")) << "PK\x03\x04 not really a zip";
    // The earlier PostScript file: the shipped PDF as Ghostscript writes it out.
    ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=ps2write -sOutputFile='" +
                           Host("C:\\docs\\earlier.ps") + "' '" + kShippedPdf + "' >/dev/null")
                              .c_str()),
              0);
  }
  static std::string Target(Road road) {
    return road == Road::kPostScript ? "C:\\out\\doc.ps" : "C:\\out\\doc.pdf";
  }
  static std::string Earlier(Road road) {
    return road == Road::kPostScript ? Host("C:\\docs\\earlier.ps") : kShippedPdf;
  }
  void PutEarlier(Road road) {
    fs::copy_file(Earlier(road), Host(Target(road)), fs::copy_options::overwrite_existing);
  }
  static void Convert(Vornelle& caller, Road road, const std::string& source,
                      const std::string& printer = "") {
    const std::string target = Target(road);
    switch (road) {
      case Road::kDistilled:
        caller.CreatePDFfromWord(target, source, std::string(), std::string(), std::string("1-2"),
                                 false, false, false, int32_t(1), false, printer, false, false,
                                 std::string(), false);
        break;
      case Road::kPrinter:
        caller.CreatePDFfromWord2(target, source, std::string(), std::string(), std::string("1-2"),
                                  false, false, false, int32_t(1), false, printer, true);
        break;
      case Road::kPostScript:
        caller.CreatePSfromWord(target, source, std::string(), std::string(), std::string("1-2"),
                                false, false, false, int32_t(1), false, printer);
        break;
    }
  }
  // The text of the target: the PDF's, or the PostScript's once distilled.
  std::string TargetText(Road road) {
    if (road != Road::kPostScript) return fx::PdfText(Host(Target(road)));
    if (!fx::Distil(Host(Target(road)), Host("C:\\docs\\check.pdf"))) return "";
    return fx::PdfText(Host("C:\\docs\\check.pdf"));
  }
  // The pauses pass at once; at the print pause `atPause` runs.
  void AtPrintPause(std::function<void()> atPause) {
    clock.OnSleep([atPause](uint32_t ms) {
      if (ms == 2000 && atPause) atPause();
      if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
  }
};

// A conversion that fails on any road keeps the earlier target byte for byte and sound; one
// that succeeds replaces it, with nothing left beside it.
TEST_F(WordTargets, AFailedConversionKeepsTheEarlierTargetAndAGoodOneReplacesIt) {
  auto killOffice = [] {
    for (const int64_t pid : plat::office::OfficeProcessIds())
      kill(-static_cast<pid_t>(pid), SIGKILL);
  };
  auto removePrinted = [] {
    for (const char* folder : {"C:\\out", "C:\\tmp"})
      for (const std::string& name : LeftAside(folder))
        fs::remove(fs::path(Host(folder)) / name);
  };
  struct Case {
    const char* name;
    Road road;
    std::string source, printer;
    std::function<void()> atPause;
  } cases[] = {
      {"damaged document, distilled", Road::kDistilled, "C:\\docs\\broken.docx", "", nullptr},
      {"damaged document, PDF printer", Road::kPrinter, "C:\\docs\\broken.docx", "", nullptr},
      {"damaged document, PostScript", Road::kPostScript, "C:\\docs\\broken.docx", "", nullptr},
      {"missing printer, distilled", Road::kDistilled, "C:\\docs\\doc.docx", "Office Printer 9",
       nullptr},
      {"missing printer, PDF printer", Road::kPrinter, "C:\\docs\\doc.docx", "Office Printer 9",
       nullptr},
      {"missing printer, PostScript", Road::kPostScript, "C:\\docs\\doc.docx", "Office Printer 9",
       nullptr},
      {"office killed, distilled", Road::kDistilled, "C:\\docs\\doc.docx", "", killOffice},
      {"printed file vanishes, distilled", Road::kDistilled, "C:\\docs\\doc.docx", "",
       removePrinted},
      {"printed file vanishes, PostScript", Road::kPostScript, "C:\\docs\\doc.docx", "",
       removePrinted},
  };
  plat::SetRootSetting("corvane", "file_wait_s", std::string("1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutEarlier(c.road);
    AtPrintPause(c.atPause);
    ExpectFailsAndKeeps([&] { Convert(*v, c.road, c.source, c.printer); }, Target(c.road),
                        Earlier(c.road));
  }
  plat::SetRootSetting("corvane", "file_wait_s", std::string("120"));
  AtPrintPause(nullptr);
  for (Road road : {Road::kDistilled, Road::kPrinter, Road::kPostScript}) {
    SCOPED_TRACE(Target(road));
    PutEarlier(road);
    Convert(*v, road, "C:\\docs\\doc.docx");
    if (road != Road::kPostScript) {
      EXPECT_TRUE(QpdfChecks(Host(Target(road))));
    }
    const std::string text = TargetText(road);
    EXPECT_NE(text.find("PAGEMARK-02"), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("PAGEMARK-03"), std::string::npos);
    EXPECT_EQ(LeftAside("C:\\out"), std::vector<std::string>());
  }
}

// A client killed with SIGKILL at several moments of a conversion leaves the earlier target or
// the complete new one, never a part of one and never nothing; the next call works. The client is
// this program run again in a process of its own (WordClient below), on this root.
TEST_F(WordTargets, AClientKilledMidConversionLeavesTheOldOrTheNewFile) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto writing = [] {
    // Anything besides the target in the output folder, or a print into the temporary one.
    for (const auto& entry : fs::directory_iterator(Host("C:\\out")))
      if (entry.path().filename() != "doc.pdf") return true;
    return !fs::is_empty(Host("C:\\tmp"));
  };
  struct Moment {
    const char* name;
    std::function<bool()> reached;
  };
  const Moment moments[] = {
      {"at once", [] { return true; }},
      {"while a file is written aside", writing},
      {"after the call", [] { return false; }},
  };
  for (Road road : {Road::kDistilled, Road::kPrinter}) {
    int replaced = 0;
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(road == Road::kPrinter ? "PDF printer, " : "distilled, ") + m.name);
      PutEarlier(road);
      ::setenv("FOLIVEX_ROOT", root.path().c_str(), 1);
      ::setenv("FOLIVEX_TEST_ROAD", std::to_string(static_cast<int>(road)).c_str(), 1);
      const auto child = static_cast<pid_t>(plat::print::detail::SpawnHost(
          {self, "--gtest_filter=WordClient.DISABLED_ConvertsForTheKillTest",
           "--gtest_also_run_disabled_tests"}));
      ::unsetenv("FOLIVEX_ROOT");
      ::unsetenv("FOLIVEX_TEST_ROAD");
      ASSERT_GT(child, 0);
      plat::KillWhen(child, m.reached);
      ASSERT_TRUE(fs::exists(Host(Target(road))));
      EXPECT_TRUE(QpdfChecks(Host(Target(road))));
      if (!SameBytes(Host(Target(road)), Earlier(road))) {
        ++replaced;
        EXPECT_NE(TargetText(road).find("PAGEMARK-02"), std::string::npos);
      }
    }
    // The call left alone replaced the target.
    EXPECT_GE(replaced, 1);
  }
  // The save rows the killed clients queued answer this call's dialog with its own file.
  PutEarlier(Road::kPrinter);
  Convert(*v, Road::kPrinter, "C:\\docs\\doc.docx");
  EXPECT_NE(TargetText(Road::kPrinter).find("PAGEMARK-02"), std::string::npos);
}

// The client of the test above, run by it alone: a conversion on the root and road its
// environment names, with the pauses passing at once.
TEST(WordClient, DISABLED_ConvertsForTheKillTest) {
  const char* road = std::getenv("FOLIVEX_TEST_ROAD");
  if (road == nullptr) GTEST_SKIP();
  plat::VirtualClock clock;
  clock.OnSleep([](uint32_t ms) {
    if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  plat::ScopedClock scoped(clock);
  Vornelle caller;
  caller.put_TempFilePath("C:\\tmp");
  WordTargets::Convert(caller, static_cast<Road>(std::atoi(road)), "C:\\docs\\doc.docx");
}

}  // namespace
}  // namespace corvane
