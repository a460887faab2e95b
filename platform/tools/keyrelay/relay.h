// keyrelay: fills in or presses one control of one window of the station and exits. Its
// argument is five fields, each ended by "~": the window's title, the control's class, the
// text or notation, and two digits. docs/architecture.md gives the meaning of each.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "win/station/station.h"

namespace plat::keyrelay {

enum class Action {
  kFill,          // Edit / RichEdit20W: put the text in, then Enter
  kPress,         // Button, no text: Enter (the default button)
  kTick,          // Button "{LM}": tick the first check box
  kTickAndPress,  // Button "{LME}": tick the first check box when there is one, then Enter
};

struct Command {
  std::string title;
  std::string className;  // "Edit", "RichEdit20W" or "Button", as spelled here
  std::string text;       // for kFill, without its "^n"
  int nth = 1;            // for kFill: the n-th control of the class
  Action action = Action::kFill;
  bool inTurn = false;  // the fifth field is 1
};

// The command in an argument text; nullopt for anything else (fewer or more fields, an empty
// title, an unknown class, notation or digit, a quote anywhere).
std::optional<Command> ParseCommand(std::string_view arguments);

// The bound of the whole run: root setting [keyrelay] timeout_ms, default 60000.
std::chrono::milliseconds Timeout();

// The window the command acts on: the first open, visible window whose title equals the
// command's without regard to case and that has the control the action needs. 0: none yet.
Hwnd FindTarget(const Command& command);

// Acts on the window; false when it was gone or lacked the control by then.
bool Act(Hwnd hwnd, const Command& command);

// A keyrelay of the same root and call with the fifth field 1 and the same title, started
// before this process, that still runs: its process id, 0 when there is none.
int64_t EarlierInTurn(const Command& command);

// The whole program: 0 when it acted, 1 when it gave up after its bound, 2 for bad input.
int Run(std::string_view arguments);

// Exit codes.
inline constexpr int kActed = 0;
inline constexpr int kGaveUp = 1;
inline constexpr int kBadInput = 2;

// Pause between two looks at the station.
inline constexpr uint32_t kPollMs = 20;

}  // namespace plat::keyrelay
