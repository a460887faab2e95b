/*
 * Checks the key notation from text to effect: parsing into strokes, typing strokes into a
 * window's controls, and queueing them for a window that takes them later. SendKeys parses first,
 * then hands the strokes to the host's hook if one is set, else to a queue file in the station
 * folder. DeliverQueuedKeys takes from that queue only the lines that belong to the given window's
 * call, and only if that window is the call's active one. Each test works in its own root, so
 * windows and queues do not mix.
 */
#include "win/station/keys.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/station/dialog.h"
#include "win/station/record.h"
#include "win/testing.h"

namespace plat {
namespace {

// The flags come in the order shift, ctrl, alt, which the notation writes as +, ^ and %. So "^b"
// is expected as Ch("b", false, true).
KeyStroke Ch(std::string text, bool shift = false, bool ctrl = false, bool alt = false) {
  return KeyStroke{Key::kChar, std::move(text), shift, ctrl, alt};
}

KeyStroke K(Key key, bool shift = false, bool ctrl = false, bool alt = false) {
  return KeyStroke{key, {}, shift, ctrl, alt};
}

TEST(Keys, ParsesTheNotation) {
  struct Case {
    const char* keys;
    std::vector<KeyStroke> expected;
  };
  // A modifier covers the next key or a whole group in parentheses: in "+(ab)c" the a and b carry
  // shift, the c does not. A number inside braces repeats the key, and braces around a special
  // character make it an ordinary one. Characters count as whole UTF-8 sequences, so "é€" gives
  // two strokes, not five bytes.
  const Case cases[] = {
      {"{ENTER}", {K(Key::kEnter)}},
      {"{TAB}", {K(Key::kTab)}},
      {"{right}", {K(Key::kRight)}},
      {"ab~", {Ch("a"), Ch("b"), K(Key::kEnter)}},
      {"+a^b%c", {Ch("a", true), Ch("b", false, true), Ch("c", false, false, true)}},
      {"+^{LEFT}", {K(Key::kLeft, true, true)}},
      {"+(ab)c", {Ch("a", true), Ch("b", true), Ch("c")}},
      {"{BS 3}", {K(Key::kBackspace), K(Key::kBackspace), K(Key::kBackspace)}},
      {"{BACKSPACE}{DEL}{F12}", {K(Key::kBackspace), K(Key::kDelete), K(FunctionKey(12))}},
      {"{+}{^}{%}{~}{(}{)}{{}{}}",
       {Ch("+"), Ch("^"), Ch("%"), Ch("~"), Ch("("), Ch(")"), Ch("{"), Ch("}")}},
      {"{x 2}", {Ch("x"), Ch("x")}},
      {"http://a.b/?q=[1]",
       {Ch("h"), Ch("t"), Ch("t"), Ch("p"), Ch(":"), Ch("/"), Ch("/"), Ch("a"), Ch("."), Ch("b"),
        Ch("/"), Ch("?"), Ch("q"), Ch("="), Ch("["), Ch("1"), Ch("]")}},
      {"é€", {Ch("é"), Ch("€")}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseKeys(c.keys), c.expected) << "keys \"" << c.keys << '"';
}

TEST(Keys, RejectsNotationTheDialectRejects) {
  // These cover unknown names, unclosed or empty braces, unpaired parentheses, modifiers with no
  // key after them, a repeat count that is no number, and function keys outside the accepted range
  // at both ends.
  for (const char* bad :
       {"{NOPE}", "{ENTER", "{}", "(ab", "ab)", "+", "a^", "{TAB x}", "{F17}", "{F0}"}) {
    try {
      ParseKeys(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const AutomationError& e) {
      // The error number matters as well as the throw, since callers can tell errors apart by it.
      EXPECT_EQ(e.number(), kErrInvalidCall) << bad;
    }
  }
}

// The edit control comes first and so starts with the focus; its id 10 is the one the tests read
// back. Button 1 is the default that Enter presses.
WindowSpec Dialog(std::string preset) {
  WindowSpec s;
  s.title = "Web Address";
  s.controls = {EditControl(10, std::move(preset)), ButtonControl(1, "OK", ButtonStyle::kDefault),
                ButtonControl(2, "Cancel")};
  return s;
}

TEST(Keys, TypedKeysEditTheFocusedControl) {
  ScopedTestRoot root;
  struct Case {
    const char* preset;  // focused, so selected when not empty
    const char* keys;
    const char* text;
  };
  const Case cases[] = {
      {"http://", "{RIGHT}www.x.org", "http://www.x.org"},  // the caret goes after the preset
      {"http://", "www", "www"},                            // typing replaces the selection
      {"http://", "{LEFT}>", ">http://"},
      {"http://", "{END}{BACKSPACE 3}s", "https"},
      {"abc", "{HOME}{RIGHT}{DEL}", "ac"},
      {"", "+ab^c%d", "Ab"},  // Ctrl and Alt keys type nothing
      {"", "ü{LEFT}ä", "äü"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " + " + c.keys);
    Hwnd h = CreateWindow(Dialog(c.preset));
    ASSERT_TRUE(TypeKeys(h, ParseKeys(c.keys)));
    auto w = GetWindow(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->FindControl(10)->text, c.text) << c.preset << " + " << c.keys;
    EXPECT_EQ(w->state, WindowState::kOpen);
    DestroyWindow(h);
  }
}

TEST(Keys, TabEnterAndEscapeWorkOnTheWindow) {
  ScopedTestRoot root;
  WindowSpec question;
  question.title = "Delete Item";
  question.controls = {ButtonControl(6, "Yes", ButtonStyle::kDefault), ButtonControl(7, "No")};
  struct Case {
    const char* keys;
    WindowState state;
    int32_t result;
  };
  // With two buttons, Tab wraps round: two Tabs return to Yes (6), and Shift+Tab from Yes also
  // lands on No (7). Enter presses the focused button rather than the default. After Escape the
  // window is closed with result 2, and the Enter that follows no longer changes it.
  const Case cases[] = {
      {"{ENTER}", WindowState::kEnded, 6},
      {"{TAB}{ENTER}", WindowState::kEnded, 7},  // Tab moves the focus from Yes to No
      {"{TAB}{TAB}~", WindowState::kEnded, 6},
      {"+{TAB}{ENTER}", WindowState::kEnded, 7},
      {"{TAB} ", WindowState::kEnded, 7},  // the space bar presses the focused button
      {"{ESC}{ENTER}", WindowState::kClosed, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Hwnd h = CreateWindow(question);
    ASSERT_TRUE(TypeKeys(h, ParseKeys(c.keys)));
    auto w = GetWindow(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->state, c.state) << c.keys;
    EXPECT_EQ(w->result, c.result) << c.keys;
    DestroyWindow(h);
  }
}

TEST(Keys, TheHostsHookReceivesTheKeysInsteadOfTheStation) {
  ScopedTestRoot root;
  Hwnd h = CreateWindow(Dialog(""));
  std::vector<std::vector<KeyStroke>> received;
  SetKeysHook([&](const std::vector<KeyStroke>& keys) { received.push_back(keys); });
  SendKeys("{TAB}");
  SendKeys("{RIGHT}");
  // The notation is parsed before the hook is called, so a bad string throws and the hook sees
  // nothing: two lists are received, not three.
  EXPECT_THROW(SendKeys("{WHAT}"), AutomationError);
  SetKeysHook({});
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], std::vector<KeyStroke>{K(Key::kTab)});
  EXPECT_EQ(received[1], std::vector<KeyStroke>{K(Key::kRight)});
  EXPECT_EQ(DeliverQueuedKeys(h), 0);  // nothing went to the station
}

TEST(Keys, QueuedKeysGoToTheActiveWindowOnly) {
  ScopedTestRoot root;
  Hwnd older = CreateWindow(Dialog(""));
  Hwnd active = CreateWindow(Dialog(""));
  SendKeys("ab");
  SendKeys("c");
  // The older window is asked first to show that a refused delivery leaves the queue whole; the
  // active one then still gets all three keys.
  EXPECT_EQ(DeliverQueuedKeys(older), 0);
  EXPECT_EQ(DeliverQueuedKeys(active), 3);
  EXPECT_EQ(DeliverQueuedKeys(active), 0);  // taken once
  EXPECT_EQ(GetWindow(active)->FindControl(10)->text, "abc");
  EXPECT_EQ(GetWindow(older)->FindControl(10)->text, "");
}

// Two calls on one root: each call's queued keys go to the window that call activated last,
// even while the other call's window is the active one of the whole station.
TEST(Keys, QueuedKeysGoToTheirOwnCallsWindow) {
  ScopedTestRoot root;
  // A call that runs: the first process of the machine.
  const std::string otherCall = "1." + std::to_string(ProcessStartTime(1));
  Hwnd ours = CreateWindow(Dialog(""));
  Hwnd theirs = CreateWindow(Dialog(""));  // activated last
  // Rewrites the stored record so that this window counts as the other call's, though this process
  // created it.
  ASSERT_TRUE(station::Update(theirs, [&](WindowRecord& w) {
    w.caller = otherCall;
    return true;
  }));
  SendKeys("ab");
  // A line the other call queued: its mark, a tab, the keys.
  const auto queue = WindowStationFolder() / "keys.queue";
  // The foreign line is appended to what is already queued, so the file holds "ab", "zz", "c" in
  // that order, with the foreign line between two of ours.
  ASSERT_TRUE(detail::WriteFileAtomically(
      queue, detail::ReadWholeFile(queue).value_or("") + otherCall + "\tzz\n", false));
  SendKeys("c");

  // Ours takes "ab" and "c", three keys, and leaves the "zz" between them for its own window,
  // which then takes two.
  EXPECT_EQ(DeliverQueuedKeys(ours), 3);
  EXPECT_EQ(DeliverQueuedKeys(theirs), 2);
  EXPECT_EQ(DeliverQueuedKeys(ours), 0);
  EXPECT_EQ(GetWindow(ours)->FindControl(10)->text, "abc");
  EXPECT_EQ(GetWindow(theirs)->FindControl(10)->text, "zz");
  EXPECT_FALSE(std::filesystem::exists(queue));

  // Keys of a call whose process is gone wait for nobody: they are dropped.
  ASSERT_TRUE(
      detail::WriteFileAtomically(queue, "999999999.5\tgone\n" + otherCall + "\tzz\n", false));
  // Even a delivery that types nothing tidies the queue: the dead call's line goes, the living
  // call's line stays.
  EXPECT_EQ(DeliverQueuedKeys(ours), 0);
  EXPECT_EQ(detail::ReadWholeFile(queue).value_or(""), otherCall + "\tzz\n");

  // The search for a window prefers the call's own; the strict one finds no other.
  EXPECT_EQ(FindWindow("", ""), ours);
  DestroyWindow(ours);
  EXPECT_EQ(FindWindow("", ""), theirs);
  EXPECT_EQ(FindOwnWindow("", ""), 0);
}

TEST(Keys, KeysQueuedBeforeADialogOpensAnswerIt) {
  ScopedTestRoot root;
  VirtualClock clock;
  ScopedClock scoped(clock);
  // No window exists yet, so the keys wait in the queue until the dialog opens and takes them; the
  // closing Enter presses its default button, which makes the result accepted.
  SendKeys("http://www.example.org/{ENTER}");
  DialogResult r = RunDialog(Dialog(""));
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.Text(10), "http://www.example.org/");
}

}  // namespace
}  // namespace plat
