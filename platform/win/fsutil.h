// Small file-system helpers shared by the platform's stand-ins (not for system code).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat::detail {

// "%XX" (upper-case hex) for "%", control characters and DEL, so that any text stays one
// field of one line in the platform's text files (hives, window records, queued keys).
std::string PercentEscape(std::string_view s);
// The reverse. A "%" not followed by two hex digits makes the text malformed: nullopt when
// `strict`, else that "%" stands for itself.
std::optional<std::string> PercentUnescape(std::string_view s, bool strict = true);

// Replaces `path` with `bytes`: a new file beside it, made exclusively under a name nobody can
// foretell (`<name>.tmp<owner tag>-XXXXXX`, never through a link), is written, then renamed
// over the target, so a reader sees either the old or the new content; what writers of that
// name that are gone left beside it goes first. With `durable` the file and the rename are
// flushed to disk first, so a crash also leaves one or the other (stored data: hives,
// profiles); without it, state that dies with its processes (window records, queued keys)
// skips the flushes. `mode` is the new file's permission (before the umask): what a root
// keeps for its owner (hives, profiles, spool files, window records, queued keys) passes
// kPrivateFile. Returns false (errno set) when any step fails; the target is then untouched.
inline constexpr unsigned kSharedFile = 0644;
inline constexpr unsigned kPrivateFile = 0600;
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         bool durable = true, unsigned mode = kSharedFile);

// Whether `name` is the new file of a WriteFileAtomically whose writer is gone.
bool AbandonedReplacement(std::string_view name);

// A fresh empty file in the temporary folder, named `prefix`, the process id, "-" and six
// random characters, removed when this goes out of scope (and, should the process be killed,
// when the next one of that prefix is made); path() is empty when none could be made.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& prefix);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file this process holds while a call runs, noted in the root for as long as this lives
// (`<root>/asides/<owner tag>-XXXXXX`), so that should the process die, the next
// SweepAbandonedAsides removes it, wherever it is: a file whose name tells no owner (a
// temporary file of a converter), by its device, inode and host path (made once the file is
// there; a file that is not there is not noted); or the files this process makes in `folder`
// under `prefix` + its owner tag (see AsideFile), noted before they are made.
class NotedFile {
 public:
  explicit NotedFile(const std::filesystem::path& file);
  NotedFile(const std::filesystem::path& folder, std::string_view prefix);
  ~NotedFile();
  NotedFile(const NotedFile&) = delete;
  NotedFile& operator=(const NotedFile&) = delete;

 private:
  std::filesystem::path note_;
};

// A new version of `target` written aside: an empty file in the target's folder under a
// hidden name, `prefix` + OwnerTag() + "-" + six random characters + `suffix`, made
// exclusively (never through a link, under a name nobody can foretell), that is renamed over
// the target by Commit once it is complete and checked. Until then the target is untouched;
// a writer that fails (or dies) never leaves half a file under its name. What writers that are
// gone left in that folder under the same prefix is swept first, and the file is noted in the
// root while it is held (see NotedFile), so that a writer killed in a folder nobody writes to
// again leaves nothing there either. path() is empty (errno set) when no file could be made
// there. Unless committed, the file is removed when this goes out of scope.
class AsideFile {
 public:
  AsideFile(const std::filesystem::path& target, std::string_view prefix,
            std::string_view suffix = "");
  ~AsideFile();
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }

  // Flushes the file to disk when it replaces one, gives it the earlier target's permissions
  // (or the usual ones) and renames it over the target. False (errno set) when a step
  // failed: the target is then what it was, and the file is still there to be discarded.
  bool Commit();
  // Removes the file (the target stays as it was).
  void Discard();

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  std::optional<NotedFile> note_;  // while the file is held
};

// Removes the files noted by processes that are gone (see NotedFile) with their notes: only by
// a note of this user's, and only the very file it noted (its device and inode) or a file of
// this user's whose name carries the gone owner's tag (see SweepAbandoned), so that a note
// another user placed, or a name given to another file since, removes nothing.
void SweepAbandonedAsides();

// Opens for reading and writing a file that several processes share by its name, made when
// missing: never through a symbolic link. A file written into (a counter, a window record,
// kWritten) must be a regular file of this user's with one name; a lock file, only locked
// (kLocked), may be another user's who takes turns with us. Anything else found under the
// name (placed there by someone else: a link, a pipe, another user's file to be written into)
// is removed first and the file made anew exclusively. The descriptor (close-on-exec), or -1
// with errno set.
enum class SharedUse { kWritten, kLocked };
int OpenSharedFile(const std::filesystem::path& file, SharedUse use = SharedUse::kWritten);

// A folder that only its owner may enter (the root's own folders, a private folder): made
// when missing (with its parents), and set back to owner-only when it is this user's. False
// when it cannot be made.
bool PrivateFolder(const std::filesystem::path& folder);

// This process as the owner of what it leaves on disk: its id and its start time, so that a
// later process that gets the same id is not taken for it ("<pid>.<start>").
std::string OwnerTag();

// Whether the process an owner tag ("<pid>.<start>", or a bare "<pid>") names still runs; a
// text that is no tag counts as alive (not ours to judge).
bool OwnerAlive(std::string_view tag);

// Removes the entries of `folder` named `prefix` + an owner tag (or a bare process id) + "-"
// + anything whose owner is gone (what a killed caller left: private folders, partial files,
// pipes); `before` sees each one first. Nothing else is touched: nothing of a process that
// still runs, and nothing another user made (a link is removed, never followed).
void SweepAbandoned(const std::filesystem::path& folder, std::string_view prefix,
                    const std::function<void(const std::filesystem::path&)>& before = nullptr);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Whether the file system holding `folder` has no room left for this process: no file can be
// made there (no free inode), or less is free than a file of a page or two needs (root may
// use the blocks a file system keeps back for it, any other user may not). False when that
// cannot be told.
bool NoRoomLeft(const std::filesystem::path& folder);

// Takes a flock (LOCK_EX or LOCK_SH) on `fd` within the bound of the platform's short locks
// (the window station, the hives): held only while a file is read or written, so a holder
// that does not let go within it (a stopped process) makes the caller fail instead of hang.
// Real time, not the platform clock: no pause of the system is involved. False on time-out.
bool FlockWithinBound(int fd, int operation);
// The bound, 30 s unless set (tests shorten it).
std::chrono::milliseconds ShortLockBound();
void SetShortLockBound(std::chrono::milliseconds bound);

}  // namespace plat::detail
