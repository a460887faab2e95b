/*
 * Checks how a modal dialog ends, with waiting time simulated so that no test really sleeps.
 * RunDialog blocks its caller, so an answer has to come from inside the wait: the sleep hook of
 * the virtual clock finds the open window by title and acts on it. The result is then compared
 * field by field, and the station must hold no window afterwards. A second test leaves the dialog
 * alone and measures the bound on the same clock.
 */
#include "win/station/dialog.h"

#include <functional>

#include <gtest/gtest.h>

#include "win/clock.h"
#include "win/root.h"
#include "win/testing.h"

namespace plat {
namespace {

using std::chrono::milliseconds;

constexpr int32_t kOk = 1, kCancel = 2, kPath = 10, kAsk = 11;

WindowSpec SaveDialog() {
  WindowSpec s;
  s.title = "Save PDF File As";
  s.controls = {EditControl(kPath, "untitled.pdf"), CheckBoxControl(kAsk, "View the PDF"),
                ButtonControl(kOk, "Save", ButtonStyle::kDefault),
                ButtonControl(kCancel, "Cancel")};
  return s;
}

// Runs the save dialog under a virtual clock; `answer` acts once, during the first pause.
DialogResult RunAnswered(const std::function<void(Hwnd)>& answer, VirtualClock& clock) {
  bool done = false;
  // The hook runs at each pause of the wait, so the flag lets the answer through once. Without it
  // a later pause could repeat the action, and a second click on the check box would undo the
  // first.
  clock.OnSleep([&](uint32_t) {
    if (done) return;
    done = true;
    answer(FindWindow("", "save pdf file as"));
  });
  return RunDialog(SaveDialog());
}

TEST(Dialog, EndsAsTheAnswerSays) {
  ScopedTestRoot root;
  struct Case {
    const char* what;
    std::function<void(Hwnd)> answer;
    bool accepted;
    int32_t button;
    std::string path;
    bool ask;
  };
  const Case cases[] = {
      {"filled and saved",
       [](Hwnd h) {
         SetControlText(h, kPath, "C:\\out\\a.pdf");
         ClickControl(h, kAsk);
         PressDefaultButton(h);
       },
       true, kOk, "C:\\out\\a.pdf", true},
      {"cancelled", [](Hwnd h) { ClickControl(h, kCancel); }, false, kCancel, "untitled.pdf",
       false},
      {"closed", [](Hwnd h) { SendMessage(h, kWmClose, 0, 0); }, false, 0, "untitled.pdf", false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh clock. It is declared before the ScopedClock that refers to it, so it
    // is destroyed after it.
    VirtualClock clock;
    ScopedClock scoped(clock);
    DialogResult r = RunAnswered(c.answer, clock);
    EXPECT_EQ(r.accepted, c.accepted) << c.what;
    EXPECT_EQ(r.button, c.button) << c.what;
    EXPECT_FALSE(r.timedOut) << c.what;
    EXPECT_EQ(r.Text(kPath), c.path) << c.what;
    EXPECT_EQ(r.Checked(kAsk), c.ask) << c.what;
    EXPECT_TRUE(EnumWindows().empty()) << c.what << ": the dialog is gone afterwards";
  }
}

TEST(Dialog, NobodyAnsweringEndsItAsCancelledAfterTheBound) {
  ScopedTestRoot root;
  EXPECT_EQ(DialogTimeout(), milliseconds(120000));
  // The bound is looked up at each call: the same function gave the default a line earlier and
  // gives 1500 now.
  SetRootSetting("windows", "dialog_timeout_ms", std::string("1500"));
  EXPECT_EQ(DialogTimeout(), milliseconds(1500));

  VirtualClock clock;
  ScopedClock scoped(clock);
  int pumped = 0;
  SetMessagePump([&] { ++pumped; });
  const TimePoint start = Now();
  DialogResult r = RunDialog(SaveDialog());
  // The pump holds a reference to the local counter, so it is removed before the test returns.
  SetMessagePump({});

  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.button, 0);
  EXPECT_EQ(r.Text(kPath), "untitled.pdf");
  EXPECT_GE(Now() - start, milliseconds(1500));
  EXPECT_LT(Now() - start, milliseconds(1600));
  EXPECT_GT(pumped, 1);  // the host's messages were processed while it waited
  EXPECT_EQ(FindWindow("", "save pdf file as"), 0);
  EXPECT_TRUE(EnumWindows().empty());
}

}  // namespace
}  // namespace plat
