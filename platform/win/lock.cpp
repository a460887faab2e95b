#include "win/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "win/clock.h"
#include "win/fsutil.h"

namespace plat {

namespace {

// Takes an exclusive flock on `fd`, polling on the platform clock until `deadline`.
bool FlockBy(int fd, const TimePoint& deadline) {
  uint32_t pause = 10;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Now() >= deadline) return false;
    Sleep(pause);
    pause = std::min<uint32_t>(pause * 2, 200);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& file, std::chrono::milliseconds bound) {
  const int fd = detail::OpenSharedFile(file, detail::SharedUse::kLocked);
  if (fd < 0) return;
  if (FlockBy(fd, Now() + bound)) {
    fd_ = fd;
    return;
  }
  ::close(fd);
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

FileTurn::FileTurn(const std::filesystem::path& file, const std::filesystem::path& folder,
                   const std::string& prefix, std::chrono::milliseconds bound) {
  const TimePoint deadline = Now() + bound;
  for (;;) {
    struct stat wanted {};
    if (::stat(file.c_str(), &wanted) != 0) return;
    const std::filesystem::path lock = folder / (prefix + std::to_string(wanted.st_dev) + "-" +
                                                 std::to_string(wanted.st_ino) + ".lock");
    const int fd = detail::OpenSharedFile(lock, detail::SharedUse::kLocked);
    if (fd < 0) return;
    if (!FlockBy(fd, deadline)) {
      timedOut_ = Now() >= deadline;
      ::close(fd);
      return;
    }
    // Held: the lock must still be the file of its name (a holder before removes it when
    // done), and the file still the one it was chosen for (a holder before may have
    // replaced it).
    struct stat held {
    }, named{}, now{};
    const bool lockStands =
        ::fstat(fd, &held) == 0 && ::lstat(lock.c_str(), &named) == 0 && SameFile(held, named);
    const bool fileStands = ::stat(file.c_str(), &now) == 0 && SameFile(now, wanted);
    if (lockStands && fileStands) {
      fd_ = fd;
      lock_ = lock;
      return;
    }
    if (lockStands) ::unlink(lock.c_str());
    ::close(fd);
    if (Now() >= deadline) {
      timedOut_ = true;
      return;
    }
  }
}

FileTurn::~FileTurn() {
  if (fd_ < 0) return;
  // Removed while still held, so that nobody takes a turn on a lock that is going.
  ::unlink(lock_.c_str());
  ::close(fd_);
}

}  // namespace plat
