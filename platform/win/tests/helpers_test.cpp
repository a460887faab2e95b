// Helper processes: what a helper starts with, the record of its group, the sweep of groups
// whose owner is gone and of private files of processes that are gone.
#include "win/helpers.h"
#include "win/fsutil.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win/testing.h"

extern char** environ;

namespace plat {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    env.emplace_back(*e);
  return env;
}

pid_t GroupOf(pid_t pid) {
  return ::getpgid(pid);
}

bool Alive(pid_t pid) {
  return detail::ProcessStartTicks(pid) != 0;
}

// Polls until `pid` is gone; true when it went within `bound`.
bool GoneWithin(pid_t pid, std::chrono::seconds bound) {
  const auto end = Clock::now() + bound;
  while (Alive(pid)) {
    if (Clock::now() >= end) return false;
    ::waitpid(pid, nullptr, WNOHANG);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The processes of a group (this user's, zombies left out).
std::set<pid_t> Members(pid_t group) {
  std::set<pid_t> out;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (Alive(pid) && ::getpgid(pid) == group) out.insert(pid);
  }
  return out;
}

// A process group that is no helper of ours: a shell with two sleeping children.
pid_t StartGroup() {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const char* argv[] = {"/bin/sh", "-c", "sleep 60 & sleep 60 & wait", nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], nullptr, &attr, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attr);
  // Until both children run.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Members(pid).size() < 3 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pid;
}

// A process id that is gone (a child that ended and was reaped).
pid_t GonePid() {
  const char* argv[] = {"/bin/true", nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(HelperProcesses, AHelperHasNoneOfTheCallersDescriptorsAndAGroupOfItsOwn) {
  ScopedTestRoot root;
  int open[2];
  ASSERT_EQ(::pipe(open), 0);  // inheritable, as a caller's pipe may be
  struct Case {
    const char* name;
    bool tied;
  } cases[] = {{"our program", true}, {"a host program", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    const pid_t pid = detail::StartHelper({"/bin/sleep", "60"}, Environment(), c.tied, &error);
    ASSERT_GT(pid, 0) << error;
    // What the helper holds once it runs: the program's own start (its loader opening
    // libraries) may show files for a moment, a descriptor of the caller's would stay.
    const std::map<std::string, std::string> nulls = {
        {"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
    std::map<std::string, std::string> fds;
    const auto end = Clock::now() + std::chrono::seconds(20);
    do {
      fds.clear();
      std::error_code ec;
      for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), last;
           !ec && it != last; it.increment(ec))
        fds[it->path().filename().string()] = fs::read_symlink(it->path(), ec).string();
      if (fds == nulls) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < end);
    EXPECT_EQ(fds, nulls);
    EXPECT_EQ(GroupOf(pid) == pid, c.tied);
    const fs::path record = root.path() / "helpers" / std::to_string(pid);
    EXPECT_EQ(fs::exists(record), c.tied);
    if (c.tied) {
      std::ifstream in(record);
      pid_t owner = 0;
      in >> owner;
      EXPECT_EQ(owner, ::getpid());
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(open[0]);
  ::close(open[1]);
  // A program that cannot be run says why.
  int error = 0;
  EXPECT_EQ(detail::StartHelper({"/no/such/program"}, Environment(), true, &error), -1);
  EXPECT_EQ(error, ENOENT);
}

TEST(HelperProcesses, ATiedHelperEndsWithTheThreadThatAskedForIt) {
  ScopedTestRoot root;
  // Started from a thread that ends at once: the helper lives on, since the thread that forks
  // lives as long as the process.
  pid_t pid = -1;
  std::thread([&] { pid = detail::StartHelper({"/bin/sleep", "60"}, Environment(), true); }).join();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Alive(pid));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(HelperProcesses, TheSweepEndsTheGroupsOfOwnersThatAreGone) {
  ScopedTestRoot root;
  const pid_t gone = GonePid();
  struct Case {
    const char* name;
    bool ownerAlive;
    bool groupEnded;  // the group has no member left before the sweep
    bool killed;
    bool recordKept;
  } cases[] = {
      {"owner alive", true, false, false, true},
      {"owner gone", false, false, true, false},
      {"owner alive, group ended", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t group = StartGroup();
    ASSERT_EQ(Members(group).size(), 3u);
    const uint64_t leaderStart = detail::ProcessStartTicks(group);
    if (c.groupEnded) {
      ::kill(-group, SIGKILL);
      ::waitpid(group, nullptr, 0);
      for (pid_t p : Members(group))
        ASSERT_TRUE(GoneWithin(p, std::chrono::seconds(10)));
    }
    fs::create_directories(root.path() / "helpers");
    const fs::path record = root.path() / "helpers" / std::to_string(group);
    {
      std::ofstream out(record);
      if (c.ownerAlive)
        out << ::getpid() << ' ' << detail::ProcessStartTicks(::getpid());
      else
        out << gone << ' ' << 12345;
      out << ' ' << leaderStart << '\n';
    }
    const std::set<pid_t> members = Members(group);
    EXPECT_EQ(detail::SweepHelperGroups(), c.killed ? 3 : 0);
    for (pid_t p : members) {
      if (c.killed) {
        ::waitpid(p, nullptr, WNOHANG);
        EXPECT_TRUE(GoneWithin(p, std::chrono::seconds(10))) << p;
      } else {
        EXPECT_TRUE(Alive(p)) << p;
      }
    }
    EXPECT_EQ(fs::exists(record), c.recordKept);
    ::kill(-group, SIGKILL);
    ::waitpid(group, nullptr, 0);
    fs::remove(record);
  }
}

// A record is written whole or not at all; what an earlier writer killed mid write left (an
// empty record, the new record of a writer that is gone) goes with the next sweep.
TEST(HelperProcesses, BrokenRecordsGoWithTheNextSweep) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "helpers";
  fs::create_directories(folder);
  const std::string gone = std::to_string(GonePid());
  std::ofstream(folder / "4242") << "";
  std::ofstream(folder / ("4243.tmp" + gone + ".1-abcdef")) << "4243 1 1\n";
  const std::string live = "4244.tmp" + detail::OwnerTag() + "-abcdef";
  std::ofstream(folder / live) << "4244 1 1\n";
  detail::SweepHelperGroups();
  EXPECT_FALSE(fs::exists(folder / "4242"));
  EXPECT_FALSE(fs::exists(folder / ("4243.tmp" + gone + ".1-abcdef")));
  EXPECT_TRUE(fs::exists(folder / live)) << "its writer is at work";
}

TEST(HelperProcesses, LeftoversOfProcessesThatAreGoneAreRemovedAndNothingElse) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "tmp";
  fs::create_directories(folder);
  const std::string gone = std::to_string(GonePid());
  const std::string alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool folder;
    bool removed;
  } cases[] = {
      {"work-" + gone + "-abc", true, true},
      {"work-" + gone + "-x.pdf", false, true},
      {"work-" + alive + "-abc", true, false},
      {"work-" + std::to_string(::getpid()) + "-abc", true, false},
      {"work-" + gone, false, false},  // no dash after the number
      {"work-x" + gone + "-abc", true, false},
      {"other-" + gone + "-abc", true, false},
  };
  for (const Case& c : cases) {
    if (c.folder)
      fs::create_directories(folder / c.name / "inside");
    else
      std::ofstream(folder / c.name) << "x";
  }
  std::vector<std::string> seen;
  detail::SweepAbandoned(folder, "work-",
                         [&](const fs::path& p) { seen.push_back(p.filename().string()); });
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace plat
