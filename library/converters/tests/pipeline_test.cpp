// The pipeline steps on the virtual clock: the print job written aside, WaitForStableFile and
// its bound, CloseViewerWindow, the save-dialog rows and the missing-keyrelay warning, the
// printer fallback, the part list, the multi-part clean-up and the converter failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "automation/text.h"
#include "corvane/identity.h"
#include "library_error.h"
#include "pipeline.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::EnsureRootLayout();
    plat::MkDir("C:\\out");
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(plat::ResolvePath(path), std::ios::binary) << bytes;
  }
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  plat::ScopedClock scoped{clock};
};

// A print job into a file: whatever the job does, the target is either the earlier file or
// the complete new one, and nothing is left beside it.
TEST_F(Pipeline, PrintAndWaitReplacesTheTargetOnlyWithTheCompleteNewFile) {
  plat::SetRootSetting("corvane", "file_wait_s", "30");
  auto beside = [] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(plat::ResolvePath("C:\\out")))
      names.push_back(entry.path().filename().string());
    return names;
  };
  struct Case {
    const char* name;
    std::function<void(std::string* file)> job;
    std::string result;  // the target's bytes afterwards
    const char* error;   // "" when the call succeeds
  } cases[] = {
      {"the job writes the file it is given", [](std::string* file) { Write(*file, "%!PS new"); },
       "%!PS new", ""},
      {"the job writes another name back",
       [](std::string* file) {
         *file = "C:\\out\\other.ps";
         Write(*file, "%!PS elsewhere");
       },
       "%!PS elsewhere", ""},
      {"the job fails",
       [](std::string*) { throw plat::AutomationError(5216, "Word", "There is a printer error."); },
       "earlier", "There is a printer error."},
      {"the job writes nothing", [](std::string*) {}, "earlier", "was not complete within 30 s"},
      {"the job's file vanishes", [](std::string* file) { fs::remove(plat::ResolvePath(*file)); },
       "earlier", "was not complete within 30 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("C:\\out\\job.ps", "earlier");
    std::string given;
    auto call = [&] {
      PrintAndWait("C:\\out\\job.ps", [&](std::string* file) {
        given = *file;
        // The file is there, empty, while the earlier target is untouched.
        EXPECT_EQ(plat::FileText(plat::ResolvePath(*file)), "");
        EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\job.ps")), "earlier");
        c.job(file);
      });
    };
    if (*c.error == '\0') {
      call();
    } else {
      EXPECT_NE(ErrorFrom(call).description().find(c.error), std::string::npos);
    }
    EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\job.ps")), c.result);
    EXPECT_EQ(beside(), std::vector<std::string>{"job.ps"});
    // Beside the target, named after it.
    EXPECT_EQ(given.rfind("C:\\out\\job.flvx-print-", 0), 0u) << given;
    EXPECT_TRUE(given.ends_with(".ps")) << given;
  }
}

// Each call writes a file of its own beside the target, made under a name nobody can foretell:
// a link another user placed under a name an earlier version used leads nowhere, a second call
// on the target while the first prints writes its own file (and both succeed, the last to
// rename leaving its result), and what a caller that died left there goes.
TEST_F(Pipeline, PrintAndWaitGivesEachCallAFileOfItsOwn) {
  const fs::path secret = plat::ResolvePath("C:\\private\\secret.txt");
  fs::create_directories(secret.parent_path());
  Write("C:\\private\\secret.txt", "private");
  fs::create_symlink(secret, plat::ResolvePath("C:\\out\\job.flvx-print-aside.ps"));
  const std::string dead = "C:\\out\\job.flvx-print-999999999.1-abcdef.ps";
  Write(dead, "half of a dead caller's job");
  std::vector<std::string> given;
  PrintAndWait("C:\\out\\job.ps", [&](std::string* file) {
    given.push_back(*file);
    EXPECT_FALSE(plat::FileExists(dead)) << "swept";
    // Another call on the same target, from start to end while this one prints.
    PrintAndWait("C:\\out\\job.ps", [&](std::string* second) {
      given.push_back(*second);
      EXPECT_EQ(plat::FileText(plat::ResolvePath(*second)), "");
      Write(*second, "%!PS second");
    });
    EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\job.ps")), "%!PS second");
    EXPECT_EQ(plat::FileText(plat::ResolvePath(*file)), "") << "this call's file is its own";
    Write(*file, "%!PS first");
  });
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\job.ps")), "%!PS first");
  ASSERT_EQ(given.size(), 2u);
  EXPECT_NE(given[0], given[1]);
  for (const std::string& name : given)
    EXPECT_EQ(name.rfind("C:\\out\\job.flvx-print-" + plat::detail::OwnerTag() + "-", 0), 0u)
        << name;
  EXPECT_EQ(plat::FileText(secret), "private");
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(plat::ResolvePath("C:\\out")))
    beside.push_back(entry.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"job.flvx-print-aside.ps", "job.ps"}));
}

// An error of the job that names the file written aside for the target, as the system or the
// host names it, names the target instead: that file is the call's own affair.
TEST_F(Pipeline, AJobsErrorNamesTheTargetNotTheFileWrittenAside) {
  const plat::AutomationError e = ErrorFrom([&] {
    PrintAndWait("C:\\out\\job.ps", [&](std::string* file) {
      const std::string host = plat::ResolvePath(*file).string();
      const std::string name = host.substr(host.rfind('/') + 1);
      throw plat::AutomationError(5216, "Word",
                                  "cannot write " + host + " (" + *file + ", " + name + ")");
    });
  });
  EXPECT_EQ(e.number(), 5216);
  EXPECT_EQ(e.source(), "Word");
  EXPECT_EQ(e.description(), "cannot write C:\\out\\job.ps (C:\\out\\job.ps, job.ps)");
}

// A rename refused at the last moment (the target became a folder while the job ran) is a
// failure naming the target, never a success without the file.
TEST_F(Pipeline, PrintAndWaitRaisesWhenTheRenameIsRefused) {
  Write("C:\\out\\job.ps", "earlier");
  const plat::AutomationError e = ErrorFrom([&] {
    PrintAndWait("C:\\out\\job.ps", [&](std::string* file) {
      Write(*file, "%!PS new");
      fs::remove(plat::ResolvePath("C:\\out\\job.ps"));
      fs::create_directories(plat::ResolvePath("C:\\out\\job.ps\\inside"));
    });
  });
  EXPECT_NE(e.description().find("Unable to replace C:\\out\\job.ps"), std::string::npos)
      << e.description();
  EXPECT_TRUE(fs::is_directory(plat::ResolvePath("C:\\out\\job.ps\\inside")));
  for (const auto& entry : fs::directory_iterator(plat::ResolvePath("C:\\out")))
    EXPECT_FALSE(entry.path().filename().string().starts_with("job.flvx-print-")) << entry.path();
}

TEST_F(Pipeline, WaitForStableFileWaitsForTheFileThenForTwoEqualLengths) {
  // The file appears during the third pause while missing, then grows once.
  int sleeps = 0;
  clock.OnSleep([&](uint32_t) {
    ++sleeps;
    if (sleeps == 3) Write("C:\\out\\job.ps", "abc");
    if (sleeps == 4) Write("C:\\out\\job.ps", "abcdef");
  });
  WaitForStableFile("C:\\out\\job.ps");
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{10, 10, 10, 1000, 1000}));
}

TEST_F(Pipeline, WaitForStableFileTakesAnEmptyFile) {
  Write("C:\\out\\empty.ps", "");
  WaitForStableFile("C:\\out\\empty.ps");
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1000}));
}

TEST_F(Pipeline, WaitForStableFileGivesUpAtItsBound) {
  plat::SetRootSetting("corvane", "file_wait_s", "30");
  plat::AutomationError e = ErrorFrom([] { WaitForStableFile("C:\\out\\never.ps"); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.description(), "The file C:\\out\\never.ps was not complete within 30 s.");
  // A file that keeps growing runs out too.
  int n = 0;
  clock.OnSleep([&](uint32_t) { Write("C:\\out\\grows.ps", std::string(++n, 'x')); });
  EXPECT_EQ(ErrorFrom([] { WaitForStableFile("C:\\out\\grows.ps"); }).number(), kLibraryError);
}

TEST_F(Pipeline, WaitForStableFileFailsWhenTheFileVanishes) {
  Write("C:\\out\\gone.ps", "abc");
  clock.OnSleep([&](uint32_t) { plat::Kill("C:\\out\\gone.ps"); });
  EXPECT_EQ(ErrorFrom([] { WaitForStableFile("C:\\out\\gone.ps"); }).number(),
            plat::kErrFileNotFound);
}

TEST_F(Pipeline, ViewerTitleTail) {
  struct Case {
    const char* path;
    const char* tail;
  } cases[] = {
      {"C:\\out\\Report.Final.PDF", "[report.pdf]"},
      {"C:\\out\\a.pdf", "[a.pdf]"},
      {"C:\\out\\noext", "[pdf]"},
      {"plain.pdf", "[plain.pdf]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ViewerTitleTail(c.path), c.tail) << c.path;
}

TEST_F(Pipeline, CloseViewerWindowClosesTheViewerOfThePdf) {
  plat::WindowSpec other{"AcroViewer", "Adobe Acrobat - [other.pdf]", true, {}, 0};
  plat::WindowSpec viewer{"AcroViewer", "Adobe Acrobat Professional - [report.pdf]", true, {}, 0};
  const plat::Hwnd keep = plat::CreateWindow(other);
  const plat::Hwnd close = plat::CreateWindow(viewer);
  CloseViewerWindow("C:\\out\\Report.Final.PDF");
  EXPECT_EQ(plat::FindWindow("", "Adobe Acrobat Professional - [report.pdf]"), 0u);
  EXPECT_EQ(plat::FindWindow("", "Adobe Acrobat - [other.pdf]"), keep);
  EXPECT_TRUE(clock.Sleeps().empty());
  plat::DestroyWindow(keep);
  plat::DestroyWindow(close);
}

TEST_F(Pipeline, CloseViewerWindowGivesUpSilentlyAfterFifteenSeconds) {
  const plat::TimePoint start = plat::Now();
  CloseViewerWindow("C:\\out\\nothing.pdf");
  const double waited = std::chrono::duration<double>(plat::Now() - start).count();
  EXPECT_GT(waited, 15.0);
  EXPECT_LT(waited, 15.1);
}

TEST_F(Pipeline, SaveDialogRowsWithoutKeyrelayWarnOnceOrRaise) {
  plat::RecordingUi ui;
  SaveDialogRows("C:\\out\\a.pdf", true, true);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt,
            "Error! Can't find file KEYRELAY.EXE. Please copy this file into the same path as "
            "Mervik.OCX or into your Window's System Directory.");
  EXPECT_EQ(ui.shown[0].title, "File KEYRELAY.EXE not found");
  EXPECT_EQ(ui.shown[0].style, 4144);
  EXPECT_EQ(ErrorFrom([] { SaveDialogRows("C:\\out\\a.pdf", false, false); }).number(),
            kLibraryError);
  EXPECT_EQ(ui.shown.size(), 1u);
}

TEST_F(Pipeline, SaveDialogRowsStartKeyrelayOncePerRow) {
  // A keyrelay that writes down the argument text it was given.
  const fs::path record = root.path() / "rows.txt";
  testing::PlaceRecordingKeyrelay(record);
  SaveDialogRows("C:\\out\\My File.pdf", true, true);
  std::string text;
  for (int i = 0; i < 500; ++i) {  // the rows run as processes of their own
    std::ifstream in(record);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (std::count(text.begin(), text.end(), '\n') == 2) break;
    usleep(10000);
  }
  EXPECT_NE(text.find("save pdf file as~Edit~C:\\out\\My File.pdf~0~0~\n"), std::string::npos);
  EXPECT_NE(text.find("adobe pdf - security~Button~~0~0~\n"), std::string::npos);
}

TEST_F(Pipeline, PrinterFallback) {
  Vornelle v;
  struct Case {
    const char* name;
    std::string argument;
    bool writeBack;
    std::string result, afterwards;
  } cases[] = {
      {"blank, written back", "   ", true, v.PrinterName(), v.PrinterName()},
      {"blank, kept", "   ", false, v.PrinterName(), "   "},
      {"given, blanks kept", " PS ", true, " PS ", " PS "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrinterFallback(v, c.argument, c.writeBack), c.result);
    EXPECT_EQ(c.argument, c.afterwards);
  }
}

TEST_F(Pipeline, PartListGrowsFromZeroAndDeletionSkipsTheIndexesBelowTheItems) {
  plat::Variant parts;
  Write("C:\\out\\p2.ps", "2");
  Write("C:\\out\\p3.ps", "3");
  SetPart(parts, 2, "C:\\out\\p2.ps");
  SetPart(parts, 3, "C:\\out\\p3.ps");
  ASSERT_TRUE(parts.IsArray());
  EXPECT_EQ(parts.Array().LBound(), 0);
  EXPECT_EQ(parts.Array().UBound(), 3);
  EXPECT_EQ(parts.Array()[0].ToString(), "");
  EXPECT_EQ(parts.Array()[2].ToString(), "C:\\out\\p2.ps");
  DeleteParts(parts, 2, 3, true);
  EXPECT_FALSE(Vornelle::FileExists("C:\\out\\p2.ps"));
  EXPECT_FALSE(Vornelle::FileExists("C:\\out\\p3.ps"));
}

TEST_F(Pipeline, FailurePathClosesTheDocumentQuitsTheApplicationAndRaisesAgain) {
  Vornelle v;
  auto log = std::make_shared<plat::testing::CallLog>();
  auto app = RecordingFake::Create("App", log);
  auto doc = RecordingFake::Create("Doc", log);
  ConverterObjects objects{app, doc, nullptr};
  plat::AutomationError e = ErrorFrom([&] {
    RunConverter(v, objects, true, [] { throw plat::AutomationError(5408, "Word", "bad"); });
  });
  EXPECT_EQ(e.number(), 5408);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "bad");
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{"Doc.Close(False)", "App.Quit()"}));
  EXPECT_FALSE(objects.app);
  EXPECT_FALSE(objects.doc);
}

TEST_F(Pipeline, FailurePathGoesOnWhenClosingFails) {
  Vornelle v;
  auto log = std::make_shared<plat::testing::CallLog>();
  auto app = RecordingFake::Create("App", log);
  auto doc = RecordingFake::Create("Doc", log);
  doc->Fails("Close", -2147023170, "gone");
  ConverterObjects objects{app, doc, nullptr};
  EXPECT_EQ(ErrorFrom([&] {
              RunConverter(v, objects, false, [] { plat::Raise(plat::kErrFileNotFound); });
            }).number(),
            plat::kErrFileNotFound);
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{"Doc.Close(False)", "App.Quit()"}));
}

}  // namespace
}  // namespace corvane
