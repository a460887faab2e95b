// The flvx program itself run unattended, as a scheduled job starts it, in the test's root:
// a display that takes the connection and never answers does not hold the run, and a run
// killed at a chosen moment leaves err.log either as it was or as the new log with its date
// line.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "fake_display.h"
#include "main_window_fixture.h"
#include "print/host_process.h"
#include "win/root.h"
#include "win/testing.h"

namespace flvx::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The date line that begins a run's part of err.log.
const std::regex kDateLine(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [ap]m)");

class ProgramRun : public MainWindowTest {
 protected:
  ProgramRun() {
    fs::copy_file(FLVX_PROGRAM, AppHost() / "flvx");
    MakeDatabase();
    // The log is replaced at each run; the project's one entry fails (no library here).
    Sql("insert into projects (Name) values ('Alpha');"
        "insert into options values ('', 'out.pdf', 1, 0, 0);"
        "insert into imagefile (ID, OrderNo, Path) values (1, 0, 'C:\\src\\a.png')");
  }
  // The command that starts the program unattended for project 1 with `display` as its
  // X display ("" for none) and no toolkit platform chosen.
  std::vector<std::string> Command(const std::string& display) const {
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "-u",
                                     "QT_QPA_PLATFORM",
                                     "-u",
                                     "DISPLAY",
                                     "FOLIVEX_ROOT=" + root.path().string()};
    if (display.empty())
      argv.push_back("QT_QPA_PLATFORM=offscreen");
    else
      argv.push_back("DISPLAY=" + display);
    argv.push_back((AppHost() / "flvx").string());
    argv.push_back("projid:1");
    return argv;
  }
  std::vector<std::string> ErrLog() const {
    std::vector<std::string> lines;
    std::ifstream in(AppHost() / "err.log", std::ios::binary);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(0, line.find('\r')));
    return lines;
  }
  // What a killed writer left beside err.log.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(AppHost()))
      if (e.path().filename().string().rfind(".err.log", 0) == 0)
        names.push_back(e.path().filename().string());
    return names;
  }
};

// The display named takes the connection and stays silent (a stopped X server): the run
// goes on without it, past the bound the root sets, and ends by itself with its log.
TEST_F(ProgramRun, ASilentDisplayDoesNotHoldTheRun) {
  plat::SetRootSetting("flvx", "display_wait_ms", std::string("200"));
  for (const bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "a display on 127.0.0.1, by TCP" : "a display on the local socket");
    FakeDisplay silent(tcp, Reply::kNone);
    ASSERT_FALSE(silent.display().empty());
    fs::remove(AppHost() / "err.log");
    // The bound of the wait is the test's safety net only: the run ends long before it.
    const std::optional<int> status = plat::print::detail::RunHost(Command(silent.display()), 5min);
    EXPECT_EQ(status, std::optional<int>(1)) << "ended by itself; its entry failed";
    const std::vector<std::string> log = ErrLog();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::regex_match(log[0], kDateLine)) << log[0];
    EXPECT_EQ(log.back(),
              "No PDF file was built; C:\\Program Files\\Folivex\\out.pdf was left "
              "as it was.");
  }
}

// A run that replaces err.log killed at a chosen moment of its first second: the log is the
// earlier one untouched, or the new one beginning with its date line, never one cut short.
// The next run sweeps what the killed one left beside it.
TEST_F(ProgramRun, AKilledRunLeavesTheOldLogOrTheNewOne) {
  const std::string earlier = "01/04/2004 08:00:00 am\r\nthe earlier run's failure\r\n";
  const fs::path log = AppHost() / "err.log";
  const fs::path buildLock = AppHost() / "flvx.build.lock";
  struct Case {
    const char* name;
    std::function<bool()> moment;
    bool replaced;  // the log must be the new one by then
  };
  const Case cases[] = {
      {"the build lock is taken",
       [&] {
         const int fd = ::open(buildLock.c_str(), O_RDONLY | O_CLOEXEC);
         if (fd < 0) return false;
         const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
         ::close(fd);
         return held;
       },
       false},
      {"err.log is no longer the earlier log", [&] { return plat::FileText(log) != earlier; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(log, std::ios::binary) << earlier;
    const auto child = static_cast<int>(plat::print::detail::SpawnHost(Command("")));
    ASSERT_GT(child, 0);
    ASSERT_FALSE(plat::KillWhen(child, c.moment)) << "the moment came before the run ended";
    const std::string after = plat::FileText(log);
    if (after != earlier || c.replaced) {
      const std::vector<std::string> lines = ErrLog();
      ASSERT_FALSE(lines.empty()) << "err.log is empty";
      EXPECT_TRUE(std::regex_match(lines[0], kDateLine)) << lines[0];
    }
  }
  // A run to its end: its own log, and nothing left beside it.
  EXPECT_EQ(plat::print::detail::RunHost(Command(""), 5min), std::optional<int>(1));
  const std::vector<std::string> lines = ErrLog();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(std::regex_match(lines[0], kDateLine)) << lines[0];
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

}  // namespace
}  // namespace flvx::testing
