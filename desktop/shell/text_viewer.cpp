#include "text_viewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>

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
    for (const std::string& word : plat::Split(command, " ")) {
      if (word.empty()) continue;
      program = word;
      break;
    }
  }
  bool found = false;
  plat::TryStep([&] { found = plat::FindProgram(program).has_value(); });
  plat::Err().Clear();
  return found;
}

TextViewer::TextViewer(QWidget* owner, const std::string& file) : QWidget(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("TextViewer");
  QString name = QString::fromStdString(file);
  plat::TryStep([&] {
    const std::filesystem::path host = plat::ResolvePath(file);
    name = QString::fromStdString(host.filename().string());
    QFile in(QString::fromStdString(host.string()));
    if (!in.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = in.readAll();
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

TextViewer* ShowTextFile(QWidget* owner, const std::string& file) {
  const bool started =
      plat::TryStep([&] { plat::Shell("notepad.exe " + file, plat::kMaximizedFocus); });
  plat::Err().Clear();
  if (started && DesktopViewerInstalled()) return nullptr;
  auto* viewer = new TextViewer(owner, file);
  if (!viewer->Read()) {
    delete viewer;
    plat::MsgBox("The file " + file + " could not be read, so it cannot be shown.",
                 plat::kExclamation | plat::kOkOnly, "Folivex");
    return nullptr;
  }
  viewer->showMaximized();
  viewer->activateWindow();
  return viewer;
}

}  // namespace flvx
