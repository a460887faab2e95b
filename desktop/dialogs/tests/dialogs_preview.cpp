// Shows each dialog of the program in turn on the project database given as the argument
// and photographs it from the screen, window frame included: new-project, properties,
// project-list, options and about box. scripts/screenshot-dialogs.sh runs it on a virtual
// screen with a window manager.
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <iostream>
#include <string>

#include "data/connection.h"
#include "data/recordset.h"
#include "module1.h"
#include "project_forms.h"
#include "qt_hooks.h"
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
  flvx::QtUi ui;
  flvx::InstallQtHooks(ui);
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
    // It opens on the current project's row (the projects recordset's), sorted by name.
    rsProjects->MoveFirst();
    rsProjects->MoveNext();
    frmPList dialog;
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
    // The mouse over the web site's link: it turns red.
    frmAbout dialog;
    dialog.show();
    Settle();
    QCursor::setPos(dialog.Label2->mapToGlobal(dialog.Label2->rect().center()));
    QMouseEvent move(QEvent::MouseMove, QPointF(dialog.Label2->rect().center()),
                     QPointF(dialog.Label2->mapToGlobal(dialog.Label2->rect().center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.Label2, &move);
    Shoot(dialog, out + "/dialog-about-link.png");
  }
  {
    frmNew dialog;
    dialog.txtDescription->setPlainText("Invoices and statements of the year");
    Shoot(dialog, out + "/dialog-new-project.png");
  }
  {
    // Save with a name of blanks only: refused, the warning over the dialog.
    frmNew dialog;
    dialog.txtName->setText("    ");
    dialog.show();
    Settle();
    QTimer::singleShot(1500, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        const QRect frame = dialog.frameGeometry().united(box->frameGeometry());
        QPixmap shot =
            dialog.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        shot.save(out + "/dialog-new-project-blank-name.png");
        std::cout << (out + "/dialog-new-project-blank-name.png").toStdString() << "\n";
        box->close();
      }
    });
    dialog.cmdSave->click();
    dialog.reject();
    Settle();
  }
  rsProjects->Close();
  cnDatabase->Close();
  flvx::UninstallQtHooks();
  return 0;
}
