// The frame of the tests of the PDF members on the Acrobat stand-in: a root of its own made by
// setup with the server (ACROBAT_SERVER, given by the test program) registered, the platform
// clock virtual, and the test's files in C:\docs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "setup.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/testing.h"

namespace corvane::testing {

class AcrobatRootTest : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  plat::ScopedClock scopedClock{clock};
  std::unique_ptr<Vornelle> v;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER})) << error;
    v = std::make_unique<Vornelle>();
    std::filesystem::create_directories(HostOf(""));
  }
  static std::string Path(const std::string& name) { return "C:\\docs\\" + name; }
  static std::filesystem::path HostOf(const std::string& name) {
    return plat::ResolvePath(Path(name));
  }
};

}  // namespace corvane::testing
