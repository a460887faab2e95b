/*
 * Answers the platform layer's requests for user interaction with Qt widgets. After
 * InstallQtHooks, a request for a box or dialog builds the Qt dialog on the stack, passes it
 * through QtUi::Run and comes back as a button id or as a string, empty on cancel. Keystrokes take
 * another path: they are translated to QtKeyStroke and typed later from a zero timer, so they
 * reach a box whose event loop starts after the call. The platform is given a plain pointer to the
 * QtUi, which must live until UninstallQtHooks.
 */
#include "qt_hooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <utility>

#include "module1.h"
#include "platform_file_dialog.h"
#include "toolkit.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/station/keys.h"

namespace flvx {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// MessageBox uses this mapping in both directions: to add the buttons, and to find the id again by
// comparing buttons with the one clicked. Two ids sharing one button would both answer as the
// first.
QMessageBox::StandardButton StandardButtonFor(int32_t id) {
  switch (id) {
    case plat::kOk:
      return QMessageBox::Ok;
    case plat::kCancel:
      return QMessageBox::Cancel;
    case plat::kAbort:
      return QMessageBox::Abort;
    case plat::kRetry:
      return QMessageBox::Retry;
    case plat::kIgnore:
      return QMessageBox::Ignore;
    case plat::kYes:
      return QMessageBox::Yes;
    case plat::kNo:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

QMessageBox::Icon IconFor(int32_t style) {
  switch (style & 0x70) {
    case plat::kCritical:
      return QMessageBox::Critical;
    case plat::kQuestion:
      return QMessageBox::Question;
    case plat::kExclamation:
      return QMessageBox::Warning;
    case plat::kInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// A keystroke of the platform's notation as a Qt key event.
QtKeyStroke ToQtKeyStroke(const plat::KeyStroke& stroke) {
  QtKeyStroke q;
  if (stroke.shift) q.modifiers |= Qt::ShiftModifier;
  if (stroke.ctrl) q.modifiers |= Qt::ControlModifier;
  if (stroke.alt) q.modifiers |= Qt::AltModifier;
  using K = plat::Key;
  switch (stroke.key) {
    case K::kChar: {
      QString text = QString::fromStdString(stroke.text);
      // Text fields insert the event's text, not its key code, so Shift has to change the text
      // too: Shift with "a" types "A", while a digit stays as it is.
      if (stroke.shift) text = text.toUpper();
      q.text = text;
      // Qt's codes for Latin letters are the upper-case character codes, so "a" and "A" both give
      // Qt::Key_A (0x41). Empty text gets key 0, which keeps at(0) off an empty string.
      q.key = text.isEmpty() ? 0 : static_cast<int>(text.toUpper().at(0).unicode());
      return q;
    }
    case K::kEnter:
      q.key = Qt::Key_Return;
      q.text = QStringLiteral("\r");
      return q;
    case K::kTab:
      // Qt reports Shift+Tab as Key_Backtab; the Shift modifier set above stays on the event as
      // well.
      q.key = stroke.shift ? Qt::Key_Backtab : Qt::Key_Tab;
      q.text = QStringLiteral("\t");
      return q;
    case K::kBackspace:
      q.key = Qt::Key_Backspace;
      q.text = QStringLiteral("\b");
      return q;
    case K::kEscape:
      q.key = Qt::Key_Escape;
      q.text = QString(QChar(0x1b));
      return q;
    case K::kDelete:
      q.key = Qt::Key_Delete;
      return q;
    case K::kInsert:
      q.key = Qt::Key_Insert;
      return q;
    case K::kLeft:
      q.key = Qt::Key_Left;
      return q;
    case K::kRight:
      q.key = Qt::Key_Right;
      return q;
    case K::kUp:
      q.key = Qt::Key_Up;
      return q;
    case K::kDown:
      q.key = Qt::Key_Down;
      return q;
    case K::kHome:
      q.key = Qt::Key_Home;
      return q;
    case K::kEnd:
      q.key = Qt::Key_End;
      return q;
    case K::kPageUp:
      q.key = Qt::Key_PageUp;
      return q;
    case K::kPageDown:
      q.key = Qt::Key_PageDown;
      return q;
    case K::kBreak:
      q.key = Qt::Key_Pause;
      return q;
    case K::kCapsLock:
      q.key = Qt::Key_CapsLock;
      return q;
    case K::kNumLock:
      q.key = Qt::Key_NumLock;
      return q;
    case K::kScrollLock:
      q.key = Qt::Key_ScrollLock;
      return q;
    case K::kPrintScreen:
      q.key = Qt::Key_Print;
      return q;
    case K::kHelp:
      q.key = Qt::Key_Help;
      return q;
    default:
      break;
  }
  // Function keys go by their distance from F1, which relies on both enums numbering them in
  // sequence: F3 gives f = 2, and Key_F1 + 2 is Key_F3. A key outside these 16 leaves with key 0.
  int f = static_cast<int>(stroke.key) - static_cast<int>(K::kF1);
  if (f >= 0 && f < 16) q.key = Qt::Key_F1 + f;
  return q;
}

// Passes the folder callback's calls on to the open dialog. It holds a reference, so it must not
// be used once the dialog is gone.
class QtBrowseDialog : public BrowseDialog {
 public:
  explicit QtBrowseDialog(PlatformFileDialog& dialog) : dialog_(dialog) {}
  void SetSelection(const std::string& folder) override { dialog_.SetFolder(folder); }
  void SetStatusText(const std::string& text) override {
    if (dialog_.status != nullptr) dialog_.status->SetFullText(Q(text));
  }

 private:
  PlatformFileDialog& dialog_;
};

}  // namespace

QString BreakableText(const QString& text) {
  // A zero-width space after a list's commas and a path's separators, and inside any run of
  // characters longer than a line should be: the box's label breaks lines at word ends
  // only, and a comma-separated list or a long path holds none.
  constexpr int kLongestRun = 40;
  const QChar zeroWidthSpace(0x200B);
  QString out;
  out.reserve(text.size() + text.size() / 8);
  int run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    out += c;
    if (c.isSpace()) {
      run = 0;
      continue;
    }
    ++run;
    // No break is added before white space or at the end of the text, where the line can end
    // anyway: "a,b" gets one after its comma, "a, b" none.
    const bool more = i + 1 < text.size() && !text.at(i + 1).isSpace();
    if (!more) continue;
    // The count restarts after a break, so 400 letters without a separator get one after the 40th,
    // the 80th and so on to the 360th, nine in total.
    if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\\') ||
        c == QLatin1Char('/') || run >= kLongestRun) {
      out += zeroWidthSpace;
      run = 0;
    }
  }
  return out;
}

QtUi::QtUi(Exec exec) : exec_(std::move(exec)) {}

// The dialogs arrive here fully set up, so an injected function can inspect and operate them
// without an event loop. MessageBox ignores the returned code and asks the box which button was
// clicked; the other callers compare it with QDialog::Accepted.
int QtUi::Run(QDialog& dialog) {
  return exec_ ? exec_(dialog) : dialog.exec();
}

int32_t QtUi::MessageBox(const std::string& prompt, int32_t style, const std::string& title) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Q(title));
  // Otherwise Qt would guess the format and could take a prompt with "<b>" in it for markup.
  box.setTextFormat(Qt::PlainText);
  // Long texts wrap at the box's own width, so the box stays on the screen.
  box.setText(BreakableText(Q(prompt)));
  box.setIcon(IconFor(style));
  std::vector<int32_t> ids = plat::MsgBoxButtons(style);
  for (int32_t id : ids)
    box.addButton(StandardButtonFor(id));
  box.setDefaultButton(StandardButtonFor(plat::MsgBoxDefaultButton(style)));
  // Escape answers Cancel where the box has one, OK on a box with OK alone.
  if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
    box.setEscapeButton(cancel);
  } else if (ids.size() == 1) {
    box.setEscapeButton(box.button(StandardButtonFor(ids.front())));
  }
  box.setWindowModality(Qt::ApplicationModal);
  if ((style & plat::kSystemModal) != 0) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

  Run(box);
  QAbstractButton* clicked = box.clickedButton();
  if (clicked != nullptr) {
    for (int32_t id : ids) {
      if (box.button(StandardButtonFor(id)) == clicked) return id;
    }
  }
  // Closed without a button: the answer of Escape, else the default button.
  if (QAbstractButton* escape = box.escapeButton()) {
    for (int32_t id : ids) {
      if (box.button(StandardButtonFor(id)) == escape) return id;
    }
  }
  // Reached, for instance, when a Yes/No box closes unclicked and Qt reports no escape button:
  // neither branch above sets one for two buttons without Cancel.
  return plat::MsgBoxDefaultButton(style);
}

std::string QtUi::InputBox(const std::string& prompt, const std::string& title,
                           const std::string& defaultText) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(Q(title));
  dialog.setLabelText(Q(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(Q(defaultText));
  // Cancelling and confirming an empty field both give an empty string, so the caller cannot tell
  // them apart.
  if (Run(dialog) != QDialog::Accepted) return {};
  return dialog.textValue().toStdString();
}

std::string QtUi::OpenFileDialog(const plat::FileDialogRequest& request) {
  PlatformFileDialog dialog(QApplication::activeWindow(), Q(request.title),
                            FileDialogFilters(request.filter), request.initialFolder);
  if (Run(dialog) != QDialog::Accepted) return {};
  return dialog.SelectedPath();
}

std::string QtUi::FolderDialog(const std::string& title, const std::string& startFolder) {
  // The program's own dialog on the platform's drives, in folder mode: it shows and gives
  // platform paths, and a folder typed that does not exist is refused.
  PlatformFileDialog dialog(QApplication::activeWindow(), Q(title), {}, startFolder,
                            PlatformFileDialog::Mode::kChooseFolder);
  QtBrowseDialog browse(dialog);
  if (folderCallback_) {
    // Set before BFFM_INITIALIZED is sent, so the handler is in place if that first call changes
    // the selection. The lambda refers to locals of this function and must not outlive it.
    dialog.onFolderPointed = [&](const std::string& folder) {
      folderCallback_(browse, BFFM_SELCHANGED, folder);
    };
    // Sent before Run, when the dialog is built but not yet running, so the callback can still
    // choose the folder it opens with.
    folderCallback_(browse, BFFM_INITIALIZED, {});
  }
  if (Run(dialog) != QDialog::Accepted) return {};
  return dialog.SelectedPath();
}

void QtUi::Beep() {
  QApplication::beep();
}

void QueueKeysForActiveWindow(std::vector<QtKeyStroke> keys) {
  // The window is looked up when the timer fires, not now. A modal box opened right after this
  // call runs its own event loop, which fires the timer, and by then the box is the active modal
  // widget.
  QTimer::singleShot(0, qApp, [keys = std::move(keys)]() {
    // A QPointer, because a key such as Enter may close and delete the window or the control; the
    // checks below then drop the remaining keys. The window is chosen once and kept for the whole
    // sequence.
    QPointer<QWidget> window = QApplication::activeModalWidget();
    if (window.isNull()) window = QApplication::activeWindow();
    if (window.isNull()) return;
    QPointer<QWidget> target =
        window->focusWidget() != nullptr ? window->focusWidget() : window.data();
    for (const QtKeyStroke& stroke : keys) {
      if (target.isNull()) return;
      QKeyEvent press(QEvent::KeyPress, stroke.key, stroke.modifiers, stroke.text);
      QCoreApplication::sendEvent(target, &press);
      if (target.isNull()) return;
      QKeyEvent release(QEvent::KeyRelease, stroke.key, stroke.modifiers, stroke.text);
      QCoreApplication::sendEvent(target, &release);
      // A key may move the focus (Tab): the next one goes to the new focused control.
      if (window.isNull()) return;
      if (QWidget* focus = window->focusWidget()) target = focus;
    }
  });
}

void InstallQtHooks(QtUi& ui) {
  ui.SetFolderCallback([](BrowseDialog& dialog, uint32_t message, const std::string& folder) {
    BrowseCallbackProc(dialog, message, folder, 0);
  });
  plat::SetUi(&ui);
  plat::SetMessagePump([] { QCoreApplication::processEvents(); });
  plat::SetKeysHook([](const std::vector<plat::KeyStroke>& keys) {
    std::vector<QtKeyStroke> strokes;
    strokes.reserve(keys.size());
    for (const plat::KeyStroke& key : keys)
      strokes.push_back(ToQtKeyStroke(key));
    QueueKeysForActiveWindow(std::move(strokes));
  });
}

// Takes the hooks off in the reverse of their order of installation. The folder callback stays set
// on the QtUi, which belongs to the caller.
void UninstallQtHooks() {
  plat::SetKeysHook({});
  plat::SetMessagePump({});
  plat::SetUi(nullptr);
}

}  // namespace flvx
