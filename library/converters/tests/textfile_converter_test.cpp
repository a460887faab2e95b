// The text-file converters against a recording fake of "Word.Application" and a Notepad of
// the test's own: the call table of each variant (order, named arguments, 16-bit and float
// types), the layout edge cases, the default-printer switch of the Notepad variant and the
// failure paths, on the virtual clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "fake_converters.h"
#include "library_error.h"
#include "print/host_process.h"
#include "print/printers.h"
#include "setup.h"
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

// The layout group of one call.
struct Layout {
  bool landscape = false;
  std::string font;
  bool bold = false;
  int16_t size = 8;
  int32_t color = 0;
  bool italic = false, underline = false, footer = false, header = false;
  int32_t alignment = 1;
  float top = 0, left = 0, right = 0, bottom = 0;
  bool firstPage = false;
};

class TextConverters : public testing::FakeConverters {
 protected:
  std::shared_ptr<RecordingFake> word = RecordingFake::Create("Word", log);
  std::shared_ptr<RecordingFake> doc, font;

  void SetUp() override {
    FakeConverters::SetUp();
    std::ofstream(plat::ResolvePath("C:\\in\\a.txt")) << "text";
    plat::RegisterFactory("Word.Application", word->Factory());
  }

  // The word processor answers everything; its print writes the output file, or the target
  // when it prints to the printer.
  void Script(bool failPrint = false) {
    doc = word->Child("Documents", "Documents")->Child("Open", "Doc");
    doc->Child("PageSetup", "PageSetup");
    font = doc->Child("Content", "Content")->Child("Font", "Font");
    auto section = doc->Child("Sections", "Section");
    section->Child("Footers", "Footer")->Child("PageNumbers", "FooterNumbers");
    section->Child("Headers", "Header")->Child("PageNumbers", "HeaderNumbers");
    word->Returns("ActivePrinter", Variant("Old Printer"));
    if (failPrint) {
      doc->Fails("PrintOut", 5216, "There is a printer error.", "Word");
      return;
    }
    doc->Answers("PrintOut", testing::WritesJob("Outputfilename", "C:\\out\\a.pdf"));
    DistillerWritesPdf();
  }

  void Distil(Vornelle& v, const std::string& pdf, const std::string& text, Layout l,
              std::string printer = "") {
    v.CreatePDFfromTextFile(pdf, text, l.landscape, l.font, l.bold, l.size, l.color, l.italic,
                            l.underline, l.footer, l.header, l.alignment, l.top, l.left, l.right,
                            l.bottom, l.firstPage, printer, false, true, std::string("C:\\j.x"),
                            false);
  }
};

TEST_F(TextConverters, CreatePDFfromTextFileLaysOutPrintsIntoAFileAndDistils) {
  Script();
  auto v = NewVornelle();
  Layout l{true, "  Courier New ", true, 11, 255, true, true, true, true, 7, 36.5f, 0, -1, 72};
  bool firstPage = true;
  std::string printer = "  ";
  v->CreatePDFfromTextFile(std::string("C:\\out\\a.pdf"), std::string("C:\\in\\a.txt"), l.landscape,
                           l.font, l.bold, l.size, l.color, l.italic, l.underline, l.footer,
                           l.header, l.alignment, l.top, l.left, l.right, l.bottom, firstPage,
                           printer, false, true, std::string("C:\\j.x"), false);
  EXPECT_EQ(Normalized(log->Lines()),
            (std::vector<std::string>{
                "create Word",
                "Word.Documents",
                "Documents.Open(&\"C:\\in\\a.txt\")",
                "Doc.PageSetup",
                "PageSetup.Orientation = 1",
                "Doc.Content",
                "Content.Font",
                "Font.Name = \"Courier New\"",
                "Doc.Content",
                "Content.Font",
                "Font.Bold = True",
                "Doc.Content",
                "Content.Font",
                "Font.Size = 11",
                "Doc.Content",
                "Content.Font",
                "Font.Color = 255",
                "Doc.Content",
                "Content.Font",
                "Font.Italic = True",
                "Doc.Content",
                "Content.Font",
                "Font.Underline = True",
                "Doc.Sections(1)",
                "Section.Footers(1)",
                "Footer.PageNumbers",
                "FooterNumbers.Add(PageNumberAlignment:=&1, FirstPage:=&True)",
                "Doc.Sections(1)",
                "Section.Headers(1)",
                "Header.PageNumbers",
                "HeaderNumbers.Add(PageNumberAlignment:=&1, FirstPage:=&True)",
                "Doc.PageSetup",
                "PageSetup.TopMargin = 36.5",
                "Doc.PageSetup",
                "PageSetup.BottomMargin = 72",
                "Word.DisplayAlerts = 0",
                "Word.ActivePrinter",
                "Word.ActivePrinter = \"PS Printer\"",
                "Doc.PrintOut(Outputfilename:=&\"C:\\tmp\\N.aside.ps\")",
                "Word.ActivePrinter = \"Old Printer\"",
                "Word.DisplayAlerts = -1",
                "Doc.Close(False)",
                "Word.Quit()",
                "create Distiller",
                "Distiller.bShowWindow = False",
                "Distiller.bSpoolJobs = True",
                "Distiller.FileToPDF(\"C:\\tmp\\N.ps\", \"C:\\out\\a.pdf\", \"C:\\j.x\")",
            }));
  // The types the word processor takes.
  EXPECT_EQ(log->Of("Orientation")[0].args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(log->Of("Bold")[0].args[0].value.Type(), VarType::Boolean);
  EXPECT_EQ(log->Of("Size")[0].args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(log->Of("Color")[0].args[0].value.Type(), VarType::Long);
  EXPECT_EQ(log->Of("TopMargin")[0].args[0].value.Type(), VarType::Single);
  EXPECT_EQ(log->Of("Add")[0].NamedArg("PageNumberAlignment")->Type(), VarType::Integer);
  EXPECT_EQ(log->Of("DisplayAlerts")[0].args[0].value.Type(), VarType::Integer);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
  EXPECT_EQ(printer, "  ");  // never written back
  EXPECT_TRUE(Vornelle::FileExists("C:\\out\\a.pdf"));
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\tmp")));  // the PostScript file is gone
}

TEST_F(TextConverters, LayoutEdgeCases) {
  Script();
  struct Case {
    const char* name;
    Layout layout;
    std::vector<std::string> settings;  // the puts on Font and PageSetup, and the Add calls
  } cases[] = {
      {"blank font, colour 0, size 0 still set",
       {false, "   ", false, 0, 0},
       {"PageSetup.Orientation = 0", "Font.Bold = False", "Font.Size = 0", "Font.Italic = False",
        "Font.Underline = False"}},
      {"negative colour and margins keep the word processor's",
       {false, "Mono", false, 8, -5, false, false, false, false, 1, -1, 0, 0, -3},
       {"PageSetup.Orientation = 0", "Font.Name = \"Mono\"", "Font.Bold = False", "Font.Size = 8",
        "Font.Italic = False", "Font.Underline = False"}},
      {"left alignment in the footer, every margin",
       {false, "", false, 8, 0, false, false, true, false, 0, 1, 2, 3, 4, true},
       {"PageSetup.Orientation = 0", "Font.Bold = False", "Font.Size = 8", "Font.Italic = False",
        "Font.Underline = False", "FooterNumbers.Add(PageNumberAlignment:=&0, FirstPage:=&True)",
        "PageSetup.TopMargin = 1", "PageSetup.LeftMargin = 2", "PageSetup.RightMargin = 3",
        "PageSetup.BottomMargin = 4"}},
      {"right alignment in the header",
       {false, "", false, 8, 0, false, false, false, true, 2},
       {"PageSetup.Orientation = 0", "Font.Bold = False", "Font.Size = 8", "Font.Italic = False",
        "Font.Underline = False", "HeaderNumbers.Add(PageNumberAlignment:=&2, FirstPage:=&False)"}},
      {"3 is centred",
       {false, "", false, 8, 0, false, false, true, false, 3},
       {"PageSetup.Orientation = 0", "Font.Bold = False", "Font.Size = 8", "Font.Italic = False",
        "Font.Underline = False", "FooterNumbers.Add(PageNumberAlignment:=&1, FirstPage:=&False)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    auto v = NewVornelle();
    Distil(*v, "C:\\out\\a.pdf", "C:\\in\\a.txt", c.layout, "Mine ");
    std::vector<std::string> settings;
    for (const auto& line : log->Lines())
      if (line.rfind("Font.", 0) == 0 || line.rfind("PageSetup.", 0) == 0 ||
          line.find("Numbers.Add") != std::string::npos)
        settings.push_back(line);
    EXPECT_EQ(settings, c.settings);
    EXPECT_EQ(log->Of("ActivePrinter")[1].args[0].value.ToString(), "Mine ");
  }
}

TEST_F(TextConverters, CreatePDFfromTextFile2PrintsWithoutAPauseAndClosesTheViewer) {
  Script();
  plat::RecordingUi ui;  // no keyrelay here: the warning once, and the print goes on
  std::ofstream(plat::ResolvePath("C:\\out\\a.pdf")) << "old";
  doc->Answers("PrintOut", [](plat::Args&) {
    EXPECT_FALSE(Vornelle::FileExists("C:\\out\\a.pdf"));  // deleted before the print
    std::ofstream(plat::ResolvePath("C:\\out\\a.pdf")) << "%PDF-new";
    return Variant();
  });
  auto v = NewVornelle();
  Layout l;
  v->CreatePDFfromTextFile2(std::string("C:\\out\\a.pdf"), std::string("C:\\in\\a.txt"),
                            l.landscape, l.font, l.bold, l.size, l.color, l.italic, l.underline,
                            l.footer, l.header, l.alignment, l.top, l.left, l.right, l.bottom,
                            l.firstPage, std::string(), true);
  const auto lines = log->Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Doc.PrintOut()"), lines.end());
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 4, lines.end()),
      (std::vector<std::string>{"Word.ActivePrinter = \"Old Printer\"", "Word.DisplayAlerts = -1",
                                "Doc.Close(False)", "Word.Quit()"}));
  ASSERT_EQ(ui.shown.size(), 1u);
  // No print pause: the stable-file wait first, then the viewer search (15 s).
  const auto sleeps = clock.Sleeps();
  ASSERT_GE(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0], 1000u);
  EXPECT_EQ(sleeps[1], 20u);
  EXPECT_TRUE(log->Of("FileToPDF").empty());
}

// The temporary PostScript file of a distilling call is named by a number that tells no owner.
// A call killed while it holds it (the Distiller at work) leaves it: the next server object
// made on the root removes it. A call that fails leaves it, as it leaves every temporary file.
TEST_F(TextConverters, TheTemporaryPostScriptOfAKilledCallGoesWithTheNextObject) {
  // The Distiller, while it has the file: the caller in a child process dies by its own hand,
  // the caller here fails.
  distiller->Answers("FileToPDF", [parent = ::getpid()](plat::Args&) -> Variant {
    if (::getpid() != parent) ::raise(SIGKILL);
    plat::Raise(5);
  });
  Script();
  auto temporary = [] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\tmp")))
      names.push_back(e.path().filename().string());
    return names;
  };
  EXPECT_FALSE(plat::LeftBehindByKilledProcess([&] {
    Distil(*NewVornelle(), "C:\\out\\a.pdf", "C:\\in\\a.txt", {});
    return true;
  }));
  ASSERT_EQ(temporary().size(), 1u);
  EXPECT_TRUE(std::regex_match(temporary()[0], std::regex("[0-9]+\\.ps"))) << temporary()[0];
  NewVornelle();
  EXPECT_EQ(temporary(), std::vector<std::string>());

  auto v = NewVornelle();
  EXPECT_EQ(ErrorFrom([&] { Distil(*v, "C:\\out\\a.pdf", "C:\\in\\a.txt", {}); }).number(), 5);
  ASSERT_EQ(temporary().size(), 1u);
  NewVornelle();
  EXPECT_EQ(temporary().size(), 1u) << "a failed call's file stays";
}

TEST_F(TextConverters, CreatePSfromTextFilePrintsAsideThenIntoTheTarget) {
  Script();
  std::ofstream(plat::ResolvePath("C:\\out\\a.ps")) << "old";
  auto v = NewVornelle();
  Layout l;
  v->CreatePSfromTextFile(std::string("C:\\out\\a.ps"), std::string("C:\\in\\a.txt"), l.landscape,
                          l.font, l.bold, l.size, l.color, l.italic, l.underline, l.footer,
                          l.header, l.alignment, l.top, l.left, l.right, l.bottom, l.firstPage,
                          std::string());
  const auto lines = Normalized(log->Lines());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Doc.PrintOut(Outputfilename:=&\"C:\\out\\a.aside.ps\")"),
            lines.end());
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\a.ps")), "%!PS job");
  EXPECT_EQ(lines.back(), "Word.Quit()");
  EXPECT_TRUE(log->Of("FileToPDF").empty());
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000}));
}

TEST_F(TextConverters, FailurePathsOfTheLayoutVariants) {
  std::ofstream(plat::ResolvePath("C:\\out\\a.pdf")) << "old";
  // A missing text file: the missing-file error, nothing started.
  auto v = NewVornelle();
  plat::AutomationError e =
      ErrorFrom([&] { Distil(*v, "C:\\out\\a.pdf", "C:\\in\\none.txt", Layout{}); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.description(), "File C:\\in\\none.txt does not exist.");
  EXPECT_TRUE(log->Lines().empty());
  // A value the word processor refuses ends the call; the old target stays.
  Script();
  font->Fails("Size", 4608, "Value out of range", "Word");
  e = ErrorFrom([&] { Distil(*v, "C:\\out\\a.pdf", "C:\\in\\a.txt", Layout{}); });
  EXPECT_EQ(e.number(), 4608);
  EXPECT_EQ(e.source(), "Corvane");
  const auto lines = log->Lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Doc.Close(False)", "Word.Quit()"}));
  EXPECT_TRUE(log->Of("DisplayAlerts").empty());  // alerts were never switched off
  EXPECT_TRUE(Vornelle::FileExists("C:\\out\\a.pdf"));
}

// The Notepad variant on a root made by setup (printers, the default printer), with a
// Notepad that notes its command line and the default printer at its start, and prints the
// target itself.
class NotepadVariant : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  std::unique_ptr<plat::ScopedClock> scoped;
  fs::path notes;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error)) << error;
    plat::SetRootSetting("keyrelay", "timeout_ms", std::string("500"));
    fs::create_directories(plat::ResolvePath("C:\\in"));
    fs::create_directories(plat::ResolvePath("C:\\out"));
    std::ofstream(plat::ResolvePath("C:\\in\\my notes.txt")) << "text";
    notes = root.path() / "notepad.txt";
    // The pauses are instant; a pause while a file is awaited lets Notepad work.
    clock.OnSleep([](uint32_t ms) {
      if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    scoped = std::make_unique<plat::ScopedClock>(clock);
  }
  void FakeNotepad(bool prints) {
    const fs::path notepad = plat::ResolvePath("C:\\WINDOWS\\system32\\notepad.exe");
    std::ofstream(notepad) << "#!/bin/sh\n"
                           << "printf '%s|%s|' \"$FOLIVEX_WINDOW_STYLE\" \"$1\" > '"
                           << notes.string() << ".tmp'\n"
                           << "grep -i '^device=' '"
                           << plat::ResolvePath("C:\\WINDOWS\\win.ini").string() << "' >> '"
                           << notes.string() << ".tmp'\n"
                           << "mv '" << notes.string() << ".tmp' '" << notes.string()
                           << "'\n"
                           // The file the printer's save row names, beside the target.
                           << (prints ? "for f in '" + plat::ResolvePath("C:\\out").string() +
                                            "'/t.flvx-print-*.pdf; do printf '%%PDF-1.4' > "
                                            "\"$f\"; done\n"
                                      : "");
    fs::permissions(notepad, fs::perms::owner_all);
  }
  std::string Notes() {
    std::ifstream in(notes);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(NotepadVariant, SwitchesTheDefaultPrinterForNotepadAndBack) {
  FakeNotepad(true);
  plat::RecordingUi ui;  // keyrelay is placed by setup: no warning
  std::ofstream(plat::ResolvePath("C:\\out\\t.pdf")) << "old";
  Vornelle v;
  std::string printer;
  v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\my notes.txt"),
                           printer, false);
  EXPECT_EQ(Notes().rfind("0|/p \"C:\\in\\my notes.txt\"|Device=Adobe PDF,", 0), 0u) << Notes();
  EXPECT_EQ(plat::print::DefaultPrinterName(), "Print to Folder");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(printer, "");  // not written back
  std::ifstream in(plat::ResolvePath("C:\\out\\t.pdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4");
  // No print pause: only the wait's own sleeps.
  for (uint32_t ms : clock.Sleeps())
    EXPECT_NE(ms, 2000u);
}

TEST_F(NotepadVariant, APrinterThatIsNotInstalledRaisesBeforeNotepadPrints) {
  FakeNotepad(true);
  std::ofstream(plat::ResolvePath("C:\\out\\t.pdf")) << "old";
  Vornelle v;
  plat::AutomationError e = ErrorFrom([&] {
    v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\my notes.txt"),
                             std::string("Office Printer"), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "Printer Office Printer does not exist.");
  EXPECT_EQ(Notes(), "");  // Notepad never started
  EXPECT_EQ(plat::print::DefaultPrinterName(), "Print to Folder");
  std::ifstream in(plat::ResolvePath("C:\\out\\t.pdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST_F(NotepadVariant, PutsTheDefaultPrinterBackWhenItFails) {
  FakeNotepad(false);  // prints nothing: the wait runs to its bound
  plat::SetRootSetting("corvane", "file_wait_s", std::string("1"));
  Vornelle v;
  plat::AutomationError e = ErrorFrom([&] {
    v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\my notes.txt"),
                             std::string("Acrobat PDFWriter"), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(plat::print::DefaultPrinterName(), "Print to Folder");
  // Notepad cannot be started: the printer goes back too.
  fs::remove(plat::ResolvePath("C:\\WINDOWS\\system32\\notepad.exe"));
  e = ErrorFrom([&] {
    v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\my notes.txt"),
                             std::string(), false);
  });
  EXPECT_EQ(e.number(), 53);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(plat::print::DefaultPrinterName(), "Print to Folder");
  // A missing text file switches nothing.
  e = ErrorFrom([&] {
    v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\none.txt"),
                             std::string(), false);
  });
  EXPECT_EQ(e.description(), "File C:\\in\\none.txt does not exist.");
}

// The default printer is one for the whole root: while another program holds its switch,
// a call waits for it within the bound and then fails with a clear error, having switched,
// started and written nothing; a switch whose holder died is free at once.
TEST_F(NotepadVariant, WaitsForAnotherCallersPrinterSwitchWithinItsBound) {
  FakeNotepad(true);
  plat::SetRootSetting("printers", "switch_timeout_ms", std::string("3000"));
  const fs::path lock = plat::SpoolFolder() / "default-printer.lock";
  const fs::path pidFile = root.path() / "holder.pid";
  plat::CommandOutput("flock -o -x '" + lock.string() + "' sleep 60 >/dev/null 2>&1 & echo $! > '" +
                      pidFile.string() + "'");
  const pid_t holder = pid_t(std::stol(plat::FileText(pidFile)));
  // The holder has the lock once its sleep runs.
  for (int i = 0; i < 500 && plat::CommandOutput("pgrep -P " + std::to_string(holder)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  Vornelle v;
  const plat::TimePoint before = plat::Now();
  plat::AutomationError e = ErrorFrom([&] {
    v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\my notes.txt"),
                             std::string(), false);
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.description(),
            "The default printer is being switched by another program; it was not set back "
            "within 3 seconds.");
  EXPECT_GE(plat::Now() - before, std::chrono::seconds(3)) << "on the platform clock";
  EXPECT_FALSE(fs::exists(notes)) << "Notepad was not started";
  EXPECT_EQ(plat::print::DefaultPrinterName(), "Print to Folder");

  plat::CommandOutput("pkill -KILL -P " + std::to_string(holder) + " ; true");
  ::kill(holder, SIGKILL);  // the holder dies; its lock goes with it
  v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\my notes.txt"),
                           std::string(), false);
  EXPECT_EQ(Notes().rfind("0|/p \"C:\\in\\my notes.txt\"|Device=Adobe PDF,", 0), 0u) << Notes();
  EXPECT_EQ(plat::print::DefaultPrinterName(), "Print to Folder");
}

// A caller stopped mid switch (killed, or ended by SIGTERM or SIGHUP, which it does not
// handle) leaves the default printer switched and its record beside the switch lock: the next
// call sets the printer back, whether it switches itself (and then remembers the right
// printer) or only makes a Vornelle object. What the killed callers wrote aside for targets
// whose names are not used again goes with the next call too.
TEST_F(NotepadVariant, TheNextCallSetsBackTheSwitchOfACallerStoppedMidSwitch) {
  FakeNotepad(false);  // the stopped caller waits for a file that never comes
  plat::SetRootSetting("corvane", "file_wait_s", std::string("120"));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path record = plat::SpoolFolder() / "default-printer.switched";
  struct Case {
    const char* name;
    int signal;
    bool nextSwitches;  // the next call switches; else it only makes a Vornelle object
  } cases[] = {
      {"SIGKILL, then a switching call", SIGKILL, true},
      {"SIGTERM, then a new object", SIGTERM, false},
      {"SIGHUP, then a switching call", SIGHUP, true},
  };
  Vornelle v;  // made before the kills: its creation sets nothing back
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "C:\\out\\killed" + std::to_string(++n) + ".pdf";
    ::setenv("FOLIVEX_ROOT", root.path().c_str(), 1);
    ::setenv("FOLIVEX_TEST_TARGET", target.c_str(), 1);
    const auto child = static_cast<pid_t>(plat::print::detail::SpawnHost(
        {self, "--gtest_filter=NotepadClient.DISABLED_ConvertsForTheKillTest",
         "--gtest_also_run_disabled_tests"}));
    ::unsetenv("FOLIVEX_ROOT");
    ::unsetenv("FOLIVEX_TEST_TARGET");
    ASSERT_GT(child, 0);
    // Waiting for Notepad's file, written aside once the printer is switched.
    fs::path aside;
    const bool ended = plat::KillWhen(
        child,
        [&] {
          const std::string written = testing::AsideOf(target);
          if (!written.empty()) aside = plat::ResolvePath(written);
          return !written.empty();
        },
        std::chrono::minutes(2), c.signal);
    ASSERT_FALSE(ended) << "stopped mid switch";
    EXPECT_EQ(plat::print::DefaultPrinterName(), "Adobe PDF") << "left switched";
    EXPECT_TRUE(fs::exists(record));
    if (c.nextSwitches) {
      FakeNotepad(true);
      v.CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\my notes.txt"),
                               std::string(), false);
      FakeNotepad(false);
      // Notepad printed on the switched printer, and the printer went back to the one
      // the stopped caller had replaced, not to the one it left.
      EXPECT_EQ(Notes().rfind("0|/p \"C:\\in\\my notes.txt\"|Device=Adobe PDF,", 0), 0u) << Notes();
    } else {
      Vornelle next;
    }
    EXPECT_EQ(plat::print::DefaultPrinterName(), "Print to Folder");
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(aside)) << "swept by the next call";
  }
  // Nothing of the stopped callers is left beside the targets.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\out")))
    left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"t.pdf"});
}

// The caller of the test above, run by it alone: the Notepad variant on the root and into the
// target its environment names, on the system clock.
TEST(NotepadClient, DISABLED_ConvertsForTheKillTest) {
  const char* target = std::getenv("FOLIVEX_TEST_TARGET");
  if (target == nullptr) GTEST_SKIP();
  Vornelle caller;
  caller.CreatePDFfromTextFile3(std::string(target), std::string("C:\\in\\my notes.txt"),
                                std::string(), false);
}

}  // namespace
}  // namespace corvane
