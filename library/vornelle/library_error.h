// The library's own error and the failure path every member follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "automation/error.h"
#include "automation/object.h"
#include "corvane/identity.h"

namespace corvane {

// Raises LibraryError with the library's title as source.
[[noreturn]] void RaiseLibraryError(const std::string& description);

// Raises the missing-file error: "File " + the path as given + " does not exist.".
[[noreturn]] void RaiseMissingFile(const std::string& path);

// Tests a source or input file before anything is created, started, written or deleted.
void RequireFile(const std::string& path);

// Whether two paths of the system name one file: the same host path once resolved (names
// match without regard to case), or the same file on disk.
bool SameFile(const std::string& a, const std::string& b);

// Refuses a target that names one of its own sources, in any spelling ("c:/OUT/A.PDF" for
// "C:\out\a.pdf"), before anything is created, written or deleted.
void RequireTargetOtherThan(const std::string& target, const std::string& source);
// The same, with the target resolved once already (`host`): a target that does not exist yet
// costs a walk of its folder each time it is resolved, and a list may name many sources.
void RequireTargetOtherThan(const std::string& target, const std::filesystem::path& host,
                            const std::string& source);

// A folder as the members that read a folder's files join it to a name: with "\" at its end.
std::string InFolder(const std::string& folder);

// The path of the system of a file written aside for `target`: the target's folder as the
// caller spelled it, and the aside file's own name.
std::string AsidePath(const std::string& target, const std::filesystem::path& aside);

// Raises the error of a folder that took no new file beside `target` (errno says why): 76
// "Path not found" for a missing folder, else 70 "Permission denied", naming the target.
[[noreturn]] void RaiseNoFileBeside(const std::string& target);

// Raises the failure of a distilling job: "Unable to create the PDF file <target> from
// <input>" (the input left out when it is the call's own temporary file, ""), and why when
// known.
[[noreturn]] void RaiseDistilFailed(const std::string& strPDFFile, const std::string& input,
                                    const std::string& why);

// Raised by members whose work has not been built yet.
[[noreturn]] void RaiseNotBuilt(const std::string& member);

// The helper processes one call starts (keyrelay rows), on the calling thread: a scope marks
// where a call's helpers begin and ends, at its end, those started since that still run.
class CallHelpers {
 public:
  CallHelpers();
  ~CallHelpers();
  CallHelpers(const CallHelpers&) = delete;
  CallHelpers& operator=(const CallHelpers&) = delete;
  // Adds a helper of the innermost open scope (none open: nothing is kept).
  static void Started(int64_t pid);

 private:
  size_t first_;
};

// The failure path: runs `body`; when it fails, runs `cleanup` as one step through Quietly
// (a failure of the clean-up is ignored; each clean-up wraps its own steps in Quietly, so
// that one step that fails does not stop the next) and raises the caught error again with
// its own number and description and the library's title as source. The keyrelay rows the
// body starts serve this call only: those still waiting for a dialog end with it.
void WithFailurePath(const std::function<void()>& body, const std::function<void()>& cleanup);

// Runs one clean-up step and ignores its failure.
void Quietly(const std::function<void()>& step);

// The closing step of one object: when `object` is held, calls its `member` ("Close",
// "Exit", "Quit"); then releases it. On a failure path (`quietly`) the call goes through
// Quietly; otherwise its failure propagates and the reference stays held.
void CloseObject(plat::ObjectRef& object, const std::string& member, plat::Args args = {},
                 bool quietly = false);
// The same on a failure path.
void CloseQuietly(plat::ObjectRef& object, const std::string& member, plat::Args args = {});

}  // namespace corvane
