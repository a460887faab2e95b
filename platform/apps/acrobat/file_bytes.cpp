/*
 * Serves byte ranges from memory or from an open descriptor, and copies an open file into an
 * unnamed one. Open and Copy each end by giving a descriptor and its fstat result to a
 * BytesOnDisk, which closes it later; the size recorded there bounds its reads. Copy tries the
 * folders in turn, leaving the kernel's copy for Read and WriteAt where the kernel cannot do it.
 */
#include "file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat::acrobat {

size_t BytesInMemory::Read(uint64_t offset, char* out, size_t length) const {
  // Also keeps the subtraction below from wrapping round. With 10 bytes held, offset 8 and length
  // 5 give 2 bytes, offset 10 gives 0.
  if (offset >= bytes_.size()) return 0;
  const size_t n = std::min<uint64_t>(length, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

std::unique_ptr<BytesOnDisk> BytesOnDisk::Open(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    const int error = errno;
    ::close(fd);
    // close() may set errno itself, so the earlier value is put back.
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<BytesOnDisk>(new BytesOnDisk(fd, opened));
}

BytesOnDisk::~BytesOnDisk() {
  ::close(fd_);
}

size_t BytesOnDisk::Read(uint64_t offset, char* out, size_t length) const {
  const uint64_t size = Size();
  if (offset >= size) return 0;
  length = std::min<uint64_t>(length, size - offset);
  size_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's own position alone, so reads do not depend on their order; it
    // may return less than asked, hence the loop.
    const ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error(std::string("cannot read the file: ") + std::strerror(errno));
    if (n == 0) break;
    done += size_t(n);
  }
  return done;
}

namespace {

// All of `bytes` to `fd` at `offset`.
bool WriteAt(int fd, const char* bytes, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, bytes, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (n <= 0) return false;
    bytes += n;
    length -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<BytesOnDisk> BytesOnDisk::Copy(
    std::span<const std::filesystem::path> folders) const {
  for (const std::filesystem::path& folder : folders) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // In the kernel where it can (sharing blocks where the filesystem does), else a piece at a
    // time through a buffer of its own.
    bool copied = true;
    loff_t in = 0, out = 0;
    while (uint64_t(in) < Size()) {
      // Advances `in` and `out` together by what was copied, so the fallback below can resume at
      // `in` for both files.
      const ssize_t n = ::copy_file_range(fd_, &in, fd, &out, size_t(Size() - uint64_t(in)), 0);
      if (n > 0) continue;
      if (n == 0) break;  // the file ends here now
      if (errno == EINTR) continue;
      // These errors mean the kernel cannot copy between this pair of files; others, a full disk
      // for instance, give up on this folder.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        copied = false;
        break;
      }
      std::vector<char> piece(size_t(1) << 16);
      try {
        while (copied && uint64_t(in) < Size()) {
          const size_t n = Read(uint64_t(in), piece.data(), piece.size());
          if (n == 0) break;
          copied = WriteAt(fd, piece.data(), n, uint64_t(in));
          in += loff_t(n);
        }
      } catch (const std::runtime_error&) {
        copied = false;
      }
      break;
    }
    // Measured after copying, so that the copy's Size() is what was really written.
    struct stat made {};
    if (copied && ::fstat(fd, &made) == 0)
      return std::unique_ptr<BytesOnDisk>(new BytesOnDisk(fd, made));
    ::close(fd);
  }
  return nullptr;
}

}  // namespace plat::acrobat
