/*
 * Gives tests FTP endpoints on the loopback address: working pyftpdlib servers, a socket that
 * stays silent, and a port number without a listener. Both FtpServer constructors only assemble a
 * command line and pass it to server_, with a pattern whose group captures the port from the start
 * line. The socket helpers report failure by value, so a port of 0 from SilentServer or ClosedPort
 * means that no socket could be set up.
 */
#include "ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace inet::testing {
namespace {

namespace fs = std::filesystem;

// The caller owns the returned descriptor; -1 means failure, with nothing left open. Port 0 lets
// the kernel pick a free port, so tests running side by side do not collide. SOCK_CLOEXEC keeps a
// started server program from inheriting the socket and holding it open.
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

// Asks the kernel which port it picked. A descriptor of -1 gives 0, so the result of BoundSocket
// can be passed in unchecked.
int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace

FtpServer::FtpServer(const fs::path& folder, const std::string& user, const std::string& password)
    : server_("pyftpdlib",
              {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-w", "-d",
               folder.string(), "-u", user, "-P", password},
              std::regex(R"(starting FTP server on 127\.0\.0\.1:(\d+))"), false) {}

namespace {

// pyftpdlib with its throttled data channel (a rate of 0: not throttled), and without the
// renaming commands when asked; the start line is the one its command line prints.
constexpr char kConfiguredServer[] = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.INFO)
folder, user, password, rate, renames = sys.argv[1:6]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder, perm="elradfmwMT")
class Handler(FTPHandler):
    def ftp_RNFR(self, path):
        if renames == "1":
            return FTPHandler.ftp_RNFR(self, path)
        self.respond("502 Command not implemented.")
Handler.authorizer = authorizer
if int(rate) > 0:
    ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = int(rate)
    Handler.dtp_handler = ThrottledDTPHandler
FTPServer(("127.0.0.1", 0), Handler).serve_forever()
)";

}  // namespace

// The arguments after the script must keep the order in which it unpacks sys.argv[1:6]: folder,
// user, password, rate, renames. They travel as text, so the script turns the rate back into a
// number.
FtpServer::FtpServer(const fs::path& folder, const std::string& user, const std::string& password,
                     long bytesPerSecond, Renaming renaming)
    : server_("pyftpdlib (configured)",
              {"/usr/bin/python3", "-c", kConfiguredServer, folder.string(), user, password,
               std::to_string(bytesPerSecond), renaming == Renaming::kAllowed ? "1" : "0"},
              std::regex(R"(starting FTP server on 127\.0\.0\.1:(\d+))"), false) {}

// port_ is read from fd_, which works because the class declares fd_ first and members are
// initialised in that order.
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
