#include "write_contract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "automation/error.h"
#include "automation/text.h"
#include "library_error.h"
#include "pdf_fingerprint.h"
#include "print/postscript.h"
#include "win/files.h"
#include "win/fsutil.h"
#include "win/lock.h"
#include "win/path.h"
#include "win/root.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The second name of the earlier target: this prefix, its holder's owner tag, "-XXXXXX".
constexpr char kKeepPrefix[] = ".flvx-keep-";

// The dialect's "Bad file name or number".
constexpr int32_t kErrBadFileName = 52;

// The folder of a path as the caller spelled it ("" for a bare name).
std::string FolderAsSpelled(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return "";
  return path.substr(0, cut == 0 || (cut == 2 && path[1] == ':') ? cut + 1 : cut);
}

std::optional<fs::path> Host(const std::string& path) {
  try {
    if (path.empty()) return std::nullopt;
    return plat::ResolvePath(path);
  } catch (...) {
    return std::nullopt;
  }
}

// What identifies the file under a name at one moment; nullopt when there is none.
struct Identity {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
  bool operator==(const Identity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

std::optional<Identity> IdentityOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Read-only as the system sees a file: no write permission for anyone, or none for us.
bool ReadOnly(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  return (st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0;
}

// What a source is when it is no file ("" for a file, or nothing there): a folder, a named
// pipe (whose reader would wait for a writer for ever), a device.
std::string NotAFile(const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "no file";
}

// Unreadable as the system sees a file: no read permission for anyone, or none for us.
bool Unreadable(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & 0444) == 0) return true;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

[[noreturn]] void RaiseNumbered(int32_t number, const std::string& why) {
  throw plat::AutomationError(number, kLibraryTitle, plat::ErrorText(number) + ": " + why);
}

// Whether a source the member cannot do without is missing: its own missing-file error then
// comes first, before anything else.
bool RequiredSourceMissing(const WriteCall& call) {
  for (const std::string& source : call.required) {
    const std::optional<fs::path> host = Host(source);
    std::error_code ec;
    if (!host || !fs::exists(*host, ec)) return true;
  }
  return false;
}

// The checks of every source, before anything is switched, started or touched.
void CheckSources(const WriteCall& call) {
  for (const std::string& source : call.sources) {
    const std::optional<fs::path> host = Host(source);
    if (!host) continue;
    if (const std::string what = NotAFile(*host); !what.empty())
      RaiseNumbered(plat::kErrPathFileAccess,
                    "the source " + source + " is " + what + ", not a file.");
    if (Unreadable(*host))
      RaiseNumbered(plat::kErrPermissionDenied, "the file " + source + " cannot be read.");
  }
}

// Everything that can be told before the work starts.
void Preflight(const WriteCall& call, const fs::path& target) {
  // A name no file may hold is refused before anything is written anywhere (on the host's own
  // file system only the control characters count).
  if (plat::HasInvalidNameCharacters(call.target, false, plat::OnHostFileSystem(call.target)))
    RaiseNumbered(kErrBadFileName, "the target " + call.target +
                                       " holds a character that no file name may hold (< > | \" "
                                       "* ? or a control character).");
  for (const std::string& source : call.sources) {
    if (call.inPlace) break;
    RequireTargetOtherThan(call.target, target, source);
  }
  CheckSources(call);
  std::error_code ec;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string spelled = FolderAsSpelled(call.target);
  if (!fs::is_directory(folder, ec))
    RaiseNumbered(plat::kErrPathNotFound, "the folder " + (spelled.empty() ? "." : spelled) +
                                              " of " + call.target + " does not exist.");
  if (fs::is_directory(target, ec))
    RaiseLibraryError("The target " + call.target + " is a folder.");
  const bool exists = fs::exists(target, ec);
  if (exists && ReadOnly(target)) RaiseLibraryError("The target " + call.target + " is read-only.");
  // A new version is written beside the target and renamed over it: the folder must take a
  // new file (a read-only mount, a folder without write permission).
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    RaiseNumbered(plat::kErrPathFileAccess, "the folder " + (spelled.empty() ? "." : spelled) +
                                                " of " + call.target + " cannot be written to.");
}

// A member that changes a file in place reads it and writes it whole: two such calls on one
// file at once would each write what it read, and one change would be lost while both were
// told they succeeded. They take turns on the file: a lock of the root per file (by its host
// path, symbolic links followed; one of kTurnLocks files, so that they do not pile up), held
// for the whole call and waited for within [corvane] file_wait_s.
constexpr size_t kTurnLocks = 64;

std::unique_ptr<plat::FileLock> TakeTurnOn(const WriteCall& call, const fs::path& file) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(file, ec);
  if (ec) key = file;
  const fs::path folder = plat::Root() / "locks";
  fs::create_directories(folder, ec);
  // A root whose lock folder cannot be written takes no turns (its own error comes later).
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return nullptr;
  // The same number in every process (FNV-1a of the host path).
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : key.string())
    hash = (hash ^ c) * 1099511628211ull;
  const fs::path lockFile = folder / ("in-place-" + std::to_string(hash % kTurnLocks) + ".lock");
  const double seconds = plat::Val(plat::RootSetting("corvane", "file_wait_s", ""));
  const auto bound =
      std::chrono::milliseconds(static_cast<int64_t>((seconds > 0 ? seconds : 600) * 1000));
  auto lock = std::make_unique<plat::FileLock>(lockFile, bound);
  if (!lock->held())
    RaiseLibraryError("The file " + call.target +
                      " is being changed by another call; it was not free within " +
                      std::to_string(bound.count() / 1000) + " seconds.");
  return lock;
}

std::string WhyNotPostScript(const std::string& file) {
  const std::optional<std::string> bytes = plat::detail::ReadWholeFile(file);
  if (!bytes) return "it cannot be read";
  if (!bytes->starts_with("%!")) return "it is not a PostScript program";
  const std::string_view tail =
      std::string_view(*bytes).substr(bytes->size() > 4096 ? bytes->size() - 4096 : 0);
  if (tail.find("%%EOF") == std::string_view::npos) return "the PostScript program is cut short";
  return "";
}

// Whether the description names one of the caller's files or folders.
bool NamesAFile(const std::string& description, const WriteCall& call) {
  if (description.find(call.target) != std::string::npos) return true;
  const std::string folder = FolderAsSpelled(call.target);
  if (!folder.empty() && description.find(folder) != std::string::npos) return true;
  for (const std::string& source : call.sources)
    if (!source.empty() && description.find(source) != std::string::npos) return true;
  return false;
}

// The error a member that failed leaves its caller with. On a disk with no room left that is
// what it says, whatever the engines said on the way (an I/O error, a file cut short, a
// failed job); else the member's own error, naming the target when it named none of the
// caller's files.
plat::AutomationError WhatFailed(const plat::AutomationError& caught, const WriteCall& call,
                                 const fs::path& target, bool hadEarlier) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (plat::detail::NoRoomLeft(folder)) {
    const std::string spelled = FolderAsSpelled(call.target);
    return plat::AutomationError(
        plat::kErrDiskFull, kLibraryTitle,
        plat::ErrorText(plat::kErrDiskFull) + ": there is no room left in the folder " +
            (spelled.empty() ? "." : spelled) + " for " + call.target + "; " +
            (call.inPlace ? "the file is as it was."
             : hadEarlier ? "the earlier file is kept."
                          : "nothing was written."));
  }
  std::string description = caught.description();
  if (!NamesAFile(description, call)) {
    if (!description.empty() && description.back() == '.') description.pop_back();
    description += " (" + call.member + " writing " + call.target + ").";
  }
  return plat::AutomationError(caught.number(), kLibraryTitle, description);
}

}  // namespace

void WriteCall::AddSource(const std::string& file, bool isRequired) {
  if (plat::Trim(file).empty()) return;
  sources.push_back(file);
  if (isRequired) required.push_back(file);
}

void WriteCall::AddFolderSources(const std::string& folder, const std::string& pattern) {
  try {
    const std::string prefix = InFolder(folder);
    for (std::string name = plat::Dir(prefix + pattern); !name.empty(); name = plat::Dir())
      if (target.empty() || !SameFile(prefix + name, target)) AddSource(prefix + name, false);
  } catch (...) {
    // A folder or pattern the member cannot search either: its own error says so.
  }
}

void WriteCall::AddSources(const plat::Variant& list) {
  try {
    if (!list.IsArray()) {
      if (list.IsString()) AddSource(list.ToString(), false);
      return;
    }
    const plat::VArray& entries = list.Array();
    for (int64_t i = entries.LBound(); i <= entries.UBound(); ++i) {
      const plat::Variant& entry = entries[static_cast<int32_t>(i)];
      if (entry.IsString()) AddSource(entry.ToString(), false);
    }
  } catch (...) {
    // A list the member cannot walk either: its own error says so.
  }
}

void WriteCall::AddJobOptions(const std::string& file) {
  AddSource(file, false);
  const std::optional<fs::path> host = Host(file);
  if (!host || plat::Trim(file).empty()) return;
  std::error_code ec;
  if (!fs::is_regular_file(*host, ec)) return;
  const std::optional<std::string> text = plat::detail::ReadWholeFile(*host);
  if (!text) return;
  const plat::DistillerSecurity security = plat::DistillerSecurityOf(*text);
  for (const std::string* password : {&security.userPassword, &security.ownerPassword})
    if (!password->empty()) passwords.push_back(*password);
}

void WithSourcesChecked(const WriteCall& call, const std::function<void()>& work) {
  if (!RequiredSourceMissing(call)) CheckSources(call);
  work();
}

std::string WhyNotWhole(const std::string& file, WrittenKind kind,
                        const std::vector<std::string>& passwords) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return "it was not written";
  switch (kind) {
    case WrittenKind::kPdf:
      return WhyNotSoundPdf(file, passwords);
    case WrittenKind::kPostScript:
      return WhyNotPostScript(file);
    case WrittenKind::kText:
    case WrittenKind::kFile:
      return "";
  }
  return "";
}

void WithWriteContract(const WriteCall& call, const std::function<void()>& work) {
  const std::optional<fs::path> resolved = Host(call.target);
  // A target the system cannot place, or an in-place file that is not there, is the
  // member's own error to raise.
  if (!resolved || (call.inPlace && !IdentityOf(*resolved))) return work();
  // A source a member requires and does not find is its error too, before anything else.
  // (A list's entries are not: a member passes over those it does not find, and a list of one
  // that is missing must not cost the earlier target.)
  if (RequiredSourceMissing(call)) return work();
  const fs::path target = *resolved;
  std::unique_ptr<plat::FileLock> turn;
  if (call.inPlace) turn = TakeTurnOn(call, target);
  Preflight(call, target);

  // What a PDF changed in place, or the PDFs merged, hold before the work: what was written
  // must keep it.
  const bool judged = call.kind == WrittenKind::kPdf && (call.inPlace || call.merges);
  PdfFingerprint earlier;
  std::vector<MergedInput> inputs;
  if (judged && call.inPlace) earlier = FingerprintOf(target, call.passwords);
  if (judged && call.merges) {
    for (const std::string& source : call.sources) {
      const std::optional<fs::path> host = Host(source);
      if (!host || !plat::FileExists(source)) continue;
      inputs.push_back({source, FingerprintOf(*host, {})});
      // A PDF whose pages would be lost is refused before anything is touched.
      if (const std::string why = WhyNotMergeable(inputs.back()); !why.empty())
        RaiseLibraryError("Unable to create the PDF file " + call.target + ": " + why + ".");
    }
  }

  // The earlier target held under a second name, so that it can be put back as it was. What
  // callers killed mid call held in this folder goes first, also when there is nothing to
  // hold (making the second name sweeps them too).
  const std::optional<Identity> before = IdentityOf(target);
  std::optional<plat::detail::AsideFile> held;
  if (!before)
    plat::detail::SweepAbandoned(
        target.parent_path().empty() ? fs::path(".") : target.parent_path(), kKeepPrefix);
  if (before) {
    held.emplace(target, kKeepPrefix);
    if (held->path().empty() || ::unlink(held->path().c_str()) != 0)
      RaiseNumbered(
          errno == ENOSPC || errno == EDQUOT ? plat::kErrDiskFull : plat::kErrPathFileAccess,
          "the earlier " + call.target + " cannot be kept while it is replaced (" +
              std::strerror(errno) + ").");
    if (::link(target.c_str(), held->path().c_str()) != 0) {
      // A file system without second names: the members still write aside and rename, and
      // only a result found unsound cannot be undone. A full one refuses.
      if (errno == ENOSPC || errno == EDQUOT)
        RaiseNumbered(plat::kErrDiskFull,
                      "the earlier " + call.target + " cannot be kept while it is replaced.");
      held.reset();
    }
  }

  // The result that was found to lose what went in, while it is the target.
  std::optional<Identity> lossy;

  // Puts the earlier target back (or removes a new one) when the target is gone or what is
  // there now is not sound. A sound file that is not the earlier one stays: it may be the
  // result of another caller writing the same target meanwhile, who was told it succeeded.
  auto restore = [&] {
    const std::optional<Identity> now = IdentityOf(target);
    if (now == before) return;
    if (now && now != lossy && WhyNotWhole(target.string(), call.kind, call.passwords).empty())
      return;
    if (held) {
      ::rename(held->path().c_str(), target.c_str());
    } else if (now) {
      ::unlink(target.c_str());
    }
  };
  try {
    work();
    const std::optional<Identity> after = IdentityOf(target);
    if (after != before) {
      // A PDF that must keep what went in is judged in the one reading that checks it.
      PdfFingerprint written;
      std::string why = judged && after ? WhyNotSoundPdf(target, call.passwords, &written)
                                        : WhyNotWhole(target.string(), call.kind, call.passwords);
      if (why.empty() && judged) {
        why = call.inPlace ? WhatWasLost(earlier, written) : WhatTheMergeLacks(inputs, written);
        if (!why.empty()) lossy = after;
      }
      if (!why.empty())
        RaiseLibraryError("The file " + call.target + " that was written is not sound: " + why +
                          "; " + (before ? "the earlier file is kept." : "it was removed."));
    }
  } catch (...) {
    const plat::AutomationError caught = plat::CurrentError();
    restore();
    throw WhatFailed(caught, call, target, before.has_value());
  }
}

}  // namespace corvane
