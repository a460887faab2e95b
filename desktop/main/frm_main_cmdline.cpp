// Unattended mode: the command line names the project ("projid:") and the follow-up tasks
// with their fields; the load runs the build and the window's first paint ends the program.
//
//   flvx projid:12,links,copyto:C:\out,file:report,print:Office printer
//
// Arguments are separated by ","; keywords ignore letter case; a keyword with a value is
// followed by one separator character of any kind (":" by convention), which is skipped.
#include <QCheckBox>
#include <QLineEdit>
#include <QPaintEvent>

#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "frm_main.h"
#include "module1.h"

namespace flvx {

namespace {

// The ".pdf" rule of the command line: ".pdf" is appended unless the value ends in it (in
// any letter case). The value is not trimmed.
std::string WithPdfExtension(const std::string& value) {
  return plat::LCase(plat::Right(value, 4)) == ".pdf" ? value : value + ".pdf";
}

}  // namespace

std::vector<std::string> frmMain::SplitCommandLine(const std::string& strCommand) {
  return SplitAtCommas(strCommand);
}

int32_t frmMain::ProjectIdFromArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (plat::LCase(plat::Left(argument, 7)) != "projid:") continue;
    // The first "projid:" counts; a text that is no number or out of range gives 0.
    int32_t id = 0;
    const std::string text = plat::Mid(argument, 8);
    if (!plat::Trim(text).empty())
      plat::TryStep([&] { id = plat::Variant(plat::Trim(text)).ToLong(); });
    plat::Err().Clear();
    return id;
  }
  return 0;
}

void frmMain::ApplyCommandLineKeywords() {
  // The ticks restored from the settings are discarded; the restored texts stay as defaults.
  for (QCheckBox* box : {chkOpen, chkRestoreLinks, chkPrint, chkCopy, chkPassword, chkUpload})
    box->setChecked(false);

  // Every row is tested against every argument, in the table's order.
  struct Keyword {
    const char* name;
    bool whole;         // the whole argument is the keyword (no value)
    QCheckBox* box;     // ticked on a match, or none
    QLineEdit* field;   // gets the value, or none
    bool alsoEmpty;     // an empty value is put into the field too
    bool pdfExtension;  // the ".pdf" rule applies to the value
  };
  const Keyword keywords[] = {
      {"open", true, chkOpen, nullptr, false, false},
      {"links", true, chkRestoreLinks, nullptr, false, false},
      {"print", false, chkPrint, txtPrinter, true, false},
      {"setpswd", false, chkPassword, txtPassword, false, false},
      {"copyto", false, chkCopy, txtBrowse, false, false},
      {"upload", false, chkUpload, txtURL, false, false},
      {"host", false, nullptr, txtRemoteHost, false, false},
      {"user", false, nullptr, txtUsername, false, false},
      {"pswd", false, nullptr, txtPswd, false, false},
      {"file", false, nullptr, txtFile, false, true},
      {"rfile", false, nullptr, txtRFile, false, true},
  };
  for (const std::string& argument : strArguments) {
    for (const Keyword& k : keywords) {
      const std::string name = k.name;
      const int32_t length = plat::Len(name);
      const bool match = k.whole ? plat::LCase(argument) == name
                                 : plat::LCase(plat::Left(argument, length)) == name;
      if (!match) continue;
      if (k.box != nullptr) k.box->setChecked(true);
      if (k.field == nullptr) continue;
      // The value starts after the keyword and its one separator character.
      std::string value = plat::Len(argument) > length + 1 ? plat::Mid(argument, length + 2) : "";
      if (value.empty() && !k.alsoEmpty) continue;
      if (k.pdfExtension) value = WithPdfExtension(value);
      k.field->setText(QString::fromStdString(value));
    }
  }
}

void frmMain::Form_Paint() {
  if (!blnCommandLine) return;
  CloseDatabase();
  startup_.EndProgram();
}

void frmMain::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  Form_Paint();
}

}  // namespace flvx
