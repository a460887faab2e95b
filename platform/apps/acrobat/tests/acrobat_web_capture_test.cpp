// Acrobat's web-capture command through the class registry: the address from its dialog,
// the page captured from a web server on 127.0.0.1, the result as the active view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "http_server.h"
#include "win/clock.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using plat::Call;
using plat::ObjectRef;

// Plays the user of a modal command without real waiting: the virtual clock's sleep hook looks for
// the dialog, types `answer` and presses its default button. A test sets `answer` before running
// the command, with a local HTTP server over the fixture's site folder, then judges the return
// value or raised error and what GetActiveDoc gives afterwards.
constexpr int32_t kErrWebCapture = static_cast<int32_t>(0x80041010u);

class WebCaptureCommand : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  // Declared after the clock it is built on, so it is destroyed first.
  plat::ScopedClock useClock{clock};
  ObjectRef app;
  std::string answer;  // typed into the dialog; "" leaves it unanswered

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(ACROBAT_SERVER, false, &message), plat::kSOk) << message;
    plat::SetRootSetting("windows", "dialog_timeout_ms", "2000");
    fs::create_directories(root.path() / "site");
    std::ofstream(root.path() / "site" / "report.html") << browser::testing::TwoPageHtml();
    clock.OnSleep([this](uint32_t) {
      plat::Hwnd dialog = plat::FindWindow("", "create pdf from web page");
      // Sleeps also happen while no dialog is up. Returning without acting leaves an open dialog
      // unanswered, and the sleeping goes on.
      if (dialog == 0 || answer.empty()) return;
      plat::SetControlText(dialog, 1, answer);
      plat::PressDefaultButton(dialog);
    });
    app = plat::CreateObject("AcroExch.App");
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed, and then `app` is still null.
    if (app) Call(app, "Exit");
  }
};

TEST_F(WebCaptureCommand, TheCapturedPageBecomesTheActiveView) {
  browser::testing::HttpServer server(root.path() / "site");
  ASSERT_TRUE(server.ok()) << server.error();
  answer = server.Url("report.html");
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"Web2PDF:OpnURL"}).IsExactlyTrue());
  ObjectRef view = Call(app, "GetActiveDoc").ToObject();
  ASSERT_TRUE(view);
  EXPECT_TRUE(Call(view, "IsValid").IsExactlyTrue());
  EXPECT_EQ(Call(Call(view, "GetPDDoc"), "GetNumPages").ToLong(), 2);
  // The title carries the address with a slash after it, so it ends in "report.html/]".
  EXPECT_NE(plat::FindWindow("", "adobe acrobat - [" + answer + "/]"), 0);
}

TEST_F(WebCaptureCommand, AFailedCaptureRaisesAndAnUnansweredDialogDoesNothing) {
  browser::testing::HttpServer server(root.path() / "site");
  ASSERT_TRUE(server.ok()) << server.error();
  answer = server.Url("missing.html");
  try {
    Call(app, "MenuItemExecute", {"Web2PDF:OpnURL"});
    ADD_FAILURE() << "no error";
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), kErrWebCapture);
    EXPECT_NE(e.description().find("404"), std::string::npos) << e.description();
  }
  EXPECT_TRUE(Call(app, "GetActiveDoc").IsNothing());

  // An empty answer makes the hook return early. The outcome is then a result other than true, not
  // an error.
  answer.clear();
  EXPECT_FALSE(Call(app, "MenuItemExecute", {"Web2PDF:OpnURL"}).IsExactlyTrue());
  EXPECT_TRUE(Call(app, "GetActiveDoc").IsNothing());
}

}  // namespace
