#include "ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace inet::testing {
namespace {

namespace fs = std::filesystem;

int BoundSocket(bool listening) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && listen(fd, 16) != 0)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace

FtpServer::FtpServer(const fs::path& folder, const std::string& user, const std::string& password) {
  char name[] = "/tmp/flvx-ftpd-XXXXXX";
  int logFd = mkstemp(name);
  if (logFd < 0) {
    error_ = "no log file";
    return;
  }
  log_ = name;
  const std::string dir = folder.string();
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(logFd, 2);
    execl("/usr/bin/python3", "python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-w",
          "-d", dir.c_str(), "-u", user.c_str(), "-P", password.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(logFd);
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  const std::regex started(R"(starting FTP server on 127\.0\.0\.1:(\d+))");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (std::regex_search(s, m, started)) {
      port_ = std::stoi(m[1]);
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "pyftpdlib ended: " + s;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "pyftpdlib did not start in time";
}

FtpServer::~FtpServer() {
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
    fs::remove(log_, ec);
  }
}

SilentServer::SilentServer() : fd_(BoundSocket(true)), port_(PortOf(fd_)) {}

SilentServer::~SilentServer() {
  if (fd_ >= 0) close(fd_);
}

int ClosedPort() {
  int fd = BoundSocket(false);
  int port = PortOf(fd);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace inet::testing
