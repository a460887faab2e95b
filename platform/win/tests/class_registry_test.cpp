/*
 * Tests how CreateObject finds a server by name or class id: a factory in this process, a class
 * registered as built in, or a library file. Each test opens a ScopedTestRoot first, so its
 * registrations go into a fresh root. Failures are checked by error number, and by description
 * where the reason matters.
 */
#include "automation/class_registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "automation/error.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using testing::ErrorFrom;
using testing::ErrorOf;

TEST(ClassRegistry, BuiltInFactoryByNameOrClassId) {
  ScopedTestRoot root;
  auto fake = testing::RecordingFake::Create("Excel");
  std::string clsid = RegisterFactory("Excel.Application", fake->Factory());
  EXPECT_EQ(ClassIdOf("excel.application"), clsid);

  // Both lookups return the same fake, yet the log shows the factory ran once for each.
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

// A second user given a root that is not theirs cannot read its registrations: creating a
// class fails with 429, and says that the root cannot be read, naming it. The owner, and a
// root nobody made yet, get the plain 429.
TEST(ClassRegistry, ARootThisUserCannotReadIsNamedIn429) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to become";
  ScopedTestRoot root;
  EnsureRootLayout();
  RegisterBuiltinClass("{11111111-2222-3333-4444-777777777777}", "Kept.Server", "nowhere");
  // This replaces the mode with 0700, shutting out the second user while the owner, checked next,
  // still gets in.
  fs::permissions(root.path(), fs::perms::owner_all);
  EXPECT_EQ(ErrorFrom([] { CreateObject("Kept.Server"); }).description(),
            ErrorText(kErrCannotCreateObject));
  // The second user: a child that becomes nobody and reports what it was told.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // This text also stays if the change of user fails, so the comparison in the parent fails
    // instead of passing by accident.
    std::string told = "not refused";
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      try {
        CreateObject("Kept.Server");
      } catch (const AutomationError& e) {
        told = std::to_string(e.number()) + " " + e.description();
      }
    }
    (void)!::write(report[1], told.data(), told.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string told;
  char buffer[512];
  // The loop ends at end of file, which can come only because the parent closed its own writing
  // end. The child leaves through _exit, so its copy of `root` is not destroyed and the folder
  // stays for the parent.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    told.append(buffer, size_t(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(told, "429 " + ErrorText(kErrCannotCreateObject) + ": the platform root " +
                      root.path().string() +
                      " cannot be read by this user (it is another user's).");

  // The folder does not exist, which must not be reported as one belonging to another user.
  SetRoot(root.path() / "not made yet");
  EXPECT_EQ(ErrorFrom([] { CreateObject("Kept.Server"); }).description(),
            ErrorText(kErrCannotCreateObject));
  SetRoot(root.path());
}

TEST(ClassRegistry, InprocServerLibraryRegistersLoadsAndUnregisters) {
  ScopedTestRoot root;
  std::string message;
  // The second argument chooses the direction: false registers, true unregisters. The rest depends
  // on this step, hence ASSERT.
  ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_LIBRARY, false, &message), kSOk) << message;
  ObjectRef echo = CreateObject("Test.Echo");
  EXPECT_EQ(Call(echo, "echo", {Arg("hello")}).ToString(), "hello");

  // `echo` still holds an object from the library here; what must fail afterwards is creating a
  // new one.
  ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_LIBRARY, true), kSOk);
  EXPECT_EQ(ErrorOf([] { CreateObject("Test.Echo"); }), 429);

  // A missing file has to be reported through both the return code and the message.
  EXPECT_EQ(RegisterServerLibrary((root.path() / "none.so").string(), false, &message),
            kSelfRegError);
  EXPECT_NE(message.find("cannot load"), std::string::npos);
}

}  // namespace
}  // namespace plat
