/*
 * Starts host programs through posix_spawnp and, on request, collects their output under a
 * deadline. RunHost builds on SpawnHost: it passes the child the write end of a pipe, then checks
 * for the exit and reads in turns until the child is reaped and the pipe is at its end. Whoever
 * calls SpawnHost directly has to reap the process itself.
 */
#include "print/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "automation/text.h"

extern char** environ;

namespace plat::print::detail {

int64_t SpawnHost(const std::vector<std::string>& argv, int inputFd, int outputFd) {
  if (argv.empty()) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the copy, so descriptor 1 survives in the child although the pipe
  // from RunHost is O_CLOEXEC.
  if (outputFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

std::optional<int> RunHost(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                           std::string* out) {
  if (argv.empty()) return std::nullopt;
  int pipeFds[2] = {-1, -1};
  if (out && pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = static_cast<pid_t>(SpawnHost(argv, -1, out ? pipeFds[1] : -1));
  // The parent's write end must go, or the read below would never see end of file.
  if (out) close(pipeFds[1]);
  if (pid == 0) {
    if (out) close(pipeFds[0]);
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool reading = out != nullptr;
  bool exited = false;
  int status = 0;
  // Both conditions count, since output can still sit in the pipe after the child has exited.
  while (!exited || reading) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A child already reaped must not be signalled, as its pid may belong to another process by
      // now. The blocking waitpid after the kill leaves no zombie.
      if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      if (out) close(pipeFds[0]);
      return std::nullopt;
    }
    if (reading) {
      pollfd p{pipeFds[0], POLLIN, 0};
      // Waits at most 50 ms at a time, so that the exit and the deadline are checked again even
      // when no output comes.
      if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50))) > 0) {
        char buffer[4096];
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
          out->append(buffer, static_cast<size_t>(n));
        else
          reading = false;
      }
    } else if (!exited) {
      usleep(5000);
    }
  }
  if (out) close(pipeFds[0]);
  // A child ended by a signal has no exit code and gives nullopt.
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  // Empty PATH entries are skipped, so the current folder is not searched on their account.
  for (const std::string& dir : Split(path, ":"))
    if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
      return true;
  return false;
}

}  // namespace plat::print::detail
