// The menu tree and its handlers: New, Open and Delete Project, Exit, Properties, Options,
// the help text and the about box.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include "automation/error.h"
#include "frm_main.h"
#include "module1.h"
#include "project_forms.h"
#include "text_viewer.h"
#include "toolkit.h"
#include "win/shell.h"
#include "win/station/keys.h"
#include "win/ui.h"

namespace flvx {

namespace {

constexpr char kApp[] = "Folivex";

}  // namespace

void frmMain::CreateMenus() {
  auto menu = [&](QMenu*& m, const char* name, const char* caption) {
    m = menuBar()->addMenu(QString::fromUtf8(caption));
    m->setObjectName(name);
  };
  auto item = [&](QAction*& a, QMenu* m, const char* name, const char* caption) {
    a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
  };
  menu(mnuFile, "mnuFile", "&File");
  item(mnuFileNew, mnuFile, "mnuFileNew", "&New Project");
  item(mnuFileOpen, mnuFile, "mnuFileOpen", "&Open Project...");
  mnuFileOpen->setVisible(false);
  item(mnuFileDelete, mnuFile, "mnuFileDelete", "&Delete Project");
  mnuFileDelete->setVisible(false);
  item(mnuFileExit, mnuFile, "mnuFileExit", "&Exit");

  menu(mnuProject, "mnuProject", "&Project");
  item(mnuProjectProperties, mnuProject, "mnuProjectProperties", "&Properties...");
  mnuProjectProperties->setEnabled(false);

  menu(mnuSystem, "mnuSystem", "&System");
  item(mnuSystemOptions, mnuSystem, "mnuSystemOptions", "&Options...");

  menu(mnuHelp, "mnuHelp", "&Help");
  item(mnuHelpOnline, mnuHelp, "mnuHelpOnline", "&Online Help");
  item(mnuHelpAbout, mnuHelp, "mnuHelpAbout", "&About Folivex...");

  ConnectMenus();
}

void frmMain::ConnectMenus() {
  // Each handler runs after the menu has closed.
  auto on = [this](QAction* a, void (frmMain::*handler)()) {
    connect(
        a, &QAction::triggered, this, [this, handler] { (this->*handler)(); },
        Qt::QueuedConnection);
  };
  on(mnuFileNew, &frmMain::mnuFileNew_Click);
  on(mnuFileOpen, &frmMain::mnuFileOpen_Click);
  on(mnuFileDelete, &frmMain::mnuFileDelete_Click);
  on(mnuFileExit, &frmMain::mnuFileExit_Click);
  on(mnuProjectProperties, &frmMain::mnuProjectProperties_Click);
  on(mnuSystemOptions, &frmMain::mnuSystemOptions_Click);
  on(mnuHelpOnline, &frmMain::mnuHelpOnline_Click);
  on(mnuHelpAbout, &frmMain::mnuHelpAbout_Click);
}

int frmMain::ShowDialog(QDialog& dialog) {
  return startup_.ShowDialog ? startup_.ShowDialog(dialog) : dialog.exec();
}

void frmMain::mnuFileNew_Click() {
  if (building_) return;
  {
    frmNew dialog;
    // A row that could not be added leaves the window as it was (the dialog said why).
    if (dialog.Failed()) return;
    ShowDialog(dialog);
  }
  SetScreenMousePointer(vbHourglass);
  plat::TryStep([&] { lngProjectID = rsProjects->Fields("ID").Value().ToLong(); });
  {
    const QSignalBlocker hold(List1);
    List1->clear();
  }
  plat::TryStep([&] { setWindowTitle(QString::fromStdString(CurrentProjectCaption())); });
  cmdAdd->setVisible(true);
  cmdAddURL->setVisible(blnAcrobatVersionOK);
  cmdDelete->setVisible(false);
  cmdCreatePDF->setVisible(false);
  tabOptions->setVisible(false);
  mnuFileOpen->setVisible(true);
  mnuFileDelete->setVisible(true);
  mnuProjectProperties->setEnabled(true);
  lblNoFiles->setText("");
  if (!rsExcel) CreateFileRecordsets();
  int32_t total = 0;
  LoadProjectFiles(ProjectFilesVariant::FileNew, total);
  plat::Err().Clear();
  SetScreenMousePointer(vbDefault);
}

void frmMain::mnuFileOpen_Click() {
  if (building_) return;
  {
    frmPList dialog;
    ShowDialog(dialog);
  }
  if (!blnProjectSelected) return;
  SetScreenMousePointer(vbHourglass);
  SetStatusText("Opening project...");
  blnProjectSelected = false;
  plat::TryStep([&] {
    lngProjectID = rsProjects->Fields("ID").Value().ToLong();
    setWindowTitle(QString::fromStdString(CurrentProjectCaption()));
  });
  {
    const QSignalBlocker hold(List1);
    List1->clear();
  }
  if (!rsExcel) CreateFileRecordsets();
  int32_t total = 0;
  LoadProjectFiles(ProjectFilesVariant::FileOpen, total);
  cmdAddURL->setVisible(blnAcrobatVersionOK);
  cmdAdd->setVisible(true);
  mnuFileDelete->setVisible(true);
  mnuProjectProperties->setEnabled(true);
  ShowEntries(total, "");
  plat::Err().Clear();
  SetStatusText("Project opened.");
  SetScreenMousePointer(vbDefault);
}

void frmMain::mnuFileDelete_Click() {
  if (building_) return;
  // The question's focus moves from Yes to No once it is open.
  plat::TryStep([] { plat::SendKeys("{TAB}"); });
  if (plat::MsgBox("Are you sure you want to delete the current project?",
                   plat::kQuestion | plat::kYesNo, "Delete Project") != plat::kYes)
    return;

  plat::Err().Clear();
  SetScreenMousePointer(vbHourglass);
  SetStatusText("Deleting project information...");
  const bool ok = ChangeInTransaction([&] {
    rsProjects->Delete();
    // The project's own number: no text of the user's reaches the statements.
    for (const FileTable& t : FileTables())
      cnDatabase->Execute(std::string("delete from ") + t.table +
                          " where id = " + std::to_string(lngProjectID));
  });
  // The window lets go of the project's entries only once they are gone from the database:
  // a refused delete leaves the list as it was.
  if (ok) {
    for (const FileTable& t : FileTables()) {
      std::shared_ptr<plat::data::Recordset>& rs = this->*(t.recordset);
      plat::TryStep([&] {
        if (rs && rs->State() == plat::data::adStateOpen) rs->Close();
      });
    }
    {
      const QSignalBlocker hold(List1);
      List1->clear();
    }
    tabOptions->setVisible(false);
    setWindowTitle(kApp);
  }
  if (!ok) {
    const plat::PendingError failure = plat::Err();
    SetScreenMousePointer(vbDefault);
    RestoreProjectAfterFailedDelete();
    SetStatusText("Unable to delete project information. Error " +
                  std::to_string(failure.Number()) + " : " + failure.Description());
    plat::Err().Clear();
    return;
  }

  auto step = [](const std::function<void()>& f) { plat::TryStep(f); };
  step([&] { cmdAddURL->setVisible(false); });
  step([&] { cmdAdd->setVisible(false); });
  step([&] { cmdDelete->setVisible(false); });
  step([&] { cmdCreatePDF->setVisible(false); });
  step([&] {
    if (rsProjects->RecordCount() == 0) mnuFileOpen->setVisible(false);
  });
  step([&] { mnuFileDelete->setVisible(false); });
  step([&] { mnuProjectProperties->setEnabled(false); });
  step([&] { lblNoFiles->setText(""); });
  step([&] {
    if (rsProjects->RecordCount() > 0) rsProjects->MoveFirst();
  });
  SetScreenMousePointer(vbDefault);
  SetStatusText("Project information deleted.");
  plat::Err().Clear();
}

void frmMain::RestoreProjectAfterFailedDelete() {
  // The projects recordset and the file recordsets are read again, so that they hold what
  // the database holds after the rollback.
  // The projects are read into a recordset of their own first: when even the read is refused,
  // the window keeps the one it has.
  plat::TryStep([&] {
    std::shared_ptr<plat::data::Recordset> projects = NewRecordset();
    projects->SetSource(rsProjects->Source());
    projects->Open();
    if (projects->RecordCount() > 0) {
      projects->MoveFirst();
      projects->Find("ID = " + std::to_string(lngProjectID));
      if (projects->Eof()) projects->MoveFirst();
    }
    rsProjects = projects;
  });
  plat::TryStep([&] { setWindowTitle(QString::fromStdString(CurrentProjectCaption())); });
  ReloadFileList();
  plat::Err().Clear();
}

void frmMain::mnuFileExit_Click() {
  close();
}

void frmMain::mnuProjectProperties_Click() {
  if (building_) return;
  frmProject dialog(this);
  ShowDialog(dialog);
}

void frmMain::mnuSystemOptions_Click() {
  if (building_) return;
  const std::vector<std::string> extensionsBefore = strExtentions;
  const bool encryptBefore = blnEncrypt;
  {
    frmOptions dialog;
    ShowDialog(dialog);
  }
  // The stored follow-up passwords take the form the option now asks for, so that what the
  // user typed keeps working.
  if (blnEncrypt != encryptBefore) ConvertStoredFollowUpPasswords(encryptBefore);
  // The selected entry's tab follows the options now in force (its type may have changed).
  // Unchanged options leave the tab, and any unsaved edits in it, as they are.
  if (List1->currentRow() >= 0 &&
      (strExtentions != extensionsBefore || blnEncrypt != encryptBefore))
    List1_Click();
}

void frmMain::mnuHelpOnline_Click() {
  ShowTextFile(this, strAppPath + kHelpFile);
}

void frmMain::mnuHelpAbout_Click() {
  frmAbout dialog;
  ShowDialog(dialog);
}

}  // namespace flvx
