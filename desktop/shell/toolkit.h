// The window toolkit's measures and messages as the forms use them on Qt: twips, the
// screen's mouse pointer and the list-box messages (scroll width, row height, top row).
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

class QFont;
class QListWidget;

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

// How far (pixels) the list scrolls sideways: every row gets the width, so the list's
// contents are that wide; rows added later keep their own width until it is set again.
// The width set last is kept with the list.
void ListBoxSetHorizontalExtent(QListWidget* list, int pixels);
int ListBoxHorizontalExtent(const QListWidget* list);
// Height of one row in pixels (an empty list: the height its font gives a row).
int ListBoxItemHeight(const QListWidget* list);
// Index of the first visible row (0 for an empty list).
int ListBoxTopIndex(const QListWidget* list);

// The height a row of text needs in `font`: the line's height, and room above it for the
// accents of capital letters (which rise above many fonts' ascent), a pixel of margin on
// each side. Every list of the program gives its rows at least this height.
int FittingRowHeight(const QFont& font);
// Makes every row of the list, present and future, at least FittingRowHeight of the font
// the list draws with.
void FitRowsToFont(QListWidget* list);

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
