/*
 * Builds the window frame, labels and buttons that dialogs share, and turns a control's loss of
 * focus into a callback. SetUpDialog converts its size from twips, while the label and button
 * helpers use their box as it is, in pixels. What is created here belongs to the parent or control
 * passed in, so callers delete nothing.
 */
#include "dialog_layout.h"

#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>

#include "toolkit.h"

namespace flvx {

namespace {

class LostFocusHook : public QObject {
 public:
  LostFocusHook(QWidget* control, std::function<void()> handler)
      : QObject(control), handler_(std::move(handler)) {
    control->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // Switching to another window or opening a popup menu also takes the focus, but the user has
      // not left the field, so the handler does not run.
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) handler_();
    }
    // The event is only observed: the control still has to handle its own focus change.
    return false;
  }

 private:
  std::function<void()> handler_;
};

}  // namespace

void SetUpDialog(QDialog* dialog, int widthTwips, int heightTwips) {
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
  dialog->setModal(true);
  // The forms' font: 8 points at 96 dots per inch, as the twip layout expects.
  dialog->setStyleSheet("QWidget { font-size: 10px; }");
  dialog->setFixedSize(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
}

QLabel* AddDialogLabel(QWidget* parent, const char* name, const char* text, QRect box) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setGeometry(box);
  return label;
}

QPushButton* AddDialogButton(QWidget* parent, const char* name, const char* caption, QRect box) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setGeometry(box);
  // Qt makes buttons in a dialog auto-default, so Enter could press whichever was focused; with
  // this off, a dialog names its default button itself.
  button->setAutoDefault(false);
  return button;
}

void OnDialogLostFocus(QWidget* control, std::function<void()> handler) {
  new LostFocusHook(control, std::move(handler));
}

}  // namespace flvx
