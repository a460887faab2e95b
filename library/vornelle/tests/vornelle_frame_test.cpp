/*
 * Checks what the library object does before any Acrobat work: reading version and printer name
 * from the registry, keeping its folder for temporary files, drawing random file names, and
 * raising errors under the library's own name. Apart from the plain number parsing, the tests each
 * work in a scoped root, so registry values and drive paths do not carry over from one to the
 * next. Values the object takes from the registry are written before it is made. The last test
 * runs a small script in keyrelay's place and reads back what it was started with.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "automation/error.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/files.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const char* kVersionKey = "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion";
const char* kPrinterKey = "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName";

// A printer name in the registry wins whatever the version is, and an empty one counts as missing.
// Otherwise the version decides, compared as text: "6.0" gives "Adobe PDF", while "6" falls back
// to "Acrobat Distiller".
TEST(VornelleCreation, VersionAndPrinterFallbacks) {
  struct Case {
    const char* name;
    const char* version;  // nullptr: not in the registry
    const char* printer;
    bool readOnly;
    const char* expectVersion;
    const char* expectPrinter;
  } cases[] = {
      {"nothing installed", nullptr, nullptr, false, "", "Acrobat Distiller"},
      {"version 6.0", "6.0", nullptr, false, "6.0", "Adobe PDF"},
      {"version 7.0", "7.0", nullptr, false, "7.0", "Acrobat Distiller"},
      {"version 6 without a point", "6", nullptr, false, "6", "Acrobat Distiller"},
      {"printer named", "5.0", "My Distiller", false, "5.0", "My Distiller"},
      {"printer name empty", "6.0", "", false, "6.0", "Adobe PDF"},
      // Write access is asked for: an account that may only read sees nothing.
      {"read-only hive", "6.0", "My Distiller", true, "", "Acrobat Distiller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root per row, so that a value one row wrote is not found by the next.
    plat::ScopedTestRoot root;
    // A null pointer writes nothing, which is a different case from writing an empty string.
    if (c.version) plat::RegWriteString(plat::kHkeyLocalMachine, kVersionKey, "", c.version);
    if (c.printer) plat::RegWriteString(plat::kHkeyLocalMachine, kPrinterKey, "", c.printer);
    // Comes after the writes above, which need a hive that can be written.
    if (c.readOnly) root.SetHiveReadOnly("HKLM");
    Vornelle v;
    EXPECT_EQ(v.AcrobatVersion(), c.expectVersion);
    EXPECT_EQ(v.PrinterName(), c.expectPrinter);
  }
}

// The leading number is read and the rest ignored, so "7.0.5" stops at its second point and gives
// 7; an empty text gives 0.
TEST(VornelleCreation, VersionValue) {
  EXPECT_EQ(VersionValue("6.0"), 6);
  EXPECT_EQ(VersionValue("5.05"), 5.05);
  EXPECT_EQ(VersionValue(""), 0);
  EXPECT_EQ(VersionValue("7.0.5"), 7);
}

TEST(TempFilePath, StartsInTheSystemsTemporaryFolder) {
  plat::ScopedTestRoot root;
  // With the folder gone, finding it again below shows that the object makes it.
  fs::remove_all(plat::ResolvePath("C:\\WINDOWS\\TEMP"));
  Vornelle v;
  EXPECT_EQ(v.get_TempFilePath(), "C:\\WINDOWS\\TEMP\\");
  EXPECT_TRUE(fs::is_directory(plat::ResolvePath("C:\\WINDOWS\\TEMP")));
  // Part files made from it are drive paths in that folder, never beside the library.
  const std::string part = v.TempFileName(".pdf");
  EXPECT_TRUE(part.starts_with("C:\\WINDOWS\\TEMP\\")) << part;
  EXPECT_EQ(plat::ResolvePath(part).parent_path(), plat::TempFolderHost());
}

// The steps build on each other: the value one put leaves is what the refused put further down
// must not change.
TEST(TempFilePath, PutCreatesOneLevelAndAddsTheBackslash) {
  plat::ScopedTestRoot root;
  Vornelle v;
  const std::string start = v.get_TempFilePath();

  v.put_TempFilePath("c:\\temp");
  EXPECT_EQ(v.get_TempFilePath(), "c:\\temp\\");
  EXPECT_TRUE(fs::is_directory(plat::ResolvePath("C:\\TEMP")));
  v.put_TempFilePath("c:\\temp");  // exists now: same value
  EXPECT_EQ(v.get_TempFilePath(), "c:\\temp\\");
  // A backslash that is already there is not doubled, and the caller's letter case is kept.
  v.put_TempFilePath("C:\\Temp\\");
  EXPECT_EQ(v.get_TempFilePath(), "C:\\Temp\\");

  v.put_TempFilePath("c:\\no\\such\\parent");  // missing parent: nothing changes
  EXPECT_EQ(v.get_TempFilePath(), "C:\\Temp\\");
  EXPECT_FALSE(fs::exists(plat::ResolvePath("c:\\no")));

  std::ofstream(plat::ResolvePath("c:\\afile")) << "x";  // a file of that name exists
  v.put_TempFilePath("c:\\afile");
  EXPECT_EQ(v.get_TempFilePath(), "c:\\afile\\");
  (void)start;
}

// The number has one to eight digits and no leading zero, and is never empty.
TEST(RandomFileNumber, RangeAndDigits) {
  plat::ScopedTestRoot root;
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string n = Vornelle::RandomFileNumber();
    ASSERT_FALSE(n.empty());
    ASSERT_LE(n.size(), 8u);
    ASSERT_NE(n[0], '0');
    ASSERT_TRUE(n.find_first_not_of("0123456789") == std::string::npos) << n;
    seen.insert(n);
  }
  // With almost 100 million possible numbers, 2000 draws should hardly repeat; the bound still
  // allows nine repeats.
  EXPECT_GT(seen.size(), 1990u);  // re-seeding within one clock tick still varies
}

// A draw r becomes the whole part of r * 99999999, plus 1. So 0.0 gives 1, and a draw just below 1
// gives 99999999, the two ends of the range.
TEST(RandomFileNumber, EdgesOfTheDrawAndTheRetry) {
  plat::ScopedTestRoot root;
  std::vector<double> draws;
  size_t next = 0;
  // The source refers to this test's locals, so it has to be reset before they go out of scope.
  // at() throws if more numbers are drawn than the test supplied.
  Vornelle::SetRandomSource([&] { return draws.at(next++); });

  draws = {0.0, 0.99999999999};
  next = 0;
  EXPECT_EQ(Vornelle::RandomFileNumber(), "1");
  EXPECT_EQ(Vornelle::RandomFileNumber(), "99999999");

  // A plain file named 12345 in the current folder sends the draw round again; a folder of
  // that name or a file with an extension does not count.
  fs::path cwd = fs::current_path();
  // The check for a taken name looks in the current folder, so the test moves into the root and
  // has to move back before the root is removed.
  fs::current_path(root.path());
  std::ofstream("12345") << "taken";
  fs::create_directory("777");
  std::ofstream("888.ps") << "x";
  // The half keeps the product clear of a whole number, where rounding could tip it either way:
  // 12344.5 is cut to 12344, and adding 1 gives 12345.
  const double r12345 = 12344.5 / 99999999.0;
  // The first two draws both hit the taken name, so the third one decides.
  draws = {r12345, r12345, 776.5 / 99999999.0};
  next = 0;
  EXPECT_EQ(Vornelle::RandomFileNumber(), "777");
  EXPECT_EQ(next, 3u);
  draws = {887.5 / 99999999.0};
  next = 0;
  EXPECT_EQ(Vornelle::RandomFileNumber(), "888");
  fs::current_path(cwd);
  Vornelle::SetRandomSource(nullptr);
}

TEST(SharedRoutines, FileExistsSpecialFolderAndTempName) {
  plat::ScopedTestRoot root;
  EXPECT_FALSE(Vornelle::FileExists(""));
  EXPECT_FALSE(Vornelle::FileExists("c:\\missing\\x.pdf"));
  std::ofstream(plat::ResolvePath("c:\\present.pdf")) << "%PDF";
  // Found in other letter case, as on a Windows drive.
  EXPECT_TRUE(Vornelle::FileExists("C:\\PRESENT.PDF"));

  // The folder is chosen by the shell's folder number; an unknown number gives an empty text, not
  // an error.
  EXPECT_EQ(Vornelle::GetSpecialFolder(37), "C:\\WINDOWS\\system32");
  EXPECT_EQ(Vornelle::GetSpecialFolder(36), "C:\\WINDOWS");
  EXPECT_EQ(Vornelle::GetSpecialFolder(9999), "");

  Vornelle v;
  v.put_TempFilePath("c:\\temp");
  std::string name = v.TempFileName(".ps");
  ASSERT_EQ(name.rfind("c:\\temp\\", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 3), ".ps");
  // Longer than folder and extension together, so there is a name between them.
  EXPECT_GT(name.size(), std::string("c:\\temp\\.ps").size());
}

TEST(LibraryError, MissingFileAndFailurePath) {
  plat::ScopedTestRoot root;
  try {
    RequireFile("c:\\in\\missing.ps");
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), -2147467008);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "File c:\\in\\missing.ps does not exist.");
  }

  std::vector<std::string> steps;
  try {
    // The clean-up runs after the failure, and then the error goes on with its number and
    // description intact but "Corvane" as its source.
    WithFailurePath(
        [&] {
          steps.push_back("work");
          throw plat::AutomationError(1001, "Acrobat", "cannot save");
        },
        [&] {
          steps.push_back("close");
          // Without Quietly this error would end the clean-up before "release" and replace the one
          // the caller should see.
          Quietly([] { plat::Raise(91); });  // a failing clean-up step is skipped
          steps.push_back("release");
        });
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), 1001);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "cannot save");
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"work", "close", "release"}));

  Vornelle v;
  try {
    plat::ByRef<std::string> file = std::string("x.pdf");
    // A member's base form, as every member has it until it is built.
    v.VornelleBase::CreateLinksInPDF(file, std::string());
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), -2147467008);
    EXPECT_NE(e.description().find("CreateLinksInPDF is not built yet"), std::string::npos);
  }
}

// keyrelay found in the System folder is started once per command line, hidden, with the
// raw fields; missing in both folders, nothing starts.
TEST(Keyrelay, StartedFromTheSystemFolderOrReportedMissing) {
  plat::ScopedTestRoot root;
  // A missing program is reported by the return value; raising is a separate step left to the
  // caller.
  EXPECT_FALSE(Vornelle::StartKeyrelay({"open~Edit~c:\\a.pdf~0~1~"}));
  try {
    Vornelle::RaiseMissingKeyrelay();
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), -2147467008);
    EXPECT_EQ(e.description(),
              "Error! Can't find file KEYRELAY.EXE. Please copy this file into the same path "
              "as Mervik.OCX or into your Window's System Directory.");
  }

  fs::path fake = plat::ResolvePath("C:\\WINDOWS\\system32\\keyrelay.exe");
  fs::path log = root.path() / "keyrelay.log";
  // Writes the first argument and the window style from the environment. The 0 expected after the
  // bar is the hidden style.
  std::ofstream(fake) << "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$FOLIVEX_WINDOW_STYLE\" >> '"
                      << log.string() << "'\n";
  fs::permissions(fake, fs::perms::owner_all);
  ASSERT_TRUE(Vornelle::StartKeyrelay(
      {"open~Edit~c:\\my docs\\a b.pdf~0~1~", "password~Edit~s3cret~0~1~"}));

  std::vector<std::string> lines;
  // Waits in real time for the two child processes, at most 200 * 20 ms = 4 seconds, and reads the
  // whole log anew each time.
  for (int i = 0; i < 200 && lines.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the child processes
    lines.clear();
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
  }
  // The processes run side by side, so their lines can come in either order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"open~Edit~c:\\my docs\\a b.pdf~0~1~|0",
                                             "password~Edit~s3cret~0~1~|0"}));
}

}  // namespace
}  // namespace corvane
