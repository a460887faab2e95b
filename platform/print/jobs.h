// Print jobs: a PostScript or PDF file handed to a printer, by name or the default printer,
// under a job name. The job's data is copied into the root's spool folder, so the caller may
// delete its file at once. What happens then is the printer driver's:
//
// - folder printer: writes the job as "<folder>\<job number> <job name>.pdf" (a PostScript
//   job is distilled, a PDF job copied), before StartJob returns;
// - PDFWriter printer: writes the PDF named by the PDFFilename value (HKCU kPdfWriterKey),
//   read and removed when the job starts, before StartJob returns; without a name the job
//   fails and nothing is written;
// - CUPS queue: `lp -d <queue> -t <job name>`, before StartJob returns;
// - Distiller printer: StartJob returns at once; the spooler program (spooler.exe in the
//   System folder) shows "Save PDF File As" (an Edit with the proposed name, Save, Cancel),
//   and, when the printer asks for it, "Adobe PDF - Security" (OK, Cancel), distils a
//   PostScript job with the Distiller stand-in (a PDF job is copied: a PDF is never distilled
//   again), writes the PDF at the chosen path and shows it in a viewer window titled
//   "Adobe Acrobat - [<name up to its first ".">pdf]", which it keeps open until the window
//   is closed or [print] viewer_timeout_s passes. Cancel, an empty name, or a dialog left
//   unanswered past [windows] dialog_timeout_ms writes nothing.
//
// Every job has a record in the spool folder (`<id>.job`) that tells how it ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace plat::print {

enum class JobState {
  kSpooled,    // waiting for the spooler program
  kPrinting,   // a driver is at work (a dialog may be open)
  kPrinted,    // written (`output`), or handed to the host's queue
  kCancelled,  // the save dialog was cancelled or nobody answered it
  kFailed,     // `message` says why
};

struct JobRequest {
  std::string printer;         // an installed printer; "" for the default printer
  std::string documentName;    // the job's name
  std::filesystem::path data;  // host path of the PostScript or PDF to print
};

struct JobStatus {
  int32_t id = 0;
  std::string printer;
  std::string documentName;
  JobState state = JobState::kSpooled;
  std::string output;   // the file written (a drive or host path as chosen), "" for none
  std::string message;  // why a job failed or was cancelled
};

// Starts a job. The job's id (> 0), or 0 with `error` when the printer is not installed,
// there is no default printer, the data is neither PostScript ("%!") nor PDF ("%PDF-") or
// cannot be spooled. A job that starts and then fails has an id and state kFailed.
int32_t StartJob(const JobRequest& request, std::string* error = nullptr);

// The record of a job; nullopt for an id that has none.
std::optional<JobStatus> GetJob(int32_t id);

// The number of the newest job of the root (0 before the first): a job started later has a
// greater number.
int32_t NewestJobId();

// The latest job numbered above `after` that was to write the host file `file` and ended
// without it (failed or cancelled); nullopt when there is none. A caller that waits for the
// output of a job it did not start itself (an application prints it) notes NewestJobId()
// before the job can start and so learns that its job is over, however long ago it ended.
std::optional<JobStatus> EndedWithout(const std::filesystem::path& file, int32_t after);

// Waits in real time (the spooler program runs on its own) until the job has ended
// (printed, cancelled or failed); the record then, or nullopt after `timeout`.
std::optional<JobStatus> WaitForJob(int32_t id, std::chrono::milliseconds timeout);

// The spooler program's work: runs the spooled job `id` to its end. Returns the exit code
// (0 printed, 1 cancelled or failed, 2 no such job).
int RunSpooledJob(int32_t id);

// The bound of a viewer window kept open by the spooler program ([print] viewer_timeout_s,
// default 600 seconds).
std::chrono::milliseconds ViewerTimeout();

// The title of the viewer window over a PDF written by the Distiller printer.
std::string ViewerTitleFor(const std::string& pdfPath);

}  // namespace plat::print
