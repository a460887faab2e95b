// Special folders, the program's and a library's own folder, and starting programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Folder numbers the shell knows.
enum Csidl : int32_t {
  kCsidlDesktop = 0x00,
  kCsidlPrograms = 0x02,
  kCsidlPersonal = 0x05,
  kCsidlFavorites = 0x06,
  kCsidlStartup = 0x07,
  kCsidlRecent = 0x08,
  kCsidlSendTo = 0x09,
  kCsidlStartMenu = 0x0b,
  kCsidlDesktopDirectory = 0x10,
  kCsidlFonts = 0x14,
  kCsidlTemplates = 0x15,
  kCsidlAppData = 0x1a,
  kCsidlLocalAppData = 0x1c,
  kCsidlInternetCache = 0x20,
  kCsidlCommonAppData = 0x23,
  kCsidlWindows = 0x24,
  kCsidlSystem = 0x25,
  kCsidlProgramFiles = 0x26,
  kCsidlProfile = 0x28,
  kCsidlProgramFilesCommon = 0x2b,
};

inline constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);

// The drive path of a special folder ("C:\WINDOWS\system32", no trailing "\") and 0, or
// kEInvalidArg with `path` "" for a number the shell does not know. The user's folders are
// under "C:\Documents and Settings\<logon name>". Nothing is created.
int32_t GetSpecialFolderLocation(int32_t csidl, std::string& path);

// The folder of the running program and of the shared library (or program) that holds
// `addressInModule`, as path texts: the drive path when it lies in the root, else the host
// path. No trailing "\" except at a drive's root.
std::string ProgramFolder();
std::string ModuleFolder(const void* addressInModule);

// Window styles of Shell.
enum WindowStyle : int32_t {
  kHide = 0,
  kNormalFocus = 1,
  kMinimizedFocus = 2,
  kMaximizedFocus = 3,
  kNormalNoFocus = 4,
  kMinimizedNoFocus = 6,
};

// The program and the rest of a command line: a quoted program runs to the closing quote,
// an unquoted one to the first blank or tab; the blanks after it are skipped and the rest
// is kept as it is.
struct CommandLine {
  std::string program;
  std::string arguments;
};
CommandLine SplitCommandLine(std::string_view commandLine);

// Arguments split by the platform's rules (blanks separate outside quotes, 2n backslashes
// before a quote give n and toggle quoting, 2n+1 give n and a literal quote, "" inside
// quotes a literal quote).
std::vector<std::string> SplitArguments(std::string_view arguments);

// Where a program lives: `ours` tells whether it is one of the root's programs (a drive or
// UNC path, or found in the System or Windows folder) or a host program. A name without a
// folder and without extension gets ".exe"; such a name is looked for in the System folder,
// the Windows folder, then on PATH (also without ".exe").
struct ProgramLocation {
  std::filesystem::path path;
  bool ours = false;
};
std::optional<ProgramLocation> FindProgram(std::string_view program);

// Starts the command line without waiting and returns the process id. Our own programs get
// the rest of the command line as ONE argument (none when it is empty); host programs get
// it split by SplitArguments. A program of ours that is a compiled program receives that
// argument privately, never on its command line (where every process can read it): in a
// descriptor named by FOLIVEX_ARGUMENTS_FD, which ProgramArguments reads; a script there
// gets it as its argument. The child's environment carries FOLIVEX_ROOT (the current root),
// FOLIVEX_WINDOW_STYLE and FOLIVEX_CALLER (CallerMark). Raises 53 "File not found" when the
// program cannot be found, 5 for an empty command line, an unknown window style or a file
// that cannot run.
int64_t Shell(std::string_view commandLine, int32_t windowStyle = kMinimizedFocus);

// The argument text of a program of ours: the text Shell handed over privately, else the
// arguments of the command line joined by blanks. The descriptor stays open (and is not
// inherited further), so that a program of the same kind can read another's arguments.
std::string ProgramArguments(int argc, char** argv);

// The mark of the call this process works for: the FOLIVEX_CALLER it was started with, else
// its own process id and start time. Every program started with Shell carries it on, so a
// caller and all it started share one mark; windows and queued keys carry it.
std::string CallerMark();

// A client program that another program may start (the desktop program) begins a call of its
// own: from here on its mark is its own process id and start time, so that two clients
// started by one program never answer each other's dialogs. Called before any window or
// program is made.
void BeginOwnCall();

// The start time of a process (clock ticks since boot), 0 when it does not run (a zombie has
// gone).
uint64_t ProcessStartTime(int64_t pid);

// For tests and the platform's tools: whether a process runs (a finished child counts as
// gone), waiting for a child's exit code (nullopt on time-out; real time, for processes
// only), and ending one.
bool ProcessAlive(int64_t pid);
std::optional<int> WaitForProcess(int64_t pid, std::chrono::milliseconds timeout);
void KillProcess(int64_t pid);

}  // namespace plat
