#include "win/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "win/clock.h"
#include "win/fsutil.h"

namespace plat {

FileLock::FileLock(const std::filesystem::path& file, std::chrono::milliseconds bound) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, detail::kPrivateFile);
  if (fd < 0) return;
  const TimePoint deadline = Now() + bound;
  uint32_t pause = 10;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (Now() >= deadline) break;
    Sleep(pause);
    pause = std::min<uint32_t>(pause * 2, 200);
  }
  ::close(fd);
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace plat
