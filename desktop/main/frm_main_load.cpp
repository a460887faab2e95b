// Load and shut-down of the main window: the run mode, the database connection, the options
// read at start-up, the choice of the current project, the caption, the library object,
// CloseDatabase and Form_Unload.
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "automation/text.h"
#include "corvane/identity.h"
#include "data/connection.h"
#include "frm_main.h"
#include "frm_splash.h"
#include "module1.h"
#include "toolkit.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/settings.h"
#include "win/shell.h"
#include "win/ui.h"

namespace flvx {

namespace {

using plat::data::Recordset;

constexpr char kApp[] = "Folivex";
constexpr char kSection[] = "Options";
// The pause before the library's registration is read again after a read that timed out.
constexpr uint32_t kRegistryRetryPauseMs = 1000;
constexpr char kStopBuildQuestion[] =
    "A PDF file is being built. Stop the build?\r\n\r\nYes stops it after the entry being "
    "converted and keeps the earlier PDF file; No lets it finish. Folivex closes afterwards.";

// A column's value as the window shows it: a column without a value shows as empty text.
std::string FieldText(const plat::Variant& value) {
  return value.IsNull() ? std::string() : value.ToString();
}

std::string ErrorNumberText(int32_t number) {
  return std::to_string(number);
}

// How long the program waits for a project database that another program holds locked:
// the root setting [data] busy_timeout_ms, 5000 when absent, at most ten minutes.
int32_t DatabaseBusyTimeout() {
  const double ms = plat::Val(plat::RootSetting("data", "busy_timeout_ms", "5000"));
  return static_cast<int32_t>(std::clamp(ms, 0.0, 600000.0));
}

}  // namespace

std::shared_ptr<Recordset> NewRecordset() {
  auto rs = std::make_shared<Recordset>();
  rs->SetCursorType(plat::data::adOpenStatic);
  rs->SetCursorLocation(plat::data::adUseClient);
  rs->SetLockType(plat::data::adLockOptimistic);
  rs->SetActiveConnection(cnDatabase);
  return rs;
}

std::string ProjectCaption(const std::string& name, int32_t id) {
  return std::string(kApp) + " - " + name + " (" + std::to_string(id) + ")";
}

std::string CurrentProjectCaption() {
  return ProjectCaption(FieldText(rsProjects->Fields("Name").Value()),
                        rsProjects->Fields("ID").Value().ToLong());
}

bool ProjectExists(int32_t id) {
  bool found = false;
  plat::TryStep([&] {
    auto rs = NewRecordset();
    rs->SetSource("select ID from projects where ID = " + std::to_string(id));
    rs->Open();
    found = rs->RecordCount() > 0;
    rs->Close();
  });
  plat::Err().Clear();
  return found;
}

frmMain::frmMain(Startup startup, QWidget* parent)
    : QMainWindow(parent), startup_(std::move(startup)) {
  if (!startup_.AppPath) {
    startup_.AppPath = [] {
      // By its drive path: a program outside the platform root lives on the host drive.
      const std::string folder = plat::ProgramFolder();
      const std::optional<std::string> name = plat::PlatformName(plat::ResolvePath(folder));
      return name ? *name : folder;
    };
  }
  if (!startup_.CreateConnection) {
    startup_.CreateConnection = [] {
      auto cn = std::make_shared<plat::data::Connection>();
      cn->SetBusyTimeout(DatabaseBusyTimeout());
      return cn;
    };
  }
  if (!startup_.EndProgram) startup_.EndProgram = [](int status) { std::exit(status); };
  CreateControls();
}

frmMain::~frmMain() {
  RemoveUnattendedUi();
  plat::data::SetWaitHook(std::move(previousWaitHook_));
}

void frmMain::LoadAndShow() {
  Form_Load();
  show();
}

void frmMain::Form_Load() {
  LoadSteps();
  // Unattended, a load that ended before the build says why in err.log.
  if (blnCommandLine && !buildStarted_) {
    unattendedFailed_ = true;
    const std::string why = StatusText();
    LogUnattended(why.empty() ? "The project could not be loaded; nothing was built." : why);
  }
}

void frmMain::LoadSteps() {
  // 1. Run mode. Unattended, no box is shown: what it would say goes to err.log.
  const std::string strCommand = plat::Trim(startup_.CommandLine);
  if (!strCommand.empty() && strCommand != "/p") {
    UnloadSplash();
    blnCommandLine = true;
    strArguments = SplitCommandLine(strCommand);
    InstallUnattendedUi();
  }

  // 2. Data-access check.
  plat::Err().Clear();
  plat::TryStep([&] { cnDatabase = startup_.CreateConnection(); });
  if (plat::Err().IsSet() || !cnDatabase) {
    if (!blnCommandLine) {
      const std::string number = ErrorNumberText(plat::Err().Number());
      plat::MsgBox("Error " + number + " : " + plat::Err().Description(), plat::kExclamation, kApp);
      plat::MsgBox(
          "Please install Microsoft Data Access Components (MDAC) 2.7 "
          "or greater which can be downloaded free from "
          "http://www.microsoft.com/data. "
          "After installing MDAC you should re-boot your PC before running "
          "Folivex. If you are running from a "
          "Windows 95/98 machine you will also need to install DCOM98.",
          plat::kInformation, kApp);
    } else {
      plat::TryStep([&] {
        strAppPath = startup_.AppPath();
        if (plat::Right(strAppPath, 1) != "\\") strAppPath += "\\";
      });
      unattendedFailed_ = true;
      LogUnattended("Unable to create the data-access connection. Error " +
                    ErrorNumberText(plat::Err().Number()) + " : " + plat::Err().Description());
      buildStarted_ = true;  // said here; the end follows at once
      EndUnattendedRun();
      return;
    }
    startup_.EndProgram(1);
    return;
  }

  // 3. Program folder.
  plat::TryStep([&] {
    strAppPath = startup_.AppPath();
    if (plat::Right(strAppPath, 1) != "\\") strAppPath += "\\";
  });
  strLastFolder = strAppPath;
  LoadScramblerSettings();

  // 4. Database check.
  plat::Err().Clear();
  plat::TryStep([&] {
    cnDatabase->SetCursorLocation(plat::data::adUseClient);
    cnDatabase->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + strAppPath +
                         "flvx.mdb;Persist Security Info=False",
                     "", "");
  });
  if (plat::Err().IsSet()) {
    SetStatusText("Unable to open Access Database " + strAppPath + "flvx.mdb. Error " +
                  ErrorNumberText(plat::Err().Number()) + " : " + plat::Err().Description());
    plat::Err().Clear();
    EndLoadEarly();
    return;
  }

  // 5. Projects check.
  plat::Err().Clear();
  plat::TryStep([&] {
    rsProjects = NewRecordset();
    rsProjects->SetSource("select * from projects");
    rsProjects->Open();
  });
  if (plat::Err().IsSet()) {
    SetStatusText("Unable to open Access Table Projects. Error " +
                  ErrorNumberText(plat::Err().Number()) + " : " + plat::Err().Description());
    plat::Err().Clear();
    EndLoadEarly();
    return;
  }

  // 6. Options: no check.
  ReadOptions();

  // 7. The nine file recordsets, not opened yet.
  CreateFileRecordsets();

  int32_t total = 0;
  if (rsProjects->RecordCount() == 0) {
    // 8. No project.
    setWindowTitle(kApp);
    if (!LoadProjectFiles(ProjectFilesVariant::LoadWithoutProject, total)) return;
  } else {
    // 9. The current project.
    ChooseCurrentProject();
    // 10. Caption.
    plat::TryStep([&] { setWindowTitle(QString::fromStdString(CurrentProjectCaption())); });
    // 11. Its entries.
    if (!LoadProjectFiles(ProjectFilesVariant::LoadWithProject, total)) return;
    // Entries can be added only to a project that exists (an unattended start may name
    // none).
    const bool canAdd = ProjectExists(lngProjectID);
    cmdAddURL->setVisible(canAdd);
    cmdAdd->setVisible(canAdd);
    mnuFileOpen->setVisible(true);
    mnuFileDelete->setVisible(true);
    mnuProjectProperties->setEnabled(true);
    ShowEntries(total, "");
  }

  // Unattended, a project that is not there is said in err.log (its empty list is built).
  if (blnCommandLine && !ProjectExists(lngProjectID)) {
    unattendedFailed_ = true;
    const int32_t named = ProjectIdFromArguments(strArguments);
    LogUnattended(named == 0 ? std::string("The command line names no project (projid:).")
                             : "Project " + std::to_string(named) +
                                   " does not exist in the project database.");
  }

  // 12. The library object, on every path that gets here.
  CreateLibraryObject();

  // 13. The follow-up task settings.
  LoadFollowUpSettings();

  // 14. Unattended: the command line's tasks, then the build. Interactive: the splash goes.
  if (blnCommandLine) {
    ApplyCommandLineKeywords();
    buildStarted_ = true;
    cmdCreatePDF_Click();
    strArguments.clear();
  } else {
    UnloadSplash();
  }

  // 15.
  SetScreenMousePointer(vbDefault);
}

// A check of the load failed: the status text is written; the rest of the load is skipped.
void frmMain::EndLoadEarly() {
  if (!blnCommandLine) UnloadSplash();
  SetScreenMousePointer(vbDefault);
}

void frmMain::ReadOptions() {
  std::string strOptionText;
  plat::TryStep([&] {
    rsOptions = NewRecordset();
    rsOptions->SetSource("select * from options");
    rsOptions->Open();
  });
  auto column = [&](const char* name) {
    if (!rsOptions) plat::Raise(plat::kErrObjectNotSet);
    return rsOptions->Fields(name).Value();
  };
  plat::TryStep([&] {
    plat::Variant v = column("Extentions");
    if (!v.IsNull()) strOptionText = v.ToString();
  });
  strExtentions = SplitAtCommas(strOptionText);
  plat::TryStep([&] {
    plat::Variant v = column("PDFfile");
    strPDFfile = strAppPath + (v.IsNull() ? std::string() : v.ToString());
  });
  plat::TryStep([&] { blnOverwrite = column("Overwrite").ToLong() != 0; });
  plat::TryStep([&] { blnUNC = column("UNC").ToLong() != 0; });
  plat::TryStep([&] { blnEncrypt = column("encrypt").ToLong() != 0; });
  plat::TryStep([&] {
    if (rsOptions) rsOptions->Close();
  });
  rsOptions.reset();
}

void frmMain::CreateFileRecordsets() {
  for (const FileTable& t : FileTables())
    this->*(t.recordset) = NewRecordset();
}

void frmMain::ChooseCurrentProject() {
  if (blnCommandLine) {
    // Unattended: the project named on the command line; rsProjects stays on its first row.
    lngProjectID = ProjectIdFromArguments(strArguments);
    return;
  }
  std::string strLastID;
  plat::Err().Clear();
  if (!plat::TryStep([&] { strLastID = plat::GetSetting(kApp, kSection, "LastProjectID", ""); }))
    settingsUnreadWhy_ =
        "Error " + std::to_string(plat::Err().Number()) + " : " + plat::Err().Description();
  plat::Err().Clear();
  if (plat::Val(strLastID) > 0) {
    // The criterion is parsed by the recordset and compared in memory; a text that is no
    // usable number makes the search fail, and the recordset stays on its first row.
    plat::TryStep([&] {
      rsProjects->MoveFirst();
      rsProjects->Find("ID = " + strLastID);
    });
    plat::TryStep([&] {
      if (rsProjects->Eof()) rsProjects->MoveFirst();
    });
  }
  plat::TryStep([&] { lngProjectID = rsProjects->Fields("ID").Value().ToLong(); });
  // Unread, the stored project is kept unless the user opens another one.
  if (!settingsUnreadWhy_.empty()) unreadSettings_["LastProjectID"] = std::to_string(lngProjectID);
}

void frmMain::CreateLibraryObject() {
  auto create = [&] {
    return plat::TryStep([&] {
      plat::ObjectRef obj = plat::CreateObject(corvane::kClsidVornelle);
      objConverter = std::dynamic_pointer_cast<corvane::_Vornelle>(obj);
      if (!objConverter) plat::Raise(plat::kErrTypeMismatch);
    });
  };
  plat::Err().Clear();
  bool ok = create();
  if (!ok && plat::Err().Number() == plat::kErrCannotCreateObject) {
    // A library that is not registered is no failure of the start (web addresses cannot be
    // added, and builds say why). A registry that could not be read is: when it can be read
    // now, the library is created again; else the user is told.
    auto registration = [] {
      plat::HKey key = 0;
      const int32_t rc =
          plat::RegOpenKeyEx(plat::kHkeyClassesRoot,
                             std::string("CLSID\\") + corvane::kClsidVornelle + "\\InprocServer32",
                             0, plat::kKeyQueryValue, &key);
      if (rc == plat::kErrorSuccess) plat::RegCloseKey(key);
      return rc;
    };
    int32_t rc = registration();
    if (rc == plat::kErrorTimeout) {
      // Held locked past the bound: once more after a pause.
      plat::Sleep(kRegistryRetryPauseMs);
      rc = registration();
    }
    if (rc == plat::kErrorSuccess) {
      ok = create();
    } else if (rc != plat::kErrorFileNotFound) {
      const std::string why = rc == plat::kErrorTimeout ? "another program held it locked"
                              : rc == plat::kErrorBadDb ? "it is damaged"
                                                        : "registry error " + std::to_string(rc);
      const std::string what =
          "Unable to create the conversion library: the registry could not "
          "be read (" +
          why + "). ";
      if (blnCommandLine) {
        unattendedFailed_ = true;
        LogUnattended(what + "No PDF file can be built.");
      } else {
        SetStatusText(what +
                      "Web addresses cannot be added and no PDF file can be built; close "
                      "Folivex and start it again.");
      }
    }
    plat::Err().Clear();
  }
  if (ok) plat::TryStep([&] { objConverter->put_TempFilePath("c:\\temp"); });
  double version = 0;
  if (ok) ok = plat::TryStep([&] { version = plat::Val(objConverter->AcrobatVersion()); });
  blnAcrobatVersionOK = ok && version >= 6;
  if (!blnAcrobatVersionOK) {
    cmdAddURL->setVisible(false);
    cmdDelete->move(TwipsToPixels(1200), cmdDelete->y());
  }
}

void frmMain::LoadScramblerSettings() {
  std::string error;
  blnScramblerConfigured = plat::TryStep([&] {
    if (!flvx::LoadScramblerSettings(plat::ResolvePath(strAppPath + kScramblerConfigFile),
                                     scrambler_, error))
      plat::Raise(plat::kErrFileNotFound, "flvx", error);
  });
  if (!blnScramblerConfigured) {
    std::fprintf(stderr, "flvx: password scrambler not configured: %s\n",
                 plat::Err().Description().c_str());
    plat::Err().Clear();
  }
}

void frmMain::CloseDatabase() {
  auto close = [](std::shared_ptr<Recordset>& rs) {
    plat::TryStep([&] {
      if (rs && rs->State() == plat::data::adStateOpen) rs->Close();
    });
    rs.reset();
  };
  close(rsProjects);
  for (const FileTable& t : FileTables())
    close(this->*(t.recordset));
  plat::TryStep([&] {
    if (cnDatabase && cnDatabase->State() == plat::data::adStateOpen) cnDatabase->Close();
  });
  cnDatabase.reset();
  plat::Err().Clear();
}

void frmMain::Form_Unload(int& /*Cancel*/) {
  CloseDatabase();
  if (lngProjectID != 0) WriteSetting("LastProjectID", std::to_string(lngProjectID));
  objConverter.reset();
  plat::Err().Clear();
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (building_) {
    // The window closes when the build has ended; the user chooses whether it ends at the
    // next entry (cleaned up as a failed build) or runs to its end.
    if (!closeAfterBuild_) {
      closeAfterBuild_ = true;
      stopBuild_ =
          plat::MsgBox(kStopBuildQuestion, plat::kYesNo | plat::kQuestion, kApp) == plat::kYes;
      if (stopBuild_) SetStatusText("Stopping the build...");
    }
    event->ignore();
    return;
  }
  if (!unloaded_) {
    int Cancel = 0;
    Form_Unload(Cancel);
    unloaded_ = true;
  }
  event->accept();
}

}  // namespace flvx
