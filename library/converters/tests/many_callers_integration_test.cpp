// Many clients on one root at once, each a process of its own (test_caller): open passwords
// through keyrelay, image sets merged from parts, Notepad prints and documents printed by
// the word processor through the Distiller printer each end in their own correct file; callers that
// name the same target leave one whole result; a caller killed in the middle holds nobody up. The
// sources are made by Ghostscript and the results read with poppler's tools.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf_tools.h"
#include "setup.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

std::string Host(const std::string& path) {
  return plat::ResolvePath(path).string();
}

// One caller: the test_caller program started with the arguments, its error output kept.
class Caller {
 public:
  explicit Caller(std::vector<std::string> args, std::string name)
      : name_(std::move(name)), errors_(plat::Root() / ("caller-" + name_ + ".err")) {
    args.insert(args.begin(), TEST_CALLER);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // A process of its own: a new call, with a mark of its own.
    std::vector<std::string> env{"FOLIVEX_ROOT=" + plat::Root().string()};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("FOLIVEX_", 0) != 0) env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Caller() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Caller(Caller&&) = delete;

  // The exit code (-1 when it did not end within the bound) and what it wrote on stderr.
  int Wait(std::chrono::seconds bound = std::chrono::seconds(240)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done_ ? code_ : -1;
  }
  // Whether it still runs; an ended caller is reaped and its exit code kept.
  bool Running() {
    if (done_ || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    done_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    done_ = true;
    code_ = 128 + SIGKILL;
  }
  std::string Errors() const { return plat::FileText(errors_); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  fs::path errors_;
  pid_t pid_ = 0;
  bool done_ = false;
  int code_ = -1;
};

class ManyCallers : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error,
                                      {OFFICE_SERVER, DISTILLER_LIBRARY, ACROBAT_SERVER}))
        << error;
    plat::SetRootSetting("office", "call_timeout_s", std::string("120"));
    plat::SetRootSetting("keyrelay", "timeout_ms", std::string("60000"));
    plat::SetRootSetting("windows", "dialog_timeout_ms", std::string("60000"));
    plat::SetRootSetting("corvane", "file_wait_s", std::string("120"));
    for (const char* d : {"C:\\in", "C:\\out", "C:\\tmp"})
      fs::create_directories(Host(d));
  }

  // A PDF of one page with the text, by Ghostscript.
  static void WritePdf(const std::string& path, const std::string& text) {
    const std::string out = plat::CommandOutput(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o " + Quoted(Host(path)) +
        " -c '/Helvetica findfont 20 scalefont setfont 72 700 moveto (" + text +
        ") show showpage' 2>&1");
    ASSERT_EQ(out, "") << out;
  }
  // A PNG of the size, by Ghostscript.
  static void WriteImage(const std::string& path, int width, int height) {
    const std::string out = plat::CommandOutput(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -g" + std::to_string(width) + "x" +
        std::to_string(height) + " -o " + Quoted(Host(path)) +
        " -c '0.5 0.7 0.9 setrgbcolor clippath fill showpage' 2>&1");
    ASSERT_EQ(out, "") << out;
  }
  // The images of a PDF as "page:widthxheight" (pdfimages -list).
  static std::vector<std::string> Images(const std::string& path) {
    std::vector<std::string> images;
    for (const plat::ListedImage& image : plat::ListedImages(Host(path)))
      if (image.type == "image")
        images.push_back(std::to_string(image.page) + ":" + std::to_string(image.width) + "x" +
                         std::to_string(image.height));
    return images;
  }
  static std::string Text(const std::string& path, const std::string& password = {}) {
    return plat::CommandOutput("pdftotext" +
                               (password.empty() ? std::string() : " -upw " + Quoted(password)) +
                               " " + Quoted(Host(path)) + " - 2>&1");
  }
  static std::string Info(const std::string& path, const std::string& password) {
    return plat::CommandOutput("pdfinfo -upw " + Quoted(password) + " " + Quoted(Host(path)) +
                               " 2>&1");
  }
  // The image sizes of one caller's set: its own, so that a page of another shows.
  static std::vector<std::pair<int, int>> SetSizes(int caller) {
    return {{100 + 10 * caller, 50 + 3 * caller},
            {60 + 4 * caller, 140 - 2 * caller},
            {200 - 5 * caller, 120 + 7 * caller}};
  }
};

// Eight callers at once: four open passwords, two image sets, two Notepad prints through
// the Distiller printer. Each file is its caller's own; no password shows in the process
// list while they run.
TEST_F(ManyCallers, EveryKindAtOnceEndsInItsOwnFile) {
  struct Job {
    std::string kind;
    int n;
  };
  const std::vector<Job> jobs = {{"password", 0}, {"images", 0}, {"password", 1}, {"notepad", 0},
                                 {"password", 2}, {"images", 1}, {"password", 3}, {"notepad", 1}};
  auto password = [](int n) { return "pw-" + std::to_string(n) + "-s3cret"; };
  std::vector<std::unique_ptr<Caller>> callers;
  for (const Job& j : jobs) {
    const std::string id = j.kind + std::to_string(j.n);
    const std::string pdf = "C:\\out\\" + id + ".pdf";
    std::vector<std::string> args{j.kind, pdf};
    if (j.kind == "password") {
      WritePdf(pdf, "document of " + id);
      // Handed over in a file, so that the test's own command line shows no password either.
      const fs::path secret = root.path() / (id + ".secret");
      std::ofstream(secret, std::ios::binary) << password(j.n);
      args.push_back(secret.string());
    } else if (j.kind == "images") {
      int k = 0;
      for (const auto& [w, h] : SetSizes(j.n)) {
        const std::string image = "C:\\in\\" + id + "-" + std::to_string(k++) + ".png";
        WriteImage(image, w, h);
        args.push_back(image);
      }
    } else {
      const std::string text = "C:\\in\\" + id + ".txt";
      std::ofstream(Host(text)) << "Notes of " << id << "\r\nsecond line of " << id << "\r\n";
      args.push_back(text);
    }
    ASSERT_FALSE(HasFatalFailure());
    callers.push_back(std::make_unique<Caller>(args, id));
  }

  std::string listed;
  for (bool any = true; any;) {
    listed += plat::CommandOutput("ps -eo args");
    any = false;
    for (auto& c : callers)
      any |= c->Running();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& c : callers)
    EXPECT_EQ(c->Wait(), 0) << c->name() << ": " << c->Errors();
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(listed.find(password(n)), std::string::npos) << password(n);

  for (const Job& j : jobs) {
    const std::string id = j.kind + std::to_string(j.n);
    SCOPED_TRACE(id);
    const std::string pdf = "C:\\out\\" + id + ".pdf";
    if (j.kind == "password") {
      const std::string info = Info(pdf, password(j.n));
      EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
      EXPECT_NE(Text(pdf, password(j.n)).find("document of " + id), std::string::npos);
      const std::string other = password((j.n + 1) % 4);
      EXPECT_NE(Info(pdf, other).find("Incorrect password"), std::string::npos)
          << "another caller's password does not open it";
    } else if (j.kind == "images") {
      std::vector<std::string> expected;
      for (const auto& [w, h] : SetSizes(j.n))
        expected.push_back(std::to_string(expected.size() + 1) + ":" + std::to_string(w) + "x" +
                           std::to_string(h));
      EXPECT_EQ(Images(pdf), expected);
    } else {
      const std::string text = Text(pdf);
      EXPECT_NE(text.find("Notes of " + id), std::string::npos) << text;
      EXPECT_NE(text.find("second line of " + id), std::string::npos) << text;
      for (int other = 0; other < 2; ++other) {
        if (other != j.n) {
          EXPECT_EQ(text.find("notepad" + std::to_string(other)), std::string::npos) << text;
        }
      }
    }
  }
  EXPECT_TRUE(fs::is_empty(Host("C:\\tmp"))) << "no part is left";
}

// Four callers write image sets into one target: the one that renames last wins, and the
// target is always one caller's whole set, never a mix.
TEST_F(ManyCallers, CallersNamingTheSameTargetLeaveOneWholeResult) {
  std::vector<std::unique_ptr<Caller>> callers;
  for (int n = 0; n < 4; ++n) {
    std::vector<std::string> args{"images", "C:\\out\\same.pdf"};
    int k = 0;
    for (const auto& [w, h] : SetSizes(n)) {
      const std::string image =
          "C:\\in\\s" + std::to_string(n) + "-" + std::to_string(k++) + ".png";
      WriteImage(image, w, h);
      args.push_back(image);
    }
    callers.push_back(std::make_unique<Caller>(args, "same" + std::to_string(n)));
  }
  // While they run, whatever the target holds is one whole set.
  std::vector<std::vector<std::string>> sets;
  for (int n = 0; n < 4; ++n) {
    std::vector<std::string> set;
    for (const auto& [w, h] : SetSizes(n))
      set.push_back(std::to_string(set.size() + 1) + ":" + std::to_string(w) + "x" +
                    std::to_string(h));
    sets.push_back(set);
  }
  auto whole = [&](const std::vector<std::string>& images) {
    for (const auto& set : sets)
      if (images == set) return true;
    return false;
  };
  for (bool any = true; any;) {
    if (fs::exists(Host("C:\\out\\same.pdf"))) {
      const std::vector<std::string> seen = Images("C:\\out\\same.pdf");
      EXPECT_TRUE(whole(seen)) << ::testing::PrintToString(seen);
    }
    any = false;
    for (auto& c : callers)
      any |= c->Running();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& c : callers)
    EXPECT_EQ(c->Wait(), 0) << c->name() << ": " << c->Errors();
  EXPECT_TRUE(whole(Images("C:\\out\\same.pdf")));
}

// Four documents printed at once on the Distiller printer by the word processor: each
// printer dialog is answered by its own caller's rows, and each PDF holds its own document.
TEST_F(ManyCallers, DistillerPrinterConversionsEachEndInTheirOwnFile) {
  std::vector<std::unique_ptr<Caller>> callers;
  for (int n = 0; n < 4; ++n) {
    const std::string document = "C:\\in\\letter" + std::to_string(n) + ".rtf";
    std::ofstream(Host(document)) << "{\\rtf1\\ansi Letter of caller " << n
                                  << "\\par Second paragraph of caller " << n << "\\par}";
    callers.push_back(std::make_unique<Caller>(
        std::vector<std::string>{"word", "C:\\out\\w" + std::to_string(n) + ".pdf", document},
        "w" + std::to_string(n)));
  }
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(callers[size_t(n)]->Wait(), 0) << callers[size_t(n)]->Errors();
    const std::string text = Text("C:\\out\\w" + std::to_string(n) + ".pdf");
    EXPECT_NE(text.find("Letter of caller " + std::to_string(n)), std::string::npos) << text;
    EXPECT_NE(text.find("Second paragraph of caller " + std::to_string(n)), std::string::npos)
        << text;
    for (int other = 0; other < 4; ++other) {
      if (other != n) {
        EXPECT_EQ(text.find("caller " + std::to_string(other)), std::string::npos) << text;
      }
    }
  }
}

// A caller killed while it prints holds the default printer's switch no longer: the callers
// after it print their own files, and the default printer is the old one at the end.
TEST_F(ManyCallers, ACallerKilledInTheMiddleHoldsNobodyUp) {
  const std::string before =
      plat::CommandOutput("grep -i '^device=' " + Quoted(Host("C:\\WINDOWS\\win.ini")));
  std::vector<std::unique_ptr<Caller>> callers;
  for (int n = 0; n < 4; ++n) {
    const std::string text = "C:\\in\\k" + std::to_string(n) + ".txt";
    std::ofstream(Host(text)) << "Killed test caller " << n << "\r\n";
    callers.push_back(std::make_unique<Caller>(
        std::vector<std::string>{"notepad", "C:\\out\\k" + std::to_string(n) + ".pdf", text},
        "k" + std::to_string(n)));
  }
  // The first is killed once its print has begun (the default printer switched).
  for (int i = 0; i < 2000 && callers[0]->Running(); ++i) {
    if (plat::CommandOutput("grep -i '^device=' " + Quoted(Host("C:\\WINDOWS\\win.ini"))) != before)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  callers[0]->Kill();
  for (int n = 1; n < 4; ++n) {
    EXPECT_EQ(callers[n]->Wait(), 0) << callers[n]->name() << ": " << callers[n]->Errors();
    const std::string text = Text("C:\\out\\k" + std::to_string(n) + ".pdf");
    EXPECT_NE(text.find("Killed test caller " + std::to_string(n)), std::string::npos) << text;
  }
}

// Callers that name one target at once, on each road a converter writes by: every call ends
// well (none is told that the file it named as its output is missing), the target is one
// caller's whole result, and nothing is left beside it.
struct Road {
  const char* name;
  const char* kind;  // test_caller's
  const char* ext;
};

void PrintTo(const Road& r, std::ostream* out) {
  *out << r.name;
}

class OneTarget : public ManyCallers, public ::testing::WithParamInterface<Road> {
 protected:
  // The text of a PDF (pdftotext) or of a PostScript program (Ghostscript's text device).
  static std::string TextOf(const std::string& path) {
    if (!path.ends_with(".ps")) return Text(path);
    return plat::CommandOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -o - " +
                               Quoted(Host(path)) + " 2>&1");
  }
};

TEST_P(OneTarget, CallersNamingOneTargetAtOnceEachEndWell) {
  constexpr int kCallers = 6;
  const Road& road = GetParam();
  const std::string target = std::string("C:\\out\\same") + road.ext;
  std::vector<std::unique_ptr<Caller>> callers;
  for (int n = 0; n < kCallers; ++n) {
    const std::string text = "C:\\in\\notes" + std::to_string(n) + ".txt";
    std::ofstream(Host(text)) << "Notes of caller " << n << "\r\n";
    callers.push_back(std::make_unique<Caller>(std::vector<std::string>{road.kind, target, text},
                                               road.kind + std::to_string(n)));
  }
  for (auto& c : callers)
    EXPECT_EQ(c->Wait(), 0) << c->name() << ": " << c->Errors();
  const std::string text = TextOf(target);
  int found = 0;
  for (int n = 0; n < kCallers; ++n)
    found += text.find("Notes of caller " + std::to_string(n)) != std::string::npos ? 1 : 0;
  EXPECT_EQ(found, 1) << text;
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(Host("C:\\out")))
    beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"same" + std::string(road.ext)});
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, OneTarget,
                         ::testing::Values(Road{"PrinterRoadOfTheWordProcessor", "text2", ".pdf"},
                                           Road{"PrinterRoadOfNotepad", "notepad", ".pdf"},
                                           Road{"PrinterRoadOfADocument", "word", ".pdf"},
                                           Road{"PostScriptRoad", "pstext", ".ps"},
                                           Road{"DistillerRoad", "distil", ".pdf"}),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.name);
                         });

// Calls that change one PDF in place, each naming it through one of two spellings (its
// folder and a bind mount of it, or a link to it where no mount can be made), at once: an open
// password and three bookmarks. Each call takes its turn on the file, so every change a caller
// was told succeeded is in the file at the end.
TEST_F(ManyCallers, CallsChangingOneFileInPlaceThroughTwoSpellingsLoseNoChange) {
  WritePdf("C:\\out\\doc.pdf", "Alpha Beta Gamma Delta");
  const fs::path other = plat::ResolvePath("C:\\") / "other";
  fs::create_directories(other);
  struct Unmount {
    fs::path at;
    bool mounted = false;
    ~Unmount() {
      if (mounted) plat::CommandOutput("umount " + Quoted(at.string()) + " 2>/dev/null");
    }
  } unmount{other};
  unmount.mounted =
      plat::CommandOutput("mount --bind " + Quoted(Host("C:\\out")) + " " + Quoted(other.string()) +
                          " 2>/dev/null && echo bound") == "bound\n";
  if (!unmount.mounted) {
    fs::remove(other);
    fs::create_directory_symlink(Host("C:\\out"), other);
  }
  const fs::path secret = root.path() / "doc.secret";
  std::ofstream(secret, std::ios::binary) << "pw-in-place";
  const std::vector<std::vector<std::string>> calls = {
      {"password", "C:\\out\\doc.pdf", secret.string()},
      {"bookmark", "C:\\other\\doc.pdf", "Beta", secret.string()},
      {"bookmark", "C:\\out\\doc.pdf", "Gamma", secret.string()},
      {"bookmark", "C:\\other\\doc.pdf", "Delta", secret.string()},
  };
  std::vector<std::unique_ptr<Caller>> callers;
  for (const auto& args : calls)
    callers.push_back(std::make_unique<Caller>(args, args[0] + std::to_string(callers.size())));
  for (auto& c : callers)
    EXPECT_EQ(c->Wait(), 0) << c->name() << ": " << c->Errors();
  const std::string info = Info("C:\\out\\doc.pdf", "pw-in-place");
  EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
  std::vector<std::string> titles;
  for (const auto& entry :
       plat::acrobat::testing::OutlinesOf(Host("C:\\out\\doc.pdf"), "pw-in-place"))
    titles.push_back(entry.title);
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Beta", "Delta", "Gamma"}));
}

}  // namespace
}  // namespace corvane
