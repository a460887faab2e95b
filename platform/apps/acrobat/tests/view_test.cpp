// The view's print calls, bookmarks that lead somewhere, the Go To Page dialog and the desktop
// display, on the server as a client reaches it (through the class registry).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "pdf_fixtures.h"
#include "print/printers.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
namespace fx = plat::acrobat::testing;
using plat::Call;
using plat::ObjectRef;
using plat::testing::ErrorFrom;

// Runs the viewer end to end on a ten-page file with four bookmarks, opened as a document and then
// as a view on it. Bookmarks and the Go To Page dialog move that view, and its position is read
// back from the viewer window's caption. Printing goes to a printer that writes into a folder, so
// the output can be opened and its text compared. The desktop display is replaced by a script that
// logs its calls.
constexpr int32_t kErrNotPrinted = static_cast<int32_t>(0x80041006u);

class AcrobatView : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  ObjectRef app;
  ObjectRef doc;
  ObjectRef view;

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(ACROBAT_SERVER, false, &message), plat::kSOk) << message;
    app = plat::CreateObject("AcroExch.App");
    std::vector<std::vector<std::string>> pages;
    for (int p = 1; p <= 10; ++p)
      pages.push_back({"Page " + std::to_string(p)});
    // Page n holds the text "Page n", which lets the print test tell which pages came out. The
    // path is resolved to the host's file here, while the server is given the Windows path.
    fx::WritePdf(plat::ResolvePath("C:\\ten.pdf"), {pages, {"One", "Two", "Three", "Four"}});
    doc = plat::CreateObject("AcroExch.PDDoc");
    ASSERT_TRUE(Call(doc, "Open", {"C:\\ten.pdf"}).IsExactlyTrue());
    view = Call(doc, "OpenAVDoc", {"ten.pdf"}).ToObject();
  }
  void TearDown() override {
    if (app) Call(app, "Exit");
  }
  static std::string PageLine() {
    plat::Hwnd hwnd = plat::FindWindow("AcroViewer", "Adobe Acrobat - [ten.pdf]");
    auto w = plat::GetWindow(hwnd);
    // A missing window or control yields a text that matches no expected caption, so the
    // comparison fails instead of a null being dereferenced.
    return w && w->FindControl(1) ? w->FindControl(1)->caption : "no window";
  }
  bool Perform(const std::string& title) {
    ObjectRef bookmark = plat::CreateObject("AcroExch.PDBookmark");
    // The result of the lookup is ignored on purpose of the callers: an unknown title shows up as
    // a Perform that does not return true.
    Call(bookmark, "GetByTitle", {doc, title});
    return Call(bookmark, "Perform", {view}).IsExactlyTrue();
  }
};

TEST_F(AcrobatView, BookmarksMoveTheViewToTheirPage) {
  EXPECT_EQ(PageLine(), "page 1 of 10");
  EXPECT_TRUE(Perform("Three"));
  EXPECT_EQ(PageLine(), "page 3 of 10");
  EXPECT_FALSE(Perform("No such title"));
  EXPECT_EQ(PageLine(), "page 3 of 10");
}

TEST_F(AcrobatView, GoToPageTakesTheDialogsAnswer) {
  struct Case {
    const char* row;
    const char* version;
    const char* answer;  // nullptr: nobody answers
    // The rows share one view, so their order matters: "0", "2x" and the unanswered dialog expect
    // page 10 because the row for the last page left the view there.
    const char* page;
  } cases[] = {
      {"a page", "6.0", "7", "page 7 of 10"},
      {"the last page", "6.0", "10", "page 10 of 10"},
      {"beyond the last page", "6.0", "11", "page 10 of 10"},
      {"page 0", "6.0", "0", "page 10 of 10"},
      {"not a number", "6.0", "2x", "page 10 of 10"},
      {"nobody answers", "6.0", nullptr, "page 10 of 10"},
      {"version 5", "5.0", "2", "page 2 of 10"},
  };
  for (const Case& c : cases) {
    // The version is changed while the application object already exists, so each row relies on it
    // taking effect at the next command.
    ASSERT_EQ(
        plat::RegWriteString(plat::kHkeyLocalMachine,
                             "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "", c.version),
        0);
    // Each row has its own clock, because the hook holds references to this iteration's `c` and
    // `editClass`.
    plat::VirtualClock clock;
    plat::ScopedClock scoped(clock);
    std::string editClass;
    clock.OnSleep([&](uint32_t) {
      plat::Hwnd dialog = plat::FindWindow("", "Go To Page");
      if (dialog == 0 || !c.answer) return;
      auto w = plat::GetWindow(dialog);
      editClass = w->controls[0].className;
      // The field is addressed by the id of the dialog's first control, since the dialog differs
      // between versions: its class is RichEdit20W for 6.0 and Edit for 5.0.
      plat::SetControlText(dialog, w->controls[0].id, c.answer);
      plat::PressDefaultButton(dialog);
    });
    Call(app, "MenuItemExecute", {"GoToPage"});
    EXPECT_EQ(PageLine(), c.page) << c.row;
    // Without an answer the hook returns before recording a class, so there is nothing to compare.
    if (c.answer) {
      EXPECT_EQ(editClass, std::string(c.version) == "6.0" ? "RichEdit20W" : "Edit") << c.row;
    }
  }
}

TEST_F(AcrobatView, PrintRangesAndAMissingPrinter) {
  plat::print::Printer folder;
  folder.name = "Printed";
  folder.kind = plat::print::DriverKind::kFolder;
  folder.folder = "C:\\out";
  std::string error;
  ASSERT_TRUE(plat::print::AddPrinter(folder, error)) << error;

  // No default printer: the call fails and says why.
  auto e = ErrorFrom([&] { Call(view, "PrintPages", {0, 9, 2, true, false}); });
  EXPECT_EQ(e.number(), kErrNotPrinted);
  EXPECT_NE(e.description().find("no default printer"), std::string::npos) << e.description();

  ASSERT_TRUE(plat::print::MakeDefaultPrinter("Printed"));
  // The pages a caller killed mid print had made ready are swept by the next print; a live
  // caller's stay.
  const pid_t dead = ::fork();
  // _exit ends the child without running the exit handlers it inherited from the test process. The
  // waitpid that follows reaps it, because an unreaped child would still hold its process id and
  // could pass for a live owner.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path spool = plat::SpoolFolder();
  fs::create_directories(spool);
  const fs::path killed = spool / (".acrobat-print-" + std::to_string(dead) + ".1-aaaaaa.pdf");
  // This name carries the running test's own owner tag, so the sweep must take its owner for
  // alive.
  const fs::path live = spool / (".acrobat-print-" + plat::detail::OwnerTag() + "-bbbbbb.pdf");
  std::ofstream(killed) << "%PDF-1.4 left";
  std::ofstream(live) << "%PDF-1.4 held";
  // Page numbers count from 0 and both ends are included. The start of -5 is taken as 0, so -5 to
  // 1 prints the first two pages. This print is also the one that must sweep the dead caller's
  // file.
  EXPECT_TRUE(Call(view, "PrintPagesSilent", {-5, 1, 2, true, false}).IsExactlyTrue());
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live));
  // Removed by hand, or the closing check of the spool folder would find it.
  fs::remove(live);
  // A reversed range, and one wholly past the last index of 9, print nothing and return something
  // other than true.
  EXPECT_FALSE(Call(view, "PrintPages", {6, 2, 2, true, false}).IsExactlyTrue());
  EXPECT_FALSE(Call(view, "PrintPages", {12, 20, 2, true, false}).IsExactlyTrue());
  std::vector<fs::path> printed;
  for (const auto& entry : fs::directory_iterator(plat::ResolvePath("C:\\out")))
    printed.push_back(entry.path());
  // The one file comes from the silent print; the failed and empty calls must have left none.
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(fx::PageTextsOf(printed[0]), (std::vector<std::string>{"Page 1", "Page 2"}));
  // Nothing of the prints is left in the spool folder.
  for (const auto& entry : fs::directory_iterator(spool))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".acrobat-print-")) << entry.path();
}

TEST_F(AcrobatView, AShownDocumentAppearsInTheDesktopsViewerOnItsPage) {
  const fs::path calls = root.path() / "viewer-calls.txt";
  const fs::path script = root.path() / "viewer.sh";
  // Each call appends a line, so earlier calls stay in the log and a later wait looks for its own
  // page number.
  std::ofstream(script) << "#!/bin/sh\necho \"$1 $2\" >> '" << calls.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "viewer", script.string() + " {page} {file}"));
  const char* before = std::getenv("DISPLAY");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = before ? before : "";
  setenv("DISPLAY", ":99", 1);

  const std::string file = plat::ResolvePath("C:\\ten.pdf").string();
  auto waitFor = [&](const std::string& line) {
    std::string seen;
    // The script runs as a process of its own, so this waits in real time, up to 250 × 20 ms, or 5
    // seconds. On a timeout the text seen so far is returned for the failure message.
    for (int i = 0; i < 250; ++i) {
      std::ifstream in(calls);
      std::ostringstream s;
      s << in.rdbuf();
      seen = s.str();
      if (seen.find(line) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
  };
  Call(app, "Show");
  std::string seen = waitFor("1 " + file + "\n");
  EXPECT_NE(seen.find("1 " + file + "\n"), std::string::npos) << seen;
  EXPECT_TRUE(Perform("Four"));
  seen = waitFor("4 " + file + "\n");
  EXPECT_NE(seen.find("4 " + file + "\n"), std::string::npos) << seen;

  // The checks above are EXPECTs, which do not leave the test, so a failed one still reaches this
  // restore.
  if (before)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
