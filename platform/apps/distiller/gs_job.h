// One distilling job on Ghostscript (pdfwrite) as a child process: the job is prepared
// (prelude with the progress markers and RunFile, the path table of a run file, the
// security arguments), gs runs with SAFER and a private TMPDIR, its output is read as it
// comes and turned into callbacks on the calling thread, and the PDF appears under the
// target name only when the job succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat::distiller {

// Status of a job (the 16-bit result of the conversion call).
inline constexpr int16_t kJobDone = 1;         // the PDF was written
inline constexpr int16_t kJobFailed = 0;       // PostScript error, or no PDF came out
inline constexpr int16_t kJobNotStarted = -1;  // input, target folder or job options missing,
                                               // or Ghostscript could not be started
inline constexpr int16_t kJobTimedOut = -2;    // the time bound ran out; gs was killed

struct JobRequest {
  std::string input;       // PostScript path as the caller gave it (platform path text)
  std::string output;      // target PDF path
  std::string jobOptions;  // settings file ("<< ... >> setdistillerparams"), "" for none
  bool applySecurity = false;
  double timeoutSeconds = 600;
};

struct JobCallbacks {
  std::function<void(const std::string& message)> log;
  std::function<void(int32_t pageNumber)> page;
  std::function<void(int32_t percentDone)> percent;
  // Called between reads while gs runs (the caller's message pump).
  std::function<void()> idle;
};

int16_t RunJob(const JobRequest& request, const JobCallbacks& callbacks);

// The time bound from the root settings: [distiller] timeout_s (seconds, fractions allowed),
// 600 when absent or not above 0.
double TimeoutSeconds();

}  // namespace plat::distiller
