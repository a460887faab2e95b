/*
 * Binds the first display number it can and, when a reply is wanted, starts one thread that takes
 * a single connection and answers or closes it. With Reply::kNone there is no thread: the kernel
 * completes connections from the listen queue, and the client waits for bytes that do not come.
 */
#include "fake_display.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace flvx::testing {

FakeDisplay::FakeDisplay(bool tcp, Reply reply) {
  for (int n = 60; n < 1000 && fd_ < 0; ++n) {
    const int fd = ::socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool bound = false;
    if (tcp) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(6000 + n));
      bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      // The first byte of sun_path stays 0, Linux's mark of an abstract name. The length given to
      // bind ends with the name, since trailing zeros would count as part of it.
      std::memcpy(a.sun_path + 1, name.data(), name.size());
      // An abstract bind does not notice a socket file, so a number whose file exists is passed
      // over.
      bound =
          ::access(name.c_str(), F_OK) != 0 &&
          ::bind(fd, reinterpret_cast<sockaddr*>(&a),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
    }
    if (bound && ::listen(fd, 4) == 0) {
      fd_ = fd;
      display_ = (tcp ? "127.0.0.1:" : ":") + std::to_string(n);
    } else {
      ::close(fd);
    }
  }
  if (fd_ >= 0 && reply != Reply::kNone) {
    server_ = std::thread([fd = fd_, reply] {
      const int connection = ::accept(fd, nullptr, nullptr);
      if (connection < 0) return;
      if (reply == Reply::kAnswer) {
        unsigned char setup[12];
        size_t got = 0;
        while (got < sizeof setup) {
          const ssize_t n = ::recv(connection, setup + got, sizeof setup - got, 0);
          if (n <= 0) break;
          got += static_cast<size_t>(n);
        }
        // A refusal: "failed", a reason of no length, protocol 11.0.
        const unsigned char failed[8] = {0, 0, 11, 0, 0, 0, 0, 0};
        ::send(connection, failed, sizeof failed, MSG_NOSIGNAL);
      }
      ::close(connection);
    });
  }
}

FakeDisplay::~FakeDisplay() {
  Close();
}

// The join comes before close, so the thread cannot use a descriptor number that has been given
// out again. A second call finds fd_ at -1 and does nothing.
void FakeDisplay::Close() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // ends a wait in accept
  if (server_.joinable()) server_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace flvx::testing
