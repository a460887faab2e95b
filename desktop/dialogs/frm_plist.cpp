// The project-list dialog: every project with its columns, sorted by any column as text.
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include "automation/error.h"
#include "dialog_layout.h"
#include "module1.h"
#include "project_forms.h"
#include "toolkit.h"
#include "win/ui.h"

namespace flvx {

namespace {

// A row whose columns compare as text.
class TextRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // The tree's sort calls this for each pair of rows, using the column being sorted, or column 0
  // for a row outside a tree. Case is ignored, and numbers compare as text too: ID "10" comes
  // before "9".
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return QString::compare(text(column), other.text(column), Qt::CaseInsensitive) < 0;
  }
};

// The header's sort arrows: 12 x 12, black on a transparent background.
QIcon Arrow(bool up) {
  QPixmap picture(12, 12);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::black);
  painter.setPen(Qt::NoPen);
  // Up has its tip at the top (6, 2), down at the bottom (6, 10).
  const QPolygon triangle = up ? QPolygon({QPoint(6, 2), QPoint(11, 10), QPoint(1, 10)})
                               : QPolygon({QPoint(1, 2), QPoint(11, 2), QPoint(6, 10)});
  painter.drawPolygon(triangle);
  return QIcon(picture);
}

// Reads from the current row of rsProjects, with null as an empty text.
std::string FieldText(const char* column) {
  const plat::Variant v = rsProjects->Fields(column).Value();
  return v.IsNull() ? std::string() : v.ToString();
}

}  // namespace

// Builds the list and fills it through Form_Load. The dialog walks the shared rsProjects itself,
// so its position is saved on opening and put back in Form_Unload unless a project was opened.
frmPList::frmPList(QWidget* parent) : UnloadingDialog(parent) {
  SetUpDialog(this, 9750, 4965);
  Label1 =
      AddDialogLabel(this, "Label1", "Select a project to open", TwipsRect(240, 120, 4575, 255));
  lvwProjects = new QTreeWidget(this);
  lvwProjects->setObjectName("lvwProjects");
  lvwProjects->setGeometry(TwipsRect(240, 480, 9255, 3615));
  lvwProjects->setRootIsDecorated(false);
  lvwProjects->setUniformRowHeights(true);
  lvwProjects->setAllColumnsShowFocus(true);
  lvwProjects->setHeaderLabels({"ID", "Name", "Description", "Owner", "Time Stamp"});
  const int widths[] = {700, 2000, 3000, 1500, 2000};
  for (int i = 0; i < 5; ++i)
    lvwProjects->setColumnWidth(i, TwipsToPixels(widths[i]));
  lvwProjects->header()->setSectionsClickable(true);
  // Qt's own indicator is off because lvwProjects_ColumnClick draws the arrow as an icon in the
  // header.
  lvwProjects->header()->setSortIndicatorShown(false);
  lvwProjects->setIconSize(QSize(12, 12));
  cmdOpen = AddDialogButton(this, "cmdOpen", "&Open", TwipsRect(6960, 4320, 1215, 375));
  cmdOpen->setDefault(true);
  cmdCancel = AddDialogButton(this, "cmdCancel", "&Cancel", TwipsRect(8280, 4320, 1215, 375));
  setTabOrder(lvwProjects, cmdOpen);
  setTabOrder(cmdOpen, cmdCancel);

  // Header sections count from 0 and the handler from 1, hence the added 1.
  connect(lvwProjects->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { lvwProjects_ColumnClick(section + 1); });
  connect(lvwProjects, &QTreeWidget::itemDoubleClicked, this, [this] { cmdOpen_Click(); });
  connect(cmdOpen, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Form_Load();
  lvwProjects->setFocus();
}

void frmPList::Form_Load() {
  setWindowTitle("Folivex - Projects List");
  // Taken before the loop below, which moves rsProjects to its end; Form_Unload returns to this
  // bookmark.
  plat::TryStep([&] { varBookmark = rsProjects->Bookmark(); });
  // The project the main window shows: its row is selected, so that Enter opens it.
  QString current;
  plat::TryStep([&] {
    if (!rsProjects->Eof() && !rsProjects->Bof())
      current = QString::number(rsProjects->Fields("ID").Value().ToLong());
  });
  plat::TryStep([&] {
    // Leaves only this step, not Form_Load; the sort and the selection below still run, on an
    // empty list.
    if (rsProjects->RecordCount() == 0) return;
    for (rsProjects->MoveFirst(); !rsProjects->Eof(); rsProjects->MoveNext()) {
      // Passing the tree as parent appends the row and makes the tree its owner.
      auto* row = new TextRow(lvwProjects);
      row->setText(0, QString::number(rsProjects->Fields("ID").Value().ToLong()));
      row->setText(1, QString::fromStdString(FieldText("Name")));
      row->setText(2, QString::fromStdString(FieldText("Description")));
      row->setText(3, QString::fromStdString(FieldText("owner")));
      row->setText(4, QString::fromStdString(FieldText("TimeStamp")));
    }
  });
  plat::Err().Clear();
  Sort();
  // Looks the row up by its ID text after the sort, since sorting moves rows. Without a current
  // project the loop does not run.
  for (int i = 0; !current.isEmpty() && i < lvwProjects->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvwProjects->topLevelItem(i);
    if (row->text(0) != current) continue;
    lvwProjects->setCurrentItem(row);
    // cmdOpen_Click asks for a row that is both current and selected.
    row->setSelected(true);
    break;
  }
}

void frmPList::Sort() {
  lvwProjects->sortItems(sortKey_, sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The direction flips at each click, whichever column is clicked. The list opens ascending by ID,
// so a first click on Name (position 2) gives key 1, descending; a click on Owner after that sorts
// ascending.
void frmPList::lvwProjects_ColumnClick(int position) {
  bytSortOrder = bytSortOrder == 0 ? 1 : 0;
  sortOrder_ = bytSortOrder;
  sortKey_ = position - 1;
  Sort();
  QTreeWidgetItem* header = lvwProjects->headerItem();
  // The sorted column gets its arrow, up for ascending, and the others lose theirs.
  for (int i = 0; i < lvwProjects->columnCount(); ++i)
    header->setIcon(i, i == sortKey_ ? Arrow(sortOrder_ != 1) : QIcon());
}

// Moves rsProjects to the chosen project and closes the dialog; if the row cannot be found, it
// warns and stays open.
void frmPList::cmdOpen_Click() {
  QTreeWidgetItem* selected = lvwProjects->currentItem();
  bool found = false;
  if (selected && selected->isSelected()) {
    // The ID column holds the row's own number; the criterion is parsed, never run as SQL.
    plat::TryStep([&] {
      // Starts the search at the first row, because loading the list left the recordset past its
      // last one. Ending at Eof means no match.
      rsProjects->MoveFirst();
      rsProjects->Find("ID = " + selected->text(0).toStdString());
      found = !rsProjects->Eof();
    });
    plat::Err().Clear();
  }
  if (!found) {
    plat::MsgBox("Error! Unable to locate selected project.", plat::kExclamation | plat::kOkOnly,
                 "Error Message");
    return;
  }
  // Must be set before accept(), which runs Form_Unload at once; with the flag still false the
  // bookmark would be restored and the choice lost.
  blnProjectSelected = true;
  accept();
}

void frmPList::cmdCancel_Click() {
  reject();
}

// Nothing in this dialog clears blnProjectSelected, so it has to be false on opening for a cancel
// to restore the position. A bookmark that cannot be restored is passed over without a message.
void frmPList::Form_Unload() {
  if (!blnProjectSelected) plat::TryStep([&] { rsProjects->SetBookmark(varBookmark); });
  plat::Err().Clear();
}

}  // namespace flvx
