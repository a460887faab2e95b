/*
 * Runs the whole setup under a scoped test root: twice in one test, to check that values changed
 * between the runs survive, and once with a read-only user hive, to check the reported failure.
 */
#include "setup.h"

#include <gtest/gtest.h>

#include "win/files.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace plat {
namespace {

TEST(Setup, MakesARootThatRunningAgainLeavesAsItIs) {
  ScopedTestRoot root;
  std::string error;
  ASSERT_TRUE(setup::RunSetup(root.path(), error)) << error;

  EXPECT_TRUE(FileExists("C:\\WINDOWS\\system32"));
  EXPECT_TRUE(FileExists("C:\\WINDOWS\\win.ini"));
  EXPECT_TRUE(FileExists("C:\\WINDOWS\\system32\\wininet.dll"));
  EXPECT_TRUE(RegKeyExists(kHkeyClassesRoot, ""));
  EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, "Software"));

  // What users changed survives a second run.
  ASSERT_TRUE(WriteProfileString("windows", "Device", std::string("P1,winspool,Ne00:")));
  ASSERT_EQ(RegWriteString(kHkeyLocalMachine, "SOFTWARE\\Classes\\X", "", "kept"), 0);
  ASSERT_TRUE(setup::RunSetup(root.path(), error)) << error;
  EXPECT_EQ(GetProfileString("windows", "Device", ""), "P1,winspool,Ne00:");
  // Written under HKLM's SOFTWARE\Classes but read through HKCR, so this also needs the two to
  // show the same keys.
  EXPECT_EQ(RegReadString(kHkeyClassesRoot, "X", ""), "kept");
}

TEST(Setup, ReportsTheStepThatFails) {
  ScopedTestRoot root;
  ASSERT_TRUE(SetRootSetting("registry", "readonly", std::string("HKCU")));
  std::string error;
  EXPECT_FALSE(setup::RunSetup(root.path(), error));
  // RunSetup puts the failing step's name before its reason, so the text identifies the step.
  EXPECT_NE(error.find("hives"), std::string::npos) << error;
}

}  // namespace
}  // namespace plat
