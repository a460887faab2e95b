// The build run: the Create PDF button turns every entry of the file list into a temporary
// PDF through the library object, merges them into the output file, performs the ticked
// follow-up tasks and keeps the error log err.log. The Test button and the two private
// helpers of the web-address step live here too.
//
// The run never stops early: a failing step is logged or passed over and the run goes on.
// Whether an entry succeeded is decided only by whether its temporary PDF exists after its
// library call.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <memory>
#include <optional>

#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "frm_main.h"
#include "module1.h"
#include "module2.h"
#include "text_viewer.h"
#include "toolkit.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/fsutil.h"
#include "win/lock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/system.h"
#include "win/ui.h"

namespace flvx {

namespace {

using plat::Variant;
using plat::VArray;
using plat::data::Recordset;

// "n : description", the form of every failure the status bar shows.
std::string ErrorText(const plat::AutomationError& e) {
  return std::to_string(e.number()) + " : " + e.description();
}

bool Ticked(const QCheckBox* box) {
  return box->checkState() != Qt::Unchecked;
}

std::string Text(const QLineEdit* box) {
  return box->text().toStdString();
}

// A worksheet or layout value: a number becomes a 16-bit integer (rounded), any other value
// stays as it is.
Variant NumberOrText(const Variant& value) {
  if (!value.IsNull() && value.IsNumeric()) return Variant(value.ToInteger());
  return value;
}

// A 0-based array of the values.
Variant ArrayOf(std::vector<Variant> items) {
  return Variant(VArray(0, std::move(items)));
}

// The output file's own name: the text after the last "\" (the whole text without one).
std::string OwnName(const std::string& path) {
  const int32_t slash = plat::InStrRev(path, "\\");
  return slash == 0 ? path : plat::Mid(path, slash + 1);
}

// "f", one or more decimal digits, ".pdf", without regard to case.
bool IsTemporaryName(const std::string& name) {
  const std::string lower = plat::LCase(name);
  if (lower.size() < 6 || lower.front() != 'f' || lower.substr(lower.size() - 4) != ".pdf")
    return false;
  for (size_t i = 1; i < lower.size() - 4; ++i)
    if (lower[i] < '0' || lower[i] > '9') return false;
  return true;
}

// Gives the event loop a chance to show a changed text before a long library call.
void ShowNow(QWidget* w) {
  if (w != nullptr) w->repaint();
}

}  // namespace

// The state of one run, shared by its two halves.
struct frmMain::BuildRun {
  std::unique_ptr<plat::TextFile> log;   // err.log, open for the whole run (may be absent)
  int16_t pdfsMade = 0;                  // also the number in the next temporary name
  std::vector<std::string> temporaries;  // in the order made
  int16_t failures = 0;

  void Log(const std::string& line) {
    if (log) plat::TryStep([&] { log->PrintLine(line); });
  }
};

namespace {

constexpr int64_t kBuildWaitMs = 1800000;

// How long an unattended build waits for another build of its program folder: the root
// setting [flvx] build_wait_ms, half an hour by default.
std::chrono::milliseconds BuildWait() {
  const std::string text = plat::Trim(plat::RootSetting("flvx", "build_wait_ms"));
  if (text.empty()) return std::chrono::milliseconds(kBuildWaitMs);
  const double ms = plat::Val(text);
  return std::chrono::milliseconds(static_cast<int64_t>(ms < 0 ? 0 : ms));
}

}  // namespace

std::unique_ptr<plat::TextFile> OpenErrLog(const std::string& appPath, bool overwrite,
                                           const std::string& firstLine) {
  const std::string log = appPath + "err.log";
  if (overwrite) {
    // The new log is whole from its first moment: written aside with its first line, then
    // renamed over the old one. A program killed before the rename leaves the old log (the
    // next run sweeps the aside file), one killed after it the new one.
    plat::detail::AsideFile aside(plat::ResolvePath(log), ".err.log-");
    if (aside.path().empty()) plat::Raise(plat::kErrPathFileAccess);
    plat::TextFile first(aside.path().string(), plat::TextFile::Mode::kOutput);
    first.PrintLine(firstLine);
    first.Close();
    if (!aside.Commit()) plat::Raise(plat::kErrPathFileAccess);
    return std::make_unique<plat::TextFile>(log, plat::TextFile::Mode::kAppend);
  }
  auto file = std::make_unique<plat::TextFile>(log, plat::TextFile::Mode::kAppend);
  file->PrintLine(firstLine);
  return file;
}

// One build of a program folder at a time: the temporaries f<n>.pdf, err.log and the output
// are the folder's. An unattended build waits for the other one within its bound; an
// interactive one is told at once. Nothing is returned when the build must not run; the
// refusal is then logged or shown.
std::unique_ptr<plat::FileLock> frmMain::TakeBuildLock() {
  const std::chrono::milliseconds bound =
      blnCommandLine ? BuildWait() : std::chrono::milliseconds(0);
  auto lock =
      std::make_unique<plat::FileLock>(plat::ResolvePath(strAppPath + "flvx.build.lock"), bound);
  if (lock->held()) return lock;
  if (blnCommandLine) {
    unattendedFailed_ = true;  // nothing was built
    plat::TryStep([&] {
      plat::TextFile log(strAppPath + "err.log", plat::TextFile::Mode::kAppend);
      log.PrintLine(plat::FormatTimeStamp(plat::LocalTime(plat::Now())));
      log.PrintLine("Another build of this program folder did not finish within " +
                    std::to_string(bound.count() / 1000) + " seconds; this build was not made.");
      log.Close();
    });
  } else {
    plat::MsgBox(
        "Another build of this program folder is running. Try again when it has "
        "finished.",
        plat::kExclamation | plat::kOkOnly, "Create PDF");
  }
  plat::Err().Clear();
  return nullptr;
}

void frmMain::cmdCreatePDF_Click() {
  // One build at a time: a click that reaches the window while a build waits inside the
  // library (which yields to the message loop) starts nothing; another program's build of
  // this folder holds the lock.
  if (building_) return;
  std::unique_ptr<plat::FileLock> building = TakeBuildLock();
  if (!building) return;
  building_ = true;
  stopBuild_ = false;
  HoldEditsDuringBuild(true);
  BuildRun run;
  run_ = &run;

  // A. Start of the run.
  SetScreenMousePointer(vbHourglass);
  plat::TryStep([&] {
    run.log =
        OpenErrLog(strAppPath, blnOverwrite, plat::FormatTimeStamp(plat::LocalTime(plat::Now())));
  });
  if (run.log) errLogWritten_ = true;
  for (const std::string& line : unattendedLog_)
    run.Log(line);
  if (run.log) unattendedLog_.clear();

  // The output name: "all.pdf" in the program folder when the option names no file. A run
  // without any options row has no output name at all; it gets the same default.
  const std::string trimmed = plat::Trim(strPDFfile);
  if (plat::LCase(trimmed) == plat::LCase(strAppPath) || trimmed.empty())
    strPDFfile = strAppPath + "all.pdf";

  // The temporaries of an earlier run that did not finish. The earlier output stays until
  // this run's output is complete.
  std::vector<std::string> leftovers;
  plat::TryStep([&] {
    for (std::string name = plat::Dir(strAppPath + "f*.pdf"); !name.empty(); name = plat::Dir())
      if (IsTemporaryName(name)) leftovers.push_back(strAppPath + name);
  });
  for (const std::string& f : leftovers)
    plat::TryStep([&] { plat::Kill(f); });

  // The entries as stored, read now: the walk never works from a list that is not the whole
  // project (one shown while the database could not be read, say). Without them nothing is
  // built and the earlier output stays.
  const bool entriesRead = ShowStoredEntriesForBuild(run);
  const int32_t entries = entriesRead ? List1->count() : 0;
  pbProgress->setMinimum(0);
  pbProgress->setMaximum(entries);
  pbProgress->setVisible(entriesRead);

  // B. The walk, in list order, until the user stops it.
  for (int32_t position = 0; position < entries && !stopBuild_; ++position)
    ConvertEntry(run, position);

  if (!entriesRead) {
    // Said and logged already.
  } else if (stopBuild_) {
    // Stopped: cleaned up like a failed build; the earlier output stays.
    ++run.failures;
    for (const std::string& t : run.temporaries)
      plat::TryStep([&] { plat::Kill(t); });
    run.temporaries.clear();
    SetStatusText("The build was stopped.");
    run.Log("The build was stopped before all entries were converted; no PDF file was built.");
    pbProgress->setVisible(false);
  } else {
    // F. The merge; G. the follow-up tasks, only for this run's output.
    if (MergeOutput(run)) {
      RunFollowUpTasks(run);
    } else {
      unattendedFailed_ = true;
      run.Log("No PDF file was built; " + strPDFfile + " was left as it was.");
    }
  }

  // H. End of the run.
  if (run.log) plat::TryStep([&] { run.log->Close(); });
  run.log.reset();
  run_ = nullptr;
  if (run.failures != 0) unattendedFailed_ = true;
  SetScreenMousePointer(vbDefault);
  plat::Err().Clear();
  HoldEditsDuringBuild(false);
  building_ = false;
  // The build is over: another build of the folder (a scheduled one) may start while the
  // question below waits for its answer.
  building.reset();
  if (closeAfterBuild_) {
    close();
    return;
  }
  if (!blnCommandLine && run.failures != 0) {
    const int32_t answer =
        plat::MsgBox(std::to_string(run.failures) +
                         " errors occurred. Would you like to view the error log file?",
                     plat::kYesNo | plat::kQuestion | plat::kSystemModal, "View Errors");
    if (answer == plat::kYes) ShowTextFile(this, strAppPath + "err.log");
    plat::Err().Clear();
  }
}

bool frmMain::ShowStoredEntriesForBuild(BuildRun& run) {
  FileRecordsets stored;
  try {
    stored = ReadStoredEntries();
  } catch (...) {
    const plat::AutomationError e = plat::CurrentError();
    ++run.failures;
    unattendedFailed_ = true;
    const std::string line =
        "The project's entries could not be read from the project database; no PDF file was "
        "built and " +
        strPDFfile + " was left as it was. Error " + ErrorText(e);
    SetStatusText(line);
    run.Log(line);
    return false;
  }
  ShowStoredEntries(stored);
  return true;
}

void frmMain::HoldEditsDuringBuild(bool hold) {
  if (hold) {
    heldDuringBuild_.clear();
    auto holdWidget = [&](QWidget* w) {
      heldDuringBuild_.emplace_back(w, w->isEnabled());
      w->setEnabled(false);
    };
    auto holdAction = [&](QAction* a) {
      heldDuringBuild_.emplace_back(a, a->isEnabled());
      a->setEnabled(false);
    };
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmdAdd, cmdAddURL, cmdDelete, cmdCreatePDF, cmdWSave,
                                         cmdESave, cmdPSave, cmdASave, cmdACSave})
      holdWidget(w);
    for (QAction* a :
         {mnuFileNew, mnuFileOpen, mnuFileDelete, mnuProjectProperties, mnuSystemOptions})
      holdAction(a);
    return;
  }
  for (const auto& [object, enabled] : heldDuringBuild_) {
    if (auto* w = qobject_cast<QWidget*>(object)) w->setEnabled(enabled);
    if (auto* a = qobject_cast<QAction*>(object)) a->setEnabled(enabled);
  }
  heldDuringBuild_.clear();
}

std::shared_ptr<Recordset> frmMain::SelectEntry(int32_t position, const std::string& type) {
  // Selecting the row runs the list's selection handling, which positions the recordset of
  // the entry's type on the row whose OrderNo is the entry's position. The run makes sure of
  // that position itself, so that the options read below are always the entry's own.
  plat::TryStep([&] { List1->setCurrentRow(position); });
  std::shared_ptr<Recordset> rs;
  if (type == "XLS")
    rs = rsExcel;
  else if (type == "DOC")
    rs = rsWord;
  else if (type == "PPT" || type == "PPS")
    rs = rsPowerPoint;
  else if (type == "DWG" || type == "DXF")
    rs = rsAutoCAD;
  else if (type == "MDB")
    rs = rsAccessRpt;
  if (!rs) return rs;
  plat::TryStep([&] {
    if (rs->State() != plat::data::adStateOpen) return;
    auto onEntry = [&] {
      return !rs->Eof() && !rs->Bof() && rs->Fields("OrderNo").Value().ToLong() == position;
    };
    if (onEntry()) return;
    if (rs->RecordCount() == 0) return;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
      if (onEntry()) return;
  });
  plat::Err().Clear();
  return rs;
}

void frmMain::ConvertEntry(BuildRun& run, int32_t position) {
  // 1-5.
  std::string entry;
  plat::TryStep([&] {
    if (position < 0 || position >= List1->count()) plat::Raise(plat::kErrSubscript);
    entry = List1->text(position).toStdString();
  });
  const std::string type = GetFileType(entry);
  // The entry as the status bar and err.log name it: a place of the list that no stored row
  // fills (or a row without a path) is named by its place.
  const std::string named =
      entry.empty() ? "(entry " + std::to_string(position + 1) + " of the list: no path is stored)"
                    : entry;
  SetStatusText("Creating PDF from " + named + "...");
  ShowNow(staMessages);
  pbProgress->setValue(position);
  std::string temporary = strAppPath + "f" + std::to_string(run.pdfsMade) + ".pdf";
  bool attempted = true;
  std::optional<plat::AutomationError> raised;

  // 6. The entry's row.
  std::shared_ptr<Recordset> rs = SelectEntry(position, type);

  // Reading the row: a column that cannot be read (no row stands at the entry's position)
  // leaves the value's default.
  auto column = [&](const char* name) {
    Variant v;
    plat::TryStep([&] { v = rs->Fields(name).Value(); });
    return v;
  };
  auto text = [&](const char* name) {
    Variant v = column(name);
    return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString();
  };
  auto flag = [&](const char* name) {
    Variant v = column(name);
    bool set = false;
    plat::TryStep([&] { set = !v.IsNull() && !v.IsEmpty() && v.ToLong() != 0; });
    return set;
  };
  auto password = [&](const char* name, PasswordKey key) {
    std::string p = text(name);
    if (!p.empty() && blnEncrypt) p = DecryptPassword(p, key);
    return p;
  };

  // 7. One library call (C). Preparing the arguments may fail (a value that does not
  // convert): then no call is made. Only an error raised by the call itself is the entry's.
  auto call = [&](const std::function<void()>& member) {
    if (!objConverter) return;
    try {
      member();
    } catch (...) {
      raised = plat::CurrentError();
    }
  };
  plat::Err().Clear();
  plat::TryStep([&] {
    const auto& c = objConverter;
    std::string strEntry = entry;
    if (type == "XLS") {
      std::string strPassword = password("Password", PasswordKey::ExcelOpen);
      std::string strWritePassword = password("WritePassword", PasswordKey::ExcelWrite);
      const bool landscape = flag("Landscape");
      const Variant worksheet = column("Worksheet");
      const std::string firstPageNo = text("FirstPageNo");
      const std::string worksheetText =
          worksheet.IsNull() || worksheet.IsEmpty() ? std::string() : worksheet.ToString();
      std::string header = firstPageNo.empty() ? "" : "Page &P";
      if (worksheetText.find(',') != std::string::npos) {
        std::vector<Variant> sheets, landscapes, ranges, firstPages;
        for (const std::string& piece : SplitAtCommas(worksheetText)) {
          sheets.push_back(NumberOrText(Variant(piece)));
          landscapes.emplace_back(landscape);
        }
        for (const std::string& piece : SplitAtCommas(text("Range")))
          ranges.emplace_back(piece);
        Variant varSheets = ArrayOf(sheets), varRanges = ArrayOf(ranges);
        Variant varLandscape = ArrayOf(landscapes);
        Variant varFirstPages = Variant::Missing();
        if (!firstPageNo.empty()) {
          for (const std::string& piece : SplitAtCommas(firstPageNo)) {
            int32_t n = 0;
            plat::TryStep([&] { n = Variant(piece).ToLong(); });
            firstPages.emplace_back(n);
          }
          varFirstPages = ArrayOf(firstPages);
        }
        plat::Err().Clear();
        const bool grid = flag("Grid");
        call([&] {
          c->CreatePDFfromMultiExcel(temporary, strEntry, varSheets, varRanges, strPassword,
                                     strWritePassword, grid, varLandscape, header, 1, "", 0, 0.0,
                                     0.0, 0.0, 0.0, 0.0, 0.0, varFirstPages, "", false, false,
                                     false);
        });
      } else {
        Variant varSheet = NumberOrText(worksheet);
        const int32_t firstPage = firstPageNo.empty() ? 1 : Variant(firstPageNo).ToLong();
        std::string range = text("Range");
        const bool grid = flag("Grid");
        call([&] {
          c->CreatePDFfromExcel(temporary, strEntry, varSheet, range, strPassword, strWritePassword,
                                grid, landscape, header, 1, "", 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                firstPage, "", false, false, "", false);
        });
      }
    } else if (type == "DOC") {
      std::string strPassword = password("Password", PasswordKey::WordOpen);
      std::string strWritePassword = password("WritePassword", PasswordKey::WordWrite);
      const bool landscape = flag("Landscape");
      std::string pages = text("Pages");
      call([&] {
        c->CreatePDFfromWord(temporary, strEntry, strPassword, strWritePassword, pages, landscape,
                             false, false, 1, false, "", false, false, "", false);
      });
    } else if (type == "TXT") {
      call([&] { c->CreatePDFfromTextFile3(temporary, strEntry, "", false); });
    } else if (type == "PPT" || type == "PPS") {
      const bool landscape = flag("Landscape");
      const int32_t startSlide = column("StartSlide").ToLong();
      const int32_t endSlide = column("EndSlide").ToLong();
      call([&] {
        c->CreatePDFfromPowerPoint(temporary, strEntry, startSlide, endSlide, landscape, "", false,
                                   false, "", false);
      });
    } else if (type == "RPT") {
      call([&] { c->CreatePDFfromCrystalReport(temporary, strEntry, "", false); });
    } else if (type == "DWG" || type == "DXF") {
      const Variant layout = column("Layout");
      const std::string layoutText =
          layout.IsNull() || layout.IsEmpty() ? std::string() : layout.ToString();
      if (layoutText.find(',') != std::string::npos) {
        std::vector<Variant> layouts;
        for (const std::string& piece : SplitAtCommas(layoutText))
          layouts.push_back(NumberOrText(Variant(piece)));
        Variant varLayouts = ArrayOf(layouts);
        call([&] {
          c->CreatePDFfromMultiAutoCAD(temporary, strEntry, varLayouts, "Acrobat PDFWriter", false);
        });
      } else {
        Variant varLayout = NumberOrText(layout);
        call([&] {
          c->CreatePDFfromAutoCAD(temporary, strEntry, varLayout, "Acrobat PDFWriter", false);
        });
      }
    } else if (type == "MDB") {
      std::string strPassword = password("Password", PasswordKey::AccessReport);
      const Variant reportName = column("ReportName");
      const std::string names =
          reportName.IsNull() || reportName.IsEmpty() ? std::string() : reportName.ToString();
      if (names.find(',') != std::string::npos) {
        std::vector<Variant> reports;
        for (const std::string& piece : SplitAtCommas(names))
          reports.emplace_back(piece);
        Variant varReports = ArrayOf(reports);
        call([&] {
          c->CreatePDFfromMultiAccessReport(temporary, strEntry, varReports, strPassword,
                                            "Acrobat PDFWriter", false);
        });
      } else {
        std::string strReport = reportName.ToString();  // no value: no call
        call([&] {
          c->CreatePDFfromAccessReport(temporary, strEntry, strReport, strPassword, "", "",
                                       "Acrobat PDFWriter", false);
        });
      }
    } else if (type == "GIF" || type == "BMP" || type == "JPG" || type == "JPEG" || type == "JPE" ||
               type == "TIF" || type == "TIFF" || type == "PNG" || type == "PCD" || type == "PCX") {
      call([&] { c->CreatePDFfromImageFile(temporary, strEntry, "", "", "", ""); });
    } else if (type == "URL") {
      // The connection test, when the system has its internet library: the system's own
      // state, and else whether the address's server answers (an address on this machine
      // counts when its server is up).
      if (FileExists(GetSpecialFolder(37) + "\\wininet.dll") && !IsInternetConnected() &&
          !plat::InternetCheckConnection(entry)) {
        attempted = false;
      } else {
        // Acrobat stays hidden: the page's capture is the build's own temporary, which no
        // viewer is to show.
        call([&] { c->CreatePDFfromWebPage(strEntry, temporary, true, int16_t{2}); });
      }
    }
  });
  plat::Err().Clear();
  const bool produced = FileExists(temporary);

  // 8. Outcome (D).
  if (produced) {
    run.temporaries.push_back(temporary);
    ++run.pdfsMade;
    SetStatusText("PDF file created.");
  } else if (!attempted) {
    ++run.failures;
    const std::string line = "No internet connection. Unable to create PDF from URL " + named;
    SetStatusText(line);
    run.Log(line);
  } else {
    ++run.failures;
    if (raised) {
      SetStatusText(ErrorText(*raised));
      run.Log(named + "  " + ErrorText(*raised));
    } else {
      const std::string line = "Unable to create PDF from file " + named;
      SetStatusText(line);
      run.Log(line);
    }
  }
}

bool frmMain::MergeOutput(BuildRun& run) {
  // The merge writes beside the output, under a name of its own; the output is replaced only
  // when the merge wrote its file. True when the output is this run's: only then do the
  // follow-up tasks run, so they never print, upload or open an earlier build's file. (The
  // temporaries are deleted before the output takes its name, so an output option that
  // names a temporary, f0.pdf say, still works.)
  const std::string aside = strPDFfile + ".building";
  bool merged = false;
  if (run.pdfsMade > 0) {
    SetStatusText("Combining PDF files into one PDF file...");
    ShowNow(staMessages);
    std::vector<Variant> files;
    for (const std::string& t : run.temporaries)
      files.emplace_back(t);
    Variant varPDFFiles = ArrayOf(files);
    std::string target = aside;
    try {
      plat::TryStep([&] { plat::Kill(aside); });
      plat::Err().Clear();
      if (!objConverter) plat::Raise(plat::kErrObjectNotSet);
      objConverter->CreatePDFfromMultiPDF(target, varPDFFiles);
      merged = true;
    } catch (...) {
      const plat::AutomationError e = plat::CurrentError();
      SetStatusText(ErrorText(e));
      run.Log("Error combining PDF files.  " + ErrorText(e));
    }
    for (const std::string& t : run.temporaries)
      plat::TryStep([&] { plat::Kill(t); });
  }

  // The output takes this run's file; without one, the earlier output stays as it was.
  bool built = false;
  if (merged && FileExists(aside)) {
    try {
      if (FileExists(strPDFfile)) plat::Kill(strPDFfile);
      plat::Name(aside, strPDFfile);
      built = true;
    } catch (...) {
      const plat::AutomationError e = plat::CurrentError();
      SetStatusText(ErrorText(e));
      run.Log("Error combining PDF files.  " + ErrorText(e));
    }
  }
  plat::TryStep([&] {
    if (FileExists(aside)) plat::Kill(aside);
  });
  plat::Err().Clear();

  pbProgress->setValue(pbProgress->maximum());
  SetStatusText(run.pdfsMade > 0 ? "PDF file built!" : "No PDF files to combine.");
  pbProgress->setVisible(false);
  return built;
}

void frmMain::RunFollowUpTasks(BuildRun& run) {
  // One task: the status before it, the call, then its success text or its failure (counted,
  // shown and logged); the next task runs either way.
  auto task = [&](const std::string& before, const std::string& done, const std::string& failed,
                  const std::function<void()>& body) {
    if (!before.empty()) {
      SetStatusText(before);
      ShowNow(staMessages);
    }
    try {
      if (!objConverter) plat::Raise(plat::kErrObjectNotSet);
      body();
      if (!done.empty()) SetStatusText(done);
    } catch (...) {
      const plat::AutomationError e = plat::CurrentError();
      ++run.failures;
      SetStatusText(ErrorText(e));
      run.Log(failed + strPDFfile + ". " + ErrorText(e));
    }
  };
  const auto& c = objConverter;
  std::string output = strPDFfile;
  const bool withPassword = Ticked(chkPassword) && !txtPassword->text().isEmpty();

  if (Ticked(chkPrint)) {
    task("Printing PDF file...", "PDF file sent to printer.", "Error printing ", [&] {
      std::string printer = Text(txtPrinter);
      c->PrintPDF(output, printer, false, 0, 0, "");
    });
  }
  if (Ticked(chkRestoreLinks)) {
    task("Restoring links in PDF file...", "PDF file links restored.", "Error restoring links in ",
         [&] { c->CreateLinksInPDF(output, ""); });
  }
  if (withPassword) {
    task("Setting PDF file open password...", "PDF file open password set.",
         "Error setting open password for ", [&] {
           std::string password = Text(txtPassword);
           c->SetOpenPassword(output, password);
         });
  }
  if (Ticked(chkCopy) && !txtBrowse->text().isEmpty()) {
    // The copy is the program's own work: it needs no library object.
    const std::string folder = Text(txtBrowse);
    SetStatusText("Copying PDF file to " + folder);
    ShowNow(staMessages);
    try {
      std::string name = plat::Trim(Text(txtFile));
      if (name.empty()) name = OwnName(output);
      const std::string target = folder + "\\" + name;
      if (FileExists(target)) plat::Kill(target);
      plat::FileCopy(output, target);
      SetStatusText("PDF file copied.");
    } catch (...) {
      const plat::AutomationError e = plat::CurrentError();
      ++run.failures;
      SetStatusText(ErrorText(e));
      run.Log("Error copying " + strPDFfile + ". " + ErrorText(e));
    }
  }
  if (Ticked(chkUpload) && !txtURL->text().isEmpty() && !txtRemoteHost->text().isEmpty()) {
    task("Uploading PDF file to " + Text(txtURL), "PDF file uploaded.", "Error uploading ", [&] {
      std::string remoteName = plat::Trim(Text(txtRFile));
      if (remoteName.empty()) remoteName = OwnName(output);
      std::string host = Text(txtRemoteHost), directory = Text(txtURL);
      std::string user = Text(txtUsername), userPassword = Text(txtPswd);
      c->UploadFile(Inet1, host, directory, output, remoteName, user, userPassword);
    });
  }
  if (Ticked(chkOpen)) {
    task("", "", "Error opening ", [&] {
      std::string password = withPassword ? Text(txtPassword) : std::string();
      c->OpenPDF(output, "", 0, 0, password);
    });
  }
  SetStatusText("PDF tasks performed!");
  plat::Err().Clear();
}

void frmMain::LogUnattended(const std::string& line) {
  if (run_ != nullptr && run_->log) {
    run_->Log(line);
    return;
  }
  unattendedLog_.push_back(line);
}

void frmMain::Command4_Click() {
  plat::MsgBox(GetSpecialFolder(37));
  plat::MsgBox(GetCurrentUserName());
}

std::string frmMain::GetSpecialFolder(int32_t lngFolder) {
  std::string path;
  if (plat::GetSpecialFolderLocation(lngFolder, path) != 0) return "";
  return TrimAtNull(path);
}

bool frmMain::IsInternetConnected() {
  uint32_t flags = 0;
  return plat::InternetGetConnectedState(&flags);
}

}  // namespace flvx
