// The process entry of flvx: the toolkit, the platform's hooks, then the start-up routine.
#include <QApplication>
#include <exception>
#include <iostream>
#include <string>

#include "data/connection.h"
#include "flvx_app.h"
#include "module1.h"
#include "qt_hooks.h"
#include "win/path.h"
#include "win/ui.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::SetAppTitle(std::string(flvx::App::ProductName));
  // The project database's path is a path of the platform (drive, UNC or host path).
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });
  flvx::QtUi ui;
  flvx::InstallQtHooks(ui);

  int rc = 1;
  try {
    // The main window plugs in here once it exists; until then only the splash shows.
    flvx::Main(flvx::ShowMainWindow{});
    rc = QApplication::exec();
  } catch (const std::exception& e) {
    std::cerr << "flvx: " << e.what() << "\n";
  }
  flvx::UninstallQtHooks();
  return rc;
}
