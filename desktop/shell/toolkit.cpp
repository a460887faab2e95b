#include "toolkit.h"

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
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* item = list->item(row);
    int height = list->sizeHintForRow(row);
    if (height <= 0) height = ListBoxItemHeight(list);
    item->setSizeHint(QSize(pixels, height));
  }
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
