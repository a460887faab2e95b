/*
 * Turns key notation into keystrokes and carries them from a sender to the window that should
 * receive them. SendKeys parses the text first, then either calls the hook in this process or
 * appends a line to a queue file under the station lock. DeliverQueuedKeys, run for a window,
 * reads that file under the same kind of lock, parses its own call's lines again and applies the
 * strokes to the window record. Lines marked for another running call are written back for later.
 * The mutex guards just the hook.
 */
#include "win/station/keys.h"
#include "win/shell.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "win/fsutil.h"
#include "win/root.h"
#include "win/station/record.h"

namespace plat {

namespace {

struct Named {
  std::string_view name;
  Key key;
};

constexpr std::array<Named, 25> kNames{{
    {"BACKSPACE", Key::kBackspace},
    {"BS", Key::kBackspace},
    {"BKSP", Key::kBackspace},
    {"BREAK", Key::kBreak},
    {"CAPSLOCK", Key::kCapsLock},
    {"DELETE", Key::kDelete},
    {"DEL", Key::kDelete},
    {"DOWN", Key::kDown},
    {"END", Key::kEnd},
    {"ENTER", Key::kEnter},
    {"ESC", Key::kEscape},
    {"HELP", Key::kHelp},
    {"HOME", Key::kHome},
    {"INSERT", Key::kInsert},
    {"INS", Key::kInsert},
    {"LEFT", Key::kLeft},
    {"NUMLOCK", Key::kNumLock},
    {"PGDN", Key::kPageDown},
    {"PGUP", Key::kPageUp},
    {"PRTSC", Key::kPrintScreen},
    {"RIGHT", Key::kRight},
    {"SCROLLLOCK", Key::kScrollLock},
    {"TAB", Key::kTab},
    {"UP", Key::kUp},
    {"ESCAPE", Key::kEscape},
}};

[[noreturn]] void Bad() {
  Raise(kErrInvalidCall);
}

// The length in bytes of the UTF-8 character at the start of `s`.
size_t CharLength(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length: 0xc3 means 2 bytes, 0xe2 means 3. A stray continuation byte
  // counts as 1, and the cut to s.size() keeps a truncated character inside the text. The text
  // must not be empty.
  size_t n = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
  return std::min(n, s.size());
}

std::optional<Key> KeyNamed(std::string_view name) {
  std::string upper = UCase(name);
  for (const Named& n : kNames)
    if (n.name == upper) return n.key;
  if (upper.size() >= 2 && upper[0] == 'F') {
    int number = 0;
    for (char ch : upper.substr(1)) {
      if (ch < '0' || ch > '9') return std::nullopt;
      number = number * 10 + (ch - '0');
      // Stopping above 16 also keeps a long run of digits from overflowing; "F12" goes 1, 12,
      // while "F17" ends here and "F0" falls through to nullopt.
      if (number > 16) return std::nullopt;
    }
    if (number >= 1) return FunctionKey(number);
  }
  return std::nullopt;
}

// The position i_ moves forward across the recursive calls, so an object parses its text once. The
// text is held as a view and must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::vector<KeyStroke> All() {
    std::vector<KeyStroke> out = Sequence(false);
    if (i_ < s_.size()) Bad();  // a ")" without its "("
    return out;
  }

 private:
  // Reads to the end of the text or, in a group, up to the ")", which is left for the caller to
  // step over.
  std::vector<KeyStroke> Sequence(bool inGroup) {
    std::vector<KeyStroke> out;
    KeyStroke mods;
    bool pending = false;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '+' || c == '^' || c == '%') {
        (c == '+' ? mods.shift : c == '^' ? mods.ctrl : mods.alt) = true;
        pending = true;
        ++i_;
        continue;
      }
      if (c == ')') {
        if (!inGroup || pending) Bad();
        return out;
      }
      std::vector<KeyStroke> keys;
      if (c == '(') {
        ++i_;
        keys = Sequence(true);
        if (i_ >= s_.size()) Bad();  // unclosed group
        ++i_;                        // the ")"
      } else {
        keys = Item();
      }
      for (KeyStroke& k : keys) {
        // Or-ing keeps modifiers set inside a group: "+(a^b)" gives Shift+a and Shift+Ctrl+b.
        k.shift |= mods.shift;
        k.ctrl |= mods.ctrl;
        k.alt |= mods.alt;
        out.push_back(std::move(k));
      }
      mods = KeyStroke{};
      pending = false;
    }
    if (pending || inGroup) Bad();
    return out;
  }

  // One key, or one braced key with its repeat count.
  std::vector<KeyStroke> Item() {
    char c = s_[i_];
    if (c == '~') {
      ++i_;
      return {KeyStroke{Key::kEnter, {}, false, false, false}};
    }
    if (c != '{') {
      size_t n = CharLength(s_.substr(i_));
      KeyStroke k{Key::kChar, std::string(s_.substr(i_, n)), false, false, false};
      i_ += n;
      return {k};
    }
    // "{}}" is the closing brace itself.
    size_t close = s_.compare(i_, 3, "{}}") == 0 ? i_ + 2 : s_.find('}', i_ + 1);
    if (close == std::string_view::npos) Bad();
    std::string_view inner = s_.substr(i_ + 1, close - i_ - 1);
    i_ = close + 1;
    if (inner.empty()) Bad();
    int count = 1;
    size_t blank = inner.rfind(' ');
    // A blank at position 0 is the key itself, so "{ }" is a space, while "{LEFT 3}" splits into
    // "LEFT" and 3.
    if (blank != std::string_view::npos && blank > 0) {
      std::string_view digits = inner.substr(blank + 1);
      // At most four digits keep std::stoi in range and limit one item to 9999 strokes; a count of
      // 0 yields none.
      if (digits.empty() || digits.size() > 4 ||
          !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
        Bad();
      count = std::stoi(std::string(digits));
      inner = inner.substr(0, blank);
    }
    KeyStroke k;
    if (CharLength(inner) == inner.size()) {
      k.text = std::string(inner);  // "{+}", "{~}", "{(}", "{a}": the character itself
    } else {
      auto key = KeyNamed(inner);
      if (!key) Bad();
      k.key = *key;
    }
    return std::vector<KeyStroke>(static_cast<size_t>(count), k);
  }

  std::string_view s_;
  size_t i_ = 0;
};

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

KeysHook& Hook() {
  static KeysHook hook;
  return hook;
}

// Whether the process a call's mark names ("<pid>.<start time>") has ended.
bool CallGone(const std::string& mark) {
  const size_t dot = mark.find('.');
  if (dot == std::string::npos) return false;
  try {
    const int64_t pid = std::stoll(mark.substr(0, dot));
    const uint64_t start = std::stoull(mark.substr(dot + 1));
    // A reused process id has another start time, and a process that does not run reports 0, so
    // both count as ended. A mark that cannot be read as two numbers counts as still running,
    // which keeps its keys queued.
    return ProcessStartTime(pid) != start;
  } catch (...) {
    return false;
  }
}

std::filesystem::path QueueFile() {
  return WindowStationFolder() / "keys.queue";
}

}  // namespace

std::vector<KeyStroke> ParseKeys(std::string_view keys) {
  return Parser(keys).All();
}

void SetKeysHook(KeysHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
}

void SendKeys(std::string_view keys) {
  std::vector<KeyStroke> parsed = ParseKeys(keys);
  KeysHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    // Copied so that the hook runs after the mutex is released; it may then call SendKeys or
    // SetKeysHook itself without blocking on it.
    hook = Hook();
  }
  if (hook) {
    hook(parsed);
    return;
  }
  if (parsed.empty()) return;
  station::StationLock lock;
  if (!lock.ok()) return;
  // Each line carries the mark of the call that queued it (escaped, so the tab between the
  // two never occurs inside either): only a window of that call takes the keys.
  std::string queue = detail::ReadWholeFile(QueueFile()).value_or("");
  queue += detail::PercentEscape(CallerMark()) + "\t" + detail::PercentEscape(keys) + "\n";
  detail::WriteFileAtomically(QueueFile(), queue, false, detail::kPrivateFile);
}

int32_t DeliverQueuedKeys(Hwnd hwnd) {
  station::StationLock lock;
  if (!lock.ok()) return 0;
  auto queue = detail::ReadWholeFile(QueueFile());
  if (!queue || queue->empty()) return 0;
  auto w = station::LoadLive(hwnd);
  if (!w) return 0;
  // Only the active window of the call reads the call's input: the windows of other calls
  // neither take it nor keep it from this one.
  Hwnd active = 0;
  // The highest activation above 0 wins: of two open, visible windows of the call with activations
  // 3 and 7, the second is active.
  int64_t at = 0;
  for (const WindowRecord& other : station::LoadAllLive()) {
    if (other.state == WindowState::kOpen && other.visible && other.activation > at &&
        (other.caller == w->caller || other.caller.empty() || w->caller.empty())) {
      at = other.activation;
      active = other.handle;
    }
  }
  if (active != hwnd) return 0;
  std::vector<KeyStroke> keys;
  std::string kept;
  for (const std::string& line : Split(*queue, "\n")) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    std::string text = line;
    if (tab != std::string::npos) {
      const std::optional<std::string> mark = detail::PercentUnescape(line.substr(0, tab), false);
      // A line is held back only when both marks are known and differ; an empty or unreadable
      // mark, or a window without a caller, lets this window take the keys.
      if (mark && !mark->empty() && !w->caller.empty() && *mark != w->caller) {
        // Another call's keys wait for its own window, while that call runs.
        if (!CallGone(*mark)) kept += line + "\n";
        continue;
      }
      text = line.substr(tab + 1);
    }
    try {
      for (KeyStroke& k : ParseKeys(*detail::PercentUnescape(text, false)))
        keys.push_back(std::move(k));
    } catch (const AutomationError&) {
      // Only checked notations are queued; a damaged line is dropped.
    }
  }
  std::error_code ec;
  // The rewrite happens under the same lock as the read above, so a line that SendKeys adds
  // meanwhile is not overwritten.
  if (kept.empty())
    std::filesystem::remove(QueueFile(), ec);
  else
    detail::WriteFileAtomically(QueueFile(), kept, false, detail::kPrivateFile);
  if (keys.empty()) return 0;
  station::ApplyKeys(*w, keys);
  station::Store(*w);
  // Counts strokes after repeats are expanded, so "{TAB 3}" adds 3.
  return static_cast<int32_t>(keys.size());
}

}  // namespace plat
