#include "win/helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "win/fsutil.h"
#include "win/root.h"

namespace plat::detail {

namespace fs = std::filesystem;

namespace {

struct ProcStat {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgrp = 0;
  char state = 0;
  uint64_t start = 0;
};

bool ReadStat(pid_t pid, ProcStat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name may hold blanks and parentheses: the fields start after the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string f;
  std::vector<std::string> v;
  while (fields >> f)
    v.push_back(f);
  if (v.size() < 20) return false;
  out.pid = pid;
  out.state = v[0].empty() ? 0 : v[0][0];
  out.ppid = static_cast<pid_t>(std::stol(v[1]));
  out.pgrp = static_cast<pid_t>(std::stol(v[2]));
  out.start = std::stoull(v[19]);
  return true;
}

// Every process of this user that is not a zombie.
std::vector<ProcStat> LiveProcesses() {
  std::vector<ProcStat> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  const uid_t uid = ::getuid();
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    struct stat st {};
    if (::stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0 || st.st_uid != uid) continue;
    ProcStat s;
    if (ReadStat(static_cast<pid_t>(pid), s) && s.state != 'Z' && s.state != 'X') out.push_back(s);
  }
  ::closedir(dir);
  return out;
}

fs::path HelperFolder() {
  return Root() / "helpers";
}

std::mutex& RecordsMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Where each group of this process was recorded (the root may change between calls).
std::map<pid_t, fs::path>& Records() {
  static auto* r = new std::map<pid_t, fs::path>;
  return *r;
}

constexpr const char* kOwnerVariable = "FOLIVEX_HELPER_OWNER";

struct Owner {
  pid_t pid = 0;
  uint64_t start = 0;
};

// The caller this process serves: FOLIVEX_HELPER_OWNER when it is a helper, else itself.
Owner CurrentOwner() {
  if (const char* text = std::getenv(kOwnerVariable)) {
    Owner o;
    std::istringstream in(text);
    if (in >> o.pid >> o.start && o.pid > 0 && o.pid != ::getpid()) return o;
  }
  static const uint64_t ownStart = ProcessStartTicks(::getpid());
  return Owner{::getpid(), ownStart};
}

// ---- the spawning thread ----
//
// PR_SET_PDEATHSIG fires when the *thread* that forked ends, so tied helpers are forked by one
// thread that lives as long as the process, whatever thread the caller runs on.

struct Request {
  const std::vector<std::string>* argv = nullptr;
  const std::vector<std::string>* env = nullptr;
  bool tied = false;
  bool deathSignal = true;
  int passFd = -1;
  std::promise<std::pair<pid_t, int>> result;
};

std::pair<pid_t, int> Fork(const Request& r) {
  std::vector<char*> argv, env;
  for (const std::string& a : *r.argv)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : *r.env)
    env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  // A helper's helper outlives its parent (the owner watches over it instead).
  const bool deathSignal = r.tied && r.deathSignal;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
  const pid_t parent = ::getpid();
  const bool tied = r.tied;
  const int passFd = r.passFd;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (tied) ::setpgid(0, 0);
    // A helper writes to its pipes as programs do, whatever the caller ignores.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaultAction, nullptr);
    if (deathSignal) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);  // the caller is gone already
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // The report pipe moves above the handed descriptor; dup2 onto 3 clears close-on-exec.
    int reportFd = report[1];
    unsigned first = 3;
    if (passFd >= 0) {
      reportFd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
      if (reportFd < 0 || ::dup2(passFd, 3) != 3) ::_exit(127);
      first = 4;
    }
    const unsigned keep = static_cast<unsigned>(reportFd);
    if (keep > first) ::syscall(SYS_close_range, first, keep - 1, 0U);
    ::syscall(SYS_close_range, keep + 1, ~0U, 0U);
    ::execve(argv[0], argv.data(), env.data());
    const int e = errno;
    ssize_t ignored = ::write(reportFd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return {-1, forkError};
  }
  if (tied) ::setpgid(pid, pid);  // as the child does, whichever runs first
  int execError = 0;
  ssize_t n;
  while ((n = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof execError)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {-1, execError};
  }
  return {pid, 0};
}

class Spawner {
 public:
  std::pair<pid_t, int> Run(Request& r) {
    std::future<std::pair<pid_t, int>> result = r.result.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) {
        std::thread([this] { Loop(); }).detach();
        started_ = true;
      }
      queue_.push_back(&r);
    }
    cv_.notify_one();
    return result.get();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      cv_.wait(lock, [this] { return !queue_.empty(); });
      Request* r = queue_.front();
      queue_.pop_front();
      lock.unlock();
      r->result.set_value(Fork(*r));
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Request*> queue_;
  bool started_ = false;
};

Spawner& TheSpawner() {
  static auto* s = new Spawner;  // never destroyed: its thread runs to the end of the process
  return *s;
}

std::mutex& ShutdownMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<std::function<void()>>& Shutdowns() {
  static auto* v = new std::vector<std::function<void()>>;
  return *v;
}

}  // namespace

uint64_t ProcessStartTicks(pid_t pid) {
  ProcStat s;
  if (pid <= 0 || !ReadStat(pid, s) || s.state == 'Z' || s.state == 'X') return 0;
  return s.start;
}

std::chrono::milliseconds ProcessAge(pid_t pid) {
  const uint64_t start = ProcessStartTicks(pid);
  if (start == 0) return std::chrono::milliseconds(0);
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const int64_t nowMs = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  const int64_t startMs = static_cast<int64_t>(start * 1000 / static_cast<uint64_t>(ticks));
  return std::chrono::milliseconds(std::max<int64_t>(0, nowMs - startMs));
}

pid_t StartHelper(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  bool tied, int* error, int passFd) {
  if (argv.empty()) {
    if (error) *error = EINVAL;
    return -1;
  }
  if (tied) SweepHelperGroups();
  const Owner owner = CurrentOwner();
  std::vector<std::string> childEnv;
  for (const std::string& e : env)
    if (!e.starts_with(std::string(kOwnerVariable) + "=")) childEnv.push_back(e);
  if (tied) {
    childEnv.push_back(std::string(kOwnerVariable) + "=" + std::to_string(owner.pid) + " " +
                       std::to_string(owner.start));
  }
  Request r;
  r.argv = &argv;
  r.env = &childEnv;
  r.tied = tied;
  r.deathSignal = owner.pid == ::getpid();
  r.passFd = passFd;
  const auto [pid, err] = tied ? TheSpawner().Run(r) : Fork(r);
  if (error) *error = err;
  if (pid > 0 && tied) RecordHelperGroup(pid);
  return pid;
}

std::string ServedOwnerTag() {
  const Owner owner = CurrentOwner();
  return std::to_string(owner.pid) + "." + std::to_string(owner.start);
}

void EndWithOwner() {
  const Owner owner = CurrentOwner();
  if (owner.pid == ::getpid()) return;  // started by no helper's owner: nothing to watch
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, owner.pid, 0));
  if (fd < 0 || ProcessStartTicks(owner.pid) != owner.start) ::_exit(128 + SIGKILL);
  std::thread([fd] {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    // The owner has ended: so does this helper, with everything in its group.
    ::kill(0, SIGKILL);
    ::_exit(128 + SIGKILL);
  }).detach();
}

void RecordHelperGroup(pid_t leader) {
  const Owner owner = CurrentOwner();
  const uint64_t leaderStart = ProcessStartTicks(leader);
  if (leader <= 0 || leaderStart == 0) return;
  const fs::path folder = HelperFolder();
  if (!PrivateFolder(folder)) return;
  const fs::path record = folder / std::to_string(leader);
  // Whole or not at all: a record is never seen empty, even when its writer is killed.
  if (!WriteFileAtomically(record,
                           std::to_string(owner.pid) + ' ' + std::to_string(owner.start) + ' ' +
                               std::to_string(leaderStart) + '\n',
                           false, kPrivateFile))
    return;
  std::lock_guard<std::mutex> lock(RecordsMutex());
  Records()[leader] = record;
}

void ForgetHelperGroup(pid_t leader) {
  fs::path record;
  {
    std::lock_guard<std::mutex> lock(RecordsMutex());
    auto it = Records().find(leader);
    if (it == Records().end()) return;
    record = it->second;
    Records().erase(it);
  }
  std::error_code ec;
  fs::remove(record, ec);
}

int SweepHelperGroups() {
  const fs::path folder = HelperFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  struct Entry {
    fs::path record;
    pid_t group;
    pid_t owner;
    uint64_t ownerStart, leaderStart;
  };
  std::vector<Entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    Entry entry{e.path(), 0, 0, 0, 0};
    const std::string name = e.path().filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != name.npos) {
      // The new record of a writer killed before it was in place.
      std::error_code removeError;
      if (AbandonedReplacement(name)) fs::remove(e.path(), removeError);
      continue;
    }
    entry.group = static_cast<pid_t>(std::stol(name));
    std::ifstream in(e.path());
    if (!(in >> entry.owner >> entry.ownerStart >> entry.leaderStart)) {
      // Records are written whole: one that cannot be read (an empty one an earlier version
      // left) names no group.
      std::error_code removeError;
      fs::remove(e.path(), removeError);
      continue;
    }
    entries.push_back(entry);
  }
  if (entries.empty()) return 0;
  const std::vector<ProcStat> live = LiveProcesses();
  int ended = 0;
  for (const Entry& entry : entries) {
    std::vector<pid_t> members;
    for (const ProcStat& p : live) {
      // A group id is not handed out again while the group has a member; a member that
      // started before the leader belongs to some other, later group of that number.
      if (p.pgrp == entry.group && p.start >= entry.leaderStart) members.push_back(p.pid);
    }
    const bool ownerAlive =
        entry.ownerStart != 0 && ProcessStartTicks(entry.owner) == entry.ownerStart;
    if (!members.empty() && ownerAlive) continue;
    for (pid_t pid : members) {
      if (::kill(pid, SIGKILL) == 0) ++ended;
    }
    fs::remove(entry.record, ec);
    std::lock_guard<std::mutex> lock(RecordsMutex());
    Records().erase(entry.group);
  }
  return ended;
}

void AddKeptHelperShutdown(std::function<void()> end) {
  std::lock_guard<std::mutex> lock(ShutdownMutex());
  Shutdowns().push_back(std::move(end));
}

void EndKeptHelpers() {
  std::vector<std::function<void()>> ends;
  {
    std::lock_guard<std::mutex> lock(ShutdownMutex());
    ends = Shutdowns();
  }
  for (auto& end : ends)
    end();
}

std::vector<pid_t> LiveDescendants() {
  const std::vector<ProcStat> live = LiveProcesses();
  std::vector<pid_t> out;
  std::vector<pid_t> parents{::getpid()};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const ProcStat& p : live) {
      if (p.ppid == parent) {
        out.push_back(p.pid);
        parents.push_back(p.pid);
      }
    }
  }
  return out;
}

std::string ProcessCommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!bytes.empty() && bytes.back() == '\0')
    bytes.pop_back();
  for (char& c : bytes)
    if (c == '\0') c = ' ';
  return bytes;
}

}  // namespace plat::detail
