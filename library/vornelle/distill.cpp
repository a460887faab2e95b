// Distilling PostScript: DistilPostScript with its choice of Distiller class, the forwarding
// of the Distiller's job events, CreatePDFfromPS and CreatePDFfromMultiPS.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "automation/class_registry.h"
#include "automation/events.h"
#include "automation/text.h"
#include "integer_walk.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/path.h"

namespace corvane {
namespace {

// The Distiller's two automation classes, created by class id.
constexpr char kEventDistillerClass[] = "{1CD675B2-ECD1-11D1-B976-00600802DB86}";
constexpr char kSecurityDistillerClass[] = "{FC403250-51F5-4E1B-AC8C-ED9C5E551B9B}";

// The handlers objAdobeDistiller_On...: each raises the class's event at once with its own
// copies of the arguments, so what a client writes into them goes nowhere. Log messages are
// also kept in `log`, to tell why a job failed.
plat::ObjectRef DistillerEventHandlers(plat::EventSource& events, std::vector<std::string>& log) {
  return std::make_shared<plat::FunctionSink>(
      [&events, &log](const std::string& event, plat::Args& args) {
        struct Forward {
          const char* raises;
          bool paths;  // two texts; else one number, or the message text
        };
        static const std::map<std::string, Forward> forwards = {
            {"onlogmessage", {"LogMessage", false}},   {"onjobstart", {"JobStart", true}},
            {"onjobdone", {"JobDone", true}},          {"onjobfail", {"JobFail", true}},
            {"onpercentdone", {"PercentDone", false}}, {"onpagenumber", {"PageNumber", false}},
        };
        auto it = forwards.find(plat::LCase(event));
        if (it == forwards.end()) return;
        const std::string raises = it->second.raises;
        auto arg = [&](size_t i) { return i < args.size() ? args[i].value() : Variant(); };
        if (it->second.paths) {
          events.Raise(raises, {Variant(arg(0).ToString()), Variant(arg(1).ToString())});
        } else if (raises == "LogMessage") {
          log.push_back(arg(0).ToString());
          events.Raise(raises, {Variant(arg(0).ToString())});
        } else {
          events.Raise(raises, {Variant(arg(0).ToLong())});
        }
      });
}

// The fixed lines that begin every run file this library writes.
constexpr const char* kRunFileHead[] = {
    "/prun { /mysave save def", "dup = flush", "RunFile", "clear cleardictstack",
    "mysave restore",           "} def",       ""};

// Whether `name` is a run file this library wrote (one a failed distil left behind): a file of
// this user's under that very name (no link), the fixed lines, then nothing but "(...) prun"
// lines. Anything else is not ours.
bool IsOurRunFile(const std::string& name) {
  const std::filesystem::path host = plat::ResolvePath(name);
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size > (64 << 20))
    return false;
  std::ifstream in(host, std::ios::binary);
  std::string line;
  size_t index = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (index < std::size(kRunFileHead)) {
      if (line != kRunFileHead[index]) return false;
    } else if (!(line.starts_with("(") && line.ends_with(") prun"))) {
      return false;
    }
    ++index;
  }
  return index >= std::size(kRunFileHead);
}

// The run file of `strPDFFile` listing `inputs`, written and named: the target without its
// last three characters, then "ps". Run files that failed distils of this target left there
// ("<base>ps", "<base>1.ps", "<base>2.ps", ...) are ours and go; when anything that is not
// ours holds the name (a file, possibly one of the inputs, a folder, a link another user
// placed), the first name of "<base>1.ps", "<base>2.ps", ... that can be made anew is used:
// the file is made exclusively, so nothing else is ever overwritten, deleted or written
// through.
std::string WriteRunFile(const std::string& strPDFFile, const std::vector<std::string>& inputs) {
  const int32_t length = plat::Len(strPDFFile);
  if (length < 3) plat::Raise(plat::kErrInvalidCall);
  const std::string base = plat::Left(strPDFFile, length - 3);
  auto nameOf = [&](int32_t n) { return n == 0 ? base + "ps" : base + std::to_string(n) + ".ps"; };
  // What failed distils left, up to the first free name.
  for (int32_t n = 0;; ++n) {
    const std::string name = nameOf(n);
    if (SameFile(name, strPDFFile)) continue;  // a target ending in "ps" is never the run file
    struct stat st {};
    if (::lstat(plat::ResolvePath(name).c_str(), &st) != 0) break;
    if (IsOurRunFile(name)) plat::Kill(name);
  }
  std::string text;
  for (const char* line : kRunFileHead)
    text += std::string(line) + "\r\n";
  for (const std::string& file : inputs)
    text += "(" + plat::Replace(file, "\\", "/") + ") prun\r\n";
  for (int32_t n = 0;; ++n) {
    const std::string name = nameOf(n);
    if (SameFile(name, strPDFFile)) continue;
    const int fd = ::open(plat::ResolvePath(name).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0)
      plat::Raise(errno == ENOENT || errno == ENOTDIR ? plat::kErrPathNotFound
                                                      : plat::kErrPathFileAccess);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    const bool closed = ::close(fd) == 0;
    if (done != text.size() || !closed) {
      const int why = errno;
      plat::Kill(name);
      plat::Raise(why == ENOSPC || why == EDQUOT ? plat::kErrDiskFull : plat::kErrPathFileAccess);
    }
    return name;
  }
}

// The status of a job the Distiller completed.
constexpr int32_t kDistilDone = 1;
// The status of a job the time bound stopped.
constexpr int32_t kDistilTimedOut = -2;

// Why a job failed, in words the caller can act on, from the Distiller's log or, when it sent
// nothing that tells, from its status: the PDF file could not be written (a full disk said as
// such), the PostScript program has an error (its name and where), the job took too long, a
// file of the job is missing. The engine's own words (its banner, its exit code, its stacks)
// stay in the log that the LogMessage events carry.
std::string WhyTheJobFailed(int32_t status, const std::vector<std::string>& log) {
  auto line = [&](std::string_view start) -> std::optional<std::string> {
    for (const std::string& l : log) {
      const std::string text = plat::Trim(l);
      if (text.starts_with(start))
        return text.ends_with(".") ? text.substr(0, text.size() - 1) : text;
    }
    return std::nullopt;
  };
  if (const auto cannot = line("Cannot write the PDF file ")) {
    const size_t colon = cannot->rfind(": ");
    return "the PDF file could not be written" +
           (colon == std::string::npos ? "" : " (" + cannot->substr(colon + 2) + ")");
  }
  // The Distiller's own sentences about the job's files and its bound.
  for (const char* start : {"Job options file not found: ", "PostScript file not found: ",
                            "The folder of the PDF file does not exist: ", "The job took longer "})
    if (const auto said = line(start)) return *said;
  // A PostScript error: "Error: /undefined in noSuchOperator". An I/O error is the output's.
  if (const auto error = line("Error: /")) {
    const std::string what = error->substr(std::string_view("Error: ").size());
    if (what.starts_with("/ioerror")) return "the PDF file could not be written";
    return "the PostScript program has an error (" + what + ")";
  }
  if (line("The job produced no pages")) return "the PostScript program drew no page";
  if (line("Ghostscript reported an error") || line("The PDF Ghostscript wrote is incomplete"))
    return "the PDF file could not be written whole";
  if (line("Cannot create a temporary folder") || line("Cannot write the job's") ||
      line("Ghostscript (gs) cannot be started"))
    return "the Distiller could not start the job";
  switch (status) {
    case kDistilDone:
      return "the Distiller reported success, but the PDF file is not there";
    case -1:
      return "the input, the target folder or the job options file is missing, or the "
             "Distiller could not start";
    case kDistilTimedOut:
      return "the job took too long and was stopped";
    default:
      return "the PostScript could not be distilled";
  }
}

// Refuses a target that could not be replaced, before the job: a folder, or a read-only file
// (which the platform does not delete either).
void RequireReplaceableTarget(const std::string& strPDFFile) {
  const std::filesystem::path host = plat::ResolvePath(strPDFFile);
  std::error_code ec;
  if (std::filesystem::is_directory(host, ec))
    RaiseLibraryError("The target " + strPDFFile + " is a folder.");
  struct stat info {};
  if (::stat(host.c_str(), &info) == 0 &&
      ((info.st_mode & 0222) == 0 || ::access(host.c_str(), W_OK) != 0))
    RaiseLibraryError("The target " + strPDFFile + " is read-only.");
}

}  // namespace

void RaiseDistilFailed(const std::string& strPDFFile, const std::string& input,
                       const std::string& why) {
  std::string text = "Unable to create the PDF file " + strPDFFile;
  if (!input.empty()) text += " from " + input;
  if (!why.empty()) text += ": " + why;
  if (!text.ends_with(".")) text += ".";
  RaiseLibraryError(text);
}

void Vornelle::SetAdobeDistiller(ObjectRef distiller) {
  if (objAdobeDistiller && objAdobeDistillerCookie != 0) {
    if (plat::EventSource* source = objAdobeDistiller->Events())
      source->Unadvise(objAdobeDistillerCookie);
  }
  objAdobeDistillerCookie = 0;
  objAdobeDistiller = std::move(distiller);
  if (objAdobeDistiller) {
    if (plat::EventSource* source = objAdobeDistiller->Events())
      objAdobeDistillerCookie = source->Advise(DistillerEventHandlers(events_, distillerLog_));
  }
}

Vornelle::DistilResult Vornelle::DistilPostScript(const std::string& strPSFile,
                                                  const std::string& strPDFFile,
                                                  const Variant& blnShowWindow,
                                                  const Variant& blnSpoolJobs,
                                                  const std::string& strJobOptionsFile,
                                                  const Variant& blnApplySecurity) {
  distillerLog_.clear();
  int32_t status = 0;
  if (VersionValue(strAcrobatVersion) > 5 && blnApplySecurity.IsExactlyTrue()) {
    ObjectRef distiller = plat::CreateObject(kSecurityDistillerClass);
    plat::Put(distiller, "bShowWindow", blnShowWindow);
    plat::Put(distiller, "bSpoolJobs", blnSpoolJobs);
    status = plat::Call(distiller, "FileToPDF2", {strPSFile, strPDFFile, strJobOptionsFile, true})
                 .ToLong();
  } else {
    SetAdobeDistiller(plat::CreateObject(kEventDistillerClass));
    plat::Put(objAdobeDistiller, "bShowWindow", blnShowWindow);
    plat::Put(objAdobeDistiller, "bSpoolJobs", blnSpoolJobs);
    status = plat::Call(objAdobeDistiller, "FileToPDF", {strPSFile, strPDFFile, strJobOptionsFile})
                 .ToLong();
    SetAdobeDistiller(nullptr);
  }
  DistilResult result;
  result.status = status;
  result.log = std::move(distillerLog_);
  distillerLog_.clear();
  result.done = status == kDistilDone && FileExists(strPDFFile);
  if (!result.done) result.why = WhyTheJobFailed(status, result.log);
  return result;
}

void Vornelle::CreatePDFfromPS(plat::ByRef<std::string> strPDFFile,
                               plat::ByRef<std::string> strPSFile,
                               plat::ByRef<std::string> strDistiller,
                               plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
                               plat::ByRef<std::string> strJobOptionsFile,
                               plat::ByRef<bool> blnApplySecurity) {
  RequireFile(*strPSFile);
  RequireTargetOtherThan(*strPDFFile, *strPSFile);
  WithFailurePath(
      [&] {
        if (plat::Trim(*strDistiller).empty()) *strDistiller = PrinterName();
        // The earlier target stays until the new PDF is complete: the Distiller writes it
        // aside and renames it over the target, so a failed job leaves the earlier file.
        RequireReplaceableTarget(*strPDFFile);
        const DistilResult result = DistilPostScript(
            *strPSFile, *strPDFFile, Variant(*blnShowWindow), Variant(*blnSpoolJobs),
            *strJobOptionsFile, Variant(*blnApplySecurity));
        if (!result.done) RaiseDistilFailed(*strPDFFile, *strPSFile, result.why);
      },
      [&] { SetAdobeDistiller(nullptr); });
}

void Vornelle::CreatePDFfromMultiPS(plat::ByRef<std::string> strPDFFile,
                                    plat::ByRef<plat::Variant> varPSFiles,
                                    plat::ByRef<std::string> strDistiller,
                                    plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
                                    plat::ByRef<std::string> strJobOptionsFile,
                                    plat::ByRef<bool> blnApplySecurity) {
  std::string runFile;
  WithFailurePath(
      [&] {
        // The inputs first: a list that names the target itself is refused before anything
        // is written.
        std::vector<std::string> inputs;
        ForEachEntry(*varPSFiles, [&](const Variant& entry) {
          plat::DoEvents();
          const std::string file = entry.ToString();
          if (!FileExists(file)) return;
          RequireTargetOtherThan(*strPDFFile, file);
          inputs.push_back(file);
        });
        runFile = WriteRunFile(*strPDFFile, inputs);
        if (plat::Trim(*strDistiller).empty()) *strDistiller = PrinterName();
        RequireReplaceableTarget(*strPDFFile);
        const DistilResult result =
            DistilPostScript(runFile, *strPDFFile, Variant(*blnShowWindow), Variant(*blnSpoolJobs),
                             *strJobOptionsFile, Variant(*blnApplySecurity));
        plat::Kill(runFile);
        runFile.clear();
        if (result.done) return;
        if (inputs.empty())
          RaiseLibraryError("Unable to create the PDF file " + *strPDFFile +
                            ": no PostScript file of the list exists.");
        // The run file writes each input's path before running it: the one written last
        // before an error, or before the time bound stopped the job, is the input it
        // stopped in.
        std::string running, failed;
        for (const std::string& line : result.log) {
          for (const std::string& file : inputs)
            if (plat::Trim(line) == plat::Replace(file, "\\", "/")) running = file;
          if (line.starts_with("Error:")) {
            failed = running;
            break;
          }
        }
        if (failed.empty() && result.status == kDistilTimedOut) failed = running;
        if (failed.empty()) {
          for (const std::string& file : inputs)
            failed += (failed.empty() ? "" : ", ") + file;
        }
        RaiseDistilFailed(*strPDFFile, failed, result.why);
      },
      [&] {
        SetAdobeDistiller(nullptr);
        if (!runFile.empty()) Quietly([&] { plat::Kill(runFile); });
      });
}

}  // namespace corvane
