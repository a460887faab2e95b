// A client of the library as any C++ program would be: it includes only the public header
// and the platform, and creates the class through the class registry.
#include <gtest/gtest.h>

#include <filesystem>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "corvane/vornelle.h"
#include "setup.h"
#include "win/path.h"
#include "win/testing.h"

namespace {

class LibraryClient : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error)) << error;
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(CORVANE_LIBRARY, false, &message), plat::kSOk) << message;
  }
};

TEST_F(LibraryClient, BothFacesOnAFreshRoot) {
  plat::ObjectRef obj = plat::CreateObject("Corvane.Vornelle");
  auto early = std::dynamic_pointer_cast<corvane::_Vornelle>(obj);
  ASSERT_TRUE(early);

  // Early-bound.
  EXPECT_EQ(early->AcrobatVersion(), "");
  EXPECT_EQ(early->PrinterName(), "Adobe PDF");  // setup names the Distiller printer
  // The first temporary folder is the system's, not the library's own.
  EXPECT_EQ(early->get_TempFilePath(), "C:\\WINDOWS\\TEMP\\");
  early->put_TempFilePath("c:\\temp");
  EXPECT_EQ(early->get_TempFilePath(), "c:\\temp\\");

  // Late-bound, by name and by dispatch id.
  EXPECT_EQ(plat::Call(obj, "acrobatversion").ToString(), "");
  EXPECT_EQ(plat::Call(obj, "PrinterName").ToString(), "Adobe PDF");
  plat::Put(obj, "TempFilePath", "c:\\work");
  EXPECT_EQ(plat::Get(obj, "TempFilePath").ToString(), "c:\\work\\");
  plat::Args none;
  EXPECT_EQ(early->InvokeById(corvane::dispid::TempFilePath, plat::CallKind::PropertyGet, none)
                .ToString(),
            "c:\\work\\");

  // The class id works as well as the ProgID.
  EXPECT_TRUE(plat::CreateObject("{3CDA1E1E-199C-41A5-A97C-FA83395CF432}"));
}

TEST_F(LibraryClient, LateBoundArgumentsFollowTheMemberTable) {
  plat::ObjectRef obj = plat::CreateObject("Corvane.Vornelle");
  auto error = [&](auto&& call) {
    try {
      call();
    } catch (const plat::AutomationError& e) {
      return e.number();
    }
    return 0;
  };
  EXPECT_EQ(error([&] { plat::Call(obj, "GetNumPagesPDF"); }), 449);
  EXPECT_EQ(error([&] { plat::Call(obj, "GetNumPagesPDF", {plat::Named("strNope", "x")}); }), 448);
  EXPECT_EQ(error([&] { plat::Call(obj, "NoSuchMember"); }), 438);
  // Arguments that bind reach the member; its own failure (the file does not exist) comes
  // back as the library's error.
  EXPECT_EQ(error([&] { plat::Call(obj, "GetNumPagesPDF", {plat::Arg("c:\\a.pdf")}); }),
            corvane::kLibraryError);
}

TEST_F(LibraryClient, UnregisteredLibraryCannotBeCreated) {
  ASSERT_EQ(plat::RegisterServerLibrary(CORVANE_LIBRARY, true), plat::kSOk);
  try {
    plat::CreateObject("Corvane.Vornelle");
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), 429);
  }
}

}  // namespace
