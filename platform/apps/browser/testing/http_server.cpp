#include "http_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace browser::testing {

namespace fs = std::filesystem;

HttpServer::HttpServer(const fs::path& folder) {
  char name[] = "/tmp/flvx-httpd-XXXXXX";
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
    dup2(logFd, 1);
    dup2(logFd, 2);
    execl("/usr/bin/python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
          "--directory", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(logFd);
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  const std::regex started(R"(Serving HTTP on 127\.0\.0\.1 port (\d+))");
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
      pid_ = -1;
      error_ = "http.server ended: " + s;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "http.server did not start in time";
}

HttpServer::~HttpServer() {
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

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string TwoPageHtml() {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Report</title></head>"
         "<body><h1>Quarterly Figures</h1>"
         "<p>Sales rose in every region. <a href=\"http://127.0.0.1/details\">Details</a></p>"
         "<div style=\"page-break-after: always\"></div>"
         "<p>Second page: outlook for the next quarter.</p></body></html>";
}

}  // namespace browser::testing
