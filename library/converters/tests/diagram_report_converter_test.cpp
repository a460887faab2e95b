// The diagram and report-engine converters against recording fakes of "Visio.Application"
// and "crystal.crpe.application": their call tables, the printer fallback written back,
// keyrelay's rows or its absence, and the failure paths; without a fake, the report engine
// is not registered and the call fails with the class error, leaving no target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "fake_converters.h"
#include "library_error.h"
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
using plat::VarType;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;

class PrinterConverters : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  plat::ScopedClock scoped{clock};
  std::shared_ptr<plat::testing::CallLog> log = std::make_shared<plat::testing::CallLog>();
  fs::path rows;

  void SetUp() override {
    plat::EnsureRootLayout();
    for (const char* d : {"C:\\in", "C:\\out"})
      plat::MkDir(d);
    std::ofstream(plat::ResolvePath("C:\\in\\plan.vsdx")) << "diagram";
    std::ofstream(plat::ResolvePath("C:\\in\\sales.rpt")) << "report";
    plat::RegWriteString(plat::kHkeyLocalMachine,
                         "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName", "", "Adobe PDF");
    rows = root.path() / "rows.txt";
  }
  // A keyrelay that writes down each row it was given.
  void PlaceKeyrelay() { testing::PlaceRecordingKeyrelay(rows); }
  // The rows with the names of files written aside normalized (C:\\out\\plan.aside.pdf).
  std::string Rows(size_t count) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(rows);
      text.assign(std::istreambuf_iterator<char>(in), {});
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
      usleep(10000);
    }
    return testing::Normalized({text})[0];
  }
  // A print call that writes the file the printer is given for the target, beside it.
  static std::function<Variant(plat::Args&)> Writes(const std::string& path) {
    return [path](plat::Args&) {
      const std::string aside = testing::AsideOf(path);
      EXPECT_FALSE(aside.empty());
      std::ofstream(plat::ResolvePath(aside)) << "%PDF-1.4";
      return Variant();
    };
  }
};

TEST_F(PrinterConverters, VisioPrintsTheDiagramToTheDistillerPrinter) {
  PlaceKeyrelay();
  auto visio = RecordingFake::Create("Visio", log);
  auto doc = visio->Child("Documents", "Documents")->Child("Open", "Diagram");
  doc->Answers("Print", Writes("C:\\out\\plan.pdf"));
  plat::RegisterFactory("Visio.Application", visio->Factory());
  std::ofstream(plat::ResolvePath("C:\\out\\plan.pdf")) << "old";
  Vornelle v;
  std::string printer = "   ";
  v.CreatePDFfromVisio(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.vsdx"), printer,
                       false);
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                              "create Visio",
                              "Visio.Documents",
                              "Documents.Open(&\"C:\\in\\plan.vsdx\")",
                              "Diagram.Printer = \"Adobe PDF\"",
                              "Diagram.Print()",
                              "Diagram.Close()",
                              "Visio.Quit()",
                          }));
  EXPECT_EQ(printer, "Adobe PDF");  // the fallback written back
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
  // The printed file took the old target's place.
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\plan.pdf")), "%PDF-1.4");
  EXPECT_EQ(testing::AsideOf("C:\\out\\plan.pdf"), "");
  const std::string text = Rows(2);
  EXPECT_NE(text.find("save pdf file as~Edit~C:\\out\\plan.aside.pdf~0~0~\n"), std::string::npos);
  EXPECT_NE(text.find("adobe pdf - security~Button~~0~0~\n"), std::string::npos);
  // A printer given is used with its blanks, and stays as it was.
  log->Clear();
  printer = " Other ";
  v.CreatePDFfromVisio(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.vsdx"), printer,
                       false);
  EXPECT_EQ(log->Lines()[3], "Diagram.Printer = \" Other \"");
  EXPECT_EQ(printer, " Other ");
}

TEST_F(PrinterConverters, VisioWithoutKeyrelayWarnsAndGoesOnThenFailsThroughItsPath) {
  plat::RecordingUi ui;
  auto visio = RecordingFake::Create("Visio", log);
  auto doc = visio->Child("Documents", "Documents")->Child("Open", "Diagram");
  doc->Fails("Print", -2032466967, "The printer is not available.", "Visio");
  plat::RegisterFactory("Visio.Application", visio->Factory());
  std::ofstream(plat::ResolvePath("C:\\out\\plan.pdf")) << "old";
  Vornelle v;
  plat::AutomationError e = ErrorFrom([&] {
    v.CreatePDFfromVisio(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\plan.vsdx"),
                         std::string(), true);
  });
  EXPECT_EQ(ui.shown.size(), 1u);  // the warning, then the print was tried
  EXPECT_EQ(e.number(), -2032466967);
  EXPECT_EQ(e.source(), "Corvane");
  const auto lines = log->Lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Diagram.Close()", "Visio.Quit()"}));
  // The old target is kept, and nothing is left beside it.
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\plan.pdf")), "old");
  EXPECT_EQ(testing::AsideOf("C:\\out\\plan.pdf"), "");
  // A missing diagram: the missing-file error before anything starts.
  log->Clear();
  e = ErrorFrom([&] {
    v.CreatePDFfromVisio(std::string("C:\\out\\plan.pdf"), std::string("C:\\in\\none.vsd"),
                         std::string(), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.description(), "File C:\\in\\none.vsd does not exist.");
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(PrinterConverters, CrystalReportCallTableOnAFake) {
  PlaceKeyrelay();
  auto engine = RecordingFake::Create("Crpe", log);
  auto report = engine->Child("OpenReport", "Report");
  report->Answers("PrintOut", Writes("C:\\out\\sales.pdf"));
  plat::RegisterFactory("crystal.crpe.application", engine->Factory());
  Vornelle v;
  std::string printer;
  v.CreatePDFfromCrystalReport(std::string("C:\\out\\sales.pdf"), std::string("C:\\in\\sales.rpt"),
                               printer, false);
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                              "create Crpe",
                              "Crpe.OpenReport(&\"C:\\in\\sales.rpt\")",
                              "Report.SelectPrinter(\"\", \"Adobe PDF\", \"\")",
                              "Report.PrintOut(False, 1)",
                              "Crpe.CanClose()",
                          }));
  EXPECT_EQ(log->Of("PrintOut")[0].args[1].value.Type(), VarType::Integer);
  EXPECT_EQ(printer, "Adobe PDF");
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
  const std::string text = Rows(1);
  EXPECT_EQ(text, "save pdf file as~Edit~C:\\out\\sales.aside.pdf~0~0~\n");  // the save row alone
}

TEST_F(PrinterConverters, CrystalReportWithoutKeyrelayRaisesAndKeepsTheTarget) {
  plat::RecordingUi ui;
  auto engine = RecordingFake::Create("Crpe", log);
  engine->Child("OpenReport", "Report");
  plat::RegisterFactory("crystal.crpe.application", engine->Factory());
  std::ofstream(plat::ResolvePath("C:\\out\\sales.pdf")) << "old";
  Vornelle v;
  plat::AutomationError e = ErrorFrom([&] {
    v.CreatePDFfromCrystalReport(std::string("C:\\out\\sales.pdf"),
                                 std::string("C:\\in\\sales.rpt"), std::string(), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\sales.pdf")), "old");
  EXPECT_EQ(testing::AsideOf("C:\\out\\sales.pdf"), "");
  // No print; the engine is released after CanClose, never quit.
  const auto lines = log->Lines();
  EXPECT_EQ(lines.back(), "Crpe.CanClose()");
  EXPECT_TRUE(log->Of("PrintOut").empty());
  EXPECT_TRUE(log->Of("Quit").empty());
}

TEST_F(PrinterConverters, TheReportEngineIsNotRegisteredHere) {
  std::ofstream(plat::ResolvePath("C:\\out\\sales.pdf")) << "old";
  Vornelle v;
  plat::AutomationError e = ErrorFrom([&] {
    v.CreatePDFfromCrystalReport(std::string("C:\\out\\sales.pdf"),
                                 std::string("C:\\in\\sales.rpt"), std::string(), false);
  });
  EXPECT_EQ(e.number(), 429);
  EXPECT_EQ(e.source(), "Corvane");
  // Nothing was deleted or written.
  std::ifstream in(plat::ResolvePath("C:\\out\\sales.pdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

}  // namespace
}  // namespace corvane
