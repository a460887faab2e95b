// The steps every converter is built from, with their constants: source test, printer
// fallback, delete-before-write, the target written aside, print pause, WaitForStableFile,
// save-dialog rows, missing-keyrelay warning, CloseViewerWindow, restore-and-quit, the part list,
// the multi-part assembly and the converter failure path. The converters (one unit per source
// application) arrange them as their variant says. See docs/architecture.md.
#pragma once

#include <functional>
#include <string>

#include "automation/object.h"
#include "automation/variant.h"
#include "win/fsutil.h"

namespace corvane {

class Vornelle;

// The objects one conversion holds: the source application and the document it opened.
// `closeDocument` is the application's call that closes a document without saving
// (by default `Close` with False); the failure path and restore-and-quit use it.
struct ConverterObjects {
  plat::ObjectRef app;
  plat::ObjectRef doc;
  std::function<void(const plat::ObjectRef& doc)> closeDocument;

  void CloseDocument();    // closes without saving and releases the document (when held)
  void QuitApplication();  // quits and releases the application (when held)
};

// Source test: the missing-file error naming `path` when it does not exist.
void SourceTest(const std::string& path);

// Printer fallback: `printer` when it is not blank after trimming (blanks kept), else
// PrinterName. With `writeBack` the result is stored into the caller's argument.
std::string PrinterFallback(Vornelle& v, std::string& printer, bool writeBack);

// Delete-before-write: deletes the file when it exists; a failing deletion raises.
void DeleteBeforeWrite(const std::string& path);

// Print pause: 2000 ms on the platform clock, without processing messages.
inline constexpr int32_t kPrintPauseMs = 2000;
void PrintPause();

// WaitForStableFile: returns once the file exists and two readings of its length 1000 ms
// apart are equal. Messages are processed once per pass. While the file is missing each
// pass pauses 10 ms. The bound is the root setting [corvane] file_wait_s (seconds,
// default 600), on the platform clock: past it the library error "The file ... was not
// complete within ... s." is raised. A file that vanishes between two readings raises too.
inline constexpr int32_t kStableFileIntervalMs = 1000;
void WaitForStableFile(const std::string& path);

// A new version of a converter's target, written aside: the job writes a file beside the
// target, named after it and made for this call alone ("report.flvx-print-<owner>-XXXXXX.pdf"
// for report.pdf, so that the viewer's title is the target's; made exclusively under a name
// nobody can foretell, so that nothing another user placed in the folder is written through),
// and Replace puts it in the target's place once it is complete. Calls on one target at once
// each write their own file, and the one that renames last leaves its result. Until then the
// earlier target stays as it was, whatever fails and whenever the caller dies; unless
// replaced, the file is removed (what a call that died left there goes with the next call in
// the folder, or with the next server object made on the root). A folder that takes no new
// file raises.
class TargetAside {
 public:
  explicit TargetAside(const std::string& target);
  TargetAside(const TargetAside&) = delete;
  TargetAside& operator=(const TargetAside&) = delete;

  // The file the job writes, as a path of the system; the job may write another name back.
  // It is there from the start, empty, so that no other call takes the name.
  std::string& file() { return file_; }
  // WaitForStableFile on the job's file, where an empty file counts as not written yet (the
  // bound ends a job that writes nothing), then the file renamed over the target. A print job
  // started since the file was made that was to write it and ended without it (its spool
  // record says so: a full disk, a folder that refuses the file, a cancelled dialog) ends the
  // wait at once with the job's reason, however early it ended. A file that cannot take the
  // target's place raises and the target stays.
  void Replace();
  // Runs the job's steps; an error they raise names the target where it named the file
  // written aside (as the system or the host names it): that file is the call's own affair.
  void NamingTheTarget(const std::function<void()>& steps) const;

 private:
  std::string target_;
  int32_t jobsBefore_;  // the newest print job of the root when the file was made
  std::string file_;
  plat::detail::AsideFile aside_;
};

// A print job into `file` (PostScript, or the PDF printer's output): `print` writes the file
// it is given (the file written aside, see TargetAside), then the print pause unless `pause`
// is false, WaitForStableFile on the file's name as it is then (the application may have
// written it back), and the new file renamed over `file`. A failure leaves `file` as it was.
void PrintAndWait(const std::string& file, const std::function<void(std::string* file)>& print,
                  bool pause = true);

// A print job on the PDF printer into `pdfFile`: the save dialog's rows naming the file
// written aside (both, with the warning; with `bothRows` false the save row alone, and a
// missing keyrelay raises) queued before `print`, the print pause unless `pause` is false,
// the wait and the rename over `pdfFile`, then the viewer window of the PDF closed when
// `closeViewer`.
void PrintToPdfPrinter(const std::string& pdfFile, const std::function<void()>& print,
                       bool closeViewer, bool pause = true, bool bothRows = true);

// The distilling route after the application is prepared: `print` prints into a new
// temporary PostScript file it is given (PrintAndWait), `quit` restores and quits the
// application, then DistilPostScript from the file into the target and the file deleted.
// The Distiller replaces the target only with a complete PDF; a job that fails raises and
// leaves the earlier target.
void DistilPrintJob(Vornelle& v, const std::string& pdfFile,
                    const std::function<void(std::string* psFile)>& print,
                    const std::function<void()>& quit, bool showWindow, bool spoolJobs,
                    const std::string& jobOptions, bool applySecurity);

// Save-dialog rows: keyrelay for the printer's "save pdf file as" dialog (the save row)
// and, with `bothRows`, its "adobe pdf - security" dialog. When keyrelay is in neither
// folder: with `warn` the missing-keyrelay warning (the conversion goes on), else the
// missing-keyrelay error.
void SaveDialogRows(const std::string& pdfPath, bool bothRows, bool warn);
// The command lines of the rows (without the program), in the order they are started.
std::string SaveRow(const std::string& pdfPath);
inline constexpr char kSecurityRow[] = "adobe pdf - security~Button~~0~0~";

// The missing-keyrelay warning: its text, title and style (exclamation, system-modal).
void MissingKeyrelayWarning();

// CloseViewerWindow: closes Acrobat's viewer window of a PDF just written ("adobe acrobat -
// [name.pdf]" or "adobe acrobat professional - [name.pdf]"), searching at most 15 s on the
// platform clock with a 20 ms pause between passes; silent when none is found.
inline constexpr int32_t kViewerSearchSeconds = 15;
void CloseViewerWindow(const std::string& pdfPath);
// The tail of the viewer's title for a PDF path: "[report.pdf]" for ...\Report.Final.PDF.
std::string ViewerTitleTail(const std::string& pdfPath);

// Restore-and-quit: `restore` puts back the application settings the converter changed,
// then the document is closed without saving and the application quit; both are released.
void RestoreAndQuit(ConverterObjects& objects, const std::function<void()>& restore);

// The part list: element `index` set to `path`, the array grown to 0..index keeping its
// elements (a Variant holding an array with lower bound 0).
void SetPart(plat::Variant& partList, int32_t index, const std::string& path);

// Multi-part assembly. PostScript parts: CreatePDFfromMultiPS into the target with the
// part list (empty job options). PDF parts: CreatePDFfromMultiPDF, then the subsets of one font
// that the parts each brought joined into one font (plat::pdf::ShareRepeatedFonts), which the
// Distiller does for the PostScript parts. Both replace the target only with the complete new
// PDF. Then the parts of indexes `lower`..`upper` are deleted, in index
// order, with messages processed before each deletion when `pump`.
void AssemblePostScriptParts(Vornelle& v, std::string& target, plat::Variant& partList,
                             std::string& printer, bool showWindow, bool spoolJobs,
                             bool applySecurity);
void AssemblePdfParts(Vornelle& v, std::string& target, plat::Variant& partList);
void DeleteParts(const plat::Variant& partList, int32_t lower, int32_t upper, bool pump);

// Runs a converter's steps after the source test with the converter failure path: on a
// failure the document is closed without saving and released, the application quit and
// released, in the distilling variant objAdobeDistiller emptied and a security-capable
// Distiller released, and the caught error raised again with the library's title as
// source. Temporary files and parts stay.
void RunConverter(Vornelle& v, ConverterObjects& objects, bool distilling,
                  const std::function<void()>& steps);

}  // namespace corvane
