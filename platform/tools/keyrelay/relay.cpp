#include "relay.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "automation/text.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/root.h"

namespace plat::keyrelay {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDefaultTimeoutMs = 60000;

const Control* FirstCheckBox(const WindowRecord& w) {
  for (const Control& c : w.controls)
    if (c.style == ButtonStyle::kCheckBox) return &c;
  return nullptr;
}

// The control of the window that the command acts on (for kPress and kTickAndPress: the
// button Enter presses), nullptr when the window has none.
const Control* Target(const WindowRecord& w, const Command& command) {
  switch (command.action) {
    case Action::kFill:
      return w.NthOfClass(command.className, command.nth);
    case Action::kTick:
      return FirstCheckBox(w);
    case Action::kPress:
    case Action::kTickAndPress:
      return w.DefaultButton();
  }
  return nullptr;
}

// The NUL-separated pieces of a /proc file.
std::vector<std::string> ProcStrings(int64_t pid, const char* file) {
  auto text = detail::ReadWholeFile("/proc/" + std::to_string(pid) + "/" + file);
  std::vector<std::string> out;
  if (!text) return out;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    out.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string LowerName(const std::string& path) {
  return LCase(fs::path(path).filename().string());
}

// The value of a variable in a process's environment, "" when it has none.
std::string EnvironmentOf(int64_t pid, std::string_view name) {
  const std::string prefix = std::string(name) + "=";
  for (const std::string& e : ProcStrings(pid, "environ"))
    if (e.rfind(prefix, 0) == 0) return e.substr(prefix.size());
  return {};
}

// The call this relay answers for: the FOLIVEX_CALLER it was started with. A relay started
// by hand (without one) answers any window.
std::string RelayCall() {
  const char* given = ::getenv("FOLIVEX_CALLER");
  return given != nullptr ? std::string(given) : std::string();
}

// The row another relay runs: its command line's argument, or the text Shell handed it
// privately (it keeps that descriptor open while it runs).
std::optional<std::string> RowOf(int64_t pid, const std::vector<std::string>& args) {
  if (args.size() == 2) return args[1];
  if (args.size() != 1) return std::nullopt;
  const std::string fd = EnvironmentOf(pid, "FOLIVEX_ARGUMENTS_FD");
  if (fd.empty() || fd.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return detail::ReadWholeFile("/proc/" + std::to_string(pid) + "/fd/" + fd);
}

}  // namespace

std::optional<Command> ParseCommand(std::string_view arguments) {
  // Title and class are the first two fields from the left, the two digits the last two
  // from the right; everything between is the text, whatever it holds ("~", quotes, ...):
  // a password, a short path such as C:\PROGRA~1\a.pdf or an address such as
  // http://host/~user/ goes through unchanged.
  if (arguments.empty() || arguments.back() != '~') return std::nullopt;
  std::string_view body = arguments.substr(0, arguments.size() - 1);
  std::vector<std::string> fields(5);
  for (int k = 4; k >= 3; --k) {
    const size_t cut = body.rfind('~');
    if (cut == std::string_view::npos) return std::nullopt;
    fields[size_t(k)] = std::string(body.substr(cut + 1));
    body = body.substr(0, cut);
  }
  for (int k = 0; k <= 1; ++k) {
    const size_t cut = body.find('~');
    if (cut == std::string_view::npos) return std::nullopt;
    fields[size_t(k)] = std::string(body.substr(0, cut));
    body = body.substr(cut + 1);
  }
  fields[2] = std::string(body);

  Command c;
  c.title = fields[0];
  if (Trim(c.title).empty()) return std::nullopt;
  if (EqualsNoCase(fields[1], kEditClass)) {
    c.className = std::string(kEditClass);
  } else if (EqualsNoCase(fields[1], kRichEditClass)) {
    c.className = std::string(kRichEditClass);
  } else if (EqualsNoCase(fields[1], kButtonClass)) {
    c.className = std::string(kButtonClass);
  } else {
    return std::nullopt;
  }
  if (fields[3] != "0") return std::nullopt;
  if (fields[4] != "0" && fields[4] != "1") return std::nullopt;
  c.inTurn = fields[4] == "1";

  std::string& text = fields[2];
  if (c.className == kButtonClass) {
    if (text.empty()) {
      c.action = Action::kPress;
    } else if (EqualsNoCase(text, "{LM}")) {
      c.action = Action::kTick;
    } else if (EqualsNoCase(text, "{LME}")) {
      c.action = Action::kTickAndPress;
    } else {
      return std::nullopt;
    }
    return c;
  }
  c.action = Action::kFill;
  size_t n = text.size();
  if (n >= 2 && text[n - 2] == '^' && text[n - 1] >= '1' && text[n - 1] <= '9') {
    c.nth = text[n - 1] - '0';
    text.resize(n - 2);
  }
  c.text = std::move(text);
  return c;
}

std::chrono::milliseconds Timeout() {
  std::string text = Trim(RootSetting("keyrelay", "timeout_ms"));
  if (text.empty()) return std::chrono::milliseconds(kDefaultTimeoutMs);
  double ms = Val(text);
  return std::chrono::milliseconds(static_cast<int64_t>(ms < 0 ? 0 : ms));
}

Hwnd FindTarget(const Command& command) {
  const std::string call = RelayCall();
  for (const WindowRecord& w : EnumWindows()) {
    if (!w.visible || !EqualsNoCase(w.title, command.title)) continue;
    if (!call.empty() && !BelongsToCall(w, call)) continue;  // another call's dialog
    if (Target(w, command) != nullptr) return w.handle;
  }
  return 0;
}

bool Act(Hwnd hwnd, const Command& command) {
  auto w = GetWindow(hwnd);
  if (!w || w->state != WindowState::kOpen) return false;
  const Control* target = Target(*w, command);
  if (target == nullptr) return false;
  switch (command.action) {
    case Action::kFill:
      if (!SetControlText(hwnd, target->id, command.text)) return false;
      SetFocus(hwnd, target->id);
      PressDefaultButton(hwnd);  // a window without a push button keeps the text only
      return true;
    case Action::kTick:
      return SetChecked(hwnd, target->id, true);
    case Action::kTickAndPress:
      if (const Control* box = FirstCheckBox(*w)) SetChecked(hwnd, box->id, true);
      return PressDefaultButton(hwnd);
    case Action::kPress:
      return PressDefaultButton(hwnd);
  }
  return false;
}

int64_t EarlierInTurn(const Command& command) {
  const int64_t self = ::getpid();
  const uint64_t selfStart = ProcessStartTime(self);
  const std::vector<std::string> selfArgs = ProcStrings(self, "cmdline");
  const std::string selfName = selfArgs.empty() ? std::string() : LowerName(selfArgs[0]);
  const char* env = ::getenv("FOLIVEX_ROOT");
  const std::string root = env != nullptr && *env != '\0' ? std::string(env) : Root().string();
  const std::string call = RelayCall();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int64_t pid = std::stoll(name);
    if (pid == self) continue;
    std::vector<std::string> args = ProcStrings(pid, "cmdline");
    if (args.empty() || LowerName(args[0]) != selfName) continue;
    const std::optional<std::string> row = RowOf(pid, args);
    if (!row) continue;
    auto other = ParseCommand(*row);
    if (!other || !other->inTurn || !EqualsNoCase(other->title, command.title)) continue;
    const uint64_t start = ProcessStartTime(pid);
    if (start == 0 || start > selfStart || (start == selfStart && pid > self)) continue;
    // Rows of another call aim at that call's dialogs and never hold this one up.
    if (EnvironmentOf(pid, "FOLIVEX_CALLER") != call) continue;
    if (EnvironmentOf(pid, "FOLIVEX_ROOT") == root) return pid;
  }
  return 0;
}

int Run(std::string_view arguments) {
  std::optional<Command> command = ParseCommand(arguments);
  if (!command) return kBadInput;
  const TimePoint deadline = Now() + Timeout();
  if (command->inTurn) {
    // The earlier relay's end ends the pause (a descriptor of that process).
    while (const int64_t earlier = EarlierInTurn(*command)) {
      if (Now() >= deadline) return kGaveUp;
      const int ended = int(::syscall(SYS_pidfd_open, pid_t(earlier), 0));
      SleepOrReady(kPollMs, ended);
      if (ended >= 0) ::close(ended);
    }
  }
  // A window made or changed ends the pause.
  StationChanges changes;
  for (;;) {
    Hwnd hwnd = FindTarget(*command);
    if (hwnd != 0 && Act(hwnd, *command)) return kActed;
    if (Now() >= deadline) return kGaveUp;
    changes.Wait(kPollMs);
  }
}

}  // namespace plat::keyrelay
