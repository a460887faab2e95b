// The options dialog: the first options row, and the program-wide option values reloaded
// from it when the dialog closes.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "automation/error.h"
#include "automation/text.h"
#include "dialog_layout.h"
#include "module1.h"
#include "module2.h"
#include "project_forms.h"
#include "toolkit.h"
#include "win/ui.h"

namespace flvx {

namespace {

using plat::data::Recordset;

}  // namespace

// Builds the boxes and buttons, connects them, then fills them through Form_Load. Save writes the
// boxes to the row but leaves the dialog open. The program-wide values change only in Form_Unload,
// which reads the row and not the boxes, so edits that were never saved are dropped at close.
frmOptions::frmOptions(QWidget* parent) : UnloadingDialog(parent) {
  SetUpDialog(this, 6135, 2955);
  AddDialogLabel(this, "lblExtentions", "Text file extentions (seperate with commas)",
                 TwipsRect(240, 120, 4095, 255));
  txtExtentions = new QLineEdit(this);
  txtExtentions->setObjectName("txtExtentions");
  txtExtentions->setGeometry(TwipsRect(240, 420, 5655, 315));
  txtExtentions->setMaxLength(255);
  AddDialogLabel(this, "lblPDFfile", "PDF filename", TwipsRect(240, 840, 4095, 255));
  txtPDFfile = new QLineEdit(this);
  txtPDFfile->setObjectName("txtPDFfile");
  txtPDFfile->setGeometry(TwipsRect(240, 1140, 5655, 315));
  txtPDFfile->setMaxLength(255);
  // Takes the member pointer by reference, so each call both creates the box and sets the matching
  // chk member. Only the top differs between the boxes; it is in twips, like the other positions.
  auto check = [&](QCheckBox*& c, const char* name, const char* text, int top) {
    c = new QCheckBox(QString::fromUtf8(text), this);
    c->setObjectName(name);
    c->setGeometry(TwipsRect(240, top, 3975, 285));
  };
  check(chkOverwrite, "chkOverwrite", "Overwrite error log file each run", 1620);
  check(chkConvertUNC, "chkConvertUNC", "Convert network paths to UNC", 1980);
  check(chkEncrypt, "chkEncrypt", "Encrypt passwords", 2340);
  cmdSave = AddDialogButton(this, "cmdSave", "&Save", TwipsRect(4680, 1620, 1215, 375));
  cmdSave->setDefault(true);
  // Save stays hidden until something is edited; the handlers connected below bring it up.
  cmdSave->setVisible(false);
  cmdCancel = AddDialogButton(this, "cmdCancel", "&Cancel", TwipsRect(4680, 2100, 1215, 375));
  setTabOrder(txtExtentions, txtPDFfile);
  setTabOrder(txtPDFfile, chkOverwrite);
  setTabOrder(chkOverwrite, chkConvertUNC);
  setTabOrder(chkConvertUNC, chkEncrypt);
  setTabOrder(chkEncrypt, cmdSave);
  setTabOrder(cmdSave, cmdCancel);

  // Captures only this, because the connections keep copies of it that run long after the
  // constructor has returned.
  auto show = [this] { cmdSave->setVisible(true); };
  // Also marks the extension list as changed: cmdSave_Click writes that column, and Form_Unload
  // rebuilds strExtentions, only when the flag is set. Form_Load filling the box with a non-empty
  // text sets the flag too, and nothing in the dialog clears it.
  connect(txtExtentions, &QLineEdit::textChanged, this, [this] {
    cmdSave->setVisible(true);
    blnExtChanged = true;
  });
  connect(txtPDFfile, &QLineEdit::textChanged, this, show);
  for (QCheckBox* c : {chkOverwrite, chkConvertUNC, chkEncrypt})
    connect(c, &QCheckBox::stateChanged, this, show);
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  // Runs last because it needs every box to exist. The signals are already connected, so filling
  // the boxes shows Save, and Form_Load hides it again.
  Form_Load();
  txtExtentions->setFocus();
}

// Opens the dialog's own recordset on the options table and keeps it open until Form_Unload, so
// load, save and unload share one row.
void frmOptions::Form_Load() {
  setWindowTitle("Folivex - Options Screen");
  plat::Err().Clear();
  const bool opened = plat::TryStep([&] {
    rsOptionsDlg = std::make_shared<Recordset>();
    rsOptionsDlg->SetCursorType(plat::data::adOpenStatic);
    rsOptionsDlg->SetCursorLocation(plat::data::adUseClient);
    rsOptionsDlg->SetLockType(plat::data::adLockOptimistic);
    rsOptionsDlg->SetSource("select * from options");
    rsOptionsDlg->SetActiveConnection(cnDatabase);
    rsOptionsDlg->Open();
  });
  if (!opened) {
    // The error is copied before the message box and the Clear below, since cmdSave_Click quotes
    // it later if the user tries to save.
    unread_ = std::to_string(plat::Err().Number()) + " : " + plat::Err().Description();
    plat::MsgBox("Unable to open Access Table Options. Error " + unread_,
                 plat::kExclamation | plat::kOkOnly, "Error");
    plat::Err().Clear();
    // A null rsOptionsDlg is the mark that the options could not be read; cmdSave_Click and
    // Form_Unload both test for it.
    rsOptionsDlg.reset();
    return;
  }
  // With no row yet the boxes stay blank and Save stays hidden; the first save adds the row.
  if (rsOptionsDlg->RecordCount() == 0) return;
  auto text = [&](const char* column) {
    const plat::Variant v = rsOptionsDlg->Fields(column).Value();
    return QString::fromStdString(v.IsNull() ? std::string() : v.ToString());
  };
  // Null counts as unticked and any non-zero number as ticked, so both 1 and -1 tick the box.
  auto flag = [&](const char* column) {
    const plat::Variant v = rsOptionsDlg->Fields(column).Value();
    return !v.IsNull() && v.ToDouble() != 0;
  };
  // Each column has its own step, so one that cannot be read leaves its box as it was and the
  // others still load.
  plat::TryStep([&] { txtExtentions->setText(text("Extentions")); });
  plat::TryStep([&] { txtPDFfile->setText(text("PDFfile")); });
  plat::TryStep([&] { chkOverwrite->setChecked(flag("Overwrite")); });
  plat::TryStep([&] { chkConvertUNC->setChecked(flag("UNC")); });
  plat::TryStep([&] { chkEncrypt->setChecked(flag("encrypt")); });
  plat::Err().Clear();
  // Undoes the showing of Save that the assignments above triggered; it has to stay after the last
  // of them.
  cmdSave->setVisible(false);
}

// Checks first, then writes all columns in one step, so any failure ends in the single report
// below. The dialog stays open whatever the outcome.
void frmOptions::cmdSave_Click() {
  // Options that could not be read are not written over: the boxes show none of them, so a
  // save would store blanks and cleared flags the user never chose.
  if (!rsOptionsDlg) {
    plat::MsgBox(
        "The options could not be saved: they could not be read from the project "
        "database when this window opened (Error " +
            unread_ +
            "), so the boxes do not show the stored options, and nothing was written. "
            "Close this window and choose System > Options again to change them.",
        plat::kExclamation | plat::kOkOnly, "Error");
    return;
  }
  // The PDF file needs a name: a blank one would be stored as ".pdf", a hidden file.
  if (plat::Trim(txtPDFfile->text().toStdString()).empty()) {
    plat::MsgBox("This is a required field. Please enter data.", plat::kExclamation | plat::kOkOnly,
                 "Required Field");
    txtPDFfile->setFocus();
    return;
  }
  SetScreenMousePointer(vbHourglass);
  plat::Err().Clear();
  const bool ok = plat::TryStep([&] {
    // An empty table gets its first row here; otherwise the first row is the one edited.
    if (rsOptionsDlg->RecordCount() == 0)
      rsOptionsDlg->AddNew();
    else
      rsOptionsDlg->MoveFirst();
    if (blnExtChanged)
      rsOptionsDlg->Fields("Extentions").SetValue(txtExtentions->text().toStdString());
    rsOptionsDlg->Fields("Overwrite")
        .SetValue(static_cast<int16_t>(chkOverwrite->isChecked() ? 1 : 0));
    std::string pdf = plat::Trim(txtPDFfile->text().toStdString());
    // The ending is compared without regard to case: "plan" becomes "plan.pdf", "Plan.PDF" is
    // kept, and "plan.txt" becomes "plan.txt.pdf".
    if (plat::UCase(plat::Right(pdf, 4)) != ".PDF") pdf += ".pdf";
    rsOptionsDlg->Fields("PDFfile").SetValue(pdf);
    rsOptionsDlg->Fields("UNC").SetValue(static_cast<int16_t>(chkConvertUNC->isChecked() ? 1 : 0));
    rsOptionsDlg->Fields("encrypt").SetValue(static_cast<int16_t>(chkEncrypt->isChecked() ? 1 : 0));
    rsOptionsDlg->Update();
  });
  // Restored before the result is looked at, so the hourglass is gone on both paths and before any
  // message box opens.
  SetScreenMousePointer(vbDefault);
  if (!ok) {
    // Nothing is half-written: the row keeps what it held, and the user is told why.
    CancelRowAndReport(rsOptionsDlg.get(), "The options could not be saved.");
    return;
  }
  cmdSave->setVisible(false);
  // A PDF file name in a folder that does not exist would fail every build: the user is told.
  std::string pdf;
  // Reads the name back from the row, with its ending added. If that fails, pdf stays empty and
  // the folder check is skipped.
  plat::TryStep([&] { pdf = rsOptionsDlg->Fields("PDFfile").Value().ToString(); });
  plat::Err().Clear();
  // Either slash separates folders. For "out\plan.pdf" the cut is 3, so the folder tested is
  // strAppPath followed by "out". A bare file name has no separator and needs no check.
  const auto cut = pdf.find_last_of("\\/");
  if (cut != std::string::npos) {
    const std::string folder = strAppPath + pdf.substr(0, cut);
    if (!FileExists(folder)) {
      plat::MsgBox("The folder of the PDF file does not exist: " + folder +
                       ". Create it before the next build.",
                   plat::kExclamation | plat::kOkOnly, "Folivex");
    }
  }
}

void frmOptions::cmdCancel_Click() {
  // Goes through done(), so Form_Unload still runs and picks up whatever an earlier save stored.
  reject();
}

// Copies the row into the program-wide values, then closes the recordset. It runs after Save,
// Cancel or the close box alike.
void frmOptions::Form_Unload() {
  // Raises an error when there is no row to read. Each caller wraps it in its own TryStep, so the
  // assignment is skipped and that value keeps its former content.
  auto column = [&](const char* name) {
    if (!rsOptionsDlg || rsOptionsDlg->RecordCount() == 0) plat::Raise(3021);
    return rsOptionsDlg->Fields(name).Value();
  };
  plat::TryStep([&] {
    if (rsOptionsDlg && rsOptionsDlg->RecordCount() > 0) rsOptionsDlg->MoveFirst();
  });
  // Options that could not be read leave the program's values as they were.
  if (blnExtChanged && rsOptionsDlg) {
    // Stays empty when the column is null or cannot be read, and the list is then rebuilt from an
    // empty text.
    std::string text;
    plat::TryStep([&] {
      plat::Variant v = column("Extentions");
      if (!v.IsNull()) text = v.ToString();
    });
    strExtentions = SplitAtCommas(text);
  }
  plat::TryStep([&] { blnOverwrite = column("Overwrite").ToDouble() != 0; });
  plat::TryStep([&] { blnUNC = column("UNC").ToDouble() != 0; });
  plat::TryStep([&] { blnEncrypt = column("encrypt").ToDouble() != 0; });
  plat::TryStep([&] {
    plat::Variant v = column("PDFfile");
    // The stored name is relative to the program's folder, so strAppPath goes in front; a null
    // name leaves just that folder.
    strPDFfile = strAppPath + (v.IsNull() ? std::string() : v.ToString());
  });
  plat::TryStep([&] {
    if (rsOptionsDlg) rsOptionsDlg->Close();
  });
  rsOptionsDlg.reset();
  plat::Err().Clear();
}

}  // namespace flvx
