// CreatePDFfromWebPage and CreatePDF with recording fakes in Acrobat's and the add-in's
// place: the version test, keyrelay's rows or the queued keys, the viewer-window wait and
// its bound, the pause, the save and the failure path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/station/keys.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::ObjectRef;
using plat::Variant;
using plat::testing::CallLog;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;
using Lines = std::vector<std::string>;

// Its folder is made in SetUp, because the fake's Save opens the file with an ofstream, which
// creates no folders.
constexpr char kTarget[] = "C:\\out\\page.pdf";

using testing::Client;

// Tests steer the wait for the viewer by the title alone; the rest of the spec is the same for
// each window. The caller owns the handle and puts it in `windows`, so that TearDown destroys it.
plat::Hwnd OpenWindow(const std::string& title) {
  plat::WindowSpec spec;
  spec.className = "AcroViewer";
  spec.title = title;
  spec.focus = 0;
  return plat::CreateWindow(spec);
}

// The fakes' answers are closures over the fixture and read its members when a call arrives, not
// when SetUp runs. A test can therefore change `valid`, `saves`, `menuCommand` or `launchDocument`
// between calls without setting up the fakes again.
class WebCalls : public testing::FakeAcrobatTest {
 protected:
  // Must stay declared before `useClock`, which refers to it and so has to be destroyed first.
  plat::VirtualClock clock;
  plat::ScopedClock useClock{clock};
  // Shares `log` with the Acrobat fake, so one list shows the order of calls across both objects.
  std::shared_ptr<RecordingFake> addIn = RecordingFake::Create("AddIn", log);
  std::shared_ptr<RecordingFake> active, doc;
  std::string typed;  // the keys queued for the active window, as text
  bool valid = true;  // the active document's IsValid
  bool saves = true;  // the document's Save writes the target
  // What Acrobat's menu command and the add-in's LaunchDocument do.
  std::function<Variant()> menuCommand = [] { return Variant(true); };
  std::function<Variant()> launchDocument = [] { return Variant(true); };
  std::vector<plat::Hwnd> windows;

  void SetUp() override {
    plat::RegisterFactory("AcroExch.App", app->Factory());
    plat::RegisterFactory("AdobePDFMakerX.Word", addIn->Factory());
    // The chain is built from the top: `active` has to exist before its answers are set and before
    // `doc` is made as its child.
    active = app->Child("GetActiveDoc", "Active");
    active->Answers("IsValid", [this](plat::Args&) { return Variant(valid); });
    app->Answers("MenuItemExecute", [this](plat::Args&) { return menuCommand(); });
    addIn->Answers("LaunchDocument", [this](plat::Args&) { return launchDocument(); });
    doc = active->Child("GetPDDoc", "Doc");
    // a[0] is the save flag and a[1] the path. A successful save truncates the file and leaves the
    // four bytes "%PDF"; a refused one returns False before the file is opened, so whatever was
    // there stays.
    doc->Answers("Save", [this](plat::Args& a) {
      if (!saves) return Variant(false);
      std::ofstream(plat::ResolvePath(a[1].value().ToString())) << "%PDF";
      return Variant(true);
    });
    fs::create_directories(plat::ResolvePath("C:\\out"));
    fs::create_directories(plat::ResolvePath("C:\\in"));
    // Turns the key strokes into one string, with Enter spelled out, so that a test can compare
    // text and the closing key together.
    plat::SetKeysHook([this](const std::vector<plat::KeyStroke>& keys) {
      for (const auto& k : keys)
        typed += k.key == plat::Key::kEnter ? "{ENTER}" : k.text;
    });
    // A version that passes the version test; a test that needs another one overwrites it before
    // making its Vornelle.
    SetVersion("6.0");
  }
  void TearDown() override {
    // The hook captures the fixture, so it has to go before the fixture does.
    plat::SetKeysHook(nullptr);
    for (plat::Hwnd w : windows)
      plat::DestroyWindow(w);
  }
  // A failed ASSERT_EQ returns from this helper only; the calling test is marked failed but goes
  // on.
  static void SetVersion(const std::string& version) {
    ASSERT_EQ(plat::RegWriteString(plat::kHkeyLocalMachine,
                                   "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "", version),
              0);
  }
  // Acrobat's command shows the captured page in a viewer window of that title.
  void CommandShows(const std::string& title) {
    // The window opens when the menu command runs, not here, so it cannot be found before the
    // capture was asked for. The title is copied because the closure outlives this call.
    menuCommand = [this, title] {
      windows.push_back(OpenWindow(title));
      return Variant(true);
    };
  }
  // "old" is three bytes, which tells an untouched target from the four bytes of a fake save.
  void Touch(const std::string& path) { std::ofstream(plat::ResolvePath(path)) << "old"; }
  bool TargetExists() { return fs::exists(plat::ResolvePath(kTarget)); }
  // Separates the deliberate pause from the short sleeps of the polling wait. The bound itself is
  // excluded: with 10, a sleep of 10 ms is dropped and one of 2000 ms is kept. The list covers all
  // sleeps the clock has recorded, not just those of the last call.
  std::vector<uint32_t> PausesOver(uint32_t ms) {
    std::vector<uint32_t> out;
    for (uint32_t s : clock.Sleeps())
      if (s > ms) out.push_back(s);
    return out;
  }
};

TEST_F(WebCalls, AWebPageIsCapturedWaitedForAndSaved) {
  // The characters + ( ) % ~ have special meaning in SendKeys notation, so an address typed
  // without care for them would come out changed.
  const std::string url = "http://h/a+b(1)%20~x";
  // The viewer's title holds the address with a slash added, inside brackets.
  CommandShows("Adobe Acrobat - [" + url + "/]");
  // Open before the call and without an address in its title, so the wait must pass over it; the
  // end of the test checks that it was closed.
  windows.push_back(OpenWindow("Adobe Acrobat"));
  Touch(kTarget);
  Vornelle v;
  Client(v).CreatePDFfromWebPage(url, std::string(kTarget));
  // GetActiveDoc comes after the menu command because the page is only there once its window has
  // appeared. The document is closed before the active view, and Exit comes last.
  EXPECT_EQ(log->Lines(),
            (Lines{"create App", "App.Show()", "App.MenuItemExecute(\"Web2PDF:OpnURL\")",
                   "App.GetActiveDoc()", "Active.IsValid()", "Active.GetPDDoc()",
                   "Doc.Save(37, \"C:\\out\\page.pdf\")", "Doc.Close()", "Active.Close(True)",
                   "App.Exit()"}));
  // Without keyrelay the address is typed as it is, then Enter.
  EXPECT_EQ(typed, url + "{ENTER}");
  // With the seconds argument left out, the pause is two seconds.
  EXPECT_EQ(PausesOver(10), std::vector<uint32_t>{2000});
  // Four bytes mean that the three of the earlier file were replaced.
  EXPECT_EQ(fs::file_size(plat::ResolvePath(kTarget)), 4u);
  // The remaining Acrobat window got its close message.
  EXPECT_EQ(plat::FindWindow("", "adobe acrobat"), 0);
}

TEST_F(WebCalls, VersionsBelowSixAreRefusedAtOnce) {
  struct Case {
    const char* version;
    bool refused;
  };
  // An empty version counts as zero and is refused as well; its message then ends in a blank.
  for (const Case& c :
       {Case{"5.0", true}, Case{"", true}, Case{"6.0", false}, Case{"7.0", false}}) {
    SCOPED_TRACE(c.version);
    SetVersion(c.version);
    // Drops the earlier row's calls, so that an empty log proves the refusal came before Acrobat
    // was even created.
    log->Clear();
    CommandShows("adobe acrobat - [http://h/]");
    Vornelle v;
    auto e = ErrorFrom([&] { Client(v).CreatePDFfromWebPage("http://h", std::string(kTarget)); });
    if (c.refused) {
      EXPECT_EQ(e.number(), kLibraryError);
      EXPECT_EQ(e.source(), "Corvane");
      EXPECT_EQ(e.description(),
                std::string("This function not compatible with Adobe Acrobat ") + c.version);
      EXPECT_TRUE(log->Lines().empty());
    } else {
      // ErrorFrom gives number 0 when nothing was raised.
      EXPECT_EQ(e.number(), 0) << e.description();
    }
  }
}

TEST_F(WebCalls, HiddenWithoutPauseAndAnAddressEndingInASlash) {
  CommandShows("ADOBE ACROBAT PROFESSIONAL - [http://h/dir//]");
  Vornelle v;
  Client(v).CreatePDFfromWebPage("http://h/dir/", std::string(kTarget), true, int16_t(0));
  // The third argument hides Acrobat, so Show is not called; zero seconds as the fourth skips the
  // pause.
  EXPECT_TRUE(log->Of("Show").empty());
  EXPECT_TRUE(PausesOver(10).empty());
  EXPECT_TRUE(TargetExists());

  // The longest pause that fits.
  log->Clear();
  // 32 * 1000 = 32000 is within a signed 16-bit number, whose largest value is 32767; 33 would
  // give 33000.
  Client(v).CreatePDFfromWebPage("http://h/dir/", std::string(kTarget), true, int16_t(32));
  EXPECT_EQ(PausesOver(10), std::vector<uint32_t>{32000});
}

TEST_F(WebCalls, NoDocumentToSaveOrARefusedSaveRaisesAndKeepsTheEarlierTarget) {
  struct Case {
    const char* name;
    bool valid, saves;
    // Only the end of the log is compared, as the calls up to IsValid are the same in both rows.
    // Without a valid document neither GetPDDoc nor Save may appear, yet the view is closed and
    // Acrobat is left.
    Lines tail;
  };
  const Case cases[] = {
      {"no valid active document", false, true, {"Active.Close(True)", "App.Exit()"}},
      {"the save refused",
       true,
       false,
       {"Doc.Save(37, \"C:\\out\\page.pdf\")", "Doc.Close()", "Active.Close(True)", "App.Exit()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    valid = c.valid;
    saves = c.saves;
    CommandShows("adobe acrobat - [http://h/]");
    Touch(kTarget);
    log->Clear();
    Vornelle v;
    auto e = ErrorFrom([&] { Client(v).CreatePDFfromWebPage("http://h", std::string(kTarget)); });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "Unable to save the PDF file C:\\out\\page.pdf.");
    EXPECT_EQ(plat::FileText(plat::ResolvePath(kTarget)), "old");
    // Kept in one vector because both iterators of the range below must come from the same
    // container.
    const Lines all = log->Lines();
    EXPECT_EQ(Lines(all.end() - static_cast<long>(c.tail.size()), all.end()), c.tail);
  }
}

TEST_F(WebCalls, NoViewerWindowIn120SecondsIsTheTimeoutError) {
  // A viewer window without the address does not end the wait.
  windows.push_back(OpenWindow("Adobe Acrobat"));
  Vornelle v;
  // Time is read from the virtual clock, so the two minutes pass without the test taking that
  // long.
  const plat::TimePoint start = plat::Now();
  auto e = ErrorFrom([&] { Client(v).CreatePDFfromWebPage("http://h", std::string(kTarget)); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "Unable to create PDF from web page.");
  EXPECT_GE(plat::Now() - start, std::chrono::seconds(120));
  EXPECT_LT(plat::Now() - start, std::chrono::seconds(121));
  // Acrobat is left, but no document is asked for, since no page ever appeared.
  EXPECT_EQ(log->Lines(), (Lines{"create App", "App.Show()",
                                 "App.MenuItemExecute(\"Web2PDF:OpnURL\")", "App.Exit()"}));
  // No close message after the timeout.
  EXPECT_NE(plat::FindWindow("", "adobe acrobat"), 0);
}

TEST_F(WebCalls, FailuresGoThroughTheFailurePath) {
  struct Case {
    const char* name;
    std::function<void()> script;
    int16_t seconds;
    int32_t number;
  };
  // The error number passes through unchanged while the source "Acrobat" becomes "Corvane". In the
  // second row 33 * 1000 = 33000 exceeds 32767, which raises the overflow error 6 after the window
  // was found.
  const Case cases[] = {
      {"the capture fails",
       [this] {
         menuCommand = []() -> Variant {
           throw plat::AutomationError(static_cast<int32_t>(0x80041010), "Acrobat",
                                       "The web page could not be captured.");
         };
       },
       2, static_cast<int32_t>(0x80041010)},
      {"a pause above 32 seconds overflows",
       [this] { CommandShows("adobe acrobat - [http://h/]"); }, 33, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    c.script();
    Touch(kTarget);
    // Unlike after a timeout, a leftover Acrobat window does get its close message on this path.
    windows.push_back(OpenWindow("Adobe Acrobat"));
    Vornelle v;
    auto e = ErrorFrom([&] {
      Client(v).CreatePDFfromWebPage("http://h", std::string(kTarget), false, c.seconds);
    });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(log->Lines().back(), "App.Exit()");
    // The earlier target is kept.
    EXPECT_EQ(plat::FileText(plat::ResolvePath(kTarget)), "old");
    EXPECT_EQ(plat::FindWindow("", "adobe acrobat"), 0);
  }
}

TEST_F(WebCalls, KeyrelayTypesTheAddressWhenItIsThere) {
  const fs::path rows = root.path() / "rows.txt";
  const fs::path keyrelay = plat::ResolvePath("C:\\WINDOWS\\system32\\keyrelay.exe");
  fs::create_directories(keyrelay.parent_path());
  // A shell script stands in for the program and appends its first argument as one line; the blank
  // in the address shows that a row arrives as a single argument.
  std::ofstream(keyrelay) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << rows.string() << "'\n";
  fs::permissions(keyrelay, fs::perms::owner_all);
  CommandShows("adobe acrobat - [http://h/a b/]");
  Vornelle v;
  Client(v).CreatePDFfromWebPage("http://h/a b", std::string(kTarget));
  // The keys are not queued when keyrelay takes over the typing.
  EXPECT_EQ(typed, "");
  Lines lines;
  // The rows are written by child processes, which the virtual clock does not govern, so this
  // waits in real time: at most 500 * 10 ms = 5 seconds.
  for (int i = 0; i < 500 && lines.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(rows);
    lines.clear();
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
  }
  // The three processes may finish in any order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Lines{"create pdf from web page~Edit~http://h/a b~0~1~",
                          "error: nothing done~Button~~0~1~", "there were errors~Button~~0~1~"}));
}

TEST_F(WebCalls, ADocumentGoesThroughTheAddIn) {
  struct Case {
    const char* source;
    const char* title;
  };
  // The awaited title takes the file name up to its first dot, so "a.b.doc" becomes "a.pdf"; a
  // name without a dot leaves just "pdf". Letter case is ignored.
  const Case cases[] = {{"C:\\in\\Q3 Report.DOC", "[q3 report.pdf]"},
                        {"C:\\in\\README", "[pdf]"},
                        {"C:\\in\\a.b.doc", "[a.pdf]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    log->Clear();
    Touch(c.source);
    // `c` is copied, as the closure stays in the fixture after the loop variable is gone.
    launchDocument = [this, c] {
      windows.push_back(OpenWindow(std::string("Adobe Acrobat - ") + c.title));
      return Variant(true);
    };
    Vornelle v;
    Client(v).CreatePDF(std::string(c.source), std::string(kTarget));
    // The add-in works first, and Acrobat is created only once the window is there; Show is not
    // called on this way.
    EXPECT_EQ(log->Lines(),
              (Lines{"create AddIn", "AddIn.LaunchDocument(\"" + std::string(c.source) + "\", 0)",
                     "create App", "App.GetActiveDoc()", "Active.IsValid()", "Active.GetPDDoc()",
                     "Doc.Save(37, \"C:\\out\\page.pdf\")", "Doc.Close()", "Active.Close(True)",
                     "App.Exit()"}));
    // A window left open could satisfy a later wait on its title.
    for (plat::Hwnd w : windows)
      plat::DestroyWindow(w);
    windows.clear();
  }

  log->Clear();
  auto missing = ErrorFrom([&] {
    Client(*std::make_unique<Vornelle>())
        .CreatePDF(std::string("C:\\in\\none.doc"), std::string(kTarget));
  });
  // The source is checked before the add-in is created, hence the empty log.
  EXPECT_EQ(missing.description(), "File C:\\in\\none.doc does not exist.");
  EXPECT_TRUE(log->Lines().empty());

  // An add-in that shows nothing: the bound of the wait, and no Acrobat is started.
  launchDocument = [] { return Variant(true); };
  // The source file is still there from the last row, so the call gets past the file check and
  // reaches the wait.
  Vornelle v;
  auto e =
      ErrorFrom([&] { Client(v).CreatePDF(std::string("C:\\in\\a.b.doc"), std::string(kTarget)); });
  EXPECT_EQ(e.description(), "Unable to create PDF from C:\\in\\a.b.doc.");
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_TRUE(log->Of("Exit").empty());
}

}  // namespace
}  // namespace corvane
