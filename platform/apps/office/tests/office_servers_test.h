// The fixture of the tests that drive the office applications through the class registry:
// a root of its own with the applications' server and the Distiller registered, and the
// folder C:\docs for the test's documents.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "automation/class_registry.h"
#include "win/files.h"
#include "win/root.h"
#include "win/testing.h"

class OfficeServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::EnsureRootLayout();
    std::string message;
    for (const char* server : {OFFICE_SERVER, DISTILLER_LIBRARY})
      ASSERT_EQ(plat::RegisterServerLibrary(server, false, &message), plat::kSOk) << message;
    plat::MkDir("C:\\docs");
  }
  plat::ScopedTestRoot root;
};
