// The new-project and project-properties dialogs: one layout, two behaviours.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "automation/error.h"
#include "automation/text.h"
#include "dialog_layout.h"
#include "module1.h"
#include "project_forms.h"
#include "toolkit.h"
#include "win/clock.h"
#include "win/ui.h"

namespace flvx {

namespace {

constexpr char kApp[] = "Folivex";

// A Null column reads as empty text. Callers wrap this in TryStep, since reading the field can
// fail.
std::string FieldText(plat::data::Recordset& rs, const char* column) {
  const plat::Variant v = rs.Fields(column).Value();
  return v.IsNull() ? std::string() : v.ToString();
}

std::string TimeStampNow() {
  return plat::FormatTimeStamp(plat::LocalTime(plat::Now()));
}

// Reads the pending error and then clears it, so the failure must still be in Err when this is
// called.
void ShowError() {
  plat::MsgBox(std::to_string(plat::Err().Number()) + " : " + plat::Err().Description(),
               plat::kExclamation | plat::kOkOnly, "Error");
  plat::Err().Clear();
}

}  // namespace

// Builds the controls both dialogs share; the derived constructors connect the buttons and then
// load the row. The edit signals are already connected by then, so filling a box with new text
// shows Save just as typing does.
ProjectForm::ProjectForm(QWidget* parent) : UnloadingDialog(parent) {
  SetUpDialog(this, 6255, 4095);
  lblLastUpdated = AddDialogLabel(this, "lblLastUpdated", "", TwipsRect(240, 120, 5775, 255));
  AddDialogLabel(this, "lblName", "Name", TwipsRect(240, 540, 1000, 255));
  txtName = new QLineEdit(this);
  txtName->setObjectName("txtName");
  txtName->setGeometry(TwipsRect(1320, 480, 4695, 315));
  txtName->setMaxLength(50);
  AddDialogLabel(this, "lblDescription", "Description", TwipsRect(240, 960, 1000, 255));
  txtDescription = new QPlainTextEdit(this);
  txtDescription->setObjectName("txtDescription");
  txtDescription->setGeometry(TwipsRect(1320, 900, 4695, 1815));
  txtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the owner box instead of typing a tab into the description.
  txtDescription->setTabChangesFocus(true);
  AddDialogLabel(this, "lblOwner", "Owner", TwipsRect(240, 2940, 1000, 255));
  txtOwner = new QLineEdit(this);
  txtOwner->setObjectName("txtOwner");
  txtOwner->setGeometry(TwipsRect(1320, 2880, 2895, 315));
  txtOwner->setMaxLength(50);
  cmdSave = AddDialogButton(this, "cmdSave", "&Save", TwipsRect(3600, 3480, 1095, 375));
  cmdSave->setDefault(true);
  cmdSave->setVisible(false);
  cmdCancel = AddDialogButton(this, "cmdCancel", "&Cancel", TwipsRect(4920, 3480, 1095, 375));
  setTabOrder(txtName, txtDescription);
  setTabOrder(txtDescription, txtOwner);
  setTabOrder(txtOwner, cmdSave);
  setTabOrder(cmdSave, cmdCancel);

  // Every edit shows Save.
  auto show = [this] { cmdSave->setVisible(true); };
  connect(txtName, &QLineEdit::textChanged, this, show);
  // A changed name makes the earlier warning stale, so the next Save with a blank name warns
  // again.
  connect(txtName, &QLineEdit::textChanged, this, [this] { nameWarned_ = false; });
  connect(txtDescription, &QPlainTextEdit::textChanged, this, show);
  connect(txtOwner, &QLineEdit::textChanged, this, show);
  OnDialogLostFocus(txtName, [this] { txtName_LostFocus(); });
  txtName->setFocus();
}

// Warns about a blank name and brings the focus back. checkingName_ stops the message box and the
// focus change from starting a second warning inside the first; nameWarned_ tells SaveRow that the
// user has just been told.
void ProjectForm::txtName_LostFocus() {
  if (checkingName_ || !plat::Trim(txtName->text().toStdString()).empty()) return;
  checkingName_ = true;
  nameWarned_ = true;
  plat::MsgBox("This is a required field. Please enter data.", plat::kExclamation | plat::kOkOnly,
               "Required Field");
  txtName->setFocus(Qt::OtherFocusReason);
  checkingName_ = false;
}

// Writes the boxes to the current row of rsProjects. Returns true only once Update has succeeded;
// otherwise the user has been told and the focus is back on the name. Callers set the hourglass
// first, and each way out resets it.
bool ProjectForm::SaveRow() {
  // A project needs a name: blanks alone are none. The warning is not repeated when leaving
  // the box (as the click on Save does) has just given it.
  const std::string name = plat::Trim(txtName->text().toStdString());
  const bool warned = nameWarned_;
  // Cleared as soon as it is read, so one warning silences one Save at most.
  nameWarned_ = false;
  if (name.empty()) {
    SetScreenMousePointer(vbDefault);
    if (!warned)
      plat::MsgBox("This is a required field. Please enter data.",
                   plat::kExclamation | plat::kOkOnly, "Required Field");
    txtName->setFocus(Qt::OtherFocusReason);
    return false;
  }
  plat::Err().Clear();
  // One step for all the fields: if a column cannot be set, Update is not reached and no
  // half-filled row is written.
  const bool ok = plat::TryStep([&] {
    rsProjects->Fields("TimeStamp").SetValue(TimeStampNow());
    rsProjects->Fields("Name").SetValue(name);
    rsProjects->Fields("Description").SetValue(txtDescription->toPlainText().toStdString());
    rsProjects->Fields("owner").SetValue(txtOwner->text().toStdString());
    rsProjects->Update();
  });
  SetScreenMousePointer(vbDefault);
  if (ok) return true;
  // CancelUpdate runs in a TryStep of its own and may change Err, so the first failure is kept and
  // put back for ShowError.
  const plat::PendingError failure = plat::Err();
  plat::TryStep([] { rsProjects->CancelUpdate(); });
  plat::Err() = failure;
  ShowError();
  txtName->setFocus(Qt::OtherFocusReason);
  return false;
}

// ---- frmNew -------------------------------------------------------------------------------

frmNew::frmNew(QWidget* parent) : ProjectForm(parent) {
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Form_Load();
}

// Adds the row on opening, before anything is typed, so Save later updates an existing row that
// already has its ID.
void frmNew::Form_Load() {
  setWindowTitle(QString(kApp) + " - New Project Screen");
  lblLastUpdated->setText("Enter new project information");
  // The row is added now; only a new row ever receives the placeholder, owner and time.
  plat::Err().Clear();
  rowAdded_ = plat::TryStep([&] {
    // A missing recordset is raised as an error so that it takes the same path as a failed AddNew.
    if (!rsProjects) plat::Raise(plat::kErrObjectNotSet);
    rsProjects->AddNew();
    rsProjects->Fields("Name").SetValue(std::string(kPlaceholder));
    rsProjects->Fields("owner").SetValue(GetCurrentUserName());
    rsProjects->Fields("TimeStamp").SetValue(TimeStampNow());
    rsProjects->Update();
  });
  // The dialog stays usable without a row: rowAdded_ remains false, which makes Save and
  // Form_Unload return at once.
  if (!rowAdded_) {
    CancelRowAndReport(rsProjects.get(), "Unable to create the project.");
    return;
  }
  // Separate steps, so a name that cannot be read does not leave the owner box empty too.
  plat::TryStep([&] { txtName->setText(QString::fromStdString(FieldText(*rsProjects, "Name"))); });
  plat::TryStep(
      [&] { txtOwner->setText(QString::fromStdString(FieldText(*rsProjects, "owner"))); });
  plat::Err().Clear();
}

void frmNew::cmdSave_Click() {
  if (!rowAdded_) return;
  SetScreenMousePointer(vbHourglass);
  // An untouched placeholder becomes a name made from the row's ID: ID 12 gives "Project ID 12".
  // It goes into the box because SaveRow takes the name from there.
  if (plat::Trim(txtName->text().toStdString()) == kPlaceholder) {
    plat::TryStep([&] {
      txtName->setText(QString::fromStdString(
          "Project ID " + std::to_string(rsProjects->Fields("ID").Value().ToLong())));
    });
  }
  if (SaveRow()) cmdSave->setVisible(false);
}

// Closes without deleting the row that Form_Load added.
void frmNew::cmdCancel_Click() {
  reject();
}

// Looks at the stored name, not the box: text typed but not saved is dropped, and a row still
// holding the placeholder is named after its ID.
void frmNew::Form_Unload() {
  if (!rowAdded_) return;
  plat::TryStep([&] {
    if (plat::Trim(FieldText(*rsProjects, "Name")) == kPlaceholder) {
      rsProjects->Fields("Name").SetValue(
          "Project ID " + std::to_string(rsProjects->Fields("ID").Value().ToLong()));
      rsProjects->Update();
    }
  });
  // If the rename failed before Update finished, the row may still be in edit; the shared
  // recordset must not be left that way.
  plat::TryStep([] {
    if (rsProjects->EditMode() != plat::data::adEditNone) rsProjects->CancelUpdate();
  });
  plat::Err().Clear();
}

// ---- frmProject ---------------------------------------------------------------------------

frmProject::frmProject(QWidget* mainWindow, QWidget* parent)
    : ProjectForm(parent), mainWindow_(mainWindow) {
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Form_Load();
}

void frmProject::Form_Load() {
  setWindowTitle(QString(kApp) + " - Project Properties Screen");
  // Each box is filled in its own step, so one unreadable column leaves the others filled.
  auto fill = [](const std::function<void()>& f) { plat::TryStep(f); };
  fill([&] {
    lblLastUpdated->setText(
        QString::fromStdString("Last updated " + FieldText(*rsProjects, "TimeStamp")));
  });
  fill([&] { txtName->setText(QString::fromStdString(FieldText(*rsProjects, "Name"))); });
  fill([&] {
    txtDescription->setPlainText(QString::fromStdString(FieldText(*rsProjects, "Description")));
  });
  fill([&] { txtOwner->setText(QString::fromStdString(FieldText(*rsProjects, "owner"))); });
  plat::Err().Clear();
  // Has to come last: filling the boxes above fired their change signals and showed Save, though
  // the user has edited nothing.
  cmdSave->setVisible(false);
}

void frmProject::cmdSave_Click() {
  SetScreenMousePointer(vbHourglass);
  // Save stays visible after a failure so the user can try again.
  if (!SaveRow()) return;
  cmdSave->setVisible(false);
  // Reads the values back from the row, so the label and title show what was stored. The row is
  // already saved here, so an error in this step is dropped. A project "Invoices" with ID 7 gives
  // the title "Folivex - Invoices (7)".
  plat::TryStep([&] {
    lblLastUpdated->setText(
        QString::fromStdString("Last updated " + FieldText(*rsProjects, "TimeStamp")));
    if (mainWindow_) {
      mainWindow_->setWindowTitle(
          QString::fromStdString(std::string(kApp) + " - " + FieldText(*rsProjects, "Name") + " (" +
                                 std::to_string(rsProjects->Fields("ID").Value().ToLong()) + ")"));
    }
  });
  plat::Err().Clear();
}

// Nothing needs undoing, as the boxes reach the row only through SaveRow.
void frmProject::cmdCancel_Click() {
  reject();
}

}  // namespace flvx
