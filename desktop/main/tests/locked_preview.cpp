// Shows the main window on the project database beside the program and photographs, on the
// screen given (scripts/screenshot-locked.sh runs it on a virtual one), what the user sees:
// a long entry added to the list (the list scrolls sideways to its end), Delete refused
// while the sqlite3 program holds the database locked, System > Options opened during the
// lock and saved after it, and Help > Online Help where the desktop has no viewer. The
// screenshots go into the folder given as the argument.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "data/connection.h"
#include "frm_main.h"
#include "module1.h"
#include "project_forms.h"
#include "qt_hooks.h"
#include "sqlite_program_lock.h"
#include "text_viewer.h"
#include "toolkit.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"
#include "win/ui.h"

namespace {

QString out;

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
}

// The screen around the window and the given box.
void Shoot(QWidget& w, QWidget* box, const QString& name) {
  Settle();
  QRect frame = w.frameGeometry();
  if (box != nullptr) frame = frame.united(box->frameGeometry());
  QPixmap shot = w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const QString file = out + "/" + name;
  if (!shot.save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

// What to do with each modal window as it opens, in order; the windows being answered.
std::deque<std::function<void(QWidget*)>> answers;
std::vector<QWidget*> answering;

void WatchModals() {
  QTimer::singleShot(100, [] {
    // Watching goes on first: an answer may open a modal window of its own.
    WatchModals();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || answers.empty() || !modal->isVisible() ||
        std::find(answering.begin(), answering.end(), modal) != answering.end())
      return;
    auto answer = std::move(answers.front());
    answers.pop_front();
    answering.push_back(modal);
    answer(modal);
    answering.pop_back();
  });
}

void Click(QWidget* box, QMessageBox::StandardButton which) {
  if (auto* m = qobject_cast<QMessageBox*>(box)) m->button(which)->click();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: flvx_locked_preview OUTPUT-FOLDER\n";
    return 2;
  }
  out = QString::fromLocal8Bit(argv[1]);
  plat::SetAppTitle("Folivex");
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });
  flvx::QtUi ui;
  flvx::InstallQtHooks(ui);
  plat::SetRootSetting("data", "busy_timeout_ms", "300");

  flvx::frmMain w;
  w.LoadAndShow();
  w.move(0, 0);
  WatchModals();

  // A long entry added: the list scrolls sideways to its end.
  {
    plat::RecordingUi files;
    const std::string chosen =
        "C:\\Reports\\Quarterly figures of every branch office\\Northern region\\Summary "
        "of the year.txt";
    const std::filesystem::path host = plat::ResolvePath(chosen);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "Summary\n";
    files.fileAnswers.push_back(chosen);
    plat::SetUi(&files);
    w.cmdAdd_Click();
    flvx::InstallQtHooks(ui);
  }
  Settle();
  w.List1->horizontalScrollBar()->setValue(w.List1->horizontalScrollBar()->maximum());
  Shoot(w, nullptr, "locked-long-entry.png");
  w.List1->horizontalScrollBar()->setValue(0);

  flvx::testing::SqliteProgramLock lock(
      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "flvx.mdb",
      "EXCLUSIVE");
  // Delete while the database cannot even be read.
  w.List1->setCurrentRow(2);
  answers.push_back([](QWidget* box) { Click(box, QMessageBox::Yes); });
  answers.push_back([&](QWidget* box) {
    Shoot(w, box, "locked-delete.png");
    Click(box, QMessageBox::Ok);
  });
  w.cmdDelete_Click();

  // Options opened during the lock, saved after it.
  answers.push_back([&](QWidget* box) {
    Shoot(w, box, "locked-options-open.png");
    Click(box, QMessageBox::Ok);
  });
  answers.push_back([&](QWidget* dialog) {
    lock.Release();
    auto* options = dynamic_cast<flvx::frmOptions*>(dialog);
    if (options == nullptr) return;
    options->txtPDFfile->setText("report.pdf");
    answers.push_front([&, options](QWidget* box) {
      Shoot(w, box, "locked-options-save.png");
      Click(box, QMessageBox::Ok);
      QTimer::singleShot(200, options, [options] { options->reject(); });
    });
    options->cmdSave->click();
  });
  w.mnuSystemOptions_Click();

  // Help where the desktop has no viewer: the program's own.
  plat::SetRootSetting("notepad", "viewer", "none");
  w.mnuHelpOnline_Click();
  Settle();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* viewer = dynamic_cast<flvx::TextViewer*>(top); viewer && viewer->isVisible()) {
      Settle();
      QPixmap shot = viewer->screen()->grabWindow(0, viewer->frameGeometry().x(),
                                                  viewer->frameGeometry().y(), 640, 400);
      const QString file = out + "/locked-help-viewer.png";
      if (!shot.save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
      std::cout << file.toStdString() << "\n";
      viewer->close();
    }
  }
  flvx::UninstallQtHooks();
  w.close();
  return 0;
}
