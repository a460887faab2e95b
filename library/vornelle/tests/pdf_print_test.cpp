// Printing and viewing with recording fakes in Acrobat's place and the platform's real
// printers: the calls in order, the page arguments, the printer switch there and back on
// every path, the go-to-page row and the read-aloud choice.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "corvane/identity.h"
#include "library_error.h"
#include "print/printers.h"
#include "printer_switch.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace print = plat::print;
using plat::Variant;
using plat::testing::CallLog;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;
using Lines = std::vector<std::string>;

using testing::Client;

// Fixture for the calls the library makes on Acrobat. The fakes share one log, so the order of
// calls across different objects can be compared line by line. The printers are real entries under
// the test root, which lets a fake print call ask which printer is the default at that moment.
class PrintCalls : public testing::FakeAcrobatTest {
 protected:
  std::shared_ptr<RecordingFake> avdoc = RecordingFake::Create("AVDoc", log);
  // Named apart from the "PDDoc" that the view hands out, so a log line shows which of the two
  // documents was asked for its page count.
  std::shared_ptr<RecordingFake> pddoc = RecordingFake::Create("NewPDDoc", log);
  std::shared_ptr<RecordingFake> bookmark = RecordingFake::Create("Bookmark", log);
  std::shared_ptr<RecordingFake> opened;  // the document the view gives
  // The default printer at each print call.
  std::vector<std::string> printedOn;
  // Read when GetNumPages is called, not when the fake is set up, so a test can change it between
  // calls.
  int32_t pages = 10;         // the page count of the opened document
  bool failPrinting = false;  // the print calls fail

  void SetUp() override {
    plat::RegisterFactory("AcroExch.App", app->Factory());
    plat::RegisterFactory("AcroExch.AVDoc", avdoc->Factory());
    plat::RegisterFactory("AcroExch.PDDoc", pddoc->Factory());
    plat::RegisterFactory("AcroExch.PDBookmark", bookmark->Factory());
    // AVDoc.GetPDDoc() answers with this child. PrintPDF takes its page count from here, while
    // OpenPDF asks the document registered as AcroExch.PDDoc.
    opened = avdoc->Child("GetPDDoc", "PDDoc");
    opened->Answers("GetNumPages", [this](plat::Args&) { return Variant(pages); });
    auto record = [this](plat::Args&) {
      // Recorded before the failure is thrown, so a failing print call leaves its printer in the
      // list too.
      printedOn.push_back(print::DefaultPrinterName());
      if (failPrinting)
        throw plat::AutomationError(0x80041004, "AcroExch.AVDoc", "The document is damaged.");
      return Variant(true);
    };
    avdoc->Answers("PrintPages", record).Answers("PrintPagesSilent", record);
    // Both names must be listed, since a name that is not listed is refused before any switch.
    for (const char* name : {"Adobe PDF", "Print to Folder"}) {
      print::Printer p;
      p.name = name;
      p.kind = print::DriverKind::kFolder;
      p.folder = "C:\\Printed";
      std::string error;
      ASSERT_TRUE(print::AddPrinter(p, error)) << error;
    }
    // The baseline that the tests expect to find again after each call, whether it succeeded or
    // raised.
    ASSERT_TRUE(print::MakeDefaultPrinter("Print to Folder"));
    fs::create_directories(plat::ResolvePath("C:\\in"));
    Touch("C:\\in\\a.pdf");
  }
  // A header line is enough: the file has to exist, but its page count and content come from the
  // fakes.
  static void Touch(const std::string& path) {
    std::ofstream(plat::ResolvePath(path)) << "%PDF-1.4\n";
  }
  // Writes the Acrobat version to the registry. The tests call it before they make the Vornelle
  // that is to work with that version.
  void SetVersion(const std::string& version) {
    ASSERT_EQ(plat::RegWriteString(plat::kHkeyLocalMachine,
                                   "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "", version),
              0);
  }
  // keyrelay in the System folder that writes its argument text into rows.txt.
  fs::path InstallKeyrelay() {
    fs::path rows = root.path() / "rows.txt";
    testing::PlaceRecordingKeyrelay(rows);
    return rows;
  }
  // Polls for up to 5 seconds (250 tries, 20 ms apart), because keyrelay is a separate program and
  // its file may appear after the call has returned. On a timeout it gives an empty string, which
  // fails the caller's comparison.
  static std::string WaitForRows(const fs::path& rows) {
    for (int i = 0; i < 250; ++i) {
      std::ifstream in(rows);
      std::ostringstream s;
      s << in.rdbuf();
      if (!s.str().empty()) return s.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
};

// Callers count pages from 1, Acrobat from 0, so 3 to 5 becomes 2, 4. A first page below 1 means
// the start and a last page below 1 means the end: -2, -1 on ten pages gives 0, 9. Other values
// pass through unchecked here: 40 becomes 39 although the document has ten pages, and 5 to 3 stays
// reversed as 4, 2.
TEST_F(PrintCalls, PrintPdfPageArguments) {
  struct Case {
    const char* row;
    int32_t first, last;
    bool silent;
    const char* call;
  } cases[] = {
      {"whole document", 0, 0, false, "AVDoc.PrintPages(0, 9, 2, True, False)"},
      {"pages 3 to 5", 3, 5, false, "AVDoc.PrintPages(2, 4, 2, True, False)"},
      {"from page 4 to the end", 4, 0, true, "AVDoc.PrintPagesSilent(3, 9, 2, True, False)"},
      {"last page beyond the document", 1, 40, false, "AVDoc.PrintPages(0, 39, 2, True, False)"},
      {"reversed", 5, 3, false, "AVDoc.PrintPages(4, 2, 2, True, False)"},
      {"negative pages", -2, -1, false, "AVDoc.PrintPages(0, 9, 2, True, False)"},
  };
  Vornelle v;
  for (const Case& c : cases) {
    log->Clear();
    Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), std::string(), c.silent, c.first, c.last);
    Lines expected{"create App", "create AVDoc", "create NewPDDoc",
                   "AVDoc.Open(\"C:\\in\\a.pdf\", \"\")", "AVDoc.GetPDDoc()"};
    // The page count is needed only to work out an open end. With a last page given, the document
    // is not asked, so a stray GetNumPages would fail the comparison.
    if (c.last < 1) expected.push_back("PDDoc.GetNumPages()");
    expected.insert(expected.end(), {c.call, "AVDoc.Close(True)", "App.Exit()"});
    EXPECT_EQ(log->Lines(), expected) << c.row;
  }
  // One entry for each of the six cases: an empty printer name prints on the default.
  EXPECT_EQ(printedOn, Lines(6, "Print to Folder"));
}

TEST_F(PrintCalls, PrintPdfSwitchesThePrinterThereAndBackOnEveryPath) {
  Vornelle v;
  Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), std::string("Adobe PDF"));
  // Blanks only: no switch; blanks around a name: passed on as it is.
  Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), std::string("   "));
  Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), std::string(" Adobe PDF "));
  // The second entry shows that blanks alone left the default in place. The third shows that the
  // name with blanks around it still reached the printer.
  EXPECT_EQ(printedOn, (Lines{"Adobe PDF", "Print to Folder", "Adobe PDF"}));
  EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");

  // A print call that fails: the printer is back, the view closed, Acrobat quit.
  failPrinting = true;
  log->Clear();
  auto e = ErrorFrom(
      [&] { Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), std::string("Adobe PDF")); });
  // The fake threw with the source "AcroExch.AVDoc". The library raises the error under its own
  // source and keeps the description.
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "The document is damaged.");
  EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");
  const Lines all = log->Lines();
  // Only the last three calls matter here: after the failed print come the close and the exit, in
  // that order.
  Lines tail(all.end() - 3, all.end());
  EXPECT_EQ(tail,
            (Lines{"AVDoc.PrintPages(0, 9, 2, True, False)", "AVDoc.Close(True)", "App.Exit()"}));

  // A missing file: nothing started, nothing switched.
  log->Clear();
  // The printer "x" does not exist either, so the message also shows that the file is checked
  // before the printer.
  e = ErrorFrom([&] { Client(v).PrintPDF(std::string("C:\\in\\none.pdf"), std::string("x")); });
  EXPECT_EQ(e.description(), "File C:\\in\\none.pdf does not exist.");
  EXPECT_TRUE(log->Lines().empty());
}

// A caller that died mid switch left the default printer switched: the next print sets it
// back first, so that it prints on the printer asked for (or on the default) and then leaves
// the default the stopped caller had replaced, not the printer it left.
TEST_F(PrintCalls, APrintAfterACallerDiedMidSwitchSetsThePrinterBack) {
  // Each case pairs one way of printing with the printer it must reach. All of them start from a
  // default left at "Adobe PDF", so the cases without a printer name fail if the setting back is
  // skipped or comes after the print.
  struct Case {
    const char* name;
    std::function<void(Vornelle&)> print;
    const char* printedOn;
  };
  const Case cases[] = {
      {"PrintPDF on a printer",
       [](Vornelle& v) {
         Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), std::string("Adobe PDF"));
       },
       "Adobe PDF"},
      {"PrintPDF on the default printer",
       [](Vornelle& v) { Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), std::string()); },
       "Print to Folder"},
      {"PrintPDFinDir on a printer",
       [](Vornelle& v) {
         Client(v).PrintPDFinDir(std::string("C:\\in"), std::string("a.pdf"),
                                 std::string("Adobe PDF"), true);
       },
       "Adobe PDF"},
      {"PrintPDFinDir on the default printer",
       [](Vornelle& v) {
         Client(v).PrintPDFinDir(std::string("C:\\in"), std::string("a.pdf"), std::string(), true);
       },
       "Print to Folder"},
  };
  Vornelle v;  // made before: its creation sets nothing back
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock is made with new so that its destructor does not run when the lambda returns.
    // Otherwise the printer would be put back before the kill and nothing would be left to
    // recover.
    ASSERT_TRUE(plat::LeftBehindByKilledProcess([&] {
      auto* held = new PrinterSwitchLock(v);  // held until the process is killed
      held->SwitchTo("Adobe PDF");
      return true;
    }));
    // Guards the setup: unless the switch outlived the killed process, the checks below would pass
    // without testing the recovery.
    ASSERT_EQ(print::DefaultPrinterName(), "Adobe PDF");
    printedOn.clear();
    c.print(v);
    EXPECT_EQ(printedOn, Lines{c.printedOn});
    EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");
  }
}

TEST_F(PrintCalls, APrinterThatCannotBeUsedRaisesAndNothingPrintsOnTheDefault) {
  // A printer listed without driver and port cannot become the default.
  plat::WriteProfileString("PrinterPorts", "Broken", "winspool");
  // A refusal comes at one of two points. An unlisted name is refused before any Acrobat object is
  // made; a listed printer that cannot become the default is refused only at the switch, when the
  // objects already exist. The message repeats the name as the caller wrote it, with its blanks ("
  // Office Printer ") and its case ("broken" for "Broken").
  struct Case {
    const char* name;
    bool inDir;
    std::string printer;
    std::string description;
    bool started;  // Acrobat was started before the refusal
  };
  const Case cases[] = {
      {"PrintPDF, no such printer", false, "Office Printer",
       "Printer Office Printer does not exist.", false},
      {"PrintPDFinDir, no such printer", true, " Office Printer ",
       "Printer  Office Printer  does not exist.", false},
      {"PrintPDF, a printer that cannot be the default", false, "Broken",
       "Printer Broken could not be made the default printer.", true},
      {"PrintPDFinDir, a printer that cannot be the default", true, "broken",
       "Printer broken could not be made the default printer.", true},
  };
  Vornelle v;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    auto e = ErrorFrom([&] {
      if (c.inDir)
        Client(v).PrintPDFinDir(std::string("C:\\in"), std::string("*.pdf"), c.printer, true);
      else
        Client(v).PrintPDF(std::string("C:\\in\\a.pdf"), c.printer);
    });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), c.description);
    EXPECT_EQ(log->Lines().empty(), !c.started);
    EXPECT_TRUE(log->Of("PrintPages").empty());
    EXPECT_TRUE(log->Of("PrintPagesSilent").empty());
    EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");
  }
  // The list is not cleared between the cases, so this one check covers them all.
  EXPECT_TRUE(printedOn.empty());
}

// Of the five entries in the folder only a.pdf and b.PDF count: the pattern ignores case, and the
// hidden file, the text file and the folder named like a PDF are passed over.
TEST_F(PrintCalls, PrintPdfInDirWalksThePlainFilesThatMatch) {
  Touch("C:\\in\\b.PDF");
  Touch("C:\\in\\.hidden.pdf");
  Touch("C:\\in\\notes.txt");
  fs::create_directories(plat::ResolvePath("C:\\in\\folder.pdf"));
  Vornelle v;
  Client(v).PrintPDFinDir(std::string("C:\\in"), std::string("*.pdf"), std::string("Adobe PDF"),
                          true);
  EXPECT_EQ(log->Of("Open").size(), 2u);
  EXPECT_EQ(log->Of("PrintPagesSilent").size(), 2u);
  EXPECT_EQ(log->Of("Close").size(), 2u);
  // PrintPDFinDir works without the App object, as the log of the empty run below shows, so it has
  // nothing to quit.
  EXPECT_TRUE(log->Of("Exit").empty());
  EXPECT_EQ(printedOn, Lines(2, "Adobe PDF"));
  EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");

  // No match: the objects are made, nothing prints, the printer goes there and back.
  plat::WindowSpec spec;
  // This window counts the printer switches: it gets one message for the change to "Adobe PDF" and
  // one for the change back. It is made after the first run, so that run's messages are not in the
  // count.
  spec.title = "listener";
  plat::Hwnd listener = plat::CreateWindow(spec);
  log->Clear();
  Client(v).PrintPDFinDir(std::string("C:\\in\\"), std::string("*.xyz"), std::string("Adobe PDF"));
  EXPECT_EQ(log->Lines(), (Lines{"create AVDoc", "create NewPDDoc"}));
  EXPECT_EQ(plat::TakeMessages(listener).size(), 2u);
  EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");
  plat::DestroyWindow(listener);

  // More pages than a 16-bit index holds: an overflow, the printer back, the view closed.
  pages = 40000;
  // The last index would be 39999, above the 32767 that a signed 16-bit number can hold.
  log->Clear();
  auto e = ErrorFrom([&] {
    Client(v).PrintPDFinDir(std::string("C:\\in"), std::string("a.pdf"), std::string("Adobe PDF"));
  });
  EXPECT_EQ(e.number(), 6);
  EXPECT_EQ(e.source(), "Corvane");
  // The close is the last call even after the overflow, and no exit follows it.
  EXPECT_EQ(log->Lines().back(), "AVDoc.Close(True)");
  EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");
}

// The order matters: the bookmark is performed first and the page asked for comes after it, so the
// page decides where the view ends. Reading starts last, from there.
TEST_F(PrintCalls, OpenPdfWithBookmarkPageAndReading) {
  SetVersion("6.0");
  fs::path rows = InstallKeyrelay();
  auto view = pddoc->Child("OpenAVDoc", "View");
  pddoc->Returns("GetNumPages", int32_t(10));
  Vornelle v;
  Client(v).OpenPDF(std::string("C:\\in\\a.pdf"), std::string("Intro"), int32_t(7), 1);
  EXPECT_EQ(
      log->Lines(),
      (Lines{"create App", "create NewPDDoc", "App.Show()", "NewPDDoc.Open(\"C:\\in\\a.pdf\")",
             "NewPDDoc.OpenAVDoc(\"a.pdf\")", "create Bookmark", "create Bookmark",
             "Bookmark.GetByTitle(<NewPDDoc>, \"Intro\")", "Bookmark.Perform(<View>)",
             "NewPDDoc.GetNumPages()", "App.MenuItemExecute(\"GoToPage\")",
             "App.MenuItemExecute(\"ADBE:ReadAloudStart\")"}));
  // The row names the dialog, the class of its edit field and the page to type. The class depends
  // on the version: RichEdit20W with 6.0, Edit with 5.0.
  EXPECT_EQ(WaitForRows(rows), "go to page~RichEdit20W~7~0~0~\n");
}

// A page outside 1 to the page count is passed over without an error, and so is a read type with
// no command. The two are independent: page 11 of 10 is skipped, yet read type 2 still starts its
// reading.
TEST_F(PrintCalls, OpenPdfPagesAndReadTypesThatDoNothing) {
  struct Case {
    const char* row;
    const char* version;
    int32_t page;
    int32_t readType;
    const char* readCommand;  // nullptr: none
  } cases[] = {
      {"page above the count", "6.0", 11, 2, "ADBE:ReadAloudToEnd"},
      {"page 0", "6.0", 0, 0, nullptr},
      {"negative page", "6.0", -3, 3, nullptr},
      {"read type -1", "6.0", 0, -1, nullptr},
      {"version 5 reads nothing", "5.0", 0, 1, nullptr},
  };
  // Keyrelay is not installed in this test, so a wrongly attempted page change would also show up
  // as a raised error.
  pddoc->Returns("GetNumPages", int32_t(10));
  pddoc->Child("OpenAVDoc", "View");
  for (const Case& c : cases) {
    SetVersion(c.version);
    Vornelle v;
    log->Clear();
    Client(v).OpenPDF(std::string("C:\\in\\a.pdf"), std::string("  "), c.page, c.readType);
    EXPECT_TRUE(log->Of("GetByTitle").empty()) << c.row;
    Lines commands;
    // Going to a page and reading aloud both run through MenuItemExecute, so comparing the whole
    // list also proves that no GoToPage was sent.
    for (const auto& call : log->Of("MenuItemExecute"))
      commands.push_back(call.Arg(0).ToString());
    EXPECT_EQ(commands, c.readCommand ? Lines{c.readCommand} : Lines{}) << c.row;
  }
}

TEST_F(PrintCalls, OpenPdfGoToPageWithVersionFiveAndWithoutKeyrelay) {
  pddoc->Returns("GetNumPages", int32_t(10));
  pddoc->Child("OpenAVDoc", "View");
  SetVersion("5.0");
  {
    // The missing program is noticed before the dialog is opened: no menu command is in the log,
    // so no dialog is left waiting for input.
    Vornelle v;
    // Without keyrelay: the missing-keyrelay error; nothing closed, Acrobat left running.
    auto e = ErrorFrom(
        [&] { Client(v).OpenPDF(std::string("C:\\in\\a.pdf"), std::string(), int32_t(2)); });
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_NE(e.description().find("KEYRELAY.EXE"), std::string::npos);
    EXPECT_TRUE(log->Of("Close").empty());
    EXPECT_TRUE(log->Of("Exit").empty());
    EXPECT_TRUE(log->Of("MenuItemExecute").empty());
  }
  fs::path rows = InstallKeyrelay();
  Vornelle v;
  // Page 10 of 10 is still in range: the upper bound is inclusive.
  Client(v).OpenPDF(std::string("C:\\in\\a.pdf"), std::string(), int32_t(10));
  EXPECT_EQ(WaitForRows(rows), "go to page~Edit~10~0~0~\n");
}

}  // namespace
}  // namespace corvane
