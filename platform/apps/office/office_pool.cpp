/*
 * Keeps a bounded set of headless LibreOffice processes running and lends each to one caller at a
 * time over UNO. AcquireOffice returns a Lease on an idle office or starts a new one from a copied
 * template profile. Lease::Run then carries out the caller's work under a deadline, and dropping
 * the lease closes leftover documents and either frees the office or ends it. A single watchdog
 * thread forks the processes and kills those whose deadline has passed, so it must run before the
 * first start and for as long as an office lives. An office marked broken is not lent again but
 * stopped and replaced.
 */
#include "office/office_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <rtl/digest.h>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>

#include "automation/error.h"
#include "automation/text.h"
#include "office/uno_text.h"
#include "win/fsutil.h"
#include "win/helpers.h"
#include "win/root.h"

extern char** environ;

namespace plat::office {

namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kSource[] = "Office";

// Being noreturn, it can end a branch that would otherwise have to return a value, as in
// LocalContext.
[[noreturn]] void Unavailable(const std::string& why) {
  throw AutomationError(kErrOfficeUnavailable, kSource, "The office cannot be started: " + why);
}

// The local UNO runtime, bootstrapped once per process and kept to the end (tearing it down
// at exit races the runtime's own static objects).
Reference<css::uno::XComponentContext> LocalContext() {
  // If the initialiser throws, the static stays uninitialised and the next call tries the
  // bootstrap again. The reference sits on the heap and is not deleted, so no destructor touches
  // UNO at exit.
  static Reference<css::uno::XComponentContext>* context = [] {
    setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" OFFICE_PROGRAM "/fundamentalrc", 1);
    try {
      return new Reference<css::uno::XComponentContext>(
          cppu::defaultBootstrap_InitialComponentContext());
    } catch (const css::uno::Exception& e) {
      Unavailable("the UNO runtime does not start (" + ToUtf8(e.Message) + ")");
    }
  }();
  return *context;
}

// The name LibreOffice gives the pipe of its single-instance check: an MD5 of the profile's
// URL as UTF-16, in hexadecimal without leading zeros per byte.
std::string SingleInstancePipe(const std::string& profileUrl) {
  // The digest covers the UTF-16 code units, two bytes each, so a URL of 40 units hashes 80 bytes.
  // The URL must be spelled exactly as Spawn passes it in UserInstallation, or the name will not
  // match the pipe on disk.
  rtl::OUString url = FromUtf8(profileUrl);
  sal_uInt8 digest[RTL_DIGEST_LENGTH_MD5];
  rtl_digest_MD5(url.getStr(), url.getLength() * sizeof(sal_Unicode), digest, sizeof digest);
  std::string out = "SingleOfficeIPC_";
  char buf[4];
  for (sal_uInt8 b : digest) {
    // Bytes 0x0a and 0xff come out as "a" and "ff", not "0a" and "ff". Two digits and the
    // terminator fit the buffer.
    std::snprintf(buf, sizeof buf, "%x", b);
    out += buf;
  }
  return out;
}

// Names that carry the owning process's id: the working folder in TMPDIR and the pipe of
// each office.
constexpr std::string_view kBasePrefix = "folivex-office-";
constexpr std::string_view kPipePrefix = "folivex-";

// LibreOffice's named pipes live in /tmp whatever TMPDIR says.
fs::path PipeFile(const std::string& name) {
  // For user id 1000 and the name "x" this gives /tmp/OSL_PIPE_1000_x.
  return fs::path("/tmp") / ("OSL_PIPE_" + std::to_string(getuid()) + "_" + name);
}

// A blank, zero or negative setting falls back to the default, so such a value cannot switch a
// bound off. ReadSettings also uses it for a size in megabytes, as the rule is the same.
double SettingSeconds(const char* key, double def) {
  const std::string text = RootSetting("office", key, "");
  if (Trim(text).empty()) return def;
  double v = Val(text);
  return v > 0 ? v : def;
}

std::chrono::milliseconds Millis(double seconds) {
  // Fractions of a second survive down to the millisecond: 1.5 becomes 1500 ms.
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

Settings ReadSettings() {
  Settings s;
  const std::string max = RootSetting("office", "max_offices", "");
  // Values below 1 are ignored, since a pool without room for one office could serve nobody.
  // Fractions are cut off: 2.7 gives 2.
  if (!Trim(max).empty() && Val(max) >= 1) s.maxOffices = static_cast<int>(Val(max));
  s.callTimeoutS = SettingSeconds("call_timeout_s", s.callTimeoutS);
  s.startTimeoutS = SettingSeconds("start_timeout_s", s.startTimeoutS);
  s.waitTimeoutS = SettingSeconds("wait_s", s.waitTimeoutS);
  s.pageS = SettingSeconds("page_s", s.pageS);
  s.postScriptMb = SettingSeconds("max_postscript_mb", s.postScriptMb);
  const std::string memory = RootSetting("office", "memory_mb", "");
  // Unlike the settings above, 0 is accepted here: it means no address-space limit when the
  // process is spawned.
  if (!Trim(memory).empty() && Val(memory) >= 0) s.memoryMb = static_cast<int64_t>(Val(memory));
  return s;
}

// With a call timeout of 60 s and 2 s per page, 10 pages get 60 + 10 * 2 = 80 s. A negative page
// count counts as 0.
double PrintBoundSeconds(const Settings& settings, int pages) {
  return settings.callTimeoutS + std::max(0, pages) * settings.pageS;
}

// One office process and its UNO connection.
class Office {
 public:
  int slot = 0;
  fs::path dir;  // profile/ and tmp/ inside
  std::string pipeName;
  std::string profileUrl;
  pid_t pid = -1;
  // Set while a lease holds the office or it is still starting; changed under the pool's mutex_.
  bool busy = false;
  // Once true it stays true: Release or the next Acquire takes the office out of the pool and
  // stops it.
  bool broken = false;
  Reference<css::lang::XComponent> bridge;
  Reference<css::uno::XComponentContext> context;
  Reference<css::frame::XDesktop2> desktop;

  // Watchdog state, read by the watchdog thread.
  std::atomic<int64_t> deadline{0};  // steady clock, nanoseconds; 0 when no call is watched
  // Set before the process is killed on a deadline or in Shutdown, so that the thread whose call
  // then fails can tell this from an office that ended by itself.
  std::atomic<bool> killed{false};

  // Whether the process still runs; reaps it once when it has ended.
  bool Alive() {
    // Caller threads and the watchdog both ask, but a child can be reaped only once. The lock and
    // exited_ make sure the status is collected a single time and kept for ExitCode.
    std::lock_guard<std::mutex> lock(processMutex_);
    if (pid <= 0 || exited_) return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which also counts as ended.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      exited_ = true;
      exitStatus_ = status;
      return false;
    }
    return true;
  }
  // Waits at most `bound` for the process to end; true when it has.
  bool WaitExit(std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    while (Alive()) {
      if (Clock::now() >= end) return false;
      // Polling instead of a blocking waitpid keeps the bound and leaves processMutex_ free
      // between checks.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  void KillGroup() {
    // The negative id addresses the whole process group, so helpers the office started in it die
    // as well. Alive comes first because a reaped pid may already belong to another process.
    if (pid > 0 && Alive()) ::kill(-pid, SIGKILL);
  }
  // Kills and reaps the process.
  void EndProcess() {
    // KillGroup runs before the lock is taken: it calls Alive, which locks the same non-recursive
    // mutex. The waitpid below can then block without a bound because SIGKILL cannot be ignored.
    KillGroup();
    std::lock_guard<std::mutex> lock(processMutex_);
    if (pid > 0 && !exited_) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      exited_ = true;
      exitStatus_ = status;
    }
    if (pid > 0) plat::detail::ForgetHelperGroup(pid);
  }
  // Gives -1 while the process runs and also when a signal ended it, so only a regular exit yields
  // a code of 0 or more.
  int ExitCode() {
    std::lock_guard<std::mutex> lock(processMutex_);
    return exited_ && WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : -1;
  }
  // Clears the status of the previous run, so one Office can be used for several processes in
  // turn, as EnsureTemplate does.
  void NewProcess(pid_t p) {
    std::lock_guard<std::mutex> lock(processMutex_);
    pid = p;
    exited_ = false;
    exitStatus_ = 0;
  }

 private:
  std::mutex processMutex_;
  bool exited_ = false;
  int exitStatus_ = 0;
};

// Three locks divide the state: mutex_ for the list of offices, baseMutex_ for the working folder
// and template, watchMutex_ for what the watchdog shares. Where they nest, the order is mutex_,
// baseMutex_, watchMutex_ and last an office's own processMutex_. Keep that order in new code to
// avoid deadlock. Slow work such as starting or stopping an office is done without mutex_, except
// at exit.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // lives to the end; ShutdownOffices runs at exit
    return *pool;
  }

  std::unique_ptr<Lease> Acquire();
  void Release(Office* office);
  void Shutdown();
  // At exit the UNO runtime may already be torn down: the processes are ended by signal
  // and their files removed, and the UNO references are left alone.
  void EndAtExit();
  // The deadline is atomic and is stored without watchMutex_. A wake-up that gets lost costs
  // little, because the watchdog looks again after at most about 50 ms. Each Arm needs a Disarm on
  // every path out of the call, or an office that is idle later would be killed.
  void Arm(Office& office, std::chrono::milliseconds bound) {
    office.deadline = (Clock::now() + bound).time_since_epoch().count();
    watchCv_.notify_all();
  }
  void Disarm(Office& office) { office.deadline = 0; }
  // Offices still starting are included, since Acquire lists them before it starts them.
  int Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(offices_.size());
  }
  std::vector<int64_t> Pids() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int64_t> pids;
    for (auto& office : offices_)
      if (office->pid > 0) pids.push_back(office->pid);
    return pids;
  }
  // Counts office processes once spawned, even if the connection fails later. Runs that initialise
  // the template are not counted.
  int64_t started = 0;

 private:
  Pool() = default;

  void Start(Office& office, const Settings& settings);
  void Stop(Office& office, bool polite);
  void EnsureBase();
  void EnsureTemplate(const Settings& settings);
  pid_t Spawn(const Office& office, const fs::path& profile, bool accept);
  void StartWatchdog();
  void Watch();

  std::mutex mutex_;
  std::condition_variable freed_;
  // Held by pointer so that an Office keeps its address when the vector grows or shrinks: leases
  // and watched_ refer to it by raw pointer.
  std::vector<std::unique_ptr<Office>> offices_;
  // Slots are not reused, so a new office never gets the folder of one that Stop is still
  // removing.
  int nextSlot_ = 1;
  bool exitHook_ = false;

  std::mutex baseMutex_;
  fs::path base_;
  bool templateReady_ = false;

  // The watchdog thread: it also starts the office processes, so that the kernel ends them
  // with it (parent-death signal) should this program die without running its exit code.
  std::mutex watchMutex_;
  std::condition_variable watchCv_;
  std::thread watchdog_;
  bool stopWatch_ = false;
  struct SpawnRequest {
    std::vector<std::string> argv, env;
    uint64_t memoryBytes = 0;  // address-space limit of the office, 0 for none
    std::promise<pid_t> result;
  };
  // Each entry points into the stack frame of a Spawn call, which stays blocked until its result
  // is set.
  std::vector<SpawnRequest*> spawns_;
  std::vector<Office*> watched_;  // every office of the pool (guarded by watchMutex_)
};

void Pool::StartWatchdog() {
  std::lock_guard<std::mutex> lock(watchMutex_);
  // Does nothing while the thread runs. After Shutdown has joined it the thread is no longer
  // joinable, so the next Acquire starts a new one.
  if (watchdog_.joinable()) return;
  stopWatch_ = false;
  watchdog_ = std::thread([this] { Watch(); });
}

// The lock is held throughout a pass and released only while waiting. Stop can therefore remove an
// office from watched_ and be sure that no pass still uses it.
void Pool::Watch() {
  std::unique_lock<std::mutex> lock(watchMutex_);
  while (!stopWatch_) {
    // Wakes for a new request, a new deadline or a stop, and otherwise every 50 ms to check
    // deadlines. Spurious wake-ups are harmless, as both lists are examined each time.
    watchCv_.wait_for(lock, std::chrono::milliseconds(50));
    for (SpawnRequest* request : spawns_) {
      // The pointer arrays are built before the fork, because the child of a multithreaded program
      // must not allocate memory.
      std::vector<char*> argv, env;
      for (auto& a : request->argv)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : request->env)
        env.push_back(e.data());
      env.push_back(nullptr);
      const pid_t parent = getpid();
      pid_t pid = fork();
      if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        // The signal is tied to the thread that forked, not to the process: were this thread to
        // end, the kernel would kill its offices. That is why it must outlive them.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between the fork and the prctl call, no signal would come any more.
        // The changed parent id reveals this, and the child leaves by itself.
        if (getppid() != parent) _exit(127);
        if (request->memoryBytes > 0) {
          // The limit set here survives execve and so applies to the office.
          const struct rlimit limit = {request->memoryBytes, request->memoryBytes};
          setrlimit(RLIMIT_AS, &limit);
        }
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
          dup2(null, 0);
          dup2(null, 1);
          dup2(null, 2);
        }
        // Closes every inherited descriptor from 3 up, including the one just opened for
        // /dev/null, so the office does not hold the caller's files and sockets open.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        execve(argv[0], argv.data(), env.data());
        // Reached only if execve fails. The parent already has a valid pid by then, so the failure
        // shows up later as exit code 127.
        _exit(127);
      }
      // Child and parent both set the group, so whichever runs first, the group exists before
      // anyone signals it. A failed fork passes -1 on to Spawn's caller.
      if (pid > 0) setpgid(pid, pid);
      request->result.set_value(pid);
    }
    spawns_.clear();
    const int64_t now = Clock::now().time_since_epoch().count();
    for (Office* office : watched_) {
      const int64_t deadline = office->deadline;
      if (deadline != 0 && now >= deadline && !office->killed) {
        // The flag goes first, so that a call which fails because of this kill already finds it
        // set.
        office->killed = true;
        office->KillGroup();
      }
    }
  }
}

// Hands the fork to the watchdog and blocks until it answers, so the watchdog must be running and
// the caller must not hold watchMutex_. With accept the office listens on its pipe; without it the
// process only initialises the profile and ends.
pid_t Pool::Spawn(const Office& office, const fs::path& profile, bool accept) {
  SpawnRequest request;
  request.argv = {OFFICE_PROGRAM "/soffice.bin",
                  "--headless",
                  "--invisible",
                  "--norestore",
                  "--nologo",
                  "--nodefault",
                  "--nolockcheck",
                  "-env:UserInstallation=file://" + profile.string()};
  if (accept)
    request.argv.push_back("--accept=pipe,name=" + office.pipeName + ";urp;");
  else
    request.argv.push_back("--terminate_after_init");
  // The caller's environment is passed on except TMPDIR, which is replaced so that temporary files
  // land in the office's own folder and go with it.
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("TMPDIR=")) continue;
    request.env.emplace_back(v);
  }
  request.env.push_back("TMPDIR=" + (office.dir / "tmp").string());
  // A setting of 2048 MB becomes 2147483648 bytes; 0 stays 0 and sets no limit.
  request.memoryBytes = static_cast<uint64_t>(ReadSettings().memoryMb) * 1024 * 1024;
  std::future<pid_t> result = request.result.get_future();
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    spawns_.push_back(&request);
  }
  watchCv_.notify_all();
  const pid_t pid = result.get();
  if (pid > 0) plat::detail::RecordHelperGroup(pid);
  return pid;
}

void Pool::EnsureBase() {
  std::lock_guard<std::mutex> lock(baseMutex_);
  // If the folder was deleted from outside, a new one is made, and clearing templateReady_ below
  // forces a new template in it.
  if (!base_.empty() && fs::is_directory(base_)) return;
  const char* tmp = getenv("TMPDIR");
  const fs::path tmpFolder = tmp && *tmp ? tmp : "/tmp";
  // A client killed while its offices ran leaves their profiles and pipes: they go now,
  // with what is left of its offices' groups.
  plat::detail::SweepHelperGroups();
  plat::detail::SweepAbandoned(tmpFolder, kBasePrefix, [](const fs::path& base) {
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      // The template profile lies directly in the working folder, while an office has its own in a
      // profile subfolder. The path must be right because the pipe's name is derived from it.
      const fs::path profile =
          it->path().filename() == "template" ? it->path() : it->path() / "profile";
      fs::remove(PipeFile(SingleInstancePipe("file://" + profile.string())), ec);
    }
  });
  plat::detail::SweepAbandoned(
      "/tmp", "OSL_PIPE_" + std::to_string(getuid()) + "_" + std::string(kPipePrefix));
  // mkdtemp replaces the six X in place, so process 4711 gets a name ending in something like
  // 4711-Ab12Cd.
  std::string tmpl =
      (tmpFolder / (std::string(kBasePrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) Unavailable(std::string("no working folder: ") + strerror(errno));
  base_ = tmpl;
  templateReady_ = false;
}

// The first start in a fresh profile only initialises it and ends (exit code 81). It is done
// once per program in a template profile, which every office then starts from as a copy,
// with document locking switched off.
void Pool::EnsureTemplate(const Settings& settings) {
  // Held for the whole initialisation: a second thread that starts an office waits here and then
  // finds the template ready.
  std::lock_guard<std::mutex> lock(baseMutex_);
  if (templateReady_) return;
  // This office is not in watched_, so no deadline applies to it; WaitExit below sets the bound
  // instead.
  Office init;
  init.dir = base_ / "template-run";
  fs::create_directories(init.dir / "tmp");
  const fs::path profile = base_ / "template";
  init.profileUrl = "file://" + profile.string();
  // Normally the first run ends with 81 and the second, in the profile now initialised, with 0.
  // Any other code is an error, while 81 from both runs still goes on to the settings file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    init.NewProcess(Spawn(init, profile, false));
    if (init.pid <= 0) Unavailable("soffice.bin does not start");
    if (!init.WaitExit(Millis(settings.startTimeoutS))) {
      init.EndProcess();
      Unavailable("initialising its profile takes longer than the start bound");
    }
    if (init.ExitCode() == 0) break;
    if (init.ExitCode() != 81) Unavailable("exit code " + std::to_string(init.ExitCode()));
  }
  std::error_code ec;
  // The pipe lies in /tmp, outside the working folder, so removing that folder would not remove
  // it.
  fs::remove(PipeFile(SingleInstancePipe(init.profileUrl)), ec);
  fs::remove_all(init.dir, ec);
  const fs::path xcu = profile / "user" / "registrymodifications.xcu";
  std::string text;
  {
    std::ifstream in(xcu, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  const std::string item =
      "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"UseLocking\" "
      "oor:op=\"fuse\"><value>false</value></prop></item>\n"
      // Linked content (pictures on the web or in local files) is not fetched while a
      // document loads: only what the file holds is printed.
      "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
      "oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop>"
      "</item>\n";
  // The new items go just before the last closing tag, which keeps them inside the root element.
  // Without that tag the profile was not initialised, and the start fails.
  size_t end = text.rfind("</oor:items>");
  if (end == std::string::npos) Unavailable("the initialised profile has no settings file");
  text.insert(end, item);
  std::ofstream(xcu, std::ios::binary | std::ios::trunc) << text;
  // Set only at the very end, so after a failure the next start repeats the initialisation.
  templateReady_ = true;
}

// Brings up one office and returns once its desktop is reachable. On failure it throws and leaves
// the files, the process and the entry in watched_ to the Stop call in Acquire.
void Pool::Start(Office& office, const Settings& settings) {
  // The bridge to an office is a socket: a write to an office that has died must fail the
  // call, not end the caller with SIGPIPE. A handler the caller installed is kept.
  static const bool pipeSignalIgnored = [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)pipeSignalIgnored;
  EnsureBase();
  EnsureTemplate(settings);
  static std::atomic<int> counter{0};
  office.dir = base_ / ("office-" + std::to_string(office.slot));
  // The counter makes the name unique within the program and the process id makes it unique
  // between programs.
  office.pipeName =
      std::string(kPipePrefix) + std::to_string(getpid()) + "-" + std::to_string(++counter);
  const fs::path profile = office.dir / "profile";
  office.profileUrl = "file://" + profile.string();
  std::error_code ec;
  fs::remove_all(office.dir, ec);
  fs::create_directories(office.dir / "tmp", ec);
  fs::copy(base_ / "template", profile, fs::copy_options::recursive, ec);
  if (ec) Unavailable("its profile cannot be copied: " + ec.message());

  office.killed = false;
  office.NewProcess(Spawn(office, profile, true));
  if (office.pid <= 0) Unavailable("soffice.bin does not start");
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    // Listed before connecting, but with deadline 0, so the watchdog leaves it alone. The loop
    // below enforces the start bound itself.
    watched_.push_back(&office);
  }
  ++started;
  const auto end = Clock::now() + Millis(settings.startTimeoutS);
  Reference<css::connection::XConnector> connector =
      css::connection::Connector::create(LocalContext());
  Reference<css::bridge::XBridgeFactory2> factory =
      css::bridge::BridgeFactory::create(LocalContext());
  std::string last = "no answer";
  // The pipe appears only once the office is far enough along, so failed connections are expected
  // and retried every 50 ms. The loop ends with a context, the end of the process or the time
  // limit; the last failure goes into the timeout message.
  for (;;) {
    if (!office.Alive())
      Unavailable("soffice.bin ended with exit code " + std::to_string(office.ExitCode()));
    if (Clock::now() >= end) {
      office.EndProcess();
      Unavailable("no connection within " + std::to_string(settings.startTimeoutS) + " s (" + last +
                  ")");
    }
    try {
      Reference<css::connection::XConnection> connection =
          connector->connect(FromUtf8("pipe,name=" + office.pipeName));
      Reference<css::bridge::XBridge> bridge =
          factory->createBridge(rtl::OUString(), "urp", connection, nullptr);
      office.bridge.set(bridge, UNO_QUERY_THROW);
      Reference<css::uno::XComponentContext> context(
          bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY);
      if (context.is()) {
        office.context = context;
        office.desktop = css::frame::Desktop::create(context);
        return;
      }
      last = "no component context yet";
    } catch (const css::uno::Exception& e) {
      last = ToUtf8(e.Message);
    }
    // The connection came up but no context did: this bridge is disposed of before the next
    // attempt creates another.
    if (office.bridge.is()) {
      try {
        office.bridge->dispose();
      } catch (...) {
      }
      office.bridge.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Also works on an office whose start failed halfway, hence the checks for empty names and
// references. A polite stop asks LibreOffice to terminate, watched for 10 s, and waits up to 3 s
// more; EndProcess then ends whatever still runs.
void Pool::Stop(Office& office, bool polite) {
  if (polite && office.desktop.is() && office.Alive()) {
    Arm(office, std::chrono::seconds(10));
    try {
      office.desktop->terminate();
    } catch (...) {
    }
    Disarm(office);
    office.WaitExit(std::chrono::seconds(3));
  }
  // The remote references go before the bridge that carries them. Errors are swallowed because the
  // other end may already be gone.
  office.desktop.clear();
  office.context.clear();
  if (office.bridge.is()) {
    try {
      office.bridge->dispose();
    } catch (...) {
    }
    office.bridge.clear();
  }
  office.EndProcess();
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    // Must happen before the caller destroys the Office, since the watchdog would otherwise follow
    // a dangling pointer.
    watched_.erase(std::remove(watched_.begin(), watched_.end(), &office), watched_.end());
  }
  std::error_code ec;
  if (!office.pipeName.empty()) fs::remove(PipeFile(office.pipeName), ec);
  if (!office.profileUrl.empty()) fs::remove(PipeFile(SingleInstancePipe(office.profileUrl)), ec);
  if (!office.dir.empty()) fs::remove_all(office.dir, ec);
}

// Prefers an idle office, then starts a new one if the limit allows, and otherwise waits for a
// release. Each turn of the loop begins with a fresh look at the list, because it may have changed
// while the lock was released.
std::unique_ptr<Lease> Pool::Acquire() {
  const Settings settings = ReadSettings();
  const auto end = Clock::now() + Millis(settings.waitTimeoutS);
  LocalContext();
  StartWatchdog();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!exitHook_) {
    exitHook_ = true;
    std::atexit([] { Pool::Get().EndAtExit(); });
    plat::detail::AddKeptHelperShutdown([] { ShutdownOffices(); });
  }
  for (;;) {
    // An idle office that died (killed from outside, crashed) is replaced.
    std::unique_ptr<Office> dead;
    for (auto it = offices_.begin(); it != offices_.end(); ++it)
      if (!(*it)->busy && ((*it)->broken || !(*it)->Alive())) {
        // The office is moved out of the list before unlocking, so no other thread can pick it,
        // and its place counts as free at once.
        dead = std::move(*it);
        offices_.erase(it);
        break;
      }
    if (dead) {
      lock.unlock();
      Stop(*dead, false);
      lock.lock();
      continue;
    }
    for (auto& office : offices_)
      if (!office->busy) {
        office->busy = true;
        return std::unique_ptr<Lease>(new Lease(office.get()));
      }
    if (static_cast<int>(offices_.size()) < settings.maxOffices) {
      auto fresh = std::make_unique<Office>();
      Office* office = fresh.get();
      office->busy = true;
      office->slot = nextSlot_++;
      // The entry is listed as busy before the lock is released. With a limit of 2, two threads
      // starting offices at once fill both places, and a third waits instead of starting another.
      offices_.push_back(std::move(fresh));
      lock.unlock();
      try {
        Start(*office, settings);
      } catch (...) {
        Stop(*office, false);
        lock.lock();
        // The position is searched anew because the list may have changed while the lock was
        // released. The notification tells a waiting thread that there is room again.
        offices_.erase(std::find_if(offices_.begin(), offices_.end(),
                                    [&](auto& o) { return o.get() == office; }));
        freed_.notify_all();
        throw;
      }
      return std::unique_ptr<Lease>(new Lease(office));
    }
    // The end time is fixed on entry, so repeated wake-ups do not extend the wait.
    if (freed_.wait_until(lock, end) == std::cv_status::timeout)
      Unavailable("none of the " + std::to_string(settings.maxOffices) +
                  " offices became free within " + std::to_string(settings.waitTimeoutS) + " s");
  }
}

// Runs when a lease is dropped. Whether the office goes back to the pool or is stopped depends on
// broken, which is set if the cleanup throws, the watchdog struck or the process ended.
void Pool::Release(Office* office) {
  // Documents a caller left open are closed, so the next caller finds an empty office.
  if (!office->broken && office->desktop.is()) {
    Arm(*office, std::chrono::seconds(30));
    try {
      Reference<css::container::XEnumerationAccess> components(office->desktop->getComponents());
      Reference<css::container::XEnumeration> e =
          components.is() ? components->createEnumeration() : nullptr;
      // The documents are collected first and closed afterwards, so that closing does not alter
      // the collection being enumerated.
      std::vector<Reference<css::util::XCloseable>> open;
      while (e.is() && e->hasMoreElements()) {
        Reference<css::util::XCloseable> c(e->nextElement(), UNO_QUERY);
        if (c.is()) open.push_back(c);
      }
      for (auto& c : open)
        c->close(true);
    } catch (...) {
      office->broken = true;
    }
    Disarm(*office);
    if (office->killed || !office->Alive()) office->broken = true;
  }
  std::unique_ptr<Office> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it =
        std::find_if(offices_.begin(), offices_.end(), [&](auto& o) { return o.get() == office; });
    if (it == offices_.end()) return;
    if (office->broken) {
      ended = std::move(*it);
      offices_.erase(it);
    } else {
      office->busy = false;
    }
  }
  // Done after unlocking, as ending a process and deleting its folder takes time. Waiters are
  // notified in both cases: there is either an idle office or room for a new one.
  if (ended) Stop(*ended, false);
  freed_.notify_all();
}

// Ends idle offices politely and kills busy ones, whose entries remain until their leases are
// dropped. The pool can be used again afterwards, as Acquire restarts the watchdog and recreates
// the folder.
void Pool::Shutdown() {
  std::vector<std::unique_ptr<Office>> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = offices_.begin(); it != offices_.end();) {
      if ((*it)->busy) {
        // Its lease ends it when dropped; the process ends now.
        (*it)->broken = true;
        (*it)->killed = true;
        (*it)->KillGroup();
        ++it;
      } else {
        idle.push_back(std::move(*it));
        it = offices_.erase(it);
      }
    }
  }
  for (auto& office : idle)
    Stop(*office, true);
  bool empty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    empty = offices_.empty();
  }
  // While a leased office is still listed, the watchdog and the working folder stay, because
  // Release and Stop still work with them.
  if (empty) {
    {
      std::lock_guard<std::mutex> lock(watchMutex_);
      // The lock is released before the join, since the watchdog needs it to leave its loop.
      stopWatch_ = true;
    }
    watchCv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    std::lock_guard<std::mutex> lock(baseMutex_);
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
    base_.clear();
    templateReady_ = false;
  }
  freed_.notify_all();
}

void Pool::EndAtExit() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& office : offices_) {
    office->broken = true;
    // SIGTERM goes to the office process alone and gives it 2 s to end; after that the whole group
    // is killed.
    if (office->pid > 0 && office->Alive()) {
      ::kill(office->pid, SIGTERM);
      if (!office->WaitExit(std::chrono::seconds(2))) office->KillGroup();
    }
    office->EndProcess();
    std::error_code ec;
    if (!office->pipeName.empty()) fs::remove(PipeFile(office->pipeName), ec);
    if (!office->profileUrl.empty())
      fs::remove(PipeFile(SingleInstancePipe(office->profileUrl)), ec);
  }
  {
    std::lock_guard<std::mutex> watch(watchMutex_);
    stopWatch_ = true;
  }
  watchCv_.notify_all();
  // Joined only after the loop above has ended the processes, as they are tied to the life of this
  // thread.
  if (watchdog_.joinable()) watchdog_.join();
  std::lock_guard<std::mutex> base(baseMutex_);
  std::error_code ec;
  if (!base_.empty()) fs::remove_all(base_, ec);
}

// --- Lease ---

Lease::Lease(Office* office) : office_(office) {}

Lease::~Lease() {
  Pool::Get().Release(office_);
}

// Runs the work on the caller's own thread while the watchdog keeps the time. If the office hangs,
// killing it breaks the connection, and the blocked UNO call returns with an exception. A timeout
// of zero or less selects the configured one.
void Lease::Run(const std::string& what, const std::function<void()>& work,
                std::chrono::milliseconds timeout) {
  Pool& pool = Pool::Get();
  const Settings settings = ReadSettings();
  if (timeout.count() <= 0) timeout = Millis(settings.callTimeoutS);
  // Throws in every case and first marks the office broken, so Release will not lend it again. The
  // killed flag chooses between the message for a timeout and the one for an office that ended.
  auto failed = [&](const std::string& detail) {
    office_->broken = true;
    office_->KillGroup();
    std::string text = office_->killed
                           ? "The office did not finish " + what + " within " +
                                 std::to_string(timeout.count() / 1000) + " s and was ended."
                           : "The office ended during " + what + ".";
    if (!detail.empty() && !office_->killed) text += " (" + detail + ")";
    throw AutomationError(kErrOfficeCallFailed, kSource, text);
  };
  if (office_->broken || !office_->Alive()) failed("");
  pool.Arm(*office_, timeout);
  try {
    work();
  } catch (const css::lang::DisposedException& e) {
    pool.Disarm(*office_);
    // A disposed bridge means the connection is lost, so the office is given up even if its
    // process still runs.
    failed(ToUtf8(e.Message));
  } catch (const css::uno::Exception& e) {
    pool.Disarm(*office_);
    // An exception from an office that is still alive concerns the work, for example a document it
    // cannot load. It is reported under another error code, and the office remains usable.
    if (office_->killed || !office_->Alive()) failed(ToUtf8(e.Message));
    throw AutomationError(kErrOfficeException, kSource,
                          what + ": " + OfficeMessage(ToUtf8(e.Message)));
  } catch (...) {
    pool.Disarm(*office_);
    if (office_->killed || !office_->Alive()) failed("");
    throw;
  }
  pool.Disarm(*office_);
  // The work may return normally just as the deadline strikes; the office is dead all the same, so
  // the call counts as failed.
  if (office_->killed) failed("");
}

Reference<css::uno::XComponentContext> Lease::Context() const {
  return office_->context;
}
Reference<css::frame::XDesktop2> Lease::Desktop() const {
  return office_->desktop;
}
// This folder belongs to the office, not to the lease: it is kept between leases and deleted when
// the office is stopped.
std::string Lease::TempFolder() const {
  return (office_->dir / "tmp").string();
}
bool Lease::Broken() const {
  return office_->broken;
}
int64_t Lease::ProcessId() const {
  return office_->pid;
}

std::unique_ptr<Lease> AcquireOffice() {
  return Pool::Get().Acquire();
}
std::string OfficeMessage(const std::string& message) {
  static const std::regex source(R"(\s*at \.?/?[\w./+-]+\.(cxx|hxx|cpp|hpp|h|c):\d+)");
  static const std::regex address(R"(\s*<?(file|vnd\.sun\.star\.\w+|private):[^\s>"]*>?)");
  static const std::regex space(R"(\s{2,})");
  std::string text = std::regex_replace(message, source, "");
  text = std::regex_replace(text, address, "");
  text = std::regex_replace(text, space, " ");
  // Removing text can leave a space or colon at either end, which is trimmed here. A message made
  // up only of removed parts becomes empty.
  while (!text.empty() && (text.front() == ' ' || text.front() == ':'))
    text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == ':'))
    text.pop_back();
  return text;
}

void ShutdownOffices() {
  Pool::Get().Shutdown();
}
int RunningOffices() {
  return Pool::Get().Running();
}
int64_t OfficesStarted() {
  return Pool::Get().started;
}
std::vector<int64_t> OfficeProcessIds() {
  return Pool::Get().Pids();
}

}  // namespace plat::office
