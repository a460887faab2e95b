// Modal dialogs of the stand-in servers (a printer's save dialog, the dialogs of menu
// commands): the dialog is a window of the station, so that keyrelay, queued keys and
// other processes can fill it; the server waits until it is answered.
//
// The wait is bounded by the root setting [windows] dialog_timeout_ms (default 120000),
// measured on the platform clock (plat::Now). Between polls it runs the host's message pump
// (plat::DoEvents), hands the dialog the keys queued for the active window and pauses with
// plat::Sleep (10 ms, growing to 100 ms). Under the system clock that pause is real and lets the
// other processes (keyrelay) act; under a virtual clock it is instant and moves the clock on, so an
// unanswered dialog runs out at once in real time: a test with a virtual clock answers
// from its OnSleep hook, and a test that waits for a real process keeps the system clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/station/station.h"

namespace plat {

struct DialogResult {
  // The id of the push button that ended the dialog; 0 when it was closed or timed out.
  int32_t button = 0;
  // The button Enter presses ended it (the default button, else the first push button).
  bool accepted = false;
  // Nobody answered within the bound; the window was closed then.
  bool timedOut = false;
  // The controls as they were when the dialog ended.
  std::vector<Control> controls;

  // An edit's text and a check box's state by control id ("" / false when absent).
  std::string Text(int32_t controlId) const;
  bool Checked(int32_t controlId) const;
};

// The bound of a dialog's wait.
std::chrono::milliseconds DialogTimeout();

// Pause between two polls of a dialog: the first is short, each next one twice as long up to
// the longest, so an answer soon after the dialog opens is seen at once and a long wait costs
// few polls.
inline constexpr uint32_t kDialogPollMs = 10;
inline constexpr uint32_t kDialogPollMaxMs = 100;

// Shows the dialog (a window of the station owned by this process), waits until one of its
// push buttons is pressed, it is closed or the bound has passed, removes it and returns how
// it ended.
DialogResult RunDialog(const WindowSpec& spec);

// Building blocks for a dialog's controls.
Control EditControl(int32_t id, std::string text = {}, std::string_view className = kEditClass);
Control ButtonControl(int32_t id, std::string caption, ButtonStyle style = ButtonStyle::kPush);
Control CheckBoxControl(int32_t id, std::string caption, bool checked = false);

}  // namespace plat
