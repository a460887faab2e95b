/*
 * Checks the window station, where each window is a record file in a folder shared by processes.
 * Windows are created, found by class and title, sent messages, filled in and destroyed, and the
 * tests read the effect back through GetWindow, TakeMessages or the files themselves. A window
 * that was closed or ended stays readable by handle until it is destroyed, but searches no longer
 * find it. Other tests cover what sharing brings: concurrent writers, owners that were killed,
 * damaged records, file permissions and locks held too long.
 */
#include "win/station/station.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win/fsutil.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/station/dialog.h"
#include "win/station/keys.h"
#include "win/station/record.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// The controls are used by id and by position: edit 10 at index 0, check box 11 at 1, OK (1) at 2
// and Cancel (2) at 3.
WindowSpec Window(std::string title, std::string className = "#32770") {
  WindowSpec s;
  s.title = std::move(title);
  s.className = std::move(className);
  s.controls = {EditControl(10), CheckBoxControl(11, "Remember"),
                ButtonControl(1, "OK", ButtonStyle::kDefault), ButtonControl(2, "Cancel")};
  return s;
}

TEST(Station, FindsWindowsByClassAndTitleWithoutRegardToCase) {
  ScopedTestRoot root;
  Hwnd dialog = CreateWindow(Window("Save PDF File As"));
  Hwnd viewer = CreateWindow(Window("Adobe Acrobat - [a.pdf]", "AcrobatSDIWindow"));
  // The hidden window's handle is not kept, as no search below may return it, not even one for its
  // exact title.
  WindowSpec hidden = Window("Hidden");
  hidden.visible = false;
  CreateWindow(hidden);
  ASSERT_NE(dialog, 0);
  ASSERT_NE(viewer, 0);

  struct Case {
    const char* className;
    const char* title;
    Hwnd expected;
  };
  // An empty class or title matches anything, and when both are given both must match: the
  // viewer's class with the dialog's title finds nothing.
  const Case cases[] = {
      {"", "save pdf file as", dialog},
      {"", "SAVE PDF FILE AS", dialog},
      {"#32770", "save pdf file as", dialog},
      {"acrobatsdiwindow", "", viewer},
      {"", "adobe acrobat - [a.pdf]", viewer},
      {"", "adobe acrobat", 0},  // the whole title must match
      {"AcrobatSDIWindow", "save pdf file as", 0},
      {"", "hidden", 0},
      {"", "", dialog},  // anything: the first window
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindWindow(c.className, c.title), c.expected) << c.className << "|" << c.title;
}

TEST(Station, CloseMessageClosesTheWindowFoundByTitle) {
  ScopedTestRoot root;
  Hwnd viewer = CreateWindow(Window("Adobe Acrobat - [report.pdf]"));
  Hwnd other = CreateWindow(Window("Adobe Acrobat - [other.pdf]"));

  Hwnd found = FindWindow("", "adobe acrobat - [report.pdf]");
  ASSERT_EQ(found, viewer);
  EXPECT_EQ(SendMessage(found, kWmClose, 0, 0), 0);

  EXPECT_EQ(FindWindow("", "adobe acrobat - [report.pdf]"), 0);
  auto closed = GetWindow(viewer);
  ASSERT_TRUE(closed);  // the owner still sees it, closed
  EXPECT_EQ(closed->state, WindowState::kClosed);
  ASSERT_EQ(closed->inbox.size(), 1u);
  EXPECT_EQ(closed->inbox[0].msg, kWmClose);
  EXPECT_EQ(FindWindow("", "adobe acrobat - [other.pdf]"), other);

  // A closed window takes no more messages; an unknown handle changes nothing.
  SendMessage(viewer, 0x400, 1, 2);
  // One message, the close itself: the 0x400 sent after it was not stored, while the inbox of a
  // closed window can still be emptied.
  EXPECT_EQ(TakeMessages(viewer).size(), 1u);
  EXPECT_EQ(SendMessage(987654, kWmClose, 0, 0), 0);
  EXPECT_EQ(FindWindow("", "adobe acrobat - [other.pdf]"), other);
}

TEST(Station, BroadcastReachesEveryOpenWindow) {
  ScopedTestRoot root;
  Hwnd a = CreateWindow(Window("First"));
  Hwnd b = CreateWindow(Window("Second"));
  Hwnd c = CreateWindow(Window("Closed before"));
  SendMessage(c, kWmClose, 0, 0);
  // Empties the inbox of its close message, so that the check at the end can only fail if the
  // broadcast reached the closed window.
  TakeMessages(c);

  SendMessage(kHwndBroadcast, kWmWinIniChange, 0, "windows");

  for (Hwnd h : {a, b}) {
    std::vector<Message> inbox = TakeMessages(h);
    ASSERT_EQ(inbox.size(), 1u) << h;
    EXPECT_EQ(inbox[0].msg, kWmWinIniChange);
    EXPECT_EQ(inbox[0].wParam, 0);
    EXPECT_EQ(inbox[0].text, "windows");
    EXPECT_TRUE(TakeMessages(h).empty());  // taken means gone
  }
  EXPECT_TRUE(TakeMessages(c).empty());
}

TEST(Station, RecordsKeepEveryCharacterOfTextsAndControls) {
  ScopedTestRoot root;
  // The texts hold what a record written as lines of text could easily spoil: blanks at both ends,
  // tabs, line breaks and percent signs. "%41" must come back as those three characters and not as
  // "A".
  WindowSpec s = Window(" Odd %41 title\twith\r\nbreaks ");
  s.controls[0].text = "C:\\a b\\100%.pdf\nsecond line";
  s.controls[1].checked = true;
  s.controls[2].caption = "";
  Hwnd h = CreateWindow(s);
  // A negative wParam and a literal "%25" put the stored message to the same test as the window's
  // own fields.
  SendMessage(h, kWmWinIniChange, -7, "text with %25 and blanks ");

  auto w = GetWindow(h);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, s.title);
  EXPECT_EQ(w->ownerPid, ::getpid());
  // The sizes must agree before the loop, which indexes both lists.
  ASSERT_EQ(w->controls.size(), s.controls.size());
  for (size_t i = 0; i < s.controls.size(); ++i) {
    EXPECT_EQ(w->controls[i].id, s.controls[i].id);
    EXPECT_EQ(w->controls[i].className, s.controls[i].className);
    EXPECT_EQ(w->controls[i].style, s.controls[i].style);
    EXPECT_EQ(w->controls[i].caption, s.controls[i].caption);
    EXPECT_EQ(w->controls[i].text, s.controls[i].text);
    EXPECT_EQ(w->controls[i].checked, s.controls[i].checked);
  }
  EXPECT_EQ(w->focus, 10);  // the first edit
  ASSERT_EQ(w->inbox.size(), 1u);
  EXPECT_EQ(w->inbox[0].wParam, -7);
  EXPECT_EQ(w->inbox[0].text, "text with %25 and blanks ");
}

TEST(Station, ControlsAreFilledAndPressedFromOutside) {
  ScopedTestRoot root;
  Hwnd h = CreateWindow(Window("Password"));
  EXPECT_TRUE(SetControlText(h, 10, "secret"));
  EXPECT_TRUE(ClickControl(h, 11));  // check box: toggles, the window stays open
  EXPECT_FALSE(SetControlText(h, 99, "x"));
  auto open = GetWindow(h);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->state, WindowState::kOpen);
  EXPECT_EQ(open->FindControl(10)->text, "secret");
  EXPECT_TRUE(open->FindControl(11)->checked);

  EXPECT_TRUE(ClickControl(h, 2));  // a push button ends the window
  auto ended = GetWindow(h);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, WindowState::kEnded);
  EXPECT_EQ(ended->result, 2);
  // Only the push button left a message, with its id in wParam; filling the edit and toggling the
  // check box left none.
  ASSERT_EQ(ended->inbox.size(), 1u);
  EXPECT_EQ(ended->inbox[0].msg, kWmCommand);
  EXPECT_EQ(ended->inbox[0].wParam, 2);
  EXPECT_EQ(FindWindow("", "password"), 0);
  // An ended window takes nothing more.
  EXPECT_FALSE(SetControlText(h, 10, "late"));
  EXPECT_FALSE(PressDefaultButton(h));

  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(GetWindow(h));
  EXPECT_FALSE(DestroyWindow(h));
}

TEST(Station, RecordsAndQueuedKeysAreReadableByTheirUserOnly) {
  ScopedTestRoot root;
  // A umask of 0022 lets group and others read new files (0666 becomes 0644), so the narrow
  // permissions checked below must come from the station's own code. The old mask is put back
  // because it holds for the whole process.
  const mode_t old = ::umask(0022);
  Hwnd h = CreateWindow(Window("Password"));
  ASSERT_TRUE(SetControlText(h, 10, "secret"));
  SendKeys("secret{ENTER}");
  ::umask(old);
  for (const fs::path& file : {station::RecordPath(h), WindowStationFolder() / "keys.queue"}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    const fs::perms p = fs::status(file).permissions();
    EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << file;
  }
}

// A destroyed window's record is kept, emptied, for the next window: nothing typed into the
// window stays in the folder, the kept file is no window, and the next window is whole.
TEST(Station, ADestroyedWindowLeavesNothingOfItsRecord) {
  ScopedTestRoot root;
  Hwnd first = CreateWindow(Window("Password"));
  ASSERT_TRUE(SetControlText(first, 10, "secret"));
  ASSERT_TRUE(DestroyWindow(first));
  EXPECT_FALSE(DestroyWindow(first));
  EXPECT_TRUE(EnumWindows().empty());
  // Looks through each file of the folder, whatever its name, since the emptied record need not
  // keep the name it had as a window.
  for (const auto& entry : fs::directory_iterator(WindowStationFolder())) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.find("secret"), std::string::npos) << entry.path();
  }

  // Two rounds, so that a record is also taken over from a window that had itself followed a
  // destroyed one. Each new window must start with an empty edit, be the only one listed and still
  // have a file closed to other users.
  for (const char* title : {"Next", "Another"}) {
    Hwnd h = CreateWindow(Window(title));
    ASSERT_NE(h, 0) << title;
    auto w = GetWindow(h);
    ASSERT_TRUE(w) << title;
    EXPECT_EQ(w->title, title);
    EXPECT_TRUE(w->FindControl(10)->text.empty()) << title;
    const std::vector<WindowRecord> all = EnumWindows();
    ASSERT_EQ(all.size(), 1u) << title;
    EXPECT_EQ(all[0].handle, h) << title;
    const fs::perms p = fs::status(station::RecordPath(h)).permissions();
    EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << title;
    ASSERT_TRUE(DestroyWindow(h)) << title;
  }
}

TEST(Station, ConcurrentChangesAreNotLost) {
  ScopedTestRoot root;
  Hwnd h = CreateWindow(Window("Busy"));
  // 4 threads times 25 messages must leave 100 in the inbox. Each send reads the record, adds to
  // it and writes it back, so two sends overlapping without a lock would lose one.
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([h, t] {
      for (int i = 0; i < kEach; ++i)
        SendMessage(h, 0x400, t, i);
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(TakeMessages(h).size(), static_cast<size_t>(kThreads * kEach));
}

TEST(Station, WindowsOfAProcessThatHasGoneAreIgnoredAndRemoved) {
  ScopedTestRoot root;
  Hwnd left = 0;
  // The first function creates the window and reports only success, so the second looks up the
  // handle by title while the owner is still running. That also proves the record was valid before
  // the kill.
  ASSERT_TRUE(LeftBehindByKilledProcess(
      [] { return CreateWindow(Window("Left behind")) != 0; },
      [&] {
        // Its owner still runs.
        left = FindWindow("", "left behind");
        EXPECT_NE(left, 0);
        EXPECT_TRUE(fs::exists(WindowStationFolder() / (std::to_string(left) + ".window")));
      }));
  ASSERT_NE(left, 0);
  Hwnd mine = CreateWindow(Window("Mine"));

  EXPECT_EQ(FindWindow("", "left behind"), 0);
  // It is not enough that searches skip the dead owner's window: its file must be gone too, and
  // the broadcast and active window checks below must not trip over it.
  EXPECT_FALSE(fs::exists(WindowStationFolder() / (std::to_string(left) + ".window")));
  SendMessage(kHwndBroadcast, 0x400, 0, 0);
  EXPECT_EQ(TakeMessages(mine).size(), 1u);
  EXPECT_EQ(GetActiveWindow(), mine);
}

TEST(Station, ADamagedRecordIsSkipped) {
  ScopedTestRoot root;
  Hwnd good = CreateWindow(Window("Good"));
  // The file has the name and first lines of a record but lacks the rest. It must neither appear
  // as window 77 nor stop the listing of the good one.
  std::ofstream(WindowStationFolder() / "77.window") << "folivex-window 1\nhandle 77\ntitle x\n";
  std::vector<WindowRecord> all = EnumWindows();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].handle, good);
}

TEST(Station, TheWindowActivatedLastIsActive) {
  ScopedTestRoot root;
  EXPECT_EQ(GetActiveWindow(), 0);
  Hwnd a = CreateWindow(Window("A"));
  Hwnd b = CreateWindow(Window("B"));
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_TRUE(SetActiveWindow(a));
  EXPECT_EQ(GetActiveWindow(), a);
  // When the active window closes, the role falls back to the remaining open one.
  SendMessage(a, kWmClose, 0, 0);
  EXPECT_EQ(GetActiveWindow(), b);
}

// The short locks of the platform (the window station's, a hive's) are held only while a
// file is read or written: a process that holds one past the bound (stopped, say) makes the
// call fail with its error instead of hanging, and once it lets go all works again.
TEST(ShortLocks, AHolderPastTheBoundFailsTheCallInsteadOfHanging) {
  ScopedTestRoot root;
  // The bound is shared by the whole process, so it is saved here and restored at the end; 300 ms
  // keeps the two forced waits short.
  const auto saved = detail::ShortLockBound();
  detail::SetShortLockBound(std::chrono::milliseconds(300));
  struct Case {
    const char* name;
    fs::path lock;
    std::function<bool()> works;  // the call, true when it did its work
  };
  const Case cases[] = {
      {"window station", WindowStationFolder() / "station.lock",
       [] { return CreateWindow(Window("Locked")) != 0; }},
      {"user's hive", RegistryFolder() / "HKCU.lock",
       [] {
         // While the lock is held the registry call must report a timeout and no other error, so
         // both expected codes are checked before being turned into a bool.
         const int32_t rc = RegWriteString(kHkeyCurrentUser, "Software\\x", "v", "1");
         EXPECT_TRUE(rc == kErrorSuccess || rc == kErrorTimeout) << rc;
         return rc == kErrorSuccess;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock's folder may not exist yet in a fresh root, and flock could not create its file
    // without it.
    fs::create_directories(c.lock.parent_path());
    const fs::path pidFile = root.path() / "holder.pid";
    // With -o flock does not pass the lock's descriptor on to sleep, so the lock belongs to the
    // flock process alone, whose id $! records. The redirections keep the background process off
    // the command's output.
    CommandOutput("flock -o -x '" + c.lock.string() + "' sleep 60 >/dev/null 2>&1 & echo $! > '" +
                  pidFile.string() + "'");
    // Going through a number strips the newline and makes sure that only digits reach the shell
    // commands below.
    const std::string holder = std::to_string(std::stoll(FileText(pidFile)));
    // flock starts its child only once it has the lock, so a child of the holder proves the lock
    // is taken. The loop waits at most 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && CommandOutput("pgrep -P " + holder).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.works());
    // The time shows that the call waited for the whole bound and did not give up at once.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
    // The child goes first, as it is found through its parent's id and would have another parent
    // once the holder was dead.
    CommandOutput("pkill -KILL -P " + holder);
    CommandOutput("kill -KILL " + holder);
    EXPECT_TRUE(c.works()) << "the lock went with its holder";
  }
  detail::SetShortLockBound(saved);
}

}  // namespace
}  // namespace plat
