/*
 * Runs a server as a child process and learns its port by polling the log file that the child
 * writes to. The state shared by all methods is pid_: it is positive only while there is a child
 * still to be ended and reaped. After a start that timed out it stays set, so the destructor still
 * ends that child.
 */
#include "local_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace plat::testing {

namespace fs = std::filesystem;

LocalServer::LocalServer(const std::string& name, const std::vector<std::string>& argv,
                         const std::regex& started, bool logStdout) {
  char logName[] = "/tmp/flvx-server-XXXXXX";
  int logFd = mkstemp(logName);
  if (logFd < 0) {
    error_ = "no log file";
    return;
  }
  log_ = logName;
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Makes the child leader of its own group, so that a signal to -pid_ also reaches processes it
    // starts.
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(logStdout ? logFd : devnull, 1);
    dup2(logFd, 2);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  close(logFd);
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::smatch m;
    if (std::regex_search(s, m, started)) {
      port_ = std::stoi(m[1]);
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped and its number may be used again, so nothing may signal it later.
      pid_ = -1;
      error_ = name + " ended: " + s;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = name + " did not start in time";
}

void LocalServer::Kill() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

LocalServer::~LocalServer() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!log_.empty()) {
    std::error_code ec;
    // The error_code form does not throw when the file cannot be removed, as suits a destructor.
    fs::remove(log_, ec);
  }
}

}  // namespace plat::testing
