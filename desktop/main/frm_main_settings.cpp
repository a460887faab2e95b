// The follow-up task area in its design state: what a build does with its output PDF.
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "frm_main.h"
#include "toolkit.h"

namespace flvx {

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
}

}  // namespace flvx
