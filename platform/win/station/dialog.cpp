/*
 * Runs a modal dialog as a polling loop over a station window and offers small builders for its
 * controls. RunDialog creates the window, then on each pass pumps events, types queued keys and
 * reads the window back, until it has ended, vanished or run out of time. The result keeps the
 * controls from the last pass that still found the window, and the lookups by id search that copy.
 */
#include "win/station/dialog.h"

#include <algorithm>

#include "automation/text.h"
#include "win/clock.h"
#include "win/root.h"
#include "win/station/keys.h"

namespace plat {

namespace {

constexpr int64_t kDefaultDialogTimeoutMs = 120000;

}  // namespace

std::string DialogResult::Text(int32_t controlId) const {
  for (const Control& c : controls)
    if (c.id == controlId) return c.text;
  return {};
}

bool DialogResult::Checked(int32_t controlId) const {
  for (const Control& c : controls)
    if (c.id == controlId) return c.checked;
  return false;
}

std::chrono::milliseconds DialogTimeout() {
  std::string text = Trim(RootSetting("windows", "dialog_timeout_ms"));
  if (text.empty()) return std::chrono::milliseconds(kDefaultDialogTimeoutMs);
  double ms = Val(text);
  if (ms < 0) ms = 0;
  return std::chrono::milliseconds(static_cast<int64_t>(ms));
}

Control EditControl(int32_t id, std::string text, std::string_view className) {
  Control c;
  c.id = id;
  c.className = std::string(className);
  c.text = std::move(text);
  // Measured on c.text because text has been moved from; the caret starts after the last
  // character.
  c.caret = Len(c.text);
  return c;
}

Control ButtonControl(int32_t id, std::string caption, ButtonStyle style) {
  Control c;
  c.id = id;
  c.className = std::string(kButtonClass);
  c.style = style;
  c.caption = std::move(caption);
  return c;
}

Control CheckBoxControl(int32_t id, std::string caption, bool checked) {
  Control c = ButtonControl(id, std::move(caption), ButtonStyle::kCheckBox);
  c.checked = checked;
  return c;
}

DialogResult RunDialog(const WindowSpec& spec) {
  DialogResult result;
  result.controls = spec.controls;
  Hwnd hwnd = CreateWindow(spec);
  if (hwnd == 0) {
    result.timedOut = true;  // it could not be shown, so nobody can answer it
    return result;
  }
  const TimePoint deadline = Now() + DialogTimeout();
  // An answer (keyrelay's, or keys queued for it) ends the pause at once.
  StationChanges changes;
  uint32_t pause = kDialogPollMs;
  for (;;) {
    DoEvents();
    DeliverQueuedKeys(hwnd);
    auto w = GetWindow(hwnd);
    if (!w) break;  // removed behind our back: counts as closed
    result.controls = w->controls;
    // The state is tested before the deadline, so an answer found on the last pass still counts,
    // and a bound of 0 allows one full pass.
    if (w->state != WindowState::kOpen) {
      if (w->state == WindowState::kEnded) {
        result.button = w->result;
        const Control* enter = w->DefaultButton();
        // With default button 1, a dialog ended by button 2 gives button 2 and accepted false.
        result.accepted = enter != nullptr && enter->id == w->result;
      }
      break;
    }
    if (Now() >= deadline) {
      result.timedOut = true;
      break;
    }
    changes.Wait(pause);
    pause = std::min(pause * 2, kDialogPollMaxMs);
  }
  DestroyWindow(hwnd);
  return result;
}

}  // namespace plat
