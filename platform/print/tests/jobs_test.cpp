// Jobs on the printers setup installs, with the real spooler program, keyrelay and the
// Distiller stand-in on Ghostscript; PDFs checked with poppler's tools.
#include "print/jobs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <thread>

#include "postscript_fixture.h"
#include "print/host_process.h"
#include "print/printers.h"
#include "setup.h"
#include "win/path.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace plat::print {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

int PageCount(const fs::path& pdf) {
  std::string info = plat::CommandOutput("pdfinfo " + Quoted(pdf) + " 2>/dev/null");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string TextOf(const fs::path& pdf) {
  return plat::CommandOutput("pdftotext " + Quoted(pdf) + " - 2>/dev/null");
}

class Jobs : public ::testing::Test {
 protected:
  ScopedTestRoot root;
  fs::path work;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(setup::RunSetup(root.path(), error, {DISTILLER_LIBRARY})) << error;
    ASSERT_TRUE(SetRootSetting("print", "viewer_timeout_s", std::string("30")));
    ASSERT_TRUE(SetRootSetting("keyrelay", "timeout_ms", std::string("20000")));
    work = root.path() / "work";
    fs::create_directories(work);
    fs::create_directories(ResolvePath("C:\\out"));
  }

  fs::path PostScript(int pages, const std::string& label = "Page") {
    fs::path ps = work / (label + std::to_string(pages) + ".ps");
    distiller::testing::PostScriptOptions o;
    o.pages = pages;
    o.label = label;
    distiller::testing::WritePostScript(ps, o);
    return ps;
  }
  // A PDF that Ghostscript made, not our code.
  fs::path GhostscriptPdf(int pages) {
    fs::path pdf = work / ("gs" + std::to_string(pages) + ".pdf");
    plat::CommandOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o " + Quoted(pdf) +
                        " " + Quoted(PostScript(pages)) + " >/dev/null 2>&1");
    return pdf;
  }
};

TEST_F(Jobs, SetupInstallsThePrintersAndADefault) {
  EXPECT_EQ(RegReadString(kHkeyLocalMachine, setup::kDistillerPrinterNameKey, ""), "Adobe PDF");
  std::optional<Printer> distiller = FindPrinter("Adobe PDF");
  ASSERT_TRUE(distiller);
  EXPECT_EQ(distiller->kind, DriverKind::kDistiller);
  EXPECT_FALSE(distiller->securityDialog);
  ASSERT_TRUE(FindPrinter("Acrobat PDFWriter"));
  EXPECT_EQ(FindPrinter("Acrobat PDFWriter")->kind, DriverKind::kPdfWriter);
  EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, kPdfWriterKey));
  EXPECT_EQ(DefaultPrinterName(), "Print to Folder");
  EXPECT_TRUE(fs::is_directory(ResolvePath("C:\\Printed")));
  EXPECT_TRUE(fs::exists(SystemFolderHost() / "spooler.exe"));
}

TEST_F(Jobs, TheFolderPrinterKeepsEveryJobAsAPdf) {
  const fs::path pdf = GhostscriptPdf(4);
  ASSERT_EQ(PageCount(pdf), 4);
  std::string error;
  int32_t first = StartJob({"", "C:\\docs\\report.pdf", pdf}, &error);
  ASSERT_GT(first, 0) << error;
  int32_t second = StartJob({"print to folder", "notes: a?b", PostScript(2, "Note")}, &error);
  ASSERT_GT(second, 0) << error;

  std::optional<JobStatus> a = GetJob(first);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state, JobState::kPrinted) << a->message;
  EXPECT_EQ(a->printer, "Print to Folder");
  char expected[64];
  std::snprintf(expected, sizeof expected, "C:\\Printed\\%04d report.pdf", first);
  EXPECT_EQ(a->output, expected);
  EXPECT_EQ(PageCount(ResolvePath(a->output)), 4);
  EXPECT_NE(TextOf(ResolvePath(a->output)).find("Page 3"), std::string::npos);

  std::optional<JobStatus> b = GetJob(second);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->state, JobState::kPrinted) << b->message;
  EXPECT_NE(b->output.find(" notes_ a_b.pdf"), std::string::npos) << b->output;
  EXPECT_EQ(PageCount(ResolvePath(b->output)), 2);
  EXPECT_NE(TextOf(ResolvePath(b->output)).find("Note 2"), std::string::npos);
  // The spooled copies are gone once printed.
  EXPECT_FALSE(fs::exists(SpoolFolder() / (std::to_string(first) + ".pdf")));
}

TEST_F(Jobs, ThePdfWriterTakesItsPresetNameOnce) {
  ASSERT_EQ(RegWriteString(kHkeyCurrentUser, kPdfWriterKey, kPdfWriterValue, "C:\\out\\w.pdf"), 0);
  std::string error;
  int32_t id = StartJob({"Acrobat PDFWriter", "drawing", PostScript(1)}, &error);
  ASSERT_GT(id, 0) << error;
  EXPECT_EQ(GetJob(id)->state, JobState::kPrinted) << GetJob(id)->message;
  EXPECT_EQ(GetJob(id)->output, "C:\\out\\w.pdf");
  EXPECT_EQ(PageCount(ResolvePath("C:\\out\\w.pdf")), 1);
  EXPECT_EQ(RegReadString(kHkeyCurrentUser, kPdfWriterKey, kPdfWriterValue), "");

  // Without a preset nothing is written anywhere.
  fs::remove(ResolvePath("C:\\out\\w.pdf"));
  id = StartJob({"Acrobat PDFWriter", "drawing", PostScript(1)}, &error);
  ASSERT_GT(id, 0) << error;
  EXPECT_EQ(GetJob(id)->state, JobState::kFailed);
  EXPECT_FALSE(fs::exists(ResolvePath("C:\\out\\w.pdf")));
  // A preset in a folder that does not exist fails too.
  ASSERT_EQ(RegWriteString(kHkeyCurrentUser, kPdfWriterKey, kPdfWriterValue, "C:\\no\\w.pdf"), 0);
  id = StartJob({"Acrobat PDFWriter", "drawing", PostScript(1)}, &error);
  EXPECT_EQ(GetJob(id)->state, JobState::kFailed);
}

TEST_F(Jobs, JobsThatCannotStart) {
  const fs::path ps = PostScript(1);
  const fs::path text = work / "plain.txt";
  std::ofstream(text) << "just text\n";
  struct Case {
    const char* row;
    JobRequest request;
  } cases[] = {
      {"unknown printer", {"Nowhere", "a", ps}},
      {"printer name with a comma", {"Print to Folder,winspool", "a", ps}},
      {"printer name with blanks around", {" Print to Folder ", "a", ps}},
      {"300 characters", {std::string(300, 'p'), "a", ps}},
      {"missing file", {"", "a", work / "missing.ps"}},
      {"neither PostScript nor PDF", {"", "a", text}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(StartJob(c.request, &error), 0) << c.row;
    EXPECT_FALSE(error.empty()) << c.row;
  }
  ASSERT_TRUE(WriteProfileString("windows", "Device", std::nullopt));
  std::string error;
  EXPECT_EQ(StartJob({"", "a", ps}, &error), 0);
  EXPECT_EQ(error, "there is no default printer");
  EXPECT_TRUE(fs::is_empty(ResolvePath("C:\\Printed")));
}

TEST_F(Jobs, TheDistillerPrinterWritesWhereKeyrelayTypedAndShowsTheViewer) {
  Shell("keyrelay.exe save pdf file as~Edit~C:\\out\\Typed.Final.pdf~0~0~", kHide);
  std::string error;
  int32_t id = StartJob({"Adobe PDF", "Microsoft Word - typed.doc", PostScript(3)}, &error);
  ASSERT_GT(id, 0) << error;
  std::optional<JobStatus> done = WaitForJob(id, 60s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kPrinted) << done->message;
  EXPECT_EQ(done->output, "C:\\out\\Typed.Final.pdf");
  EXPECT_EQ(PageCount(ResolvePath("C:\\out\\Typed.Final.pdf")), 3);

  // The viewer window, titled as the library's CloseViewerWindow looks for it.
  Hwnd viewer = 0;
  for (int i = 0; i < 200 && viewer == 0; ++i) {
    viewer = FindWindow("", "adobe acrobat - [typed.pdf]");
    if (viewer == 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(viewer, 0);
  SendMessage(viewer, kWmClose, 0, 0);
  // The spooler program ends with its window.
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    std::optional<WindowRecord> w = GetWindow(viewer);
    gone = !w;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(Jobs, TheSecurityDialogComesSecondWhenThePrinterAsksForIt) {
  Printer p = *FindPrinter("Adobe PDF");
  p.securityDialog = true;
  std::string error;
  ASSERT_TRUE(AddPrinter(p, error)) << error;
  Shell("keyrelay.exe save pdf file as~Edit~C:\\out\\secure.pdf~0~0~", kHide);
  Shell("keyrelay.exe adobe pdf - security~Button~~0~0~", kHide);
  int32_t id = StartJob({"Adobe PDF", "secure", PostScript(1)}, &error);
  ASSERT_GT(id, 0) << error;
  std::optional<JobStatus> done = WaitForJob(id, 60s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kPrinted) << done->message;
  EXPECT_EQ(PageCount(ResolvePath("C:\\out\\secure.pdf")), 1);
  Hwnd viewer = 0;
  for (int i = 0; i < 200 && viewer == 0; ++i) {
    viewer = FindWindow("AcroViewer", "Adobe Acrobat - [secure.pdf]");
    if (viewer == 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(viewer, 0);
  SendMessage(viewer, kWmClose, 0, 0);
}

TEST_F(Jobs, AnUnansweredSaveDialogWritesNothing) {
  ASSERT_TRUE(SetRootSetting("windows", "dialog_timeout_ms", std::string("300")));
  std::string error;
  int32_t id = StartJob({"Adobe PDF", "nobody", PostScript(1)}, &error);
  ASSERT_GT(id, 0) << error;
  std::optional<JobStatus> done = WaitForJob(id, 30s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kCancelled);
  EXPECT_EQ(done->output, "");
  std::string documents;
  GetSpecialFolderLocation(kCsidlPersonal, documents);
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(ResolvePath(documents), ec) || fs::is_empty(ResolvePath(documents)));
  EXPECT_EQ(FindWindow("", "Save PDF File As"), 0);
}

// Whoever waits for the file a Distiller printer's job was to write learns from the job's
// record that it ended without it, once its save dialog was answered with that name: a name
// no file may hold, a folder that does not exist, a dialog cancelled after the name was typed.
// Jobs numbered up to the one given do not count; a job that wrote its file is no such job.
TEST_F(Jobs, AJobThatEndsWithoutItsFileTellsWhoWaitsForIt) {
  constexpr int32_t kSaveEdit = 1, kSave = 2, kCancel = 3;
  struct Case {
    const char* row;
    std::string typed;
    int32_t button;
    JobState state;
    std::string message;  // "" when the job writes its file
  } cases[] = {
      {"a name no file may hold", "C:\\out\\tf<3>.pdf", kSave, JobState::kFailed,
       "C:\\out\\tf<3>.pdf is not a valid file name"},
      {"a folder that does not exist", "C:\\nowhere\\x.pdf", kSave, JobState::kFailed,
       "the folder of C:\\nowhere\\x.pdf does not exist"},
      {"cancelled after the name was typed", "C:\\out\\c.pdf", kCancel, JobState::kCancelled,
       "the Save PDF File As dialog was cancelled"},
      {"written", "C:\\out\\w.pdf", kSave, JobState::kPrinted, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const int32_t before = NewestJobId();
    std::string error;
    const int32_t id = StartJob({"Adobe PDF", "waited", PostScript(1)}, &error);
    ASSERT_GT(id, before) << error;
    Hwnd dialog = 0;
    for (int i = 0; i < 1000 && dialog == 0; ++i) {
      dialog = FindWindow("", "Save PDF File As");
      if (dialog == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(dialog, 0);
    ASSERT_TRUE(SetControlText(dialog, kSaveEdit, c.typed));
    ASSERT_TRUE(ClickControl(dialog, c.button));
    const std::optional<JobStatus> done = WaitForJob(id, 60s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, c.state) << done->message;
    const std::optional<JobStatus> told = EndedWithout(ResolvePath(c.typed), before);
    if (c.message.empty()) {
      EXPECT_FALSE(told);
      if (Hwnd viewer = FindWindow("AcroViewer", "Adobe Acrobat - [w.pdf]"))
        SendMessage(viewer, kWmClose, 0, 0);
    } else {
      ASSERT_TRUE(told);
      EXPECT_EQ(told->id, id);
      EXPECT_EQ(told->message, c.message);
      EXPECT_FALSE(EndedWithout(ResolvePath(c.typed), id));
    }
  }
}

// While a job of the Distiller printer runs (its save dialog open), the jobs that start meanwhile
// sweep the spool folder around it: its record and its data stay, and it ends with its output
// once its dialog is answered. Data that lies there without a record (its writer died before it
// wrote one) goes with the next job.
TEST_F(Jobs, TheSweepKeepsALiveJobAndRemovesDataWithoutARecord) {
  std::string error;
  const int32_t live = StartJob({"Adobe PDF", "live", PostScript(2, "Live")}, &error);
  ASSERT_GT(live, 0) << error;
  Hwnd dialog = 0;
  for (int i = 0; i < 1000 && dialog == 0; ++i) {
    dialog = FindWindow("", "Save PDF File As");
    if (dialog == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(dialog, 0);
  const fs::path orphan = SpoolFolder() / std::to_string(live + 50).append(".ps");
  std::ofstream(orphan) << "%!PS\nshowpage\n";
  const fs::path pdf = GhostscriptPdf(1);
  for (int i = 0; i < 3; ++i) {
    const int32_t other = StartJob({"Print to Folder", "other", pdf}, &error);
    ASSERT_GT(other, live) << error;
    EXPECT_EQ(GetJob(other)->state, JobState::kPrinted);
  }
  EXPECT_FALSE(fs::exists(orphan));
  const std::optional<JobStatus> running = GetJob(live);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state, JobState::kPrinting);
  EXPECT_TRUE(fs::exists(SpoolFolder() / (std::to_string(live) + ".ps")));

  ASSERT_TRUE(SetControlText(dialog, 1, "C:\\out\\live.pdf"));
  ASSERT_TRUE(ClickControl(dialog, 2));
  const std::optional<JobStatus> done = WaitForJob(live, 60s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kPrinted) << done->message;
  EXPECT_EQ(done->output, "C:\\out\\live.pdf");
  EXPECT_EQ(PageCount(ResolvePath("C:\\out\\live.pdf")), 2);
  EXPECT_NE(TextOf(ResolvePath("C:\\out\\live.pdf")).find("Live"), std::string::npos);
  if (Hwnd viewer = FindWindow("AcroViewer", "Adobe Acrobat - [live.pdf]"))
    SendMessage(viewer, kWmClose, 0, 0);
}

// A caller killed while the spooler program has its job (the save dialog open) leaves a job
// that never ends, with its data in the spool folder: the spooler program ends with it, and
// the next job ends that one as failed and removes its data. A few hundred jobs keep the
// spool folder bounded: the records of ended jobs older than the last hundred go.
TEST_F(Jobs, TheNextJobSweepsWhatKilledCallersLeftAndKeepsABoundedHistory) {
  ASSERT_TRUE(SetRootSetting("windows", "dialog_timeout_ms", std::string("120000")));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  ::setenv("FOLIVEX_ROOT", root.path().c_str(), 1);
  ::setenv("FOLIVEX_TEST_POSTSCRIPT", PostScript(1).c_str(), 1);
  const auto child = static_cast<pid_t>(
      detail::SpawnHost({self, "--gtest_filter=JobClient.DISABLED_StartsAJobForTheKillTest",
                         "--gtest_also_run_disabled_tests"}));
  ::unsetenv("FOLIVEX_ROOT");
  ::unsetenv("FOLIVEX_TEST_POSTSCRIPT");
  ASSERT_GT(child, 0);
  KillWhen(child, [] { return FindWindow("", "Save PDF File As") != 0; });
  std::optional<JobStatus> killed = GetJob(1);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->state, JobState::kPrinting);
  EXPECT_TRUE(fs::exists(SpoolFolder() / "1.ps"));
  // The spooler program ends with its caller.
  const std::string runner = GetIniString(SpoolFolder() / "1.job", "job", "runner", "");
  const auto spooler = static_cast<pid_t>(std::atol(runner.c_str()));
  ASSERT_GT(spooler, 0) << runner;
  for (int i = 0; i < 1000 && ::kill(spooler, 0) == 0; ++i)
    std::this_thread::sleep_for(10ms);

  const fs::path pdf = GhostscriptPdf(1);
  std::string error;
  const int32_t next = StartJob({"Print to Folder", "next", pdf}, &error);
  ASSERT_EQ(next, 2) << error;
  killed = GetJob(1);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->state, JobState::kFailed);
  EXPECT_EQ(killed->message, "the program that printed the job ended before the job did");
  EXPECT_FALSE(fs::exists(SpoolFolder() / "1.ps"));

  for (int i = 0; i < 300; ++i)
    ASSERT_GT(StartJob({"Print to Folder", "soak", pdf}, &error), 0) << error;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(SpoolFolder()))
    left.push_back(e.path().filename());
  // The last hundred records, the counter, the switch lock at most.
  EXPECT_LE(left.size(), 103u);
  EXPECT_FALSE(GetJob(1));
  EXPECT_FALSE(GetJob(202));
  for (int32_t id : {203, 302}) {
    std::optional<JobStatus> kept = GetJob(id);
    ASSERT_TRUE(kept) << id;
    EXPECT_EQ(kept->state, JobState::kPrinted);
  }
  for (const std::string& name : left)
    EXPECT_TRUE(name.ends_with(".job") || name == "counter") << name;
}

// The caller of the test above, run by it alone: starts a job on the Distiller printer of the
// root its environment names and waits to be killed.
TEST(JobClient, DISABLED_StartsAJobForTheKillTest) {
  const char* postScript = std::getenv("FOLIVEX_TEST_POSTSCRIPT");
  if (postScript == nullptr) GTEST_SKIP();
  std::string error;
  ASSERT_GT(StartJob({"Adobe PDF", "killed", postScript}, &error), 0) << error;
  ::pause();
}

}  // namespace
}  // namespace plat::print

namespace plat::print {
namespace {

// The host's print system stood in by two scripts on PATH: lpstat lists queues, lp records
// its arguments.
class HostQueues : public ::testing::Test {
 protected:
  ScopedTestRoot root;
  fs::path bin;
  std::string savedPath;

  void SetUp() override {
    bin = root.path() / "host-bin";
    fs::create_directories(bin);
    Script("lpstat", "[ \"$1\" = -e ] && printf 'office\\nlab_2\\n'");
    Script("lp", "for a in \"$@\"; do printf '%s|' \"$a\"; done >> '" +
                     (root.path() / "lp-args").string() + "'");
    savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }
  void Script(const std::string& name, const std::string& body) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  }
};

TEST_F(HostQueues, SetupInstallsTheQueuesAndJobsGoToLp) {
  std::string error;
  ASSERT_TRUE(setup::RunSetup(root.path(), error)) << error;
  std::optional<Printer> office = FindPrinter("office");
  ASSERT_TRUE(office);
  EXPECT_EQ(office->kind, DriverKind::kCups);
  EXPECT_EQ(office->port, "CUPS:office");
  ASSERT_TRUE(FindPrinter("lab_2"));

  const fs::path ps = root.path() / "job.ps";
  std::ofstream(ps) << "%!PS\nshowpage\n";
  int32_t id = StartJob({"office", "quarterly report.doc", ps}, &error);
  ASSERT_GT(id, 0) << error;
  EXPECT_EQ(GetJob(id)->state, JobState::kPrinted) << GetJob(id)->message;
  std::ifstream in(root.path() / "lp-args");
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "-d|office|-t|quarterly report.doc|--|" +
                      (SpoolFolder() / (std::to_string(id) + ".ps")).string() + "|");

  // lp refusing the job fails it.
  Script("lp", "exit 1");
  id = StartJob({"office", "again", ps}, &error);
  EXPECT_EQ(GetJob(id)->state, JobState::kFailed);
}

}  // namespace
}  // namespace plat::print
