#include "qt_test_app.h"

#include <stdlib.h>

#include <QApplication>
#include <QByteArray>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace flvx::testing {

QApplication& TestApp() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Without a runtime folder Qt makes one in the temporary folder that stays: the tests'
    // own goes at exit.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      static std::string runtime =
          (std::filesystem::temp_directory_path() / "flvx-qt-runtime-XXXXXX").string();
      if (::mkdtemp(runtime.data()) != nullptr) {
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        std::atexit([] {
          std::error_code ec;
          std::filesystem::remove_all(runtime, ec);
        });
      }
    }
    static int argc = 1;
    static char name[] = "flvx_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace flvx::testing
