// "Excel.Application" through the class registry on real LibreOffice: the page setup of
// worksheets that share one page style, set through several PageSetup objects in turn; the
// margins as the printed page shows them; a range's address. Printed pages are checked with
// Ghostscript, pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "office_fixtures.h"
#include "office_servers_test.h"
#include "win/path.h"

namespace {

namespace fx = office_fixtures;
using plat::Variant;

// Two sheets in the flat OpenDocument XML; neither names a page style, so both print with
// the one default style. Cell (r, c) of sheet k holds "K<k>R<r>C<c>".
std::string TwoSheets() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>)";
  const char* names[] = {"Alpha", "Beta"};
  for (int k = 1; k <= 2; ++k) {
    xml += "<table:table table:name=\"" + std::string(names[k - 1]) + "\">";
    for (int r = 1; r <= 3; ++r) {
      xml += "<table:table-row>";
      for (int c = 1; c <= 3; ++c)
        xml += "<table:table-cell office:value-type=\"string\"><text:p>K" + std::to_string(k) +
               "R" + std::to_string(r) + "C" + std::to_string(c) + "</text:p></table:table-cell>";
      xml += "</table:table-row>";
    }
    xml += "</table:table>";
  }
  return xml + "</office:spreadsheet></office:body></office:document>\n";
}

// A word's box on a page, in points from the top left, as pdftotext -bbox gives it.
struct Box {
  double xMin = -1, yMin = -1;
};
Box WordBox(const std::string& pdf, const std::string& word) {
  const std::string html = fx::Output("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  std::smatch m;
  const std::regex box("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\"[^>]*>" + word + "</word>");
  if (!std::regex_search(html, m, box)) return {};
  return {std::stod(m[1]), std::stod(m[2])};
}

class ExcelApplication : public OfficeServersTest {
 protected:
  void SetUp() override {
    OfficeServersTest::SetUp();
    if (HasFatalFailure()) return;
    std::ofstream(plat::ResolvePath("C:\\docs\\two.fods")) << TwoSheets();
    excel = plat::CreateObject("Excel.Application");
    book = plat::Call(plat::Get(excel, "Workbooks"), "Open", {Variant("C:\\docs\\two.fods")})
               .ToObject();
  }
  void TearDown() override {
    if (excel) plat::Call(excel, "Quit");
  }
  plat::ObjectRef Sheet(const Variant& index) {
    return plat::Get(book, "Worksheets", {index}).ToObject();
  }
  // The range of a sheet printed to PostScript and distilled by Ghostscript: the PDF's path.
  std::string Print(const plat::ObjectRef& sheet, const std::string& range,
                    const std::string& name) {
    auto cells = plat::Get(sheet, "Range", {Variant(range)}).ToObject();
    const std::string ps = "C:\\docs\\" + name + ".ps";
    plat::Call(
        cells, "PrintOut",
        {plat::Named("PrintToFile", Variant(true)), plat::Named("PrToFileName", Variant(ps))});
    const std::string pdf = plat::ResolvePath("C:\\docs\\" + name + ".pdf").string();
    EXPECT_TRUE(fx::Distil(plat::ResolvePath(ps).string(), pdf));
    return pdf;
  }
  plat::ObjectRef excel, book;
};

// What one PageSetup object sets, another one of a sheet of the same style sees and may set
// back; a later setting through the first object must still reach the page style.
TEST_F(ExcelApplication, SheetsOfOnePageStyleShareItsSettingsWhicheverObjectSetsThem) {
  auto alpha = Sheet(Variant(int32_t(1)));
  auto beta = Sheet(Variant("BETA"));
  auto a = plat::Get(alpha, "PageSetup").ToObject();
  auto b = plat::Get(beta, "PageSetup").ToObject();

  plat::Put(a, "Orientation", Variant(int32_t(2)));
  EXPECT_EQ(plat::Get(b, "Orientation").ToLong(), 2);
  plat::Put(b, "Orientation", Variant(int32_t(1)));
  EXPECT_EQ(plat::Get(a, "Orientation").ToLong(), 1);
  plat::Put(a, "Orientation", Variant(int32_t(2)));
  EXPECT_EQ(plat::Get(b, "Orientation").ToLong(), 2);

  plat::Put(a, "PrintGridlines", Variant(true));
  plat::Put(b, "PrintGridlines", Variant(false));
  plat::Put(a, "PrintGridlines", Variant(true));
  EXPECT_TRUE(plat::Get(b, "PrintGridlines").ToBool());

  plat::Put(a, "FirstPageNumber", Variant(int32_t(7)));
  plat::Put(b, "FirstPageNumber", Variant(int32_t(-4105)));
  EXPECT_EQ(plat::Get(a, "FirstPageNumber").ToLong(), -4105);
  plat::Put(a, "FirstPageNumber", Variant(int32_t(7)));
  EXPECT_EQ(plat::Get(b, "FirstPageNumber").ToLong(), 7);

  plat::Put(a, "CenterHeader", Variant("Page &P"));
  const std::string pdf = Print(beta, "A1:B2", "beta");
  EXPECT_EQ(fx::PdfPages(pdf), 1);
  const std::string size = fx::PdfPageSize(pdf);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(size, m, std::regex(R"(([\d.]+) x ([\d.]+))"))) << size;
  EXPECT_GT(std::stod(m[1]), std::stod(m[2])) << size;  // landscape
  const std::string text = fx::PdfText(pdf);
  EXPECT_NE(text.find("Page 7"), std::string::npos) << text;
  EXPECT_NE(text.find("K2R2C2"), std::string::npos) << text;
  EXPECT_EQ(text.find("K2R3C"), std::string::npos) << text;
}

// The margins, set one by one with the header on: where the header and the first cell print,
// and what the margins read back as.
TEST_F(ExcelApplication, MarginsPlaceTheHeaderAndTheBodyAndReadBackAsSet) {
  auto alpha = Sheet(Variant("alpha"));
  auto setup = plat::Get(alpha, "PageSetup").ToObject();
  plat::Put(setup, "CenterHeader", Variant("HEADMARK"));
  const struct {
    const char* name;
    double points;
  } margins[] = {{"TopMargin", 144},  {"HeaderMargin", 36}, {"LeftMargin", 108},
                 {"RightMargin", 54}, {"BottomMargin", 90}, {"FooterMargin", 30},
                 {"LeftMargin", 108}};  // the same value again changes nothing
  for (const auto& margin : margins)
    plat::Put(setup, margin.name, Variant(margin.points));
  for (const auto& margin : margins)
    EXPECT_NEAR(plat::Get(setup, margin.name).ToDouble(), margin.points, 0.05) << margin.name;

  const std::string pdf = Print(alpha, "A1:C3", "alpha");
  const Box header = WordBox(pdf, "HEADMARK"), cell = WordBox(pdf, "K1R1C1");
  ASSERT_GE(header.yMin, 0) << fx::PdfText(pdf);
  ASSERT_GE(cell.yMin, 0) << fx::PdfText(pdf);
  EXPECT_GE(header.yMin, 36);
  EXPECT_LT(header.yMin, cell.yMin);
  EXPECT_GE(cell.yMin, 144);
  EXPECT_LT(cell.yMin, 170);
  EXPECT_GE(cell.xMin, 108);
  EXPECT_LT(cell.xMin, 130);
}

TEST_F(ExcelApplication, ARangeGivesItsAddressAsTheSpreadsheetWritesIt) {
  auto beta = Sheet(Variant(int32_t(2)));
  const struct {
    const char* name;
    std::vector<Variant> cells;
    const char* address;
  } cases[] = {
      {"one cell", {Variant("b3")}, "$B$3"},
      {"corners the other way round", {Variant("C9:A1")}, "$A$1:$C$9"},
      {"two cells", {Variant("B2"), Variant("AA10")}, "$B$2:$AA$10"},
  };
  for (const auto& c : cases) {
    auto range = plat::Get(beta, "Range", plat::Args(c.cells.begin(), c.cells.end())).ToObject();
    EXPECT_EQ(plat::Get(range, "Address").ToString(), c.address) << c.name;
  }
  EXPECT_EQ(plat::testing::ErrorOf([&] { plat::Get(beta, "Range", {Variant("nowhere!")}); }), 1004);
}

}  // namespace
