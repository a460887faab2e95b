/*
 * Checks how command lines are split and how Shell starts and reports on programs beneath a
 * temporary root. The splitting tests run tables of text through the two splitters directly. The
 * process tests put an echo program or a small script at a platform path, or name a program by its
 * host path, start it with Shell and compare what it wrote to a file. The wait for the process
 * comes before the read, because the text is complete only once the program has ended.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "automation/error.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The blanks between program and arguments are dropped, but those inside and after the arguments
// stay: the first row keeps the double blank and the trailing one in "a  b ". An unterminated
// quote takes the rest of the line as the program.
TEST(CommandLines, SplitAsThePlatformSplitsThem) {
  struct Case {
    const char* name;
    const char* line;
    const char* program;
    const char* arguments;
  };
  for (const Case& c : {
           Case{"quoted program with blanks", "\"C:\\Program Files\\x.exe\" a  b ",
                "C:\\Program Files\\x.exe", "a  b "},
           Case{"keyrelay row", "keyrelay.exe save as~Edit~c:\\out.pdf~0~1~", "keyrelay.exe",
                "save as~Edit~c:\\out.pdf~0~1~"},
           Case{"leading blanks", "  notepad.exe /p \"C:\\a b.txt\"", "notepad.exe",
                "/p \"C:\\a b.txt\""},
           Case{"program alone", "x.exe", "x.exe", ""},
           Case{"unterminated quote", "\"unterminated a b", "unterminated a b", ""},
           Case{"empty quoted program", "\"\" rest", "", "rest"},
           Case{"empty line", "", "", ""},
       }) {
    SCOPED_TRACE(c.name);
    CommandLine cl = SplitCommandLine(c.line);
    EXPECT_EQ(cl.program, c.program);
    EXPECT_EQ(cl.arguments, c.arguments);
  }
}

// Backslashes act as escapes only in front of a quote, so the UNC path keeps both of its leading
// ones. Empty quotes still give one empty argument, whereas blanks alone give none.
TEST(CommandLines, ArgumentsOfHostPrograms) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> args;
  };
  for (const Case& c : {
           Case{"quoted argument", "a \"b c\" d", {"a", "b c", "d"}},
           Case{"blanks only", "  ", {}},
           Case{"empty quotes", "\"\"", {""}},
           // 3 backslashes + quote: one backslash, a quote.
           Case{"escaped quote", "a\\\\\\\"b", {"a\\\"b"}},
           // 2 backslashes + quote: one backslash, end.
           Case{"backslash before closing quote", "\"a\\\\\" b", {"a\\", "b"}},
           Case{"UNC path", "\\\\srv\\x", {"\\\\srv\\x"}},
           Case{"doubled quotes", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitArguments(c.text), c.args);
  }
}

// Places the echo program in the root under a platform path.
void Install(std::string_view platformPath) {
  fs::path p = ResolvePath(platformPath);
  // copy_file does not create folders, so the parents must exist first.
  fs::create_directories(p.parent_path());
  fs::copy_file(ECHO_ARGS_PROGRAM, p, fs::copy_options::overwrite_existing);
}

// What the echo program wrote.
std::string Echoed(int64_t pid) {
  // The echo file carries the process id in its name, so two runs in one root do not mix. If the
  // read yields nothing, the empty text fails the caller's comparison.
  auto code = WaitForProcess(pid, seconds(20));
  EXPECT_TRUE(code.has_value());
  return detail::ReadWholeFile(Root() / ("echo-" + std::to_string(pid) + ".txt")).value_or("");
}

// Our programs get the raw argument text privately (never on their command line, where
// every process sees it); all carry the caller's mark.
TEST(Processes, OurProgramsGetTheRawArgumentText) {
  ScopedTestRoot root;
  const std::string caller = "caller=" + CallerMark() + "\n";
  Install("C:\\WINDOWS\\system32\\echoargs.exe");
  // The name is found despite its different case. The two blanks after it are dropped, while the
  // double blank before C: and the one at the end must reach the program unchanged.
  int64_t pid = Shell("ECHOARGS.EXE  first \"two words\"  C:\\x ~0~1~ ", kHide);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(Echoed(pid), "style=0\n" + caller + "private=[first \"two words\"  C:\\x ~0~1~ ]\n");

  // A name without extension is looked for as .exe; no arguments give none.
  pid = Shell("echoargs", kNormalFocus);
  EXPECT_EQ(Echoed(pid), "style=1\n" + caller);
}

TEST(Processes, QuotedProgramPathWithBlanks) {
  ScopedTestRoot root;
  Install("C:\\Program Files\\Echo Tool\\echo.exe");
  int64_t pid =
      Shell("\"C:\\Program Files\\Echo Tool\\echo.exe\" /p \"C:\\a b.txt\"", kMaximizedFocus);
  EXPECT_EQ(Echoed(pid), "style=3\ncaller=" + CallerMark() + "\nprivate=[/p \"C:\\a b.txt\"]\n");
}

TEST(Processes, HostProgramsGetSplitArguments) {
  ScopedTestRoot root;
  // Named by its host path, the program gets ordinary split arguments: the quotes are gone, "b c"
  // is one argument, and no private text is reported.
  int64_t pid = Shell(std::string("\"") + ECHO_ARGS_PROGRAM + "\" a \"b c\"", kNormalFocus);
  EXPECT_EQ(Echoed(pid), "style=1\ncaller=" + CallerMark() + "\n[a]\n[b c]\n");
}

// A script of ours has no way to read a descriptor: it gets the text as its argument.
TEST(Processes, ScriptsOfOursGetTheTextAsTheirArgument) {
  ScopedTestRoot root;
  const fs::path script = ResolvePath("C:\\WINDOWS\\system32\\echo.exe");
  const fs::path out = root.path() / "script.txt";
  // The script reports its argument count and first argument, so "1|" proves that the whole text
  // came as one. The temporary stream closes at the end of this statement; a script still open for
  // writing could not be executed.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  const int64_t pid = Shell("echo.exe a  \"b\"", kHide);
  ASSERT_TRUE(WaitForProcess(pid, seconds(20)).has_value());
  EXPECT_EQ(detail::ReadWholeFile(out).value_or(""), "1|a  \"b\"");
}

TEST(Processes, FailuresToStart) {
  ScopedTestRoot root;
  // Gives 0 and an empty text when nothing is thrown, so a start that wrongly succeeds shows up as
  // a mismatch.
  auto errorOf = [](const std::string& line, int32_t style) -> std::pair<int32_t, std::string> {
    try {
      Shell(line, style);
    } catch (const AutomationError& e) {
      return {e.number(), e.description()};
    }
    return {0, ""};
  };
  EXPECT_EQ(errorOf("nosuchprogram.exe a b", kHide),
            (std::pair<int32_t, std::string>{53, "File not found"}));
  EXPECT_EQ(errorOf("\"C:\\Program Files\\none.exe\" x", kHide).first, 53);
  EXPECT_EQ(errorOf("   ", kHide).first, 5);
  // With the program in place, error 5 below can come only from the styles 5 and -1, not from a
  // missing file.
  Install("C:\\WINDOWS\\system32\\echoargs.exe");
  EXPECT_EQ(errorOf("echoargs.exe", 5).first, 5);
  EXPECT_EQ(errorOf("echoargs.exe", -1).first, 5);
}

TEST(Processes, AliveUntilKilled) {
  ScopedTestRoot root;
  fs::path script = ResolvePath("C:\\WINDOWS\\system32\\sleeper.exe");
  // exec replaces the shell with sleep under the same process id, so killing that id leaves no
  // child running.
  std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(script, fs::perms::owner_all);
  int64_t pid = Shell("sleeper.exe", kHide);
  EXPECT_TRUE(ProcessAlive(pid));
  KillProcess(pid);
  // There is no wait in between: the process must count as gone as soon as KillProcess returns.
  EXPECT_FALSE(ProcessAlive(pid));
  // To the system's kill call, -1 means all processes the caller may signal, so it must not be
  // taken for a live one.
  EXPECT_FALSE(ProcessAlive(-1));
}

}  // namespace
}  // namespace plat
