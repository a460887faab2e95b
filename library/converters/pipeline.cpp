#include "pipeline.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "automation/error.h"
#include "automation/text.h"
#include "library_error.h"
#include "pdf/shared_fonts.h"
#include "print/jobs.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/ui.h"

namespace corvane {

namespace {

double FileWaitBound() {
  const double seconds = plat::Val(plat::RootSetting("corvane", "file_wait_s", ""));
  return seconds > 0 ? seconds : 600;
}

// Seconds on the platform clock since `start`.
double Since(const plat::TimePoint& start) {
  return std::chrono::duration<double>(plat::Now() - start).count();
}

}  // namespace

void ConverterObjects::CloseDocument() {
  if (!doc) return;
  plat::ObjectRef held = std::move(doc);
  doc = nullptr;
  if (closeDocument)
    closeDocument(held);
  else
    plat::Call(held, "Close", {false});
}

void ConverterObjects::QuitApplication() {
  if (!app) return;
  plat::ObjectRef held = std::move(app);
  app = nullptr;
  plat::Call(held, "Quit");
}

void SourceTest(const std::string& path) {
  RequireFile(path);
}

std::string PrinterFallback(Vornelle& v, std::string& printer, bool writeBack) {
  if (!plat::Trim(printer).empty()) return printer;
  std::string name = v.PrinterName();
  if (writeBack) printer = name;
  return name;
}

void DeleteBeforeWrite(const std::string& path) {
  if (Vornelle::FileExists(path)) plat::Kill(path);
}

void PrintPause() {
  plat::Sleep(kPrintPauseMs);
}

namespace {

// How often, on the platform clock, a wait for a print job's file reads how the job ended.
constexpr double kJobLookSeconds = 0.2;

// A print job's output being waited for: the file the job writes for `target`, and the newest
// job of the root before the job could start.
struct AwaitedJob {
  const std::string& target;
  int32_t after;
};

// WaitForStableFile; with `written` an empty file counts as not written yet, like a missing one.
// With `job` the file is a print job's output: a job that was to write the file and ended
// without it (a full disk, a cancelled dialog) ends the wait at once, naming the target and why.
void WaitForFile(const std::string& path, bool written, const AwaitedJob* job = nullptr) {
  const double bound = FileWaitBound();
  const plat::TimePoint start = plat::Now();
  const std::filesystem::path host = plat::ResolvePath(path);
  std::optional<plat::TimePoint> lastLook;
  auto overdue = [&] {
    if (job && (!lastLook || Since(*lastLook) >= kJobLookSeconds)) {
      lastLook = plat::Now();
      if (const std::optional<plat::print::JobStatus> ended =
              plat::print::EndedWithout(host, job->after))
        RaiseLibraryError("The print job for " + job->target + " ended without writing it: " +
                          (ended->message.empty() ? "no reason given" : ended->message) + ".");
    }
    if (Since(start) > bound)
      RaiseLibraryError("The file " + (job ? job->target : path) + " was not complete within " +
                        plat::NumberText(bound) + " s.");
  };
  for (;;) {
    plat::DoEvents();
    if (!Vornelle::FileExists(path) || (written && plat::FileLen(path) == 0)) {
      overdue();
      plat::Sleep(10);
      continue;
    }
    const int64_t before = plat::FileLen(path);
    plat::Sleep(kStableFileIntervalMs);
    const int64_t after = plat::FileLen(path);
    if (after == before) return;
    overdue();
  }
}

}  // namespace

void WaitForStableFile(const std::string& path) {
  WaitForFile(path, false);
}

std::string SaveRow(const std::string& pdfPath) {
  return "save pdf file as~Edit~" + pdfPath + "~0~0~";
}

void MissingKeyrelayWarning() {
  plat::MsgBox(
      "Error! Can't find file KEYRELAY.EXE. Please copy this file into the same path as "
      "Mervik.OCX or into your Window's System Directory.",
      4144, "File KEYRELAY.EXE not found");
}

namespace {

// The name of a file written aside for `target` starts with the target's name up to its
// first dot, so that the viewer's title of the one is the title of the other.
std::string AsidePrefix(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  return name.substr(0, name.find('.')) + ".flvx-print-";
}

std::string AsideSuffix(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

}  // namespace

TargetAside::TargetAside(const std::string& target)
    : target_(target),
      jobsBefore_(plat::print::NewestJobId()),
      aside_(plat::ResolvePath(target), AsidePrefix(plat::ResolvePath(target)),
             AsideSuffix(plat::ResolvePath(target))) {
  if (aside_.path().empty()) RaiseNoFileBeside(target);
  file_ = AsidePath(target, aside_.path());
}

void TargetAside::NamingTheTarget(const std::function<void()>& steps) const {
  try {
    steps();
  } catch (const plat::AutomationError& e) {
    // The file written aside is the call's own affair: the caller knows the target.
    std::string description = e.description();
    const std::string target = target_;
    const std::string name = target.substr(target.find_last_of("\\/") + 1);
    for (const auto& [from, to] :
         {std::pair{aside_.path().string(), target}, std::pair{file_, target},
          std::pair{aside_.path().filename().string(), name}})
      if (!from.empty()) description = plat::Replace(description, from, to);
    throw plat::AutomationError(e.number(), e.source(), description);
  }
}

void TargetAside::Replace() {
  // The file is there from the start, empty, until the job writes it.
  const AwaitedJob job{target_, jobsBefore_};
  WaitForFile(file_, true, &job);
  const std::filesystem::path written = plat::ResolvePath(file_);
  std::error_code ec;
  if (written != aside_.path()) std::filesystem::rename(written, aside_.path(), ec);
  if (ec) RaiseLibraryError("The print job wrote no file for " + target_ + ".");
  if (!aside_.Commit())
    RaiseLibraryError("Unable to replace " + target_ + ": " + std::strerror(errno) + ".");
}

void PrintAndWait(const std::string& file, const std::function<void(std::string* file)>& print,
                  bool pause) {
  TargetAside aside(file);
  aside.NamingTheTarget([&] {
    print(&aside.file());
    if (pause) PrintPause();
    aside.Replace();
  });
}

void PrintToPdfPrinter(const std::string& pdfFile, const std::function<void()>& print,
                       bool closeViewer, bool pause, bool bothRows) {
  TargetAside aside(pdfFile);
  aside.NamingTheTarget([&] {
    SaveDialogRows(aside.file(), bothRows, bothRows);
    print();
    if (pause) PrintPause();
    aside.Replace();
  });
  if (closeViewer) CloseViewerWindow(aside.file());
}

void DistilPrintJob(Vornelle& v, const std::string& pdfFile,
                    const std::function<void(std::string* psFile)>& print,
                    const std::function<void()>& quit, bool showWindow, bool spoolJobs,
                    const std::string& jobOptions, bool applySecurity) {
  const std::string psFile = v.TempFileName(".ps");
  PrintAndWait(psFile, print);
  // Its name tells no owner: noted while this call holds it, so that it goes should the
  // caller be killed (a failed call leaves it, as it leaves every temporary file).
  const plat::detail::NotedFile held(plat::ResolvePath(psFile));
  quit();
  const Vornelle::DistilResult result =
      v.DistilPostScript(psFile, pdfFile, plat::Variant(showWindow), plat::Variant(spoolJobs),
                         jobOptions, plat::Variant(applySecurity));
  // The PostScript file is the call's own affair: the caller knows its document.
  if (!result.done) RaiseDistilFailed(pdfFile, "", result.why);
  plat::Kill(psFile);
}

void SaveDialogRows(const std::string& pdfPath, bool bothRows, bool warn) {
  std::vector<std::string> rows = {SaveRow(pdfPath)};
  if (bothRows) rows.push_back(kSecurityRow);
  if (Vornelle::StartKeyrelay(rows)) return;
  if (warn)
    MissingKeyrelayWarning();
  else
    Vornelle::RaiseMissingKeyrelay();
}

std::string ViewerTitleTail(const std::string& pdfPath) {
  const int32_t slash = plat::InStrRev(pdfPath, "\\");
  const std::string name = plat::LCase(slash > 0 ? plat::Mid(pdfPath, slash + 1) : pdfPath);
  const int32_t dot = plat::InStr(name, ".");
  return "[" + (dot > 0 ? plat::Left(name, dot) : std::string()) + "pdf]";
}

void CloseViewerWindow(const std::string& pdfPath) {
  const std::string tail = ViewerTitleTail(pdfPath);
  const plat::TimePoint start = plat::Now();
  for (;;) {
    plat::DoEvents();
    if (Since(start) > kViewerSearchSeconds) return;
    for (const char* title : {"adobe acrobat - ", "adobe acrobat professional - "}) {
      const plat::Hwnd window = plat::FindOwnWindow("", title + tail);
      if (window != 0) {
        plat::SendMessage(window, plat::kWmClose, 0, 0);
        return;
      }
    }
    plat::Sleep(20);
  }
}

void RestoreAndQuit(ConverterObjects& objects, const std::function<void()>& restore) {
  if (restore) restore();
  objects.CloseDocument();
  objects.QuitApplication();
}

void SetPart(plat::Variant& partList, int32_t index, const std::string& path) {
  if (!partList.IsArray()) partList = plat::Variant(plat::VArray(0, index));
  plat::VArray& parts = partList.Array();
  if (parts.UBound() < index) parts.Redim(0, index, true);
  parts[index] = plat::Variant(path);
}

// The members the assembly calls are the converter's own steps: the converter's call already
// runs inside the write contract, so they are called as they are, without it.
void AssemblePostScriptParts(Vornelle& v, std::string& target, plat::Variant& partList,
                             std::string& printer, bool showWindow, bool spoolJobs,
                             bool applySecurity) {
  std::string jobOptions;
  try {
    v.Vornelle::CreatePDFfromMultiPS(
        plat::ByRef<std::string>(target), plat::ByRef<plat::Variant>(partList),
        plat::ByRef<std::string>(printer), plat::ByRef<bool>(showWindow),
        plat::ByRef<bool>(spoolJobs), plat::ByRef<std::string>(jobOptions),
        plat::ByRef<bool>(applySecurity));
  } catch (const plat::AutomationError& e) {
    // The parts are the call's own temporary files: the caller knows its document.
    std::string description = e.description();
    for (int32_t i = partList.Array().LBound(); i <= partList.Array().UBound(); ++i) {
      const std::string part = partList.Array()[i].ToString();
      if (part.empty()) continue;
      description = plat::Replace(description, ", " + part, "");
      description = plat::Replace(description, " from " + part, "");
    }
    throw plat::AutomationError(e.number(), e.source(), description);
  }
}

void AssemblePdfParts(Vornelle& v, std::string& target, plat::Variant& partList) {
  v.Vornelle::CreatePDFfromMultiPDF(plat::ByRef<std::string>(target),
                                    plat::ByRef<plat::Variant>(partList));
  // The parts are this call's own prints of one document, and each brought its own subset of
  // every font; the merge keeps them as they are, as it keeps the pages of any PDF it merges.
  // Here they become one font each. A file the step cannot read or write again stays as the
  // merge wrote it (the step replaces it only with a complete file).
  try {
    plat::pdf::ShareRepeatedFonts(plat::ResolvePath(target).string(), "");
  } catch (const std::exception&) {
  }
}

void DeleteParts(const plat::Variant& partList, int32_t lower, int32_t upper, bool pump) {
  for (int32_t i = lower; i <= upper; ++i) {
    if (pump) plat::DoEvents();
    plat::Kill(partList.Array()[i].ToString());
  }
}

void RunConverter(Vornelle& v, ConverterObjects& objects, bool distilling,
                  const std::function<void()>& steps) {
  WithFailurePath(steps, [&] {
    Quietly([&] { objects.CloseDocument(); });
    Quietly([&] { objects.QuitApplication(); });
    if (distilling) Quietly([&] { v.ReleaseDistiller(); });
  });
}

}  // namespace corvane
