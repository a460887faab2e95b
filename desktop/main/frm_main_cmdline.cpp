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
#include "win/clock.h"
#include "win/files.h"
#include "win/ui.h"

#include <cstdio>

namespace flvx {

// Unattended, nothing waits for a user: a message box becomes a line of err.log ("title:
// prompt") and is answered with its default button; input boxes and dialogs are cancelled.
class frmMain::UnattendedUi : public plat::Ui {
 public:
  explicit UnattendedUi(frmMain& window) : previous(&plat::CurrentUi()), window_(window) {}

  int32_t MessageBox(const std::string& prompt, int32_t style, const std::string& title) override {
    Note(title, prompt);
    return plat::MsgBoxDefaultButton(style);
  }
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string&) override {
    Note(title, prompt);
    return {};
  }
  std::string OpenFileDialog(const plat::FileDialogRequest& request) override {
    Note(request.title, "a file dialog was not shown.");
    return {};
  }
  std::string FolderDialog(const std::string& title, const std::string&) override {
    Note(title, "a folder dialog was not shown.");
    return {};
  }
  void Beep() override {}

  plat::Ui* previous;  // put back when the window goes

 private:
  void Note(const std::string& title, const std::string& prompt) {
    std::string text = plat::Replace(plat::Replace(prompt, "\r\n", " "), "\n", " ");
    window_.LogUnattended((title.empty() ? plat::AppTitle() : title) + ": " + text);
  }
  frmMain& window_;
};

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

void frmMain::InstallUnattendedUi() {
  if (unattendedUi_) return;
  unattendedUi_ = std::make_shared<UnattendedUi>(*this);
  plat::SetUi(unattendedUi_.get());
}

void frmMain::RemoveUnattendedUi() {
  if (!unattendedUi_) return;
  if (&plat::CurrentUi() == unattendedUi_.get()) plat::SetUi(unattendedUi_->previous);
  unattendedUi_.reset();
}

void frmMain::Form_Paint() {
  if (!blnCommandLine) return;
  EndUnattendedRun();
}

void frmMain::EndUnattendedRun() {
  if (runEnded_) return;
  runEnded_ = true;
  FlushUnattendedLog();
  CloseDatabase();
  startup_.EndProgram(unattendedFailed_ ? 1 : 0);
}

void frmMain::FlushUnattendedLog() {
  if (unattendedLog_.empty()) return;
  const bool written = plat::TryStep([&] {
    if (strAppPath.empty()) plat::Raise(plat::kErrPathNotFound);
    std::unique_ptr<plat::TextFile> log =
        errLogWritten_ ? std::make_unique<plat::TextFile>(strAppPath + "err.log",
                                                          plat::TextFile::Mode::kAppend)
                       : OpenErrLog(strAppPath, blnOverwrite,
                                    plat::FormatTimeStamp(plat::LocalTime(plat::Now())));
    errLogWritten_ = true;
    for (const std::string& line : unattendedLog_)
      log->PrintLine(line);
    log->Close();
  });
  if (!written) {
    // No log can be written: the lines go to the standard error of the job.
    for (const std::string& line : unattendedLog_)
      std::fprintf(stderr, "flvx: %s\n", line.c_str());
  }
  plat::Err().Clear();
  unattendedLog_.clear();
}

void frmMain::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  Form_Paint();
}

}  // namespace flvx
