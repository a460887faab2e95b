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
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + ".tmp";
  SweepAbandoned(folder, prefix);
  std::string tmp = (folder / (prefix + OwnerTag() + "-XXXXXX")).string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode) & ~mask) == 0 && WriteAll(fd, bytes) &&
            (!durable || ::fsync(fd) == 0);
  int saved = errno;
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
    if (!durable) return true;
    // Make the rename itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool AbandonedReplacement(std::string_view name) {
  const size_t tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos) return false;
  const size_t dash = name.find('-', tmp);
  return dash != std::string_view::npos && !OwnerAlive(name.substr(tmp + 4, dash - tmp - 4));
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
    // Only what this user made: a name another user placed in a shared folder is theirs.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (before) before(it->path());
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}

namespace {

// The notes of files held for a call: `<root>/asides/<owner tag>-XXXXXX`. One names a file
// ("file <device> <inode>" and, on the next line, its host path); another a folder and the
// prefix of the names its owner makes there ("made" and, on the next line, the host path of
// the folder with the prefix).
std::filesystem::path AsideNotes() {
  return Root() / "asides";
}

struct Noted {
  bool file = false;
  std::string identity;  // of a file: device, inode and change time
  std::string path;
};

// What tells a file from one that took its name and inode since.
std::string IdentityOf(const struct stat& st) {
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// What a note says, when the note is one of this user's and well formed.
std::optional<Noted> ReadNote(const std::filesystem::path& note) {
  const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_size < 65536) {
    text.resize(static_cast<size_t>(st.st_size));
    if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) text.clear();
  }
  ::close(fd);
  // Two lines: what the note is ("made", or "file" and the identity), then a host path.
  const size_t end = text.find('\n');
  if (end == std::string::npos || !text.ends_with("\n")) return std::nullopt;
  const std::string first = text.substr(0, end);
  Noted noted;
  noted.path = text.substr(end + 1, text.size() - end - 2);
  noted.file = first.starts_with("file ");
  if (noted.file) noted.identity = first.substr(5);
  if ((!noted.file && first != "made") || noted.path.empty() ||
      noted.path.find('\n') != std::string::npos)
    return std::nullopt;
  return noted;
}

// A note of this process saying `what` about `path`; "" when none could be made.
std::filesystem::path WriteNote(const std::string& what, const std::filesystem::path& path) {
  std::error_code ec;
  const std::string host = std::filesystem::absolute(path, ec).string();
  if (ec || host.find('\n') != std::string::npos || !PrivateFolder(AsideNotes())) return {};
  std::string note = (AsideNotes() / (OwnerTag() + "-XXXXXX")).string();
  const int fd = ::mkostemp(note.data(), O_CLOEXEC);
  if (fd < 0) return {};
  const bool written = WriteAll(fd, what + "\n" + host + "\n");
  ::close(fd);
  if (written) return note;
  ::unlink(note.c_str());
  return {};
}

}  // namespace

NotedFile::NotedFile(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  note_ = WriteNote("file " + IdentityOf(st), file);
}

NotedFile::NotedFile(const std::filesystem::path& folder, std::string_view prefix) {
  note_ = WriteNote("made", folder / prefix);
}

NotedFile::~NotedFile() {
  if (!note_.empty()) ::unlink(note_.c_str());
}

void SweepAbandonedAsides() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(AsideNotes(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dash = name.find('-');
    if (name.starts_with(".") || dash == std::string::npos) continue;
    if (OwnerAlive(std::string_view(name).substr(0, dash))) continue;
    struct stat noteStat {};
    if (::lstat(it->path().c_str(), &noteStat) != 0 || noteStat.st_uid != ::geteuid()) continue;
    if (const std::optional<Noted> noted = ReadNote(it->path())) {
      const std::filesystem::path path = noted->path;
      struct stat st {};
      if (!noted->file)
        SweepAbandoned(path.parent_path(), path.filename().string());
      else if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               IdentityOf(st) == noted->identity)
        ::unlink(path.c_str());
    }
    ::unlink(it->path().c_str());
  }
}

AsideFile::AsideFile(const std::filesystem::path& target, std::string_view prefix,
                     std::string_view suffix)
    : target_(target) {
  const std::filesystem::path folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  SweepAbandoned(folder, prefix);
  SweepAbandonedAsides();
  // Noted before it is made, so that whenever this process dies, its file goes.
  note_.emplace(folder, prefix);
  std::string pattern = (folder / (std::string(prefix) + OwnerTag() + "-XXXXXX")).string();
  pattern += suffix;
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    const int saved = errno;
    note_.reset();
    errno = saved;
    return;
  }
  ::close(fd);
  path_ = pattern;
}

AsideFile::~AsideFile() {
  Discard();
}

void AsideFile::Discard() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
  note_.reset();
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
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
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
  note_.reset();
  return true;
}

int OpenSharedFile(const std::filesystem::path& file, SharedUse use) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (attempt > 0 ? O_EXCL : 0);
    const int fd = ::open(file.c_str(), flags, kPrivateFile);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
          (use == SharedUse::kLocked || (st.st_uid == ::geteuid() && st.st_nlink == 1)))
        return fd;
      ::close(fd);
      // A lock file of another user is theirs to remove (they may take turns with us).
      if (use == SharedUse::kLocked && S_ISREG(st.st_mode)) {
        errno = EACCES;
        return -1;
      }
    } else if (errno != ELOOP && errno != EEXIST && errno != EISDIR && errno != ENXIO) {
      return -1;
    }
    // Not the file we share: what someone else placed under the name goes (unlinking takes
    // the name, never what a link leads to).
    if (attempt == 0 && ::unlink(file.c_str()) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool PrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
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
