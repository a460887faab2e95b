// Queued keystrokes in the dialect's notation: letters stand for themselves, "+" is Shift,
// "^" Ctrl and "%" Alt for the next key or "(" group ")", "~" is Enter, "{NAME}" or
// "{NAME n}" a named key (n times), "{x}" the character x itself ("{+}", "{{}", "{}}").
// SendKeys hands them to the host's hook (the desktop program routes them to its own
// windows); without a hook they wait in the window station's key queue until the owner of
// the active window takes them (DeliverQueuedKeys; the dialog helper does so on every
// poll), and go to that window's focused control.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/station/station.h"

namespace plat {

enum class Key : int32_t {
  kChar = 0,  // `text` holds the character
  kEnter,
  kTab,
  kBackspace,
  kDelete,
  kInsert,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kEscape,
  kBreak,
  kCapsLock,
  kNumLock,
  kScrollLock,
  kPrintScreen,
  kHelp,
  kF1,  // kF1 .. kF16 follow each other
  kF16 = kF1 + 15,
};

// F1 .. F16.
constexpr Key FunctionKey(int n) {
  return static_cast<Key>(static_cast<int32_t>(Key::kF1) + n - 1);
}

struct KeyStroke {
  Key key = Key::kChar;
  std::string text;  // one character (UTF-8) for kChar
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  bool operator==(const KeyStroke&) const = default;
};

// The keystrokes a notation stands for; raises 5 (invalid procedure call) for a notation
// the dialect rejects: an unknown key name, an unclosed "{" or "(", a ")" without its "(",
// a modifier with no key after it, a repeat count that is no number.
std::vector<KeyStroke> ParseKeys(std::string_view keys);

// Queues the keys for the active window without waiting. Raises 5 for a bad notation
// (nothing is queued then).
void SendKeys(std::string_view keys);

// The host's hook: receives every SendKeys call's keys. An empty function removes it.
using KeysHook = std::function<void(const std::vector<KeyStroke>&)>;
void SetKeysHook(KeysHook hook);

// Owner side: when `hwnd` is the active window, types every key waiting in the station's
// queue into it and empties the queue. Returns the number of keys typed.
int32_t DeliverQueuedKeys(Hwnd hwnd);

}  // namespace plat
