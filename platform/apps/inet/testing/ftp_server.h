// Servers on 127.0.0.1 for the transfer tests, each started and ended by the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "local_server.h"

namespace inet::testing {

// pyftpdlib under Debian's python3 on a free port, serving `folder` with write access to
// one user. ok() tells whether it came up (error() says why not). The destructor ends it.
class FtpServer {
 public:
  FtpServer(const std::filesystem::path& folder, const std::string& user,
            const std::string& password);
  // The same with its data connections held to `bytesPerSecond` each way (0: not held), so
  // that a test can act while a transfer runs, and, with Renaming::kRefused, a server that
  // refuses to rename files (502 to RNFR).
  enum class Renaming { kAllowed, kRefused };
  FtpServer(const std::filesystem::path& folder, const std::string& user,
            const std::string& password, long bytesPerSecond,
            Renaming renaming = Renaming::kAllowed);
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  bool ok() const { return server_.ok(); }
  const std::string& error() const { return server_.error(); }
  int port() const { return server_.port(); }
  // "127.0.0.1:<port>", the host text a client is given.
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  // Ends the server at once with SIGKILL, in the middle of whatever it was doing.
  void Kill() { server_.Kill(); }

 private:
  plat::testing::LocalServer server_;
};

// A listening socket that accepts connections (the system completes them) and never
// answers: a server that hangs.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (a connection is refused).
int ClosedPort();

}  // namespace inet::testing
