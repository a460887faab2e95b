#include "print/jobs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "print/drivers.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/helpers.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/station/station.h"

namespace plat::print {

namespace fs = std::filesystem;

namespace {

constexpr char kSection[] = "job";
constexpr int64_t kDefaultViewerTimeoutS = 600;
// How many job numbers back the records of ended jobs are kept.
constexpr int32_t kJobHistory = 100;

fs::path RecordOf(int32_t id) {
  return SpoolFolder() / (std::to_string(id) + ".job");
}

// The next job number of the root (the counter file is shared by every process).
int32_t NextJobId() {
  if (!plat::detail::PrivateFolder(SpoolFolder())) return 0;
  const int fd = plat::detail::OpenSharedFile(SpoolFolder() / "counter");
  if (fd < 0) return 0;
  if (!plat::detail::FlockWithinBound(fd, LOCK_EX)) {  // held past the bound: no job
    close(fd);
    return 0;
  }
  char buffer[32] = {};
  ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  int32_t id = (n > 0 ? std::atoi(buffer) : 0) + 1;
  const std::string text = std::to_string(id) + "\n";
  bool ok = ftruncate(fd, 0) == 0 &&
            pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  flock(fd, LOCK_UN);
  close(fd);
  return ok ? id : 0;
}

std::string StateName(JobState s) {
  switch (s) {
    case JobState::kSpooled:
      return "spooled";
    case JobState::kPrinting:
      return "printing";
    case JobState::kPrinted:
      return "printed";
    case JobState::kCancelled:
      return "cancelled";
    case JobState::kFailed:
      return "failed";
  }
  return "failed";
}

JobState StateFrom(const std::string& name) {
  for (JobState s : {JobState::kSpooled, JobState::kPrinting, JobState::kPrinted,
                     JobState::kCancelled, JobState::kFailed})
    if (StateName(s) == name) return s;
  return JobState::kFailed;
}

void Put(int32_t id, std::string_view key, const std::string& value) {
  WriteIniString(RecordOf(id), kSection, key, value);
}

std::string Get(int32_t id, std::string_view key) {
  return GetIniString(RecordOf(id), kSection, key, "");
}

void Finish(int32_t id, const detail::Outcome& outcome) {
  Put(id, "output", outcome.output);
  Put(id, "message", outcome.message);
  Put(id, "aimed", outcome.aimed);
  Put(id, "state", StateName(outcome.state));
}

// The job as the drivers see it, from its record.
std::optional<detail::Job> Load(int32_t id) {
  std::error_code ec;
  if (!fs::exists(RecordOf(id), ec)) return std::nullopt;
  detail::Job job;
  job.id = id;
  std::optional<Printer> printer = FindPrinter(Get(id, "printer"));
  if (!printer) return std::nullopt;
  job.printer = *printer;
  job.documentName = Get(id, "document");
  job.data = SpoolFolder() / Get(id, "data");
  job.postScript = Get(id, "type") == "ps";
  job.presetOutput = Get(id, "preset");
  return job;
}

void RemoveData(const detail::Job& job) {
  std::error_code ec;
  fs::remove(job.data, ec);
}

bool Ended(JobState s) {
  return s != JobState::kSpooled && s != JobState::kPrinting;
}

// The job number of a spool file's name ("12.job", "12.pdf", "12.ps"), 0 for any other name.
int32_t JobNumber(const std::string& name, std::string* kind) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 9 ||
      name.find_first_not_of("0123456789") != dot)
    return 0;
  *kind = name.substr(dot + 1);
  return std::atoi(name.c_str());
}

// What callers and spooler programs that were killed left in the spool folder, and the
// history beyond its bound: a job whose runner is gone ends as failed and its data goes; the
// data of an ended job, data without a record and temporary files of writers that are gone
// go; the records of ended jobs older than the last kJobHistory numbers go.
void SweepSpool(int32_t newest) {
  std::error_code ec;
  std::vector<std::pair<int32_t, fs::path>> data;
  std::set<int32_t> records;
  for (fs::directory_iterator it(SpoolFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string kind;
    const int32_t id = JobNumber(name, &kind);
    if (id > 0 && kind == "job")
      records.insert(id);
    else if (id > 0 && (kind == "ps" || kind == "pdf"))
      data.emplace_back(id, it->path());
    else if (plat::detail::AbandonedReplacement(name))
      fs::remove(it->path(), ec);
  }
  std::set<int32_t> ended;
  for (int32_t id : records) {
    JobState state = StateFrom(Get(id, "state"));
    if (!Ended(state) && !plat::detail::OwnerAlive(Get(id, "runner"))) {
      detail::Outcome out;
      out.message = "the program that printed the job ended before the job did";
      Finish(id, out);
      state = out.state;
    }
    if (!Ended(state)) continue;
    ended.insert(id);
    if (id <= newest - kJobHistory) fs::remove(RecordOf(id), ec);
  }
  for (const auto& [id, file] : data)
    if (!records.contains(id) || ended.contains(id)) fs::remove(file, ec);
}

detail::Outcome RunDriver(const detail::Job& job, int64_t& viewer) {
  viewer = 0;
  switch (job.printer.kind) {
    case DriverKind::kFolder:
      return detail::PrintToFolder(job);
    case DriverKind::kPdfWriter:
      return detail::PrintToPdfWriter(job);
    case DriverKind::kCups:
      return detail::PrintToCups(job);
    case DriverKind::kDistiller:
      return detail::PrintToDistiller(job, viewer);
    case DriverKind::kUnknown:
      break;
  }
  detail::Outcome out;
  out.message = "the printer " + job.printer.name + " has no driver that this platform knows";
  return out;
}

}  // namespace

std::chrono::milliseconds ViewerTimeout() {
  std::string text = Trim(RootSetting("print", "viewer_timeout_s"));
  double s = text.empty() ? double(kDefaultViewerTimeoutS) : Val(text);
  if (s < 0) s = 0;
  return std::chrono::milliseconds(static_cast<int64_t>(s * 1000));
}

int32_t StartJob(const JobRequest& request, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return 0;
  };
  const std::string name = request.printer.empty() ? DefaultPrinterName() : request.printer;
  if (name.empty()) return fail("there is no default printer");
  std::optional<Printer> printer = FindPrinter(name);
  if (!printer) return fail("the printer " + name + " is not installed");
  auto bytes = plat::detail::ReadWholeFile(request.data);
  if (!bytes) return fail("cannot read " + request.data.string());
  std::string type;
  if (bytes->compare(0, 2, "%!") == 0)
    type = "ps";
  else if (bytes->compare(0, 5, "%PDF-") == 0)
    type = "pdf";
  else
    return fail(request.data.string() + " is neither PostScript nor PDF");
  const int32_t id = NextJobId();
  if (id == 0) return fail("cannot number the job in " + SpoolFolder().string());
  SweepSpool(id);
  // The record first, naming who runs the job, so that data never lies there without one.
  // A Distiller printer's job is run by the spooler program, which ends with the caller
  // this process serves; any other job is run here.
  Put(id, "state", StateName(JobState::kSpooled));
  Put(id, "runner",
      printer->kind == DriverKind::kDistiller ? plat::detail::ServedOwnerTag()
                                              : plat::detail::OwnerTag());
  const std::string dataName = std::to_string(id) + "." + type;
  if (!plat::detail::WriteFileAtomically(SpoolFolder() / dataName, *bytes, false,
                                         plat::detail::kPrivateFile)) {
    detail::Outcome out;
    out.message = "cannot spool the job into " + SpoolFolder().string();
    Finish(id, out);
    return fail(out.message);
  }
  Put(id, "printer", printer->name);
  Put(id, "document", request.documentName);
  Put(id, "data", dataName);
  Put(id, "type", type);
  if (printer->kind == DriverKind::kPdfWriter) {
    // The name preset for this job; taken, so that no later job writes over it.
    std::string preset =
        RegReadString(kHkeyCurrentUser, kPdfWriterKey, kPdfWriterValue).value_or("");
    Put(id, "preset", preset);
    if (!preset.empty()) RegWriteString(kHkeyCurrentUser, kPdfWriterKey, kPdfWriterValue, "");
  }
  Put(id, "state", StateName(JobState::kSpooled));

  std::optional<detail::Job> job = Load(id);
  if (!job) return fail("the job could not be read back from the spool");
  if (printer->kind != DriverKind::kDistiller) {
    int64_t viewer = 0;
    Put(id, "state", StateName(JobState::kPrinting));
    Finish(id, RunDriver(*job, viewer));
    RemoveData(*job);
    return id;
  }
  try {
    Shell("spooler.exe " + std::to_string(id), kHide);
  } catch (const AutomationError&) {
    detail::Outcome out;
    out.message = "the spooler program (spooler.exe) is not in the System folder";
    Finish(id, out);
    RemoveData(*job);
  }
  return id;
}

std::optional<JobStatus> GetJob(int32_t id) {
  std::error_code ec;
  if (id <= 0 || !fs::exists(RecordOf(id), ec)) return std::nullopt;
  JobStatus s;
  s.id = id;
  s.printer = Get(id, "printer");
  s.documentName = Get(id, "document");
  s.state = StateFrom(Get(id, "state"));
  s.output = Get(id, "output");
  s.message = Get(id, "message");
  return s;
}

int32_t NewestJobId() {
  const std::optional<std::string> text = plat::detail::ReadWholeFile(SpoolFolder() / "counter");
  return text ? std::atoi(text->c_str()) : 0;
}

std::optional<JobStatus> EndedWithout(const fs::path& file, int32_t after) {
  // Records older than the history the spool keeps are gone anyway.
  const int32_t newest = NewestJobId();
  for (int32_t id = newest; id > after && id > newest - kJobHistory; --id) {
    if (Get(id, "aimed") != file.string()) continue;
    std::optional<JobStatus> s = GetJob(id);
    if (s && (s->state == JobState::kFailed || s->state == JobState::kCancelled)) return s;
  }
  return std::nullopt;
}

std::optional<JobStatus> WaitForJob(int32_t id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::optional<JobStatus> s = GetJob(id);
    if (!s) return std::nullopt;
    if (s->state != JobState::kSpooled && s->state != JobState::kPrinting) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int RunSpooledJob(int32_t id) {
  std::optional<detail::Job> job = Load(id);
  if (!job) return 2;
  Put(id, "runner", plat::detail::OwnerTag());
  Put(id, "state", StateName(JobState::kPrinting));
  int64_t viewer = 0;
  detail::Outcome outcome = RunDriver(*job, viewer);
  Finish(id, outcome);
  RemoveData(*job);
  if (viewer != 0) {
    // The viewer window stays until someone closes it (or the root goes away).
    const auto deadline = std::chrono::steady_clock::now() + ViewerTimeout();
    for (;;) {
      std::optional<WindowRecord> w = GetWindow(viewer);
      if (!w || w->state != WindowState::kOpen) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    DestroyWindow(viewer);
  }
  return outcome.state == JobState::kPrinted ? 0 : 1;
}

}  // namespace plat::print
