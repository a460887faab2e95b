#include "qt_test_app.h"

#include <QApplication>
#include <QByteArray>

namespace flvx::testing {

QApplication& TestApp() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    static int argc = 1;
    static char name[] = "flvx_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace flvx::testing
