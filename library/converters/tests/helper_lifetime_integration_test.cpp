// The helpers the library starts (Notepad, the spooler program, keyrelay, Ghostscript, the
// office, Chromium) never hold their caller and never outlive it. A client program
// (corvane-library-client) runs one call in a root made by setup; the test watches the
// processes that carry the root in their environment (the client passes it to everything it
// starts).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "automation/class_registry.h"
#include "http_server.h"
#include "office_fixtures.h"
#include "setup.h"
#include "win/helpers.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace fx = office_fixtures;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Every live process of this user whose environment holds `entry`.
std::vector<pid_t> ProcessesWith(const std::string& entry) {
  std::vector<pid_t> out;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (plat::detail::ProcessStartTicks(pid) == 0) continue;
    std::ifstream in(e.path() / "environ", std::ios::binary);
    std::string item;
    while (std::getline(in, item, '\0')) {
      if (item == entry) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

std::string CommandLines(const std::vector<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids)
    text += "\n  " + std::to_string(pid) + ": " + plat::detail::ProcessCommandLine(pid);
  return text;
}

class HelperLifetime : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  fs::path tmp;  // the clients' TMPDIR
  std::string marker;
  std::unique_ptr<browser::testing::HttpServer> server;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error,
                                      {OFFICE_SERVER, DISTILLER_LIBRARY, ACROBAT_SERVER}))
        << error;
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(CORVANE_LIBRARY, false, &message), plat::kSOk) << message;
    plat::SetRootSetting("keyrelay", "timeout_ms", std::string("20000"));
    plat::SetRootSetting("windows", "dialog_timeout_ms", std::string("20000"));
    plat::SetRootSetting("corvane", "file_wait_s", std::string("120"));
    plat::SetRootSetting("office", "call_timeout_s", std::string("120"));
    plat::SetRootSetting("office", "memory_mb", std::string("0"));
    plat::SetRootSetting("distiller", "timeout_s", std::string("120"));
    plat::SetRootSetting("browser", "timeout_s", std::string("120"));
    for (const char* d : {"C:\\in", "C:\\out", "C:\\tmp", "C:\\docs"})
      fs::create_directories(Host(d));
    // In /tmp, whatever TMPDIR says: Chromium's sockets live below it, and their paths are
    // short.
    std::string pattern = "/tmp/flvx-t-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    tmp = pattern;
    marker = "FOLIVEX_ROOT=" + root.path().string();
    fs::create_directories(root.path() / "site");
    std::ofstream(root.path() / "site" / "report.html") << browser::testing::TwoPageHtml();
    std::ofstream(root.path() / "site" / "loop.html")
        << "<html><body><p>x</p><script>for(;;){}</script></body></html>";
    server = std::make_unique<browser::testing::HttpServer>(root.path() / "site");
    ASSERT_TRUE(server->ok()) << server->error();
  }

  void TearDown() override {
    server.reset();
    std::error_code ec;
    if (!tmp.empty()) fs::remove_all(tmp, ec);
  }

  static std::string Host(const std::string& path) { return plat::ResolvePath(path).string(); }

  // Starts the client with `args`; its standard output and error go into a pipe whose reading
  // end is returned in `out` (-1: to /dev/null).
  pid_t StartClient(const std::vector<std::string>& args, int* out) {
    std::vector<std::string> argv{CLIENT_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv)
      argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("FOLIVEX_ROOT=") || v.starts_with("TMPDIR=")) continue;
      env.emplace_back(v);
    }
    env.push_back(marker);
    env.push_back("TMPDIR=" + tmp.string());
    std::vector<char*> envp;
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (out) {
      EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
      posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
      ::close(fds[1]);
      *out = fds[0];
    }
    return pid;
  }

  // Runs the client to its end; what it wrote ("" when it did not end within `bound`).
  std::string RunClient(const std::vector<std::string>& args, seconds bound) {
    int out = -1;
    const pid_t pid = StartClient(args, &out);
    const auto end = Clock::now() + bound;
    std::string text;
    while (Clock::now() < end) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(out);
    ::kill(pid, SIGKILL);  // nothing when it has ended
    ::waitpid(pid, nullptr, 0);
    return text;
  }

  // Polls until no process of the root is left; what is left after `bound`.
  std::vector<pid_t> LeftAfter(seconds bound) {
    const auto end = Clock::now() + bound;
    std::vector<pid_t> left = ProcessesWith(marker);
    while (!left.empty() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left = ProcessesWith(marker);
    }
    return left;
  }

  // The entries of `folder` whose name starts with `prefix`.
  static std::vector<std::string> Named(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(prefix)) out.push_back(name);
    }
    return out;
  }
  // What process `pid` left under `prefix`: named with its bare id or its owner tag
  // ("<pid>-..." or "<pid>.<start>-...").
  static std::vector<std::string> LeftBy(const fs::path& folder, const std::string& prefix,
                                         pid_t pid) {
    std::vector<std::string> out = Named(folder, prefix + std::to_string(pid) + "-");
    for (std::string& name : Named(folder, prefix + std::to_string(pid) + "."))
      out.push_back(std::move(name));
    return out;
  }
};

// A caller that reads the call's output through a pipe gets its end as soon as the call
// ends: no helper keeps the pipe open, though the Distiller printer's viewer window and a
// keyrelay row for a dialog that never came would wait far longer (20 s and 600 s here).
TEST_F(HelperLifetime, ACallWhoseOutputIsAPipeEndsWithItsWork) {
  {
    std::ofstream out(Host("C:\\in\\notes.txt"), std::ios::binary);
    for (int i = 1; i <= 70; ++i)
      out << "Line " << i << " of the notes\r\n";
  }
  fx::MakeDocx(Host("C:\\docs\\doc.docx"), {.pages = 2});
  struct Case {
    const char* name;
    std::vector<std::string> call;
    std::string pdf;
    int pages;
    std::string text;
  } cases[] = {
      {"a Notepad print",
       {"CreatePDFfromTextFile3", "C:\\out\\notes.pdf", "C:\\in\\notes.txt"},
       "C:\\out\\notes.pdf",
       2,
       "Line 70 of the notes"},
      {"a document through the Distiller printer, its viewer left open",
       {"CreatePDFfromWord2", "C:\\out\\doc.pdf", "C:\\docs\\doc.docx"},
       "C:\\out\\doc.pdf",
       2,
       "PAGEMARK-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int out = -1;
    const pid_t pid = StartClient(c.call, &out);
    ASSERT_GT(pid, 0);
    std::string text;
    int status = 0;
    bool ended = false;
    Clock::time_point endedAt{};
    Clock::time_point eofAt{};
    const auto giveUp = Clock::now() + seconds(300);
    while (Clock::now() < giveUp) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[512];
        const ssize_t n = ::read(out, buf, sizeof buf);
        if (n == 0) {
          eofAt = Clock::now();
          break;
        }
        if (n > 0) text.append(buf, static_cast<size_t>(n));
      }
      if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        endedAt = Clock::now();
      }
    }
    ::close(out);
    if (!ended) {
      ::waitpid(pid, &status, 0);
      endedAt = Clock::now();
    }
    ASSERT_NE(eofAt, Clock::time_point{}) << "the output never ended: " << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text, "done\n");
    // The pipe ended with the client (or before it), not with a helper's bound.
    EXPECT_LT(eofAt - endedAt, seconds(20));
    const std::string pdf = Host(c.pdf);
    EXPECT_NE(plat::CommandOutput("pdfinfo '" + pdf + "'")
                  .find("Pages:           " + std::to_string(c.pages)),
              std::string::npos);
    EXPECT_NE(plat::CommandOutput("pdftotext '" + pdf + "' -").find(c.text), std::string::npos);
    // Whatever served the call (the viewer's spooler program too) ends with the client.
    const std::vector<pid_t> left = LeftAfter(seconds(10));
    EXPECT_TRUE(left.empty()) << CommandLines(left);
  }
}

// A client killed in the middle of a call takes its helpers and the engines with it; what the
// engines leave behind (their private folders, the office's profiles and pipes, the record of
// their groups) goes with the next call of the same kind.
TEST_F(HelperLifetime, AKilledClientLeavesNoProcessAndTheNextCallSweeps) {
  std::ofstream(Host("C:\\in\\loop.ps")) << "%!PS\n{ 1 pop } loop\n";
  std::ofstream(Host("C:\\in\\small.ps"))
      << "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (small) show showpage\n";
  fx::MakeDocx(Host("C:\\docs\\bomb.docx"), {.bombParagraphs = 3000000});
  fx::MakeDocx(Host("C:\\docs\\small.docx"), {.pages = 1});
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* name;
    std::vector<std::string> call;       // killed while its engine works
    std::string engine;                  // in the engine's command line
    std::vector<std::string> next;       // the next call of the kind, which succeeds
    std::vector<std::string> leftovers;  // what a killed client leaves in TMPDIR
  } cases[] = {
      {"web capture",
       {"CreatePDFfromWebPage", server->Url("loop.html"), "C:\\out\\web.pdf"},
       "chrom",
       {"CreatePDFfromWebPage", server->Url("report.html"), "C:\\out\\web.pdf"},
       {"flvx-web-", "flvx-capture-"}},
      {"distil",
       {"CreatePDFfromPS", "C:\\out\\loop.pdf", "C:\\in\\loop.ps"},
       "gs",
       {"CreatePDFfromPS", "C:\\out\\small.pdf", "C:\\in\\small.ps"},
       {"folivex-distil-"}},
      {"office conversion",
       {"CreatePDFfromWord2", "C:\\out\\bomb.pdf", "C:\\docs\\bomb.docx"},
       "soffice.bin",
       {"CreatePDFfromWord2", "C:\\out\\small.pdf", "C:\\docs\\small.docx"},
       {"folivex-office-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = StartClient(c.call, nullptr);
    ASSERT_GT(pid, 0);
    // Wait (bounded) until the engine works for the call.
    bool working = false;
    const auto end = Clock::now() + seconds(120);
    while (!working && Clock::now() < end) {
      for (pid_t p : ProcessesWith(marker)) {
        const std::string args = plat::detail::ProcessCommandLine(p);
        if (args.find(c.engine) != std::string::npos &&
            (c.engine != "soffice.bin" || args.find("--accept") != std::string::npos))
          working = true;
      }
      if (!working) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(working) << "the engine did not start";
    // Give the engine a moment inside the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const std::vector<pid_t> left = LeftAfter(seconds(10));
    EXPECT_TRUE(left.empty()) << "left after the client was killed:" << CommandLines(left);

    for (const std::string& prefix : c.leftovers)
      EXPECT_FALSE(LeftBy(tmp, prefix, pid).empty()) << prefix;
    EXPECT_EQ(RunClient(c.next, seconds(180)), "done\n");
    for (const std::string& prefix : c.leftovers)
      EXPECT_TRUE(LeftBy(tmp, prefix, pid).empty()) << prefix;
    if (c.engine == "soffice.bin") {
      EXPECT_TRUE(
          Named("/tmp", "OSL_PIPE_" + uid + "_folivex-" + std::to_string(pid) + "-").empty());
    }
    // The groups of the killed client are no longer recorded.
    for (const std::string& record : Named(root.path() / "helpers", "")) {
      EXPECT_NE(
          plat::FileText(root.path() / "helpers" / record).rfind(std::to_string(pid) + " ", 0), 0u)
          << record;
    }
    EXPECT_TRUE(LeftAfter(seconds(10)).empty());
  }
}

}  // namespace
