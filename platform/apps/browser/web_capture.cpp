#include "web_capture.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "automation/text.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/helpers.h"
#include "win/root.h"

namespace plat::browser {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && plat::LCase(s.substr(0, prefix.size())) == prefix;
}

constexpr std::string_view kScratchPrefix = "flvx-web-";

// A private folder for one capture, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    // Named after this process, so that a capture whose client was killed leaves nothing
    // for long: the next capture removes the folders of processes that are gone.
    const fs::path base = fs::temp_directory_path();
    plat::detail::SweepAbandoned(base, kScratchPrefix);
    std::string pattern =
        (base / (std::string(kScratchPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

size_t StopAtBody(char*, size_t, size_t, void*) {
  return 0;  // the status is known once the body begins
}

// Asks the server for the page and reads its status; "" when it answered below 400.
std::string CheckStatus(const std::string& address, SteadyClock::time_point deadline) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return "the address could not be checked";
  CURL* c = curl.get();
  long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (ms < 1) ms = 1;
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, StopAtBody);
  CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return "the server answered with status " + std::to_string(status);
  if (status > 0 && (code == CURLE_OK || code == CURLE_WRITE_ERROR)) return "";
  if (code == CURLE_OPERATION_TIMEDOUT) return "the server did not answer in time";
  return std::string("the server could not be reached (") + curl_easy_strerror(code) + ")";
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Chromium's reason for a failed load ("net::ERR_CONNECTION_REFUSED"), "" when none.
std::string LoadFailure(const std::string& log) {
  size_t at = log.find("Page load failed: ");
  if (at == std::string::npos) return "";
  size_t start = at + 18;
  size_t end = log.find_first_of("\r\n", start);
  return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Runs Chromium in a process group of its own; its output goes to `log`. Returns the exit
// status, or -1 when it was killed at the deadline.
int RunChromium(const std::vector<std::string>& args, const fs::path& scratch, const fs::path& log,
                SteadyClock::time_point deadline) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string home = (scratch / "home").string();
  const std::string tmp = (scratch / "tmp").string();
  fs::create_directories(home);
  fs::create_directories(tmp);

  std::vector<std::string> envText;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("HOME=") || v.starts_with("TMPDIR=") || v.starts_with("XDG_CONFIG_HOME=") ||
        v.starts_with("XDG_CACHE_HOME="))
      continue;
    envText.emplace_back(v);
  }
  envText.push_back("HOME=" + home);
  envText.push_back("TMPDIR=" + tmp);
  envText.push_back("XDG_CONFIG_HOME=" + home + "/.config");
  envText.push_back("XDG_CACHE_HOME=" + home + "/.cache");
  std::vector<char*> envp;
  for (std::string& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  plat::detail::SweepHelperGroups();
  // Chromium and its helpers form a group of their own whose leader dies with the thread that
  // started it (the caller's, which waits here): a client killed during a capture takes the
  // browser with it, and the next start ends what the browser left in its group.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  plat::detail::RecordHelperGroup(pid);
  int status = 0;
  bool killed = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (SteadyClock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    plat::DoEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Helpers Chromium left behind go with its group.
  kill(-pid, SIGKILL);
  plat::detail::ForgetHelperGroup(pid);
  if (killed) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

double CaptureTimeoutSeconds() {
  double t = Val(RootSetting("browser", "timeout_s", ""));
  return t > 0 ? t : 60;
}

std::string WebAddress(const std::string& typed) {
  std::string address = plat::Trim(typed);
  if (address.empty()) return "";
  if (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) return address;
  // A scheme is letters, digits, "+", "-" and "." before the first ":".
  size_t colon = address.find(':');
  size_t slash = address.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    bool scheme = colon > 0;
    for (size_t i = 0; i < colon; ++i) {
      char ch = address[i];
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.')
        scheme = false;
    }
    // "host:port/..." has digits after the colon; anything else named a scheme.
    bool port =
        colon + 1 < address.size() && std::isdigit(static_cast<unsigned char>(address[colon + 1]));
    if (scheme && !port) return "";
  }
  return "http://" + address;
}

std::string AddressForMessages(const std::string& address) {
  size_t scheme = address.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = address.find_first_of("/?#", start);
  size_t at = address.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return address;
  return address.substr(0, start) + address.substr(at + 1);
}

CaptureResult CapturePage(const std::string& typed, const fs::path& pdf, double timeoutSeconds) {
  const auto deadline =
      SteadyClock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  const std::string address = WebAddress(typed);
  const std::string shown = AddressForMessages(plat::Trim(typed));
  auto fail = [&](const std::string& why) {
    return CaptureResult{false, "The web page " + shown + " could not be captured: " + why + "."};
  };
  if (address.empty()) return fail("it is not an http or https address");
  if (std::string why = CheckStatus(address, deadline); !why.empty()) return fail(why);

  ScratchFolder scratch;
  if (scratch.path().empty()) return fail("no temporary folder could be made");
  const fs::path printed = scratch.path() / "page.pdf";
  const fs::path log = scratch.path() / "chromium.log";
  const std::vector<std::string> args = {"chromium",
                                         "--headless",
                                         "--no-sandbox",
                                         "--no-pdf-header-footer",
                                         "--user-data-dir=" + (scratch.path() / "profile").string(),
                                         "--disable-extensions",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--disable-default-apps",
                                         "--disable-domain-reliability",
                                         "--disable-client-side-phishing-detection",
                                         "--disable-breakpad",
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--print-to-pdf=" + printed.string(),
                                         address};
  const int status = RunChromium(args, scratch.path(), log, deadline);
  if (status == -1)
    return fail("the page did not finish within " + NumberText(timeoutSeconds) + " seconds");
  const std::string output = ReadText(log);
  if (status == -2 || status == 127) return fail("Chromium could not be started");
  if (std::string why = LoadFailure(output); !why.empty())
    return fail("the page did not load (" + why + ")");
  std::error_code ec;
  if (status != 0 || output.find("bytes written to file") == std::string::npos ||
      !fs::is_regular_file(printed, ec) || fs::file_size(printed, ec) == 0)
    return fail("Chromium printed nothing");
  // Put the file in place only when it is whole.
  fs::copy_file(printed, pdf, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail("the PDF could not be written");
  return {true, ""};
}

}  // namespace plat::browser
