// LoadProjectFiles: (re)opening the nine file recordsets for a project and filling the file
// list from them, each row at the list index its OrderNo gives; deleting and reordering
// entries, with their renumbering.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTabWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "automation/error.h"
#include "event_hook.h"
#include "frm_main.h"
#include "module1.h"
#include "module2.h"
#include "toolkit.h"
#include "win/station/keys.h"
#include "win/ui.h"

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
  QStringList rows(std::max(total, 0));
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
    // A row that cannot be read is passed over. The step is handed on by reference, so that
    // a walk of many rows copies no step.
    const auto placeRow = [&] {
      const int32_t index = orderNo->Value().ToInteger();
      plat::Variant value = path->Value();
      QString text =
          value.IsNull() ? QString() : QString::fromStdString(std::move(value).ToString());
      if (index >= 0 && index < rows.size())
        rows[index] = std::move(text);
      else if (index >= 0 && index == rows.size())
        rows.append(std::move(text));
    };
    const auto moveNext = [&] { rs.MoveNext(); };
    while (orderNo && path && !rs.Eof()) {
      plat::TryStep(std::cref(placeRow));
      if (!plat::TryStep(std::cref(moveNext))) break;
    }
  }
  plat::Err().Clear();
  List1->addItems(rows);

  plat::TryStep([&] { SetListHorizontalExtent(this, List1); });
  List1->setCurrentRow(0);
}

}  // namespace flvx

// ---- Deleting and reordering entries ------------------------------------------------------

namespace flvx {

namespace {

using plat::data::Recordset;

constexpr int32_t kErrNoCurrentRecord = 3021;
constexpr char kSourceOfOurs[] = "flvx";  // the window's own failures
constexpr char kEntryGone[] = "The entry is no longer stored in the project.";

// One stored row of the current project, as the renumbering sees it.
struct StoredRow {
  Recordset* rs = nullptr;
  plat::Variant bookmark;
  std::string path;
  plat::Variant orderNo;
  bool claimed = false;
};

}  // namespace

void frmMain::RenumberEntries() {
  // Every stored row of the nine recordsets, in table order.
  std::vector<StoredRow> rows;
  std::map<std::string, std::vector<size_t>> byPath;
  for (const FileTable& t : FileTables()) {
    Recordset* rs = (this->*(t.recordset)).get();
    if (!rs || rs->State() != plat::data::adStateOpen || rs->RecordCount() == 0) continue;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
      const plat::Variant path = rs->Fields("Path").Value();
      StoredRow row{rs, rs->Bookmark(), path.IsNull() ? std::string() : path.ToString(),
                    rs->Fields("OrderNo").Value()};
      byPath[row.path].push_back(rows.size());
      rows.push_back(std::move(row));
    }
  }

  // The list's rows first, each matched to a row with its text; the type's own table is
  // preferred, so an entry whose type changed with the options still finds its row.
  const int selected = List1->currentRow();
  int selectedPlace = -1;
  std::vector<size_t> order;
  for (int i = 0; i < List1->count(); ++i) {
    const std::string text = List1->text(i).toStdString();
    auto found = byPath.find(text);
    if (found == byPath.end()) continue;
    const std::shared_ptr<Recordset> own = RecordsetOfType(GetFileType(text));
    size_t pick = rows.size();
    for (size_t candidate : found->second) {
      if (rows[candidate].claimed) continue;
      if (pick == rows.size()) pick = candidate;
      if (rows[candidate].rs == own.get()) {
        pick = candidate;
        break;
      }
    }
    if (pick == rows.size()) continue;
    rows[pick].claimed = true;
    if (i == selected) selectedPlace = static_cast<int>(order.size());
    order.push_back(pick);
  }
  // Then the rows no list row shows (a number shared with another row, or out of range).
  for (size_t r = 0; r < rows.size(); ++r)
    if (!rows[r].claimed) order.push_back(r);

  for (size_t place = 0; place < order.size(); ++place) {
    StoredRow& row = rows[order[place]];
    if (!row.orderNo.IsNull() && row.orderNo.ToLong() == static_cast<int32_t>(place)) continue;
    row.rs->SetBookmark(row.bookmark);
    row.rs->Fields("OrderNo").SetValue(static_cast<int32_t>(place));
    row.rs->Update();
  }

  // The list shows exactly the stored rows in their new order; the selected entry stays
  // selected.
  QStringList texts;
  for (size_t r : order)
    texts.append(QString::fromStdString(rows[r].path));
  if (texts != List1->texts()) {
    const QSignalBlocker hold(List1);
    List1->clear();
    List1->addItems(texts);
    if (!texts.isEmpty())
      List1->setCurrentRow(selectedPlace >= 0 ? selectedPlace
                                              : std::clamp(selected, 0, List1->count() - 1));
    plat::TryStep([&] { SetListHorizontalExtent(this, List1); });
  }
}

frmMain::FileRecordsets frmMain::Recordsets() const {
  FileRecordsets recordsets;
  for (size_t i = 0; i < FileTables().size(); ++i)
    recordsets[i] = this->*(FileTables()[i].recordset);
  return recordsets;
}

void frmMain::SetRecordsets(const FileRecordsets& recordsets) {
  for (size_t i = 0; i < FileTables().size(); ++i)
    this->*(FileTables()[i].recordset) = recordsets[i];
}

frmMain::FileRecordsets frmMain::ReadStoredEntries() const {
  FileRecordsets read;
  for (size_t i = 0; i < FileTables().size(); ++i) {
    std::shared_ptr<Recordset> rs = NewRecordset();
    rs->SetSource(std::string("select * from ") + FileTables()[i].table +
                  " where id = " + std::to_string(lngProjectID));
    rs->Open();
    read[i] = std::move(rs);
  }
  return read;
}

bool frmMain::ChangeStoredEntries(const std::function<void()>& change) {
  const FileRecordsets kept = Recordsets();
  const QStringList keptTexts = List1->texts();
  const int keptRow = List1->currentRow();
  // The change works on recordsets of its own, read inside its transaction: what it finds is
  // what is stored, and a change that fails leaves the window's recordsets untouched.
  const bool ok = ChangeInTransaction([&] {
    SetRecordsets(ReadStoredEntries());
    change();
  });
  if (!ok) {
    const plat::PendingError failure = plat::Err();
    SetRecordsets(kept);
    const QSignalBlocker hold(List1);
    if (List1->texts() != keptTexts) {
      List1->clear();
      List1->addItems(keptTexts);
      plat::TryStep([&] { SetListHorizontalExtent(this, List1); });
    }
    List1->setCurrentRow(keptRow);
    plat::Err() = failure;
  }
  return ok;
}

void frmMain::ShowStoredEntries(const FileRecordsets& stored) {
  SetRecordsets(stored);
  int32_t total = 0;
  for (const std::shared_ptr<Recordset>& rs : stored)
    total += rs->RecordCount();
  {
    const QSignalBlocker hold(List1);
    List1->clear();
  }
  ShowEntries(total, "0 files");
}

bool frmMain::ReloadFileList() {
  FileRecordsets stored;
  if (!plat::TryStep([&] { stored = ReadStoredEntries(); })) return false;
  const int selected = List1->currentRow();
  ShowStoredEntries(stored);
  if (selected > 0 && selected < List1->count()) List1->setCurrentRow(selected);
  return true;
}

void frmMain::ShowEntries(int32_t total, const QString& noEntries) {
  if (total >= 1) {
    cmdCreatePDF->setVisible(true);
    tabOptions->setVisible(true);
    lblNoFiles->setText(QString::number(total) + " files");
    FillFileList(total);
  } else {
    cmdCreatePDF->setVisible(false);
    tabOptions->setVisible(false);
    lblNoFiles->setText(noEntries);
  }
}

void frmMain::ReportEntryFailure(const std::string& action) {
  // The reason is taken before the reload, which may fail with a reason of its own.
  const std::string reason =
      std::to_string(plat::Err().Number()) + " : " + plat::Err().Description();
  // What to do: the database was refused to the program (another program holds it, say);
  // an entry no longer stored needs nothing more, the list now shows what is.
  const std::string again = plat::Err().Source() == kSourceOfOurs
                                ? std::string()
                                : "\r\n\r\nTry again once no other program is using the "
                                  "project database.";
  plat::Err().Clear();
  if (ReloadFileList()) {
    plat::MsgBox("The entry could not be " + action + "; the list shows what is stored. Error " +
                     reason + again,
                 plat::kExclamation | plat::kOkOnly, "Error");
    return;
  }
  const std::string unread =
      std::to_string(plat::Err().Number()) + " : " + plat::Err().Description();
  plat::Err().Clear();
  plat::MsgBox("The entry could not be " + action + ". Error " + reason +
                   "\r\n\r\nThe project database could not be read again either, so the list "
                   "shows the entries as they were before. Error " +
                   unread + again,
               plat::kExclamation | plat::kOkOnly, "Error");
}

bool ChangeInTransaction(const std::function<void()>& change) {
  bool began = false;
  const bool ok = plat::TryStep([&] {
    cnDatabase->BeginTrans();
    began = true;
    change();
    cnDatabase->CommitTrans();
  });
  if (!ok && began) {
    const plat::PendingError failure = plat::Err();
    plat::TryStep([] { cnDatabase->RollbackTrans(); });
    plat::Err() = failure;
  }
  return ok;
}

void frmMain::cmdDelete_Click() {
  if (building_) return;  // the build walks the list
  // The question's focus moves from Yes to No once it is open.
  plat::TryStep([] { plat::SendKeys("{TAB}"); });
  if (plat::MsgBox("Are you sure you want to delete this item?", plat::kQuestion | plat::kYesNo,
                   "Delete Item") != plat::kYes)
    return;
  const int i0 = List1->currentRow();
  if (i0 < 0 || i0 >= List1->count()) return;  // no entry selected: nothing to delete

  // The row's deletion and the renumbering of the rows after it land together or not at all.
  int place = i0;
  plat::Err().Clear();
  const bool ok = ChangeStoredEntries([&] {
    const QSignalBlocker hold(List1);
    const QString text = List1->text(i0);
    // The list and the rows agree first, numbered 0 to n - 1: the selected entry's row is
    // then the one row that carries its place.
    RenumberEntries();
    place = List1->currentRow();
    if (place < 0 || List1->text(place) != text)
      plat::Raise(kErrNoCurrentRecord, kSourceOfOurs, kEntryGone);
    bool deleted = false;
    for (const FileTable& t : FileTables()) {
      Recordset* rs = (this->*(t.recordset)).get();
      if (deleted || rs->State() != plat::data::adStateOpen || rs->RecordCount() == 0) continue;
      rs->MoveFirst();
      rs->Find("OrderNo = " + std::to_string(place));
      if (rs->Eof()) continue;
      rs->Delete();
      deleted = true;
    }
    if (!deleted) plat::Raise(kErrNoCurrentRecord, kSourceOfOurs, kEntryGone);
    List1->removeRow(place);
    RenumberEntries();
  });
  if (!ok) {
    ReportEntryFailure("deleted");
    return;
  }
  // The list scrolls sideways as far as the widest entry left.
  plat::TryStep([&] { SetListHorizontalExtent(this, List1); });

  lblNoFiles->setText(QString::number(List1->count()) + " files");
  if (List1->count() > 0) {
    const int next = std::clamp(place == 0 ? 0 : place - 1, 0, List1->count() - 1);
    if (List1->currentRow() == next) {
      List1_Click();
    } else {
      List1->setCurrentRow(next);  // runs the selection handling
    }
  } else {
    tabOptions->setVisible(false);
    cmdCreatePDF->setVisible(false);
  }
}

void frmMain::List1_MouseDown(int Button, int /*Shift*/, float /*X*/, float Y) {
  if (Button != 2 || building_) return;
  intDragIndex = ListIndexFromY(List1, Y);
  dragging_ = true;
  List1->viewport()->setCursor(Qt::DragMoveCursor);
}

void frmMain::List1_DragDrop(QWidget* Source, float /*X*/, float Y) {
  if (building_) return;
  SetScreenMousePointer(vbHourglass);
  auto* list = dynamic_cast<ListBox*>(Source);
  if (list != List1) list = nullptr;
  int16_t drop = intDragIndex;
  plat::TryStep([&] {
    if (!list) plat::Raise(plat::kErrObjectNotSet);
    drop = ListIndexFromY(list, Y);
  });
  plat::Err().Clear();

  // The move belongs to the change: when the change fails, the list shows its rows as before.
  if (!ChangeStoredEntries([&] {
        plat::TryStep([&] {
          if (list) MoveListItem(list, intDragIndex, drop);
        });
        plat::Err().Clear();
        RenumberEntries();
      })) {
    SetScreenMousePointer(vbDefault);
    ReportEntryFailure("moved");
    return;
  }
  List1_Click();
  SetScreenMousePointer(vbDefault);
}

void frmMain::ConnectFileList() {
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
  List1->OnCurrentRowChanged([this](int) { List1_Click(); });
  // The right button drags an entry to another place; it does not select.
  OnEvent(List1->viewport(), [this](QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
      return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mouse->position();
    const float x = static_cast<float>(at.x() * kTwipsPerPixel);
    const float y = static_cast<float>(at.y() * kTwipsPerPixel);
    if (type == QEvent::MouseButtonPress) {
      const int button = mouse->button() == Qt::LeftButton     ? 1
                         : mouse->button() == Qt::RightButton  ? 2
                         : mouse->button() == Qt::MiddleButton ? 4
                                                               : 0;
      List1_MouseDown(button, 0, x, y);
      return button == 2;
    }
    if (!dragging_) return false;
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton) {
      dragging_ = false;
      List1->viewport()->unsetCursor();
      // Dropped over the list: the move. Released anywhere else: nothing.
      const QPoint onList = List1->viewport()->mapTo(List1, at.toPoint());
      if (List1->rect().contains(onList)) List1_DragDrop(List1, x, y);
    }
    return true;
  });
}

}  // namespace flvx
