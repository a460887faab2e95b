// The process entry of flvx: the toolkit, the platform's hooks, then the start-up routine.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QApplication>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "automation/text.h"
#include "data/connection.h"
#include "flvx_app.h"
#include "frm_main.h"
#include "module1.h"
#include "qt_hooks.h"
#include "win/path.h"
#include "win/shell.h"
#include "win/ui.h"

namespace {

// A command line that starts an unattended run (as the main window's load decides).
bool Unattended(const std::string& commandLine) {
  const std::string trimmed = plat::Trim(commandLine);
  return !trimmed.empty() && trimmed != "/p";
}

// True when an X display can be reached: $DISPLAY names one and, for a display on this
// machine (":N"), its socket answers. A Wayland session counts as a display.
bool DisplayReachable() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return true;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  const std::string name = display;
  if (name.front() != ':') return true;  // a display on another host: left to the toolkit
  const std::string number =
      name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
  // The server's socket in the file system, or the same name in the abstract namespace.
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (const bool abstract : {false, true}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 1, "%s",
                  path.c_str());
    const socklen_t length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size() + (abstract ? 0 : 1));
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    if (reached) return true;
  }
  return false;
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
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (Unattended(commandLine) && (chosen == nullptr || *chosen == '\0') && !DisplayReachable())
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
