// notepad.exe as setup places it: "/p" prints a text file with blanks in its name on the
// default printer (the folder printer), and a plain start shows the file in a window until
// it is closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "setup.h"
#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class NotepadProgram : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {DISTILLER_LIBRARY})) << error;
    fs::create_directories(plat::ResolvePath("C:\\in"));
  }
};

TEST_F(NotepadProgram, PrintsTheFileOnTheDefaultPrinter) {
  // Latin-1 bytes, as an older editor saves them.
  std::ofstream(plat::ResolvePath("C:\\in\\my notes.txt"), std::ios::binary)
      << "Gr\xFC\xDF"
         "e aus K\xF6ln\r\n\tindented\r\n";
  const int64_t pid = plat::Shell("notepad.exe /p \"C:\\in\\my notes.txt\"", plat::kHide);
  ASSERT_EQ(plat::WaitForProcess(pid, 60s), 0);
  std::vector<fs::path> printed;
  for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\Printed")))
    printed.push_back(e.path());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(printed[0].filename().string().find("my notes"), std::string::npos);
  const std::string text = plat::CommandOutput("pdftotext -layout '" + printed[0].string() + "' -");
  EXPECT_NE(text.find("Grüße aus Köln"), std::string::npos) << text;
  EXPECT_NE(text.find("        indented"), std::string::npos) << text;
}

TEST_F(NotepadProgram, AMissingFilePrintsNothing) {
  const int64_t pid = plat::Shell("notepad.exe /p \"C:\\in\\none.txt\"", plat::kHide);
  EXPECT_EQ(plat::WaitForProcess(pid, 60s), 1);
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\Printed")));
}

TEST_F(NotepadProgram, APlainStartShowsTheFileUntilClosed) {
  plat::SetRootSetting("notepad", "viewer", std::string("none"));
  std::ofstream(plat::ResolvePath("C:\\in\\err.log"), std::ios::binary) << "line one\r\nzwei\r\n";
  // Unquoted: the whole rest of the command line is the name.
  const int64_t pid = plat::Shell("notepad.exe C:\\in\\err.log", plat::kMaximizedFocus);
  plat::Hwnd window = 0;
  for (int i = 0; i < 500 && window == 0; ++i) {
    window = plat::FindWindow("", "err.log - Notepad");
    if (window == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(window, 0u);
  auto record = plat::GetWindow(window);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->controls.size(), 1u);
  EXPECT_EQ(record->controls[0].text, "line one\r\nzwei\r\n");
  plat::SendMessage(window, plat::kWmClose, 0, 0);
  EXPECT_EQ(plat::WaitForProcess(pid, 10s), 0);
}

// On a desktop the file also goes to the desktop's viewer, and the viewer's answer counts: one
// that cannot show the file (an opener with no program for it ends with 3) or cannot be
// started ends Notepad at once with 3 and takes its window away, so that the caller can show
// the file another way; one that shows it leaves Notepad as it is, until it is closed.
TEST_F(NotepadProgram, OnADesktopTheViewersAnswerCounts) {
  std::ofstream(plat::ResolvePath("C:\\in\\err.log"), std::ios::binary) << "line one\r\n";
  const char* display = getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  setenv("DISPLAY", ":99", 1);
  const struct {
    const char* name;
    const char* viewer;  // [notepad] viewer
    bool shown;
  } cases[] = {
      {"a viewer that cannot show the file", "false {file}", false},
      {"a viewer that is not installed", "no-such-viewer {file}", false},
      {"a viewer that shows it", "true {file}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::SetRootSetting("notepad", "viewer", std::string(c.viewer));
    const int64_t pid = plat::Shell("notepad.exe C:\\in\\err.log", plat::kMaximizedFocus);
    if (!c.shown) {
      EXPECT_EQ(plat::WaitForProcess(pid, 60s), 3);
      EXPECT_EQ(plat::FindWindow("", "err.log - Notepad"), 0u);
      continue;
    }
    plat::Hwnd window = 0;
    for (int i = 0; i < 500 && window == 0; ++i) {
      window = plat::FindWindow("", "err.log - Notepad");
      if (window == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(window, 0u);
    plat::SendMessage(window, plat::kWmClose, 0, 0);
    EXPECT_EQ(plat::WaitForProcess(pid, 10s), 0);
  }
  if (display)
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
