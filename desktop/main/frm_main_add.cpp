// The file list's type rule and the two ways of adding an entry: Add File and Add URL.
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTabWidget>

#include "automation/error.h"
#include "automation/text.h"
#include "frm_main.h"
#include "module1.h"
#include "module2.h"
#include "toolkit.h"
#include "win/files.h"
#include "win/station/keys.h"
#include "win/system.h"
#include "win/ui.h"

namespace flvx {

namespace {

using plat::data::Recordset;

constexpr int32_t kErrBadFileName = 52;

constexpr char kAddFileFilter[] =
    "All Files (*.*)|*.*|Word Documents (*.doc)|*.doc|Excel Workbooks (*.xls)|*.xls|"
    "Powerpoint Presentations (*.ppt,*.pps)|*.ppt;*.pps|Text Files (*.txt)|*.txt|"
    "Image Files (jpg,jpeg,jpe,gif,bmp,tif,tiff,png,pcd,pcx)|"
    "*.jpg;*.jpeg;*.jpe;*.gif;*.bmp;*.tif;*.tiff;*.png;*.pcd;*.pcx|"
    "Crystal Reports (*.rpt)|*.rpt|Access Reports (*.mdb)|*.mdb|"
    "AutoCAD Drawings (*.dwg;*.dxf)|*.dwg;*.dxf";

bool IsImageType(const std::string& t) {
  for (const char* image : {"GIF", "BMP", "JPG", "JPEG", "JPE", "TIF", "TIFF", "PNG", "PCD", "PCX"})
    if (t == image) return true;
  return false;
}

}  // namespace

std::string frmMain::GetFileType(const std::string& strFile) const {
  // The extension is everything after the first "." of the whole text.
  const std::string strExt = plat::UCase(plat::Mid(strFile, plat::InStr(strFile, ".") + 1));
  if (plat::UCase(plat::Left(strFile, 4)) == "HTTP") return "URL";
  if (IsInList(strExt, strExtentions)) return "TXT";
  return strExt;
}

bool frmMain::IsInList(const std::string& strText, const std::vector<std::string>& strList) {
  const QString text = QString::fromStdString(strText);
  for (const std::string& element : strList)
    if (QString::compare(QString::fromStdString(element), text, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

void frmMain::cmdAdd_Click() {
  if (building_) return;
  std::string strFilter = kAddFileFilter;
  std::string strFile;
  plat::TryStep([&] {
    strFile = TrimAtNull(ShowOpenFileDialog(this, strFilter, "Select File", strLastFolder));
  });
  if (strFile.empty()) return;

  strLastFolder = plat::Left(strFile, plat::InStrRev(strFile, "\\"));

  if (blnUNC) {
    plat::TryStep([&] { strFile = NetworkFormOfPath(strFile); });
  }

  const std::string strType = GetFileType(strFile);
  if (!Addable(strFile)) {
    // Said; nothing is stored.
  } else if (strType == "DOC") {
    AddEntry(*rsWord, strFile, "File path already exists in project.",
             [](Recordset& R) { R.Fields("Landscape").SetValue(int16_t{0}); });
  } else if (strType == "XLS") {
    AddEntry(*rsExcel, strFile, "File path already exists in project.", [](Recordset& R) {
      R.Fields("Worksheet").SetValue("1");
      R.Fields("Range").SetValue("A1:A1");
      R.Fields("Grid").SetValue(int16_t{0});
      R.Fields("Landscape").SetValue(int16_t{0});
    });
  } else if (strType == "PPT" || strType == "PPS") {
    AddEntry(*rsPowerPoint, strFile, "File path already exists in project.", [](Recordset& R) {
      R.Fields("StartSlide").SetValue(int16_t{-1});
      R.Fields("EndSlide").SetValue(int16_t{-1});
      R.Fields("Landscape").SetValue(int16_t{0});
    });
  } else if (strType == "TXT") {
    AddEntry(*rsTextFile, strFile, "File path already exists in project.", {});
  } else if (IsImageType(strType)) {
    AddEntry(*rsImageFile, strFile, "File path already exists in project.", {});
  } else if (strType == "RPT") {
    AddEntry(*rsCrystalRpt, strFile, "File path already exists in project.", {});
  } else if (strType == "MDB") {
    AddEntry(*rsAccessRpt, strFile, "File path already exists in project.",
             [](Recordset& R) { R.Fields("ReportName").SetValue("Enter Report Name(s) Here"); });
  } else if (strType == "DWG" || strType == "DXF") {
    AddEntry(*rsAutoCAD, strFile, "File path already exists in project.",
             [](Recordset& R) { R.Fields("Layout").SetValue("0"); });
  } else {
    std::string strMessage =
        "An invalid file type was selected. Valid file types are:\r\n\r\n"
        "DOC,XLS,PPT,PPS,GIF,BMP,JPG,JPEG,JPE,TIF,TIFF,PNG,PCD,PCX,RPT,MDB,DWG,DXF,";
    for (size_t i = 0; i < strExtentions.size(); ++i) {
      if (i > 0) strMessage += ",";
      strMessage += plat::UCase(strExtentions[i]);
    }
    strMessage += ".";
    plat::MsgBox(strMessage, plat::kExclamation | plat::kOkOnly, "Invalid File");
  }
  AddClosingStep();
}

void frmMain::cmdAddURL_Click() {
  if (building_) return;
  for (;;) {
    // The caret goes after the preset text once the box is open.
    plat::TryStep([] { plat::SendKeys("{RIGHT}"); });
    // The whole address in lower case, letters of every script (an internationalised host
    // name or path), not only A to Z.
    const std::string strURL =
        QString::fromStdString(
            plat::Trim(plat::InputBox("Enter a valid Web Address", "Web Address", "http://")))
            .toLower()
            .toStdString();
    if (strURL.empty()) break;
    if (plat::Left(strURL, 4) != "http") {
      plat::MsgBox("Invalid web address. Must begin with 'http'.",
                   plat::kExclamation | plat::kOkOnly, "Invalid URL");
      continue;
    }
    AddEntry(*rsURL, strURL, "URL already exists in project.", {});
    break;
  }
  AddClosingStep();
}

// A file the build can convert: one the system finds by its name, without a double quote in
// it. A name the system's files cannot hold (a double quote, say, which a folder on the host
// may have) and a file that is not there are refused, and the user is told why.
bool frmMain::Addable(const std::string& strFile) {
  plat::Err().Clear();
  // A double quote never reaches a program the build starts whole (the command lines quote
  // names with it), also where the host's own drive keeps such a name.
  const bool quoted = strFile.find('"') != std::string::npos;
  if (!quoted && plat::TryStep([&] { plat::FileLen(strFile); })) return true;
  const int32_t number = quoted ? kErrBadFileName : plat::Err().Number();
  plat::Err().Clear();
  if (number == kErrBadFileName) {
    plat::MsgBox("The file " + strFile +
                     " cannot be added: its name holds a character that names of files "
                     "cannot hold here (\" < > | or a control character), so no PDF could be "
                     "made from it. Rename the file and add it again.",
                 plat::kExclamation | plat::kOkOnly, "Invalid File");
  } else {
    plat::MsgBox("The file " + strFile +
                     " does not exist, so it was not added. Check the file name and try again.",
                 plat::kExclamation | plat::kOkOnly, "File Not Found");
  }
  return false;
}

// Adds entry T to recordset R unless the project's rows of R hold it already. The row gets
// the project's ID, the entry's list index as OrderNo, T as Path and the type's further
// columns; then the entry is appended to the list and selected. A row that cannot be stored
// is dropped again, the user is told why, and the list is left as it was, so list and table
// stay in step.
bool frmMain::AddEntry(Recordset& R, const std::string& T, const std::string& strDuplicate,
                       const std::function<void(Recordset&)>& further) {
  // An entry belongs to the current project: without one (an unattended start that named
  // none) it would be stored where no project shows it.
  if (!ProjectExists(lngProjectID)) {
    plat::MsgBox("The entry could not be stored: project " + std::to_string(lngProjectID) +
                     " does not exist in the project database.",
                 plat::kExclamation | plat::kOkOnly, "Error");
    return false;
  }
  plat::TryStep([&] {
    if (R.RecordCount() > 0) R.MoveFirst();
  });
  bool found = false;
  plat::TryStep([&] {
    // A quote inside the path is written twice, so it stays part of the value.
    R.Find("Path = '" + plat::Replace(T, "'", "''") + "'");
    found = !R.Eof();
  });
  if (found) {
    plat::MsgBox(strDuplicate, plat::kExclamation | plat::kOkOnly, "Duplicate File");
    return false;
  }

  const bool stored = plat::TryStep([&] {
    R.AddNew();
    R.Fields("ID").SetValue(lngProjectID);
    R.Fields("OrderNo").SetValue(static_cast<int32_t>(List1->count()));
    R.Fields("Path").SetValue(T);
    if (further) further(R);
    R.Update();
  });
  if (!stored) {
    // The user learns why nothing was added (a database that may only be read, say).
    CancelRowAndReport(&R, "The entry could not be stored in the project database.");
    return false;
  }

  List1->addItem(QString::fromStdString(T));
  // The list scrolls sideways as far as its widest entry, the new one too.
  plat::TryStep([&] { SetListHorizontalExtent(this, List1); });
  List1->setCurrentRow(List1->count() - 1);
  lblNoFiles->setText(QString::number(List1->count()) + " files");
  return true;
}

void frmMain::AddClosingStep() {
  if (List1->count() >= 1) {
    tabOptions->setVisible(true);
    cmdCreatePDF->setVisible(true);
  }
}

}  // namespace flvx
