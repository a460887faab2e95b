#include "win/station/station.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "automation/text.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/root.h"
#include "win/station/keys.h"
#include "win/station/record.h"

namespace plat {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Processes

namespace {

// This process's own start time, read once (again in a forked child): a process asking
// about itself runs.
uint64_t OwnStartTime() {
  static std::mutex mutex;
  static int64_t pid = 0;
  static uint64_t start = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (pid != ::getpid()) {
    pid = ::getpid();
    start = ProcessStartTime(pid);
  }
  return start;
}

}  // namespace

bool OwnerAlive(int64_t pid, uint64_t startTime) {
  if (pid == ::getpid() && startTime == OwnStartTime() && startTime != 0) return true;
  uint64_t now = ProcessStartTime(pid);
  if (now == 0) return false;
  return startTime == 0 || now == startTime;
}

// ---------------------------------------------------------------------------------------
// Record lookups

const Control* WindowRecord::FindControl(int32_t id) const {
  for (const Control& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

Control* WindowRecord::FindControl(int32_t id) {
  for (Control& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

const Control* WindowRecord::NthOfClass(std::string_view className, int n) const {
  for (const Control& c : controls) {
    if (!EqualsNoCase(c.className, className)) continue;
    if (--n == 0) return &c;
  }
  return nullptr;
}

const Control* WindowRecord::DefaultButton() const {
  for (const Control& c : controls)
    if (c.style == ButtonStyle::kDefault) return &c;
  for (const Control& c : controls)
    if (c.style == ButtonStyle::kPush) return &c;
  return nullptr;
}

namespace station {

// ---------------------------------------------------------------------------------------
// The lock and the files of the window folder

StationLock::StationLock() {
  std::error_code ec;
  // A root that has gone (removed while a program of it still ran) is not made again.
  if (!fs::is_directory(Root(), ec)) return;
  fs::create_directories(WindowStationFolder(), ec);
  fd_ = detail::OpenSharedFile(WindowStationFolder() / "station.lock", detail::SharedUse::kLocked);
  if (fd_ < 0) return;
  if (!detail::FlockWithinBound(fd_, LOCK_EX)) {
    std::fprintf(stderr, "window station: %s stayed locked by another process\n",
                 (WindowStationFolder() / "station.lock").c_str());
    ::close(fd_);
    fd_ = -1;
  }
}

StationLock::~StationLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

fs::path RecordPath(Hwnd hwnd) {
  return WindowStationFolder() / (std::to_string(hwnd) + ".window");
}

// An emptied record file kept for the next window; never read as a window (the folder's
// windows are its ".window" files).
fs::path SparePath() {
  return WindowStationFolder() / "spare.record";
}

// The counter is rewritten in place (callers hold the station's lock, and its few bytes go
// in one write): replacing it by rename made the file system flush it on every window.
int64_t NextNumber() {
  const fs::path counter = WindowStationFolder() / "counter";
  const int fd = detail::OpenSharedFile(counter);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  int64_t n = 0x10000;
  if (got > 0) {
    try {
      n = std::max<int64_t>(std::stoll(std::string(text, size_t(got))), n);
    } catch (...) {
    }
  }
  ++n;
  // Fixed width, so that a shorter number never leaves digits of a longer one behind.
  char out[32];
  const int length = std::snprintf(out, sizeof out, "%020lld\n", static_cast<long long>(n));
  const bool written = ::pwrite(fd, out, size_t(length), 0) == length;
  ::close(fd);
  return written ? n : 0;
}

std::optional<WindowRecord> Load(Hwnd hwnd) {
  auto text = detail::ReadWholeFile(RecordPath(hwnd));
  if (!text) return std::nullopt;
  return ParseRecord(*text);
}

// Written in place: every reader and writer of records holds the station's lock, and
// creating a file beside each record for a rename made the file system search its recently
// deleted files on every window.
bool Store(const WindowRecord& w) {
  const std::string text = FormatRecord(w);
  // Overwritten and then cut to its length (emptying it first would make the file system
  // flush it when it is closed). A record holds what was typed into its controls
  // (passwords among them): the user's own.
  const int fd = detail::OpenSharedFile(RecordPath(w.handle));
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, detail::kPrivateFile) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ok = ok && done == text.size() && ::ftruncate(fd, off_t(done)) == 0;
  return ::close(fd) == 0 && ok;
}

void Remove(Hwnd hwnd) {
  std::error_code ec;
  fs::remove(RecordPath(hwnd), ec);
}

// A record whose owner runs; a record of an owner that has gone is removed.
std::optional<WindowRecord> LoadLive(Hwnd hwnd) {
  auto w = Load(hwnd);
  if (!w) return std::nullopt;
  if (!OwnerAlive(w->ownerPid, w->ownerStart)) {
    Remove(hwnd);
    return std::nullopt;
  }
  return w;
}

std::vector<WindowRecord> LoadAllLive() {
  std::vector<Hwnd> handles;
  std::error_code ec;
  for (fs::directory_iterator it(WindowStationFolder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".window") continue;
    try {
      handles.push_back(std::stoll(p.stem().string()));
    } catch (...) {
    }
  }
  std::sort(handles.begin(), handles.end());
  std::vector<WindowRecord> out;
  for (Hwnd h : handles)
    if (auto w = LoadLive(h)) out.push_back(std::move(*w));
  return out;
}

bool Update(Hwnd hwnd, const std::function<bool(WindowRecord&)>& change) {
  StationLock lock;
  if (!lock.ok()) return false;
  auto w = LoadLive(hwnd);
  if (!w) return false;
  if (!change(*w)) return false;
  return Store(*w);
}

}  // namespace station

using namespace station;

namespace {

bool IsOpen(const WindowRecord& w) {
  return w.state == WindowState::kOpen;
}

void Close(WindowRecord& w) {
  w.state = WindowState::kClosed;
  w.result = 2;  // the cancel answer
}

void Click(WindowRecord& w, Control& c) {
  switch (c.style) {
    case ButtonStyle::kCheckBox:
      c.checked = !c.checked;
      w.focus = c.id;
      break;
    case ButtonStyle::kPush:
    case ButtonStyle::kDefault:
      w.inbox.push_back(Message{kWmCommand, c.id, 0, {}});
      w.state = WindowState::kEnded;
      w.result = c.id;
      w.focus = c.id;
      break;
    case ButtonStyle::kNone:
      w.focus = c.id;
      break;
  }
}

void PressDefault(WindowRecord& w) {
  const Control* d = w.DefaultButton();
  if (d != nullptr) Click(w, *w.FindControl(d->id));
}

bool IsEdit(const Control& c) {
  return EqualsNoCase(c.className, kEditClass) || EqualsNoCase(c.className, kRichEditClass);
}

void FocusControl(WindowRecord& w, Control& c) {
  w.focus = c.id;
  if (IsEdit(c)) {  // as a dialog does when the focus moves into an edit
    c.selected = !c.text.empty();
    c.caret = Len(c.text);
  }
}

// One key into the window: the focused control takes it, Enter and Escape go to the window.
void TypeKey(WindowRecord& w, const KeyStroke& k) {
  Control* c = w.FindControl(w.focus);
  const bool edit = c != nullptr && IsEdit(*c);
  switch (k.key) {
    case Key::kEnter:
      if (c != nullptr && (c->style == ButtonStyle::kPush || c->style == ButtonStyle::kDefault))
        Click(w, *c);
      else
        PressDefault(w);
      return;
    case Key::kEscape:
      Close(w);
      return;
    case Key::kTab: {
      if (w.controls.empty()) return;
      auto n = static_cast<int64_t>(w.controls.size());
      int64_t at = 0;
      for (int64_t i = 0; i < n; ++i)
        if (w.controls[static_cast<size_t>(i)].id == w.focus) at = i;
      int64_t next = c == nullptr ? (k.shift ? n - 1 : 0) : (at + (k.shift ? n - 1 : 1)) % n;
      FocusControl(w, w.controls[static_cast<size_t>(next)]);
      return;
    }
    default:
      break;
  }
  if (!edit) {
    if (c != nullptr && k.key == Key::kChar && k.text == " " && !k.ctrl && !k.alt) Click(w, *c);
    return;
  }
  const int32_t len = Len(c->text);
  c->caret = std::clamp(c->caret, 0, len);
  auto clearSelection = [&] {
    if (!c->selected) return false;
    c->text.clear();
    c->caret = 0;
    c->selected = false;
    return true;
  };
  switch (k.key) {
    case Key::kChar: {
      if (k.ctrl || k.alt) return;
      clearSelection();
      std::string ch = k.shift ? UCase(k.text) : k.text;
      c->text = Left(c->text, c->caret) + ch + Mid(c->text, c->caret + 1);
      c->caret += Len(ch);
      return;
    }
    case Key::kBackspace:
      if (!clearSelection() && c->caret > 0) {
        c->text = Left(c->text, c->caret - 1) + Mid(c->text, c->caret + 1);
        --c->caret;
      }
      return;
    case Key::kDelete:
      if (!clearSelection() && c->caret < len)
        c->text = Left(c->text, c->caret) + Mid(c->text, c->caret + 2);
      return;
    case Key::kLeft:
      c->caret = c->selected ? 0 : std::max(0, c->caret - 1);
      c->selected = false;
      return;
    case Key::kRight:
      c->caret = c->selected ? len : std::min(len, c->caret + 1);
      c->selected = false;
      return;
    case Key::kHome:
      c->caret = 0;
      c->selected = false;
      return;
    case Key::kEnd:
      c->caret = len;
      c->selected = false;
      return;
    default:
      return;  // other keys change nothing in an edit
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Owner side

Hwnd CreateWindow(const WindowSpec& spec) {
  StationLock lock;
  if (!lock.ok()) return 0;
  WindowRecord w;
  w.handle = NextNumber();
  if (w.handle == 0) return 0;
  w.ownerPid = ::getpid();
  w.ownerStart = OwnStartTime();
  w.caller = CallerMark();
  w.className = spec.className;
  w.title = spec.title;
  w.visible = spec.visible;
  w.controls = spec.controls;
  w.activation = spec.visible ? w.handle : 0;
  if (spec.focus >= 0) {
    w.focus = spec.focus;
  } else {
    for (const Control& c : w.controls)
      if (IsEdit(c)) {
        w.focus = c.id;
        break;
      }
    if (w.focus == 0 && !w.controls.empty()) w.focus = w.controls.front().id;
  }
  if (Control* f = w.FindControl(w.focus)) FocusControl(w, *f);
  // The spare record of a window destroyed before becomes this one's, when there is one.
  const bool reused = ::renameat2(AT_FDCWD, SparePath().c_str(), AT_FDCWD,
                                  RecordPath(w.handle).c_str(), RENAME_NOREPLACE) == 0;
  if (Store(w)) return w.handle;
  if (!reused) return 0;
  // Not ours to write (another user's spare): a new record instead.
  std::error_code ec;
  fs::remove(RecordPath(w.handle), ec);
  return Store(w) ? w.handle : 0;
}

bool DestroyWindow(Hwnd hwnd) {
  StationLock lock;
  const fs::path record = RecordPath(hwnd);
  // Emptied (nothing typed into it stays behind) and kept as the spare for the next window:
  // a file made and deleted for each window made the file system search its recently
  // deleted files at every creation.
  const int fd = ::open(record.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) return false;
  const bool emptied = fd >= 0 && ::ftruncate(fd, 0) == 0;
  if (fd >= 0) ::close(fd);
  if (emptied &&
      ::renameat2(AT_FDCWD, record.c_str(), AT_FDCWD, SparePath().c_str(), RENAME_NOREPLACE) == 0)
    return true;
  std::error_code ec;
  return fs::remove(record, ec);
}

std::vector<Message> TakeMessages(Hwnd hwnd) {
  std::vector<Message> out;
  Update(hwnd, [&](WindowRecord& w) {
    if (w.inbox.empty()) return false;
    out.swap(w.inbox);
    return true;
  });
  return out;
}

// ---------------------------------------------------------------------------------------
// Finding windows

std::optional<WindowRecord> GetWindow(Hwnd hwnd) {
  StationLock lock;
  return LoadLive(hwnd);
}

std::vector<WindowRecord> EnumWindows() {
  StationLock lock;
  std::vector<WindowRecord> all = LoadAllLive();
  std::erase_if(all, [](const WindowRecord& w) { return !IsOpen(w); });
  return all;
}

bool BelongsToCall(const WindowRecord& w, std::string_view callerMark) {
  return w.caller.empty() || w.caller == callerMark;
}

namespace {

Hwnd Find(std::string_view className, std::string_view title, bool ownOnly) {
  const std::string mine = CallerMark();
  Hwnd other = 0;
  for (const WindowRecord& w : EnumWindows()) {
    if (!w.visible) continue;
    if (!className.empty() && !EqualsNoCase(w.className, className)) continue;
    if (!title.empty() && !EqualsNoCase(w.title, title)) continue;
    if (BelongsToCall(w, mine)) return w.handle;
    if (other == 0 && !ownOnly) other = w.handle;
  }
  return other;
}

}  // namespace

Hwnd FindWindow(std::string_view className, std::string_view title) {
  return Find(className, title, false);
}

Hwnd FindOwnWindow(std::string_view className, std::string_view title) {
  return Find(className, title, true);
}

Hwnd GetActiveWindow() {
  Hwnd best = 0;
  int64_t at = 0;
  for (const WindowRecord& w : EnumWindows()) {
    if (w.visible && w.activation > at) {
      at = w.activation;
      best = w.handle;
    }
  }
  return best;
}

bool SetActiveWindow(Hwnd hwnd) {
  StationLock lock;
  auto w = LoadLive(hwnd);
  if (!w || !IsOpen(*w) || !w->visible) return false;
  w->activation = NextNumber();
  return Store(*w);
}

// ---------------------------------------------------------------------------------------
// Messages

namespace {

int64_t Deliver(Hwnd hwnd, const Message& m) {
  auto apply = [&](WindowRecord& w) {
    if (!IsOpen(w)) return false;
    w.inbox.push_back(m);
    if (m.msg == kWmClose) Close(w);
    if (m.msg == kWmSetText) w.title = m.text;
    return true;
  };
  if (hwnd != kHwndBroadcast) {
    Update(hwnd, apply);
    return 0;
  }
  StationLock lock;
  for (WindowRecord& w : LoadAllLive())
    if (apply(w)) Store(w);
  return 0;
}

}  // namespace

int64_t SendMessage(Hwnd hwnd, uint32_t msg, int64_t wParam, int64_t lParam) {
  return Deliver(hwnd, Message{msg, wParam, lParam, {}});
}

int64_t SendMessage(Hwnd hwnd, uint32_t msg, int64_t wParam, std::string_view text) {
  return Deliver(hwnd, Message{msg, wParam, 0, std::string(text)});
}

// ---------------------------------------------------------------------------------------
// Controls

namespace {

bool UpdateControl(Hwnd hwnd, int32_t id,
                   const std::function<void(WindowRecord&, Control&)>& change) {
  return Update(hwnd, [&](WindowRecord& w) {
    if (!IsOpen(w)) return false;
    Control* c = w.FindControl(id);
    if (c == nullptr) return false;
    change(w, *c);
    return true;
  });
}

}  // namespace

bool SetControlText(Hwnd hwnd, int32_t controlId, std::string_view text) {
  return UpdateControl(hwnd, controlId, [&](WindowRecord&, Control& c) {
    if (IsEdit(c)) {
      c.text = std::string(text);
      c.caret = Len(c.text);
      c.selected = false;
    } else {
      c.caption = std::string(text);
    }
  });
}

bool SetChecked(Hwnd hwnd, int32_t controlId, bool checked) {
  return UpdateControl(hwnd, controlId, [&](WindowRecord&, Control& c) { c.checked = checked; });
}

bool SetFocus(Hwnd hwnd, int32_t controlId) {
  return UpdateControl(hwnd, controlId, [](WindowRecord& w, Control& c) { FocusControl(w, c); });
}

bool ClickControl(Hwnd hwnd, int32_t controlId) {
  return UpdateControl(hwnd, controlId, [](WindowRecord& w, Control& c) { Click(w, c); });
}

bool PressDefaultButton(Hwnd hwnd) {
  return Update(hwnd, [](WindowRecord& w) {
    if (!IsOpen(w) || w.DefaultButton() == nullptr) return false;
    PressDefault(w);
    return true;
  });
}

void station::ApplyKeys(WindowRecord& w, const std::vector<KeyStroke>& keys) {
  for (const KeyStroke& k : keys) {
    if (!IsOpen(w)) break;  // the keys after the one that ended it are lost with it
    TypeKey(w, k);
  }
}

bool TypeKeys(Hwnd hwnd, const std::vector<KeyStroke>& keys) {
  return Update(hwnd, [&](WindowRecord& w) {
    if (!IsOpen(w)) return false;
    ApplyKeys(w, keys);
    return true;
  });
}

StationChanges::StationChanges() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // Records are written in place, a window's record comes by renaming the spare one, and the
  // key queue is appended to: each shows as one of these. Not the closing of a file opened for
  // writing: every look takes the station's lock so, and would end every pause. A folder that
  // cannot be watched leaves a wait of the whole pause.
  if (fd_ >= 0 && ::inotify_add_watch(fd_, WindowStationFolder().c_str(),
                                      IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

StationChanges::~StationChanges() {
  if (fd_ >= 0) ::close(fd_);
}

void StationChanges::Wait(uint32_t milliseconds) {
  SleepOrReady(milliseconds, fd_);
  if (fd_ < 0) return;
  alignas(inotify_event) char events[4096];
  while (::read(fd_, events, sizeof events) > 0) {
  }
}

}  // namespace plat
