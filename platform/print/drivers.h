// The printer drivers behind jobs.h: each takes a spooled job and ends it.
#pragma once

#include <filesystem>
#include <string>

#include "print/jobs.h"
#include "print/printers.h"

namespace plat::print::detail {

// A job as the drivers see it.
struct Job {
  int32_t id = 0;
  Printer printer;
  std::string documentName;
  std::filesystem::path data;  // the spooled copy
  bool postScript = true;      // else a PDF
  std::string presetOutput;    // PDFWriter: the name taken from the registry at the start
};

// What a driver did.
struct Outcome {
  JobState state = JobState::kFailed;
  std::string output;
  std::string message;
  // The host path of the file the job was to write, known as soon as it is chosen: a caller
  // waiting for that file learns from the record that the job ended without it.
  std::string aimed;
};

// Writes the job as a PDF at the host path `target` (`shown`: that file as the system names
// it): a PostScript job through the Distiller stand-in, a PDF job copied. False with `why`
// when nothing was written: a full disk or a folder that takes no new file said as such.
bool WritePdf(const Job& job, const std::filesystem::path& target, const std::string& shown,
              std::string& why);

Outcome PrintToFolder(const Job& job);
Outcome PrintToPdfWriter(const Job& job);
Outcome PrintToCups(const Job& job);
// Runs the dialogs and the distilling; opens the viewer window over the PDF and returns its
// handle in `viewer` (0 for none).
Outcome PrintToDistiller(const Job& job, int64_t& viewer);

// The job's name made fit for a file name: the part after its last "\" or "/", without a
// ".pdf" or ".ps" ending, characters a file name cannot hold replaced by "_", at most 100
// bytes; "job" when nothing is left.
std::string SafeJobName(const std::string& documentName);

}  // namespace plat::print::detail
