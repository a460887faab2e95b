// keyrelay as the library uses it: a real process started through Shell from the root's
// System folder, answering dialogs that this test process shows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relay.h"
#include "setup.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/station/dialog.h"
#include "win/station/record.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int32_t kOk = 1, kCancel = 2;

WindowSpec Dialog(std::string title, std::vector<Control> controls) {
  WindowSpec s;
  s.title = std::move(title);
  s.controls = std::move(controls);
  s.controls.push_back(ButtonControl(kOk, "OK", ButtonStyle::kDefault));
  s.controls.push_back(ButtonControl(kCancel, "Cancel"));
  return s;
}

class Keyrelay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Placed as setup places it; a second run finds it in place.
    for (int run = 0; run < 2; ++run)
      for (const setup::Step& step : setup::Steps())
        if (step.name == "keyrelay") {
          std::string error;
          ASSERT_TRUE(step.run(error)) << error;
        }
    ASSERT_TRUE(fs::exists(SystemFolderHost() / "keyrelay.exe"));
    // Bounds for a failing run; a passing one takes milliseconds.
    SetRootSetting("windows", "dialog_timeout_ms", std::string("10000"));
    SetRootSetting("keyrelay", "timeout_ms", std::string("10000"));
  }

  void TearDown() override {
    for (int64_t pid : started_) {
      if (ProcessAlive(pid)) KillProcess(pid);
      WaitForProcess(pid, milliseconds(2000));
    }
  }

  // As the library starts it: the full path, one blank, the row; hidden, not waited for.
  int64_t Start(const std::string& row) {
    int64_t pid = Shell(std::string(kSystemFolder) + "\\keyrelay.exe " + row, kHide);
    started_.push_back(pid);
    return pid;
  }

  static std::optional<int> Exit(int64_t pid) { return WaitForProcess(pid, milliseconds(10000)); }

  ScopedTestRoot root_;
  std::vector<int64_t> started_;
};

TEST_F(Keyrelay, FillsTheEditOfTheDialogItsRowNames) {
  struct Case {
    std::string row;
    std::string title;  // as the dialog shows it
    std::string className;
    std::string text;
  };
  const Case cases[] = {
      {"save pdf file as~Edit~C:\\out\\Q3 report.pdf~0~0~", "Save PDF File As", "Edit",
       "C:\\out\\Q3 report.pdf"},
      {"open~Edit~\\\\srv\\docs\\a+b {1}%.pdf~0~0~", "Open", "Edit", "\\\\srv\\docs\\a+b {1}%.pdf"},
      {"password~Edit~ my pw ~0~0~", "Password", "Edit", " my pw "},
      {"go to page~RichEdit20W~12~0~0~", "Go To Page", "RichEdit20W", "12"},
      {"create pdf from web page~Edit~http://www.example.org/a?b=^2&c={1}~0~1~",
       "Create PDF from Web Page", "Edit", "http://www.example.org/a?b=^2&c={1}"},
      // "~" and quotes in the text: a short path, a home page, a password.
      {"open~Edit~C:\\PROGRA~1\\a.pdf~0~0~", "Open", "Edit", "C:\\PROGRA~1\\a.pdf"},
      {"create pdf from web page~Edit~http://host/~user/~0~1~", "Create PDF from Web Page", "Edit",
       "http://host/~user/"},
      {"password~Edit~p~w \"x\"~0~0~", "Password", "Edit", "p~w \"x\""},
  };
  for (const Case& c : cases) {
    int64_t pid = Start(c.row);
    // An edit of another class comes first: the row's class decides.
    const char* other = c.className == "Edit" ? "RichEdit20W" : "Edit";
    DialogResult r = RunDialog(
        Dialog(c.title, {EditControl(9, "keep", other), EditControl(10, "preset", c.className)}));
    EXPECT_TRUE(r.accepted) << c.row;
    EXPECT_EQ(r.Text(10), c.text) << c.row;
    EXPECT_EQ(r.Text(9), "keep") << c.row;
    EXPECT_EQ(Exit(pid), keyrelay::kActed) << c.row;
  }
}

TEST_F(Keyrelay, PressesTheButtonOfTheDialogItsRowNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"adobe pdf - security~Button~~0~0~", "Adobe PDF - Security"},
      {"create web links~Button~~0~0~", "Create Web Links"},
      {"error: nothing done~Button~~0~1~", "Error: Nothing Done"},
  };
  for (const auto& [row, title] : cases) {
    int64_t pid = Start(row);
    DialogResult r = RunDialog(Dialog(title, {}));
    EXPECT_TRUE(r.accepted) << row;
    EXPECT_EQ(r.button, kOk) << row;
    EXPECT_EQ(Exit(pid), keyrelay::kActed) << row;
  }
  // A message with a single plain button: that one is pressed.
  int64_t pid = Start("there were errors~Button~~0~1~");
  WindowSpec message;
  message.title = "There Were Errors";
  message.controls = {ButtonControl(7, "OK")};
  EXPECT_EQ(RunDialog(message).button, 7);
  EXPECT_EQ(Exit(pid), keyrelay::kActed);
}

TEST_F(Keyrelay, TheFourPasswordSecurityRowsCompleteTheirDialogs) {
  for (const std::string password : {"pa ss+%{x}", ""}) {
    // Started together, in this order, before the first dialog is shown.
    std::vector<int64_t> pids = {
        Start("password security - settings~Button~{LM}~0~1~"),
        Start("password security - settings~Edit~" + password + "^1~0~1~"),
        Start("adobe acrobat - confirm open document password~Edit~" + password + "~0~1~"),
        Start("adobe acrobat~Button~{LME}~0~1~"),
    };
    DialogResult settings = RunDialog(
        Dialog("Password Security - Settings",
               {CheckBoxControl(20, "Require a password to open the document"), EditControl(21),
                CheckBoxControl(22, "Restrict printing and editing"), EditControl(23)}));
    EXPECT_TRUE(settings.accepted);
    EXPECT_TRUE(settings.Checked(20));
    EXPECT_EQ(settings.Text(21), password);
    EXPECT_FALSE(settings.Checked(22));
    EXPECT_EQ(settings.Text(23), "");

    DialogResult confirm =
        RunDialog(Dialog("Adobe Acrobat - Confirm Open Document Password", {EditControl(30)}));
    EXPECT_TRUE(confirm.accepted);
    EXPECT_EQ(confirm.Text(30), password);

    DialogResult note = RunDialog(Dialog("Adobe Acrobat", {}));
    EXPECT_TRUE(note.accepted);

    for (int64_t pid : pids)
      EXPECT_EQ(Exit(pid), keyrelay::kActed) << "password '" << password << "'";
  }
}

// Two calls show a dialog of the same title at once: each call's rows answer its own, and a
// waiting row of one call holds up no row of the other. The row's text never shows on a
// command line.
TEST_F(Keyrelay, AnswersOnlyTheDialogsOfItsOwnCall) {
  const std::string otherCall = "4242.17";
  // The other call's dialog comes first in handle order.
  const Hwnd theirs = CreateWindow(Dialog("Password", {EditControl(10)}));
  ASSERT_TRUE(station::Update(theirs, [&](WindowRecord& w) {
    w.caller = otherCall;
    return true;
  }));
  const Hwnd ours = CreateWindow(Dialog("Password", {EditControl(10)}));

  // A row of the other call, in turn, for a window it will only find later: it waits.
  const std::string relay = (SystemFolderHost() / "keyrelay.exe").string();
  const std::string environment =
      "FOLIVEX_CALLER=" + otherCall + " FOLIVEX_ROOT='" + Root().string() + "' ";
  CommandOutput(environment + "'" + relay + "' 'confirm password~Edit~theirs-pw~0~1~' " +
                ">/dev/null 2>&1 & echo $! > '" + (root_.path() / "other.pid").string() + "'");
  const int64_t waiting = std::stoll(FileText(root_.path() / "other.pid"));

  // Ours, started later with the same title and in turn, acts at once, on our dialog only.
  const int64_t pid = Start("confirm password~Edit~our secret~0~1~");
  const std::string shown = CommandOutput("ps -eo args");
  EXPECT_EQ(shown.find("our secret"), std::string::npos) << shown;
  CreateWindow(Dialog("Confirm Password", {EditControl(10)}));
  EXPECT_EQ(Exit(pid), keyrelay::kActed);
  EXPECT_TRUE(ProcessAlive(waiting) || ::kill(pid_t(waiting), 0) == 0)
      << "the other call's row still waits for its own dialog";
  ::kill(pid_t(waiting), SIGKILL);

  // The other call's row for "Password" fills the other call's dialog only.
  CommandOutput(environment + "'" + relay + "' 'password~Edit~theirs~0~0~'");
  auto a = GetWindow(theirs);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state, WindowState::kEnded);
  EXPECT_EQ(a->FindControl(10)->text, "theirs");
  auto b = GetWindow(ours);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->state, WindowState::kOpen);
  EXPECT_EQ(b->FindControl(10)->text, "");

  // And ours fills ours.
  EXPECT_EQ(Exit(Start("password~Edit~mine~0~0~")), keyrelay::kActed);
  b = GetWindow(ours);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->state, WindowState::kEnded);
  EXPECT_EQ(b->FindControl(10)->text, "mine");
}

TEST_F(Keyrelay, GivesUpAfterItsBoundWithoutActing) {
  SetRootSetting("keyrelay", "timeout_ms", std::string("300"));
  // A window of that title without an edit is no target.
  WindowSpec viewer;
  viewer.title = "Save PDF File As";
  viewer.controls = {ButtonControl(kOk, "OK", ButtonStyle::kDefault)};
  Hwnd h = CreateWindow(viewer);

  auto begin = std::chrono::steady_clock::now();
  int64_t pid = Start("save pdf file as~Edit~C:\\a.pdf~0~0~");
  EXPECT_EQ(Exit(pid), keyrelay::kGaveUp);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, milliseconds(300));
  auto w = GetWindow(h);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->state, WindowState::kOpen);
}

TEST_F(Keyrelay, IgnoresAndRemovesTheWindowOfAKilledProcess) {
  SetRootSetting("keyrelay", "timeout_ms", std::string("300"));
  ASSERT_TRUE(LeftBehindByKilledProcess(
      [] { return CreateWindow(Dialog("Save PDF File As", {EditControl(10)})) != 0; }));

  int64_t pid = Start("save pdf file as~Edit~C:\\a.pdf~0~0~");
  EXPECT_EQ(Exit(pid), keyrelay::kGaveUp);
  bool recordLeft = false;
  for (const auto& entry : fs::directory_iterator(WindowStationFolder()))
    recordLeft |= entry.path().extension() == ".window";
  EXPECT_FALSE(recordLeft);
}

TEST_F(Keyrelay, BadInputEndsAtOnceWithoutActing) {
  SetRootSetting("keyrelay", "timeout_ms", std::nullopt);  // the default bound: a minute
  Hwnd h = CreateWindow(Dialog("Open", {EditControl(10, "before")}));
  for (const char* row : {
           "open~Edit~a.pdf~0~",
           "~Edit~a.pdf~0~0~",
           "open~ListBox~a.pdf~0~0~",
           "open~Button~Save~0~0~",
           "",
       }) {
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Exit(Start(row)), keyrelay::kBadInput) << row;
    // Refused at once: well before the minute the row would have waited for its dialog.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(60000)) << row;
  }
  auto w = GetWindow(h);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->state, WindowState::kOpen);
  EXPECT_EQ(w->FindControl(10)->text, "before");
}

}  // namespace
}  // namespace plat
