// notepad.exe: "/p FILE" prints a plain-text file on the default printer as one print job;
// "FILE" opens it for viewing (a window "<name> - Notepad" holding the text; on a desktop
// also the desktop's own viewer for the file: when that cannot show it, the program ends
// with 3). The file name may be quoted; unquoted, the
// whole rest of the command line is the name.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "automation/text.h"
#include "notepad_print.h"
#include "print/jobs.h"
#include "win/helpers.h"
#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/station/station.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Unquoted(std::string text) {
  text = plat::Trim(text);
  if (text.size() >= 2 && text.front() == '"') {
    const size_t close = text.find('"', 1);
    return text.substr(1, (close == std::string::npos ? text.size() : close) - 1);
  }
  return text;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(plat::ResolvePath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream data;
  data << in.rdbuf();
  bytes = data.str();
  return !in.bad();
}

std::string FileName(const std::string& path) {
  return plat::ResolvePath(path).filename().string();
}

int Print(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, bytes)) {
    std::cerr << "notepad: cannot read " << path << "\n";
    return 1;
  }
  const auto pages = plat::notepad::LayOut(plat::notepad::Decode(bytes));
  bytes.clear();
  bytes.shrink_to_fit();
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/folivex-notepad-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::cerr << "notepad: cannot prepare the print job\n";
    return 1;
  }
  const fs::path job = fs::path(folder) / "job.ps";
  {
    std::ofstream out(job, std::ios::binary);
    plat::notepad::WritePostScript(pages, FileName(path), out);
  }
  std::string error;
  // The spooler copies the job: the file may go at once.
  const int32_t id = plat::print::StartJob({"", FileName(path), job}, &error);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (id == 0) {
    std::cerr << "notepad: the file cannot be printed: " << error << "\n";
    return 1;
  }
  return 0;
}

// The desktop's viewer for the file, when there is a desktop: [notepad] viewer ("{file}"
// stands for the file), else xdg-open. The viewer's process, 0 when there is no desktop or
// no viewer is wanted, -1 when the viewer cannot be started.
pid_t ShowOnDesktop(const fs::path& file) {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return 0;
  std::string command = plat::Trim(plat::RootSetting("notepad", "viewer", ""));
  if (plat::LCase(command) == "none") return 0;
  std::vector<std::string> words;
  if (command.empty()) {
    words = {"xdg-open", file.string()};
  } else {
    for (std::string word : plat::Split(command, " ")) {
      if (word.empty()) continue;
      words.push_back(plat::Replace(word, "{file}", file.string()));
    }
  }
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::cerr << "notepad: the desktop's viewer " << argv[0] << " cannot be started\n";
    return -1;
  }
  return pid;
}

// How long the viewer's answer counts: an opener that cannot show the file (xdg-open
// without a program for it ends with 3, "no method available") says so at once; a viewer
// that ends later was closed by its user.
constexpr auto kViewerAnswer = std::chrono::seconds(10);

int View(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, bytes)) {
    std::cerr << "notepad: cannot find the file " << path << "\n";
    return 1;
  }
  // The window's edit holds the text as UTF-8 (at most its first megabyte).
  std::string text;
  for (char32_t c : plat::notepad::Decode(bytes)) {
    if (text.size() >= (1u << 20)) break;
    text += plat::ChrW(static_cast<int32_t>(c));
  }
  plat::WindowSpec window;
  window.className = "Notepad";
  window.title = FileName(path) + " - Notepad";
  plat::Control edit;
  edit.id = 15;
  edit.className = "Edit";
  edit.text = text;
  window.controls = {edit};
  const plat::Hwnd hwnd = plat::CreateWindow(window);
  pid_t viewer = ShowOnDesktop(plat::ResolvePath(path));
  const auto started = std::chrono::steady_clock::now();
  const double seconds = plat::Val(plat::RootSetting("notepad", "view_timeout_s", ""));
  const auto deadline = started + std::chrono::milliseconds(
                                      static_cast<int64_t>((seconds > 0 ? seconds : 600) * 1000));
  // The window stays until it is closed or the bound passes. A desktop viewer that could not
  // show the file ends the program at once with 3, so that the caller can show it another
  // way.
  bool shown = viewer >= 0;
  while (hwnd != 0 && shown && std::chrono::steady_clock::now() < deadline) {
    std::optional<plat::WindowRecord> w = plat::GetWindow(hwnd);
    if (!w || w->state != plat::WindowState::kOpen) break;
    int status = 0;
    if (viewer > 0 && ::waitpid(viewer, &status, WNOHANG) == viewer) {
      viewer = 0;
      const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      if (failed && std::chrono::steady_clock::now() - started < kViewerAnswer) {
        std::cerr << "notepad: the desktop's viewer did not show " << path << " (it ended with "
                  << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << ")\n";
        shown = false;
      }
    }
    if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (hwnd != 0) plat::DestroyWindow(hwnd);
  return shown ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  plat::detail::EndWithOwner();  // a helper of a caller ends when the caller does
  std::string arguments = plat::Trim(plat::ProgramArguments(argc, argv));
  if (plat::LCase(plat::Left(arguments, 2)) == "/p" &&
      (arguments.size() == 2 || arguments[2] == ' ' || arguments[2] == '"')) {
    const std::string file = Unquoted(arguments.substr(2));
    if (file.empty()) return 2;
    return Print(file);
  }
  if (arguments.empty()) return 2;
  return View(Unquoted(arguments));
}
