/*
 * Hands a text file to Notepad and works out, from the environment, the viewer setting and
 * Notepad's exit status, whether the built-in TextViewer has to step in. ShowTextFile launches the
 * process; with a desktop viewer present it returns null and leaves a timer polling Notepad, so a
 * TextViewer may still appear later. Otherwise it goes straight to OpenTextViewer. TextViewer
 * loads the whole file in its constructor and reports the outcome through Read(), which
 * OpenTextViewer checks before showing the window.
 */
#include "text_viewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "automation/error.h"
#include "automation/text.h"
#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/ui.h"

namespace flvx {

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

bool DesktopViewerInstalled() {
  if (!HasDisplay()) return false;
  const std::string command = plat::Trim(plat::RootSetting("notepad", "viewer", ""));
  if (plat::LCase(command) == "none") return false;
  std::string program = "xdg-open";
  if (!command.empty()) {
    // Only the first word of the command names the program: "viewer -x {file}" makes FindProgram
    // look for "viewer". Without a setting, xdg-open stays.
    for (const std::string& word : plat::Split(command, " ")) {
      if (word.empty()) continue;
      program = word;
      break;
    }
  }
  bool found = false;
  // If the lookup raises, found keeps its false, so a failed search reads as no viewer installed.
  plat::TryStep([&] { found = plat::FindProgram(program).has_value(); });
  plat::Err().Clear();
  return found;
}

TextViewer::TextViewer(QWidget* owner, const std::string& file) : QWidget(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("TextViewer");
  QString name = QString::fromStdString(file);
  // An error in here does not leave the constructor: read_ stays false, and the title falls back
  // to the path as given if resolving it failed.
  plat::TryStep([&] {
    const std::filesystem::path host = plat::ResolvePath(file);
    name = QString::fromStdString(host.filename().string());
    QFile in(QString::fromStdString(host.string()));
    if (!in.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = in.readAll();
    // Created only once the file is open, so Text is null after a failed open and the layout below
    // has to allow for that.
    Text = new QPlainTextEdit(this);
    Text->setObjectName("Text");
    Text->setReadOnly(true);
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Text->setPlainText(QString::fromUtf8(bytes));
    read_ = true;
  });
  plat::Err().Clear();
  setWindowTitle(name + " - Folivex");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (Text != nullptr) layout->addWidget(Text);
  resize(640, 480);
}

void TextViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

TextViewer* OpenTextViewer(QWidget* owner, const std::string& file) {
  auto* viewer = new TextViewer(owner, file);
  if (!viewer->Read()) {
    // WA_DeleteOnClose acts when a window is closed; this one was never shown, so it is deleted
    // directly.
    delete viewer;
    plat::MsgBox("The file " + file + " could not be read, so it cannot be shown.",
                 plat::kExclamation | plat::kOkOnly, "Folivex");
    return nullptr;
  }
  viewer->showMaximized();
  viewer->activateWindow();
  return viewer;
}

// Notepad ends with a failure when the desktop's viewer could not show its file (an opener
// without a program for it) or it could not read the file: then the program's own viewer
// shows it, or says why it cannot. Notepad that ends well, or runs on, showed the file.
void ShowIfNotepadFails(QWidget* owner, int64_t notepad, const std::string& file) {
  // As a child of owner the timer goes when owner is destroyed, so the handler does not run with a
  // dangling owner.
  auto* watch = new QTimer(owner);
  watch->setInterval(100);
  QObject::connect(watch, &QTimer::timeout, watch, [watch, owner, notepad, file] {
    const std::optional<int> status = plat::WaitForProcess(notepad, std::chrono::milliseconds(0));
    // No status while the process lives means it is still running. No status from a process that
    // is gone ends the polling without a viewer, because no failure is known.
    if (!status && plat::ProcessAlive(notepad)) return;
    watch->stop();
    watch->deleteLater();
    if (status && *status != 0) OpenTextViewer(owner, file);
  });
  watch->start();
}

}  // namespace

TextViewer* ShowTextFile(QWidget* owner, const std::string& file) {
  int64_t notepad = 0;
  const bool started =
      plat::TryStep([&] { notepad = plat::Shell("notepad.exe " + file, plat::kMaximizedFocus); });
  plat::Err().Clear();
  if (started && DesktopViewerInstalled()) {
    ShowIfNotepadFails(owner, notepad, file);
    return nullptr;
  }
  return OpenTextViewer(owner, file);
}

}  // namespace flvx
