#include "automation/class_registry.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "win/registry.h"
#include "win/testing.h"

namespace plat {
namespace {

using testing::ErrorOf;

TEST(ClassRegistry, BuiltInFactoryByNameOrClassId) {
  ScopedTestRoot root;
  auto fake = testing::RecordingFake::Create("Excel");
  std::string clsid = RegisterFactory("Excel.Application", fake->Factory());
  EXPECT_EQ(ClassIdOf("excel.application"), clsid);

  EXPECT_EQ(CreateObject("Excel.Application"), fake);
  EXPECT_EQ(CreateObject(clsid), fake);
  EXPECT_EQ(fake->log()->Lines(), (std::vector<std::string>{"create Excel", "create Excel"}));
  EXPECT_EQ(
      RegReadString(kHkeyClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"),
      "Apartment");
}

TEST(ClassRegistry, UnknownOrBrokenRegistrationsFailWith429) {
  ScopedTestRoot root;
  EXPECT_EQ(ErrorOf([] { CreateObject("Word.Application"); }), 429);
  EXPECT_EQ(ErrorOf([] { CreateObject(""); }), 429);
  EXPECT_EQ(ErrorOf([] { CreateObject("{00000000-0000-0000-0000-000000000000}"); }), 429);

  // Registered, but the built-in server is not in this process.
  RegisterBuiltinClass("{11111111-2222-3333-4444-555555555555}", "Visio.Application", "nowhere");
  EXPECT_EQ(ErrorOf([] { CreateObject("Visio.Application"); }), 429);

  // Registered to a library file that does not exist.
  RegisterInprocClass("{11111111-2222-3333-4444-666666666666}", "Gone.Server",
                      (root.path() / "gone.so").string());
  EXPECT_EQ(ErrorOf([] { CreateObject("Gone.Server"); }), 429);
}

TEST(ClassRegistry, InprocServerLibraryRegistersLoadsAndUnregisters) {
  ScopedTestRoot root;
  std::string message;
  ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_LIBRARY, false, &message), kSOk) << message;
  ObjectRef echo = CreateObject("Test.Echo");
  EXPECT_EQ(Call(echo, "echo", {Arg("hello")}).ToString(), "hello");

  ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_LIBRARY, true), kSOk);
  EXPECT_EQ(ErrorOf([] { CreateObject("Test.Echo"); }), 429);

  EXPECT_EQ(RegisterServerLibrary((root.path() / "none.so").string(), false, &message),
            kSelfRegError);
  EXPECT_NE(message.find("cannot load"), std::string::npos);
}

}  // namespace
}  // namespace plat
