// The test program's one QApplication, on the offscreen platform.
#pragma once

class QApplication;

namespace flvx::testing {

QApplication& TestApp();

}  // namespace flvx::testing
