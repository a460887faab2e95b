// The follow-up task area: what a build does with its output PDF. The check boxes show and
// hide their fields; every control writes its per-user setting when the user leaves it (the
// folder box whenever its text changes), and the load restores them all.
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "event_hook.h"
#include "frm_main.h"
#include "module1.h"
#include "toolkit.h"
#include "win/settings.h"
#include "win/system.h"
#include "win/ui.h"

namespace flvx {

namespace {

constexpr char kApp[] = "Folivex";
constexpr char kSection[] = "Options";

// A check box is at least as large as its caption needs in the font in use, so that no
// caption is cut off; it keeps its place and its design size where that is enough.
void FitToCaption(QCheckBox* box) {
  const QSize design = box->size();
  OnEvent(box, [box, design](QEvent* event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
      const QSize hint = box->sizeHint();
      box->resize(std::max(design.width(), hint.width()), std::max(design.height(), hint.height()));
    }
    return false;
  });
}

// A field right of a check box starts after the box's caption, keeping its right edge.
void KeepClearOf(QCheckBox* box, QWidget* field) {
  OnEvent(box, [box, field](QEvent* event) {
    if (event->type() == QEvent::Resize) {
      const int left = box->geometry().right() + 2;
      const QRect r = field->geometry();
      if (left > r.left()) field->setGeometry(left, r.top(), r.right() - left + 1, r.height());
    }
    return false;
  });
}

}  // namespace

void frmMain::CreateFollowUpArea(QWidget* client) {
  auto label = [&](QLabel*& l, const char* name, const char* text, QRect box, bool visible) {
    l = new QLabel(QString::fromUtf8(text), client);
    l->setObjectName(name);
    l->setGeometry(box);
    l->setVisible(visible);
  };
  auto check = [&](QCheckBox*& c, const char* name, const char* text, QRect box) {
    c = new QCheckBox(QString::fromUtf8(text), client);
    c->setObjectName(name);
    c->setGeometry(box);
    FitToCaption(c);
  };
  auto box = [&](QLineEdit*& e, const char* name, QRect r) {
    e = new QLineEdit(client);
    e->setObjectName(name);
    e->setGeometry(r);
    e->setVisible(false);
  };

  label(Label5, "Label5", "After the PDF file has been created perform the following tasks:",
        TwipsRect(240, 5400, 5655, 255), true);
  QFont bold = Label5->font();
  bold.setBold(true);
  Label5->setFont(bold);

  check(chkOpen, "chkOpen", "Open the file", TwipsRect(240, 5760, 1335, 195));
  chkOpen->setChecked(true);
  check(chkRestoreLinks, "chkRestoreLinks", "Restore links in file",
        TwipsRect(240, 6120, 1695, 255));
  check(chkPrint, "chkPrint", "Send to printer", TwipsRect(240, 6480, 1335, 255));
  box(txtPrinter, "txtPrinter", TwipsRect(240, 6840, 1575, 285));
  check(chkPassword, "chkPassword", "Set open password", TwipsRect(2040, 5760, 1695, 255));
  box(txtPassword, "txtPassword", TwipsRect(3840, 5760, 1215, 285));
  txtPassword->setEchoMode(QLineEdit::Password);
  KeepClearOf(chkPassword, txtPassword);
  check(chkCopy, "chkCopy", "Copy the file to", TwipsRect(2040, 6120, 1455, 255));

  cmdBrowse = new QPushButton("...", client);
  cmdBrowse->setObjectName("cmdBrowse");
  cmdBrowse->setGeometry(TwipsRect(3480, 6120, 375, 255));
  cmdBrowse->setFont(bold);
  cmdBrowse->setToolTip("Browse for folder");
  cmdBrowse->setVisible(false);

  box(txtBrowse, "txtBrowse", TwipsRect(3960, 6120, 3255, 285));
  txtBrowse->setReadOnly(true);
  // The background of active window borders.
  QPalette borders = txtBrowse->palette();
  borders.setColor(QPalette::Base, QColor(0xd4, 0xd0, 0xc8));
  txtBrowse->setPalette(borders);
  box(txtFile, "txtFile", TwipsRect(7320, 6120, 1455, 285));
  txtFile->setMaxLength(255);

  check(chkUpload, "chkUpload", "Upload file to remote directory",
        TwipsRect(2040, 6480, 2535, 255));
  box(txtURL, "txtURL", TwipsRect(4560, 6480, 2655, 285));
  KeepClearOf(chkUpload, txtURL);
  box(txtRFile, "txtRFile", TwipsRect(7320, 6480, 1455, 285));
  txtRFile->setMaxLength(255);
  label(Label2, "Label2", "Remote Host", TwipsRect(2040, 6880, 1095, 255), false);
  box(txtRemoteHost, "txtRemoteHost", TwipsRect(3120, 6840, 1455, 285));
  label(Label3, "Label3", "Username", TwipsRect(4680, 6880, 855, 255), false);
  box(txtUsername, "txtUsername", TwipsRect(5520, 6840, 1335, 285));
  label(Label4, "Label4", "Password", TwipsRect(6960, 6880, 855, 255), false);
  box(txtPswd, "txtPswd", TwipsRect(7800, 6840, 975, 285));
  txtPswd->setEchoMode(QLineEdit::Password);

  // Tab order of the area, after the controls above it.
  QWidget* order[] = {chkOpen,  chkRestoreLinks, chkPrint,    txtPrinter, chkPassword, txtPassword,
                      chkCopy,  cmdBrowse,       txtBrowse,   txtFile,    chkUpload,   txtURL,
                      txtRFile, txtRemoteHost,   txtUsername, txtPswd};
  for (size_t i = 1; i < std::size(order); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);

  ConnectFollowUpArea();
}

// ---- Settings -----------------------------------------------------------------------------

void frmMain::WriteSetting(const char* key, const std::string& value) {
  // A setting the load could not read keeps what is stored until the user gives it a value
  // of their own: the control's default is never written over it.
  if (const auto unread = unreadSettings_.find(key); unread != unreadSettings_.end()) {
    if (unread->second == value) return;
    unreadSettings_.erase(unread);
  }
  // A store that cannot be written (a read-only profile) is reported in the status bar; the
  // control keeps its value for this run.
  if (!plat::TryStep([&] { plat::SaveSetting(kApp, kSection, key, value); })) {
    SetStatusText(std::string("Unable to save the setting ") + key + ". Error " +
                  std::to_string(plat::Err().Number()) + " : " + plat::Err().Description());
    plat::Err().Clear();
  }
}

void frmMain::WriteCheckSetting(QCheckBox* box, const char* key) {
  const int state = box->checkState() == Qt::Checked            ? 1
                    : box->checkState() == Qt::PartiallyChecked ? 2
                                                                : 0;
  WriteSetting(key, std::to_string(state));
}

void frmMain::ApplyFollowUpVisibility(QCheckBox* box) {
  std::vector<QWidget*> fields;
  if (box == chkPrint) fields = {txtPrinter};
  if (box == chkPassword) fields = {txtPassword};
  if (box == chkCopy) fields = {cmdBrowse, txtBrowse, txtFile};
  if (box == chkUpload)
    fields = {txtURL, txtRFile, Label2, txtRemoteHost, Label3, txtUsername, Label4, txtPswd};
  const bool shown = box->checkState() != Qt::Unchecked;
  for (QWidget* field : fields)
    field->setVisible(shown);
  // While the window is loading, the focus stays where it is.
  if (shown && !fields.empty() && isVisible()) fields.front()->setFocus(Qt::OtherFocusReason);
}

void frmMain::chkPrint_Click() {
  ApplyFollowUpVisibility(chkPrint);
}
void frmMain::chkPassword_Click() {
  ApplyFollowUpVisibility(chkPassword);
}
void frmMain::chkCopy_Click() {
  ApplyFollowUpVisibility(chkCopy);
}
void frmMain::chkUpload_Click() {
  ApplyFollowUpVisibility(chkUpload);
}

void frmMain::txtPassword_LostFocus() {
  const std::string text = txtPassword->text().toStdString();
  if (text.empty()) return;
  if (plat::Len(text) < 6) {
    plat::MsgBox("Password must be at least 6 characters.", plat::kExclamation | plat::kOkOnly,
                 "Set Password");
    txtPassword->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!PasswordsUsable()) {
    TellPasswordsUnusable();
    return;
  }
  std::string stored = text;
  plat::TryStep([&] { stored = StoredPassword(text, PasswordKey::PdfOpen); });
  plat::Err().Clear();
  WriteSetting("Password", stored);
}

void frmMain::txtPswd_LostFocus() {
  const std::string text = txtPswd->text().toStdString();
  if (!PasswordsUsable()) {
    if (!text.empty()) TellPasswordsUnusable();
    return;
  }
  WriteSetting("UserPswd", StoredPassword(text, PasswordKey::FtpUser));
}

namespace {

// The ".pdf" rule of the two file-name boxes: the trimmed name, with ".pdf" added (and shown)
// when it is not empty and does not end in it.
std::string PdfName(QLineEdit* box) {
  std::string name = plat::Trim(box->text().toStdString());
  if (!name.empty() && plat::LCase(plat::Right(name, 4)) != ".pdf") {
    name += ".pdf";
    box->setText(QString::fromStdString(name));
  }
  return name;
}

}  // namespace

void frmMain::txtFile_LostFocus() {
  WriteSetting("File", PdfName(txtFile));
}

void frmMain::txtRFile_LostFocus() {
  WriteSetting("RFile", PdfName(txtRFile));
}

void frmMain::txtBrowse_Change() {
  WriteSetting("Folder", txtBrowse->text().toStdString());
}

void frmMain::cmdBrowse_Click() {
  std::string folder;
  plat::TryStep([&] {
    const std::string start =
        txtBrowse->text().isEmpty() ? strLastFolder : txtBrowse->text().toStdString();
    folder = BrowseForFolder(this, "Select a directory to copy the PDF file to", start);
  });
  plat::Err().Clear();
  if (folder.empty()) return;
  if (blnUNC) {
    // A folder on a network drive is kept under the drive's network name.
    plat::TryStep([&] { folder = NetworkFormOfPath(folder); });
    plat::Err().Clear();
  }
  txtBrowse->setText(QString::fromStdString(folder));
  txtFile->setFocus(Qt::OtherFocusReason);
}

void frmMain::LoadFollowUpSettings() {
  // The settings in the order they are restored, with their defaults. Once one cannot be read
  // (another program holds the store), the rest are not tried: each keeps its default in its
  // control, and what is stored is kept (WriteSetting).
  std::map<std::string, std::string> values;
  for (const auto& [key, def] : {std::pair{"Folder", ""},
                                 {"Password", ""},
                                 {"UserPswd", ""},
                                 {"PrinterName", ""},
                                 {"Host", ""},
                                 {"URL", ""},
                                 {"RFile", "file.pdf"},
                                 {"User", ""},
                                 {"File", "file.pdf"},
                                 {"Copy", "0"},
                                 {"Open", "1"},
                                 {"OpenP", "0"},
                                 {"Printer", "0"},
                                 {"Restore", "0"},
                                 {"Upload", "0"}}) {
    values[key] = def;
    if (!settingsUnreadWhy_.empty()) {
      unreadSettings_[key] = def;
      continue;
    }
    plat::Err().Clear();
    if (!plat::TryStep([&] { values[key] = plat::GetSetting(kApp, kSection, key, def); })) {
      settingsUnreadWhy_ =
          "Error " + std::to_string(plat::Err().Number()) + " : " + plat::Err().Description();
      unreadSettings_[key] = def;
    }
    plat::Err().Clear();
  }
  auto text = [](QLineEdit* box, const std::string& value) {
    box->setText(QString::fromStdString(value));
  };

  text(txtBrowse, values["Folder"]);

  const std::string password = values["Password"];
  const std::string userPassword = values["UserPswd"];
  text(txtPassword, ShownPassword(password, PasswordKey::PdfOpen));
  text(txtPswd, ShownPassword(userPassword, PasswordKey::FtpUser));

  text(txtPrinter, values["PrinterName"]);
  text(txtRemoteHost, values["Host"]);
  text(txtURL, values["URL"]);
  text(txtRFile, values["RFile"]);
  text(txtUsername, values["User"]);
  text(txtFile, values["File"]);

  for (const auto& [box, key] : {std::pair{chkCopy, "Copy"},
                                 {chkOpen, "Open"},
                                 {chkPassword, "OpenP"},
                                 {chkPrint, "Printer"},
                                 {chkRestoreLinks, "Restore"},
                                 {chkUpload, "Upload"}}) {
    // A stored value that is no state of a check box leaves the box as designed.
    int state = -1;
    plat::TryStep([&] { state = plat::Variant(values[key]).ToInteger(); });
    plat::Err().Clear();
    if (state == 2) {
      box->setTristate(true);
      box->setCheckState(Qt::PartiallyChecked);
    } else if (state == 0 || state == 1) {
      box->setCheckState(state == 1 ? Qt::Checked : Qt::Unchecked);
    }
  }

  if (blnEncrypt && !PasswordsUsable() && (!password.empty() || !userPassword.empty()))
    TellPasswordsUnusable();
  TellSettingsUnread();
}

void frmMain::TellSettingsUnread() {
  if (settingsUnreadWhy_.empty()) return;
  std::string what = "Unable to read the saved settings. " + settingsUnreadWhy_;
  what += what.back() == '.' ? " " : ". ";
  if (blnCommandLine) {
    unattendedFailed_ = true;
    LogUnattended(what + "The run used the defaults where the command line gives no value.");
    return;
  }
  const std::string before = StatusText();
  SetStatusText((before.empty() ? "" : before + " ") + what +
                "The boxes below show their defaults; the saved settings are kept unless you "
                "change them.");
}

void frmMain::ConvertStoredFollowUpPasswords(bool wasScrambled) {
  for (const auto& [key, which] :
       {std::pair{"Password", PasswordKey::PdfOpen}, std::pair{"UserPswd", PasswordKey::FtpUser}}) {
    std::string stored;
    plat::TryStep([&] { stored = plat::GetSetting(kApp, kSection, key, ""); });
    plat::Err().Clear();
    if (stored.empty()) continue;
    std::string converted;
    const bool ok = plat::TryStep([&] {
      const std::string typed = wasScrambled ? DecryptPassword(stored, which) : stored;
      converted = blnEncrypt ? EncryptPassword(typed, which) : typed;
    });
    plat::Err().Clear();
    if (!ok) {
      // Without the scrambler's settings the password keeps its stored form.
      TellPasswordsUnusable();
      continue;
    }
    WriteSetting(key, converted);
  }
}

void frmMain::ConnectFollowUpArea() {
  // A box's state changes by a click or by the program; either way its fields follow. A box
  // dimmed by a stored "2" takes the two states only, once the user has changed it.
  for (QCheckBox* box : {chkOpen, chkRestoreLinks, chkPrint, chkPassword, chkCopy, chkUpload}) {
    connect(box, &QCheckBox::stateChanged, this, [this, box](int state) {
      if (state != Qt::PartiallyChecked && box->isTristate()) box->setTristate(false);
      if (box == chkPrint) chkPrint_Click();
      if (box == chkPassword) chkPassword_Click();
      if (box == chkCopy) chkCopy_Click();
      if (box == chkUpload) chkUpload_Click();
    });
  }
  OnLostFocus(chkCopy, [this] { WriteCheckSetting(chkCopy, "Copy"); });
  OnLostFocus(chkOpen, [this] { WriteCheckSetting(chkOpen, "Open"); });
  OnLostFocus(chkPassword, [this] { WriteCheckSetting(chkPassword, "OpenP"); });
  OnLostFocus(chkPrint, [this] { WriteCheckSetting(chkPrint, "Printer"); });
  OnLostFocus(chkRestoreLinks, [this] { WriteCheckSetting(chkRestoreLinks, "Restore"); });
  OnLostFocus(chkUpload, [this] { WriteCheckSetting(chkUpload, "Upload"); });

  OnLostFocus(txtPrinter,
              [this] { WriteSetting("PrinterName", txtPrinter->text().toStdString()); });
  OnLostFocus(txtRemoteHost, [this] { WriteSetting("Host", txtRemoteHost->text().toStdString()); });
  OnLostFocus(txtURL, [this] { WriteSetting("URL", txtURL->text().toStdString()); });
  OnLostFocus(txtUsername, [this] { WriteSetting("User", txtUsername->text().toStdString()); });
  OnLostFocus(txtPswd, [this] { txtPswd_LostFocus(); });
  OnLostFocus(txtPassword, [this] { txtPassword_LostFocus(); });
  OnLostFocus(txtFile, [this] { txtFile_LostFocus(); });
  OnLostFocus(txtRFile, [this] { txtRFile_LostFocus(); });

  connect(txtBrowse, &QLineEdit::textChanged, this, [this] { txtBrowse_Change(); });
  connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });

  InstallPasswordKeyFilter(txtPassword);
  InstallPasswordKeyFilter(txtPswd);
}

}  // namespace flvx
