/*
 * Gives a test a throwaway platform root, a scripted UI hook, and helpers that run outside tools
 * or end child processes. ScopedTestRoot and RecordingUi save a process-wide setting when built
 * and put it back when destroyed, so nested ones must end in reverse order. RenderPage and
 * ListedImages build a shell command, run it through CommandOutput and parse the captured text; a
 * tool that prints nothing yields an empty result, not an error. LeftBehindByKilledProcess and
 * KillWhen reap their child before returning.
 */
#include "win/testing.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "win/helpers.h"
#include "win/root.h"

namespace plat {

namespace fs = std::filesystem;

ScopedTestRoot::ScopedTestRoot() : previous_(Root()) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "folivex-root-XXXXXX").string();
  // mkdtemp writes the real name over the X's in this buffer, so templ names the new folder
  // afterwards. A throw here leaves the current root unchanged.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  // EnsureRootLayout takes no path, so the new root has to be current first.
  SetRoot(root_);
  EnsureRootLayout();
}

namespace {

// The processes of this test still at work in `root` (our programs, started with the root in
// their environment, and what they started).
std::vector<pid_t> WorkingInRoot(const fs::path& root) {
  const std::string marker = "FOLIVEX_ROOT=" + root.string();
  std::vector<pid_t> out;
  for (pid_t pid : detail::LiveDescendants()) {
    // The entries are separated by NUL bytes. If the process has ended or its environment cannot
    // be read, the loop gets nothing and the process is not counted.
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(in, entry, '\0')) {
      // The whole entry must match, so a root whose path merely begins with this one is not taken
      // for it.
      if (entry == marker) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

}  // namespace

ScopedTestRoot::~ScopedTestRoot() {
  SetRoot(previous_);
  // A helper that is ending on its own is given the moment it needs, so that it does not
  // write into the root after it has gone; what is left after the bound is the leftover
  // check's to report.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!WorkingInRoot(root_).empty() && std::chrono::steady_clock::now() < end) {
    // 20 ms, so the 10 s bound allows about 500 looks.
    timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  std::error_code ec;
  // Out of its place first, in one step: a program of the root that is still ending finds the
  // root gone instead of making parts of it again.
  fs::path gone = root_;
  // += adds text without a separator: "/tmp/x" becomes "/tmp/x.gone", a sibling rather than a
  // child, so the rename stays within one folder.
  gone += ".gone";
  fs::rename(root_, gone, ec);
  // When the rename fails, root_ keeps its old name and the removal below works there.
  if (!ec) root_ = gone;
  ec.clear();
  // Make read-only leftovers removable first.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A folder gets its permissions before increment descends into it, so one that was closed to
    // its owner can still be entered.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

void ScopedTestRoot::SetLogonName(const std::string& name) {
  SetRootSetting("system", "user", name);
}

void ScopedTestRoot::SetPlatformId(uint32_t id) {
  SetRootSetting("system", "platform_id", std::to_string(id));
}

void ScopedTestRoot::MapNetworkDrive(char letter, const std::string& unc) {
  // 'm' and 'M' both give the key "M:".
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  SetRootSetting("network drives", std::string(1, letter) + ":", unc);
}

void ScopedTestRoot::SetInternetConnected(bool connected) {
  SetRootSetting("network", "connected", connected ? "1" : "0");
}

void ScopedTestRoot::SetHiveReadOnly(const std::string& hives) {
  SetRootSetting("registry", "readonly", hives);
}

// The earlier hook is kept by address and not owned, so it must outlive this object.
RecordingUi::RecordingUi() : previous_(&CurrentUi()) {
  SetUi(this);
}

RecordingUi::~RecordingUi() {
  SetUi(previous_);
}

// The call is recorded before an answer is chosen, so unscripted calls are recorded too. A
// scripted answer is not checked against the buttons of the style.
int32_t RecordingUi::MessageBox(const std::string& prompt, int32_t style,
                                const std::string& title) {
  shown.push_back(Shown{"MsgBox", prompt, title, style, {}, {}});
  if (msgBoxAnswers.empty()) return MsgBoxDefaultButton(style);
  int32_t a = msgBoxAnswers.front();
  msgBoxAnswers.pop_front();
  return a;
}

std::string RecordingUi::InputBox(const std::string& prompt, const std::string& title,
                                  const std::string& defaultText) {
  shown.push_back(Shown{"InputBox", prompt, title, 0, defaultText, {}});
  // An empty queue gives the default text, whereas a queued "" is returned as it is.
  if (inputAnswers.empty()) return defaultText;
  std::string a = inputAnswers.front();
  inputAnswers.pop_front();
  return a;
}

std::string RecordingUi::OpenFileDialog(const FileDialogRequest& request) {
  shown.push_back(Shown{"OpenFile", {}, request.title, 0, request.filter, request.initialFolder});
  if (fileAnswers.empty()) return {};
  std::string a = fileAnswers.front();
  fileAnswers.pop_front();
  return a;
}

std::string RecordingUi::FolderDialog(const std::string& title, const std::string& startFolder) {
  shown.push_back(Shown{"Folder", {}, title, 0, startFolder, {}});
  // An unscripted call returns "", not startFolder.
  if (folderAnswers.empty()) return {};
  std::string a = folderAnswers.front();
  folderAnswers.pop_front();
  return a;
}

void RecordingUi::Beep() {
  shown.push_back(Shown{"Beep", {}, {}, 0, {}, {}});
}

// An empty file and an unreadable one give the same result.
std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The exit status is dropped, so what a failing command printed is still returned. pclose waits
// for the command to end before this function returns.
std::string CommandOutput(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  // Appending by count keeps NUL bytes, which the binary image read by RenderPage can contain.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  return out;
}

// Points are 1/72 inch: at 144 dpi, 36 points is pixel 72. The far edges are excluded, so
// adjoining bands share no pixel. Only those edges are clipped to the page, so top and left must
// not be negative.
int RenderedPage::InkBetween(double top, double bottom, double left, double right) const {
  int ink = 0;
  for (int y = int(top * dpi / 72); y < int(bottom * dpi / 72) && y < height; ++y)
    for (int x = int(left * dpi / 72); x < int(right * dpi / 72) && x < width; ++x)
      ink += pixels[size_t(y) * size_t(width) + size_t(x)] < 128 ? 1 : 0;
  return ink;
}

int RenderedPage::Differing(const RenderedPage& other) const {
  // Equal sizes also keep the index into the other page's pixels in range.
  if (width != other.width || height != other.height) return -1;
  int differing = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    differing += std::abs(int(pixels[i]) - int(other.pixels[i])) > 64 ? 1 : 0;
  return differing;
}

// Grey 127 counts as dark, 128 does not.
int RenderedPage::Ink() const {
  int ink = 0;
  for (unsigned char p : pixels)
    ink += p < 128 ? 1 : 0;
  return ink;
}

RenderedPage RenderPage(const std::string& hostPdf, int dpi, int page) {
  const std::string pgm =
      CommandOutput("pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) +
                    " -gray -r " + std::to_string(dpi) + " '" + hostPdf + "' 2>/dev/null");
  RenderedPage rendered;
  std::istringstream in(pgm);
  std::string magic;
  int max = 0;
  in >> magic >> rendered.width >> rendered.height >> max;
  // Exactly one whitespace byte ends the header. Skipping more would swallow pixels whose values
  // happen to be whitespace characters.
  in.get();
  if (magic != "P5" || rendered.width <= 0 || rendered.height <= 0) return {};
  rendered.dpi = dpi;
  rendered.pixels.resize(size_t(rendered.width) * size_t(rendered.height));
  in.read(reinterpret_cast<char*>(rendered.pixels.data()), std::streamsize(rendered.pixels.size()));
  // Fewer bytes than the header promised gives an empty page, not a partly filled one.
  if (!in) return {};
  return rendered;
}

std::vector<ListedImage> ListedImages(const std::string& hostPdf, const std::string& password) {
  const auto quoted = [](const std::string& text) {
    // A quote inside the text closes the string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text)
      out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::string upw = password.empty() ? "" : " -upw " + quoted(password);
  std::istringstream list(
      CommandOutput("pdfimages -list" + upw + " " + quoted(hostPdf) + " 2>/dev/null"));
  std::vector<ListedImage> images;
  for (std::string line; std::getline(list, line);) {
    // page num type width height color comp bpc enc interp object-id generation x-ppi y-ppi ...
    std::istringstream row(line);
    ListedImage image;
    int num = 0;
    std::string skip;
    // The heading and the dashed rule do not start with a number, so they are passed over here.
    if (!(row >> image.page >> num >> image.type >> image.width >> image.height)) continue;
    // These columns do not decide whether the row is kept. If the object column is not a number,
    // reading stops there and object, xppi and yppi are 0.
    row >> image.color >> image.components >> image.bits >> image.encoding >> skip >>
        image.object >> skip;
    row >> image.xppi >> image.yppi;
    images.push_back(image);
  }
  return images;
}

bool LeftBehindByKilledProcess(const std::function<bool()>& make,
                               const std::function<void()>& whileAlive) {
  int ready[2];
  // Close-on-exec: a program `make` starts does not keep the pipe open.
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (child == 0) {
    // The result travels as one byte, then the child sleeps so that whileAlive finds it running.
    // SIGKILL gives it no chance to run destructors or exit handlers.
    const char made = make() ? 1 : 0;
    (void)!::write(ready[1], &made, 1);
    ::pause();
    ::_exit(0);
  }
  // Only the child holds the writing end: a child that dies inside `make` (killed at a
  // moment of its own choosing) ends the wait too.
  ::close(ready[1]);
  char made = 0;
  // A read of 0 bytes means the child died before it could answer.
  const bool answered = ::read(ready[0], &made, 1) == 1;
  ::close(ready[0]);
  if (answered && made == 1 && whileAlive) whileAlive();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return answered && made == 1;
}

// With a bound of zero the signal is sent at once, without looking at `moment`.
bool KillWhen(int child, const std::function<bool()>& moment, std::chrono::milliseconds bound,
              int signal) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (moment()) break;
    // Returning here matters: the child is reaped, and its id could be reused before a later kill.
    if (::waitpid(child, &status, WNOHANG) == child) return true;
    ::usleep(1000);
  }
  ::kill(child, signal);
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // After SIGKILL there is nothing to wait out, so the loop is skipped. Otherwise a child that
  // ends within the grace is reaped here and still counts as killed.
  while (signal != SIGKILL && std::chrono::steady_clock::now() < grace) {
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    ::usleep(1000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

}  // namespace plat
