/*
 * Checks how platform path texts turn into host paths and back, mostly against a temporary root.
 * Drive letters land in the root's drives folder and shares in its unc folder, while one letter, Z
 * unless a root setting says otherwise, stands for the host's own file system. The first tests
 * cover the way in and the reverse form, the HostDrive tests cover that one letter, and the last
 * covers which characters a name may hold. Settings and mapped drives build on each other within a
 * test, so the order of its steps matters.
 */
#include "win/path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "win/root.h"
#include "win/system.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

struct PathCase {
  const char* text;
  const char* expected;  // relative to the root, or an absolute/relative host path
  PathKind kind;
};

// Carries nothing but the parameter. The plain TEST cases of the same name don't derive from it;
// the parameterized ones run under the prefix "Cases/".
class PathResolution : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathResolution, LandsWhereThePlatformKeepsIt) {
  ScopedTestRoot root;  // has drives/c/WINDOWS/system32
  const PathCase& c = GetParam();
  ResolvedPath r = ResolvePathEx(c.text);
  EXPECT_EQ(r.kind, c.kind) << c.text;
  // Only a kHost expectation stands as written; the others are joined to the root, which differs
  // from run to run.
  fs::path expected = c.kind == PathKind::kHost ? fs::path(c.expected) : root.path() / c.expected;
  EXPECT_EQ(r.host, expected) << c.text;
}

// Tests are named by index because the texts hold characters a gtest name may not, so a case
// inserted in the middle renumbers those after it. In the "etc\passwd" case the first ".." takes
// away WINDOWS and the next two find nothing left, which gives drives/c/etc/passwd. For a share
// the floor is server plus share, both in lower case on the host.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathResolution,
    ::testing::Values(
        PathCase{"C:\\a\\b", "drives/c/a/b", PathKind::kDrive},
        PathCase{"c:/a/b", "drives/c/a/b", PathKind::kDrive},
        PathCase{"C:\\a/b\\\\c\\.\\d", "drives/c/a/b/c/d", PathKind::kDrive},
        PathCase{"D:\\", "drives/d", PathKind::kDrive},
        PathCase{"e:", "drives/e", PathKind::kDrive},
        PathCase{"C:temp\\x.ps", "drives/c/temp/x.ps", PathKind::kDrive},
        // Existing names match without regard to case; missing ones keep theirs.
        PathCase{"c:\\windows\\SYSTEM32\\KeyRelay.EXE", "drives/c/WINDOWS/system32/KeyRelay.EXE",
                 PathKind::kDrive},
        // ".." never leaves the drive.
        PathCase{"C:\\WINDOWS\\..\\..\\..\\etc\\passwd", "drives/c/etc/passwd", PathKind::kDrive},
        PathCase{"C:..\\..\\x", "drives/c/x", PathKind::kDrive},
        PathCase{"C:\\a\\b\\..\\c", "drives/c/a/c", PathKind::kDrive},
        // Trailing dots and blanks of a name are dropped.
        PathCase{"C:\\out\\file.pdf. ", "drives/c/out/file.pdf", PathKind::kDrive},
        PathCase{"C:\\My Files\\Bericht f\xC3\xBCr M\xC3\xA4rz.doc",
                 "drives/c/My Files/Bericht f\xC3\xBCr M\xC3\xA4rz.doc", PathKind::kDrive},
        PathCase{"C:\\it's \"quoted\"", "drives/c/it's \"quoted\"", PathKind::kDrive},
        PathCase{"\\\\Server\\Share\\dir\\f.pdf", "unc/server/share/dir/f.pdf", PathKind::kUnc},
        PathCase{"\\\\server\\share\\..\\..\\x", "unc/server/share/x", PathKind::kUnc},
        PathCase{"/tmp/a\\b", "/tmp/a/b", PathKind::kHost},
        PathCase{"relative\\x.txt", "relative/x.txt", PathKind::kHost},
        PathCase{"", "", PathKind::kHost}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::to_string(info.index); });

// Names below a folder reached through a link, or named in another case, match without
// regard to case as well; below a file, or below a link to a file, nothing is matched.
TEST(PathResolution, MatchesBelowLinksAndFoldersNamedInAnotherCase) {
  ScopedTestRoot root;
  const fs::path c = root.path() / "drives/c";
  fs::create_directories(c / "Real/Inner");
  std::ofstream(c / "Real/Inner/File.TXT") << "x";
  std::ofstream(c / "Plain.txt") << "x";
  fs::create_directory_symlink(c / "Real", c / "Link");
  fs::create_symlink(c / "Plain.txt", c / "FileLink");
  // The result names the link as it is stored, not its target: "link" becomes Link, never Real,
  // and the names below are still matched through it.
  EXPECT_EQ(ResolvePath("C:\\link\\inner\\file.txt"), c / "Link/Inner/File.TXT");
  EXPECT_EQ(ResolvePath("C:\\Link\\INNER\\file.txt"), c / "Link/Inner/File.TXT");
  EXPECT_EQ(ResolvePath("C:\\real\\inner\\file.txt"), c / "Real/Inner/File.TXT");
  EXPECT_EQ(ResolvePath("C:\\plain.txt\\inner"), c / "Plain.txt/inner");
  EXPECT_EQ(ResolvePath("C:\\filelink\\inner"), c / "FileLink/inner");
}

TEST(PathResolution, MappedDriveLivesInItsShare) {
  ScopedTestRoot root;
  root.MapNetworkDrive('z', "\\\\FileSrv\\Public");
  // The first ".." removes "out" and the second stops at the share, leaving pdf/a.pdf. The kind
  // stays kDrive although the host path lies under unc.
  ResolvedPath r = ResolvePathEx("Z:\\out\\..\\..\\pdf\\a.pdf");
  EXPECT_EQ(r.kind, PathKind::kDrive);
  EXPECT_EQ(r.drive, 'Z');
  EXPECT_EQ(r.host, root.path() / "unc/filesrv/public/pdf/a.pdf");
}

TEST(PathResolution, ReverseGivesThePlatformForm) {
  ScopedTestRoot root;
  EXPECT_EQ(ToPlatformPath(SystemFolderHost()), "C:\\WINDOWS\\system32");
  EXPECT_EQ(ToPlatformPath(root.path() / "drives/c"), "C:\\");
  EXPECT_EQ(ToPlatformPath(root.path() / "drives/d/x y/z.txt"), "D:\\x y\\z.txt");
  EXPECT_EQ(ToPlatformPath(root.path() / "unc/srv/pub/a"), "\\\\srv\\pub\\a");
  // A server without a share has no platform form, and neither has a folder of the root outside
  // drives and unc.
  EXPECT_EQ(ToPlatformPath(root.path() / "unc/srv"), std::nullopt);
  EXPECT_EQ(ToPlatformPath(root.path() / "registry"), std::nullopt);
  EXPECT_EQ(ToPlatformPath("/usr/bin"), std::nullopt);
  // Where ToPlatformPath gives nothing, the display form falls back to the host path itself.
  EXPECT_EQ(DisplayPath("/usr/bin"), "/usr/bin");
  // Round trip.
  EXPECT_EQ(ResolvePath(*ToPlatformPath(root.path() / "drives/c/a/b")),
            root.path() / "drives/c/a/b");
}

TEST(HostDrive, TheHostsFileSystemIsDriveZ) {
  ScopedTestRoot root;
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path outside =
      fs::temp_directory_path() / ("folivex-host-" + std::to_string(::getpid()));
  // Only Docs exists, so "DOCS" takes its spelling from disk while the missing a.doc keeps the one
  // it was given.
  fs::create_directories(outside / "Docs");
  struct Case {
    const char* name;
    std::string text;
    fs::path host;
  };
  const Case cases[] = {
      {"a folder", "Z:\\usr\\bin", "/usr/bin"},
      {"either separator, any case", "z:/USR/Bin", "/usr/bin"},
      {"the root", "Z:\\", "/"},
      {"never above the root", "Z:\\..\\..\\etc\\hosts", "/etc/hosts"},
      {"names match without regard to case", "Z:" + outside.string() + "\\DOCS\\a.doc",
       outside / "Docs" / "a.doc"},
  };
  for (const Case& c : cases) {
    ResolvedPath r = ResolvePathEx(c.text);
    EXPECT_EQ(r.kind, PathKind::kDrive) << c.name;
    EXPECT_EQ(r.drive, 'Z') << c.name;
    EXPECT_EQ(r.host, c.host) << c.name;
  }
  // Every host file has a drive path, with "\" between its names; the root's own folders
  // keep theirs.
  EXPECT_EQ(PlatformName("/usr/bin"), "Z:\\usr\\bin");
  EXPECT_EQ(PlatformName("/"), "Z:\\");
  // The temporary folder varies by machine, so the expected text is built from it: /tmp/x would
  // give Z:\tmp\x\Docs\a.doc.
  EXPECT_EQ(
      PlatformName(outside / "Docs" / "a.doc"), "Z:" + [&] {
        std::string text = outside.string();
        for (char& c : text)
          if (c == '/') c = '\\';
        return text;
      }() + "\\Docs\\a.doc");
  EXPECT_EQ(PlatformName(root.path() / "drives/c/a b/c.doc"), "C:\\a b\\c.doc");
  EXPECT_EQ(PlatformName(root.path() / "unc/srv/pub/x"), "\\\\srv\\pub\\x");
  EXPECT_EQ(ResolvePath(*PlatformName(outside / "Docs")), outside / "Docs");
  // It is a fixed drive of its own, not connected anywhere.
  EXPECT_EQ(GetDriveType("Z:\\"), kDriveFixed);
  EXPECT_THAT(DriveLetters(), ::testing::ElementsAre('C', 'Z'));
  fs::remove_all(outside);
}

TEST(HostDrive, TheRootSaysWhichLetterAndFolder) {
  ScopedTestRoot root;
  // Gives the root a D drive, which DriveLetters must then list; Z has no folder here and drops
  // out once the host drive moves to H.
  fs::create_directories(root.path() / "drives/d");
  // Another letter: Z: is then an ordinary drive of the root.
  SetRootSetting("host drive", "letter", "h");
  EXPECT_EQ(ResolvePath("H:\\usr"), "/usr");
  EXPECT_EQ(ResolvePath("Z:\\x"), root.path() / "drives/z/x");
  EXPECT_EQ(PlatformName("/usr/bin"), "H:\\usr\\bin");
  EXPECT_THAT(DriveLetters(), ::testing::ElementsAre('C', 'D', 'H'));
  // Another folder: only what lies below it has a name.
  SetRootSetting("host drive", "folder", "/usr");
  EXPECT_EQ(ResolvePath("H:\\bin"), "/usr/bin");
  EXPECT_EQ(PlatformName("/usr/bin"), "H:\\bin");
  EXPECT_EQ(PlatformName("/etc"), std::nullopt);
  // None at all.
  SetRootSetting("host drive", "letter", "");
  EXPECT_EQ(HostDriveSetting(), std::nullopt);
  EXPECT_EQ(PlatformName("/usr/bin"), std::nullopt);
  // With no host drive, H is an ordinary letter of the root again. Its folder doesn't exist, hence
  // kDriveNoRootDir, yet the path still resolves.
  EXPECT_EQ(ResolvePath("H:\\bin"), root.path() / "drives/h/bin");
  EXPECT_EQ(GetDriveType("H:\\"), kDriveNoRootDir);
  EXPECT_FALSE(OnHostFileSystem("H:\\bin"));
  EXPECT_TRUE(OnHostFileSystem("/usr/bin"));
  // A network drive of the same letter wins.
  SetRootSetting("host drive", "letter", std::nullopt);
  // Passing nullopt brings the default letter Z back, whereas the empty text above switched the
  // host drive off.
  EXPECT_TRUE(OnHostFileSystem("z:\\usr"));
  EXPECT_FALSE(OnHostFileSystem("C:\\usr"));
  EXPECT_FALSE(OnHostFileSystem("\\\\srv\\pub\\a"));
  root.MapNetworkDrive('Z', "\\\\srv\\pub");
  EXPECT_EQ(ResolvePath("Z:\\a"), root.path() / "unc/srv/pub/a");
  EXPECT_EQ(GetDriveType("Z:\\"), kDriveRemote);
  EXPECT_FALSE(OnHostFileSystem("Z:\\a"));
}

TEST(PathResolution, InvalidNameCharacters) {
  EXPECT_FALSE(HasInvalidNameCharacters("C:\\a b\\c.txt"));
  EXPECT_TRUE(HasInvalidNameCharacters("C:\\a\"b"));
  EXPECT_TRUE(HasInvalidNameCharacters("C:\\a|b"));
  // The length is explicit because the text would otherwise end at the zero byte, leaving "C:\a",
  // which has nothing invalid in it.
  EXPECT_TRUE(HasInvalidNameCharacters(std::string("C:\\a\0b", 6)));
  EXPECT_TRUE(HasInvalidNameCharacters("C:\\*.pdf"));
  // The second argument lets the "*" of a search pattern pass.
  EXPECT_FALSE(HasInvalidNameCharacters("C:\\*.pdf", true));
  // The host's own names may hold what the platform's may not; control characters never.
  for (const char* name : {"/tmp/a\"b", "Z:\\tmp\\a|b", "/tmp/<x>", "/tmp/a*b?"})
    EXPECT_FALSE(HasInvalidNameCharacters(name, false, true)) << name;
  EXPECT_TRUE(HasInvalidNameCharacters("/tmp/a\tb", false, true));
}

}  // namespace
}  // namespace plat
