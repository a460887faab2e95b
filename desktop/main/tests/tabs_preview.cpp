// Shows the main window on the project database beside the program, selects one entry of
// each type in turn and photographs the screen's window each time: one PNG per option tab,
// with every follow-up task ticked so that all their fields show. The screenshots go into
// the folder given as the argument; scripts/screenshot-tabs.sh runs it on a virtual screen.
// Last, a build held by a recording library while the window is closed: the stop question.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "fake_vornelle.h"
#include "qt_hooks.h"
#include "toolkit.h"

#include "data/connection.h"
#include "frm_main.h"
#include "module1.h"
#include "win/path.h"
#include "win/ui.h"

namespace {

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
}

void Shoot(flvx::frmMain& w, const QString& file) {
  Settle();
  QPixmap shot = w.screen()->grabWindow(w.winId());
  if (!shot.save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: flvx_tabs_preview OUTPUT-FOLDER\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  plat::SetAppTitle("Folivex");
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });

  flvx::frmMain w;
  w.LoadAndShow();
  w.move(0, 0);
  for (QCheckBox* box :
       {w.chkOpen, w.chkRestoreLinks, w.chkPrint, w.chkPassword, w.chkCopy, w.chkUpload})
    box->setChecked(true);
  w.txtPrinter->setText("Office Laser");
  w.txtPassword->setText("secret");
  w.txtBrowse->setText("\\\\server\\share\\reports");
  w.txtURL->setText("/incoming/reports");
  w.txtRemoteHost->setText("127.0.0.1");
  w.txtUsername->setText("reports");
  w.txtPswd->setText("secret");
  Shoot(w, out + "/main-window-follow-up.png");

  for (int row = 0; row < w.List1->count(); ++row) {
    w.List1->setCurrentRow(row);
    const int tab = w.tabOptions->currentIndex();
    // An edit on the first tab shows its Save button.
    if (tab == 0) w.txtWPages->setText(w.txtWPages->text() + ",14");
    QString name = w.tabOptions->tabText(tab).toLower().remove(' ');
    Shoot(w, out + "/tab-" + name + ".png");
  }

  // A build held on its third entry by a recording library, and the window closed meanwhile:
  // the controls that edit the project are disabled and the stop question shows.
  for (int row = 0; row < w.List1->count(); ++row) {
    const std::string entry = w.List1->text(row).toStdString();
    if (entry.rfind("http", 0) == 0) continue;
    std::filesystem::create_directories(plat::ResolvePath(entry).parent_path());
    std::ofstream(plat::ResolvePath(entry)) << entry;
  }
  for (QCheckBox* box :
       {w.chkOpen, w.chkRestoreLinks, w.chkPrint, w.chkPassword, w.chkCopy, w.chkUpload})
    box->setChecked(false);
  auto fake = flvx::testing::FakeVornelle::Register();
  w.objConverter = fake;
  flvx::QtUi ui;
  flvx::InstallQtHooks(ui);
  int converted = 0;
  fake->onConvert = [&](const std::string&) {
    if (++converted != 3) return;
    QTimer::singleShot(1500, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      const QRect frame = w.frameGeometry().united(box->frameGeometry());
      QPixmap shot = w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
      const QString file = out + "/main-window-stop-build.png";
      if (!shot.save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
      std::cout << file.toStdString() << "\n";
      box->close();
    });
    w.close();
  };
  w.cmdCreatePDF->click();
  flvx::UninstallQtHooks();
  w.close();
  return 0;
}
