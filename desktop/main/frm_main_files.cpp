// LoadProjectFiles: (re)opening the nine file recordsets for a project and filling the file
// list from them, each row at the list index its OrderNo gives.
#include <QListWidget>
#include <QStringList>
#include <optional>

#include "automation/error.h"
#include "frm_main.h"
#include "module1.h"

namespace flvx {

const std::array<frmMain::FileTable, 9>& frmMain::FileTables() {
  static const std::array<FileTable, 9> tables = {{
      {"excel", "Excel", &frmMain::rsExcel},
      {"word", "Word", &frmMain::rsWord},
      {"powerpoint", "Powerpoint", &frmMain::rsPowerPoint},
      {"textfile", "Text", &frmMain::rsTextFile},
      {"imagefile", "Image", &frmMain::rsImageFile},
      {"crystalrpt", "Crystalrpt", &frmMain::rsCrystalRpt},
      {"accessrpt", "Accessrpt", &frmMain::rsAccessRpt},
      {"autocad", "AutoCAD", &frmMain::rsAutoCAD},
      {"url", "URL", &frmMain::rsURL},
  }};
  return tables;
}

bool frmMain::LoadProjectFiles(ProjectFilesVariant variant, int32_t& total) {
  const bool inLoad = variant == ProjectFilesVariant::LoadWithoutProject ||
                      variant == ProjectFilesVariant::LoadWithProject;
  const bool counted =
      variant == ProjectFilesVariant::LoadWithProject || variant == ProjectFilesVariant::FileOpen;
  total = 0;
  for (const FileTable& t : FileTables()) {
    std::shared_ptr<plat::data::Recordset>& rs = this->*(t.recordset);
    plat::TryStep([&] {
      if (rs->State() == plat::data::adStateOpen) rs->Close();
    });
    plat::Err().Clear();
    const bool opened = plat::TryStep([&] {
      std::string source = std::string("select * from ") + t.table;
      if (variant != ProjectFilesVariant::LoadWithoutProject)
        source += " where id = " + std::to_string(lngProjectID);
      rs->SetSource(source);
      rs->Open();
    });
    if (!opened) {
      if (inLoad) {
        SetStatusText(std::string("Unable to open Access Table ") + t.label + ". Error " +
                      std::to_string(plat::Err().Number()) + " : " + plat::Err().Description());
        plat::Err().Clear();
        EndLoadEarly();
        return false;
      }
      plat::Err().Clear();
      continue;
    }
    if (counted) total += rs->RecordCount();
  }
  return true;
}

void frmMain::FillFileList(int32_t total) {
  // The list starts with `total` empty rows. Each row of each recordset, in table order and
  // in the order the recordset delivers them, takes the place at its OrderNo: a place inside
  // the list is replaced, the place right after the last row appends, any other is passed
  // over. So with OrderNo 0 to total - 1 every entry stands at its OrderNo; of two rows
  // sharing a number the later one stays.
  std::vector<std::string> rows(static_cast<size_t>(std::max(total, 0)));
  for (const FileTable& t : FileTables()) {
    plat::data::Recordset& rs = *(this->*(t.recordset));
    if (rs.State() != plat::data::adStateOpen) continue;
    plat::TryStep([&] {
      if (rs.RecordCount() > 0) rs.MoveFirst();
    });
    std::optional<plat::data::Field> orderNo, path;
    plat::TryStep([&] {
      orderNo = rs.Fields("OrderNo");
      path = rs.Fields("Path");
    });
    while (orderNo && path && !rs.Eof()) {
      plat::TryStep([&] {
        const int32_t index = orderNo->Value().ToInteger();
        const plat::Variant value = path->Value();
        std::string text = value.IsNull() ? std::string() : value.ToString();
        if (index >= 0 && static_cast<size_t>(index) < rows.size())
          rows[static_cast<size_t>(index)] = std::move(text);
        else if (index >= 0 && static_cast<size_t>(index) == rows.size())
          rows.push_back(std::move(text));
      });
      if (!plat::TryStep([&] { rs.MoveNext(); })) break;
    }
  }
  plat::Err().Clear();

  QStringList items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const std::string& r : rows)
    items.append(QString::fromStdString(r));
  List1->addItems(items);

  plat::TryStep([&] { SetListHorizontalExtent(this, List1); });
  List1->setCurrentRow(0);
}

}  // namespace flvx
