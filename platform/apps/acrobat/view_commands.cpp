#include "view_commands.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "application.h"
#include "automation/error.h"
#include "automation/text.h"
#include "document.h"
#include "objects.h"
#include "print/host_process.h"
#include "print/jobs.h"
#include "win/fsutil.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/station/station.h"

namespace plat::acrobat {

namespace fs = std::filesystem;

namespace {

using print::detail::OnPath;
using print::detail::SpawnHost;

void End(int64_t& pid) {
  if (pid <= 0) return;
  const pid_t p = static_cast<pid_t>(pid);
  pid = 0;
  if (waitpid(p, nullptr, WNOHANG) != 0) return;  // it ended already (or is not ours)
  kill(p, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(p, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(p, SIGKILL);
  waitpid(p, nullptr, 0);
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// A sound device the speech synthesizer can play on; [acrobat] sound = 0 says there is none.
bool HasSoundDevice() {
  if (plat::Trim(plat::RootSetting("acrobat", "sound")) == "0") return false;
  if (!OnPath("espeak-ng")) return false;
  if (const char* pulse = std::getenv("PULSE_SERVER"); pulse && *pulse) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    if (fs::exists(fs::path(runtime) / "pulse" / "native", ec) ||
        fs::exists(fs::path(runtime) / "pipewire-0", ec))
      return true;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/snd", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') return true;
  }
  return false;
}

// The command that shows `file` on page `page` (from 1).
std::vector<std::string> ViewerCommand(const std::string& file, int32_t page) {
  const std::string n = std::to_string(page);
  const std::string configured = plat::Trim(plat::RootSetting("acrobat", "viewer"));
  if (!configured.empty()) {
    std::vector<std::string> argv;
    for (const std::string& piece : plat::Split(configured, " ")) {
      if (piece.empty()) continue;
      argv.push_back(plat::Replace(plat::Replace(piece, "{file}", file), "{page}", n));
    }
    return argv;
  }
  struct Known {
    const char* program;
    std::vector<std::string> args;  // {file} and {page} replaced
  };
  const Known known[] = {
      {"evince", {"-i", "{page}", "{file}"}},
      {"atril", {"-i", "{page}", "{file}"}},
      {"okular", {"-p", "{page}", "{file}"}},
      {"zathura", {"-P", "{page}", "{file}"}},
      {"qpdfview", {"{file}#{page}"}},
      {"mupdf", {"{file}", "{page}"}},
      {"xpdf", {"{file}", "{page}"}},
      {"chromium", {"--new-window", "file://{file}#page={page}"}},
  };
  for (const Known& k : known) {
    if (!OnPath(k.program)) continue;
    std::vector<std::string> argv{k.program};
    for (const std::string& a : k.args)
      argv.push_back(plat::Replace(plat::Replace(a, "{file}", file), "{page}", n));
    return argv;
  }
  return {"xdg-open", file};
}

// The edit class of the installed version's dialogs.
std::string EditClassOfVersion() {
  std::string version = plat::RegReadString(plat::kHkeyLocalMachine,
                                            "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "")
                            .value_or("6.0");
  return plat::Val(version) > 5 ? std::string(plat::kRichEditClass) : std::string(plat::kEditClass);
}

bool GoToPageCommand(Application& app) {
  std::shared_ptr<View> view = app.Active();
  std::optional<std::string> answer = Windows().AskTextIn("Go To Page", EditClassOfVersion());
  if (!view || !view->document || !answer) return false;
  const std::string text = plat::Trim(*answer);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const double number = plat::Val(text);
  if (number < 1 || number > view->document->PageCount()) return false;
  app.GoTo(view, static_cast<int32_t>(number) - 1);
  return true;
}

// Reads pages `first` to the end (or `first` alone) of the active view.
bool ReadAloud(Application& app, bool toEnd) {
  std::shared_ptr<View> view = app.Active();
  if (!view || !view->document) return false;
  StopReading(*view);
  const int32_t first = view->page;
  const int32_t last = toEnd ? view->document->PageCount() - 1 : first;
  std::string text;
  for (int32_t page = first; page <= last; ++page)
    text += view->document->PageText(page) + "\n";
  view->readAloud = first == last
                        ? "page " + std::to_string(first + 1)
                        : "pages " + std::to_string(first + 1) + " to " + std::to_string(last + 1);
  bool spoken = false;
  if (HasSoundDevice()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      view->speechPid = SpawnHost({"espeak-ng", "--stdin"}, fds[0]);
      close(fds[0]);
      spoken = view->speechPid != 0;
      // The text goes to the synthesizer while the application goes on.
      std::thread([fd = fds[1], text] {
        signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (done < text.size()) {
          ssize_t n = write(fd, text.data() + done, text.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        close(fd);
      }).detach();
    }
  }
  view->readAloud += spoken ? " (spoken)" : " (no sound device)";
  app.ShowViewStatus(*view);
  return true;
}

}  // namespace

void AddViewCommands(Application& app) {
  app.AddMenuCommand("GoToPage", GoToPageCommand);
  app.AddMenuCommand("ADBE:ReadAloudStart", [](Application& a) { return ReadAloud(a, false); });
  app.AddMenuCommand("ADBE:ReadAloudToEnd", [](Application& a) { return ReadAloud(a, true); });
}

namespace {
// The file of the pages a print takes: this prefix, its owner's tag, "-XXXXXX.pdf".
constexpr char kPagesPrefix[] = ".acrobat-print-";
}  // namespace

bool PrintViewPages(View& view, int32_t first, int32_t last) {
  if (!view.document) return false;
  const int32_t count = view.document->PageCount();
  if (first < 0) first = 0;
  if (last > count - 1) last = count - 1;
  if (first > last) return false;
  std::error_code ec;
  fs::create_directories(plat::SpoolFolder(), ec);
  // The pages go into a file of this process in the spool folder (a caller killed before the
  // job took them leaves it there: the next print sweeps what callers that are gone left).
  plat::detail::SweepAbandoned(plat::SpoolFolder(), kPagesPrefix);
  std::string pattern =
      (plat::SpoolFolder() / (std::string(kPagesPrefix) + plat::detail::OwnerTag() + "-XXXXXX.pdf"))
          .string();
  int fd = mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd < 0)
    throw plat::AutomationError(kErrNotPrinted, "AcroExch.AVDoc",
                                "The pages could not be made ready for printing.");
  close(fd);
  const fs::path pages = pattern;
  try {
    view.document->WritePages(first, last, pages);
  } catch (...) {
    fs::remove(pages, ec);
    throw;
  }
  std::string error;
  int32_t job = plat::print::StartJob({"", view.name, pages}, &error);
  fs::remove(pages, ec);
  if (job == 0)
    throw plat::AutomationError(kErrNotPrinted, "AcroExch.AVDoc",
                                "The document could not be printed: " + error + ".");
  return true;
}

void Display(View& view) {
  if (!view.document || view.document->file().empty() || !view.open) return;
  if (!HasDisplay() || plat::Trim(plat::RootSetting("acrobat", "viewer")) == "none") return;
  StopDisplay(view);
  std::vector<std::string> argv = ViewerCommand(view.document->file().string(), view.page + 1);
  if (!argv.empty()) view.displayPid = SpawnHost(argv);
}

void StopDisplay(View& view) {
  End(view.displayPid);
}

void StopReading(View& view) {
  End(view.speechPid);
}

}  // namespace plat::acrobat
