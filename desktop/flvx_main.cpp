// The process entry of flvx: the toolkit, the platform's hooks, then the start-up routine.
#include <QApplication>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "data/connection.h"
#include "flvx_app.h"
#include "frm_main.h"
#include "module1.h"
#include "qt_hooks.h"
#include "win/path.h"
#include "win/shell.h"
#include "win/ui.h"

int main(int argc, char** argv) {
  // A client of its own, also when another program started it: its dialogs are its own.
  plat::BeginOwnCall();
  QApplication app(argc, argv);
  plat::SetAppTitle(std::string(flvx::App::ProductName));
  // The project database's path is a path of the platform (drive, UNC or host path).
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });
  flvx::QtUi ui;
  flvx::InstallQtHooks(ui);

  int rc = 1;
  try {
    // Our programs receive the command line's text after the program path as it stands;
    // started by the platform it comes privately (it may hold a password).
    const std::string commandLine = plat::ProgramArguments(argc, argv);
    std::unique_ptr<flvx::frmMain> mainWindow;
    flvx::Main([&] {
      flvx::frmMain::Startup startup;
      startup.CommandLine = commandLine;
      mainWindow = std::make_unique<flvx::frmMain>(std::move(startup));
      mainWindow->LoadAndShow();
    });
    rc = QApplication::exec();
  } catch (const std::exception& e) {
    std::cerr << "flvx: " << e.what() << "\n";
  }
  flvx::UninstallQtHooks();
  return rc;
}
