// The spreadsheet and presentation converters end to end: a root made by setup with the
// office, Distiller and Acrobat servers and the printers; workbooks and presentations written
// at test time by make_office_files.py (and an encrypted workbook saved by LibreOffice);
// results read with poppler's tools and Ghostscript. The pauses run on the virtual clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <com/sun/star/frame/XStorable.hpp>

#include "automation/testing/error_of.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/uno_text.h"
#include "office_fixtures.h"
#include "office_root.h"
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

// Converts workbooks and slide decks to PDF and PostScript through the object v and judges the
// results from outside, by the text, page sizes, links, pictures and ink read back from the
// written files. Each test starts with the two inputs the fixture writes, a workbook and a
// ten-slide show, and adds its own where it needs them. Cell texts name their place, such as
// S2R4C3 for sheet 2, row 4, column 3, so a substring search tells which cells were printed. The
// converter is given Windows paths; Host turns them into the paths that the tools and the file
// system here can open. Tests of failing calls first put a known file at the target and compare it
// afterwards.
std::string Quote(const std::string& s) {
  return "'" + std::regex_replace(s, std::regex("'"), "'\\''") + "'";
}

// Has to return void because ASSERT_EQ leaves the function with a plain return. That return ends
// only this helper, so a caller goes on unless it asks HasFatalFailure itself.
void MakeFile(const std::string& kind, const std::string& host, const std::string& options = "") {
  // The options stay unquoted so that the shell splits them into words: "--links --rows 5 --cols
  // 3" reaches the script as five arguments. The target path is quoted and stays one argument.
  const std::string cmd = "/usr/bin/python3 " + Quote(MAKE_OFFICE_FILES) + " " + kind + " " +
                          Quote(host) + " " + options;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The text of one page.
std::string PageText(const std::string& pdf, int page) {
  // The same number as first and last page limits the output to that page, counted from 1. The
  // lone dash sends the text to standard output, where fx::Output picks it up.
  return fx::Output("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                    Quote(pdf) + " - 2>/dev/null");
}

// Width and height of one page in whole points.
std::pair<int, int> PageSize(const std::string& pdf, int page) {
  // With a page range pdfinfo prints one size line for each page. Its line with the size of the
  // file also contains "size:", but has no " x " between two numbers, so the pattern passes over
  // it.
  const std::string info = fx::Output("pdfinfo -f " + std::to_string(page) + " -l " +
                                      std::to_string(page) + " " + Quote(pdf) + " 2>/dev/null");
  std::smatch m;
  // A missing file or page ends up here as {0, 0}. The tests compare width with height strictly,
  // and 0 is neither greater nor less than 0, so such a comparison fails.
  if (!std::regex_search(info, m, std::regex(R"(size:\s+([\d.]+) x ([\d.]+))"))) return {0, 0};
  // Adding one half before the cast rounds to the nearest point: 841.89 becomes 842 and 595.3
  // becomes 595.
  return {static_cast<int>(std::stod(m[1]) + 0.5), static_cast<int>(std::stod(m[2]) + 0.5)};
}

// An empty string is found in every text, so a check with an empty "what" holds whatever was
// printed.
bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Fixture for all tests here. The base class supplies the root, the converter object v, the path
// mapping and the clock; this class adds the two common inputs and short forms of the two long
// calls.
class CalcImpressOnLibreOffice : public testing::OfficeRoot {
 protected:
  void SetUp() override {
    OfficeRoot::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // inputs would be written into a root that was not completed.
    if (HasFatalFailure()) return;
    MakeFile("xlsx", Host("C:\\docs\\book.xlsx"));
    // The count of ten is relied on below: the whole show must give 10 pages, slides 9 to the end
    // give 2, and a range of 8 to 11 must fail.
    MakeFile("fodp", Host("C:\\docs\\show.fodp"), "--slides 10");
  }

  // The settings of one sheet conversion. The defaults describe a call that succeeds and gives a
  // single page, so a test changes only the fields it is about.
  struct Sheet {
    // A Variant because the converter takes either a name or an index counted from 1: 2 selects
    // the sheet whose cells begin with S2, and 4 is beyond the three sheets of book.xlsx.
    Variant worksheet = Variant(int16_t(1));
    std::string range = "A1:C3";
    std::string password;
    bool grid = false, landscape = false;
    std::string header;
    int32_t headerAlignment = 1;
    std::string footer;
    int32_t footerAlignment = 0;
    double margins[6] = {};
    int32_t firstPage = 1;
    std::string printer;
  };
  // Spreads the fields over the positional arguments, whose order must match the converter's
  // signature. Arguments without a field in Sheet, such as the write password, are fixed here;
  // tests that vary them call v directly.
  void Excel(const std::string& pdf, const std::string& book, Sheet s) {
    v->CreatePDFfromExcel(pdf, book, s.worksheet, s.range, s.password, std::string(), s.grid,
                          s.landscape, s.header, s.headerAlignment, s.footer, s.footerAlignment,
                          s.margins[0], s.margins[1], s.margins[2], s.margins[3], s.margins[4],
                          s.margins[5], s.firstPage, s.printer, false, false, std::string(), false);
  }
  // Slides count from 1 and both ends are included. Passing -1 for both prints the whole show.
  void PowerPoint(const std::string& pdf, int32_t from, int32_t to, bool horizontal = true) {
    v->CreatePDFfromPowerPoint(pdf, std::string("C:\\docs\\show.fodp"), from, to, horizontal,
                               std::string(), false, false, std::string(), false);
  }
};

TEST_F(CalcImpressOnLibreOffice, SecondSheetRangeLandscapeGridHeaderFromPageFive) {
  Sheet s;
  s.worksheet = Variant(int16_t(2));
  // The range starts away from A1 and is long enough to have inner rows, so a shift by one row or
  // column on any side shows up in the corner checks below.
  s.range = "B2:D40";
  s.grid = s.landscape = true;
  s.header = "Page &P";
  s.firstPage = 5;
  Excel("C:\\out\\sheet.pdf", "C:\\docs\\book.xlsx", s);
  const std::string pdf = Host("C:\\out\\sheet.pdf");
  // The number of pages is left open, since it depends on how many rows fit on a landscape page.
  // The loop therefore checks each page that exists.
  const int pages = fx::PdfPages(pdf);
  ASSERT_GE(pages, 1);
  const std::string text = fx::PdfText(pdf);
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE(p);
    const auto [w, h] = PageSize(pdf, p);
    EXPECT_GT(w, h);
    // Numbering starts at 5, so page p of the file carries 4 + p: the first shows "Page 5", the
    // second "Page 6".
    EXPECT_TRUE(Has(PageText(pdf, p), "Page " + std::to_string(4 + p)));
  }
  // The line end belongs to the pattern; without it "Page 1" would also match a "Page 10" or "Page
  // 12".
  EXPECT_FALSE(Has(text, "Page 1\n"));
  // The range's corners, and nothing outside it or of the other sheets.
  for (const char* in : {"S2R2C2", "S2R2C4", "S2R40C2", "S2R40C4", "S2R21C3"})
    EXPECT_TRUE(Has(text, in)) << in;
  // These are prefixes. "S2R1C" stands for every cell of row 1 without matching row 10, "S2R2C1"
  // and "S2R2C5" are the neighbours left and right of the range, and "S1R" and "S3R" cover the
  // other sheets entirely.
  for (const char* out : {"S2R1C", "S2R41C", "S2R2C1", "S2R2C5", "S1R", "S3R"})
    EXPECT_FALSE(Has(text, out)) << out;
}

TEST_F(CalcImpressOnLibreOffice, GridLinesOnlyWhenAsked) {
  Sheet s;
  s.range = "A1:C3";
  Excel("C:\\out\\plain.pdf", "C:\\docs\\book.xlsx", s);
  // The same settings are used again with only the grid switched on, so a difference in ink can
  // come from nothing else in the call.
  s.grid = true;
  Excel("C:\\out\\grid.pdf", "C:\\docs\\book.xlsx", s);
  // Rendered pixels: the grid adds dark pixels between the cells' texts.
  auto ink = [](const std::string& pdf) {
    // Ghostscript's inkcov device prints four coverage figures for a page, followed by the word
    // CMYK. The pattern takes the number directly before that word, which is the black share.
    const std::string out = fx::Output("gs -q -dSAFER -dBATCH -dNOPAUSE -o - -sDEVICE=inkcov " +
                                       Quote(Host(pdf)) + " 2>/dev/null");
    std::smatch m;
    std::regex_search(out, m, std::regex(R"(([\d.]+)\s+CMYK)"));
    // Without a match m is empty and the result is -1, below any real coverage. If both
    // measurements fail they are equal, and the strict comparison fails too.
    return m.size() > 1 ? std::stod(m[1]) : -1.0;
  };
  EXPECT_GT(ink("C:\\out\\grid.pdf"), ink("C:\\out\\plain.pdf"));
}

TEST_F(CalcImpressOnLibreOffice, MultiSheetInArrayOrderWithTheirOrientations) {
  // Names and an index are mixed on purpose, and the order differs from the workbook's: sheet 3,
  // sheet 1, sheet 2. "beta" in lower case must still find the sheet Beta.
  Variant sheets(plat::VArray(0, {Variant("Gamma"), Variant(int16_t(1)), Variant("beta")}));
  Variant ranges(plat::VArray(0, {Variant("A1:B3"), Variant("A1:B3"), Variant("C4:D5")}));
  // The Null in third place gives no orientation for Beta; its page is expected upright, as the
  // size check of page 3 shows.
  Variant landscape(plat::VArray(0, {Variant(false), Variant(true), Variant::Null()}));
  // In the header &A becomes the name of the sheet and in the footer &P the page number. That is
  // how each page can be checked for "Gamma", "Alpha" or "Beta" without relying on its cells.
  v->CreatePDFfromMultiExcel(std::string("C:\\out\\multi.pdf"), std::string("C:\\docs\\book.xlsx"),
                             sheets, ranges, std::string(), std::string(), false, landscape,
                             std::string("&A"), int32_t(0), std::string("p&P"), int32_t(2), 0.0,
                             0.0, 0.0, 0.0, 0.0, 0.0, Variant::Missing(), std::string(), false,
                             false, false);
  const std::string pdf = Host("C:\\out\\multi.pdf");
  // One page for each list item is the precondition of the checks that follow, which read page n
  // as item n.
  ASSERT_EQ(fx::PdfPages(pdf), 3);
  const std::string first = PageText(pdf, 1), second = PageText(pdf, 2), third = PageText(pdf, 3);
  EXPECT_TRUE(Has(first, "S3R1C1") && Has(first, "Gamma") && Has(first, "p1")) << first;
  EXPECT_TRUE(Has(second, "S1R3C2") && Has(second, "Alpha")) << second;
  EXPECT_TRUE(Has(third, "S2R4C3") && Has(third, "S2R5C4") && Has(third, "Beta")) << third;
  // Cell A1 of Beta lies outside its range C4:D5; seeing it would mean that a range of another
  // item had been used.
  EXPECT_FALSE(Has(third, "S2R1C1"));
  EXPECT_LT(PageSize(pdf, 1).first, PageSize(pdf, 1).second);
  EXPECT_GT(PageSize(pdf, 2).first, PageSize(pdf, 2).second);
  EXPECT_LT(PageSize(pdf, 3).first, PageSize(pdf, 3).second);
  // Only the target is left: the parts are gone.
  EXPECT_TRUE(fs::is_empty(Host("C:\\tmp")));
}

// Links between sheets of a workbook written here (quoted sheet names, and a link to a sheet
// the workbook lacks): each leads to the page where its sheet is printed by the same call,
// also a sheet printed later; one to a sheet not printed, or to no sheet, is left out.
TEST_F(CalcImpressOnLibreOffice, LinksBetweenSheetsFollowTheirSheetsIntoTheList) {
  // Five rows and three columns make the sheets exactly as large as the range A1:C5 used for each
  // of them, so no linking cell falls outside the print.
  MakeFile("xlsx", Host("C:\\docs\\linked.xlsx"), "--links --rows 5 --cols 3");
  // Beta is printed second and Alpha last, so Gamma's link on page 1 points forward to a page that
  // does not exist yet when Gamma is printed.
  Variant sheets(plat::VArray(0, {Variant("Gamma"), Variant("beta"), Variant(int16_t(1))}));
  Variant ranges(plat::VArray(0, {Variant("A1:C5"), Variant("A1:C5"), Variant("A1:C5")}));
  Variant landscape = Variant::Missing();
  v->CreatePDFfromMultiExcel(std::string("C:\\out\\linked.pdf"),
                             std::string("C:\\docs\\linked.xlsx"), sheets, ranges, std::string(),
                             std::string(), false, landscape, std::string(), int32_t(1),
                             std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                             Variant::Missing(), std::string(), false, false, false);
  // Gamma (page 1) links to Alpha (page 3), Beta (page 2) to Gamma, Alpha to Beta.
  EXPECT_EQ(fx::LinkTargets(Host("C:\\out\\linked.pdf")),
            (std::vector<std::string>{"page 1 -> page 3", "page 2 -> page 1", "page 3 -> page 2"}));
  // Alpha and Gamma: Alpha's link leads to Beta, which is not printed; Gamma's to Alpha.
  Variant two(plat::VArray(0, {Variant("Alpha"), Variant("Gamma")}));
  Variant twoRanges(plat::VArray(0, {Variant("A1:C5"), Variant("A1:C5")}));
  v->CreatePDFfromMultiExcel(std::string("C:\\out\\two.pdf"), std::string("C:\\docs\\linked.xlsx"),
                             two, twoRanges, std::string(), std::string(), false, landscape,
                             std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                             0.0, 0.0, 0.0, Variant::Missing(), std::string(), false, false, false);
  // Only Gamma's link is left, from page 2 to page 1. Alpha has no link at all, because Beta has
  // no page in this file.
  EXPECT_EQ(fx::LinkTargets(Host("C:\\out\\two.pdf")),
            (std::vector<std::string>{"page 2 -> page 1"}));
  // The raw bytes of the PDF are searched, not its extracted text, since a link's address does not
  // appear among the words on the page.
  EXPECT_EQ(plat::FileText(Host("C:\\out\\two.pdf")).find("file:"), std::string::npos);
}

TEST_F(CalcImpressOnLibreOffice, PostScriptOfASheetByNameKeepsItsText) {
  Variant name("gamma");
  // The header is given in the spreadsheet's header codes: && prints one ampersand, &"Arial,Bold"
  // and &12 set font and size and print nothing, and &N is the number of pages. What remains is:
  // He said "hi" & left 1.
  v->CreatePSfromExcel(std::string("C:\\out\\sheet.ps"), std::string("C:\\docs\\book.xlsx"), name,
                       std::string("A1:C5"), std::string(), std::string(), false, false,
                       std::string("He said \"hi\" && &\"Arial,Bold\"&12left &N"), int32_t(1),
                       std::string(), int32_t(0), 1.0, 0.5, 0.5, 1.0, 0.3, 0.3, int32_t(1),
                       std::string(), false, false);
  const std::string ps = Host("C:\\out\\sheet.ps");
  // PostScript files begin with these four characters, so this tells the real format from a PDF
  // saved under the name sheet.ps.
  EXPECT_EQ(fx::Output("head -c 4 " + Quote(ps)), "%!PS");
  // The PostScript is distilled here because pdftotext reads only PDF. The text checks thus also
  // show that the words survived as text and not as drawn shapes.
  ASSERT_TRUE(fx::Distil(ps, Host("C:\\out\\sheet.pdf")));
  const std::string text = fx::PdfText(Host("C:\\out\\sheet.pdf"));
  EXPECT_TRUE(Has(text, "S3R5C3")) << text;
  EXPECT_TRUE(Has(text, "He said \"hi\" & left 1")) << text;
}

// A workbook encrypted by LibreOffice itself.
void SavePasswordOds(const std::string& source, const std::string& target,
                     const std::string& password) {
  using namespace plat::office;
  // The lease is held until the function returns, so the office stays reserved while the document
  // is loaded, saved and closed.
  auto lease = AcquireOffice();
  LoadResult loaded = LoadDocument(*lease, source, {});
  // When loading fails there is no document to close, so returning at once leaves nothing open.
  ASSERT_TRUE(loaded.document.is());
  lease->Run("saving a fixture", [&] {
    css::uno::Reference<css::frame::XStorable> storable(loaded.document, css::uno::UNO_QUERY_THROW);
    // "calc8" is LibreOffice's filter for ODS files, and a Password among the store properties
    // makes it encrypt the file. The target is a new file; the source workbook is not changed.
    storable->storeToURL(FileUrl(target),
                         Properties({{"FilterName", css::uno::Any(rtl::OUString("calc8"))},
                                     {"Password", css::uno::Any(FromUtf8(password))}}));
  });
  // Closed explicitly while the lease is still held, since the closing itself needs the office.
  CloseDocument(*lease, loaded.document);
}

TEST_F(CalcImpressOnLibreOffice, BadSpreadsheetInputFailsCleanlyAndTheNextCallSucceeds) {
  // Made from book.xlsx, so the locked workbook holds the same cell texts and the same checks
  // apply to it. The capital S matters: the case "wrong password" differs from it only in that
  // letter.
  SavePasswordOds(Host("C:\\docs\\book.xlsx"), Host("C:\\docs\\locked.ods"), "Secret1");
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before the first conversion starts.
  std::ofstream(Host("C:\\out\\bad.pdf")) << "old";
  // One wrong input: "change" spoils a single field of a working Sheet, an empty "book" means
  // book.xlsx, and "number" is the error expected.
  struct Case {
    const char* name;
    std::function<void(Sheet&)> change;
    std::string book;
    int32_t number;  // 0: succeeds
  } cases[] = {
      {"no such sheet name", [](Sheet& s) { s.worksheet = Variant("Nope"); }, "", 9},
      {"index beyond the sheets", [](Sheet& s) { s.worksheet = Variant(int16_t(4)); }, "", 9},
      {"a range that is no range", [](Sheet& s) { s.range = "foo"; }, "", 1004},
      {"first page 0", [](Sheet& s) { s.firstPage = 0; }, "", 1004},
      {"first page 70000", [](Sheet& s) { s.firstPage = 70000; }, "", 1004},
      {"no password", [](Sheet&) {}, "C:\\docs\\locked.ods", 1004},
      {"wrong password", [](Sheet& s) { s.password = "secret1"; }, "C:\\docs\\locked.ods", 1004},
      {"no such printer", [](Sheet& s) { s.printer = "No Such Printer"; }, "", 1004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Sheet for each case keeps the change of one case from reaching the next.
    Sheet s;
    c.change(s);
    plat::AutomationError e = ErrorFrom(
        [&] { Excel("C:\\out\\bad.pdf", c.book.empty() ? "C:\\docs\\book.xlsx" : c.book, s); });
    EXPECT_EQ(e.number(), c.number) << e.description();
    EXPECT_EQ(e.source(), "Corvane");
    // A worksheet the workbook does not have is named.
    if (c.number == 9) {
      // The description must repeat what the caller asked for, for instance "no worksheet Nope",
      // so that a wrong name can be told from a wrong index.
      EXPECT_NE(e.description().find("no worksheet " + s.worksheet.ToString()), std::string::npos)
          << e.description();
    }
    // Checked after every case, so the message names the first input that touched the earlier
    // file.
    EXPECT_EQ(fx::Output("cat " + Quote(Host("C:\\out\\bad.pdf"))), "old");
  }
  // Input the spreadsheet takes as it is.
  struct Works {
    const char* name;
    std::function<void(Sheet&)> change;
    std::string present, absent;
  } works[] = {
      {"corners the other way round", [](Sheet& s) { s.range = "C9:A1"; }, "S1R9C3", "S1R10C"},
      {"margins of 0 and negative",
       [](Sheet& s) {
         s.margins[0] = 0;
         s.margins[1] = -1;
         s.margins[4] = -0.5;
       },
       "S1R3C3", "S1R4C"},
      {"the right password", [](Sheet& s) { s.password = "Secret1"; }, "S1R3C3", "S2R"},
      // As LibreOffice prints it: one blank page.
      {"a range of empty cells", [](Sheet& s) { s.range = "Z100:Z101"; }, "", "S1R"},
  };
  for (const Works& w : works) {
    SCOPED_TRACE(w.name);
    Sheet s;
    w.change(s);
    // A password in the case selects the locked workbook; the other cases use the plain one.
    Excel("C:\\out\\good.pdf", s.password.empty() ? "C:\\docs\\book.xlsx" : "C:\\docs\\locked.ods",
          s);
    const std::string text = fx::PdfText(Host("C:\\out\\good.pdf"));
    EXPECT_TRUE(Has(text, w.present)) << text;
    EXPECT_FALSE(Has(text, w.absent)) << text;
  }
  // Lists of different lengths: the list form fails at the first item without a range, after
  // the earlier items were printed; their parts stay.
  Variant sheets(plat::VArray(0, {Variant(int16_t(1)), Variant(int16_t(2))}));
  // One range for two sheets: the first item is complete and the second finds no range. The error
  // therefore comes after a part has been made, unlike the single-sheet failures above.
  Variant ranges(plat::VArray(0, {Variant("A1:B2")}));
  Variant landscape(plat::VArray(0, {Variant(false), Variant(false)}));
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromMultiExcel(std::string("C:\\out\\bad.pdf"), std::string("C:\\docs\\book.xlsx"),
                               sheets, ranges, std::string(), std::string(), false, landscape,
                               std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                               0.0, 0.0, 0.0, Variant::Missing(), std::string(), false, false,
                               false);
  });
  EXPECT_EQ(e.number(), 9) << e.description();
  // Exactly one entry is the part of the first item. It also shows that none of the failed or
  // successful single-sheet calls before it left anything in this folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\tmp")), fs::directory_iterator()), 1);
  EXPECT_EQ(plat::office::RunningOffices(), 1);  // one office served them all
  // The defaults once more after all the failures: the same office must still convert a plain
  // sheet.
  Excel("C:\\out\\after.pdf", "C:\\docs\\book.xlsx", Sheet{});
  EXPECT_EQ(fx::PdfPages(Host("C:\\out\\after.pdf")), 1);
}

// A write-reserved workbook: its page setup applies with its write password and without
// (Calc would ignore it in a document opened read-only; the stand-in never saves).
TEST_F(CalcImpressOnLibreOffice, WriteReservedWorkbookTakesItsPageSetup) {
  MakeFile("xlsx", Host("C:\\docs\\reserved.xlsx"), "--reservation Write1");
  struct Case {
    const char* name;
    std::string writePassword;
    int32_t number;
  } cases[] = {{"right write password", "Write1", 0}, {"no write password", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant sheet(int16_t(1));
    // ErrorFrom also serves for calls meant to succeed; the expected number is then 0, and a
    // failure shows its description in place of ending the test.
    plat::AutomationError e = ErrorFrom([&] {
      v->CreatePDFfromExcel(std::string("C:\\out\\reserved.pdf"),
                            std::string("C:\\docs\\reserved.xlsx"), sheet, std::string("A1:C3"),
                            std::string(), c.writePassword, false, true, std::string("Page &P"),
                            int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                            int32_t(3), std::string(), false, false, std::string(), false);
    });
    EXPECT_EQ(e.number(), c.number) << e.description();
    if (c.number != 0) continue;
    const std::string pdf = Host("C:\\out\\reserved.pdf");
    // Landscape, the header and the first page number 3 all belong to the page setup given in the
    // call. Finding them on the page proves that the setup was applied, not merely that the sheet
    // was printed.
    EXPECT_GT(PageSize(pdf, 1).first, PageSize(pdf, 1).second);
    EXPECT_TRUE(Has(fx::PdfText(pdf), "Page 3"));
  }
}

TEST_F(CalcImpressOnLibreOffice, SlidesThreeToSixAreFourPagesWithTheirText) {
  PowerPoint("C:\\out\\slides.pdf", 3, 6);
  const std::string pdf = Host("C:\\out\\slides.pdf");
  // The range includes both ends: 3 to 6 is 6 - 3 + 1 = 4 pages. The loop below depends on this
  // count.
  ASSERT_EQ(fx::PdfPages(pdf), 4);
  for (int p = 1; p <= 4; ++p) {
    char mark[16];
    // The marks have two digits, so page 1 must show "SLIDE-03". The body text has the plain
    // number, "Body of slide 3".
    std::snprintf(mark, sizeof mark, "SLIDE-%02d", p + 2);
    const std::string text = PageText(pdf, p);
    EXPECT_TRUE(Has(text, mark) && Has(text, "Body of slide " + std::to_string(p + 2))) << text;
  }
  const std::string text = fx::PdfText(pdf);
  // Slides 2 and 7 are the neighbours of the range; a bound that is off by one would bring one of
  // them in.
  EXPECT_FALSE(Has(text, "SLIDE-02") || Has(text, "SLIDE-07"));
  EXPECT_GT(PageSize(pdf, 1).first, PageSize(pdf, 1).second);
}

TEST_F(CalcImpressOnLibreOffice, WholePresentationVerticalAndPostScript) {
  PowerPoint("C:\\out\\all.pdf", -1, -1, false);
  const std::string pdf = Host("C:\\out\\all.pdf");
  EXPECT_EQ(fx::PdfPages(pdf), 10);
  // With "horizontal" false the page is upright although the slides themselves are wide.
  EXPECT_LT(PageSize(pdf, 1).first, PageSize(pdf, 1).second);
  EXPECT_TRUE(Has(fx::PdfText(pdf), "SLIDE-10"));
  // Here only the end is open: from slide 9 to the last of ten gives the two pages expected below.
  v->CreatePSfromPowerPoint(std::string("C:\\out\\two.ps"), std::string("C:\\docs\\show.fodp"),
                            int32_t(9), int32_t(-1), true, std::string());
  ASSERT_TRUE(fx::Distil(Host("C:\\out\\two.ps"), Host("C:\\out\\two.pdf")));
  EXPECT_EQ(fx::PdfPages(Host("C:\\out\\two.pdf")), 2);
  EXPECT_TRUE(Has(fx::PdfText(Host("C:\\out\\two.pdf")), "Body of slide 9"));
}

// A deck with shadows, see-through fills and words, and an alpha picture, through the
// Distiller: its pages keep their transparency as vectors (no picture of a page), every word
// of the office's own export, and about that export's size.
TEST_F(CalcImpressOnLibreOffice, DeckWithTransparencyStaysVectorThroughTheDistiller) {
  // The argument 3 leads to a deck of four pages, which is the count asserted for the converted
  // file.
  fx::MakeTransparentDeck(Host("C:\\docs\\deck.fodp"), 3);
  // LibreOffice's own PDF export of the same deck is the yardstick for the words and for the file
  // size.
  fx::SaveAs(Host("C:\\docs\\deck.fodp"), Host("C:\\out\\office.pdf"), "impress_pdf_Export");
  const std::string office = Host("C:\\out\\office.pdf");
  for (const bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical, each slide fitted to the page");
    v->CreatePDFfromPowerPoint(std::string("C:\\out\\deck.pdf"), std::string("C:\\docs\\deck.fodp"),
                               int32_t(-1), int32_t(-1), horizontal, std::string(), false, false,
                               std::string(), false);
    const std::string pdf = Host("C:\\out\\deck.pdf");
    ASSERT_EQ(fx::PdfPages(pdf), 4);
    // The whole text is compared, not single words, so a word that is lost, doubled or moved to
    // another place in the reading order fails the test.
    EXPECT_EQ(fx::PdfText(pdf), fx::PdfText(office));
    const auto [width, height] = PageSize(pdf, 1);
    EXPECT_EQ(width > height, horizontal);
    for (const plat::ListedImage& image : plat::ListedImages(pdf)) {
      // Protects the division below, and ends the test if a picture has no usable resolution.
      ASSERT_GT(image.xppi, 0);
      // Pixels times 72 divided by pixels per inch is the printed width in points: 1500 pixels at
      // 150 per inch are 720 points. A page turned into one picture would span its full width, so
      // 0.9 of the width is the limit.
      EXPECT_LT(image.width * 72 / image.xppi, 0.9 * width) << "page " << image.page;
    }
    // The product is formed before the division, so integer arithmetic loses less than one byte.
    // The limit is one and a half times the office's file.
    EXPECT_LT(fs::file_size(pdf), fs::file_size(office) * 3 / 2);
  }
}

// The pictures of a PDF as pdfimages lists them, one row per object: "image" or "smask",
// its colour ("gray", "rgb", ...) and the object's number, with its encoding.
std::map<std::string, std::string> ImageObjects(const std::string& pdf,
                                                const std::string& password = "") {
  // The password is passed only when there is one, as the user password. If the tool fails its
  // output is empty and so is the map; callers should check that they got any rows.
  const std::string list =
      fx::Output("pdfimages " + (password.empty() ? "" : "-upw " + Quote(password) + " ") +
                 "-list " + Quote(pdf) + " 2>/dev/null");
  std::map<std::string, std::string> objects;
  // The groups are type, colour, encoding and object number; the other columns (page, index,
  // sizes, components, bits, interpolation) are skipped. The two heading lines do not begin with
  // numbers and so do not match.
  const std::regex row(
      R"(^\s*\d+\s+\d+\s+(image|smask)\s+\d+\s+\d+\s+(\S+)\s+\d+\s+\d+\s+(\S+)\s+\S+\s+(\d+))");
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // The key ends in the object number, so a picture drawn on four slides has four rows but one
    // entry, such as "image gray 12" with the value "jpeg". That makes the size of the map the
    // number of stored objects, not of uses.
    if (std::regex_search(line, m, row))
      objects[m[1].str() + " " + m[2].str() + " " + m[4].str()] = m[3].str();
  }
  return objects;
}

// A picture with a soft edge on every slide: the PDF stores it once, as the office's own
// export does (not once a slide), and its soft mask stays lossless as there.
TEST_F(CalcImpressOnLibreOffice, PictureOnEverySlideStoredOnceWithItsMaskLossless) {
  fx::MakeTransparentDeck(Host("C:\\docs\\soft.fodp"), 4, true);
  fx::SaveAs(Host("C:\\docs\\soft.fodp"), Host("C:\\out\\office.pdf"), "impress_pdf_Export");
  v->CreatePDFfromPowerPoint(std::string("C:\\out\\soft.pdf"), std::string("C:\\docs\\soft.fodp"),
                             int32_t(-1), int32_t(-1), true, std::string(), false, false,
                             std::string(), false);
  const auto office = ImageObjects(Host("C:\\out\\office.pdf"));
  const auto ours = ImageObjects(Host("C:\\out\\soft.pdf"));
  // Without this an unreadable office export would make the comparison of sizes pass with nothing
  // on both sides.
  ASSERT_FALSE(office.empty());
  // Equal numbers of objects mean that the picture is not stored again for each slide; a copy for
  // every slide would raise the count.
  EXPECT_EQ(ours.size(), office.size());
  int masks = 0;
  for (const auto& [object, encoding] : ours) {
    if (!object.starts_with("smask")) continue;
    ++masks;
    // JPEG is lossy and would change the values of the soft edge; any other encoding is accepted
    // here.
    EXPECT_NE(encoding, "jpeg") << object;
  }
  // The loop above checks nothing when there are no masks, so at least one is required.
  EXPECT_GT(masks, 0);
  // Gray pictures the office stored as JPEG stay JPEG, those with a soft mask too (the
  // deck's shadows), while gray images are stored losslessly for the masks' sake.
  const auto grayJpegs = [](const std::map<std::string, std::string>& objects) {
    int n = 0;
    for (const auto& [object, encoding] : objects)
      n += object.starts_with("image gray") && encoding == "jpeg" ? 1 : 0;
    return n;
  };
  // Makes the next comparison meaningful, since 0 equal to 0 would also hold if the deck had no
  // gray JPEG pictures.
  EXPECT_GT(grayJpegs(office), 0);
  EXPECT_EQ(grayJpegs(ours), grayJpegs(office)) << ::testing::PrintToString(ours);
  EXPECT_EQ(fx::PdfText(Host("C:\\out\\soft.pdf")), fx::PdfText(Host("C:\\out\\office.pdf")));

  // The same PostScript distilled with security: the PDF rewritten stays encrypted.
  v->CreatePSfromPowerPoint(std::string("C:\\out\\soft.ps"), std::string("C:\\docs\\soft.fodp"),
                            int32_t(-1), int32_t(-1), true, std::string());
  // Written as PostScript, in the form the Distiller reads its settings. The file is closed at the
  // end of this statement, before the conversion that names it.
  std::ofstream(Host("C:\\docs\\secure.joboptions"))
      << "<< /OwnerPassword (own) /UserPassword (usr) >> setdistillerparams\n";
  v->CreatePDFfromPS(std::string("C:\\out\\secure.pdf"), std::string("C:\\out\\soft.ps"),
                     std::string(), false, false, std::string("C:\\docs\\secure.joboptions"), true);
  const std::string secure = Host("C:\\out\\secure.pdf");
  // With this option qpdf answers by its exit status alone, and 0 means that the file is
  // encrypted.
  EXPECT_EQ(std::system(("qpdf --is-encrypted " + Quote(secure)).c_str()), 0);
  // Opening with the user password and checking the structure shows that the rewritten file is
  // readable as well as encrypted.
  EXPECT_EQ(std::system(("qpdf --check --password=usr " + Quote(secure) + " >/dev/null").c_str()),
            0);
  // The count of stored pictures must hold in the encrypted file too, so the rewriting neither
  // copies nor drops any.
  EXPECT_EQ(ImageObjects(secure, "usr").size(), office.size());
}

TEST_F(CalcImpressOnLibreOffice, BadSlideRangesFailCleanlyAndTheNextCallSucceeds) {
  std::ofstream(Host("C:\\out\\bad.pdf")) << "old";
  // Well-formed XML but no presentation, so the failure comes from loading the document and not
  // from the slide range.
  std::ofstream(Host("C:\\docs\\not-a-show.fodp")) << "<nothing/>";
  struct Case {
    const char* name;
    // Measured against ten slides: 12 to 14 lies wholly outside, 8 to 11 only by its end, 6 to 3
    // runs backwards, and 0 is below the first slide. None of them is cut down to the slides that
    // exist.
    int32_t from, to;
  } cases[] = {
      {"beyond the end", 12, 14}, {"end beyond", 8, 11}, {"start above end", 6, 3}, {"zero", 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::AutomationError e = ErrorFrom([&] { PowerPoint("C:\\out\\bad.pdf", c.from, c.to); });
    EXPECT_EQ(e.number(), -2147024809) << e.description();
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(fx::Output("cat " + Quote(Host("C:\\out\\bad.pdf"))), "old");
  }
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromPowerPoint(std::string("C:\\out\\bad.pdf"),
                               std::string("C:\\docs\\not-a-show.fodp"), int32_t(-1), int32_t(-1),
                               true, std::string(), false, false, std::string(), false);
  });
  // Only the fact of an error is required here, not its number.
  EXPECT_NE(e.number(), 0);
  // A range of one slide at the very end is the last valid one; it must still work after five
  // failed calls.
  PowerPoint("C:\\out\\after.pdf", 10, 10);
  EXPECT_EQ(fx::PdfPages(Host("C:\\out\\after.pdf")), 1);
}

TEST_F(CalcImpressOnLibreOffice, DistillerPrinterWithKeyrelay) {
  Sheet s;
  // Kept in a Sheet so that the failing call further down asks for the same worksheet as the one
  // that succeeds here.
  s.worksheet = Variant("Beta");
  v->CreatePDFfromExcel2(std::string("C:\\out\\sheet.pdf"), std::string("C:\\docs\\book.xlsx"),
                         s.worksheet, std::string("A1:C3"), std::string(), std::string(), false,
                         false, std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                         0.0, 0.0, 0.0, int32_t(1), std::string(), true);
  EXPECT_TRUE(Has(fx::PdfText(Host("C:\\out\\sheet.pdf")), "S2R3C3"));
  // The list form through the printer: one part PDF per sheet, merged in list order.
  Variant sheets(plat::VArray(0, {Variant("Gamma"), Variant("Alpha")}));
  // The ranges differ so that each page can be told apart: S3R2C2 is the last cell of A1:B2 on
  // Gamma, and S1R6C6 that of E5:F6 on Alpha.
  Variant ranges(plat::VArray(0, {Variant("A1:B2"), Variant("E5:F6")}));
  Variant landscape(plat::VArray(0, {Variant(true), Variant(false)}));
  v->CreatePDFfromMultiExcel2(
      std::string("C:\\out\\sheets.pdf"), std::string("C:\\docs\\book.xlsx"), sheets, ranges,
      std::string(), std::string(), false, landscape, std::string(), int32_t(1), std::string(),
      int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, Variant::Missing(), std::string(), true);
  const std::string merged = Host("C:\\out\\sheets.pdf");
  ASSERT_EQ(fx::PdfPages(merged), 2);
  EXPECT_TRUE(Has(PageText(merged, 1), "S3R2C2"));
  EXPECT_TRUE(Has(PageText(merged, 2), "S1R6C6"));
  // The two items ask for different orientations, and each page must keep its own after the merge.
  EXPECT_GT(PageSize(merged, 1).first, PageSize(merged, 1).second);
  EXPECT_LT(PageSize(merged, 2).first, PageSize(merged, 2).second);
  // The part files of the list form are gone once they are merged into the target.
  EXPECT_TRUE(fs::is_empty(Host("C:\\tmp")));
  v->CreatePDFfromPowerPoint2(std::string("C:\\out\\slides.pdf"),
                              std::string("C:\\docs\\show.fodp"), int32_t(2), int32_t(3), true,
                              std::string(), true);
  EXPECT_EQ(fx::PdfPages(Host("C:\\out\\slides.pdf")), 2);
  EXPECT_TRUE(Has(fx::PdfText(Host("C:\\out\\slides.pdf")), "SLIDE-03"));

  // A printer that is not installed: an error naming it, the earlier PDF kept as it was.
  const std::string missing = "Office Printer 9";
  // Both files are read before the failing calls, so the comparisons afterwards cover every byte.
  const std::string sheet = plat::FileText(Host("C:\\out\\sheet.pdf"));
  const std::string slides = plat::FileText(Host("C:\\out\\slides.pdf"));
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromExcel2(std::string("C:\\out\\sheet.pdf"), std::string("C:\\docs\\book.xlsx"),
                           s.worksheet, std::string("A1:C3"), std::string(), std::string(), false,
                           false, std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0,
                           0.0, 0.0, 0.0, 0.0, int32_t(1), missing, true);
  });
  EXPECT_NE(e.description().find(missing), std::string::npos) << e.description();
  EXPECT_EQ(plat::FileText(Host("C:\\out\\sheet.pdf")), sheet);
  e = ErrorFrom([&] {
    v->CreatePDFfromPowerPoint2(std::string("C:\\out\\slides.pdf"),
                                std::string("C:\\docs\\show.fodp"), int32_t(2), int32_t(3), true,
                                missing, true);
  });
  EXPECT_NE(e.description().find(missing), std::string::npos) << e.description();
  EXPECT_EQ(plat::FileText(Host("C:\\out\\slides.pdf")), slides);
}

// A conversion that fails on the way through the printer, the list forms' parts or the
// Distiller keeps the earlier target byte for byte and sound; one that succeeds replaces it.
TEST_F(CalcImpressOnLibreOffice, AFailedConversionKeepsTheEarlierTargetAndAGoodOneReplacesIt) {
  // The first four bytes are the signature of a zip archive, so the file looks like an xlsx to a
  // check of its beginning and fails only when the archive is opened.
  std::ofstream(Host("C:\\docs\\broken.xlsx")) << "PK\x03\x04 not really a zip";
  std::ofstream(Host("C:\\docs\\not-a-show.fodp")) << "<nothing/>";
  // Every case and every good call writes to this one path, so each is tried against an existing
  // file.
  const std::string target = "C:\\out\\kept.pdf";
  // The sheet is fixed to Beta and only the workbook varies, so the same helper serves the damaged
  // file and the good one.
  auto sheetToPrinter = [&](const std::string& book) {
    v->CreatePDFfromExcel2(target, book, Variant("Beta"), std::string("A1:C3"), std::string(),
                           std::string(), false, false, std::string(), int32_t(1), std::string(),
                           int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, int32_t(1), std::string(),
                           true);
  };
  // The first item, Alpha, is valid in every call. A bad second name therefore fails when one part
  // already exists. "printer" chooses between parts made as PDF and parts made as PostScript.
  auto sheets = [&](bool printer, const Variant& second) {
    Variant names(plat::VArray(0, {Variant("Alpha"), second}));
    Variant ranges(plat::VArray(0, {Variant("A1:B2"), Variant("A1:B2")}));
    Variant landscape(plat::VArray(0, {Variant(false), Variant(false)}));
    if (printer)
      v->CreatePDFfromMultiExcel2(target, std::string("C:\\docs\\book.xlsx"), names, ranges,
                                  std::string(), std::string(), false, landscape, std::string(),
                                  int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0,
                                  0.0, Variant::Missing(), std::string(), true);
    else
      v->CreatePDFfromMultiExcel(target, std::string("C:\\docs\\book.xlsx"), names, ranges,
                                 std::string(), std::string(), false, landscape, std::string(),
                                 int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0,
                                 0.0, Variant::Missing(), std::string(), false, false, false);
  };
  auto slidesToPrinter = [&](const std::string& show) {
    v->CreatePDFfromPowerPoint2(target, show, int32_t(2), int32_t(3), true, std::string(), true);
  };
  auto killOffice = [] {
    // A negative number signals the whole process group, so the processes that the office started
    // end with it. SIGKILL cannot be caught, which leaves the office no chance to finish or tidy
    // up.
    for (const int64_t pid : plat::office::OfficeProcessIds())
      kill(-static_cast<pid_t>(pid), SIGKILL);
  };
  // "atPause" runs in the middle of the call, at one of the converter's pauses; cases that fail by
  // their input alone have none.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::function<void()> atPause;
  } cases[] = {
      {"damaged workbook, PDF printer", [&] { sheetToPrinter("C:\\docs\\broken.xlsx"); }, nullptr},
      {"damaged presentation, PDF printer", [&] { slidesToPrinter("C:\\docs\\not-a-show.fodp"); },
       nullptr},
      {"missing second sheet, PDF parts", [&] { sheets(true, Variant("Nope")); }, nullptr},
      {"missing second sheet, PostScript parts", [&] { sheets(false, Variant("Nope")); }, nullptr},
      {"office killed, distilled", [&] { Excel(target, "C:\\docs\\book.xlsx", Sheet{}); },
       killOffice},
      {"office killed, PostScript parts", [&] { sheets(false, Variant("Beta")); }, killOffice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a sound PDF put in place anew, so damage done by one case cannot hide
    // in the next.
    fs::copy_file(kShippedPdf, Host(target), fs::copy_options::overwrite_existing);
    // The hook is called for each pause on the virtual clock with its length. The pause of exactly
    // 2000 ms is the moment at which the office is killed. The captured case is an element of the
    // array, which outlives the loop.
    clock.OnSleep([&c](uint32_t ms) {
      if (ms == 2000 && c.atPause) c.atPause();
      // Short waits are really slept, which gives other threads and processes time to get on;
      // longer ones cost the test no time.
      if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    ExpectFailsAndKeeps(c.call, target);
  }
  // Replaces the hook of the last case, which would otherwise kill the office during the
  // conversions below that have to succeed.
  clock.OnSleep([](uint32_t ms) {
    if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  struct Good {
    const char* name;
    std::function<void()> call;
    // A text that only the new conversion puts there, such as S2R3C3 for Beta; it shows that the
    // target was replaced and not just left intact.
    const char* text;
  } goods[] = {
      {"sheet, distilled", [&] { Excel(target, "C:\\docs\\book.xlsx", Sheet{}); }, "S1R3C3"},
      {"sheet, PDF printer", [&] { sheetToPrinter("C:\\docs\\book.xlsx"); }, "S2R3C3"},
      {"sheets, PDF parts", [&] { sheets(true, Variant("Beta")); }, "S2R2C2"},
      {"slides, PDF printer", [&] { slidesToPrinter("C:\\docs\\show.fodp"); }, "SLIDE-03"},
  };
  for (const Good& g : goods) {
    SCOPED_TRACE(g.name);
    fs::copy_file(kShippedPdf, Host(target), fs::copy_options::overwrite_existing);
    g.call();
    // The file must be a sound PDF as well as hold the new text, so a target written only in part
    // does not pass.
    EXPECT_TRUE(QpdfChecks(Host(target)));
    EXPECT_TRUE(Has(fx::PdfText(Host(target)), g.text));
    // Nothing may be left beside the target in its folder once it has been replaced.
    EXPECT_EQ(LeftAside("C:\\out"), std::vector<std::string>());
  }
}

// A workbook of three sheets on one page style (no style of their own: the office's default
// one), "Sheet1", "Sheet2" and "It's", written as the spreadsheet's flat XML. Sheet1's cells
// link to "#sheet2.A1" (the name in other case) and "#'It''s'.A1" (a quoted name with its
// quote doubled).
std::string ThreeSheetsOfOneStyle() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>)";
  // One text cell. The body is inserted unescaped because it may itself be markup, namely the
  // result of "link".
  auto cell = [](const std::string& body) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + body +
           "</text:p></table:table-cell>";
  };
  auto link = [](const std::string& to, const std::string& text) {
    return "<text:a xlink:type=\"simple\" xlink:href=\"" + to + "\">" + text + "</text:a>";
  };
  const std::pair<const char*, const char*> sheets[] = {
      {"Sheet1", "First"}, {"Sheet2", "Second"}, {"It&apos;s", "Third"}};
  for (const auto& [name, word] : sheets) {
    xml += std::string("<table:table table:name=\"") + name + "\"><table:table-row>" +
           cell(std::string(word) + "Sheet") + "</table:table-row>";
    // Compared as a string, since comparing the bare pointers would not compare the names. Only
    // this sheet gets rows 2 and 3, one link in each.
    if (std::string(name) == "Sheet1")
      xml += "<table:table-row>" + cell(link("#sheet2.A1", "ToSecond")) + "</table:table-row>" +
             "<table:table-row>" + cell(link("#&apos;It&apos;&apos;s&apos;.A1", "ToThird")) +
             "</table:table-row>";
    xml += "</table:table>";
  }
  return xml + "</office:spreadsheet></office:body></office:document>\n";
}

// The list form on three sheets of one page style: each prints the first page number its
// item gives, also when a later item returns to an earlier value (1, 7, 1), and Sheet1's links
// lead to the pages of the sheets they name, whatever the case of the name, quotes doubled.
TEST_F(CalcImpressOnLibreOffice, SheetsOfOneStyleKeepTheirOwnFirstPageAndLinks) {
  // The workbook is written as a flat XML file, so it needs no packing and the test controls every
  // style and link in it.
  std::ofstream(Host("C:\\docs\\three.fods"), std::ios::binary) << ThreeSheetsOfOneStyle();
  Variant sheets(plat::VArray(0, {Variant("Sheet1"), Variant("Sheet2"), Variant("It's")}));
  // Sheet1 needs three rows: its word in A1 and the two links in A2 and A3. The other sheets have
  // a single cell.
  Variant ranges(plat::VArray(0, {Variant("A1:A3"), Variant("A1"), Variant("A1")}));
  Variant landscape(plat::VArray(0, {Variant(false), Variant(false), Variant(false)}));
  // One first page number for each item. The return to 1 after 7 matters because the sheets share
  // a page style, so a number set for one item could stay in force for the next.
  Variant first(plat::VArray(0, {Variant(int32_t(1)), Variant(int32_t(7)), Variant(int32_t(1))}));
  v->CreatePDFfromMultiExcel(std::string("C:\\out\\three.pdf"), std::string("C:\\docs\\three.fods"),
                             sheets, ranges, std::string(), std::string(), false, landscape,
                             std::string("Page &P"), int32_t(1), std::string(), int32_t(0), 0.0,
                             0.0, 0.0, 0.0, 0.0, 0.0, first, std::string(), false, false, false);
  const std::string pdf = Host("C:\\out\\three.pdf");
  ASSERT_EQ(fx::PdfPages(pdf), 3);
  const char* want[] = {"Page 1", "Page 7", "Page 1"};
  // Page p belongs to item p of the list, hence want[p - 1]; the middle page must show "Page 7"
  // although it is the second of the file.
  for (int p = 1; p <= 3; ++p)
    EXPECT_TRUE(Has(PageText(pdf, p), want[p - 1])) << "page " << p << ": " << PageText(pdf, p);
  // Link targets are places in the finished file, not printed numbers: Sheet2 is reached as page 2
  // although its header says 7.
  EXPECT_EQ(fx::LinkTargets(pdf),
            (std::vector<std::string>{"page 1 -> page 2", "page 1 -> page 3"}));
}

}  // namespace
}  // namespace corvane
