#include "toolkit.h"

#include <QSignalBlocker>

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QListWidget>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVariant>
#include <algorithm>

namespace flvx {

namespace {
constexpr const char* kExtentProperty = "flvxHorizontalExtent";

// Rows at least as high as their font needs, whatever size hint an item carries.
class FittingRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), FittingRowHeight(option.font)));
    return size;
  }
};
}  // namespace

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

void FitRowsToFont(QListWidget* list) {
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

void ListBoxSetHorizontalExtent(QListWidget* list, int pixels) {
  list->setProperty(kExtentProperty, pixels);
  // Every row has the list's one row height. The rows are sized with the model's signals
  // held back and the view laid out once, not once per row.
  const int height = ListBoxItemHeight(list);
  {
    QSignalBlocker quiet(list->model());
    for (int row = 0; row < list->count(); ++row)
      list->item(row)->setSizeHint(QSize(pixels, height));
  }
  list->doItemsLayout();
}

int ListBoxHorizontalExtent(const QListWidget* list) {
  return list->property(kExtentProperty).toInt();
}

int ListBoxItemHeight(const QListWidget* list) {
  if (list->count() > 0) {
    int height = list->sizeHintForRow(0);
    if (height > 0) return height;
  }
  return QFontMetrics(list->font()).height();
}

int ListBoxTopIndex(const QListWidget* list) {
  if (list->count() == 0) return 0;
  QModelIndex top = list->indexAt(QPoint(0, 0));
  if (!top.isValid()) top = list->indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

}  // namespace flvx
