/*
 * Finds printers by name and hands them PostScript jobs through the platform's print library.
 * SendToPrinter lets its caller write the job into a temporary folder, starts a print job from
 * that file, and then looks at the job's state once to catch a failure that is already known.
 */
#include "office/printers.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "automation/error.h"
#include "automation/text.h"
#include "print/jobs.h"
#include "print/printers.h"

namespace plat::office {

namespace fs = std::filesystem;

std::string DefaultPrinterName() {
  return print::DefaultPrinterName();
}

std::string PrinterOrDefault(const std::string& chosen) {
  return chosen.empty() ? DefaultPrinterName() : chosen;
}

std::string FindPrinter(const std::string& name) {
  if (auto printer = print::FindPrinter(name)) return printer->name;
  // The full name is tried first, as it may itself hold " on ". The search runs from the end: in
  // "Desk on 2 on Ne01:" it finds position 10, and the 9 characters before it give "Desk on 2".
  const int32_t on = InStrRev(name, " on ");
  if (on > 0)
    if (auto printer = print::FindPrinter(Left(name, on - 1))) return printer->name;
  return "";
}

void SendToPrinter(const std::string& printer, const std::string& jobName,
                   const std::function<void(const std::string&)>& write) {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/folivex-job-XXXXXX";
  if (!mkdtemp(folder.data()))
    throw AutomationError(5216, "Office", "The print job cannot be prepared.");
  // Removes the folder on every way out from here, including an exception thrown by `write`.
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove{folder};
  const std::string ps = folder + "/job.ps";
  write(ps);
  std::string error;
  // The spooler copies the job's data: the file may go at once.
  const int32_t id = print::StartJob({printer, jobName, ps}, &error);
  if (id == 0)
    throw AutomationError(5216, "Office",
                          "The job cannot be printed on \"" + printer + "\": " + error);
  // Drivers that print before the job starts have told how it ended.
  const auto job = print::GetJob(id);
  if (job && job->state == print::JobState::kFailed)
    throw AutomationError(5216, "Office", "The job failed on \"" + printer + "\": " + job->message);
}

}  // namespace plat::office
