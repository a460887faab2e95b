// Linked into every test program (cmake/FolivexTest.cmake): after each test, no process that
// the test started may still run. Helpers kept warm between calls (offices) are ended first,
// as the program's exit would; what is then left had to end with the call that started it. A
// leftover fails the test, is named and is killed, so that it cannot hold the next test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <sstream>

#include "win/helpers.h"

namespace {

class LeftoverProcessCheck : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    plat::detail::EndKeptHelpers();
    // A process told to end needs a moment to go; the bound is far above that.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<pid_t> left = plat::detail::LiveDescendants();
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
      timespec pause{0, 20'000'000};
      ::nanosleep(&pause, nullptr);
      left = plat::detail::LiveDescendants();
    }
    if (left.empty()) return;
    std::ostringstream names;
    for (pid_t pid : left)
      names << "\n  " << pid << ": " << plat::detail::ProcessCommandLine(pid);
    ADD_FAILURE() << "processes started by the test still run after it:" << names.str();
    for (pid_t pid : left)
      ::kill(pid, SIGKILL);
    Reap();
  }

  static void Reap() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
};

const bool installed = [] {
  // A helper's helper whose parent has ended (the spooler program of a Notepad print) stays
  // a descendant of the test, so that the check sees it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverProcessCheck);
  return true;
}();

}  // namespace
