/*
 * Turns failures into automation errors that carry the library's title, and guards files and
 * helper processes around a call. The checks on sources and targets throw, so they belong ahead of
 * any write. WithFailurePath ties the rest together: it opens a CallHelpers scope, runs the body
 * and, on failure, cleans up before raising the error again. Process ids passed to
 * CallHelpers::Started gather in one list per thread, which nested scopes share.
 */
#include "library_error.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "automation/text.h"
#include "win/files.h"
#include "win/helpers.h"
#include "win/path.h"
#include "win/shell.h"

namespace corvane {

void RaiseLibraryError(const std::string& description) {
  throw plat::AutomationError(kLibraryError, kLibraryTitle, description);
}

void RaiseMissingFile(const std::string& path) {
  RaiseLibraryError("File " + path + " does not exist.");
}

void RequireFile(const std::string& path) {
  if (!plat::FileExists(path)) RaiseMissingFile(path);
}

namespace {

bool SameHostFile(const std::filesystem::path& x, const std::filesystem::path& y) {
  // Comparing the normalized paths needs no file on disk, so a target that does not exist yet can
  // still match.
  if (x.lexically_normal() == y.lexically_normal()) return true;
  std::error_code ec;
  // With `ec`, a file that cannot be examined gives false instead of an exception.
  return std::filesystem::equivalent(x, y, ec);
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  return SameHostFile(plat::ResolvePath(a), plat::ResolvePath(b));
}

void RequireTargetOtherThan(const std::string& target, const std::string& source) {
  RequireTargetOtherThan(target, plat::ResolvePath(target), source);
}

void RequireTargetOtherThan(const std::string& target, const std::filesystem::path& host,
                            const std::string& source) {
  if (SameHostFile(host, plat::ResolvePath(source)))
    RaiseLibraryError("The target " + target + " is its own source " + source +
                      ": it would be destroyed.");
}

void RaiseNoFileBeside(const std::string& target) {
  // errno must still hold the failed file operation's value, so callers do nothing in between that
  // could change it.
  const int32_t number =
      errno == ENOENT || errno == ENOTDIR ? plat::kErrPathNotFound : plat::kErrPermissionDenied;
  const size_t cut = target.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? "." : target.substr(0, cut);
  throw plat::AutomationError(number, kLibraryTitle,
                              plat::ErrorText(number) + ": no file can be written in the folder " +
                                  folder + " for " + target + ".");
}

void RaiseNotBuilt(const std::string& member) {
  RaiseLibraryError(member + " is not built yet in this version of the library.");
}

void Quietly(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
  }
}

void CloseObject(plat::ObjectRef& object, const std::string& member, plat::Args args,
                 bool quietly) {
  if (object && quietly) Quietly([&] { plat::Call(object, member, std::move(args)); });
  if (object && !quietly) plat::Call(object, member, std::move(args));
  // Not reached when the unquiet call throws, which is why the reference then stays held.
  object.reset();
}

void CloseQuietly(plat::ObjectRef& object, const std::string& member, plat::Args args) {
  CloseObject(object, member, std::move(args), true);
}

namespace {

struct ThreadHelpers {
  int open = 0;
  std::vector<int64_t> pids;
};

ThreadHelpers& Helpers() {
  thread_local ThreadHelpers h;
  return h;
}

}  // namespace

// The list's length on entry marks where this scope's helpers begin; those of enclosing scopes lie
// below it.
CallHelpers::CallHelpers() : first_(Helpers().pids.size()) {
  ++Helpers().open;
}

CallHelpers::~CallHelpers() {
  ThreadHelpers& h = Helpers();
  // A row needs a moment to take up its line; one that has had it and still waits is waiting
  // for a dialog of this call that never came.
  constexpr auto kSettle = std::chrono::milliseconds(1000);
  for (size_t i = first_; i < h.pids.size(); ++i) {
    const int64_t pid = h.pids[i];
    const auto age = plat::detail::ProcessAge(static_cast<pid_t>(pid));
    // Waits only for the rest of the settling time: a helper 300 ms old gets up to 700 ms more.
    if (age < kSettle) plat::WaitForProcess(pid, kSettle - age);
    if (plat::ProcessAlive(pid)) plat::KillProcess(pid);
  }
  // Cuts the list back to this scope's mark, leaving the outer scopes' helpers to them; scopes
  // must therefore close innermost first.
  h.pids.resize(first_);
  --h.open;
}

void CallHelpers::Started(int64_t pid) {
  if (Helpers().open > 0) Helpers().pids.push_back(pid);
}

void WithFailurePath(const std::function<void()>& body, const std::function<void()>& cleanup) {
  CallHelpers helpers;
  try {
    body();
  } catch (...) {
    // Taken before the clean-up runs, whose own calls may fail too. `helpers` outlives this
    // handler, so its processes end after the clean-up.
    plat::AutomationError caught = plat::CurrentError();
    Quietly(cleanup);
    throw plat::AutomationError(caught.number(), kLibraryTitle, caught.description());
  }
}

std::string InFolder(const std::string& folder) {
  return plat::Right(folder, 1) == "\\" ? folder : folder + "\\";
}

std::string AsidePath(const std::string& target, const std::filesystem::path& aside) {
  const size_t cut = target.find_last_of("\\/");
  // Keeps the separator: "C:\out\a.pdf" gives "C:\out\", and a bare name gives an empty folder.
  const std::string folder = cut == std::string::npos ? "" : target.substr(0, cut + 1);
  return folder + aside.filename().string();
}

}  // namespace corvane
