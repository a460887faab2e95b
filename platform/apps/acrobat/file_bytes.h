// The bytes of a file read piece by piece, from memory or from the file itself: the update
// appended to a file copies them, the page count reads the objects it needs from them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace plat::acrobat {

class FileBytes {
 public:
  virtual ~FileBytes() = default;
  virtual uint64_t Size() const = 0;
  // Up to `length` bytes from `offset` into `out`; fewer only at the end, or where the file
  // is shorter now than it was. Throws when the bytes cannot be read.
  virtual size_t Read(uint64_t offset, char* out, size_t length) const = 0;
};

// Bytes held in memory.
class BytesInMemory : public FileBytes {
 public:
  explicit BytesInMemory(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t Read(uint64_t offset, char* out, size_t length) const override;

 private:
  std::string_view bytes_;
};

// A file held open for reading, closed with this object: its bytes as long as it was when
// opened, each read where it is asked for (never mapped: another program that rewrites the
// file meanwhile makes a read give other bytes or fewer, never a fault in this process).
// While it is held, the file may be deleted or another renamed over its name: what is read is
// still the file opened.
class BytesOnDisk : public FileBytes {
 public:
  // nullptr when the file cannot be opened (errno says why).
  static std::unique_ptr<BytesOnDisk> Open(const std::filesystem::path& file);
  ~BytesOnDisk() override;
  BytesOnDisk(const BytesOnDisk&) = delete;
  BytesOnDisk& operator=(const BytesOnDisk&) = delete;

  // What the file was when opened (its device, inode, size and times).
  const struct stat& opened() const { return opened_; }
  uint64_t Size() const override { return uint64_t(opened_.st_size); }
  size_t Read(uint64_t offset, char* out, size_t length) const override;

  // A copy of its bytes made now and held open under no name in the first of `folders` where
  // one can be made: what another program does to the file afterwards does not reach it, and
  // it goes when it is closed, or with the process, leaving nothing behind. (In the file's own
  // folder, a filesystem that shares blocks between files copies nothing.) A file cut short
  // while it is copied gives a shorter copy. nullptr when none could be made.
  std::unique_ptr<BytesOnDisk> Copy(std::span<const std::filesystem::path> folders) const;

 private:
  BytesOnDisk(int fd, const struct stat& opened) : fd_(fd), opened_(opened) {}
  int fd_;
  struct stat opened_;
};

}  // namespace plat::acrobat
