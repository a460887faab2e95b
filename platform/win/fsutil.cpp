#include "win/fsutil.h"

#include "win/helpers.h"
#include "win/root.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

namespace plat::detail {

std::string PercentEscape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '%') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> PercentUnescape(std::string_view s, bool strict) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size()) {
      hi = HexDigit(s[i + 1]);
      lo = HexDigit(s[i + 2]);
    }
    if (s[i] != '%') {
      out += s[i];
    } else if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (strict) {
      return std::nullopt;
    } else {
      out += s[i];
    }
  }
  return out;
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool durable,
                         unsigned mode) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && (!durable || ::fsync(fd) == 0);
  int saved = errno;
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
    if (!durable) return true;
    // Make the rename itself durable.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }
  if (ok) saved = errno;
  ::unlink(tmp.c_str());
  errno = saved;
  return false;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

TemporaryFile::TemporaryFile(const std::string& prefix) {
  // Named after this process, so that the file of a caller that was killed goes with the
  // next one made.
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  SweepAbandoned(folder, prefix);
  std::string pattern = (folder / (prefix + OwnerTag() + "-XXXXXX")).string();
  int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    close(fd);
    path_ = pattern;
  }
}

TemporaryFile::~TemporaryFile() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove(path_, ec);
}

namespace {

// The start time of a process as it appears in an owner tag; "" when there is no such process
// or it is a zombie.
std::string StartTime(pid_t pid) {
  const uint64_t ticks = ProcessStartTicks(pid);
  return ticks == 0 ? "" : std::to_string(ticks);
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

std::atomic<int64_t>& ShortLockBoundMs() {
  static std::atomic<int64_t> ms{30000};
  return ms;
}

}  // namespace

bool OwnerAlive(std::string_view tag) {
  const size_t dot = tag.find('.');
  const std::string_view pidText = tag.substr(0, dot);
  if (!AllDigits(pidText) || pidText.size() > 9) return true;  // not a tag: not ours to judge
  const auto pid = static_cast<pid_t>(std::stol(std::string(pidText)));
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return false;
  const std::string start = StartTime(pid);
  if (start.empty()) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view wanted = tag.substr(dot + 1);
  return !AllDigits(wanted) || wanted == start;
}

std::string OwnerTag() {
  // Worked out on every call: a child made by fork has an id of its own.
  return std::to_string(::getpid()) + "." + StartTime(::getpid());
}

void SweepAbandoned(const std::filesystem::path& folder, std::string_view prefix,
                    const std::function<void(const std::filesystem::path&)>& before) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos) continue;
    if (OwnerAlive(std::string_view(name).substr(prefix.size(), dash - prefix.size()))) continue;
    if (before) before(it->path());
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}

namespace {

// The notes of same-name aside files: `<root>/asides/<owner tag>-XXXXXX`, each holding the
// host path of the file its owner holds. Notes are made and judged under a lock on
// `<root>/asides/.lock`, so that a sweep never takes a file that a live writer has just
// noted.
std::filesystem::path AsideNotes() {
  return Root() / "asides";
}

class AsideNotesLock {
 public:
  AsideNotesLock() {
    std::error_code ec;
    std::filesystem::create_directories(AsideNotes(), ec);
    fd_ = ::open((AsideNotes() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFile);
    if (fd_ >= 0 && !FlockWithinBound(fd_, LOCK_EX)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~AsideNotesLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  AsideNotesLock(const AsideNotesLock&) = delete;
  AsideNotesLock& operator=(const AsideNotesLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// With the notes' lock held.
void SweepNotes() {
  std::set<std::string> held;
  std::vector<std::pair<std::filesystem::path, std::string>> abandoned;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(AsideNotes(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dash = name.find('-');
    if (name.starts_with(".") || dash == std::string::npos) continue;
    const std::string file = ReadWholeFile(it->path()).value_or("");
    if (OwnerAlive(std::string_view(name).substr(0, dash)))
      held.insert(file);
    else
      abandoned.emplace_back(it->path(), file);
  }
  for (const auto& [note, file] : abandoned) {
    if (!file.empty() && !held.contains(file)) ::unlink(file.c_str());
    ::unlink(note.c_str());
  }
}

}  // namespace

void SweepAbandonedAsides() {
  std::error_code ec;
  if (!std::filesystem::is_directory(AsideNotes(), ec)) return;
  const AsideNotesLock lock;
  if (lock.held()) SweepNotes();
}

AsideFile::AsideFile(const std::filesystem::path& target, std::string_view prefix,
                     std::string_view suffix, bool sameName)
    : target_(target) {
  const std::filesystem::path folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  SweepAbandoned(folder, prefix);
  std::string pattern =
      (folder / (std::string(prefix) + (sameName ? "aside" : OwnerTag() + "-XXXXXX"))).string();
  pattern += suffix;
  if (sameName) {
    // Noted before it is made, so that no sweep takes it; what writers that are gone noted
    // goes first.
    const AsideNotesLock lock;
    if (lock.held()) {
      SweepNotes();
      std::string note = (AsideNotes() / (OwnerTag() + "-XXXXXX")).string();
      const int noteFd = ::mkostemp(note.data(), O_CLOEXEC);
      if (noteFd >= 0) {
        std::error_code ec;
        const std::string host = std::filesystem::absolute(pattern, ec).string();
        if (WriteAll(noteFd, host)) note_ = note;
        ::close(noteFd);
        if (note_.empty()) ::unlink(note.c_str());
      }
    }
  }
  const int fd = sameName ? ::open(pattern.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                          : ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    const int saved = errno;
    Forget();
    errno = saved;
    return;
  }
  ::close(fd);
  path_ = pattern;
}

AsideFile::~AsideFile() {
  Discard();
}

void AsideFile::Forget() {
  if (note_.empty()) return;
  ::unlink(note_.c_str());
  note_.clear();
}

void AsideFile::Discard() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
  Forget();
}

bool AsideFile::Commit() {
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat old {};
  const bool replacing = ::stat(target_.c_str(), &old) == 0;
  mode_t mode = old.st_mode & 07777;
  if (!replacing) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // Replacing a file, the new one is on disk before the old one goes.
  bool ok = ::fchmod(fd, mode) == 0 && (!replacing || ::fsync(fd) == 0);
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(path_.c_str(), target_.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    errno = saved;
    return false;
  }
  path_.clear();
  Forget();
  return true;
}

std::chrono::milliseconds ShortLockBound() {
  return std::chrono::milliseconds(ShortLockBoundMs().load());
}

bool NoRoomLeft(const std::filesystem::path& folder) {
  // Less than this is no room for a result of any member (a page of a PDF takes more).
  constexpr unsigned long long kLeastRoom = 64 * 1024;
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return false;
  const bool root = ::geteuid() == 0;
  const unsigned long long blocks = root ? fs.f_bfree : fs.f_bavail;
  const unsigned long long inodes = root ? fs.f_ffree : fs.f_favail;
  return blocks * fs.f_frsize < kLeastRoom || (fs.f_files > 0 && inodes == 0);
}

void SetShortLockBound(std::chrono::milliseconds bound) {
  ShortLockBoundMs() = bound.count();
}

bool FlockWithinBound(int fd, int operation) {
  if (::flock(fd, operation | LOCK_NB) == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + ShortLockBound();
  long pause = 100000;  // 0.1 ms, doubling up to 10 ms
  for (;;) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    timespec ts{0, pause};
    ::nanosleep(&ts, nullptr);
    pause = std::min(pause * 2, 10000000L);
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
  }
}

}  // namespace plat::detail
