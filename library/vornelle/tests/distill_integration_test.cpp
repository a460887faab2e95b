// Distilling end to end: the library creates the Distiller stand-in through the class
// registry, and real Ghostscript makes the PDF.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "apps/distiller/testing/postscript_fixture.h"
#include "automation/class_registry.h"
#include "automation/events.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Calls as a client makes them, through the interface with its defaults.
using plat::distiller::testing::WritePostScript;
using testing::Client;

int PdfPages(const std::string& pdf) {
  std::string info =
      plat::CommandOutput("pdfinfo '" + plat::ResolvePath(pdf).string() + "' 2>/dev/null");
  auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The page labels in page order, from the PDF's text.
std::vector<std::string> PageLabels(const std::string& pdf) {
  std::string text =
      plat::CommandOutput("pdftotext '" + plat::ResolvePath(pdf).string() + "' - 2>/dev/null");
  std::vector<std::string> labels;
  for (size_t at = 0; (at = text.find("Label", at)) != std::string::npos; at += 5) {
    size_t end = text.find('\n', at);
    labels.push_back(text.substr(at, end - at));
  }
  return labels;
}

class DistillingOnGhostscript : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::vector<std::string> events;

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(DISTILLER_LIBRARY, false, &message), plat::kSOk)
        << message;
    fs::create_directories(plat::ResolvePath("C:\\in (1)"));
    fs::create_directories(plat::ResolvePath("C:\\out"));
  }
  void Listen(Vornelle& v) {
    v.Events()->Advise(
        std::make_shared<plat::FunctionSink>([this](const std::string& name, plat::Args& args) {
          if (name == "LogMessage") return;
          std::string text = name;
          for (auto& a : args)
            text += " " + a.value().ToString();
          events.push_back(text);
        }));
  }
};

TEST_F(DistillingOnGhostscript, PostScriptBecomesThePdfWithEventsInOrder) {
  WritePostScript(plat::ResolvePath("C:\\in (1)\\four.ps"), {.pages = 4, .totalAtEnd = true});
  Vornelle v;
  Listen(v);
  Client(v).CreatePDFfromPS("C:\\out\\four.pdf", "C:\\in (1)\\four.ps");
  EXPECT_EQ(PdfPages("C:\\out\\four.pdf"), 4);
  const std::string paths = " C:\\in (1)\\four.ps C:\\out\\four.pdf";
  EXPECT_EQ(events, (std::vector<std::string>{"JobStart" + paths, "PageNumber 1", "PageNumber 2",
                                              "PageNumber 3", "PageNumber 4", "PercentDone 100",
                                              "JobDone" + paths}));
}

// The peak resident memory of this process (VmHWM), in bytes; `reset` starts it again from the
// memory in use now.
int64_t PeakMemory(bool reset = false) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  const std::string status = plat::FileText("/proc/self/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + 6) * 1024;
}

// The PostScript is read as a stream before Ghostscript starts, whatever its size: a file of
// 200 MB (two pages, then a long run of comments, as a printer driver's embedded data, and the
// name RunFile) and a run file calling it leave this process's peak memory far below the
// file's size.
TEST_F(DistillingOnGhostscript, ALargePostScriptFileIsReadInBoundedMemory) {
  const fs::path big = plat::ResolvePath("C:\\in (1)\\big.ps");
  {
    std::ofstream out(big, std::ios::binary);
    out << plat::distiller::testing::MultiPagePostScript({.pages = 2});
    // The name RunFile in it: every line is looked at, a line of 4 MB too.
    out << "% RunFile is named here\n%" << std::string(4 << 20, 'y') << "\n";
    std::string line = "%" + std::string(1022, 'x') + "\n";
    for (int i = 0; i < 200 * 1024; ++i)
      out << line;
  }
  ASSERT_GE(fs::file_size(big), 200u << 20);
  Vornelle v;
  const int64_t before = PeakMemory(true);
  ASSERT_GT(before, 0) << "no VmHWM in /proc/self/status";
  Client(v).CreatePDFfromPS("C:\\out\\big.pdf", "C:\\in (1)\\big.ps");
  EXPECT_EQ(PdfPages("C:\\out\\big.pdf"), 2);
  plat::Variant list(
      plat::VArray(0, std::vector<plat::Variant>{plat::Variant("C:\\in (1)\\big.ps")}));
  Client(v).CreatePDFfromMultiPS("C:\\out\\run.pdf", list);
  EXPECT_EQ(PdfPages("C:\\out\\run.pdf"), 2);
  EXPECT_LT(PeakMemory() - before, int64_t(32) << 20) << "bytes above the memory in use before";
  fs::remove(big);
}

// File names are bytes: a name that is not UTF-8 (Latin-1 here, as an older program wrote it),
// or a host name holding what platform names may not, is distilled as any other, alone and
// through a run file, and named as given.
TEST_F(DistillingOnGhostscript, AFileNameThatIsNotUtf8IsDistilled) {
  const std::string name = "C:\\in (1)\\caf\xE9 \xFC.ps";
  WritePostScript(plat::ResolvePath(name), {.pages = 3});
  Vornelle v;
  Listen(v);
  Client(v).CreatePDFfromPS("C:\\out\\caf\xE9.pdf", name);
  EXPECT_EQ(PdfPages("C:\\out\\caf\xE9.pdf"), 3);
  EXPECT_EQ(events.front(), "JobStart " + name + " C:\\out\\caf\xE9.pdf");
  plat::Variant list(plat::VArray(0, std::vector<plat::Variant>{plat::Variant(name)}));
  // A host name that no platform name may hold, by its host path.
  const fs::path host = root.path() / "a|b \"c\" <d>.ps";
  WritePostScript(host, {.pages = 2});
  Client(v).CreatePDFfromPS("C:\\out\\host.pdf", host.string());
  EXPECT_EQ(PdfPages("C:\\out\\host.pdf"), 2);
  // Into a folder of such a name.
  fs::create_directories(plat::ResolvePath("C:\\out\\d\xE9j\xE0"));
  Client(v).CreatePDFfromMultiPS("C:\\out\\d\xE9j\xE0\\run \xE9.pdf", list);
  EXPECT_EQ(PdfPages("C:\\out\\d\xE9j\xE0\\run \xE9.pdf"), 3);
}

TEST_F(DistillingOnGhostscript, MultiPSJoinsTheExistingInputsInOrder) {
  WritePostScript(plat::ResolvePath("C:\\in (1)\\a (first).ps"), {.pages = 2, .label = "LabelA"});
  WritePostScript(plat::ResolvePath("C:\\in (1)\\c) third.ps"), {.pages = 3, .label = "LabelC"});
  Vornelle v;
  Listen(v);
  plat::Variant list = plat::VArray(
      0, {plat::Variant("C:\\in (1)\\a (first).ps"), plat::Variant("C:\\in (1)\\b missing.ps"),
          plat::Variant("C:\\in (1)\\c) third.ps")});
  Client(v).CreatePDFfromMultiPS("C:\\out\\all.pdf", list);
  EXPECT_EQ(PageLabels("C:\\out\\all.pdf"),
            (std::vector<std::string>{"LabelA 1", "LabelA 2", "LabelC 1", "LabelC 2", "LabelC 3"}));
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\out\\all.ps")));
  EXPECT_EQ(events.back(), "JobDone C:\\out\\all.ps C:\\out\\all.pdf");
}

// Whether `folder` holds a hidden file a job left (a partial PDF, a save aside).
bool HoldsHiddenLeftovers(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".flvx-")) return true;
  return false;
}

// qpdf's own verdict on a file: its check passes.
bool QpdfChecks(const fs::path& pdf) {
  return plat::CommandOutput("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1; echo $?") ==
         "0\n";
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  return plat::CommandOutput("cmp -s '" + a.string() + "' '" + b.string() + "'; echo $?") == "0\n";
}

// The earlier target of every case, made by Ghostscript itself rather than by our code.
void WriteEarlierTarget(const fs::path& target, const fs::path& keep) {
  const fs::path ps = keep.parent_path() / "earlier.ps";
  plat::distiller::testing::WritePostScript(ps, {.pages = 2, .label = "Earlier"});
  plat::CommandOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" + keep.string() +
                      "' '" + ps.string() + "' </dev/null >/dev/null 2>&1");
  fs::copy_file(keep, target, fs::copy_options::overwrite_existing);
}

// A job that fails raises the library's error naming the file and why; JobFail still reaches
// a client that listens. The earlier target is left byte for byte, nothing hidden stays
// beside it, and the next call distils as ever.
TEST_F(DistillingOnGhostscript, FailedJobsRaiseNamingTheFileAndKeepTheEarlierTarget) {
  const fs::path in = plat::ResolvePath("C:\\in (1)");
  std::ofstream(in / "junk.ps") << "this is ) no { PostScript\n";
  std::ofstream(in / "broken.ps") << "%!PS\n/Helvetica findfont 12 scalefont setfont\n"
                                  << "72 72 moveto (half) show\nnoSuchOperator\nshowpage\n";
  std::ofstream(in / "loop.ps") << "%!PS\n{ 1 pop } loop\n";
  std::ofstream(in / "picture.ps", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 33);
  WritePostScript(in / "good.ps", {.pages = 2, .label = "LabelGood"});
  WritePostScript(in / "other.ps", {.pages = 1, .label = "Other"});

  struct Case {
    const char* name;
    std::vector<std::string> inputs;  // one: CreatePDFfromPS; more: CreatePDFfromMultiPS
    std::string jobOptions;
    std::string target;
    std::vector<std::string> described;  // what the error's description must say
    // The job's time bound ("" for the usual one): only the endless loops meet one, so that
    // no job that ends is ever cut short by a slow machine.
    std::string bound = "";
  };
  const std::string target = "C:\\out\\kept.pdf";
  const Case cases[] = {
      {"input that is not PostScript",
       {"C:\\in (1)\\junk.ps"},
       "",
       target,
       {"C:\\in (1)\\junk.ps", target, "the PostScript program has an error (/"}},
      {"a PostScript error",
       {"C:\\in (1)\\broken.ps"},
       "",
       target,
       {"C:\\in (1)\\broken.ps",
        "the PostScript program has an error (/undefined in noSuchOperator)"}},
      {"a missing job options file",
       {"C:\\in (1)\\good.ps"},
       "C:\\in (1)\\none.joboptions",
       target,
       {"Job options file not found: C:\\in (1)\\none.joboptions"}},
      {"a missing target folder",
       {"C:\\in (1)\\good.ps"},
       "",
       "C:\\no folder\\new.pdf",
       {"C:\\no folder\\new.pdf", "does not exist"}},
      {"a PNG among PostScript files",
       {"C:\\in (1)\\good.ps", "C:\\in (1)\\picture.ps", "C:\\in (1)\\other.ps"},
       "",
       target,
       {"from C:\\in (1)\\picture.ps:", "the PostScript program has an error (/"}},
      {"an endless loop stopped by the bound",
       {"C:\\in (1)\\loop.ps"},
       "",
       target,
       {"C:\\in (1)\\loop.ps", "longer than 3 s"},
       "3"},
      {"an endless loop among others",
       {"C:\\in (1)\\good.ps", "C:\\in (1)\\loop.ps"},
       "",
       target,
       {"from C:\\in (1)\\loop.ps:", "longer than 3 s"},
       "3"},
  };
  const fs::path out = plat::ResolvePath("C:\\out");
  {
    // A late-bound caller without an event sink learns of the failure all the same.
    Vornelle v;
    plat::Args args = {plat::Variant("C:\\out\\late.pdf"), plat::Variant("C:\\in (1)\\junk.ps")};
    std::string description;
    try {
      v.Invoke("CreatePDFfromPS", plat::CallKind::Method, args);
    } catch (const plat::AutomationError& e) {
      description = e.description();
    }
    EXPECT_TRUE(description.starts_with(
        "Unable to create the PDF file C:\\out\\late.pdf from C:\\in (1)\\junk.ps: "))
        << description;
    EXPECT_FALSE(fs::exists(out / "late.pdf"));
  }
  const fs::path keep = plat::Root() / "earlier.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteEarlierTarget(out / "kept.pdf", keep);
    plat::SetRootSetting("distiller", "timeout_s", c.bound);
    events.clear();
    Vornelle v;
    Listen(v);
    std::string description;
    int32_t number = 0;
    try {
      if (c.inputs.size() == 1) {
        Client(v).CreatePDFfromPS(c.target, c.inputs[0], "", false, false, c.jobOptions);
      } else {
        std::vector<plat::Variant> list(c.inputs.begin(), c.inputs.end());
        Client(v).CreatePDFfromMultiPS(c.target, plat::Variant(plat::VArray(0, list)), "", false,
                                       false, c.jobOptions);
      }
    } catch (const plat::AutomationError& e) {
      number = e.number();
      description = e.description();
      EXPECT_EQ(e.source(), "Corvane");
    }
    EXPECT_EQ(number, kLibraryError);
    for (const std::string& part : c.described)
      EXPECT_NE(description.find(part), std::string::npos) << description << "\nlacks " << part;
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().starts_with("JobFail ")) << events.back();
    EXPECT_TRUE(SameBytes(out / "kept.pdf", keep));
    EXPECT_TRUE(QpdfChecks(out / "kept.pdf"));
    EXPECT_FALSE(HoldsHiddenLeftovers(out));
    EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\no folder")));
    EXPECT_FALSE(fs::exists(out / "kept.ps"));  // no run file stays

    // The engine is healthy for the next call.
    plat::SetRootSetting("distiller", "timeout_s", "");
    Client(v).CreatePDFfromPS(target, "C:\\in (1)\\good.ps");
    EXPECT_EQ(PageLabels(target), (std::vector<std::string>{"LabelGood 1", "LabelGood 2"}));
  }
}

// The passwords a job-options file sets encrypt what the Distiller writes (with its
// permissions), and the result is judged by opening it with them. No password reaches a
// command line, which every local user reads in /proc, while the job runs: a Ghostscript put
// first on PATH waits, before it runs the real one, until a poll of every process's command
// line has seen it started.
TEST_F(DistillingOnGhostscript, JobPasswordsEncryptTheResultAndReachNoCommandLine) {
  plat::RegWriteString(plat::kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion",
                       "", "6.0");
  const fs::path in = plat::ResolvePath("C:\\in (1)");
  WritePostScript(in / "secret.ps", {.pages = 2, .label = "Secret"});
  const std::string owner = "Owner-Secret-91", user = "User-Secret-37";
  // Nothing allowed but what the handler keeps (-3904: printing, changing and copying off).
  std::ofstream(in / "secure.joboptions")
      << "<< /CompatibilityLevel 1.4 /OwnerPassword (" << owner << ") /UserPassword (" << user
      << ") /Permissions -3904 >> setdistillerparams\n";
  const fs::path bin = plat::Root() / "bin", started = plat::Root() / "started",
                 seen = plat::Root() / "seen";
  fs::create_directories(bin);
  std::ofstream(bin / "gs") << "#!/bin/sh\n: > '" << started.string() << "'\n"
                            << "i=0; while [ ! -e '" << seen.string()
                            << "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                            << "exec " << plat::CommandOutput("command -v gs | tr -d '\\n'")
                            << " \"$@\"\n";
  fs::permissions(bin / "gs", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  struct RestorePath {
    std::string path;
    ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
  } restore{path};

  std::atomic<bool> done = false;
  std::set<std::string> leaks;
  int polls = 0;
  std::thread poll([&] {
    while (!done) {
      const bool wasStarted = fs::exists(started);
      std::error_code ec;
      for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string line = plat::FileText(it->path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find("Secret-") != std::string::npos) leaks.insert(line);
      }
      ++polls;
      if (wasStarted && !fs::exists(seen)) std::ofstream(seen) << "seen";
    }
  });
  auto object = NewVornelle();
  auto& v = static_cast<_Vornelle&>(*object);
  std::string description;
  try {
    v.CreatePDFfromPS("C:\\out\\secret.pdf", "C:\\in (1)\\secret.ps", "", false, false,
                      "C:\\in (1)\\secure.joboptions", true);
  } catch (const plat::AutomationError& e) {
    description = e.description();
  }
  done = true;
  poll.join();
  EXPECT_EQ(description, "");
  EXPECT_TRUE(fs::exists(seen)) << "the job was not seen running";
  EXPECT_GT(polls, 1);
  EXPECT_EQ(leaks, std::set<std::string>());

  const std::string pdf = plat::ResolvePath("C:\\out\\secret.pdf").string();
  EXPECT_EQ(PdfPages("C:\\out\\secret.pdf"), -1) << "opened without a password";
  for (const auto& [password, flag] : {std::pair{user, "-upw"}, std::pair{owner, "-opw"}}) {
    SCOPED_TRACE(password);
    const std::string shown =
        plat::CommandOutput("qpdf --show-encryption --password=" + password + " '" + pdf + "'");
    EXPECT_NE(shown.find("R = 3"), std::string::npos) << shown;
    EXPECT_NE(shown.find("print high resolution: not allowed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
    EXPECT_EQ(plat::CommandOutput(std::string("pdftotext ") + flag + " " + password + " '" + pdf +
                                  "' - | grep -c Secret"),
              "2\n");
  }
}

// A disk that fills up while Ghostscript writes: gs ends with exit code 0 and a PDF cut
// short, which must never replace the earlier target. The target's folder is a small
// tmpfs mounted for the test.
TEST_F(DistillingOnGhostscript, FullDiskKeepsTheEarlierTarget) {
  const fs::path small = plat::ResolvePath("C:\\out\\small");
  fs::create_directories(small);
  if (plat::CommandOutput("mount -t tmpfs -o size=256k folivex-test '" + small.string() +
                          "' 2>/dev/null && echo mounted") != "mounted\n")
    GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  struct Unmount {
    fs::path at;
    ~Unmount() { plat::CommandOutput("umount '" + at.string() + "' 2>/dev/null"); }
  } unmount{small};
  // Pages of noise that cannot be compressed: far more than the folder holds.
  std::ofstream(plat::ResolvePath("C:\\in (1)\\big.ps"))
      << "%!PS\n1 1 8 { pop gsave 72 72 translate 400 400 scale 200 200 8 [200 0 0 200 0 0]\n"
      << "{ 40000 string dup 0 1 39999 { 2 index exch rand 256 mod put } for exch pop } image\n"
      << "grestore showpage } for\n";
  WritePostScript(plat::ResolvePath("C:\\in (1)\\good.ps"), {.pages = 2, .label = "LabelGood"});
  const fs::path keep = plat::Root() / "earlier.pdf";
  WriteEarlierTarget(small / "kept.pdf", keep);

  const std::pair<const char*, bool> calls[] = {{"one file", false}, {"a list", true}};
  for (const auto& [name, multi] : calls) {
    SCOPED_TRACE(name);
    Vornelle v;
    std::string description;
    try {
      if (multi)
        Client(v).CreatePDFfromMultiPS(
            "C:\\out\\small\\kept.pdf",
            plat::Variant(plat::VArray(
                0, {plat::Variant("C:\\in (1)\\good.ps"), plat::Variant("C:\\in (1)\\big.ps")})));
      else
        Client(v).CreatePDFfromPS("C:\\out\\small\\kept.pdf", "C:\\in (1)\\big.ps");
    } catch (const plat::AutomationError& e) {
      description = e.description();
    }
    EXPECT_NE(description.find("C:\\out\\small\\kept.pdf"), std::string::npos) << description;
    EXPECT_NE(description.find(": the PDF file could not be written (the disk is full)."),
              std::string::npos)
        << description;
    EXPECT_EQ(description.find("Ghostscript"), std::string::npos) << description;
    EXPECT_TRUE(SameBytes(small / "kept.pdf", keep));
    EXPECT_TRUE(QpdfChecks(small / "kept.pdf"));
    EXPECT_FALSE(HoldsHiddenLeftovers(small));
  }
  // Room enough for a small job: it replaces the target.
  Vornelle v;
  Client(v).CreatePDFfromPS("C:\\out\\small\\kept.pdf", "C:\\in (1)\\good.ps");
  EXPECT_EQ(PageLabels("C:\\out\\small\\kept.pdf"),
            (std::vector<std::string>{"LabelGood 1", "LabelGood 2"}));

  // The folder read-only: nothing can be written beside the target, which stays.
  fs::copy_file(small / "kept.pdf", keep, fs::copy_options::overwrite_existing);
  ASSERT_EQ(plat::CommandOutput("mount -o remount,ro '" + small.string() + "' && echo ro"), "ro\n");
  std::string description;
  try {
    Client(v).CreatePDFfromPS("C:\\out\\small\\kept.pdf", "C:\\in (1)\\big.ps");
  } catch (const plat::AutomationError& e) {
    description = e.description();
  }
  EXPECT_EQ(description, "The target C:\\out\\small\\kept.pdf is read-only.");
  EXPECT_TRUE(SameBytes(small / "kept.pdf", keep));
  description.clear();
  try {
    Client(v).CreatePDFfromPS("C:\\out\\small\\new.pdf", "C:\\in (1)\\good.ps");
  } catch (const plat::AutomationError& e) {
    description = e.description();
  }
  EXPECT_TRUE(
      description.starts_with("Unable to create the PDF file C:\\out\\small\\new.pdf from "
                              "C:\\in (1)\\good.ps: the PDF file could not be written ("))
      << description;
  EXPECT_FALSE(fs::exists(small / "new.pdf"));
}

// A target that names one of its own inputs, in any spelling, is refused before anything
// is written, deleted or started: the PostScript stays byte for byte, and no run file is
// made.
TEST_F(DistillingOnGhostscript, TargetThatNamesAnInputIsRefused) {
  WritePostScript(plat::ResolvePath("C:\\in (1)\\a.ps"), {.pages = 1, .label = "LabelA"});
  WritePostScript(plat::ResolvePath("C:\\in (1)\\b.ps"), {.pages = 1, .label = "LabelB"});
  const fs::path keep = plat::Root() / "a copy.ps";
  fs::copy_file(plat::ResolvePath("C:\\in (1)\\a.ps"), keep);
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::string> inputs;
  } cases[] = {
      {"the same spelling", "C:\\in (1)\\a.ps", {"C:\\in (1)\\a.ps"}},
      {"other case and slashes", "c:/IN (1)/A.PS", {"C:\\in (1)\\a.ps"}},
      {"a list, the second input", "c:\\In (1)\\A.ps", {"C:\\in (1)\\b.ps", "C:\\in (1)\\a.ps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    Vornelle v;
    Listen(v);
    std::string description;
    try {
      if (c.inputs.size() == 1) {
        Client(v).CreatePDFfromPS(c.target, c.inputs[0]);
      } else {
        std::vector<plat::Variant> list(c.inputs.begin(), c.inputs.end());
        Client(v).CreatePDFfromMultiPS(c.target, plat::Variant(plat::VArray(0, list)));
      }
    } catch (const plat::AutomationError& e) {
      description = e.description();
    }
    EXPECT_NE(description.find("The target " + c.target + " is its own source"), std::string::npos)
        << description;
    EXPECT_TRUE(events.empty());  // the Distiller was never started
    EXPECT_TRUE(SameBytes(plat::ResolvePath("C:\\in (1)\\a.ps"), keep));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\in (1)")))
      files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
  }
}

// The client killed with SIGKILL at several moments of a distil, as it happens, from
// inside: the target is then the earlier file or the complete new one, never anything
// else, and the next call sweeps what the killed one left beside it.
TEST_F(DistillingOnGhostscript, KilledClientLeavesTheEarlierTargetOrTheNewOne) {
  const fs::path out = plat::ResolvePath("C:\\out");
  WritePostScript(plat::ResolvePath("C:\\in (1)\\long.ps"), {.pages = 60, .label = "LabelLong"});
  WritePostScript(plat::ResolvePath("C:\\in (1)\\short.ps"), {.pages = 1, .label = "LabelShort"});
  const fs::path keep = plat::Root() / "earlier.pdf";
  struct Case {
    const char* name;
    std::string event;  // the Vornelle event at which the client dies ("" for none)
    int32_t page;       // with PageNumber: that page
    bool aside;         // dies as soon as the partial PDF appears beside the target
    bool multi;
    enum { kEarlier, kNew, kEither } expect;
  };
  const Case cases[] = {
      {"at the job's start", "JobStart", 0, false, false, Case::kEarlier},
      {"at the first page", "PageNumber", 1, false, false, Case::kEarlier},
      {"halfway", "PageNumber", 30, false, false, Case::kEarlier},
      {"as the partial PDF appears", "", 0, true, false, Case::kEither},
      {"at the job's end", "JobDone", 0, false, false, Case::kNew},
      {"after the call returned", "", 0, false, false, Case::kNew},
      {"a list, at its first page", "PageNumber", 1, false, true, Case::kEarlier},
      {"a list, at its end", "JobDone", 0, false, true, Case::kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteEarlierTarget(out / "kept.pdf", keep);
    plat::LeftBehindByKilledProcess([&] {
      if (c.aside) {
        std::thread([out] {
          for (;;) {
            for (const auto& e : fs::directory_iterator(out))
              if (e.path().filename().string().starts_with(".flvx-distil-"))
                ::kill(::getpid(), SIGKILL);
          }
        }).detach();
      }
      Vornelle v;
      v.Events()->Advise(
          std::make_shared<plat::FunctionSink>([&](const std::string& name, plat::Args& args) {
            if (name == c.event && (c.page == 0 || args[0].value().ToLong() == c.page))
              ::kill(::getpid(), SIGKILL);
          }));
      if (c.multi)
        Client(v).CreatePDFfromMultiPS(
            "C:\\out\\kept.pdf",
            plat::Variant(plat::VArray(
                0, {plat::Variant("C:\\in (1)\\long.ps"), plat::Variant("C:\\in (1)\\short.ps")})));
      else
        Client(v).CreatePDFfromPS("C:\\out\\kept.pdf", "C:\\in (1)\\long.ps");
      return true;
    });
    const bool earlier = SameBytes(out / "kept.pdf", keep);
    const int pages = PdfPages("C:\\out\\kept.pdf");
    EXPECT_TRUE(QpdfChecks(out / "kept.pdf"));
    EXPECT_TRUE(c.expect != Case::kEarlier || earlier);
    EXPECT_TRUE(c.expect != Case::kNew || pages == (c.multi ? 61 : 60)) << pages;
    EXPECT_TRUE(earlier || pages == (c.multi ? 61 : 60)) << pages;

    // A client killed while gs wrote left its partial PDF; the next call sweeps it (its owner
    // is gone), replaces the target and leaves nothing hidden beside it.
    EXPECT_TRUE(c.event != "PageNumber" || HoldsHiddenLeftovers(out));
    Vornelle v;
    Client(v).CreatePDFfromPS("C:\\out\\kept.pdf", "C:\\in (1)\\short.ps");
    EXPECT_EQ(PageLabels("C:\\out\\kept.pdf"), (std::vector<std::string>{"LabelShort 1"}));
    EXPECT_FALSE(HoldsHiddenLeftovers(out));
  }
}

}  // namespace
}  // namespace corvane
