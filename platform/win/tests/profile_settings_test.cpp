/*
 * Checks two stores of program text: win.ini behind the profile calls, and the per-user settings
 * kept in the registry. The profile tests write entries or lay down a whole file, then read them
 * back as strings or into fixed buffers. The settings tests follow values through saving, reading
 * and deleting, and turn thrown errors into numbers or text for comparison. The last one holds the
 * hive's lock from a second open and uses a clock that records pauses and runs a callback in them,
 * which lets it steer the retry.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "automation/error.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/settings.h"
#include "win/testing.h"

namespace plat {
namespace {

TEST(Profile, WriteAndReadWinIni) {
  ScopedTestRoot root;
  EXPECT_EQ(GetProfileString("PrinterPorts", "Adobe PDF", ""), "");  // no win.ini yet
  // The default is trimmed like a stored value, so " dflt " comes back without its blanks.
  EXPECT_EQ(GetProfileString("windows", "Device", " dflt "), "dflt");
  ASSERT_TRUE(WriteProfileString("PrinterPorts", "Adobe PDF", std::string("winspool,PDF:,15,45")));
  ASSERT_TRUE(WriteProfileString("windows", "Device", std::string("Adobe PDF,winspool,PDF:")));
  // Section and key match in any case, so this replaces the value written just before. The file
  // keeps the first spelling, [windows] and Device, as the full text below shows.
  ASSERT_TRUE(WriteProfileString("WINDOWS", "device", std::string("Other,winspool,LPT1:")));
  EXPECT_EQ(GetProfileString("printerports", "ADOBE PDF", ""), "winspool,PDF:,15,45");
  EXPECT_EQ(GetProfileString("windows", "Device", ""), "Other,winspool,LPT1:");
  EXPECT_EQ(detail::ReadWholeFile(WinIniFile()),
            "[PrinterPorts]\r\nAdobe PDF=winspool,PDF:,15,45\r\n\r\n"
            "[windows]\r\nDevice=Other,winspool,LPT1:\r\n");
  // A missing value removes the entry, after which the read falls back to its default.
  ASSERT_TRUE(WriteProfileString("windows", "Device", std::nullopt));
  EXPECT_EQ(GetProfileString("windows", "Device", "gone"), "gone");
}

TEST(Profile, ValuesAreTrimmedAndUnquoted) {
  ScopedTestRoot root;
  // Written by hand to cover plain line feeds, blanks around names and a comment line. Blanks
  // outside the quotes go and those inside stay; a line without an equals sign counts as absent;
  // and k under [other] does not disturb k under [s].
  ASSERT_TRUE(detail::WriteFileAtomically(
      WinIniFile(),
      "; comment\n[ s ]\n  k  =   \"  spaced  \"  \nk2='x'\nnovalue\n[other]\nk=no\n"));
  EXPECT_EQ(GetProfileString("s", "k", ""), "  spaced  ");
  EXPECT_EQ(GetProfileString("s", "k2", ""), "x");
  EXPECT_EQ(GetProfileString("s", "novalue", "d"), "d");
  EXPECT_EQ(GetProfileString("other", "k", ""), "no");
}

TEST(Profile, BufferFormCopiesTheTextAndANul) {
  ScopedTestRoot root;
  ASSERT_TRUE(WriteProfileString("PrinterPorts", "P", std::string("drv,port")));
  std::string buffer(1024, ' ');
  // The count leaves out the NUL: "drv,port" gives 8, the NUL lands at index 8, and index 9 still
  // holds the filler blank, so the rest of the buffer is untouched.
  EXPECT_EQ(GetProfileString("PrinterPorts", "P", "", buffer), 8u);
  EXPECT_EQ(buffer.size(), 1024u);
  EXPECT_EQ(buffer.substr(0, 10), std::string("drv,port\0 ", 10));
  // Five bytes hold four characters and the NUL, so the text is cut to "drv," and 4 is returned.
  std::string small(5, ' ');
  EXPECT_EQ(GetProfileString("PrinterPorts", "P", "", small), 4u);
  EXPECT_EQ(small, std::string("drv,\0", 5));
  std::string none(4, ' ');
  EXPECT_EQ(GetProfileString("PrinterPorts", "missing", "", none), 0u);
  EXPECT_EQ(none[0], '\0');
}

TEST(Settings, DefaultsUntilWrittenThenTheStoredText) {
  ScopedTestRoot root;
  EXPECT_EQ(GetSetting("Folivex", "Options", "RFile", "file.pdf"), "file.pdf");
  EXPECT_EQ(GetSetting("Folivex", "Options", "LastProjectID"), "");
  SaveSetting("Folivex", "Options", "RFile", "");
  SaveSetting("Folivex", "Options", "LastProjectID", "42");
  EXPECT_EQ(GetSetting("Folivex", "Options", "RFile", "file.pdf"), "");  // empty is not absent
  EXPECT_EQ(GetSetting("folivex", "OPTIONS", "lastprojectid"), "42");
  // Kept where the platform keeps them, as text values.
  auto v = RegReadValue(kHkeyCurrentUser, "Software\\VB and VBA Program Settings\\Folivex\\Options",
                        "LastProjectID");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, kRegSz);
  // The stored text includes its NUL, so "42" takes three bytes.
  EXPECT_EQ(v->data, std::string("42\0", 3));
}

TEST(Settings, DeleteAndFailures) {
  ScopedTestRoot root;
  SaveSetting("App", "S1", "a", "1");
  SaveSetting("App", "S1", "b", "2");
  SaveSetting("App", "S2", "c", "3");
  DeleteSetting("App", "S1", "a");
  EXPECT_EQ(GetSetting("App", "S1", "a", "d"), "d");
  EXPECT_EQ(GetSetting("App", "S1", "b"), "2");
  // Leaving out the key deletes the whole section, and leaving out the section as well, as below,
  // deletes the application: S2 goes without being named.
  DeleteSetting("App", "S1");
  EXPECT_EQ(GetSetting("App", "S1", "b", "d"), "d");
  DeleteSetting("App");
  EXPECT_EQ(GetSetting("App", "S2", "c", "d"), "d");

  // Both returns must have the same type for the lambda to compile; 0 stands for no error.
  auto errorOf = [](auto f) {
    try {
      f();
    } catch (const AutomationError& e) {
      return e.number();
    }
    return 0;
  };
  // The application was deleted above, so there is nothing left to delete, and that is an error
  // rather than a silent success.
  EXPECT_EQ(errorOf([] { DeleteSetting("App", "S1", "a"); }), 5);
  EXPECT_EQ(errorOf([] { DeleteSetting("Nothing"); }), 5);
  EXPECT_EQ(errorOf([] { SaveSetting("App", "S", "", "v"); }), 5);
  EXPECT_EQ(errorOf([] { SaveSetting("", "S", "k", "v"); }), 5);
  root.SetHiveReadOnly("HKCU");
  EXPECT_EQ(errorOf([] { SaveSetting("App", "S", "k", "v"); }), 5);
}

// The user's hive held locked past the lock's bound by someone else (a stopped program): a
// read is tried again after a pause, and when the store still cannot be read the caller is
// told so, never given the default as if nothing were stored.
TEST(Settings, AReadThatTimedOutIsTriedAgainAndNeverTakenForTheDefault) {
  ScopedTestRoot root;
  VirtualClock clock;
  ScopedClock scopedClock(clock);
  const auto savedBound = detail::ShortLockBound();
  detail::SetShortLockBound(std::chrono::milliseconds(20));
  SaveSetting("Folivex", "Options", "Host", "ftp.example");
  const std::filesystem::path hive = RegistryFolder() / "HKCU.hive";
  // The lock, as another open of its file holds it.
  const int lock =
      ::open((RegistryFolder() / "HKCU.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  auto read = [] {
    // The hive changed since this process read it: the read needs the lock.
    const std::filesystem::path file = RegistryFolder() / "HKCU.hive";
    // The new time builds on the file's current one, so repeated calls keep moving it and each
    // read goes back to the file.
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
    try {
      return GetSetting("Folivex", "Options", "Host", "default");
    } catch (const AutomationError& e) {
      return "error " + std::to_string(e.number()) + ": " + e.description();
    }
  };

  // A flock lock belongs to the open file, not to the process, so this one shuts out the store's
  // own open of the lock file even though both are in one process.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  clock.OnSleep([&](uint32_t) { ::flock(lock, LOCK_UN); });  // let go during the pause
  // The first try times out, the callback releases the lock during the pause, and the second try
  // succeeds. One recorded pause means exactly one retry.
  EXPECT_EQ(read(), "ftp.example");
  EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{kSettingsRetryPauseMs});

  // This time nothing releases the lock, so the retry fails too and the caller gets error 70
  // instead of "default".
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  clock.OnSleep(nullptr);  // held on
  EXPECT_EQ(read(), "error 70: The settings are locked by another program.");
  ::flock(lock, LOCK_UN);
  ::close(lock);
  // An earlier failure must not stick: once the lock is free, the same read works again.
  EXPECT_EQ(read(), "ftp.example");

  // Damage is told apart from a held lock by its own number, 75, and again the default is not
  // returned.
  ASSERT_TRUE(detail::WriteFileAtomically(hive, "not a hive\n"));
  EXPECT_EQ(read(), "error 75: The settings store is damaged.");
  detail::SetShortLockBound(savedBound);
}

}  // namespace
}  // namespace plat
