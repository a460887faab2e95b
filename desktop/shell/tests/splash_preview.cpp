// Shows the splash window as the start-up routine puts it up, with no main window after
// it, until the process is ended; scripts/screenshot-splash.sh photographs it.
#include <QApplication>

#include "module1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  flvx::Main(flvx::ShowMainWindow{});
  return QApplication::exec();
}
