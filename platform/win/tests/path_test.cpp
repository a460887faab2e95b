#include "win/path.h"

#include <gtest/gtest.h>

#include "win/root.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

struct PathCase {
  const char* text;
  const char* expected;  // relative to the root, or an absolute/relative host path
  PathKind kind;
};

class PathResolution : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathResolution, LandsWhereThePlatformKeepsIt) {
  ScopedTestRoot root;  // has drives/c/WINDOWS/system32
  const PathCase& c = GetParam();
  ResolvedPath r = ResolvePathEx(c.text);
  EXPECT_EQ(r.kind, c.kind) << c.text;
  fs::path expected = c.kind == PathKind::kHost ? fs::path(c.expected) : root.path() / c.expected;
  EXPECT_EQ(r.host, expected) << c.text;
}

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

TEST(PathResolution, MappedDriveLivesInItsShare) {
  ScopedTestRoot root;
  root.MapNetworkDrive('z', "\\\\FileSrv\\Public");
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
  EXPECT_EQ(ToPlatformPath(root.path() / "unc/srv"), std::nullopt);
  EXPECT_EQ(ToPlatformPath(root.path() / "registry"), std::nullopt);
  EXPECT_EQ(ToPlatformPath("/usr/bin"), std::nullopt);
  EXPECT_EQ(DisplayPath("/usr/bin"), "/usr/bin");
  // Round trip.
  EXPECT_EQ(ResolvePath(*ToPlatformPath(root.path() / "drives/c/a/b")),
            root.path() / "drives/c/a/b");
}

TEST(PathResolution, InvalidNameCharacters) {
  EXPECT_FALSE(HasInvalidNameCharacters("C:\\a b\\c.txt"));
  EXPECT_TRUE(HasInvalidNameCharacters("C:\\a\"b"));
  EXPECT_TRUE(HasInvalidNameCharacters("C:\\a|b"));
  EXPECT_TRUE(HasInvalidNameCharacters(std::string("C:\\a\0b", 6)));
  EXPECT_TRUE(HasInvalidNameCharacters("C:\\*.pdf"));
  EXPECT_FALSE(HasInvalidNameCharacters("C:\\*.pdf", true));
}

}  // namespace
}  // namespace plat
