// Distilling PostScript: DistilPostScript with its choice of Distiller class, the forwarding
// of the Distiller's job events, CreatePDFfromPS and CreatePDFfromMultiPS.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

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
// copies of the arguments, so what a client writes into them goes nowhere.
plat::ObjectRef DistillerEventHandlers(plat::EventSource& events) {
  return std::make_shared<plat::FunctionSink>(
      [&events](const std::string& event, plat::Args& args) {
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

// Whether `name` is a run file this library wrote (one a failed distil left behind): the
// fixed lines, then nothing but "(...) prun" lines. Anything else is not ours.
bool IsOurRunFile(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path host = plat::ResolvePath(name);
  if (!std::filesystem::is_regular_file(host, ec)) return false;
  if (std::filesystem::file_size(host, ec) > (64u << 20)) return false;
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

// Where the run file of `strPDFFile` goes: the target without its last three characters,
// then "ps". Run files that failed distils of this target left there ("<base>ps",
// "<base>1.ps", "<base>2.ps", ...) are ours and go; when a file (or folder) that is not ours
// holds the name, possibly one of the inputs, the first free name of "<base>1.ps",
// "<base>2.ps", ... is used, so nothing else is ever overwritten or deleted.
std::string RunFileName(const std::string& strPDFFile) {
  const int32_t length = plat::Len(strPDFFile);
  if (length < 3) plat::Raise(plat::kErrInvalidCall);
  const std::string base = plat::Left(strPDFFile, length - 3);
  std::string chosen;
  for (int32_t n = 0;; ++n) {
    const std::string name = n == 0 ? base + "ps" : base + std::to_string(n) + ".ps";
    if (!Vornelle::FileExists(name)) {
      if (chosen.empty()) chosen = name;
      break;  // the numbered names end at the first free one
    }
    if (IsOurRunFile(name)) {
      plat::Kill(name);
      if (chosen.empty()) chosen = name;
    }
  }
  return chosen;
}

}  // namespace

void Vornelle::SetAdobeDistiller(ObjectRef distiller) {
  if (objAdobeDistiller && objAdobeDistillerCookie != 0) {
    if (plat::EventSource* source = objAdobeDistiller->Events())
      source->Unadvise(objAdobeDistillerCookie);
  }
  objAdobeDistillerCookie = 0;
  objAdobeDistiller = std::move(distiller);
  if (objAdobeDistiller) {
    if (plat::EventSource* source = objAdobeDistiller->Events())
      objAdobeDistillerCookie = source->Advise(DistillerEventHandlers(events_));
  }
}

void Vornelle::DistilPostScript(const std::string& strPSFile, const std::string& strPDFFile,
                                const Variant& blnShowWindow, const Variant& blnSpoolJobs,
                                const std::string& strJobOptionsFile,
                                const Variant& blnApplySecurity) {
  if (VersionValue(strAcrobatVersion) > 5 && blnApplySecurity.IsExactlyTrue()) {
    ObjectRef distiller = plat::CreateObject(kSecurityDistillerClass);
    plat::Put(distiller, "bShowWindow", blnShowWindow);
    plat::Put(distiller, "bSpoolJobs", blnSpoolJobs);
    // The Distiller's status is not examined: callers test for the target.
    plat::Call(distiller, "FileToPDF2", {strPSFile, strPDFFile, strJobOptionsFile, true});
    return;
  }
  SetAdobeDistiller(plat::CreateObject(kEventDistillerClass));
  plat::Put(objAdobeDistiller, "bShowWindow", blnShowWindow);
  plat::Put(objAdobeDistiller, "bSpoolJobs", blnSpoolJobs);
  plat::Call(objAdobeDistiller, "FileToPDF", {strPSFile, strPDFFile, strJobOptionsFile});
  SetAdobeDistiller(nullptr);
}

void Vornelle::CreatePDFfromPS(plat::ByRef<std::string> strPDFFile,
                               plat::ByRef<std::string> strPSFile,
                               plat::ByRef<std::string> strDistiller,
                               plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
                               plat::ByRef<std::string> strJobOptionsFile,
                               plat::ByRef<bool> blnApplySecurity) {
  RequireFile(*strPSFile);
  WithFailurePath(
      [&] {
        if (plat::Trim(*strDistiller).empty()) *strDistiller = PrinterName();
        if (FileExists(*strPDFFile)) plat::Kill(*strPDFFile);
        DistilPostScript(*strPSFile, *strPDFFile, Variant(*blnShowWindow), Variant(*blnSpoolJobs),
                         *strJobOptionsFile, Variant(*blnApplySecurity));
      },
      [&] { SetAdobeDistiller(nullptr); });
}

void Vornelle::CreatePDFfromMultiPS(plat::ByRef<std::string> strPDFFile,
                                    plat::ByRef<plat::Variant> varPSFiles,
                                    plat::ByRef<std::string> strDistiller,
                                    plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
                                    plat::ByRef<std::string> strJobOptionsFile,
                                    plat::ByRef<bool> blnApplySecurity) {
  WithFailurePath(
      [&] {
        const std::string runFile = RunFileName(*strPDFFile);
        {
          plat::TextFile out(runFile, plat::TextFile::Mode::kOutput);
          for (const char* line : kRunFileHead)
            out.PrintLine(line);
          ForEachEntry(*varPSFiles, [&](const Variant& entry) {
            plat::DoEvents();
            const std::string file = entry.ToString();
            if (FileExists(file)) out.PrintLine("(" + plat::Replace(file, "\\", "/") + ") prun");
          });
          out.Close();
        }
        if (plat::Trim(*strDistiller).empty()) *strDistiller = PrinterName();
        if (FileExists(*strPDFFile)) plat::Kill(*strPDFFile);
        DistilPostScript(runFile, *strPDFFile, Variant(*blnShowWindow), Variant(*blnSpoolJobs),
                         *strJobOptionsFile, Variant(*blnApplySecurity));
        plat::Kill(runFile);
      },
      [&] { SetAdobeDistiller(nullptr); });
}

}  // namespace corvane
