#include "toolkit.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVariant>
#include <algorithm>

namespace flvx {

namespace {

// Rows at least as high as their font needs, whatever size hint an item carries; with a
// horizontal extent (not negative), every row that wide.
class FittingRowDelegate : public QStyledItemDelegate {
 public:
  explicit FittingRowDelegate(QObject* parent, const int* extent = nullptr)
      : QStyledItemDelegate(parent), extent_(extent) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), FittingRowHeight(option.font)));
    if (extent_ != nullptr && *extent_ >= 0) size.setWidth(*extent_);
    return size;
  }

 private:
  const int* extent_;
};

}  // namespace

// The list box's rows as a model: the box's texts, shown and selectable, nothing editable.
class ListBox::Model : public QAbstractListModel {
 public:
  Model(const QStringList& texts, QObject* parent) : QAbstractListModel(parent), texts_(texts) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= texts_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return texts_[index.row()];
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
  }
  // What the box tells its view around a change of its texts.
  using QAbstractListModel::beginInsertRows;
  using QAbstractListModel::beginRemoveRows;
  using QAbstractListModel::beginResetModel;
  using QAbstractListModel::endInsertRows;
  using QAbstractListModel::endRemoveRows;
  using QAbstractListModel::endResetModel;

 private:
  const QStringList& texts_;
};

ListBox::ListBox(QWidget* parent) : QListView(parent) {
  model_ = new Model(texts_, this);
  setModel(model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  // As a list box: a text wider than its row is cut at the row's end, never shortened with
  // an ellipsis; the horizontal extent decides how far the list scrolls to show it.
  setTextElideMode(Qt::ElideNone);
  setItemDelegate(new FittingRowDelegate(this, &extent_));
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (!signalsBlocked() && onCurrentRowChanged_) onCurrentRowChanged_(current.row());
          });
}

ListBox::~ListBox() = default;

QString ListBox::text(int row) const {
  return row >= 0 && row < count() ? texts_[row] : QString();
}

void ListBox::addItem(const QString& text) {
  addItems(QStringList{text});
}

void ListBox::addItems(const QStringList& texts) {
  if (texts.isEmpty()) return;
  model_->beginInsertRows(QModelIndex(), count(), count() + static_cast<int>(texts.size()) - 1);
  if (texts_.isEmpty()) {
    texts_ = texts;  // shared, not copied row by row
  } else {
    texts_ += texts;
  }
  model_->endInsertRows();
}

void ListBox::setText(int row, const QString& text) {
  if (row < 0 || row >= count()) return;
  texts_[row] = text;
  const QModelIndex changed = model_->index(row);
  emit model_->dataChanged(changed, changed);
}

void ListBox::moveText(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= count() || to >= count()) return;
  auto first = texts_.begin();
  if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else {
    std::rotate(first + to, first + from, first + from + 1);
  }
  emit model_->dataChanged(model_->index(std::min(from, to)), model_->index(std::max(from, to)));
}

void ListBox::removeRow(int row) {
  if (row < 0 || row >= count()) return;
  model_->beginRemoveRows(QModelIndex(), row, row);
  texts_.removeAt(row);
  model_->endRemoveRows();
}

void ListBox::clear() {
  selectionModel()->clear();
  model_->beginResetModel();
  texts_.clear();
  model_->endResetModel();
}

int ListBox::currentRow() const {
  return currentIndex().row();
}

void ListBox::setCurrentRow(int row) {
  selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

void ListBox::OnCurrentRowChanged(std::function<void(int row)> handler) {
  onCurrentRowChanged_ = std::move(handler);
}

void ListBox::SetHorizontalExtent(int pixels) {
  extent_ = pixels;
  // Every row has the same size: the next layout takes it from the delegate once.
  scheduleDelayedItemsLayout();
  viewport()->update();
}

int FittingRowHeight(const QFont& font) {
  const QFontMetrics metrics(font);
  // Capitals with marks above them (and a ring, a tilde) reach higher than the plain ones.
  const QRect marks =
      metrics.boundingRect(QStringLiteral("\u00C4\u00C5\u00C9\u00D1\u00D6\u00DC\u00C2\u00CA"));
  const int above = std::max(0, -marks.top() - metrics.ascent());
  // The text is drawn centred in its row: whatever rises above the ascent needs as much room
  // on both sides of the line.
  return metrics.height() + 2 * above + 2;
}

void FitRowsToFont(QAbstractItemView* list) {
  list->setItemDelegate(new FittingRowDelegate(list));
}

CutLabel::CutLabel(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
}

void CutLabel::SetFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  Cut();
}

QSize CutLabel::minimumSizeHint() const {
  return QSize(0, QLabel::minimumSizeHint().height());
}

QSize CutLabel::sizeHint() const {
  return QSize(0, QLabel::sizeHint().height());
}

void CutLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Cut();
}

void CutLabel::Cut() {
  // One line: line breaks of the text show as blanks.
  QString line = full_;
  line.replace(QLatin1String("\r\n"), QLatin1String(" "));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  const int room = contentsRect().width() - 2 * margin();
  setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(room, 0)));
}

void SetScreenMousePointer(MousePointer pointer) {
  if (pointer == vbHourglass) {
    if (QApplication::overrideCursor() != nullptr) {
      QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
      QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    return;
  }
  while (QApplication::overrideCursor() != nullptr)
    QApplication::restoreOverrideCursor();
}

MousePointer ScreenMousePointer() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor ? vbHourglass : vbDefault;
}

int ListBoxItemHeight(const QListView* list) {
  if (list->model() != nullptr && list->model()->rowCount() > 0) {
    int height = list->sizeHintForRow(0);
    if (height > 0) return height;
  }
  return QFontMetrics(list->font()).height();
}

int ListBoxTopIndex(const QListView* list) {
  if (list->model() == nullptr || list->model()->rowCount() == 0) return 0;
  QModelIndex top = list->indexAt(QPoint(0, 0));
  if (!top.isValid()) top = list->indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

}  // namespace flvx
