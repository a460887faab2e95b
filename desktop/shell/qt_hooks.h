// The platform's hooks on Qt: message and input boxes, the file-open and folder dialogs,
// the beep, the message pump and queued keystrokes for the program's own windows.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/ui.h"

class QDialog;

namespace flvx {

// The folder dialog as its callback sees it while it is open.
class BrowseDialog {
 public:
  virtual ~BrowseDialog() = default;
  // Selects a folder (a platform path) in the dialog.
  virtual void SetSelection(const std::string& folder) = 0;
  // The dialog's status line.
  virtual void SetStatusText(const std::string& text) = 0;
};

// Messages of the folder dialog's callback.
inline constexpr uint32_t BFFM_INITIALIZED = 1;  // the dialog is open
inline constexpr uint32_t BFFM_SELCHANGED = 2;   // another item is selected

class QtUi : public plat::Ui {
 public:
  // Runs a dialog modally and returns its result code. The default is QDialog::exec; tests
  // drive the dialog through their own.
  using Exec = std::function<int(QDialog&)>;
  // Called while the folder dialog is open: BFFM_INITIALIZED once it is set up,
  // BFFM_SELCHANGED with the newly selected folder's platform path ("" when the item is
  // no file-system folder). Without a callback the dialog selects the start folder itself.
  using FolderCallback =
      std::function<void(BrowseDialog& dialog, uint32_t message, const std::string& folder)>;

  explicit QtUi(Exec exec = {});

  int32_t MessageBox(const std::string& prompt, int32_t style, const std::string& title) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::string OpenFileDialog(const plat::FileDialogRequest& request) override;
  std::string FolderDialog(const std::string& title, const std::string& startFolder) override;
  void Beep() override;

  void SetFolderCallback(FolderCallback callback) { folderCallback_ = std::move(callback); }

 private:
  int Run(QDialog& dialog);

  Exec exec_;
  FolderCallback folderCallback_;
};

// The text as a message box shows it: a zero-width space after the commas, semicolons and
// path separators that stand inside a run of characters, and after every 40 characters of
// a run without one, so that the box can wrap any long text. Nothing visible changes.
QString BreakableText(const QString& text);

// One keystroke for a Qt widget.
struct QtKeyStroke {
  int key = 0;  // Qt::Key
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  QString text;
};

// Queues keystrokes for the program's active window without waiting: they are typed, as
// key press and release events, into the focused control of the window that is active
// (the topmost modal dialog first) when the event loop next runs, so that a box opened
// right after the call receives them. The platform's queued-keys hook routes here.
void QueueKeysForActiveWindow(std::vector<QtKeyStroke> keys);

// Installs the hooks of the program: the Ui (kept alive by the caller), the folder
// dialog's callback of the shell, Qt's message pump for DoEvents, and the queued-keys
// hook, which types SendKeys's keys into the program's own windows.
void InstallQtHooks(QtUi& ui);
// Puts back the headless defaults.
void UninstallQtHooks();

}  // namespace flvx
