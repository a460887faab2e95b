// A server program on 127.0.0.1 for tests, started and ended by the test: the one home of
// the start, port and stop code of the test servers.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace plat::testing {

// Runs `argv` (the program's full path first) in a process group of its own, its standard
// error (and with `logStdout` its standard output) going to a log file, and waits up to
// 15 s for a line of the log that `started` matches: its first group is the port the
// server listens on. ok() tells whether it came up (error() says why not, naming the
// server as `name`). The destructor ends the group (SIGTERM, SIGKILL after 5 s) and removes
// the log.
class LocalServer {
 public:
  LocalServer(const std::string& name, const std::vector<std::string>& argv,
              const std::regex& started, bool logStdout);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Ends the server's group at once with SIGKILL, as a crash would, and reaps it.
  void Kill();

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
  std::filesystem::path log_;
};

}  // namespace plat::testing
