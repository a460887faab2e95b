// The window station: the top-level windows of our stand-ins (dialogs, viewer windows) as
// records in the root's window folder, seen by every process of the same root. A window
// has a handle, an owner process, a title, a class, child controls and an inbox of
// messages. Other processes find it by title, send it messages, fill its controls and
// press its buttons; the owner polls its record. The record format is described in
// docs/architecture.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/shell.h"

namespace plat {

struct KeyStroke;

using Hwnd = int64_t;

// SendMessage to every top-level window.
inline constexpr Hwnd kHwndBroadcast = 0xFFFF;

// Messages the station knows by number; any other is only put in the inbox.
inline constexpr uint32_t kWmSetText = 0x000C;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmWinIniChange = 0x001A;
inline constexpr uint32_t kWmCommand = 0x0111;

// Control classes.
inline constexpr std::string_view kEditClass = "Edit";
inline constexpr std::string_view kRichEditClass = "RichEdit20W";
inline constexpr std::string_view kButtonClass = "Button";

// What a control of class "Button" is; edits are kNone.
enum class ButtonStyle : int32_t {
  kNone = 0,
  kPush = 1,     // pressing it ends its window (a dialog's OK, Cancel, Yes, No...)
  kDefault = 2,  // a push button that Enter presses
  kCheckBox = 3  // a click toggles `checked`
};

struct Control {
  int32_t id = 0;
  std::string className;  // "Edit", "RichEdit20W", "Button"
  ButtonStyle style = ButtonStyle::kNone;
  std::string caption;  // a button's or check box's label
  std::string text;     // an edit's text
  bool checked = false;
  int32_t caret = 0;      // an edit's caret, in characters from the start
  bool selected = false;  // an edit's whole text is selected (typing replaces it)
};

enum class WindowState : int32_t {
  kOpen = 0,
  kEnded = 1,   // a push button was pressed; `result` holds its id
  kClosed = 2,  // WM_CLOSE or Escape
};

struct Message {
  uint32_t msg = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  std::string text;  // the text a text-carrying lParam points to ("windows")
};

struct WindowRecord {
  Hwnd handle = 0;
  int64_t ownerPid = 0;
  uint64_t ownerStart = 0;  // the owner's start time (clock ticks since boot)
  std::string caller;       // the owner's CallerMark: the call the window belongs to
  std::string className;
  std::string title;
  bool visible = true;
  WindowState state = WindowState::kOpen;
  int32_t result = 0;      // the id of the button that ended the window
  int32_t focus = 0;       // the id of the focused control, 0 for none
  int64_t activation = 0;  // the latest activation wins GetActiveWindow
  std::vector<Control> controls;
  std::vector<Message> inbox;

  const Control* FindControl(int32_t id) const;
  Control* FindControl(int32_t id);
  // The n-th control (1 = the first) whose class equals `className` without regard to case.
  const Control* NthOfClass(std::string_view className, int n = 1) const;
  // The default button, else the first push button; nullptr when there is none.
  const Control* DefaultButton() const;
};

struct WindowSpec {
  std::string className = "#32770";  // the class of dialog boxes
  std::string title;
  bool visible = true;
  std::vector<Control> controls;
  int32_t focus = -1;  // -1: the first edit, else the first control; 0: none
};

// Owner side. CreateWindow makes a record owned by this process, activates it when visible
// and returns its handle (0 when the window folder cannot be written). DestroyWindow removes
// the record (false when there was none).
Hwnd CreateWindow(const WindowSpec& spec);
bool DestroyWindow(Hwnd hwnd);
// Takes the inbox, oldest first, and leaves it empty.
std::vector<Message> TakeMessages(Hwnd hwnd);

// The record of a window, nullopt when there is none or its owner has gone (the record is
// then removed).
std::optional<WindowRecord> GetWindow(Hwnd hwnd);

// The open windows of live owners, in handle order. Records of owners that have gone are
// removed on the way.
std::vector<WindowRecord> EnumWindows();

// The first open, visible window whose class and title equal the ones given, without regard
// to case; an empty class or title matches any. A window of this process's own call
// (CallerMark) comes before any other. 0 when there is none.
Hwnd FindWindow(std::string_view className, std::string_view title);

// The same among the windows of this process's own call only.
Hwnd FindOwnWindow(std::string_view className, std::string_view title);

// Whether a window belongs to the call with this mark: its own mark, or a window that
// carries none.
bool BelongsToCall(const WindowRecord& w, std::string_view callerMark);

// The open, visible window activated last (0 for none); SetActiveWindow activates one.
Hwnd GetActiveWindow();
bool SetActiveWindow(Hwnd hwnd);

// Puts a message in the inbox of `hwnd`, or of every open window for kHwndBroadcast, and
// acts on the ones the station knows: WM_CLOSE closes the window (state kClosed, result 2,
// not found any more), WM_SETTEXT sets its title from `text`. Returns 0, as these messages'
// handlers do; an unknown handle changes nothing.
int64_t SendMessage(Hwnd hwnd, uint32_t msg, int64_t wParam, int64_t lParam);
int64_t SendMessage(Hwnd hwnd, uint32_t msg, int64_t wParam, std::string_view text);

// Acting on controls from any process. Each returns false when the window is not open or
// the control is not there.
bool SetControlText(Hwnd hwnd, int32_t controlId, std::string_view text);
bool SetChecked(Hwnd hwnd, int32_t controlId, bool checked);
bool SetFocus(Hwnd hwnd, int32_t controlId);
// A click: a check box toggles; a push button ends the window with its id as the result
// and puts WM_COMMAND (wParam the id) in the inbox.
bool ClickControl(Hwnd hwnd, int32_t controlId);
// Enter: presses the default button (else the first push button).
bool PressDefaultButton(Hwnd hwnd);
// Keys typed into the window: see keys.h for their effect. False when the window is not
// open.
bool TypeKeys(Hwnd hwnd, const std::vector<KeyStroke>& keys);

// Whether the process with this id and start time (0: any) still runs; a zombie has gone.
// (ProcessStartTime is in win/shell.h.)
bool OwnerAlive(int64_t pid, uint64_t startTime);

// The changes of the window station (a window made, changed or removed, keys queued), for a
// wait that another process's answer ends at once instead of at the next look: the station's
// folder watched (inotify) from the making on.
class StationChanges {
 public:
  StationChanges();
  ~StationChanges();
  StationChanges(const StationChanges&) = delete;
  StationChanges& operator=(const StationChanges&) = delete;
  // Pauses for `milliseconds` on the platform's clock, less when the station changes
  // meanwhile (SleepOrReady); the changes seen are then taken.
  void Wait(uint32_t milliseconds);

 private:
  int fd_ = -1;
};

}  // namespace plat
