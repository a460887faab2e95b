// The process entry of flvx: the toolkit, the platform's hooks, then the start-up routine.
#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "automation/text.h"
#include "data/connection.h"
#include "display_check.h"
#include "flvx_app.h"
#include "frm_main.h"
#include "module1.h"
#include "qt_hooks.h"
#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/ui.h"

namespace {

// A command line that starts an unattended run (as the main window's load decides).
bool Unattended(const std::string& commandLine) {
  const std::string trimmed = plat::Trim(commandLine);
  return !trimmed.empty() && trimmed != "/p";
}

// How long an unattended run waits for the display's answer: the root setting
// [flvx] display_wait_ms, 5 seconds by default.
std::chrono::milliseconds DisplayWait() {
  const double ms = plat::Val(plat::RootSetting("flvx", "display_wait_ms", "5000"));
  return std::chrono::milliseconds(static_cast<int64_t>(ms < 0 ? 0 : ms));
}

}  // namespace

int main(int argc, char** argv) {
  // A client of its own, also when another program started it: its dialogs are its own.
  plat::BeginOwnCall();
  // Our programs receive the command line's text after the program path as it stands;
  // started by the platform it comes privately (it may hold a password).
  const std::string commandLine = plat::ProgramArguments(argc, argv);
  // An unattended run needs no screen: without one it runs on the offscreen platform rather
  // than fail to start. A platform chosen by the caller is kept.
  // A display that takes the connection and never answers (a stopped X server) would hold
  // the run for ever: it counts as none once its bound has passed.
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (Unattended(commandLine) && (chosen == nullptr || *chosen == '\0')) {
    const std::chrono::milliseconds bound = DisplayWait();
    const flvx::DisplayAnswer display = flvx::AskDisplay(bound);
    if (display == flvx::DisplayAnswer::kSilent)
      std::cerr << "flvx: the display " << std::getenv("DISPLAY") << " did not answer within "
                << bound.count() << " ms; the run goes on without it\n";
    if (display != flvx::DisplayAnswer::kAnswers) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  plat::SetAppTitle(std::string(flvx::App::ProductName));
  // The project database's path is a path of the platform (drive, UNC or host path).
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });
  flvx::QtUi ui;
  flvx::InstallQtHooks(ui);

  int rc = 1;
  try {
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
