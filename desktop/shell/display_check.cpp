#include "display_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace flvx {

namespace {

using Clock = std::chrono::steady_clock;

// The connection's state while it is being made.
enum class Reached { kConnected, kRefused, kSilent };

// Milliseconds left until `deadline` (0 when it has passed).
int Left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, Left(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A non-blocking connect of `fd` to `address`, finished within the deadline.
Reached Connect(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, address, length) == 0) return Reached::kConnected;
  // A local server whose queue is full takes no more connections: it does not answer.
  if (errno == EAGAIN) return Reached::kSilent;
  if (errno != EINPROGRESS) return Reached::kRefused;
  if (!WaitFor(fd, POLLOUT, deadline)) return Reached::kSilent;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
    return Reached::kRefused;
  return Reached::kConnected;
}

// The local server's socket: in the file system, else the same name in the abstract
// namespace. -1 with `reached` when neither takes the connection.
int ConnectLocal(const std::string& number, Clock::time_point deadline, Reached& reached) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  reached = Reached::kRefused;
  for (const bool abstract : {false, true}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const auto length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size() + (abstract ? 0 : 1));
    reached = Connect(fd, reinterpret_cast<const sockaddr*>(&address), length, deadline);
    if (reached == Reached::kConnected) return fd;
    ::close(fd);
    if (reached == Reached::kSilent) return -1;
  }
  return -1;
}

// The server on another host, by TCP on port 6000 + the display's number.
int ConnectTcp(const std::string& host, const std::string& number, Clock::time_point deadline,
               Reached& reached) {
  reached = Reached::kRefused;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + std::atoi(number.c_str()));
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    reached = Connect(fd, a->ai_addr, a->ai_addrlen, deadline);
    if (reached != Reached::kConnected) {
      ::close(fd);
      fd = -1;
      if (reached == Reached::kSilent) break;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

DisplayAnswer AskXDisplay(const std::string& display, std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return DisplayAnswer::kNone;
  const std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    return DisplayAnswer::kNone;

  Reached reached = Reached::kRefused;
  const int fd = host.empty() || host == "unix" ? ConnectLocal(number, deadline, reached)
                                                : ConnectTcp(host, number, deadline, reached);
  if (fd < 0) return reached == Reached::kSilent ? DisplayAnswer::kSilent : DisplayAnswer::kNone;

  // The connection's set-up, least significant byte first, protocol 11.0 without
  // authorization: any server answers it at once, with its acceptance or its refusal.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  DisplayAnswer answer = DisplayAnswer::kNone;
  size_t sent = 0;
  while (sent < sizeof setup) {
    if (!WaitFor(fd, POLLOUT, deadline)) {
      answer = DisplayAnswer::kSilent;
      break;
    }
    const ssize_t n = ::send(fd, setup + sent, sizeof setup - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  if (sent == sizeof setup) {
    answer = DisplayAnswer::kSilent;
    while (WaitFor(fd, POLLIN, deadline)) {
      unsigned char reply = 0;
      const ssize_t n = ::recv(fd, &reply, 1, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // A first byte of reply, whatever it says, is an answer; a closed connection is none.
      answer = n == 1 ? DisplayAnswer::kAnswers : DisplayAnswer::kNone;
      break;
    }
  }
  ::close(fd);
  return answer;
}

DisplayAnswer AskDisplay(std::chrono::milliseconds bound) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return DisplayAnswer::kAnswers;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return DisplayAnswer::kNone;
  return AskXDisplay(display, bound);
}

}  // namespace flvx
