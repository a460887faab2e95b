// The spreadsheet and presentation converters against recording fakes of
// "Excel.Application" and "Powerpoint.Application": the call table of each member (order,
// named arguments, 16-bit types), the list forms, and the failure path, with the virtual
// clock for the pauses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "fake_converters.h"
#include "print/printers.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

using plat::Variant;
using plat::VarType;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;
using testing::Containing;
using testing::Normalized;
using testing::WritesJob;

// The fakes write to one log, so a test can check order across programs, for instance that Excel
// quits before the distiller is created. Their children follow the path the converters walk, such
// as Workbooks, Open, Worksheets and Range. The fixture is built afresh for each test, but cases
// looped inside one test share the fakes and the log.
class Converters : public testing::FakeConverters {
 protected:
  plat::RecordingUi ui;
  std::shared_ptr<RecordingFake> excel = RecordingFake::Create("Excel", log);
  std::shared_ptr<RecordingFake> pp = RecordingFake::Create("PowerPoint", log);
  std::shared_ptr<RecordingFake> book, sheet, setup, range, show, showSetup, options;
  // What the range's print does (by default: writes the job's file, or the target).
  std::function<Variant(plat::Args&)> rangePrint = WritesJob("PrToFilename", "C:\\out\\book.pdf");
  // Read when SlideOrientation is assigned, not in SetUp, so a test can switch the refusal on
  // between two calls.
  bool orientationRefused = false;

  void SetUp() override {
    FakeConverters::SetUp();
    // The printers the calls name are installed: the spreadsheet's print to the PDF printer
    // and into PostScript refuses one that is not.
    testing::InstallPrinters({"PS Printer", "Mine"});
    // The PowerPoint converters call SourceTest before they create the application, so without a
    // file on disk a test would end before any call is recorded.
    std::ofstream(plat::ResolvePath("C:\\in\\book.xls")) << "workbook";
    std::ofstream(plat::ResolvePath("C:\\in\\show.ppt")) << "presentation";
    plat::RegisterFactory("Excel.Application", excel->Factory());
    plat::RegisterFactory("Powerpoint.Application", pp->Factory());
    DistillerWritesPdf();
    // Excel: workbook, worksheet, page setup and range; the range's print writes its job.
    book = excel->Child("Workbooks", "Workbooks")->Child("Open", "Book");
    sheet = book->Child("Worksheets", "Sheet");
    setup = sheet->Child("PageSetup", "Setup");
    range = sheet->Child("Range", "Range");
    // Goes through the member instead of copying it, so a test that assigns rangePrint after SetUp
    // still changes what the print does.
    range->Answers("PrintOut", [this](plat::Args& args) { return rangePrint(args); });
    // An inch is 72 points: a margin of 0.5 must show up in the log as 36, and one of 0.25 as 18.
    excel->Answers("InchesToPoints",
                   [](plat::Args& args) { return Variant(args[0].value().ToDouble() * 72); });
    // PowerPoint: presentation, page setup, print options.
    show = pp->Child("Presentations", "Presentations")->Child("Open", "Show");
    showSetup = show->Child("PageSetup", "ShowSetup");
    // The refusal carries the source "PowerPoint" so that the failure test can tell which parts of
    // an error survive: number and description are kept, while the source becomes the library's.
    showSetup->Answers("SlideOrientation", [this](plat::Args&) -> Variant {
      if (orientationRefused) throw plat::AutomationError(-2147467259, "PowerPoint", "refused");
      return Variant();
    });
    options = show->Child("PrintOptions", "Options");
    // The printer that Prepare reads before choosing its own. Seeing this name assigned later
    // proves that the clean-up puts back the value it read.
    options->Returns("ActivePrinter", Variant("Old Printer"));
    show->Answers("PrintOut", WritesJob("PrintToFile", "C:\\out\\show.pdf"));
  }
};

TEST_F(Converters, CreatePDFfromExcelCallsInOrderWithTheirTypes) {
  auto v = NewVornelle();
  // Blanks count as no printer: the call falls back to "PS Printer" and, in the Excel members,
  // writes that name into this variable.
  std::string printer = "  ";
  // Mixes positive, zero and negative margins. The log below shows calls for top, bottom and
  // footer alone, so a margin of 0 or -1 leaves the sheet's own setting untouched and is not
  // converted.
  double top = 1, left = 0, right = -1, bottom = 0.5, header = 0, footer = 0.25;
  // Header alignment 1 selects the centre section, and footer alignment 7, which has no section of
  // its own, ends in the centre too. The blanks around " f " must reach the footer untrimmed.
  v->CreatePDFfromExcel(std::string("C:\\out\\book.pdf"), std::string("C:\\in\\book.xls"),
                        Variant(int16_t(2)), std::string("B2:D40"), std::string("pw"),
                        std::string("wpw"), true, true, std::string("Page &P"), int32_t(1),
                        std::string(" f "), int32_t(7), top, left, right, bottom, header, footer,
                        int32_t(5), printer, false, true, std::string("C:\\in\\j.x"), false);
  // The whole log is compared, so an extra, missing or reordered call fails the test. An "&" marks
  // an argument passed by reference, and N replaces the varying name of the temporary file. The
  // job is printed to N.aside.ps but distilled from N.ps, so it has to be renamed in between.
  // Excel is closed before the distiller starts.
  EXPECT_EQ(Normalized(log->Lines()),
            (std::vector<std::string>{
                "create Excel",
                "Excel.Workbooks",
                "Workbooks.Open(&\"C:\\in\\book.xls\", Password:=&\"pw\", "
                "WriteResPassword:=&\"wpw\")",
                "Excel.DisplayAlerts = False",
                "Book.Worksheets(&2)",
                "Sheet.PageSetup",
                "Setup.PrintGridlines = True",
                "Setup.Orientation = 2",
                "Setup.CenterHeader = \"Page &P\"",
                "Setup.CenterFooter = \" f \"",
                "Excel.InchesToPoints(&1)",
                "Setup.TopMargin = 72",
                "Excel.InchesToPoints(&0.5)",
                "Setup.BottomMargin = 36",
                "Excel.InchesToPoints(&0.25)",
                "Setup.FooterMargin = 18",
                "Setup.FirstPageNumber = 5",
                "Sheet.Range(&\"B2:D40\")",
                "Range.PrintOut(Copies:=1, preview:=False, PrintToFile:=True, Collate:=True, "
                "PrToFilename:=&\"C:\\tmp\\N.aside.ps\", ActivePrinter:=&\"PS Printer\")",
                "Excel.DisplayAlerts = True",
                "Book.Close(False)",
                "Excel.Quit()",
                "create Distiller",
                "Distiller.bShowWindow = False",
                "Distiller.bSpoolJobs = True",
                "Distiller.FileToPDF(\"C:\\tmp\\N.ps\", \"C:\\out\\book.pdf\", \"C:\\in\\j.x\")",
            }));
  // The log prints values without their types, so 5 would look the same as a 16-bit Integer or a
  // 32-bit Long. The types are therefore checked on the recorded arguments.
  EXPECT_EQ(Record("Orientation").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("FirstPageNumber").args[0].value.Type(), VarType::Long);
  EXPECT_EQ(Record("DisplayAlerts").args[0].value.Type(), VarType::Boolean);
  EXPECT_EQ(Record("InchesToPoints").args[0].value.Type(), VarType::Double);
  EXPECT_EQ(Record("PrintOut").NamedArg("Copies")->Type(), VarType::Integer);
  EXPECT_EQ(Record("Close").args[0].value.Type(), VarType::Boolean);
  // One printed job costs a pause of 2000 and then one of 1000 on the virtual clock; a call that
  // prints two sheets shows the pair twice.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
  EXPECT_EQ(printer, "PS Printer");  // written back
  EXPECT_TRUE(Vornelle::FileExists("C:\\out\\book.pdf"));
  // Neither the job printed aside nor the renamed PostScript file may stay behind once the PDF
  // exists.
  EXPECT_TRUE(plat::Dir("C:\\tmp\\*.*").empty());
}

// Header and footer treat unknown alignments differently. Both take 0 as left and 2 as right, and
// 1 as centre, but any other number in this table sends the header right (-3) and the footer to
// the centre (9). Text made of blanks sets no section, whatever the alignment.
TEST_F(Converters, SheetSetupEdgeCases) {
  struct Case {
    const char* name;
    std::string header;
    int32_t headerAlignment;
    std::string footer;
    int32_t footerAlignment;
    std::vector<std::string> sections;
  } cases[] = {
      {"left header, left footer",
       "h",
       0,
       "f",
       0,
       {"Setup.LeftHeader = \"h\"", "Setup.LeftFooter = \"f\""}},
      {"2 goes right for both",
       "h",
       2,
       "f",
       2,
       {"Setup.RightHeader = \"h\"", "Setup.RightFooter = \"f\""}},
      {"other values: header right, footer centre",
       "h",
       -3,
       "f",
       9,
       {"Setup.RightHeader = \"h\"", "Setup.CenterFooter = \"f\""}},
      {"footer 1 is centred", "", 1, "f", 1, {"Setup.CenterFooter = \"f\""}},
      {"blanks only set nothing", "   ", 1, " ", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not once per row, so lines left by the previous case would be
    // counted again here.
    log->Clear();
    auto v = NewVornelle();
    v->CreatePSfromExcel(std::string("C:\\out\\book.ps"), std::string("C:\\in\\book.xls"),
                         Variant("Beta"), std::string("A1"), std::string(), std::string(), false,
                         false, c.header, c.headerAlignment, c.footer, c.footerAlignment, 0.0, 0.0,
                         0.0, 0.0, 0.0, 0.0, int32_t(1), std::string("Mine"), true, true);
    const auto lines = log->Lines();
    // The space and equals sign limit the match to the text sections; "HeaderMargin =" would not
    // be picked up. Headers are collected first, so the expected lists name the header before the
    // footer.
    std::vector<std::string> sections = Containing(lines, "Header =");
    for (const auto& l : Containing(lines, "Footer ="))
      sections.push_back(l);
    EXPECT_EQ(sections, c.sections);
    // The six margins passed above are 0.0, and none of them may reach the conversion to points.
    EXPECT_TRUE(Containing(lines, "InchesToPoints").empty());
    // A text selects the worksheet by name and is passed on as text, where the first test passed
    // the number 2 as an index.
    EXPECT_EQ(Containing(lines, "Worksheets"),
              std::vector<std::string>{"Book.Worksheets(&\"Beta\")"});
    // Printed aside, then put in the target's place.
    EXPECT_EQ(Containing(Normalized(lines), "PrintOut"),
              std::vector<std::string>{
                  "Range.PrintOut(Copies:=1, preview:=False, PrintToFile:=True, Collate:=True, "
                  "PrToFilename:=&\"C:\\out\\book.aside.ps\", ActivePrinter:=&\"Mine\")"});
    // The text comes from the fake's print to book.aside.ps, so finding it under the target's name
    // shows that the file was moved there.
    EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\book.ps")), "%!PS job");
    EXPECT_TRUE(Containing(lines, "Distiller").empty());
  }
}

TEST_F(Converters, CreatePDFfromExcel2PrintsToThePrinterAndWarnsWithoutKeyrelay) {
  auto v = NewVornelle();
  // An existing target with different text makes it visible below whether the new print really
  // replaced it.
  std::ofstream(plat::ResolvePath("C:\\out\\book.pdf")) << "old";
  std::string printer;
  v->CreatePDFfromExcel2(std::string("C:\\out\\book.pdf"), std::string("C:\\in\\book.xls"),
                         Variant(int16_t(1)), std::string("A1:B2"), std::string(), std::string(),
                         false, false, std::string(), int32_t(1), std::string(), int32_t(0), 0.0,
                         0.0, 0.0, 0.0, 0.0, 0.0, int32_t(1), printer, false);
  // In this form the printer produces the PDF itself, so the call names just the printer and
  // leaves out PrintToFile, PrToFilename and the copy settings of the PostScript form.
  EXPECT_EQ(Containing(log->Lines(), "PrintOut"),
            std::vector<std::string>{"Range.PrintOut(ActivePrinter:=&\"PS Printer\")"});
  // keyrelay is not in this root: the warning, and the job still ran.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].title, "File KEYRELAY.EXE not found");
  EXPECT_EQ(ui.shown[0].style, 4144);
  // The printed file took the old target's place.
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\book.pdf")), "%!PS job");
  EXPECT_EQ(printer, "PS Printer");
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
}

// The printer has to be checked before the target is removed. Otherwise a misspelt printer name
// would cost the caller an existing file without producing a new one.
TEST_F(Converters, AnExcelPrinterThatIsNotInstalledRaisesBeforeTheTargetGoes) {
  struct Case {
    const char* name;
    bool postScript;
    std::string target;
  };
  const Case cases[] = {
      {"to the PDF printer", false, "C:\\out\\book.pdf"},
      {"into PostScript", true, "C:\\out\\book.ps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, since the two forms use different targets and both must be
    // found unchanged after the error.
    std::ofstream(plat::ResolvePath(c.target)) << "earlier";
    log->Clear();
    auto v = NewVornelle();
    plat::AutomationError e = ErrorFrom([&] {
      if (c.postScript)
        v->CreatePSfromExcel(c.target, std::string("C:\\in\\book.xls"), Variant(int16_t(1)),
                             std::string("A1"), std::string(), std::string(), false, false,
                             std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                             0.0, 0.0, 0.0, int32_t(1), std::string("Office Printer 9"), true,
                             true);
      else
        v->CreatePDFfromExcel2(c.target, std::string("C:\\in\\book.xls"), Variant(int16_t(1)),
                               std::string("A1"), std::string(), std::string(), false, false,
                               std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                               0.0, 0.0, 0.0, int32_t(1), std::string("Office Printer 9"), false);
    });
    // The missing printer is reported as the library's own error with the printer's name in the
    // text, not as an error from Excel.
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "Printer Office Printer 9 does not exist.");
    EXPECT_TRUE(Containing(log->Lines(), "PrintOut").empty());
    EXPECT_EQ(plat::FileText(plat::ResolvePath(c.target)), "earlier");
    // By the time the printer is refused Excel is already running, so the failure path still has
    // to quit it.
    EXPECT_EQ(log->Lines().back(), "Excel.Quit()");
  }
}

TEST_F(Converters, MultiExcelPrintsEachSheetIntoItsPartAndDistilsThemInOrder) {
  auto v = NewVornelle();
  // The first argument of VArray is the lower bound: the sheets here have the subscripts 1 and 2,
  // and the sheet may be given by name or by number within one list.
  Variant sheets(plat::VArray(1, {Variant("A"), Variant(int16_t(3))}));
  Variant ranges(plat::VArray(1, {Variant("A1"), Variant("B2:C3")}));
  // Null counts as not landscape, so the first sheet gets orientation 1 and the second, with True,
  // gets 2.
  Variant landscape(plat::VArray(1, {Variant::Null(), Variant(true)}));
  // This list starts at 0 while the sheets start at 1. Lists are matched by subscript and not by
  // position, so sheet 1 takes 8 and sheet 2 takes 9, converted from a Double; the 7 is not used.
  Variant first(plat::VArray(0, {Variant(int16_t(7)), Variant(int16_t(8)), Variant(9.0)}));
  std::string printer;
  v->CreatePDFfromMultiExcel(std::string("C:\\out\\book.pdf"), std::string("C:\\in\\book.xls"),
                             sheets, ranges, std::string(), std::string(), false, landscape,
                             std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                             0.0, 0.0, 0.0, first, printer, false, false, false);
  const auto lines = Normalized(log->Lines());
  EXPECT_EQ(Containing(lines, "Worksheets"),
            (std::vector<std::string>{"Book.Worksheets(&\"A\")", "Book.Worksheets(&3)"}));
  EXPECT_EQ(Containing(lines, "Orientation"),
            (std::vector<std::string>{"Setup.Orientation = 1", "Setup.Orientation = 2"}));
  // Elements 1 and 2 of the first-page list (element 0 is read and not used).
  EXPECT_EQ(Containing(lines, "FirstPageNumber"),
            (std::vector<std::string>{"Setup.FirstPageNumber = 8", "Setup.FirstPageNumber = 9"}));
  EXPECT_EQ(Containing(lines, "Range("),
            (std::vector<std::string>{"Sheet.Range(&\"A1\")", "Sheet.Range(&\"B2:C3\")"}));
  // The distiller gets the parts in index order after Excel has quit, one run file.
  const auto quit = std::find(lines.begin(), lines.end(), "Excel.Quit()");
  ASSERT_NE(quit, lines.end());
  // Two printed parts but a single FileToPDF: the parts are joined by one distiller run, not
  // distilled one by one.
  EXPECT_EQ(Containing(lines, "FileToPDF").size(), 1u);
  EXPECT_LT(quit - lines.begin(),
            std::find(lines.begin(), lines.end(), "create Distiller") - lines.begin());
  // One pair of pauses for each of the two sheets.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000, 2000, 1000}));
  EXPECT_EQ(printer, "PS Printer");
  EXPECT_TRUE(plat::Dir("C:\\tmp\\*.ps").empty());  // the parts are deleted
}

// Something that is no array gives error 13, and a list without a needed subscript gives 9. The
// number of sheets printed shows when each list is read: a short first-page list fails before
// anything prints, while short ranges or landscape lists fail at the second sheet, after the first
// has been printed.
TEST_F(Converters, MultiExcelListsThatDoNotFit) {
  struct Case {
    const char* name;
    Variant sheets, ranges, landscape, first;
    int32_t number;
    size_t printed;  // items printed before the failure
  } cases[] = {
      {"no array", Variant("Alpha"), Variant(plat::VArray(0, {Variant("A1")})),
       Variant(plat::VArray(0, {Variant(false)})), Variant::Missing(), 13, 0},
      {"empty list", Variant(plat::VArray(0, -1)), Variant(plat::VArray(0, -1)),
       Variant(plat::VArray(0, -1)), Variant::Missing(), 9, 0},
      {"first pages short", Variant(plat::VArray(0, {Variant("a"), Variant("b")})),
       Variant(plat::VArray(0, {Variant("A1"), Variant("A1")})),
       Variant(plat::VArray(0, {Variant(false), Variant(false)})),
       Variant(plat::VArray(0, {Variant(int16_t(1))})), 9, 0},
      {"ranges short", Variant(plat::VArray(0, {Variant("a"), Variant("b")})),
       Variant(plat::VArray(0, {Variant("A1")})),
       Variant(plat::VArray(0, {Variant(false), Variant(false)})), Variant::Missing(), 9, 1},
      {"landscape short", Variant(plat::VArray(0, {Variant("a"), Variant("b")})),
       Variant(plat::VArray(0, {Variant("A1"), Variant("A1")})),
       Variant(plat::VArray(0, {Variant(true)})), Variant::Missing(), 9, 1},
      {"landscape no array", Variant(plat::VArray(0, {Variant("a")})),
       Variant(plat::VArray(0, {Variant("A1")})), Variant(true), Variant::Missing(), 13, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    auto v = NewVornelle();
    plat::AutomationError e = ErrorFrom([&] {
      v->CreatePDFfromMultiExcel(std::string("C:\\out\\book.pdf"), std::string("C:\\in\\book.xls"),
                                 c.sheets, c.ranges, std::string(), std::string(), false,
                                 c.landscape, std::string(), int32_t(1), std::string(), int32_t(0),
                                 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, c.first, std::string(), false, false,
                                 false);
    });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.source(), "Corvane");
    const auto lines = log->Lines();
    // With the ranges short, for example, sheet "a" prints with "A1", then subscript 1 is missing
    // for sheet "b", which leaves exactly one PrintOut.
    EXPECT_EQ(Containing(lines, "PrintOut").size(), c.printed);
    // The failure path: the workbook closed unsaved and Excel quit; no alerts put back.
    EXPECT_EQ(Containing(lines, "Book.Close(False)").size(), 1u);
    EXPECT_EQ(lines.back(), "Excel.Quit()");
    // Alerts are switched on again on the successful path alone; after a failure Excel is about to
    // quit anyway.
    EXPECT_TRUE(Containing(lines, "DisplayAlerts = True").empty());
  }
}

// The landscape list is optional: left out, every worksheet prints in the default
// orientation, in both list forms.
TEST_F(Converters, MultiExcelWithoutLandscapeListPrintsEverySheetUpright) {
  // The same lists go through the distiller form and then the printer form, which need different
  // behaviour from the fake print.
  for (bool printerForm : {false, true}) {
    SCOPED_TRACE(printerForm ? "CreatePDFfromMultiExcel2" : "CreatePDFfromMultiExcel");
    log->Clear();
    auto v = NewVornelle();
    Variant sheets(plat::VArray(0, {Variant("a"), Variant("b")}));
    Variant ranges(plat::VArray(0, {Variant("A1"), Variant("B2")}));
    Variant landscape = Variant::Missing();
    // The printer writes each part (both get one name here).
    const auto writesJob = rangePrint;
    // The default print writes the file named in PrToFilename, an argument the printer form does
    // not pass. The fake must therefore create the part itself, under the aside name of the
    // temporary file.
    if (printerForm)
      rangePrint = [&](plat::Args&) -> Variant {
        std::ofstream(plat::ResolvePath(testing::AsideOf("C:\\tmp\\50000000.pdf"))) << "%PDF-1.4";
        return Variant();
      };
    // Fixes the temporary name: with 0.5 the part is called 50000000.pdf, the name that the fake
    // print above writes.
    Vornelle::SetRandomSource([] { return 0.5; });
    // What follows the printing (the merge of the printer's parts) is not the point here.
    plat::AutomationError e = ErrorFrom([&] {
      if (printerForm)
        v->CreatePDFfromMultiExcel2(std::string("C:\\out\\book.pdf"),
                                    std::string("C:\\in\\book.xls"), sheets, ranges, std::string(),
                                    std::string(), false, landscape, std::string(), int32_t(1),
                                    std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                    Variant::Missing(), std::string(), false);
      else
        v->CreatePDFfromMultiExcel(std::string("C:\\out\\book.pdf"),
                                   std::string("C:\\in\\book.xls"), sheets, ranges, std::string(),
                                   std::string(), false, landscape, std::string(), int32_t(1),
                                   std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                   Variant::Missing(), std::string(), false, false, false);
    });
    // The random source belongs to the class and not to the object v, so it would stay in force
    // for later tests if it were not reset.
    Vornelle::SetRandomSource(nullptr);
    rangePrint = writesJob;
    // A type mismatch is what a landscape argument that is no array raises, as in the test above.
    // Any other outcome of the call is accepted here.
    EXPECT_NE(e.number(), plat::kErrTypeMismatch) << e.description();
    const auto lines = Normalized(log->Lines());
    // A left-out list still sets the orientation explicitly, to 1 for both sheets, instead of
    // skipping the assignment.
    EXPECT_EQ(Containing(lines, "Orientation"),
              (std::vector<std::string>{"Setup.Orientation = 1", "Setup.Orientation = 1"}));
    EXPECT_EQ(Containing(lines, "PrintOut").size(), 2u);
  }
}

TEST_F(Converters, MultiExcel2WarnsPerSheetAndKeepsTheTargetOnAFailedPrint) {
  auto v = NewVornelle();
  // The second sheet's print fails; the first sheet's part is written by the printer.
  int prints = 0;
  // The first call leaves a part behind and the second throws, so the failure comes in the middle
  // of the list. The fixture ends with this test, so the replaced print need not be put back.
  rangePrint = [&](plat::Args&) -> Variant {
    if (++prints == 2) throw plat::AutomationError(1004, "Excel", "PrintOut method failed");
    std::ofstream(plat::ResolvePath(testing::AsideOf("C:\\tmp\\50000000.pdf"))) << "%PDF-1.4";
    return Variant();
  };
  Vornelle::SetRandomSource([] { return 0.5; });
  std::ofstream(plat::ResolvePath("C:\\out\\book.pdf")) << "old";
  Variant sheets(plat::VArray(0, {Variant("a"), Variant("b")}));
  Variant ranges(plat::VArray(0, {Variant("A1"), Variant("A1")}));
  Variant landscape(plat::VArray(0, {Variant(false), Variant(false)}));
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromMultiExcel2(std::string("C:\\out\\book.pdf"), std::string("C:\\in\\book.xls"),
                                sheets, ranges, std::string(), std::string(), false, landscape,
                                std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                                0.0, 0.0, 0.0, Variant::Missing(), std::string(), false);
  });
  Vornelle::SetRandomSource(nullptr);
  // Excel's number 1004 reaches the caller unchanged, while the source is replaced by the
  // library's title.
  EXPECT_EQ(e.number(), 1004) << e.description();
  EXPECT_EQ(e.source(), "Corvane");
  // The second sheet's print fails, yet its warning is there, so the warning comes before the
  // print and not after it.
  EXPECT_EQ(ui.shown.size(), 2u);  // the warning once for every sheet
  EXPECT_EQ(Containing(log->Lines(), "PrintOut"),
            (std::vector<std::string>{"Range.PrintOut(ActivePrinter:=&\"PS Printer\")",
                                      "Range.PrintOut(ActivePrinter:=&\"PS Printer\")"}));
  // An existing target survives a failure during printing.
  EXPECT_EQ(plat::FileLen("C:\\out\\book.pdf"), 3);
  EXPECT_EQ(log->Lines().back(), "Excel.Quit()");
}

TEST_F(Converters, CreatePDFfromPowerPointCallsInOrderWithTheirTypes) {
  auto v = NewVornelle();
  // A single blank is used instead of an empty text, so that a fallback name written back to the
  // caller would be noticed.
  std::string printer = " ";
  v->CreatePDFfromPowerPoint(std::string("C:\\out\\show.pdf"), std::string("C:\\in\\show.ppt"),
                             int32_t(3), int32_t(6), true, printer, false, false, std::string(),
                             false);
  // The first eleven lines come from Prepare, which fetches PrintOptions anew for reading and for
  // setting the printer. Print adds one line with the range 3 to 6 and the aside file.
  // RestoreAndQuit follows, and it must finish before the distiller is created, so that PowerPoint
  // is gone while the PDF is made.
  EXPECT_EQ(Normalized(log->Lines()),
            (std::vector<std::string>{
                "create PowerPoint",
                "PowerPoint.Visible = -1",
                "PowerPoint.WindowState = 2",
                "PowerPoint.Presentations",
                "Presentations.Open(&\"C:\\in\\show.ppt\")",
                "Show.PageSetup",
                "ShowSetup.SlideOrientation = 1",
                "Show.PrintOptions",
                "Options.ActivePrinter",
                "Show.PrintOptions",
                "Options.ActivePrinter = \"PS Printer\"",
                "Show.PrintOut(From:=&3, To:=&6, PrintToFile:=&\"C:\\tmp\\N.aside.ps\")",
                "Show.PrintOptions",
                "Options.ActivePrinter = \"Old Printer\"",
                "Show.Close()",
                "PowerPoint.Quit()",
                "create Distiller",
                "Distiller.bShowWindow = False",
                "Distiller.bSpoolJobs = False",
                "Distiller.FileToPDF(\"C:\\tmp\\N.ps\", \"C:\\out\\show.pdf\", \"\")",
            }));
  // Visible, WindowState and SlideOrientation are built from int16_t and must arrive as Integer,
  // while the slide numbers come from int32_t and arrive as Long.
  EXPECT_EQ(Record("Visible").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("WindowState").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("SlideOrientation").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("PrintOut").NamedArg("From")->Type(), VarType::Long);
  // Prepare hands the fallback a copy of the name, so the caller keeps its blank, unlike the Excel
  // members, which write the chosen printer back.
  EXPECT_EQ(printer, " ");  // never written back
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
  EXPECT_TRUE(plat::Dir("C:\\tmp\\*.*").empty());
}

TEST_F(Converters, PowerPointVariantsAndTheirPrintCalls) {
  struct Case {
    const char* name;
    std::function<void(Vornelle&)> call;
    std::string orientation, printOut;
  } cases[] = {
      {"defaults -1 pass unchanged, vertical",
       [](Vornelle& v) {
         // The converter does not interpret -1 or replace it by real slide numbers; both ends of
         // the range go to PrintOut as they are.
         v.CreatePSfromPowerPoint(std::string("C:\\out\\show.ps"), std::string("C:\\in\\show.ppt"),
                                  int32_t(-1), int32_t(-1), false, std::string("Mine"));
       },
       "ShowSetup.SlideOrientation = 2",
       "Show.PrintOut(From:=&-1, To:=&-1, PrintToFile:=&\"C:\\out\\show.aside.ps\")"},
      {"printer variant: the range alone",
       [](Vornelle& v) {
         // The range runs backwards, from 6 to 2, and is neither swapped nor refused. Print gets a
         // null file here, so PrintToFile is left out.
         v.CreatePDFfromPowerPoint2(std::string("C:\\out\\show.pdf"),
                                    std::string("C:\\in\\show.ppt"), int32_t(6), int32_t(2), true,
                                    std::string(), false);
       },
       "ShowSetup.SlideOrientation = 1", "Show.PrintOut(From:=&6, To:=&2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    auto v = NewVornelle();
    c.call(*v);
    const auto lines = Normalized(log->Lines());
    // The numbers run opposite to Excel's page setup: horizontal slides are 1 and vertical ones 2,
    // whereas a landscape worksheet is 2 and an upright one 1.
    EXPECT_EQ(Containing(lines, "SlideOrientation"), std::vector<std::string>{c.orientation});
    EXPECT_EQ(Containing(lines, "PrintOut"), std::vector<std::string>{c.printOut});
    // Neither member uses the distiller: one stops at the PostScript file, the other leaves the
    // PDF to the printer.
    EXPECT_TRUE(Containing(lines, "Distiller").empty());
    EXPECT_EQ(lines.back(), "PowerPoint.Quit()");
  }
}

TEST_F(Converters, PowerPointFailurePathAndTheMissingSource) {
  std::ofstream(plat::ResolvePath("C:\\out\\show.pdf")) << "old";
  auto v = NewVornelle();
  // SourceTest runs before the call object is set up and outside RunConverter, so the error needs
  // no clean-up and the log stays empty.
  plat::AutomationError missing = ErrorFrom([&] {
    v->CreatePDFfromPowerPoint(std::string("C:\\out\\show.pdf"), std::string("C:\\in\\no.ppt"),
                               int32_t(-1), int32_t(-1), true, std::string(), false, false,
                               std::string(), false);
  });
  EXPECT_EQ(missing.description(), "File C:\\in\\no.ppt does not exist.");
  EXPECT_TRUE(log->Lines().empty());  // nothing started
  // A presentation whose orientation cannot be set: closed, the program quit, the error
  // raised again; the print options' printer is not touched and the target stays.
  orientationRefused = true;
  plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromPowerPoint(std::string("C:\\out\\show.pdf"), std::string("C:\\in\\show.ppt"),
                               int32_t(1), int32_t(2), false, std::string(), false, false,
                               std::string(), false);
  });
  // Number and description are those the fake threw, with its source "PowerPoint" replaced by the
  // library's.
  EXPECT_EQ(e.number(), -2147467259);
  EXPECT_EQ(e.description(), "refused");
  EXPECT_EQ(e.source(), "Corvane");
  const auto lines = log->Lines();
  ASSERT_GE(lines.size(), 2u);
  // The order matters: the presentation is closed while the application still runs, and quitting
  // is the last call.
  EXPECT_EQ(lines[lines.size() - 2], "Show.Close()");
  EXPECT_EQ(lines.back(), "PowerPoint.Quit()");
  EXPECT_TRUE(Containing(lines, "ActivePrinter").empty());
  // Three bytes are the length of "old", so the target written at the start outlived both failed
  // calls.
  EXPECT_EQ(plat::FileLen("C:\\out\\show.pdf"), 3);
}

}  // namespace
}  // namespace corvane
