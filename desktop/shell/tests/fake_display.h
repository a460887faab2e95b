// A display server of the test's own, for the display check and the program's unattended
// runs: on 127.0.0.1 (TCP) or in the abstract namespace (nothing in /tmp).
#pragma once

#include <string>
#include <thread>

namespace flvx::testing {

// What a server does with a connection it takes.
enum class Reply { kNone, kAnswer, kClose };

// A listening socket for display number N: TCP port 6000 + N on 127.0.0.1, or the local
// socket's name in the abstract namespace. The first free number from 60 on is taken. Unless
// it keeps silent (kNone: it takes connections and never answers), one connection is taken
// and served on a thread: kAnswer answers the connection's set-up with a refusal, kClose
// closes it.
class FakeDisplay {
 public:
  FakeDisplay(bool tcp, Reply reply);
  ~FakeDisplay();
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;
  // Stops listening: the number then names a display where nothing listens.
  void Close();
  // "127.0.0.1:N" or ":N"; empty when no number was free.
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
  std::thread server_;
};

}  // namespace flvx::testing
