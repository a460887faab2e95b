// The office engine: LibreOffice processes kept warm for the whole program and driven
// through C++ UNO. Each office runs headless in its own process group with its own
// profile, pipe and temporary folder, document locking off; a caller leases one office
// for as long as it works with documents there, and every UNO call runs under a watchdog
// that kills a blocked office. A crashed or killed office is replaced by a fresh one at the
// next lease; all offices end when the program ends. See docs/architecture.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace plat::office {

namespace css = ::com::sun::star;

// Automation error raised when an office dies or is killed during a call: what a client sees
// when the process of an out-of-process server ends under it.
inline constexpr int32_t kErrOfficeCallFailed = -2147023170;  // 0x800706BE
// A UNO call that failed while the office lives on (the office's own message in the text).
inline constexpr int32_t kErrOfficeException = -2147352567;  // 0x80020009
// Raised when no office can be started, or none becomes free within the bound.
inline constexpr int32_t kErrOfficeUnavailable = -2147023174;  // 0x800706BA

// Settings of the root (folivex.ini, section [office]), read at each lease.
struct Settings {
  int maxOffices = 2;         // max_offices: offices running at once in this program
  double callTimeoutS = 300;  // call_timeout_s: bound of one watched call
  double pageS = 1;           // page_s: what each page of a print adds to the bounds of its
                              // export and its conversion to PostScript
  double startTimeoutS = 60;  // start_timeout_s: bound of starting one office
  double waitTimeoutS = 600;  // wait_s: bound of waiting for a free office
  int64_t memoryMb = 4096;    // memory_mb: address-space limit of one office (0: none), so
                              // that a document that unpacks without end fails fast
  double postScriptMb = 1024;  // max_postscript_mb: the largest PostScript a print may make
                               // (the route holds it in memory a few times over)
};
Settings ReadSettings();

// The bound of a print's export or conversion in seconds: the call bound and `pageS` for
// each of its pages, so that a long print is not cut off at the bound of a short one.
double PrintBoundSeconds(const Settings& settings, int pages);

class Office;

// Exclusive use of one running office. Dropping the lease hands the office back to the pool
// (still running, for the next caller) or, when it broke, ends it.
class Lease {
 public:
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // Runs UNO work on this office under the watchdog: when it does not return within
  // `timeout` (default: the call bound) the office's process group is killed, which makes
  // the blocked call throw. A dead office, a killed one, or a UNO runtime failure that
  // leaves the office unusable raises kErrOfficeCallFailed with `what` in its text and
  // marks the lease broken; any other UNO exception escaping `work` raises
  // kErrOfficeException with its message (`work` catches those it expects itself); other
  // exceptions pass through unchanged.
  void Run(const std::string& what, const std::function<void()>& work,
           std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

  // The office's component context and desktop (valid while the lease is held).
  css::uno::Reference<css::uno::XComponentContext> Context() const;
  css::uno::Reference<css::frame::XDesktop2> Desktop() const;
  // The host folder the office uses as its temporary folder (work files of a call go here).
  std::string TempFolder() const;

  bool Broken() const;
  int64_t ProcessId() const;

 private:
  friend class Pool;
  explicit Lease(Office* office);
  Office* office_;
};

// Leases an office: an idle running one, else a newly started one while fewer than
// max_offices run, else waits for one to be handed back. Raises kErrOfficeUnavailable when
// no office can be started or none is free within the bounds.
std::unique_ptr<Lease> AcquireOffice();

// The office's message in the user's terms: without the office's source locations ("at
// ./framework/source/...cxx:189") and without file addresses (its temporary files, the
// document's host path), which say nothing to the caller.
std::string OfficeMessage(const std::string& message);

// Ends every office of this program: idle ones are asked to terminate, then every process
// group is killed; profiles, temporary folders and pipes are removed. Offices leased at that
// moment are ended as well; their leases turn broken. At exit the offices are ended by
// signal (SIGTERM, then SIGKILL) and their files removed; should the program die without
// running its exit code, the kernel ends them with it (parent-death signal).
void ShutdownOffices();

// Facts for tests and the benchmark.
int RunningOffices();
int64_t OfficesStarted();  // processes started by this program so far (restarts included)
std::vector<int64_t> OfficeProcessIds();  // the running offices' process ids

}  // namespace plat::office
