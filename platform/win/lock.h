// A lock that several processes of one root share: flock on a file, taken within a bound.
#pragma once

#include <chrono>
#include <filesystem>

namespace plat {

// Holds an exclusive flock on `file` (made when missing, only its owner may read it) for its
// lifetime; the lock goes with the process when it dies. The wait polls on the platform
// clock and gives up after `bound` (zero: one try); held() then says false. Not inherited
// by programs the holder starts.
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

}  // namespace plat
