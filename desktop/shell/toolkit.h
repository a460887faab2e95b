// The window toolkit's measures and messages as the forms use them on Qt: twips, the
// screen's mouse pointer, the list box and its messages (scroll width, row height, top row).
#pragma once

#include <QLabel>
#include <QListView>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractItemView;
class QFont;

namespace flvx {

// Form coordinates are twips; the screen has 15 twips per pixel in both directions.
inline constexpr int kTwipsPerPixel = 15;
constexpr int TwipsToPixels(int twips) {
  return twips / kTwipsPerPixel;
}
constexpr QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
               TwipsToPixels(height));
}

// The application-wide mouse pointer: one setting, not a stack.
enum MousePointer : int { vbDefault = 0, vbHourglass = 11 };
void SetScreenMousePointer(MousePointer pointer);
MousePointer ScreenMousePointer();

// A list box: one text per row and nothing else, the current row its selection. The texts
// are one list of strings shown by a view, so a list of many rows holds no object per row
// and is laid out without measuring each row: every row has the height its font needs
// (FittingRowHeight) and, once a horizontal extent is set, the extent's width.
class ListBox : public QListView {
 public:
  explicit ListBox(QWidget* parent = nullptr);
  ~ListBox() override;

  int count() const { return static_cast<int>(texts_.size()); }
  // The text of a row; "" for an index that is no row.
  QString text(int row) const;
  const QStringList& texts() const { return texts_; }
  // Rows added at the end.
  void addItem(const QString& text);
  void addItems(const QStringList& texts);
  // A row's new text; nothing for an index that is no row.
  void setText(int row, const QString& text);
  // The text of row `from` moved to row `to`, the rows between shifted by one toward the
  // gap, in one change. Only texts move: the current row keeps its index. Nothing for an
  // index that is no row.
  void moveText(int from, int to);
  // Removes a row; nothing for an index that is no row.
  void removeRow(int row);
  // No rows and no current row.
  void clear();

  // The current (selected) row, -1 for none; setting a row that does not exist clears it.
  int currentRow() const;
  void setCurrentRow(int row);
  // Runs after every change of the current row (to -1 as well), unless the list's signals
  // are blocked (QSignalBlocker on the list) at that moment.
  void OnCurrentRowChanged(std::function<void(int row)> handler);

  // How far (pixels) the list scrolls sideways: every row, present and later, is that wide.
  // -1 (the start) leaves each row its text's width. The width set last stays with the
  // list, also through clear().
  void SetHorizontalExtent(int pixels);
  int HorizontalExtent() const { return extent_; }

 private:
  class Model;
  Model* model_ = nullptr;
  QStringList texts_;
  int extent_ = -1;
  std::function<void(int)> onCurrentRowChanged_;
};

// Height of one row in pixels (an empty list: the height its font gives a row).
int ListBoxItemHeight(const QListView* list);
// Index of the first visible row (0 for an empty list).
int ListBoxTopIndex(const QListView* list);

// The height a row of text needs in `font`: the line's height, and room above it for the
// accents of capital letters (which rise above many fonts' ascent), a pixel of margin on
// each side. Every list of the program gives its rows at least this height.
int FittingRowHeight(const QFont& font);
// Makes every row of the list, present and future, at least FittingRowHeight of the font
// the list draws with (a ListBox's rows are so from the start).
void FitRowsToFont(QAbstractItemView* list);

// A one-line label that never asks for more width than it is given: a text too long for
// its box is cut with "..." at the end, and the whole text is the label's tooltip. Layouts
// that hold it (a status bar) keep their size whatever the text.
class CutLabel : public QLabel {
 public:
  explicit CutLabel(QWidget* parent = nullptr);
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Cut();
  QString full_;
};

}  // namespace flvx
