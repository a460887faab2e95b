#include <gtest/gtest.h>

#include "win/clock.h"
#include "win/files.h"
#include "win/path.h"
#include "win/testing.h"
#include "win/ui.h"

#include <ctime>
#include <fstream>
#include <functional>

namespace plat {
namespace {

TEST(Clock, VirtualSleepsAdvanceTimeAtOnce) {
  VirtualClock clock;
  ScopedClock use(clock);
  TimePoint start = Now();
  std::tm t = LocalTime(start);
  EXPECT_EQ(t.tm_year, 104);
  EXPECT_EQ(t.tm_hour, 9);
  EXPECT_DOUBLE_EQ(Timer(), 9 * 3600.0);

  auto realStart = std::chrono::steady_clock::now();
  Sleep(2000);
  Sleep(1000);
  Sleep(1234);
  // The virtual sleeps take no real time: far less than the 4.234 s they stand for.
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(4234));
  EXPECT_EQ(Now() - start, std::chrono::milliseconds(4234));
  EXPECT_DOUBLE_EQ(Timer(), 9 * 3600.0 + 4.23);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{2000, 1000, 1234}));
}

TEST(Clock, HookLetsAWaitLoopSeeItsFileAppear) {
  ScopedTestRoot root;
  VirtualClock clock;
  ScopedClock use(clock);
  int rounds = 0;
  clock.OnSleep([&](uint32_t) {
    if (++rounds == 3) std::ofstream(ResolvePath("C:\\out.ps")) << "%!PS";
  });
  while (!FileExists("C:\\out.ps"))
    Sleep(1000);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(clock.Sleeps().size(), 3u);
}

TEST(Clock, SystemClockIsBackAfterTheScope) {
  {
    VirtualClock clock;
    ScopedClock use(clock);
  }
  auto diff = Now() - std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(diff), std::chrono::seconds(5));
  EXPECT_GE(Timer(), 0.0);
  EXPECT_LT(Timer(), 86400.0);
}

TEST(Clock, DoEventsRunsTheHostsPump) {
  EXPECT_EQ(DoEvents(), 0);  // no pump: nothing happens
  int pumped = 0;
  SetMessagePump([&] { ++pumped; });
  DoEvents();
  DoEvents();
  SetMessagePump(nullptr);
  DoEvents();
  EXPECT_EQ(pumped, 2);
}

// A call into an engine in another process counts the wait, not this process's own work;
// the plain count has both. Each case times the same stretch both ways.
TEST(Clock, EngineTimerLessOwnCpuCountsOnlyTheWait) {
  auto burnHere = [] {
    const std::clock_t start = std::clock();
    volatile uint64_t n = 0;
    while (std::clock() - start < CLOCKS_PER_SEC / 20)  // 50 ms of this process's CPU
      n = n + 1;
  };
  auto waitForAnother = [] {
    // The shell's own loop, for some tens of milliseconds of its CPU.
    CommandOutput("i=0; while [ $i -lt 40000 ]; do i=$((i+1)); done");
  };
  // A load on the machine only stretches the wall-clock time: the 50 ms of this process's CPU
  // are taken off however long they took, and a wait for another process stays counted.
  struct Case {
    const char* name;
    std::function<void()> work;
    double minTakenOff;  // seconds the own CPU took off the plain count
    double minShare;     // of the plain count that stays
  } cases[] = {
      {"working in this process", burnHere, 0.045, 0.0},
      {"waiting for another process", waitForAnother, 0.0, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string all = std::string("test: all, ") + c.name;
    const std::string less = std::string("test: less own CPU, ") + c.name;
    {
      const EngineTimer plain(all);
      const EngineTimer call(less, EngineTimer::kLessOwnCpu);
      c.work();
    }
    const auto seconds = EngineSeconds();
    ASSERT_GT(seconds.at(all), 0.0);
    const double takenOff = seconds.at(all) - seconds.at(less);
    EXPECT_GE(takenOff, c.minTakenOff);
    EXPECT_GE(seconds.at(less) / seconds.at(all), c.minShare);
  }
}

TEST(MsgBox, DefaultButtonOfEachStyle) {
  struct Case {
    int32_t style;
    int32_t answer;
  };
  for (const Case& c :
       {Case{kOkOnly, kOk}, Case{kOkCancel | kDefaultButton2, kCancel}, Case{kYesNo, kYes},
        Case{kYesNo | kDefaultButton2, kNo}, Case{kYesNoCancel | kDefaultButton3, kCancel},
        Case{kAbortRetryIgnore | kDefaultButton2, kRetry},
        Case{kRetryCancel | kDefaultButton4, kRetry},
        Case{kYesNo | kQuestion | kSystemModal | kDefaultButton2, kNo},
        Case{kOkOnly | kExclamation | kSystemModal, kOk}}) {
    EXPECT_EQ(MsgBoxDefaultButton(c.style), c.answer) << c.style;
  }
}

TEST(MsgBox, HeadlessDefaultAnswersAndWritesToStderr) {
  SetUi(nullptr);
  ::testing::internal::CaptureStderr();
  int32_t answer = MsgBox("3 errors occurred. View?", kYesNo | kQuestion, "View Errors");
  std::string text = InputBox("Name?", "Ask", "dflt");
  std::string file = GetOpenFileName("All Files (*.*)|*.*", "Add", "C:\\");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, kYes);
  EXPECT_EQ(text, "dflt");
  EXPECT_EQ(file, "");
  EXPECT_NE(err.find("View Errors: 3 errors occurred. View?"), std::string::npos) << err;
}

TEST(MsgBox, RecordingUiAnswersFromItsScriptAndRecords) {
  RecordingUi ui;
  SetAppTitle("Folivex");
  ui.msgBoxAnswers = {kNo};
  ui.inputAnswers = {""};
  ui.fileAnswers = {"C:\\docs\\a.doc"};
  ui.folderAnswers = {"C:\\out"};

  EXPECT_EQ(MsgBox("Delete?", kYesNo | kExclamation | kSystemModal, "Delete Project"), kNo);
  EXPECT_EQ(MsgBox("Done."), kOk);               // script used up: the default button
  EXPECT_EQ(InputBox("Name?", "Ask", "x"), "");  // cancelled
  EXPECT_EQ(GetOpenFileName("Word (*.doc)|*.doc", "Add File", "C:\\docs"), "C:\\docs\\a.doc");
  EXPECT_EQ(BrowseForFolder("Select a directory", "C:\\"), "C:\\out");
  Beep();

  ASSERT_EQ(ui.shown.size(), 6u);
  EXPECT_EQ(ui.shown[0].kind, "MsgBox");
  EXPECT_EQ(ui.shown[0].style, kYesNo | kExclamation | kSystemModal);
  EXPECT_EQ(ui.shown[0].title, "Delete Project");
  EXPECT_EQ(ui.shown[1].title, "Folivex");  // no title: the program's
  EXPECT_EQ(ui.shown[2].defaultText, "x");
  EXPECT_EQ(ui.shown[3].defaultText, "Word (*.doc)|*.doc");
  EXPECT_EQ(ui.shown[3].folder, "C:\\docs");
  EXPECT_EQ(ui.shown[4].defaultText, "C:\\");
  EXPECT_EQ(ui.shown[5].kind, "Beep");
  SetAppTitle("");
}

}  // namespace
}  // namespace plat
