// The text-file, diagram, drawing, report-engine and database-report converters end to end:
// a root made by setup with the office, Distiller and Acrobat servers, the printers, keyrelay
// and Notepad; a text file written here, a diagram (.vsdx) and DXF drawings made by
// make_drawings.py at test time; results read with poppler's tools. The pauses run on the
// virtual clock; short ones pass in real time so that the printers can work.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "automation/testing/error_of.h"
#include "office/office_pool.h"
#include "office_fixtures.h"
#include "office_root.h"
#include "print/printers.h"
#include "setup.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = office_fixtures;
using plat::testing::ErrorFrom;

// Fixture for the converter tests below. It adds to OfficeRoot the folders they work in, a maker
// of drawings and a switch of the Acrobat version; the tests call the converters on v, which
// UseAcrobatVersion replaces with a new object.
class MoreConverters : public testing::OfficeRoot {
 protected:
  // The root has to stand before settings and folders can be put into it, so the base runs first.
  // A failed ASSERT in the base returns only from the base's own function, hence the check for a
  // fatal failure before going on.
  void SetUp() override {
    OfficeRoot::SetUp();
    if (HasFatalFailure()) return;
    plat::SetRootSetting("corvane", "file_wait_s", std::string("120"));
    for (const char* d : {"C:\\in", "C:\\tmp"})
      fs::create_directories(Host(d));
  }
  // Runs the script through the shell and asserts exit code 0. The path stands in single quotes,
  // so it may hold spaces but no single quote. The ASSERT leaves only this helper: a test that
  // calls it goes on, already marked as failed.
  static void MakeDrawing(const std::string& kind, const std::string& path, bool empty = false) {
    ASSERT_EQ(std::system(("/usr/bin/python3 '" MAKE_DRAWINGS_SCRIPT "' " + kind + " '" +
                           Host(path) + "'" + (empty ? " --empty" : ""))
                              .c_str()),
              0);
  }
  // Chooses the printer road for the conversions that follow: the tests use "5.0" for the
  // PDFWriter road and "6.0" for the Distiller printer. Call it before the conversion it is meant
  // for.
  void UseAcrobatVersion(const std::string& version) {
    plat::RegWriteString(plat::kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion",
                         "", version);
    // The new object is made after the registry holds the version, so nothing is carried over from
    // an object made under another one. The temp folder was set on the former object and has to be
    // set again.
    v = std::make_unique<Vornelle>();
    v->put_TempFilePath("C:\\tmp");
  }
};

TEST_F(MoreConverters, TextFileThroughNotepadGivesItsPagesAndText) {
  // 300 lines of UTF-8 with tabs, é and ß: five pages of 60 lines.
  {
    // The stream lives in a block of its own so that it is flushed and closed before the converter
    // opens the file.
    std::ofstream out(Host("C:\\in\\long notes.txt"), std::ios::binary);
    for (int i = 1; i <= 300; ++i)
      out << "Zeile " << i << "\tcafé\tStraße " << i * 7 << "\r\n";
  }
  // Taken before the call, to show afterwards that the conversion leaves the user's default
  // printer as it found it.
  const std::string before = plat::print::DefaultPrinterName();
  v->CreatePDFfromTextFile3(std::string("C:\\out\\notes.pdf"),
                            std::string("C:\\in\\long notes.txt"), std::string(), false);
  const std::string pdf = Host("C:\\out\\notes.pdf");
  EXPECT_EQ(fx::PdfPages(pdf), 5);
  EXPECT_EQ(plat::print::DefaultPrinterName(), before);
  const std::string text = fx::PdfText(pdf, true);
  // The samples are the first and last line of page one, the first of page two and the last two of
  // the document, where a wrong page break or a cut end would lose text.
  for (int i : {1, 60, 61, 299, 300}) {
    const std::regex line("Zeile " + std::to_string(i) + " +café +Straße " + std::to_string(i * 7) +
                          "\\n");
    EXPECT_TRUE(std::regex_search(text, line)) << i << "\n" << text.substr(0, 400);
  }
  // Line 61 opens the second page.
  const std::string second = fx::Output("pdftotext -f 2 -l 2 '" + pdf + "' - 2>/dev/null");
  EXPECT_EQ(second.rfind("Zeile 61", 0), 0u) << second.substr(0, 100);
}

TEST_F(MoreConverters, TextFilesOfOtherEncodingsAndEmptyOnes) {
  // The input is a std::string because UTF-16 text holds zero bytes. That row gives its length,
  // 10: two bytes of mark and four characters of two bytes each; without it the text would end at
  // the first zero. In the form feed row each feed starts a page, also the one at the end, so two
  // feeds make three pages.
  struct Case {
    const char* name;
    std::string bytes;
    int pages;
    const char* text;
  } cases[] = {
      {"latin-1",
       "Gr\xFC\xDF"
       "e\r\n",
       1, "Grüße"},
      {"utf-16 with mark",
       std::string("\xFF\xFE"
                   "K\0\xF6\0l\0n\0",
                   10),
       1, "Köln"},
      {"form feeds", "one\fthree\f", 3, "three"},
      {"empty", "", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream closes at the end of this statement, before the conversion reads the
    // file. Source and target keep their names from row to row, so each conversion also has to
    // replace the PDF of the row before.
    std::ofstream(Host("C:\\in\\t.txt"), std::ios::binary) << c.bytes;
    v->CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\t.txt"),
                              std::string(), false);
    EXPECT_EQ(fx::PdfPages(Host("C:\\out\\t.pdf")), c.pages);
    EXPECT_NE(fx::PdfText(Host("C:\\out\\t.pdf")).find(c.text), std::string::npos);
  }
}

TEST_F(MoreConverters, TextFileLaidOutByTheWordProcessor) {
  {
    // The lines end in a bare line feed here, unlike the CR LF of the Notepad test.
    std::ofstream out(Host("C:\\in\\plain.txt"), std::ios::binary);
    for (int i = 1; i <= 40; ++i)
      out << "Eintrag " << i << " Größe café\n";
  }
  // Landscape, a font of its own, bold, 14 pt, red, page numbers right in the footer, wide
  // margins: distilled.
  bool firstPage = true;
  // The font name is given with a space at each end; the check of the embedded fonts below passes
  // only if the padded name still finds the font, in its bold face.
  v->CreatePDFfromTextFile(std::string("C:\\out\\laid.pdf"), std::string("C:\\in\\plain.txt"), true,
                           std::string(" DejaVu Sans Mono "), true, int16_t(14), int32_t(255),
                           false, false, true, false, int32_t(2), 72.0f, 72.0f, 72.0f, 72.0f,
                           firstPage, std::string(), false, false, std::string(), false);
  const std::string pdf = Host("C:\\out\\laid.pdf");
  const std::string text = fx::PdfText(pdf);
  EXPECT_NE(text.find("Eintrag 40 Größe café"), std::string::npos) << text.substr(0, 300);
  // A4 turned, to the hundredth of a point as the office lays it out.
  EXPECT_EQ(fx::PdfPageSize(pdf).rfind("841.89 x 595.3", 0), 0u) << fx::PdfPageSize(pdf);
  // Only a lower bound, since the exact count hangs on the font's line spacing. Forty lines of 14
  // pt take 560 points before any leading, and the turned page is 595 points high with the margins
  // still to come off, so one page cannot hold them.
  EXPECT_GE(fx::PdfPages(pdf), 2);
  EXPECT_NE(fx::Output("pdffonts '" + pdf + "'").find("DejaVuSansMono-Bold"), std::string::npos);
  // The same as PostScript only.
  v->CreatePSfromTextFile(std::string("C:\\out\\laid.ps"), std::string("C:\\in\\plain.txt"), false,
                          std::string(), false, int16_t(8), int32_t(0), false, false, false, false,
                          int32_t(1), 0.0f, 0.0f, 0.0f, 0.0f, firstPage, std::string());
  std::ifstream ps(Host("C:\\out\\laid.ps"), std::ios::binary);
  // Filled with zeros first: if the file is missing or shorter than four bytes, the comparison
  // fails instead of reading stale text.
  std::string head(4, '\0');
  ps.read(head.data(), 4);
  EXPECT_EQ(head, "%!PS");
  // Checked after both conversions, so it covers the intermediate files of the distilled one as
  // well as those of the PostScript one.
  EXPECT_TRUE(fs::is_empty(Host("C:\\tmp")));
}

TEST_F(MoreConverters, DiagramThroughTheDistillerPrinter) {
  MakeDrawing("vsdx", "C:\\in\\plan.vsdx");
  std::string printer;
  // The printer is passed as a variable because the call writes back the name of the one it used;
  // it goes in empty and comes out as "Adobe PDF".
  v->CreatePDFfromVisio(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.vsdx"), printer,
                        true);
  EXPECT_EQ(printer, "Adobe PDF");
  const std::string text = fx::PdfText(Host("C:\\out\\plan.pdf"));
  EXPECT_NE(text.find("Alpha Node"), std::string::npos) << text;
  EXPECT_NE(text.find("Beta Node"), std::string::npos) << text;
  // A damaged diagram fails through the failure path.
  std::ofstream(Host("C:\\in\\bad.vsd"), std::ios::binary) << "not a diagram at all";
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromVisio(std::string("C:\\out\\bad.pdf"), std::string("C:\\in\\bad.vsd"),
                          std::string(), false);
  });
  // The message has to name the source, so that a caller converting many files can tell which one
  // failed.
  EXPECT_NE(e.description().find("bad.vsd"), std::string::npos) << e.description();
  EXPECT_FALSE(fs::exists(Host("C:\\out\\bad.pdf")));
}

TEST_F(MoreConverters, DxfDrawingOnBothPrinterRoads) {
  // The drawing carries two labels, "Gamma Wall" and "Delta Door", which the checks look for in
  // the plotted text.
  MakeDrawing("dxf", "C:\\in\\plan.dxf");
  // Acrobat 6: the Distiller printer with keyrelay's save row; the layout by name.
  v->CreatePDFfromAutoCAD(std::string("C:\\out\\a.pdf"), std::string("C:\\in\\plan.dxf"),
                          plat::Variant("model"), std::string("Acrobat PDFWriter"), false);
  std::string text = fx::PdfText(Host("C:\\out\\a.pdf"));
  EXPECT_NE(text.find("Gamma Wall"), std::string::npos) << text;
  EXPECT_NE(text.find("Delta Door"), std::string::npos) << text;
  // Several layouts by number and name: a part each, merged.
  plat::Variant layouts(plat::VArray(
      0, std::vector<plat::Variant>{plat::Variant(int16_t(0)), plat::Variant("Model")}));
  // The array mixes a number and a name, and each entry becomes a part of one page, so two entries
  // give two pages. The name is written "Model" here and "model" in the call above: both spellings
  // have to find the layout.
  v->CreatePDFfromMultiAutoCAD(std::string("C:\\out\\m.pdf"), std::string("C:\\in\\plan.dxf"),
                               layouts, std::string("Acrobat PDFWriter"), false);
  EXPECT_EQ(fx::PdfPages(Host("C:\\out\\m.pdf")), 2);
  EXPECT_TRUE(fs::is_empty(Host("C:\\tmp")));
  // Acrobat 5: the PDFWriter printer, its output named in the registry.
  UseAcrobatVersion("5.0");
  // This goes to the object made by UseAcrobatVersion just above, with the same printer name as
  // before; the version alone changes the road.
  v->CreatePDFfromAutoCAD(std::string("C:\\out\\w.pdf"), std::string("C:\\in\\plan.dxf"),
                          plat::Variant(int16_t(0)), std::string("Acrobat PDFWriter"), false);
  text = fx::PdfText(Host("C:\\out\\w.pdf"));
  EXPECT_NE(text.find("Gamma Wall"), std::string::npos) << text;
}

TEST_F(MoreConverters, DrawingsThatCannotBePlotted) {
  MakeDrawing("dxf", "C:\\in\\plan.dxf");
  MakeDrawing("dxf", "C:\\in\\empty.dxf", true);
  // The file starts with the version tag of a DWG and goes on with zeros, so both its name and its
  // first bytes say DWG while it holds no drawing.
  std::ofstream(Host("C:\\in\\house.dwg"), std::ios::binary) << "AC1015" << std::string(64, '\0');
  // A DWG: a clear error, no target.
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromAutoCAD(std::string("C:\\out\\h.pdf"), std::string("C:\\in\\house.dwg"),
                            plat::Variant(int16_t(0)), std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_NE(e.description().find("DWG drawings cannot be read here"), std::string::npos)
      << e.description();
  EXPECT_FALSE(fs::exists(Host("C:\\out\\h.pdf")));
  // A layout the drawing does not have.
  e = ErrorFrom([&] {
    // The drawing itself is sound, so the error can only come from the layout, and its message has
    // to name the one asked for.
    v->CreatePDFfromAutoCAD(std::string("C:\\out\\x.pdf"), std::string("C:\\in\\plan.dxf"),
                            plat::Variant("Sheet 9"), std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_NE(e.description().find("Sheet 9"), std::string::npos) << e.description();
  // A drawing without entities: a blank page or a clear error, within the bounds.
  try {
    v->CreatePDFfromAutoCAD(std::string("C:\\out\\e.pdf"), std::string("C:\\in\\empty.dxf"),
                            plat::Variant(int16_t(0)), std::string("Acrobat PDFWriter"), false);
    // A failed EXPECT does not throw by default, so the catch below sees only an error of the
    // conversion, and a wrong page count still fails the test.
    EXPECT_EQ(fx::PdfPages(Host("C:\\out\\e.pdf")), 1);
  } catch (const plat::AutomationError& failed) {
    EXPECT_NE(failed.description().find("empty.dxf"), std::string::npos) << failed.description();
  }
}

// A printer name that is not installed ends the call with an error naming it; nothing goes
// to the default printer and the earlier target stays as it was.
TEST_F(MoreConverters, APrinterThatIsNotInstalledRaisesAndKeepsTheEarlierTarget) {
  MakeDrawing("vsdx", "C:\\in\\plan.vsdx");
  MakeDrawing("dxf", "C:\\in\\plan.dxf");
  std::ofstream(Host("C:\\in\\notes.txt")) << "a few notes\n";
  // A real PDF installed on the machine stands in as the earlier target; its bytes can be compared
  // later and its structure checked.
  const fs::path shipped = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
  const std::string target = "C:\\out\\kept.pdf";
  const std::string missing = "Office Printer 9";
  struct Case {
    const char* name;
    const char* version;
    std::function<void()> call;
  };
  // The lambdas capture by reference and look v up when they run. That matters, since
  // UseAcrobatVersion replaces v after this table is built; a pointer taken here would be left
  // dangling.
  const Case cases[] = {
      {"diagram", "6.0",
       [&] { v->CreatePDFfromVisio(target, std::string("C:\\in\\plan.vsdx"), missing, false); }},
      {"drawing on the PDFWriter road", "5.0",
       [&] {
         v->CreatePDFfromAutoCAD(target, std::string("C:\\in\\plan.dxf"), plat::Variant(int16_t(0)),
                                 missing, false);
       }},
      {"text file through Notepad", "6.0",
       [&] {
         v->CreatePDFfromTextFile3(target, std::string("C:\\in\\notes.txt"), missing, false);
       }},
  };
  const std::string defaultPrinter = plat::print::DefaultPrinterName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseAcrobatVersion(c.version);
    // Copied anew for each row, so that damage done by one row cannot hide or cause a failure in
    // the next.
    fs::copy_file(shipped, Host(target), fs::copy_options::overwrite_existing);
    plat::AutomationError e = ErrorFrom(c.call);
    EXPECT_NE(e.number(), 0);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_NE(e.description().find(missing), std::string::npos) << e.description();
    EXPECT_EQ(plat::print::DefaultPrinterName(), defaultPrinter);
    // cmp compares byte by byte and ends with 0 only for equal files, so even a rewrite with the
    // same pages would show.
    EXPECT_EQ(std::system(("cmp -s '" + shipped.string() + "' '" + Host(target) + "'").c_str()), 0);
    EXPECT_EQ(std::system(("qpdf --check '" + Host(target) + "' >/dev/null").c_str()), 0);
  }
}

// A photo given as a diagram or a drawing (a PNG of libjpeg-turbo's test pictures, under a
// diagram's, a drawing's or its own name) is refused with an error naming it, on every printer
// road; the earlier target stays as it was and nothing is left beside it.
TEST_F(MoreConverters, APhotoIsNoDiagramOrDrawing) {
  const fs::path photo = fs::path(PICTURES) / "vgl_5674_0098.png";
  // The same bytes go under three names, so a refusal has to come from the content and not from
  // the extension alone.
  for (const char* name : {"photo.vsd", "photo.dxf", "photo.png"})
    fs::copy_file(photo, Host(std::string("C:\\in\\") + name));
  const fs::path shipped = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
  const std::string target = "C:\\out\\kept.pdf";
  struct Case {
    const char* name;
    const char* version;
    const char* source;
    std::function<void(const std::string& source)> call;
  };
  // The source is a parameter here so that one lambda serves several rows of the table.
  auto visio = [&](const std::string& source) {
    v->CreatePDFfromVisio(target, source, std::string(), false);
  };
  auto autocad = [&](const std::string& source) {
    v->CreatePDFfromAutoCAD(target, source, plat::Variant(int16_t(0)),
                            std::string("Acrobat PDFWriter"), false);
  };
  const Case cases[] = {
      {"diagram named .vsd", "6.0", "C:\\in\\photo.vsd", visio},
      {"diagram named .png", "6.0", "C:\\in\\photo.png", visio},
      {"drawing named .dxf, Distiller printer", "6.0", "C:\\in\\photo.dxf", autocad},
      {"drawing named .png, Distiller printer", "6.0", "C:\\in\\photo.png", autocad},
      {"drawing named .dxf, PDFWriter", "5.0", "C:\\in\\photo.dxf", autocad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseAcrobatVersion(c.version);
    fs::copy_file(shipped, Host(target), fs::copy_options::overwrite_existing);
    plat::AutomationError e = ErrorFrom([&] { c.call(c.source); });
    EXPECT_NE(e.number(), 0);
    EXPECT_EQ(e.source(), "Corvane");
    // The full path as the caller gave it is expected, not just the file name.
    EXPECT_NE(e.description().find(c.source), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("is not a"), std::string::npos) << e.description();
    EXPECT_EQ(std::system(("cmp -s '" + shipped.string() + "' '" + Host(target) + "'").c_str()), 0);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(Host("C:\\out")))
      beside.push_back(entry.path().filename().string());
    // The listing needs no sorting, because only one entry may be there; a part or a renamed copy
    // left in the folder makes the lists differ.
    EXPECT_EQ(beside, std::vector<std::string>{"kept.pdf"});
  }
}

TEST_F(MoreConverters, ReportEngineAndDatabaseReportsHaveNoEngineHere) {
  // The sources exist, though with dummy content, so the calls do not fail merely because a file
  // is missing.
  std::ofstream(Host("C:\\in\\sales.rpt"), std::ios::binary) << "report";
  std::ofstream(Host("C:\\in\\shop.mdb"), std::ios::binary) << "database";
  plat::Variant reports(plat::VArray(0, std::vector<plat::Variant>{plat::Variant("Sales")}));
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"report-engine report",
       [&] {
         v->CreatePDFfromCrystalReport(std::string("C:\\out\\r.pdf"),
                                       std::string("C:\\in\\sales.rpt"), std::string(), false);
       }},
      {"database report",
       [&] {
         v->CreatePDFfromAccessReport(
             std::string("C:\\out\\r.pdf"), std::string("C:\\in\\shop.mdb"), std::string("Sales"),
             std::string(), std::string(), std::string(), std::string("Acrobat PDFWriter"), false);
       }},
      {"database reports",
       [&] {
         v->CreatePDFfromMultiAccessReport(std::string("C:\\out\\r.pdf"),
                                           std::string("C:\\in\\shop.mdb"), reports, std::string(),
                                           std::string("Acrobat PDFWriter"), false);
       }},
  };
  for (const auto& row : calls) {
    SCOPED_TRACE(row.name);
    plat::AutomationError e = ErrorFrom(row.call);
    // 429 is the automation error for a component that cannot create its object, which is how a
    // missing engine shows itself to a client.
    EXPECT_EQ(e.number(), 429);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_FALSE(fs::exists(Host("C:\\out\\r.pdf")));
  }
}

// A conversion of a diagram, a drawing or a text file through Notepad that fails keeps the
// earlier target byte for byte and sound; one that succeeds replaces it, with nothing left
// beside it.
TEST_F(MoreConverters, AFailedConversionKeepsTheEarlierTargetAndAGoodOneReplacesIt) {
  MakeDrawing("vsdx", "C:\\in\\plan.vsdx");
  MakeDrawing("dxf", "C:\\in\\plan.dxf");
  std::ofstream(Host("C:\\in\\bad.vsd"), std::ios::binary) << "not a diagram at all";
  std::ofstream(Host("C:\\in\\notes.txt")) << "Kept notes\n";
  const std::string target = "C:\\out\\kept.pdf";
  // The lambdas below share one target and vary only what makes the call fail or succeed, so a
  // good and a bad call differ in a single argument.
  auto diagram = [&](const std::string& source) {
    v->CreatePDFfromVisio(target, source, std::string(), true);
  };
  auto drawing = [&](const plat::Variant& layout) {
    v->CreatePDFfromAutoCAD(target, std::string("C:\\in\\plan.dxf"), layout,
                            std::string("Acrobat PDFWriter"), true);
  };
  auto notepad = [&] {
    v->CreatePDFfromTextFile3(target, std::string("C:\\in\\notes.txt"), std::string(), true);
  };
  // The rows fail for different reasons: content that cannot be read, a layout not in a sound
  // drawing, and a source that was never written.
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"damaged diagram", [&] { diagram("C:\\in\\bad.vsd"); }},
      {"layout the drawing does not have", [&] { drawing(plat::Variant("Sheet 9")); }},
      {"diagram that is gone", [&] { diagram("C:\\in\\gone.vsdx"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(kShippedPdf, Host(target), fs::copy_options::overwrite_existing);
    ExpectFailsAndKeeps(c.call, target);
  }
  // Each text comes from the row's own source, so finding it shows that the target is the new
  // result and not the PDF copied there before the call.
  struct Good {
    const char* name;
    std::function<void()> call;
    const char* text;
  } goods[] = {
      {"diagram", [&] { diagram("C:\\in\\plan.vsdx"); }, "Alpha Node"},
      {"drawing", [&] { drawing(plat::Variant("Model")); }, "Gamma Wall"},
      {"text file through Notepad", notepad, "Kept notes"},
  };
  for (const Good& g : goods) {
    SCOPED_TRACE(g.name);
    // The earlier PDF is put in place first, so success here means replacing an existing file and
    // not just creating one.
    fs::copy_file(kShippedPdf, Host(target), fs::copy_options::overwrite_existing);
    g.call();
    EXPECT_TRUE(QpdfChecks(Host(target)));
    EXPECT_NE(fx::PdfText(Host(target)).find(g.text), std::string::npos);
    EXPECT_EQ(LeftAside("C:\\out"), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace corvane
