/*
 * Finds programs, starts them and keeps track of the children it started. Shell splits the command
 * line, locates the program on the platform drives or the host's PATH, chooses how the argument
 * text travels, and records the new pid in a table behind a mutex. ProcessAlive and WaitForProcess
 * consult that table, because a child's exit status can be collected from the system only once.
 * The environment carries the root, window style and caller mark to the child, where
 * ProgramArguments and the caller mark functions pick up their parts.
 */
#include "win/shell.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "automation/error.h"
#include "automation/text.h"
#include "win/fsutil.h"
#include "win/helpers.h"
#include "win/path.h"
#include "win/root.h"
#include "win/system.h"

extern char** environ;

namespace plat {

namespace fs = std::filesystem;

// ---- special folders ----

int32_t GetSpecialFolderLocation(int32_t csidl, std::string& path) {
  // Only path text is composed; no folder is looked up or created. An unknown csidl clears the
  // output and gives kEInvalidArg.
  std::string user;
  GetUserName(user);
  const std::string profile = "C:\\Documents and Settings\\" + user;
  const std::string allUsers = "C:\\Documents and Settings\\All Users";
  const std::string windows(kWindowsFolder);
  switch (csidl) {
    case kCsidlDesktop:
    case kCsidlDesktopDirectory:
      path = profile + "\\Desktop";
      break;
    case kCsidlPrograms:
      path = profile + "\\Start Menu\\Programs";
      break;
    case kCsidlPersonal:
      path = profile + "\\My Documents";
      break;
    case kCsidlFavorites:
      path = profile + "\\Favorites";
      break;
    case kCsidlStartup:
      path = profile + "\\Start Menu\\Programs\\Startup";
      break;
    case kCsidlRecent:
      path = profile + "\\Recent";
      break;
    case kCsidlSendTo:
      path = profile + "\\SendTo";
      break;
    case kCsidlStartMenu:
      path = profile + "\\Start Menu";
      break;
    case kCsidlFonts:
      path = windows + "\\Fonts";
      break;
    case kCsidlTemplates:
      path = profile + "\\Templates";
      break;
    case kCsidlAppData:
      path = profile + "\\Application Data";
      break;
    case kCsidlLocalAppData:
      path = profile + "\\Local Settings\\Application Data";
      break;
    case kCsidlInternetCache:
      path = profile + "\\Local Settings\\Temporary Internet Files";
      break;
    case kCsidlCommonAppData:
      path = allUsers + "\\Application Data";
      break;
    case kCsidlWindows:
      path = windows;
      break;
    case kCsidlSystem:
      path = std::string(kSystemFolder);
      break;
    case kCsidlProgramFiles:
      path = "C:\\Program Files";
      break;
    case kCsidlProfile:
      path = profile;
      break;
    case kCsidlProgramFilesCommon:
      path = "C:\\Program Files\\Common Files";
      break;
    default:
      path.clear();
      return kEInvalidArg;
  }
  return 0;
}

namespace {

std::string FolderText(const fs::path& file) {
  std::error_code ec;
  // Links and dot parts are resolved before the file name is dropped, so the folder is the real
  // one. A folder with no platform path is returned as host text.
  fs::path folder = fs::weakly_canonical(file, ec).parent_path();
  if (auto p = ToPlatformPath(folder)) return *p;
  return folder.string();
}

}  // namespace

std::string ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return FolderText(exe);
}

std::string ModuleFolder(const void* addressInModule) {
  Dl_info info{};
  link_map* map = nullptr;
  // The loader's record of the module holding the address supplies its file name. The main
  // program's record has an empty name, which is why that case goes to /proc/self/exe.
  if (::dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || map->l_name == nullptr || *map->l_name == '\0') {
    return ProgramFolder();  // the running program itself
  }
  return FolderText(fs::path(map->l_name));
}

// ---- command lines ----

CommandLine SplitCommandLine(std::string_view line) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  while (i < line.size() && isBlank(line[i]))
    ++i;
  CommandLine cl;
  // "C:\My App\a.exe" /x "b c", with its quotes, gives the program C:\My App\a.exe and the
  // arguments /x "b c". The argument text stays raw, inner quotes included. Without a closing
  // quote the whole rest is the program.
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) close = line.size();
    cl.program = std::string(line.substr(i + 1, close - i - 1));
    i = close < line.size() ? close + 1 : close;
  } else {
    size_t start = i;
    while (i < line.size() && !isBlank(line[i]))
      ++i;
    cl.program = std::string(line.substr(start, i - start));
  }
  while (i < line.size() && isBlank(line[i]))
    ++i;
  cl.arguments = std::string(line.substr(i));
  return cl;
}

std::vector<std::string> SplitArguments(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (true) {
    while (i < s.size() && isBlank(s[i]))
      ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    // Quotes may open and close in the middle of an argument, and blanks end it only outside them.
    // A lone pair of quotes yields an empty argument, which is kept.
    while (i < s.size() && (quoted || !isBlank(s[i]))) {
      if (s[i] == '\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') {
          ++n;
          ++i;
        }
        // Backslashes are special only before a quote. Three and a quote give one backslash and a
        // literal quote; two and a quote give one backslash, and the quote is left for the next
        // pass to open or close quoting.
        if (i < s.size() && s[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (s[i] == '"') {
        // Inside quotes a doubled quote stands for one literal quote and quoting goes on, so
        // "a""b" gives a"b.
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {

bool IsRunnableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool HasExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  // A dot in first place does not count, so ".profile" has no extension.
  return dot != std::string_view::npos && dot > 0;
}

}  // namespace

std::optional<ProgramLocation> FindProgram(std::string_view program) {
  if (program.empty()) return std::nullopt;
  std::string name(program);
  bool hasFolder =
      name.find_first_of("\\/") != std::string::npos || (name.size() >= 2 && name[1] == ':');
  if (hasFolder) {
    for (const std::string& candidate : {name, name + ".exe"}) {
      if (candidate != name && HasExtension(fs::path(name).filename().string())) break;
      ResolvedPath r = ResolvePathEx(candidate);
      // A path that resolves to anything but a plain host path counts as ours, which later decides
      // how Shell passes the arguments and whether the program ends with its caller.
      if (IsRunnableFile(r.host)) return ProgramLocation{r.host, r.kind != PathKind::kHost};
    }
    return std::nullopt;
  }
  std::string withExe = HasExtension(name) ? name : name + ".exe";
  // Bare names are tried in the platform's folders first, so a program there wins over one of the
  // same name on the host's PATH.
  for (std::string_view folder : {kSystemFolder, kWindowsFolder}) {
    fs::path p = ResolvePath(std::string(folder) + "\\" + withExe);
    if (IsRunnableFile(p)) return ProgramLocation{p, true};
  }
  std::vector<std::string> hostNames{name};
  // Host programs seldom carry the suffix, so "ls.exe" is also looked for as "ls".
  if (withExe.size() > 4 && EqualsNoCase(withExe.substr(withExe.size() - 4), ".exe")) {
    hostNames.push_back(withExe.substr(0, withExe.size() - 4));
  }
  const char* pathVar = std::getenv("PATH");
  std::string dirs = pathVar ? pathVar : "/usr/bin:/bin";
  for (const std::string& dir : Split(dirs, ":")) {
    // An empty PATH entry traditionally means the current folder; skipping it keeps that folder
    // out of the search.
    if (dir.empty()) continue;
    for (const std::string& n : hostNames) {
      fs::path p = fs::path(dir) / n;
      // Host programs need execute permission as well, and a file without it does not stop the
      // search in later folders.
      if (IsRunnableFile(p) && ::access(p.c_str(), X_OK) == 0) return ProgramLocation{p, false};
    }
  }
  return std::nullopt;
}

// ---- processes ----

namespace {

struct Children {
  std::mutex mutex;
  // An entry without a value is a child not yet known to have ended. Entries stay after reaping,
  // so the exit code can be asked for repeatedly.
  std::map<int64_t, std::optional<int>> status;  // our children; exit code once reaped
};

Children& OurChildren() {
  static Children c;
  return c;
}

// Follows the shell convention for signals: a child ended by SIGKILL, signal 9, gives 137.
int DecodeStatus(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// Reaps the child when it has ended; true while it runs.
bool PollChild(Children& c, int64_t pid) {
  // The caller must hold the mutex. False covers an unknown pid, a child reaped earlier and one
  // reaped just now, so callers that need the difference look at the table.
  auto it = c.status.find(pid);
  if (it == c.status.end()) return false;
  if (it->second) return false;
  int st = 0;
  // Waiting for this one pid leaves the exit status of other children in the process to whoever
  // started them.
  pid_t r = ::waitpid(static_cast<pid_t>(pid), &st, WNOHANG);
  if (r == static_cast<pid_t>(pid)) {
    it->second = DecodeStatus(st);
    return false;
  }
  // The status can no longer be had, for example because other code reaped the child. Recording -1
  // ends the polling.
  if (r < 0) {
    it->second = -1;
    return false;
  }
  return true;
}

// Called on each Shell so that children nobody waits for do not pile up as zombies. The caller
// must hold the mutex.
void ReapFinished(Children& c) {
  for (auto& [pid, st] : c.status) {
    if (!st) PollChild(c, pid);
  }
}

}  // namespace

uint64_t ProcessStartTime(int64_t pid) {
  // Zero stands for no usable answer: a bad pid, an unreadable entry or a process that has ended.
  // Pid and start time together tell a process from a later one that got the same pid.
  if (pid <= 0) return 0;
  auto stat = detail::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return 0;
  // The command name may hold blanks and parentheses; the fields follow the last ")".
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat->substr(close + 1));
  std::string field;
  std::vector<std::string> fields;
  while (in >> field)
    fields.push_back(field);
  // fields[0] is the state (field 3 of the line), fields[19] the start time (field 22).
  if (fields.size() < 20) return 0;
  // A zombie still has its entry in /proc, but it has ended and so counts as gone.
  if (fields[0] == "Z" || fields[0] == "X") return 0;
  try {
    return std::stoull(fields[19]);
  } catch (...) {
    return 0;
  }
}

namespace {

// A mark handed down in the environment wins, so a chain of programs started through Shell shares
// the mark of the first. Otherwise the mark is the pid, a dot and the start time.
std::string ReadCallerMark() {
  const char* given = std::getenv("FOLIVEX_CALLER");
  if (given != nullptr && *given != '\0') return given;
  const int64_t pid = ::getpid();
  return std::to_string(pid) + "." + std::to_string(ProcessStartTime(pid));
}

// Taken when the library is loaded, so that a forked child (a descendant of the same call)
// keeps its parent's mark.
std::mutex& MarkMutex() {
  static std::mutex m;
  return m;
}
std::string& TheCallerMark() {
  static std::string mark = ReadCallerMark();
  return mark;
}
// Initialising this constant forces the mark to be read at load time rather than at first use.
[[maybe_unused]] const bool kMarkTaken = !TheCallerMark().empty();

}  // namespace

std::string CallerMark() {
  std::lock_guard<std::mutex> lock(MarkMutex());
  return TheCallerMark();
}

// Drops an inherited mark for one naming this process; programs that Shell starts afterwards
// receive the new one.
void BeginOwnCall() {
  const int64_t pid = ::getpid();
  std::lock_guard<std::mutex> lock(MarkMutex());
  TheCallerMark() = std::to_string(pid) + "." + std::to_string(ProcessStartTime(pid));
}

std::string ProgramArguments(int argc, char** argv) {
  if (const char* named = std::getenv("FOLIVEX_ARGUMENTS_FD")) {
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    // The whole variable must be a number, and the standard streams 0 to 2 are refused. Anything
    // else falls through to argv.
    if (end != named && *end == '\0' && fd > 2 && fd < 1024) {
      std::string text;
      char buffer[4096];
      // Reading by explicit offset is needed: the descriptor shares its position with the one
      // PrivateText wrote through, which stands at the end of the text, so a plain read would find
      // nothing.
      off_t at = 0;
      for (;;) {
        const ssize_t n = ::pread(int(fd), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        at += n;
      }
      ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
      ::unsetenv("FOLIVEX_ARGUMENTS_FD");
      // The variable is unset by now, so a second call would join argv instead; callers must keep
      // this result.
      return text;
    }
  }
  // Joining with single blanks leaves text that came as one argument exactly as it was sent.
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  return arguments;
}

namespace {

// The descriptor a compiled program of ours finds its argument text in.
constexpr int kArgumentsFd = 3;

// Tells by the ELF signature whether the file is a binary or, say, a script. A file that cannot be
// opened or is shorter than four bytes counts as not compiled.
bool IsCompiledProgram(const fs::path& program) {
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  const bool elf = ::read(fd, head, 4) == 4 && head[0] == 0x7f && head[1] == 'E' &&
                   head[2] == 'L' && head[3] == 'F';
  ::close(fd);
  return elf;
}

// An anonymous file only this user can open, holding `text`; -1 when none could be made.
int PrivateText(const std::string& text) {
  // Close-on-exec keeps the text from leaking into other programs this process may start
  // meanwhile.
  const int fd = ::memfd_create("folivex-arguments", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  // A write may take only part of the text, so the loop goes on from where the last one stopped.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += size_t(n);
  }
  return fd;
}

}  // namespace

int64_t Shell(std::string_view commandLine, int32_t windowStyle) {
  switch (windowStyle) {
    case kHide:
    case kNormalFocus:
    case kMinimizedFocus:
    case kMaximizedFocus:
    case kNormalNoFocus:
    case kMinimizedNoFocus:
      break;
    default:
      Raise(kErrInvalidCall);
  }
  CommandLine cl = SplitCommandLine(commandLine);
  if (cl.program.empty()) Raise(kErrInvalidCall);
  auto where = FindProgram(cl.program);
  if (!where) Raise(kErrFileNotFound, "", "File not found");

  std::vector<std::string> argv{where->path.string()};
  int privateArguments = -1;
  // Arguments travel in three ways. For /x "b c", a compiled program of ours gets the raw text
  // through a descriptor, which keeps it out of the process list; another file of ours gets it raw
  // as one argument; a host program gets the two arguments /x and b c.
  if (where->ours) {
    if (!cl.arguments.empty() && IsCompiledProgram(where->path)) {
      privateArguments = PrivateText(cl.arguments);
      if (privateArguments == kArgumentsFd) {  // a dup2 onto itself would keep close-on-exec
        // The duplicate gets number 4 or higher. Should duplicating fail, the -1 is caught by the
        // check below.
        const int moved = ::fcntl(privateArguments, F_DUPFD_CLOEXEC, kArgumentsFd + 1);
        ::close(privateArguments);
        privateArguments = moved;
      }
      if (privateArguments < 0) Raise(kErrInvalidCall);
    } else if (!cl.arguments.empty()) {
      argv.push_back(cl.arguments);
    }
  } else {
    for (std::string& a : SplitArguments(cl.arguments))
      argv.push_back(std::move(a));
  }
  std::vector<std::string> env;
  // Inherited copies of these variables are left out, because with two entries of one name the
  // child would likely read the older one.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.rfind("FOLIVEX_ROOT=", 0) == 0 || v.rfind("FOLIVEX_WINDOW_STYLE=", 0) == 0 ||
        v.rfind("FOLIVEX_CALLER=", 0) == 0 || v.rfind("FOLIVEX_ARGUMENTS_FD=", 0) == 0)
      continue;
    env.emplace_back(v);
  }
  // Taken from Root() and not from the environment, so a root set with SetRoot reaches the child.
  env.push_back("FOLIVEX_ROOT=" + Root().string());
  env.push_back("FOLIVEX_WINDOW_STYLE=" + std::to_string(windowStyle));
  env.push_back("FOLIVEX_CALLER=" + CallerMark());
  if (privateArguments >= 0) env.push_back("FOLIVEX_ARGUMENTS_FD=" + std::to_string(kArgumentsFd));

  Children& c = OurChildren();
  // Held from before the start until the pid is recorded, so another thread cannot ask about the
  // child while it is missing from the table.
  std::lock_guard<std::mutex> lock(c.mutex);
  ReapFinished(c);
  // Our own programs serve the caller and end with it; a host program (a web browser the
  // desktop hands an address) is the user's and lives on. Neither gets the caller's
  // descriptors.
  // The private argument text goes to the program as its descriptor kArgumentsFd.
  int error = 0;
  const pid_t pid =
      static_cast<pid_t>(detail::StartHelper(argv, env, where->ours, &error, privateArguments));
  // The parent's copy is closed whether or not the start succeeded.
  if (privateArguments >= 0) ::close(privateArguments);
  if (pid <= 0) {
    if (error == ENOENT) Raise(kErrFileNotFound, "", "File not found");
    Raise(kErrInvalidCall);
  }
  // Assigning also resets an entry left by an earlier child with the same pid, whose old exit code
  // would otherwise be reported for this one.
  c.status[pid] = std::nullopt;
  return pid;
}

bool ProcessAlive(int64_t pid) {
  if (pid <= 0) return false;
  Children& c = OurChildren();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // Signal 0 would also succeed for a child that has ended but is not yet reaped, so our own
    // children are polled instead.
    if (c.status.count(pid) != 0) return PollChild(c, pid);
  }
  // EPERM means the process exists but belongs to someone else, so it counts as alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<int> WaitForProcess(int64_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    {
      Children& c = OurChildren();
      std::lock_guard<std::mutex> lock(c.mutex);
      auto it = c.status.find(pid);
      // An unknown pid and an expired timeout both give nullopt; ask ProcessAlive to tell them
      // apart.
      if (it == c.status.end()) return std::nullopt;
      if (!PollChild(c, pid)) return it->second;
    }
    // The deadline is checked after the poll, so a timeout of zero still looks once. The lock is
    // released before the pause of 2 ms, which lets other threads use the table.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    timespec ts{0, 2'000'000};
    ::nanosleep(&ts, nullptr);
  }
}

void KillProcess(int64_t pid) {
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  // Waiting reaps the killed child and records its exit code. For a process not started by Shell
  // it returns at once.
  WaitForProcess(pid, std::chrono::milliseconds(2000));
}

}  // namespace plat
