// Locks that several processes of one root share: flock on a file, taken within a bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace plat {

// Holds an exclusive flock on `file` (made when missing, only its owner may read it, never
// through a link: see detail::OpenSharedFile) for its lifetime; the lock goes with the
// process when it dies. The wait polls on the platform clock and gives up after `bound`
// (zero: one try); held() then says false. Not inherited by programs the holder starts.
class FileLock {
 public:
  FileLock(const std::filesystem::path& file, std::chrono::milliseconds bound);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A turn on one file, chosen by the file itself (its device and inode), not by how a caller
// spells it: calls that change one file take turns whatever path each names it by (another
// case, "..", a link, a bind mount), and calls on different files never wait for each other.
// The lock is a file of `folder` named `prefix` + "<device>-<inode>.lock" (see FileLock),
// which its holder removes when it is done, so that locks do not pile up; a waiter that then
// holds a lock whose file has gone, or whose file has become another one meanwhile (replaced
// by the holder), starts again on what the name is now. The wait polls on the platform clock
// within `bound`. held() is false when the file is not there (nothing to take turns on) or its
// turn did not come within the bound; timedOut() tells the second.
class FileTurn {
 public:
  FileTurn(const std::filesystem::path& file, const std::filesystem::path& folder,
           const std::string& prefix, std::chrono::milliseconds bound);
  ~FileTurn();
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;
  bool held() const { return fd_ >= 0; }
  bool timedOut() const { return timedOut_; }
  // The lock file while it is held.
  const std::filesystem::path& lockFile() const { return lock_; }

 private:
  int fd_ = -1;
  bool timedOut_ = false;
  std::filesystem::path lock_;
};

}  // namespace plat
