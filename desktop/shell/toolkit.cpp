#include "toolkit.h"

#include <QSignalBlocker>

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QListWidget>
#include <QVariant>

namespace flvx {

namespace {
constexpr const char* kExtentProperty = "flvxHorizontalExtent";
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
