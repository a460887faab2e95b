// The word-processor converters against a recording fake of "Word.Application": the call
// table of each variant (order, named arguments, 16-bit types), the edge cases of the
// preparation steps, and the failure path, with the virtual clock for the pauses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "fake_converters.h"
#include "library_error.h"
#include "vornelle_class.h"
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
using testing::Normalized;

// Class identifier under which SetUp registers the SecureDistiller fake. A converter that creates
// this class leaves "create SecureDistiller" in the log instead of "create Distiller", and the
// security test tells the two apart by that line.
constexpr char kSecurityClass[] = "{FC403250-51F5-4E1B-AC8C-ED9C5E551B9B}";

// What a test makes the word processor refuse.
struct Failures {
  // Each flag makes one member raise an error: Open gives 5408, Orientation 4608, PrintOut 5216.
  // The default of all false scripts a job that runs to its end.
  bool open = false, orientation = false, printOut = false;
  // Script then stops before it scripts PrintOut and the distillers, so a test that sets this and
  // goes on to distil must script the distiller too.
  bool ownPrintOut = false;  // the test scripts PrintOut itself
};

// Fixture that stands fakes in for the word processor and the secure distiller. They write to the
// one log inherited from the base, so a test can compare the order of calls across applications
// and not just within one. SetUp registers the fakes and writes the source document; a test then
// calls Script to give the fakes their answers before it converts.
class WordConverters : public testing::FakeConverters {
 protected:
  std::shared_ptr<RecordingFake> word = RecordingFake::Create("Word", log);
  // Both stay null until Script gets past Open. After Script({.open = true}) they must not be
  // used.
  std::shared_ptr<RecordingFake> doc, pageSetup;
  std::shared_ptr<RecordingFake> secure = RecordingFake::Create("SecureDistiller", log);

  void SetUp() override {
    FakeConverters::SetUp();
    // The source has to exist because the converters look for it before they create anything;
    // FailurePaths shows the error and the empty log when it is missing.
    std::ofstream(plat::ResolvePath("C:\\in\\doc.docx")) << "document";
    plat::RegisterFactory("Word.Application", word->Factory());
    plat::RegisterFactory("Test.SecureDistiller", secure->Factory(), kSecurityClass);
  }

  // Scripts the word processor: every call answers, except those a test makes fail.
  void Script(Failures fail = {}) {
    // Child makes a member answer with another fake, which logs under the second name. That is why
    // Word.Documents is followed by "Documents.Open" in the log, and the object Open returns
    // appears as "Doc".
    auto documents = word->Child("Documents", "Documents");
    if (fail.open) {
      documents->Fails("Open", 5408, "The password is incorrect.", "Word");
      return;
    }
    doc = documents->Child("Open", "Doc");
    pageSetup = doc->Child("PageSetup", "PageSetup");
    // No return here, unlike the Open and PrintOut failures: the converter carries on after a
    // refused orientation, so the rest of the document still needs its script.
    if (fail.orientation) pageSetup->Fails("Orientation", 4608, "refused");
    auto section = doc->Child("Sections", "Section");
    section->Child("Footers", "Footer")->Child("PageNumbers", "FooterNumbers");
    section->Child("Headers", "Header")->Child("PageNumbers", "HeaderNumbers");
    // The converter reads this before it sets its own printer and writes it back after the print,
    // so the name comes up again in the expected restore line.
    word->Returns("ActivePrinter", Variant("Old Printer"));
    // The print job writes the output file, or the target when it prints to the printer.
    if (fail.printOut) {
      doc->Fails("PrintOut", 5216, "There is a printer error.", "Word");
      return;
    }
    if (fail.ownPrintOut) return;
    doc->Answers("PrintOut", testing::WritesJob("Outputfilename", "C:\\out\\doc.pdf"));
    DistillerWritesPdf();
    // The second argument is the path of the PDF. The fake has to create that file as well as
    // answer 1, since the conversion is expected to leave a target behind. The failed-distil test
    // has FileToPDF answer 0 instead.
    secure->Answers("FileToPDF2", [](plat::Args& args) {
      std::ofstream(plat::ResolvePath(args[1].value().ToString())) << "%PDF-1.4";
      return Variant(int16_t(1));
    });
  }
};

// Checks one full conversion with nearly every option set, line by line. The log shows the
// clean-up order: printer and alerts are put back while the document is open, then it is closed
// and the application quits, and only then is the distiller created.
TEST_F(WordConverters, CreatePDFfromWordCallsInOrderWithTheirTypes) {
  Script();
  auto v = NewVornelle();
  // A blank printer name counts as none given, so the log below shows "PS Printer" being set.
  std::string printer = "  ";
  // After the passwords and page list come landscape, footer, header, alignment, first page and
  // printer, then the distiller's show-window and spool flags, its job options file and the
  // security flag. Landscape true gives Orientation = 1, and the alignment 5, which is out of
  // range, reaches both Add calls as 1.
  v->CreatePDFfromWord(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\doc.docx"),
                       std::string("pw"), std::string("wpw"), std::string("1,3"), true, true, true,
                       int32_t(5), false, printer, false, true, std::string("C:\\in\\j.x"), false);
  // Normalized puts N in place of the temporary file's changing name. The print goes to N.aside.ps
  // while the distiller reads N.ps, so the file gets its final name between the two steps.
  EXPECT_EQ(Normalized(log->Lines()),
            (std::vector<std::string>{
                "create Word",
                "Word.Documents",
                "Documents.Open(&\"C:\\in\\doc.docx\", PasswordDocument:=&\"pw\", "
                "WritePasswordDocument:=&\"wpw\")",
                "Word.DisplayAlerts = 0",
                "Doc.PageSetup",
                "PageSetup.Orientation = 1",
                "Doc.Sections(1)",
                "Section.Footers(1)",
                "Footer.PageNumbers",
                "FooterNumbers.Add(PageNumberAlignment:=&1, FirstPage:=&False)",
                "Doc.Sections(1)",
                "Section.Headers(1)",
                "Header.PageNumbers",
                "HeaderNumbers.Add(PageNumberAlignment:=&1, FirstPage:=&False)",
                "Word.ActivePrinter",
                "Word.ActivePrinter = \"PS Printer\"",
                "Doc.PrintOut(Outputfilename:=&\"C:\\tmp\\N.aside.ps\", Range:=4, Pages:=&\"1,3\")",
                "Word.ActivePrinter = \"Old Printer\"",
                "Word.DisplayAlerts = -1",
                "Doc.Close(False)",
                "Word.Quit()",
                "create Distiller",
                "Distiller.bShowWindow = False",
                "Distiller.bSpoolJobs = True",
                "Distiller.FileToPDF(\"C:\\tmp\\N.ps\", \"C:\\out\\doc.pdf\", \"C:\\in\\j.x\")",
            }));
  // 16-bit integers where the application takes them; the flag a Boolean.
  EXPECT_EQ(Record("DisplayAlerts").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("Orientation").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("Sections").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("Footers").args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("Add").NamedArg("PageNumberAlignment")->Type(), VarType::Integer);
  EXPECT_EQ(Record("Add").NamedArg("FirstPage")->Type(), VarType::Boolean);
  EXPECT_EQ(Record("PrintOut").NamedArg("Range")->Type(), VarType::Integer);
  // The second argument picks a later record of the same member: 0 is the call that turned alerts
  // off, 1 the one that restored them.
  EXPECT_EQ(Record("DisplayAlerts", 1).args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(Record("Close").args[0].value.Type(), VarType::Boolean);
  // The whole list is compared, so an extra pause anywhere in the conversion fails the test. The
  // 2000 ms one follows the print.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
  EXPECT_EQ(printer, "  ");  // never written back
  EXPECT_TRUE(Vornelle::FileExists("C:\\out\\doc.pdf"));
  // The path comes from the logged call because the name is not known beforehand.
  const std::string temp = Record("PrintOut").NamedArg("Outputfilename")->ToString();
  EXPECT_FALSE(Vornelle::FileExists(temp));
}

// Runs the page list, alignment and page number options through a table. Script is called once,
// since the fakes keep their answers from case to case; only the log starts afresh.
TEST_F(WordConverters, PreparationEdgeCases) {
  Script();
  struct Case {
    const char* name;
    // A list of spaces counts as empty and drops both Range and Pages. Any other text is passed on
    // untouched: " 5-3 " keeps its spaces and its reversed order.
    std::string pages;
    // 0 and 2 pass through as they are, while -1 becomes 1.
    int32_t alignment;
    bool footer, header;
    std::vector<std::string> numbers;  // the Add calls
    std::string printOut;
  } cases[] = {
      {"blank page list prints all",
       "   ",
       0,
       true,
       false,
       {"FooterNumbers.Add(PageNumberAlignment:=&0, FirstPage:=&True)"},
       "Doc.PrintOut(Outputfilename:=&\"C:\\tmp\\N.aside.ps\")"},
      {"right",
       "2",
       2,
       false,
       true,
       {"HeaderNumbers.Add(PageNumberAlignment:=&2, FirstPage:=&True)"},
       "Doc.PrintOut(Outputfilename:=&\"C:\\tmp\\N.aside.ps\", Range:=4, Pages:=&\"2\")"},
      {"-1 is centred",
       " 5-3 ",
       -1,
       true,
       false,
       {"FooterNumbers.Add(PageNumberAlignment:=&1, FirstPage:=&True)"},
       "Doc.PrintOut(Outputfilename:=&\"C:\\tmp\\N.aside.ps\", Range:=4, Pages:=&\" 5-3 \")"},
      {"no numbers",
       "",
       2,
       false,
       false,
       {},
       "Doc.PrintOut(Outputfilename:=&\"C:\\tmp\\N.aside.ps\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the counts and the record index below would take in the calls of earlier
    // cases.
    log->Clear();
    auto v = NewVornelle();
    v->CreatePDFfromWord(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\doc.docx"),
                         std::string(), std::string(), c.pages, false, c.footer, c.header,
                         c.alignment, true, std::string("Mine"), false, false, std::string(),
                         false);
    std::vector<std::string> adds, prints;
    for (const auto& line : Normalized(log->Lines())) {
      if (line.find("Numbers.Add") != std::string::npos) adds.push_back(line);
      if (line.find("PrintOut") != std::string::npos) prints.push_back(line);
    }
    EXPECT_EQ(adds, c.numbers);
    EXPECT_EQ(prints, std::vector<std::string>{c.printOut});
    // Each Add fetches the section anew, so the two counts match. With no numbers asked for, the
    // sections are not touched at all.
    EXPECT_EQ(log->Of("Sections").size(), c.numbers.size());
    // Record 0 is the read of the old printer, record 1 the converter setting its own.
    EXPECT_EQ(Record("ActivePrinter", 1).args[0].value.ToString(), "Mine");
  }
}

// The secure class is used only when both conditions hold: security with version 6.0 selects it,
// while security with 5.0, or 6.0 without security, gets the plain distiller.
TEST_F(WordConverters, SecurityClassWithSecurityAskedAboveVersionFive) {
  Script();
  struct Case {
    const char* version;
    bool security;
    const char* created;
  } cases[] = {{"6.0", true, "create SecureDistiller"},
               {"5.0", true, "create Distiller"},
               {"6.0", false, "create Distiller"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + std::string(c.security ? " security" : ""));
    plat::RegWriteString(plat::kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion",
                         "", c.version);
    log->Clear();
    auto v = NewVornelle();
    v->CreatePDFfromWord(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\doc.docx"),
                         std::string(), std::string(), std::string(), false, false, false,
                         int32_t(1), false, std::string(), false, false, std::string(), c.security);
    const auto lines = log->Lines();
    // Whole lines are compared, so "create Distiller" cannot be satisfied by "create
    // SecureDistiller".
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.created), lines.end());
  }
}

TEST_F(WordConverters, CreatePDFfromWord2PrintsToThePrinterAndClosesTheViewer) {
  Script();
  plat::RecordingUi ui;  // keyrelay is missing here: the warning, and the job goes on
  std::ofstream(plat::ResolvePath("C:\\out\\doc.pdf")) << "old";
  auto v = NewVornelle();
  v->CreatePDFfromWord2(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\doc.docx"),
                        std::string(), std::string(), std::string("1-2"), false, false, false,
                        int32_t(1), false, std::string(), true);
  // PrintOut has no Outputfilename here because the printer itself produces the PDF, and so no
  // distiller is created either. The fake print job writes C:\out\doc.pdf in that case.
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                              "create Word",
                              "Word.Documents",
                              "Documents.Open(&\"C:\\in\\doc.docx\", PasswordDocument:=&\"\", "
                              "WritePasswordDocument:=&\"\")",
                              "Word.DisplayAlerts = 0",
                              "Doc.PageSetup",
                              "PageSetup.Orientation = 0",
                              "Word.ActivePrinter",
                              "Word.ActivePrinter = \"PS Printer\"",
                              "Doc.PrintOut(Range:=4, Pages:=&\"1-2\")",
                              "Word.ActivePrinter = \"Old Printer\"",
                              "Word.DisplayAlerts = -1",
                              "Doc.Close(False)",
                              "Word.Quit()",
                          }));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].title, "File KEYRELAY.EXE not found");
  // Print pause, the stable-file wait, then the viewer search runs out after 15 s.
  const auto sleeps = clock.Sleeps();
  // Stops the test before the indexing below could run past the end. The number of 20 ms polls in
  // the viewer search is left open.
  ASSERT_GE(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0], 2000u);
  EXPECT_EQ(sleeps[1], 1000u);
  EXPECT_EQ(sleeps[2], 20u);
}

TEST_F(WordConverters, CreatePSfromWordPrintsAsideAndThenReplacesTheTarget) {
  std::ofstream(plat::ResolvePath("C:\\out\\doc.ps")) << "old";
  Script({.ownPrintOut = true});
  // With no page list, Outputfilename is the only argument, hence args[0].
  doc->Answers("PrintOut", [](plat::Args& args) {
    // The old target is still there while the print runs.
    EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\doc.ps")), "old");
    std::ofstream(plat::ResolvePath(args[0].value().ToString())) << "%!PS new";
    return Variant();
  });
  auto v = NewVornelle();
  v->CreatePSfromWord(std::string("C:\\out\\doc.ps"), std::string("C:\\in\\doc.docx"),
                      std::string(), std::string(), std::string(), false, false, false, int32_t(1),
                      false, std::string());
  // The aside file lies in the target's own folder, not in the temporary one as for a PDF.
  const auto lines = Normalized(log->Lines());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Doc.PrintOut(Outputfilename:=&\"C:\\out\\doc.aside.ps\")"),
            lines.end());
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\doc.ps")), "%!PS new");
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\tmp")));
  EXPECT_EQ(fs::directory_iterator(plat::ResolvePath("C:\\out"))->path().filename(), "doc.ps");
  EXPECT_TRUE(log->Of("FileToPDF").empty());
  EXPECT_EQ(lines.back(), "Word.Quit()");
}

TEST_F(WordConverters, FailurePaths) {
  std::ofstream(plat::ResolvePath("C:\\out\\doc.pdf")) << "old";
  // A missing source: the missing-file error before anything starts.
  {
    auto v = NewVornelle();
    plat::AutomationError e = ErrorFrom([&] {
      v->CreatePDFfromWord(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\none.docx"),
                           std::string(), std::string(), std::string(), false, false, false,
                           int32_t(1), false, std::string(), false, false, std::string(), false);
    });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.description(), "File C:\\in\\none.docx does not exist.");
    EXPECT_TRUE(log->Lines().empty());
  }
  // The document does not open: the application quits, the old target stays.
  {
    Script({.open = true});
    auto v = NewVornelle();
    plat::AutomationError e = ErrorFrom([&] {
      v->CreatePDFfromWord(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\doc.docx"),
                           std::string("bad"), std::string(), std::string(), false, false, false,
                           int32_t(1), false, std::string(), false, false, std::string(), false);
    });
    // The application's own number and description reach the caller, but the source is replaced:
    // the fake raised the error as "Word".
    EXPECT_EQ(e.number(), 5408);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "The password is incorrect.");
    EXPECT_EQ(log->Lines().back(), "Word.Quit()");
    EXPECT_TRUE(Vornelle::FileExists("C:\\out\\doc.pdf"));
  }
}

// A distilling job that fails says so naming the target; the temporary PostScript file the
// document was printed into is the call's own affair, never named.
TEST_F(WordConverters, AFailedDistilNamesTheTargetNotTheTemporaryFile) {
  // Leaves the distiller unscripted, so that the 0 answered below is its only reply.
  Script({.ownPrintOut = true});
  doc->Answers("PrintOut", testing::WritesJob("Outputfilename", "C:\\out\\doc.pdf"));
  distiller->Answers("FileToPDF", [](plat::Args&) { return Variant(int16_t(0)); });
  auto v = NewVornelle();
  const plat::AutomationError e = ErrorFrom([&] {
    v->CreatePDFfromWord(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\doc.docx"),
                         std::string(), std::string(), std::string(), false, false, false,
                         int32_t(1), false, std::string(), false, false, std::string(), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(
      e.description(),
      "Unable to create the PDF file C:\\out\\doc.pdf: the PostScript could not be distilled.");
}

TEST_F(WordConverters, PrintFailureClosesWithoutRestoringAndKeepsTheOldTarget) {
  std::ofstream(plat::ResolvePath("C:\\out\\doc.pdf")) << "old";
  Script({.orientation = true, .printOut = true});  // the orientation's failure is ignored
  auto v = NewVornelle();
  EXPECT_EQ(ErrorFrom([&] {
              v->CreatePDFfromWord(std::string("C:\\out\\doc.pdf"), std::string("C:\\in\\doc.docx"),
                                   std::string(), std::string(), std::string(), true, false, false,
                                   int32_t(1), false, std::string(), false, false, std::string(),
                                   false);
            }).number(),
            5216);
  const auto lines = log->Lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Doc.Close(False)", "Word.Quit()"}));
  // A successful job would log three: the read, the set and the restore.
  EXPECT_EQ(log->Of("ActivePrinter").size(), 2u);  // read and set, not put back
  EXPECT_TRUE(Vornelle::FileExists("C:\\out\\doc.pdf"));
}

}  // namespace
}  // namespace corvane
