// The drawing and database-report converters against recording fakes of
// "AutoCAD.Application" and "Access.Application": the call tables on both roads of the
// printer choice by Acrobat version (PDFWriter with its registry preset, the Distiller
// printer with the save row and the wait), layouts and reports as the caller hands them,
// printer selection by device name, the multi-part road with gaps in the list, and the
// failure paths; without a fake, the database application is not registered and both
// members fail with the class error, leaving no target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "fake_converters.h"
#include "library_error.h"
#include "print/printers.h"
#include "printer_choice.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::Variant;
using plat::VArray;
using plat::VarType;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;

using testing::Normalized;

// A one-page PDF written by Ghostscript, the printers' output in these tests.
std::string OnePagePdf() {
  static std::string bytes = [] {
    const fs::path file = fs::temp_directory_path() / ("page-" + std::to_string(getpid()) + ".pdf");
    std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + file.string() +
                 " -c showpage </dev/null >/dev/null 2>&1")
                    .c_str());
    std::ifstream in(file, std::ios::binary);
    std::string data(std::istreambuf_iterator<char>(in), {});
    fs::remove(file);
    return data;
  }();
  return bytes;
}

// The page count pdfinfo gives.
int Pages(const std::string& pdf) {
  const std::string command = "pdfinfo '" + plat::ResolvePath(pdf).string() + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  char line[512];
  int pages = -1;
  while (fgets(line, sizeof line, p))
    if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
  pclose(p);
  return pages;
}

class DrawingDatabase : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  plat::ScopedClock scoped{clock};
  std::shared_ptr<plat::testing::CallLog> log = std::make_shared<plat::testing::CallLog>();
  std::vector<std::shared_ptr<RecordingFake>> keep;  // the registered fakes

  void SetUp() override {
    plat::EnsureRootLayout();
    for (const char* d : {"C:\\in", "C:\\out", "C:\\tmp"})
      plat::MkDir(d);
    std::ofstream(plat::ResolvePath("C:\\in\\plan.dxf")) << "0\nEOF\n";
    std::ofstream(plat::ResolvePath("C:\\in\\shop.mdb")) << "db";
    plat::RegWriteString(plat::kHkeyLocalMachine,
                         "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName", "", "Adobe PDF");
    plat::RegCreatePath(plat::kHkeyCurrentUser, kPdfWriterKey);
    // Acrobat merges the parts.
    ASSERT_EQ(plat::RegisterServerLibrary(ACROBAT_SERVER, false), plat::kSOk);
    // keyrelay, answering nothing.
    testing::PlaceSilentKeyrelay();
    // The two printers the roads choose are installed (the drawing application plots on them).
    testing::InstallPrinters({"Adobe PDF", "Acrobat PDFWriter"});
  }
  void Version(const std::string& version) {
    plat::RegWriteString(plat::kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion",
                         "", version);
  }
  std::string Preset() {
    return plat::RegReadString(plat::kHkeyCurrentUser, kPdfWriterKey, "PDFFilename").value_or("-");
  }
  std::unique_ptr<Vornelle> NewVornelle() {
    auto v = std::make_unique<Vornelle>();
    v->put_TempFilePath("C:\\tmp");
    return v;
  }
  // A print on the PDFWriter printer: it writes the file the preset names.
  std::function<Variant(plat::Args&)> Prints() {
    return [this](plat::Args&) {
      std::ofstream(plat::ResolvePath(Preset()), std::ios::binary) << OnePagePdf();
      return Variant();
    };
  }

  // AutoCAD whose plot writes the preset file (the PDFWriter printer) when `writes`.
  std::shared_ptr<RecordingFake> AutoCad(bool writes = true, bool noLayout = false,
                                         bool closeFails = false) {
    auto acad = RecordingFake::Create("Acad", log);
    auto doc = acad->Child("Application", "App")
                   ->Child("Documents", "Documents")
                   ->Child("Open", "Drawing");
    if (noLayout)
      doc->Fails("Layouts", -2145386476, "Key not found", "AutoCAD");
    else
      doc->Child("Layouts", "Layout");
    if (closeFails) doc->Fails("Close", -2145320900, "Drawing is busy", "AutoCAD");
    auto plot = doc->Child("Plot", "Plot");
    if (writes) plot->Answers("PlotToDevice", Prints());
    plat::RegisterFactory("AutoCAD.Application", acad->Factory());
    keep.push_back(acad);
    return doc;
  }

  // Access with printers of these device names; its report print writes the preset file
  // when `writes`.
  std::shared_ptr<RecordingFake> Access(const std::vector<std::string>& devices, bool writes) {
    auto access = RecordingFake::Create("Access", log);
    auto printers = access->Child("Printers", "Printers");
    printers->Returns("Count", Variant(int32_t(devices.size())));
    auto printer = printers->Child("Item", "Printer");
    for (const std::string& d : devices)
      printer->Returns("DeviceName", Variant(d));
    auto docmd = access->Child("DoCmd", "DoCmd");
    if (writes) docmd->Answers("OpenReport", Prints());
    plat::RegisterFactory("Access.Application", access->Factory());
    keep.push_back(access);
    return access;
  }

  // keyrelay as the Distiller printer would answer its save row: it writes the PDF the row
  // names. Short pauses of the waits pass in real time, so that it can.
  void PrinterWritesFromSaveRow() {
    const fs::path page = root.path() / "page.pdf";
    std::ofstream(page, std::ios::binary) << OnePagePdf();
    // "save pdf file as~Edit~C:\tmp\N.pdf~0~0~" -> <drive C>/tmp/N.pdf
    testing::PlaceKeyrelayScript(
        "p=${1#save pdf file as~Edit~C:}; p=${p%~0~0~}\n"
        "p=$(printf '%s' \"$p\" | tr '\\\\' /)\n"
        "d='" +
        plat::ResolvePath("C:\\").string() +
        "'\"$p\"\n"
        // Whole at once, as the printer's rename makes it: a busy machine must not let the
        // wait see a half-copied part.
        "cp '" +
        page.string() + "' \"$d.part\" && mv \"$d.part\" \"$d\"\n");
    clock.OnSleep([](uint32_t ms) {
      // Only the pauses while the file is missing; the viewer search stays virtual.
      if (ms == 10) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
  }
};

TEST_F(DrawingDatabase, AutoCADOnThePdfWriterRoad) {
  Version("5.0");
  AutoCad();
  auto v = NewVornelle();
  std::string pdf = "C:\\out\\plan.pdf";
  Variant layout("Model");
  v->CreatePDFfromAutoCAD(pdf, std::string("C:\\in\\plan.dxf"), layout,
                          std::string("Acrobat PDFWriter"), true);
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                              "create Acad",
                              "Acad.Application",
                              "App.Documents",
                              "Documents.Open(&\"C:\\in\\plan.dxf\", True)",
                              "Drawing.Layouts(\"Model\")",
                              "Drawing.ActiveLayout = <Layout>",
                              "Drawing.Plot",
                              "Plot.PlotToDevice(\"Acrobat PDFWriter\")",
                              "Drawing.Close(False)",
                              "Acad.Quit()",
                          }));
  EXPECT_EQ(Preset(), "C:\\out\\plan.pdf");
  // No wait and no viewer search on this road, only the print pause.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000}));
  EXPECT_TRUE(Vornelle::FileExists(pdf));
}

TEST_F(DrawingDatabase, AutoCADWithAPrinterThatIsNotInstalledKeepsTheTargetAndPlotsNothing) {
  AutoCad();
  struct Case {
    const char* name;
    const char* version;
    bool multi;
    std::string printer, description;
  };
  const Case cases[] = {
      {"PDFWriter road", "5.0", false, "Old Writer", "Printer Old Writer does not exist."},
      {"PDFWriter road, several layouts", "5.0", true, "Old Writer",
       "Printer Old Writer does not exist."},
      {"Distiller road without its printer", "6.0", false, "Acrobat PDFWriter",
       "Printer Adobe PDF does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version(c.version);
    if (std::string(c.version) == "6.0") plat::print::DeletePrinter("Adobe PDF");
    std::ofstream(plat::ResolvePath("C:\\out\\plan.pdf")) << "earlier";
    log->Clear();
    auto v = NewVornelle();
    plat::AutomationError e = ErrorFrom([&] {
      if (c.multi)
        v->CreatePDFfromMultiAutoCAD(
            std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.dxf"),
            Variant(plat::VArray(0, std::vector<Variant>{Variant("Model")})), c.printer, false);
      else
        v->CreatePDFfromAutoCAD(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.dxf"),
                                Variant("Model"), c.printer, false);
    });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), c.description);
    EXPECT_TRUE(log->Of("PlotToDevice").empty());
    EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\plan.pdf")), "earlier");
  }
}

TEST_F(DrawingDatabase, AutoCADOnTheDistillerRoadWithAnOmittedLayout) {
  Version("6.0");
  AutoCad(false);
  PrinterWritesFromSaveRow();
  auto v = NewVornelle();
  v->CreatePDFfromAutoCAD(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.dxf"),
                          Variant::Missing(), std::string("Unused"), false);
  const auto lines = log->Lines();
  EXPECT_EQ(lines[4], "Drawing.Layouts(Missing)");
  EXPECT_EQ(lines[7], "Plot.PlotToDevice(\"Adobe PDF\")");
  EXPECT_EQ(Preset(), "-");  // no preset above 5
  const auto sleeps = clock.Sleeps();
  EXPECT_EQ(sleeps.front(), 2000u);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 1);
}

TEST_F(DrawingDatabase, AutoCADWithoutKeyrelayFailsBeforeStartingAutoCAD) {
  Version("6.0");
  AutoCad();
  fs::remove(plat::ResolvePath("C:\\WINDOWS\\system32\\keyrelay.exe"));
  std::ofstream(plat::ResolvePath("C:\\out\\plan.pdf")) << "old";
  auto v = NewVornelle();
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromAutoCAD(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.dxf"),
                            Variant(int16_t(0)), std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_TRUE(log->Lines().empty());
  // The old target is kept, and nothing is left beside it.
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\plan.pdf")), "old");
  EXPECT_EQ(testing::AsideOf("C:\\out\\plan.pdf"), "");
}

TEST_F(DrawingDatabase, MultiAutoCADPlotsEachLayoutIntoAPartAndMerges) {
  // The Distiller printer's part: keyrelay, given the save row, writes the PDF it names (as
  // the printer would once its dialog is answered).
  PrinterWritesFromSaveRow();
  struct Case {
    const char* version;
    std::string printer;
    bool preset, wait;
  } cases[] = {{"", "Acrobat PDFWriter", true, false},
               {"5.05", "Adobe PDF", true, true},
               {"6.0", "Adobe PDF", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("version \"") + c.version + "\"");
    log->Clear();
    Version(c.version);
    plat::RegWriteString(plat::kHkeyCurrentUser, kPdfWriterKey, "PDFFilename", "-");
    AutoCad(c.printer == "Acrobat PDFWriter");  // else the Distiller printer writes
    std::ofstream(plat::ResolvePath("C:\\out\\all.pdf")) << "old";
    const size_t sleepsBefore = clock.Sleeps().size();
    // Layouts from index 1: a name and a number; element 0 of the part list stays empty.
    Variant layouts(VArray(1, std::vector<Variant>{Variant("Model"), Variant(int16_t(2))}));
    auto v = NewVornelle();
    v->CreatePDFfromMultiAutoCAD(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\plan.dxf"),
                                 layouts, std::string("Acrobat PDFWriter"), false);
    EXPECT_EQ(Normalized(log->Lines()), (std::vector<std::string>{
                                            "create Acad",
                                            "Acad.Application",
                                            "App.Documents",
                                            "Documents.Open(&\"C:\\in\\plan.dxf\", True)",
                                            "Drawing.Layouts(\"Model\")",
                                            "Drawing.ActiveLayout = <Layout>",
                                            "Drawing.Plot",
                                            "Plot.PlotToDevice(\"" + c.printer + "\")",
                                            "Drawing.Layouts(2)",
                                            "Drawing.ActiveLayout = <Layout>",
                                            "Drawing.Plot",
                                            "Plot.PlotToDevice(\"" + c.printer + "\")",
                                            "Drawing.Close(False)",
                                            "Acad.Quit()",
                                        }));
    // The preset names each part below 6 and nothing from 6 on.
    if (c.preset)
      EXPECT_TRUE(std::regex_match(Preset(), std::regex(R"(C:\\tmp\\[0-9]+\.pdf)"))) << Preset();
    else
      EXPECT_EQ(Preset(), "-");
    const auto sleeps = clock.Sleeps();
    const size_t waits = std::count(sleeps.begin() + sleepsBefore, sleeps.end(), 1000u);
    EXPECT_EQ(waits, c.wait ? 2u : 0u);
    // The merge holds both pages; the parts are gone.
    EXPECT_EQ(Pages("C:\\out\\all.pdf"), 2);
    for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\tmp")))
      ADD_FAILURE() << "left behind: " << e.path();
  }
}

TEST_F(DrawingDatabase, MultiAutoCADEdgeCasesAndFailures) {
  Version("5.0");
  // No layouts: nothing plotted, the drawing closed, AutoCAD quit; the merge of no parts says
  // that there is nothing to merge, and no target is written.
  AutoCad(true);
  auto v = NewVornelle();
  Variant none(VArray(0, -1));
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromMultiAutoCAD(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\plan.dxf"),
                                 none, std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.description(),
            "Unable to create the PDF file C:\\out\\all.pdf: no PDF file of the list exists.");
  EXPECT_EQ(log->Lines().back(), "Acad.Quit()");
  EXPECT_TRUE(log->Of("PlotToDevice").empty());
  EXPECT_FALSE(Vornelle::FileExists("C:\\out\\all.pdf"));
  // A layout AutoCAD does not know: the drawing closed without an argument, AutoCAD quit.
  log->Clear();
  AutoCad(true, true);
  Variant layouts(VArray(0, std::vector<Variant>{Variant("Nowhere")}));
  e = ErrorFrom([&] {
    v->CreatePDFfromMultiAutoCAD(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\plan.dxf"),
                                 layouts, std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), -2145386476);
  EXPECT_EQ(e.source(), "Corvane");
  auto lines = log->Lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Drawing.Close()", "Acad.Quit()"}));
  // A value that is no list: the type error, through the same path.
  log->Clear();
  AutoCad(true);
  e = ErrorFrom([&] {
    v->CreatePDFfromMultiAutoCAD(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\plan.dxf"),
                                 Variant("Model"), std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), 13);
  EXPECT_EQ(log->Lines().back(), "Acad.Quit()");
  // A clean-up call that fails ends the member with its own error.
  log->Clear();
  AutoCad(true, true, true);
  e = ErrorFrom([&] {
    v->CreatePDFfromMultiAutoCAD(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\plan.dxf"),
                                 layouts, std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), -2145320900);
  // A missing drawing: the missing-file error, nothing started.
  log->Clear();
  e = ErrorFrom([&] {
    v->CreatePDFfromMultiAutoCAD(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\no.dwg"),
                                 layouts, std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.description(), "File C:\\in\\no.dwg does not exist.");
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(DrawingDatabase, AccessReportSelectsThePrinterByDeviceNameAndPrintsTheReport) {
  struct Case {
    const char* version;
    const char* chosen;  // the device name the selection looks for
    bool preset, wait;
  } cases[] = {{"", "acrobat pdfwriter", true, false},
               {"5.05", "ADOBE PDF", true, true},
               {"6.0", "adobe pdf", false, true}};
  PrinterWritesFromSaveRow();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("version \"") + c.version + "\"");
    log->Clear();
    Version(c.version);
    plat::RegWriteString(plat::kHkeyCurrentUser, kPdfWriterKey, "PDFFilename", "-");
    std::ofstream(plat::ResolvePath("C:\\out\\report.pdf")) << "old";
    auto access = Access({"HP LaserJet", c.chosen, "Other"}, !c.wait);
    const size_t sleepsBefore = clock.Sleeps().size();
    auto v = NewVornelle();
    v->CreatePDFfromAccessReport(std::string("C:\\out\\report.pdf"),
                                 std::string("C:\\in\\shop.mdb"), std::string("Sales"),
                                 std::string("pw"), std::string(), std::string("Year = 2004"),
                                 std::string("Acrobat PDFWriter"), true);
    EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                                "create Access",
                                "Access.Printers",
                                "Printers.Count",
                                "Printers.Item(0)",
                                "Printer.DeviceName",
                                "Printers.Item(1)",
                                "Printer.DeviceName",
                                "Access.Printer = <Printer>",
                                "Access.OpenCurrentDatabase(filepath:=&\"C:\\in\\shop.mdb\", "
                                "bstrPassword:=&\"pw\")",
                                "Access.DoCmd",
                                "DoCmd.OpenReport(\"Sales\", 0, \"\", \"Year = 2004\", 1)",
                                "Access.DoCmd",
                                "DoCmd.Close(3, \"Sales\", 2)",
                                "Access.CloseCurrentDatabase()",
                                "Access.Quit()",
                            }));
    EXPECT_EQ(log->Of("OpenReport")[0].args[1].value.Type(), VarType::Integer);
    EXPECT_EQ(log->Of("Close")[0].args[0].value.Type(), VarType::Integer);
    EXPECT_EQ(Preset(), c.preset ? "C:\\out\\report.pdf" : "-");
    const auto sleeps = clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin() + sleepsBefore, sleeps.end(), 1000u), c.wait ? 1 : 0);
    // The viewer search runs only on the Distiller printer's road (15 s of 20 ms pauses).
    EXPECT_EQ(std::count(sleeps.begin() + sleepsBefore, sleeps.end(), 20u) > 0, c.wait);
    EXPECT_TRUE(Vornelle::FileExists("C:\\out\\report.pdf"));
  }
}

TEST_F(DrawingDatabase, MultiAccessReportWithAGapInTheList) {
  Version("5.0");
  Access({"Acrobat PDFWriter"}, true);
  std::ofstream(plat::ResolvePath("C:\\out\\all.pdf")) << "old";
  // Reports at 2 and 3: elements 0 and 1 of the part list stay empty.
  Variant reports(VArray(2, std::vector<Variant>{Variant("Sales"), Variant("Stock")}));
  auto v = NewVornelle();
  v->CreatePDFfromMultiAccessReport(std::string("C:\\out\\all.pdf"),
                                    std::string("C:\\in\\shop.mdb"), reports, std::string(),
                                    std::string("Acrobat PDFWriter"), false);
  std::vector<std::string> reportCalls;
  for (const auto& line : log->Lines())
    if (line.rfind("DoCmd.", 0) == 0) reportCalls.push_back(line);
  EXPECT_EQ(reportCalls, (std::vector<std::string>{
                             "DoCmd.OpenReport(\"Sales\", View:=0, WindowMode:=1)",
                             "DoCmd.Close(3, \"Sales\", 2)",
                             "DoCmd.OpenReport(\"Stock\", View:=0, WindowMode:=1)",
                             "DoCmd.Close(3, \"Stock\", 2)",
                         }));
  EXPECT_EQ(log->Lines().back(), "Access.Quit()");
  EXPECT_EQ(Pages("C:\\out\\all.pdf"), 2);
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\tmp")));
}

TEST_F(DrawingDatabase, AccessFailurePaths) {
  Version("6.0");
  // No printer of that name: refused before the database opens, never printed on the
  // application's own printer.
  Access({"Somewhere"}, false);
  auto v = NewVornelle();
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromAccessReport(std::string("C:\\out\\r.pdf"), std::string("C:\\in\\shop.mdb"),
                                 std::string("Sales"), std::string(), std::string(), std::string(),
                                 std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.description(), "Printer Adobe PDF does not exist.");
  EXPECT_TRUE(log->Of("Printer").empty());
  EXPECT_TRUE(log->Of("OpenCurrentDatabase").empty());
  EXPECT_TRUE(log->Of("OpenReport").empty());
  EXPECT_EQ(log->Lines().back(), "Access.Quit()");
  // A wrong password fails; the database is closed and the application quit.
  log->Clear();
  auto access = Access({"Adobe PDF"}, false);
  access->Fails("OpenCurrentDatabase", 2950, "Not a valid password.", "Access");
  e = ErrorFrom([&] {
    v->CreatePDFfromAccessReport(std::string("C:\\out\\r.pdf"), std::string("C:\\in\\shop.mdb"),
                                 std::string("Sales"), std::string("bad"), std::string(),
                                 std::string(), std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), 2950);
  EXPECT_EQ(e.source(), "Corvane");
  auto lines = log->Lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Access.CloseCurrentDatabase()", "Access.Quit()"}));
  // Without keyrelay above 5: the missing-keyrelay error at the first report, the database
  // closed and the application quit.
  fs::remove(plat::ResolvePath("C:\\WINDOWS\\system32\\keyrelay.exe"));
  log->Clear();
  Access({"Adobe PDF"}, false);
  Variant reports(VArray(0, std::vector<Variant>{Variant("Sales")}));
  e = ErrorFrom([&] {
    v->CreatePDFfromMultiAccessReport(std::string("C:\\out\\all.pdf"),
                                      std::string("C:\\in\\shop.mdb"), reports, std::string(),
                                      std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_TRUE(log->Of("OpenReport").empty());
  EXPECT_EQ(log->Lines().back(), "Access.Quit()");
}

TEST_F(DrawingDatabase, TheDatabaseApplicationIsNotRegisteredHere) {
  Version("6.0");
  auto v = NewVornelle();
  Variant reports(VArray(0, std::vector<Variant>{Variant("Sales")}));
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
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
    EXPECT_EQ(e.number(), 429);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_FALSE(Vornelle::FileExists("C:\\out\\r.pdf"));
  }
}

}  // namespace
}  // namespace corvane
