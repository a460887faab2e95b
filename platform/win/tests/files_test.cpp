#include "win/files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <set>

#include "automation/error.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// The error number a call raises, 0 when it returns.
template <typename F>
int32_t ErrorOf(F&& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.number();
  }
  return 0;
}

void Put(std::string_view platformPath, std::string_view bytes) {
  fs::path p = ResolvePath(platformPath);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string Bytes(std::string_view platformPath) {
  return detail::ReadWholeFile(ResolvePath(platformPath)).value_or("<missing>");
}

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

TEST(Files, FileLenIsTheExistenceTest) {
  ScopedTestRoot root;
  Put("C:\\data\\five.txt", "12345");
  EXPECT_EQ(FileLen("c:\\DATA\\Five.TXT"), 5);
  EXPECT_EQ(FileLen("C:\\data"), 0);  // a folder counts as existing
  struct Case {
    const char* name;
    const char* path;
    int32_t error;
  };
  for (const Case& c :
       {Case{"missing file", "C:\\data\\missing.txt", 53},
        Case{"missing folder", "C:\\nofolder\\five.txt", 53}, Case{"empty path", "", 53},
        Case{"unmapped drive", "Q:\\x", 53}, Case{"bad character", "C:\\data\\a\"b", 52}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { FileLen(c.path); }), c.error);
    EXPECT_FALSE(FileExists(c.path));
  }
  EXPECT_TRUE(FileExists("C:\\data\\five.txt"));
}

TEST(Files, GetAttrTellsFoldersFilesAndHiddenNames) {
  ScopedTestRoot root;
  Put("C:\\d\\f.txt", "x");
  Put("C:\\d\\.hidden", "x");
  EXPECT_EQ(GetAttr("C:\\d"), kAttrDirectory);
  EXPECT_EQ(GetAttr("C:\\d\\f.txt"), kAttrArchive);
  EXPECT_EQ(GetAttr("C:\\d\\.hidden") & kAttrHidden, kAttrHidden);
  EXPECT_EQ(ErrorOf([] { GetAttr("C:\\d\\none"); }), 53);
  // A file no one may write is read-only, for the superuser too.
  fs::permissions(ResolvePath("C:\\d\\f.txt"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(GetAttr("C:\\d\\f.txt"), kAttrArchive | kAttrReadOnly);
}

TEST(Files, KillDeletesFilesAndPatterns) {
  ScopedTestRoot root;
  Put("C:\\t\\1.ps", "a");
  Put("C:\\t\\2.PS", "b");
  Put("C:\\t\\keep.pdf", "c");
  fs::create_directories(ResolvePath("C:\\t\\dir.ps"));

  Kill("C:\\t\\*.ps");
  EXPECT_FALSE(FileExists("C:\\t\\1.ps"));
  EXPECT_FALSE(FileExists("C:\\t\\2.PS"));
  EXPECT_TRUE(FileExists("C:\\t\\keep.pdf"));
  EXPECT_TRUE(FileExists("C:\\t\\dir.ps"));  // folders never match

  EXPECT_EQ(ErrorOf([] { Kill("C:\\t\\*.ps"); }), 53);
  EXPECT_EQ(ErrorOf([] { Kill("C:\\t\\dir.ps"); }), 53);
  EXPECT_EQ(ErrorOf([] { Kill("C:\\t\\none.pdf"); }), 53);
  EXPECT_EQ(ErrorOf([] { Kill(""); }), 53);
  EXPECT_EQ(ErrorOf([] { Kill("C:\\t\\a|b"); }), 52);
  Kill("C:\\T\\KEEP.PDF");
  EXPECT_FALSE(FileExists("C:\\t\\keep.pdf"));
}

TEST(Files, KillRefusesAReadOnlyFile) {
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind the superuser";
  ScopedTestRoot root;
  Put("C:\\t\\ro.txt", "a");
  fs::permissions(ResolvePath("C:\\t\\ro.txt"), fs::perms::owner_read);
  EXPECT_EQ(ErrorOf([] { Kill("C:\\t\\ro.txt"); }), 75);
  EXPECT_TRUE(FileExists("C:\\t\\ro.txt"));
}

TEST(Files, MkDirMakesOneLevel) {
  ScopedTestRoot root;
  MkDir("C:\\temp");
  EXPECT_EQ(GetAttr("C:\\temp"), kAttrDirectory);
  Put("C:\\file", "x");
  struct Case {
    const char* name;
    const char* path;
    int32_t error;
  };
  for (const Case& c :
       {Case{"existing folder", "C:\\temp", 75},
        Case{"existing folder in other case", "c:\\TEMP\\", 75},
        Case{"existing file", "C:\\file", 75}, Case{"missing parent", "C:\\a\\b", 76},
        Case{"empty path", "", 76}, Case{"bad character", "C:\\bad|name", 52}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { MkDir(c.path); }), c.error);
  }
  EXPECT_FALSE(FileExists("C:\\a"));
}

TEST(Files, PatternMatching) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  for (const Case& c : {
           Case{"a.pdf", "*.pdf", true},
           Case{"A.PDF", "*.pdf", true},
           Case{"a.pdf.bak", "*.pdf", false},
           Case{"README", "*.*", true},
           Case{"README", "*", true},
           Case{"README", "*.", true},
           Case{"a.txt", "*.", false},
           Case{"f12.pdf", "f??.pdf", true},
           Case{"f1.pdf", "f??.pdf", false},
           Case{"12345", "12345", true},
           Case{"123456", "12345", false},
           Case{"x.ps", "", true},
           Case{"\xC3\x84rger.pdf", "?rger.pdf", true},
       }) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " vs " << c.pattern;
  }
}

TEST(Files, DirGivesPlainVisibleFilesOneAtATimeInListingOrder) {
  ScopedTestRoot root;
  for (const char* n : {"b.pdf", "a.PDF", "c.txt", ".hidden.pdf", "z.pdf"}) {
    Put(std::string("C:\\d\\") + n, "x");
  }
  fs::create_directories(ResolvePath("C:\\d\\sub.pdf"));

  std::vector<std::string> listing;  // what the file system lists, filtered
  for (const auto& e : fs::directory_iterator(ResolvePath("C:\\d"))) {
    std::string n = e.path().filename().string();
    if (e.is_regular_file() && n[0] != '.' && MatchesPattern(n, "*.pdf")) listing.push_back(n);
  }
  std::vector<std::string> found;
  for (std::string n = Dir("c:\\D\\*.pdf"); !n.empty(); n = Dir())
    found.push_back(n);
  EXPECT_EQ(found, listing);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{"a.PDF", "b.pdf", "z.pdf"}));
  EXPECT_EQ(ErrorOf([] { Dir(); }), 5);  // the search has ended

  EXPECT_EQ(Dir("C:\\d\\C.TXT"), "c.txt");
  EXPECT_EQ(Dir(), "");
  EXPECT_EQ(Dir("C:\\d\\sub.pdf"), "");
  EXPECT_EQ(Dir("C:\\nofolder\\*.*"), "");
  std::set<std::string> all;
  for (std::string n = Dir("C:\\d\\"); !n.empty(); n = Dir())
    all.insert(n);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(ErrorOf([] { Dir("C:\\d\\<x>"); }), 52);
}

TEST(Files, TextFilesWriteCrLfAndReadEitherLineEnd) {
  ScopedTestRoot root;
  MkDir("C:\\log");
  {
    TextFile out("C:\\log\\err.log", TextFile::Mode::kOutput);
    out.PrintLine("01/05/2004 09:00:00 am");
    out.Print("part ");
    out.PrintLine("one");
  }
  {
    TextFile app("c:\\LOG\\err.log", TextFile::Mode::kAppend);
    app.PrintLine("");
    app.PrintLine("\xC3\xA4 two");
  }
  EXPECT_EQ(Bytes("C:\\log\\err.log"),
            "01/05/2004 09:00:00 am\r\npart one\r\n\r\n\xC3\xA4 two\r\n");
  {
    TextFile again("C:\\log\\err.log", TextFile::Mode::kOutput);  // empties the file
  }
  EXPECT_EQ(FileLen("C:\\log\\err.log"), 0);

  Put("C:\\log\\mixed.txt", "crlf\r\nlf\n\nlast without end");
  TextFile in("C:\\log\\mixed.txt", TextFile::Mode::kInput);
  std::vector<std::string> lines;
  while (!in.Eof())
    lines.push_back(in.LineInput());
  EXPECT_EQ(lines, (std::vector<std::string>{"crlf", "lf", "", "last without end"}));
  EXPECT_EQ(ErrorOf([&] { in.LineInput(); }), 62);
}

TEST(Files, OpeningTextFilesFails) {
  ScopedTestRoot root;
  MkDir("C:\\log");
  struct Case {
    const char* path;
    TextFile::Mode mode;
    int32_t error;
  };
  for (const Case& c :
       {Case{"C:\\log\\none.txt", TextFile::Mode::kInput, 53},
        Case{"C:\\nofolder\\x.txt", TextFile::Mode::kInput, 76},
        Case{"C:\\nofolder\\x.txt", TextFile::Mode::kOutput, 76},
        Case{"C:\\nofolder\\x.txt", TextFile::Mode::kAppend, 76},
        Case{"C:\\log", TextFile::Mode::kOutput, 75}, Case{"C:\\log", TextFile::Mode::kInput, 75},
        Case{"C:\\log\\a\"b.txt", TextFile::Mode::kOutput, 52}}) {
    EXPECT_EQ(ErrorOf([&] { TextFile f(c.path, c.mode); }), c.error) << c.path;
  }
  EXPECT_FALSE(FileExists("C:\\nofolder"));
}

TEST(Files, FileCopyCopiesAndOverwrites) {
  ScopedTestRoot root;
  Put("C:\\src\\all.pdf", std::string("%PDF\0bytes", 10));
  MkDir("C:\\dst");
  Put("C:\\dst\\old.pdf", "old content that is longer");
  FileCopy("C:\\src\\all.pdf", "C:\\dst\\new.pdf");
  FileCopy("C:\\src\\all.pdf", "C:\\dst\\old.pdf");
  EXPECT_EQ(Bytes("C:\\dst\\new.pdf"), std::string("%PDF\0bytes", 10));
  EXPECT_EQ(Bytes("C:\\dst\\old.pdf"), std::string("%PDF\0bytes", 10));
  struct Case {
    const char* from;
    const char* to;
    int32_t error;
  };
  for (const Case& c :
       {Case{"C:\\src\\none.pdf", "C:\\dst\\x.pdf", 53},
        Case{"C:\\nofolder\\a.pdf", "C:\\dst\\x.pdf", 76},
        Case{"C:\\src\\all.pdf", "C:\\nofolder\\x.pdf", 76},
        Case{"C:\\src\\all.pdf", "C:\\dst", 75}, Case{"C:\\src", "C:\\dst\\x", 75}}) {
    EXPECT_EQ(ErrorOf([&] { FileCopy(c.from, c.to); }), c.error) << c.from << " " << c.to;
  }
}

TEST(Files, NameRenamesAndMoves) {
  ScopedTestRoot root;
  Put("C:\\a\\one.txt", "1");
  Put("C:\\a\\two.txt", "2");
  MkDir("C:\\b");
  Name("C:\\a\\one.txt", "C:\\b\\moved.txt");
  EXPECT_EQ(Bytes("C:\\b\\moved.txt"), "1");
  EXPECT_FALSE(FileExists("C:\\a\\one.txt"));
  Name("C:\\b\\moved.txt", "C:\\b\\MOVED.TXT");  // only the case changes
  EXPECT_EQ(Dir("C:\\b\\*"), "MOVED.TXT");
  struct Case {
    const char* from;
    const char* to;
    int32_t error;
  };
  for (const Case& c :
       {Case{"C:\\a\\none.txt", "C:\\a\\x.txt", 53}, Case{"C:\\a\\two.txt", "C:\\b\\MOVED.TXT", 58},
        Case{"C:\\a\\two.txt", "C:\\nofolder\\x.txt", 76}}) {
    EXPECT_EQ(ErrorOf([&] { Name(c.from, c.to); }), c.error) << c.from << " " << c.to;
  }
  EXPECT_EQ(Bytes("C:\\a\\two.txt"), "2");
}

// The host's own files keep their names: one whose name holds a character no platform name
// may hold exists for the file functions by its host path and on the host drive, and Kill
// takes "*" and "?" in its name as that file's name; on a drive of the root such a name is
// still a bad file name.
TEST(Files, HostNamesHoldWhatPlatformNamesMayNot) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "host names";
  fs::create_directories(folder);
  for (const char* name : {"a\"b.pdf", "a|b.pdf", "<a>.pdf", "a*.pdf", "a?.pdf"}) {
    SCOPED_TRACE(name);
    std::ofstream(folder / name) << "12345";
    const std::string host = (folder / name).string();
    const std::string onZ = "Z:" + std::string(host.begin(), host.end());
    EXPECT_EQ(FileLen(host), 5);
    EXPECT_TRUE(FileExists(onZ));
    EXPECT_EQ(GetAttr(onZ) & kAttrReadOnly, 0);
  }
  std::ofstream(folder / "ab.pdf") << "kept";
  Kill((folder / "a*.pdf").string());
  Kill((folder / "a?.pdf").string());
  EXPECT_FALSE(fs::exists(folder / "a*.pdf"));
  EXPECT_FALSE(fs::exists(folder / "a?.pdf"));
  EXPECT_TRUE(fs::exists(folder / "a|b.pdf")) << "not taken by a pattern";
  EXPECT_TRUE(fs::exists(folder / "ab.pdf"));
  fs::create_directories(ResolvePath("C:\\d"));
  std::ofstream(ResolvePath("C:\\d") / "a\"b.pdf") << "x";
  EXPECT_EQ(ErrorOf([] { FileLen("C:\\d\\a\"b.pdf"); }), 52);
}

// A file written aside: the target untouched until Commit, the earlier permissions kept, and
// the leftovers of owners that are gone swept by the next writer in that folder, nothing else.
TEST(AsideFile, CommitsOverTheTargetAndSweepsWhatDeadOwnersLeft) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "aside";
  fs::create_directories(folder);
  const fs::path target = folder / "target.pdf";
  std::ofstream(target) << "earlier";
  fs::permissions(target, fs::perms(0640));

  // A process that is gone, and its start time: it left files under every form of tag.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string self = detail::OwnerTag();
  const std::string selfPid = self.substr(0, self.find('.'));
  struct Leftover {
    const char* name;
    std::string file;
    bool swept;
  } leftovers[] = {
      {"a dead owner with its start time", ".flvx-save-" + std::to_string(dead) + ".123-aaaaaa",
       true},
      {"a dead owner by its id alone", ".flvx-save-" + std::to_string(dead) + "-bbbbbb", true},
      {"this process", ".flvx-save-" + self + "-cccccc", false},
      {"this id, another start time (a reused id)", ".flvx-save-" + selfPid + ".1-dddddd", true},
      {"no owner in the name", ".flvx-save-eeeeee", false},
      {"another prefix", ".flvx-other-" + std::to_string(dead) + ".1-ffffff", false},
  };
  for (const Leftover& l : leftovers)
    std::ofstream(folder / l.file) << "left";

  detail::AsideFile aside(target, ".flvx-save-", ".pdf");
  ASSERT_FALSE(aside.path().empty());
  EXPECT_EQ(aside.path().parent_path(), folder);
  EXPECT_TRUE(aside.path().filename().string().starts_with(".flvx-save-" + self + "-"));
  for (const Leftover& l : leftovers)
    EXPECT_EQ(fs::exists(folder / l.file), !l.swept) << l.name;
  std::ofstream(aside.path()) << "new";
  EXPECT_EQ(FileText(target), "earlier");
  ASSERT_TRUE(aside.Commit());
  EXPECT_EQ(FileText(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));

  // Not committed: the file goes, the target stays.
  const fs::path path = [&] {
    detail::AsideFile dropped(target, ".flvx-save-");
    std::ofstream(dropped.path()) << "dropped";
    return dropped.path();
  }();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(FileText(target), "new");

  // A folder that is gone: no file, and nothing made.
  detail::AsideFile nowhere(folder / "missing" / "t.pdf", ".flvx-save-");
  EXPECT_TRUE(nowhere.path().empty());
  EXPECT_FALSE(nowhere.Commit());
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

// What a writer killed while it held files leaves goes with the next sweep of the root, in
// any folder: a file written aside and a file whose name tells no owner (noted while held).
// Nothing else goes: what a live writer holds, a note another user placed, a note whose file
// has become another one; a committed or discarded file leaves no note.
TEST(AsideFile, FilesOfKilledWritersGoWithTheNextSweepAndNothingElse) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "out";
  fs::create_directories(folder);
  std::ofstream(folder / "12345678.ps") << "a temporary file";
  std::ofstream(folder / "kept.ps") << "noted by a writer killed since";
  fs::path aside;
  ASSERT_TRUE(LeftBehindByKilledProcess([&] {
    // Held until the process is killed.
    auto* written = new detail::AsideFile(folder / "t.pdf", "t.flvx-print-", ".pdf");
    std::ofstream(written->path()) << "half a job";
    new detail::NotedFile(folder / "12345678.ps");
    new detail::NotedFile(folder / "kept.ps");
    return !written->path().empty();
  }));
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("t.flvx-print-")) aside = e.path();
  ASSERT_FALSE(aside.empty());
  // "kept.ps" is another file by now (written anew under its name).
  fs::remove(folder / "kept.ps");
  std::ofstream(folder / "kept.ps") << "another file";
  auto notes = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root.path() / "asides"))
      names.insert(e.path().filename());
    return names;
  };
  EXPECT_EQ(notes().size(), 3u);

  detail::AsideFile live(root.path() / "elsewhere.pdf", ".flvx-save-");
  ASSERT_FALSE(live.path().empty());
  std::ofstream(folder / "planted.pdf") << "the caller's";
  std::set<std::string> before = notes();
  if (CanActAsAnotherUser()) {
    // Another user's note naming a file of the caller's, in a root opened to that user; the
    // note's owner is gone when the sweep comes.
    fs::permissions(root.path() / "asides", fs::perms(0777));
    fs::permissions(root.path(), fs::perms(0711));
    EXPECT_TRUE(AsAnotherUser([&] {
      new detail::NotedFile(folder / "planted.pdf");  // kept: the process ends without it
      return true;
    }));
    EXPECT_EQ(notes().size(), before.size() + 1);
  }
  detail::SweepAbandonedAsides();
  EXPECT_FALSE(fs::exists(aside)) << "written aside by a killed writer";
  EXPECT_FALSE(fs::exists(folder / "12345678.ps")) << "held by a killed writer";
  EXPECT_EQ(FileText(folder / "kept.ps"), "another file");
  EXPECT_EQ(FileText(folder / "planted.pdf"), "the caller's");
  EXPECT_TRUE(fs::exists(live.path()));
  // The live writer's note, and another user's (not ours to remove).
  EXPECT_EQ(notes().size(), CanActAsAnotherUser() ? 2u : 1u);

  ASSERT_TRUE(live.Commit());
  { detail::AsideFile dropped(folder / "dropped.pdf", "dropped.flvx-print-", ".pdf"); }
  { detail::NotedFile done(folder / "kept.ps"); }
  EXPECT_EQ(notes().size(), CanActAsAnotherUser() ? 1u : 0u);
}

// A file the root's processes share by its name (a counter, a window record, a lock) is
// opened without following a link; one to be written into must be this user's own, so that
// nothing typed into it reaches a file someone else placed there; a lock may be another
// user's, who takes turns with us.
TEST(SharedFile, OpenedNeverThroughALinkAndWrittenOnlyWhenOurs) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "shared";
  fs::create_directories(folder);
  const fs::path secret = root.path() / "secret";
  std::ofstream(secret) << "private";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
    detail::SharedUse use;
    bool opened;
    bool anew;  // the file opened is a new one of this user's
  } cases[] = {
      {"nothing there", [](const fs::path&) {}, detail::SharedUse::kWritten, true, true},
      {"a link to a file", [&](const fs::path& f) { fs::create_symlink(secret, f); },
       detail::SharedUse::kWritten, true, true},
      {"a link leading nowhere",
       [&](const fs::path& f) { fs::create_symlink(root.path() / "made", f); },
       detail::SharedUse::kLocked, true, true},
      {"another user's file, to be written",
       [](const fs::path& f) {
         std::ofstream(f) << "theirs";
         if (CanActAsAnotherUser()) {
           EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         }
       },
       detail::SharedUse::kWritten, true, CanActAsAnotherUser()},
      {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); },
       detail::SharedUse::kLocked, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / ("f" + std::to_string(n++));
    c.place(file);
    const int fd = detail::OpenSharedFile(file, c.use);
    EXPECT_EQ(fd >= 0, c.opened);
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, "x", 1), 1);
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      ::close(fd);
      EXPECT_FALSE(fs::is_symlink(file));
      if (c.anew) {
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(FileText(file), "x");
      }
    }
    EXPECT_EQ(FileText(secret), "private");
    EXPECT_FALSE(fs::exists(root.path() / "made"));
  }
}

// A folder mounted read-only (root only): nothing can be written aside, and the target is
// what it was.
TEST(AsideFile, ReadOnlyFolderLeavesTheTarget) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "ro";
  fs::create_directories(folder);
  if (CommandOutput("mount -t tmpfs -o size=64k folivex-test '" + folder.string() +
                    "' 2>/dev/null && echo mounted") != "mounted\n")
    GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  struct Unmount {
    fs::path at;
    ~Unmount() { CommandOutput("umount '" + at.string() + "' 2>/dev/null"); }
  } unmount{folder};
  std::ofstream(folder / "t.pdf") << "earlier";
  ASSERT_EQ(CommandOutput("mount -o remount,ro '" + folder.string() + "' && echo ro"), "ro\n");
  detail::AsideFile aside(folder / "t.pdf", ".flvx-save-");
  EXPECT_TRUE(aside.path().empty());
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(FileText(folder / "t.pdf"), "earlier");
}

// A rename refused at the last moment (the target became a folder meanwhile): Commit says
// so, the folder is untouched and the new file is still there to be discarded.
TEST(AsideFile, CommitReportsARefusedRename) {
  ScopedTestRoot root;
  const fs::path folder = root.path() / "refused";
  fs::create_directories(folder);
  const fs::path target = folder / "t.pdf";
  std::ofstream(target) << "earlier";
  detail::AsideFile aside(target, ".flvx-save-");
  ASSERT_FALSE(aside.path().empty());
  std::ofstream(aside.path()) << "new";
  fs::remove(target);
  fs::create_directories(target);
  std::ofstream(target / "inside") << "kept";
  errno = 0;
  EXPECT_FALSE(aside.Commit());
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(FileText(target / "inside"), "kept");
  ASSERT_FALSE(aside.path().empty());
  EXPECT_EQ(FileText(aside.path()), "new");
  const fs::path written = aside.path();
  aside.Discard();
  EXPECT_FALSE(fs::exists(written));
}

}  // namespace
}  // namespace plat
