// Shows each dialog of the program in turn on the project database given as the argument
// and photographs it from the screen, window frame included: new-project, properties,
// project-list, options and about box. scripts/screenshot-dialogs.sh runs it on a virtual
// screen with a window manager.
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QThread>
#include <QTreeWidget>
#include <iostream>
#include <string>

#include "data/connection.h"
#include "data/recordset.h"
#include "module1.h"
#include "project_forms.h"
#include "win/ui.h"

namespace {

void Settle() {
  for (int i = 0; i < 40; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
}

void Shoot(QDialog& dialog, const QString& file) {
  dialog.show();
  dialog.activateWindow();
  Settle();
  const QRect frame = dialog.frameGeometry();
  QPixmap shot =
      dialog.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (!shot.save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
  dialog.reject();
  Settle();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: flvx_dialogs_preview DATABASE OUTPUT-FOLDER\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  plat::SetAppTitle("Folivex");
  using namespace flvx;
  cnDatabase = std::make_shared<plat::data::Connection>();
  cnDatabase->SetCursorLocation(plat::data::adUseClient);
  cnDatabase->Open(std::string("Data Source=") + argv[1]);
  strAppPath = "C:\\Folivex\\";
  rsProjects = std::make_shared<plat::data::Recordset>();
  rsProjects->SetCursorType(plat::data::adOpenStatic);
  rsProjects->SetCursorLocation(plat::data::adUseClient);
  rsProjects->SetLockType(plat::data::adLockOptimistic);
  rsProjects->SetActiveConnection(cnDatabase);
  rsProjects->Open("select * from projects");

  {
    frmProject dialog(nullptr);
    Shoot(dialog, out + "/dialog-properties.png");
  }
  {
    frmPList dialog;
    dialog.lvwProjects->setCurrentItem(dialog.lvwProjects->topLevelItem(1));
    dialog.lvwProjects_ColumnClick(2);
    Shoot(dialog, out + "/dialog-project-list.png");
  }
  {
    frmOptions dialog;
    dialog.txtPDFfile->setText(dialog.txtPDFfile->text());
    Shoot(dialog, out + "/dialog-options.png");
  }
  {
    frmAbout dialog;
    Shoot(dialog, out + "/dialog-about.png");
  }
  {
    frmNew dialog;
    dialog.txtDescription->setPlainText("Invoices and statements of the year");
    Shoot(dialog, out + "/dialog-new-project.png");
  }
  rsProjects->Close();
  cnDatabase->Close();
  return 0;
}
