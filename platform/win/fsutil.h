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

// Replaces `path` with `bytes`: a temporary file beside it is written, then renamed over the
// target, so a reader sees either the old or the new content. With `durable` the file and
// the rename are flushed to disk first, so a crash also leaves one or the other (stored
// data: hives, profiles); without it, state that dies with its processes (window records,
// queued keys) skips the flushes. `mode` is the new file's permission (before the umask):
// files that may hold what a user typed (window records, queued keys) pass kPrivateFile.
// Returns false (errno set) when any step fails; the target is then untouched.
inline constexpr unsigned kSharedFile = 0644;
inline constexpr unsigned kPrivateFile = 0600;
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         bool durable = true, unsigned mode = kSharedFile);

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

// A new version of `target` written aside: an empty file in the target's folder under a
// hidden name, `prefix` + OwnerTag() + "-" + six random characters + `suffix`, that is
// renamed over the target by Commit once it is complete and checked. Until then the target
// is untouched; a writer that fails (or dies) never leaves half a file under its name. What
// writers that are gone left in that folder under the same prefix is swept first. path() is
// empty (errno set) when no file could be made there. Unless committed, the file is removed
// when this goes out of scope. With `sameName` the name is `prefix` + "aside" + `suffix`:
// every writer names the file it writes aside for the target alike (for a job that is told
// the name by another program, which may still hold the name an earlier call gave it, even
// one of a writer that died); such a file is taken over by the next writer of the target.
// Its name cannot tell its owner, so the owner notes it in the root for as long as it holds
// it (`<root>/asides/<owner tag>-XXXXXX`, the file's host path), and every such writer first
// removes the files that writers which are gone noted and no live writer holds
// (SweepAbandonedAsides): a target whose name is not used again keeps no leftover.
class AsideFile {
 public:
  AsideFile(const std::filesystem::path& target, std::string_view prefix,
            std::string_view suffix = "", bool sameName = false);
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
  void Forget();  // drops the note of a same-name file

  std::filesystem::path target_;
  std::filesystem::path path_;
  std::filesystem::path note_;  // the root's note of a same-name file, while it is held
};

// Removes the same-name aside files (see AsideFile) of writers that are gone, of any target
// of the current root, with their notes; files a live writer took over stay.
void SweepAbandonedAsides();

// This process as the owner of what it leaves on disk: its id and its start time, so that a
// later process that gets the same id is not taken for it ("<pid>.<start>").
std::string OwnerTag();

// Whether the process an owner tag ("<pid>.<start>", or a bare "<pid>") names still runs; a
// text that is no tag counts as alive (not ours to judge).
bool OwnerAlive(std::string_view tag);

// Removes the entries of `folder` named `prefix` + an owner tag (or a bare process id) + "-"
// + anything whose owner is gone (what a killed caller left: private folders, partial files,
// pipes); `before` sees each one first. Nothing else is touched, and nothing of a process that
// still runs.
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
