// The Distiller stand-in on real Ghostscript, created through the class registry as any
// client does after setup.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/distiller/distiller.h"
#include "apps/distiller/testing/postscript_fixture.h"
#include "automation/class_registry.h"
#include "automation/events.h"
#include "pdf_fixtures.h"
#include "setup.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using plat::distiller::testing::PostScriptOptions;
using plat::distiller::testing::WritePostScript;

// Pages of a PDF as pdfinfo counts them; -1 when it cannot read the file.
int PdfPages(const fs::path& pdf, const std::string& password = {}) {
  std::string cmd = "pdfinfo ";
  if (!password.empty()) cmd += "-upw '" + password + "' ";
  cmd += "'" + pdf.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  int pages = -1;
  while (fgets(line, sizeof line, p))
    if (std::string(line).starts_with("Pages:")) pages = std::atoi(line + 6);
  pclose(p);
  return pages;
}

std::string PdfInfoLine(const fs::path& pdf, const std::string& key, const std::string& password) {
  FILE* p = popen(("pdfinfo -upw '" + password + "' '" + pdf.string() + "' 2>&1").c_str(), "r");
  char line[512];
  std::string found;
  while (p && fgets(line, sizeof line, p))
    if (std::string(line).starts_with(key)) found = line;
  if (p) pclose(p);
  return found;
}

struct Event {
  std::string name;
  std::vector<plat::Variant> args;
};

class Distiller : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::vector<Event> events;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {DISTILLER_LIBRARY})) << error;
    fs::create_directories(plat::ResolvePath("C:\\in"));
    fs::create_directories(plat::ResolvePath("C:\\out"));
  }

  plat::ObjectRef EventDistiller() {
    plat::ObjectRef d = plat::CreateObject(plat::distiller::kEventClassId);
    d->Events()->Advise(
        std::make_shared<plat::FunctionSink>([this](const std::string& name, plat::Args& args) {
          Event e{name, {}};
          for (auto& a : args)
            e.args.push_back(a.value());
          events.push_back(e);
        }));
    return d;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : events)
      if (e.name != "OnLogMessage") names.push_back(e.name);
    return names;
  }
  std::vector<int32_t> Numbers(const std::string& name) const {
    std::vector<int32_t> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(e.args.at(0).ToLong());
    return out;
  }
  std::string Log() const {
    std::string out;
    for (const auto& e : events)
      if (e.name == "OnLogMessage") out += e.args.at(0).ToString() + "\n";
    return out;
  }
  // Files left in the target folder besides `keep`.
  static std::vector<std::string> Leftovers(const std::string& keep = {}) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\out")))
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(Distiller, PostScriptBecomesAPdfWithProgressEventsInOrder) {
  WritePostScript(plat::ResolvePath("C:\\in\\five pages.ps"), {.pages = 5});
  plat::ObjectRef d = EventDistiller();
  plat::Put(d, "bShowWindow", true);
  plat::Put(d, "bSpoolJobs", false);
  EXPECT_TRUE(plat::Get(d, "bShowWindow").IsExactlyTrue());

  // Ghostscript's time is counted apart from the call's own work.
  auto ghostscript = [] {
    const auto all = plat::EngineSeconds();
    const auto it = all.find("Ghostscript");
    return it == all.end() ? -1.0 : it->second;
  };
  const double before = ghostscript();
  plat::Variant status =
      plat::Call(d, "FileToPDF", {"C:\\in\\five pages.ps", "C:\\out\\five.pdf", ""});
  EXPECT_EQ(status.Type(), plat::VarType::Integer);
  EXPECT_EQ(status.ToInteger(), 1) << Log();
  EXPECT_GT(ghostscript(), std::max(before, 0.0));
  EXPECT_EQ(PdfPages(plat::ResolvePath("C:\\out\\five.pdf")), 5);
  EXPECT_TRUE(Leftovers("five.pdf").empty());

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "OnJobStart");
  EXPECT_EQ(events.front().args.at(0).ToString(), "C:\\in\\five pages.ps");
  EXPECT_EQ(events.front().args.at(1).ToString(), "C:\\out\\five.pdf");
  EXPECT_EQ(events.back().name, "OnJobDone");
  EXPECT_EQ(Numbers("OnPageNumber"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Numbers("OnPercentDone"), (std::vector<int32_t>{20, 40, 60, 80, 100}));
  // Each page's number comes before its percentage.
  std::vector<std::string> names = Names();
  EXPECT_EQ(names.at(1), "OnPageNumber");
  EXPECT_EQ(names.at(2), "OnPercentDone");
}

// Output of a command.
std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// A job that has Ghostscript draw a PDF page (as the print-to-file route's pages with
// transparency are drawn) with a picture with a soft mask drawn 400 times, its search for
// stored images left off: Ghostscript stores every drawing, each under its own name. The
// PDF stores the picture and its mask once, the page draws it by one name, and the page looks
// as the PDF drawn with the search on.
TEST_F(Distiller, APictureDrawnUnderManyNamesIsStoredOnceUnderOne) {
  std::string content;
  for (int i = 0; i < 400; ++i)
    content += "q 6 0 0 8 " + std::to_string(30 + (i % 40) * 13) + " " +
               std::to_string(100 + (i / 40) * 50) + " cm /Im0 Do Q\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 "
      "R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  for (const std::string& body : plat::acrobat::testing::SoftEdgedPictureBodies(6, 0x40))
    objects.push_back(body);
  const std::string pdf = plat::acrobat::testing::WrittenPdf(objects);
  const fs::path source = plat::ResolvePath("C:\\in\\masked.pdf");
  std::ofstream(source, std::ios::binary) << pdf;
  std::string hex;
  for (unsigned char c : pdf) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
    if (hex.size() % 79 == 78) hex += '\n';
  }
  std::ofstream(plat::ResolvePath("C:\\in\\masked.ps"))
      << "%!PS\nsave << /DetectDuplicateImages false >> setpagedevice\n"
         "currentfile /ASCIIHexDecode filter /ReusableStreamDecode filter\n"
      << hex << ">\nrunpdf restore\n";

  plat::ObjectRef d = EventDistiller();
  plat::Put(d, "bSpoolJobs", false);
  plat::Variant status =
      plat::Call(d, "FileToPDF", {"C:\\in\\masked.ps", "C:\\out\\masked.pdf", ""});
  ASSERT_EQ(status.ToInteger(), 1) << Log();
  const std::string out = plat::ResolvePath("C:\\out\\masked.pdf").string();
  EXPECT_EQ(Output("qpdf --check '" + out + "' >/dev/null 2>&1; echo $?"), "0\n");
  EXPECT_EQ(PdfPages(out), 1);
  // One picture and one mask, lossless, and one name on the page.
  const std::string list = Output("pdfimages -list '" + out + "'");
  std::set<std::string> stored;
  std::istringstream rows(list);
  for (std::string line; std::getline(rows, line);) {
    std::istringstream row(line);
    std::string page, num, type, w, h, color, comp, bpc, enc, interp, object;
    if (row >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> object &&
        (type == "image" || type == "smask")) {
      stored.insert(type + " " + object);
      EXPECT_NE(enc, "jpeg") << line;
    }
  }
  EXPECT_EQ(stored.size(), 2u) << list;
  const std::string pages = Output("qpdf --json=2 --json-key=pages '" + out + "'");
  size_t names = 0;
  for (size_t p = pages.find("\"name\": "); p != std::string::npos;
       p = pages.find("\"name\": ", p + 1))
    ++names;
  EXPECT_LE(names, 2u) << pages.substr(0, 2000);
  // The same pixels as the PDF itself.
  const std::string a = Output("pdftoppm -r 30 -gray '" + out + "' | md5sum");
  const std::string b = Output("pdftoppm -r 30 -gray '" + source.string() + "' | md5sum");
  EXPECT_EQ(a, b);
}

// A job that installs its own EndPage procedure still reports its pages.
TEST_F(Distiller, JobWithItsOwnEndPageKeepsTheProgress) {
  std::string ps = plat::distiller::testing::MultiPagePostScript({.pages = 3});
  ps.insert(ps.find("%%EndProlog"), "<< /EndPage { exch pop 2 ne } >> setpagedevice\n");
  std::ofstream(plat::ResolvePath("C:\\in\\own.ps"), std::ios::binary) << ps;
  plat::ObjectRef d = EventDistiller();
  EXPECT_EQ(plat::Call(d, "FileToPDF", {"C:\\in\\own.ps", "C:\\out\\own.pdf", ""}).ToInteger(), 1)
      << Log();
  EXPECT_EQ(Numbers("OnPageNumber"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(PdfPages(plat::ResolvePath("C:\\out\\own.pdf")), 3);
}

TEST_F(Distiller, FailedJobsLeaveNoPdfAndReportJobFail) {
  struct Case {
    const char* name;
    std::string content;  // written to C:\in\job.ps unless `noInput`
    const char* target;
    int16_t status;
    std::vector<int32_t> pages;
    bool noInput = false;
  } cases[] = {
      {"garbage", "\x01\x02 this is no PostScript ) ] }\n", "C:\\out\\x.pdf", 0, {}},
      {"empty", "", "C:\\out\\x.pdf", 0, {}},
      {"error on page 3 of 5",
       plat::distiller::testing::MultiPagePostScript({.pages = 5, .failOnPage = 3}),
       "C:\\out\\x.pdf",
       0,
       {1, 2}},
      {"missing target folder",
       plat::distiller::testing::MultiPagePostScript({}),
       "C:\\nowhere\\x.pdf",
       -1,
       {}},
      {"missing input", "", "C:\\out\\x.pdf", -1, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    fs::remove(plat::ResolvePath("C:\\in\\job.ps"));
    if (!c.noInput)
      std::ofstream(plat::ResolvePath("C:\\in\\job.ps"), std::ios::binary) << c.content;
    plat::ObjectRef d = EventDistiller();
    plat::Variant status = plat::Call(d, "FileToPDF", {"C:\\in\\job.ps", c.target, ""});
    EXPECT_EQ(status.ToInteger(), c.status) << Log();
    EXPECT_FALSE(fs::exists(plat::ResolvePath(c.target)));
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(Numbers("OnPageNumber"), c.pages);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().name, "OnJobStart");
    EXPECT_EQ(events.back().name, "OnJobFail");
    EXPECT_EQ(events.back().args.at(1).ToString(), c.target);
    EXPECT_FALSE(Log().empty());  // the reason is told
  }
}

TEST_F(Distiller, TimeBoundStopsARunawayJob) {
  plat::SetRootSetting("distiller", "timeout_s", "0.5");
  std::ofstream(plat::ResolvePath("C:\\in\\loop.ps")) << "%!PS\n{ 1 pop } loop\n";
  plat::ObjectRef d = EventDistiller();
  int pumped = 0;  // the caller's window keeps repainting while gs runs
  plat::SetMessagePump([&] { ++pumped; });
  auto start = std::chrono::steady_clock::now();
  plat::Variant status = plat::Call(d, "FileToPDF", {"C:\\in\\loop.ps", "C:\\out\\l.pdf", ""});
  // The root's bound of 0.5 s stopped it, not the default one of 600 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(600));
  plat::SetMessagePump(nullptr);
  EXPECT_GT(pumped, 3);
  EXPECT_EQ(status.ToInteger(), -2);
  EXPECT_EQ(events.back().name, "OnJobFail");
  EXPECT_TRUE(Leftovers().empty());
}

// The processes whose command line mentions `text` (a zombie counts as gone).
std::vector<pid_t> ProcessesMentioning(const std::string& text) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::ifstream statFile(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    const bool zombie =
        close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
    if (!zombie && args.find(text) != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

// A client killed in the middle of a job takes Ghostscript with it; the private folder and
// the partial PDF it leaves go with the next job, which runs as if nothing had happened.
TEST_F(Distiller, KilledClientTakesGhostscriptAlongAndItsLeftoversGo) {
  // Every job sweeps the leftovers of dead clients from its TMPDIR: a temporary folder of
  // this test's own keeps jobs of other processes from sweeping the one this test counts.
  const char* oldTmp = getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  const fs::path ownTmp = plat::Root() / "tmp";
  fs::create_directories(ownTmp);
  setenv("TMPDIR", ownTmp.c_str(), 1);
  struct RestoreTmp {
    bool had;
    std::string value;
    ~RestoreTmp() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
  } restoreTmp{oldTmp != nullptr, savedTmp};
  std::ofstream(plat::ResolvePath("C:\\in\\loop.ps")) << "%!PS\n{ 1 pop } loop\n";
  const std::string marker = plat::ResolvePath("C:\\out").string();
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    plat::ObjectRef d = plat::CreateObject(plat::distiller::kEventClassId);
    plat::Call(d, "FileToPDF", {"C:\\in\\loop.ps", "C:\\out\\l.pdf", ""});
    _exit(0);
  }
  std::vector<pid_t> gs;
  for (int i = 0; i < 200 && gs.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gs = ProcessesMentioning(marker);
  }
  ASSERT_FALSE(gs.empty()) << "gs did not start";
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
  for (int i = 0; i < 100 && !ProcessesMentioning(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ProcessesMentioning(marker).empty()) << "gs outlived its client";
  ASSERT_FALSE(Leftovers().empty());  // the killed job's partial PDF
  const char* tmp = getenv("TMPDIR");
  const fs::path tmpFolder = tmp && *tmp ? tmp : "/tmp";
  const std::string privatePrefix = "folivex-distil-" + std::to_string(client) + ".";
  auto privateFolders = [&] {
    int count = 0;
    for (const auto& e : fs::directory_iterator(tmpFolder))
      count += e.path().filename().string().starts_with(privatePrefix);
    return count;
  };
  EXPECT_EQ(privateFolders(), 1);

  WritePostScript(plat::ResolvePath("C:\\in\\one.ps"), PostScriptOptions{});
  plat::ObjectRef d = EventDistiller();
  EXPECT_EQ(plat::Call(d, "FileToPDF", {"C:\\in\\one.ps", "C:\\out\\one.pdf", ""}).ToInteger(), 1);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"one.pdf"}));
  EXPECT_EQ(privateFolders(), 0);
}

// A run file as the library writes it: RunFile finds inputs by their drive paths, blanks
// and unbalanced parentheses included; inputs outside the run file stay out of reach.
TEST_F(Distiller, RunFileRunsEachInputByItsPlatformPath) {
  const std::vector<std::pair<std::string, int>> inputs = {
      {"C:/in/first (one).ps", 2}, {"C:/in/odd ) name.ps", 3}, {"c:/IN/Third (.ps", 1}};
  std::string run =
      "/prun { /mysave save def\r\ndup = flush\r\nRunFile\r\nclear cleardictstack\r\n"
      "mysave restore\r\n} def\r\n\r\n";
  for (const auto& [path, pages] : inputs) {
    WritePostScript(plat::ResolvePath(path), {.pages = pages});
    run += "(" + path + ") prun\r\n";
  }
  std::ofstream(plat::ResolvePath("C:\\out\\all.ps"), std::ios::binary) << run;
  plat::ObjectRef d = EventDistiller();
  plat::Variant status = plat::Call(d, "FileToPDF", {"C:\\out\\all.ps", "C:\\out\\all.pdf", ""});
  EXPECT_EQ(status.ToInteger(), 1) << Log();
  EXPECT_EQ(PdfPages(plat::ResolvePath("C:\\out\\all.pdf")), 6);
  EXPECT_EQ(Numbers("OnPageNumber"), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

  // A file the run file does not name as an input cannot be read by the job.
  fs::create_directories(plat::ResolvePath("C:\\secret"));
  WritePostScript(plat::ResolvePath("C:\\secret\\s.ps"), {});
  std::ofstream(plat::ResolvePath("C:\\out\\sneaky.ps"))
      << "%!PS\n(" << plat::ResolvePath("C:\\secret\\s.ps").string() << ") run\n";
  events.clear();
  status = plat::Call(d, "FileToPDF", {"C:\\out\\sneaky.ps", "C:\\out\\s.pdf", ""});
  EXPECT_EQ(status.ToInteger(), 0);
  EXPECT_NE(Log().find("invalidfileaccess"), std::string::npos) << Log();
}

TEST_F(Distiller, JobOptionsApplyAndSecurityOnlyWhenAsked) {
  WritePostScript(plat::ResolvePath("C:\\in\\a.ps"), {.pages = 2});
  std::ofstream(plat::ResolvePath("C:\\in\\secure.joboptions"))
      << "<< /CompatibilityLevel 1.4 /OwnerPassword (own) /UserPassword (usr) /Permissions -4 "
         ">> setdistillerparams\n";
  struct Case {
    const char* classId;
    const char* member;
    bool apply;
    bool encrypted;
  } cases[] = {
      {plat::distiller::kEventClassId, "FileToPDF", false, false},
      {plat::distiller::kSecurityClassId, "FileToPDF2", false, false},
      {plat::distiller::kSecurityClassId, "FileToPDF2", true, true},
      {plat::distiller::kSecurityClassId, "FileToPDF", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + (c.apply ? " applying" : ""));
    fs::remove(plat::ResolvePath("C:\\out\\a.pdf"));
    plat::ObjectRef d = plat::CreateObject(c.classId);
    plat::Args args = {"C:\\in\\a.ps", "C:\\out\\a.pdf", "C:\\in\\secure.joboptions"};
    if (std::string(c.member) == "FileToPDF2") args.emplace_back(c.apply);
    EXPECT_EQ(plat::Call(d, c.member, args).ToInteger(), 1);
    fs::path pdf = plat::ResolvePath("C:\\out\\a.pdf");
    EXPECT_NE(PdfInfoLine(pdf, "PDF version:", "usr").find("1.4"), std::string::npos);
    if (c.encrypted) {
      EXPECT_EQ(PdfPages(pdf), -1);  // needs the password
      EXPECT_EQ(PdfPages(pdf, "usr"), 2);
    } else {
      EXPECT_EQ(PdfPages(pdf), 2);
    }
  }
  // The security-capable class raises no events.
  EXPECT_EQ(plat::CreateObject(plat::distiller::kSecurityClassId)->Events(), nullptr);
}

// The text marked content gives a run of glyphs (/BDC and /EMC pdfmarks with /ActualText, as
// the print-to-file route writes them for shaped clusters and for boxes of characters no font
// has) is read where the glyphs are: pdftotext, which takes /ActualText only from a property
// list written inline, gives it on their line; the lists no longer stay as resources. Also
// where the run's glyphs are drawn in two text objects (a colour between them), and in an
// encrypted PDF.
TEST_F(Distiller, TextOfMarkedGlyphsIsReadWhereTheyAre) {
  std::ofstream(plat::ResolvePath("C:\\in\\marked.ps"))
      << "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
         "72 700 moveto (Before ) show\n"
         "[/Span << /ActualText <FEFF0926093F> >> /BDC pdfmark (XY) show [/EMC pdfmark\n"
         "( after) show\n"
         "72 650 moveto (Two ) show\n"
         "[/Span << /ActualText <FEFF0915093F> >> /BDC pdfmark (Q) show\n"
         "0 0 1 setrgbcolor (R) show [/EMC pdfmark\n"
         "0 setgray ( colours) show\n"
         "showpage\n";
  std::ofstream(plat::ResolvePath("C:\\in\\secure.joboptions"))
      << "<< /OwnerPassword (own) /UserPassword (usr) >> setdistillerparams\n";
  struct Case {
    const char* name;
    const char* classId;
    const char* member;
    const char* password;
  } cases[] = {
      {"plain", plat::distiller::kEventClassId, "FileToPDF", ""},
      {"encrypted", plat::distiller::kSecurityClassId, "FileToPDF2", "usr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("C:\\out\\") + c.name + ".pdf";
    plat::ObjectRef d = plat::CreateObject(c.classId);
    plat::Args args = {"C:\\in\\marked.ps", out, "C:\\in\\secure.joboptions"};
    if (std::string(c.member) == "FileToPDF2") args.emplace_back(true);
    ASSERT_EQ(plat::Call(d, c.member, args).ToInteger(), 1);
    const std::string pdf = plat::ResolvePath(out).string();
    const std::string text =
        Output("pdftotext -upw '" + std::string(c.password) + "' '" + pdf + "' - 2>&1");
    EXPECT_NE(text.find("Before \u0926\u093F after\n"), std::string::npos) << text;
    // The run drawn in two text objects: its text where the first begins, nothing for the
    // glyphs of the second.
    EXPECT_NE(text.find("Two \u0915\u093F"), std::string::npos) << text;
    EXPECT_NE(text.find("colours"), std::string::npos) << text;
    for (const char* glyphs : {"XY", "Q", "R"})
      EXPECT_EQ(text.find(glyphs), std::string::npos) << glyphs << "\n" << text;
    // The property lists are in the content, inline; none is left in the resources.
    const std::string objects =
        Output("qpdf --password='" + std::string(c.password) +
               "' --json=2 --json-stream-data=inline --decode-level=all '" + pdf + "' 2>&1");
    EXPECT_EQ(objects.find("/Properties"), std::string::npos);
    EXPECT_EQ(Output("qpdf --password='" + std::string(c.password) + "' --check '" + pdf +
                     "' >/dev/null 2>&1; echo $?"),
              "0\n");
    if (std::string(c.password).empty()) {
      EXPECT_EQ(PdfPages(pdf), 1);
    } else {
      EXPECT_EQ(PdfPages(pdf), -1);
      EXPECT_EQ(PdfPages(pdf, c.password), 1);
    }
  }
}

// Each file of a job that runs several (a list of sheets printed one by one) brings its own
// subset of a font; they come out as one font, its glyphs each once. The files here are
// PDFs Ghostscript wrote of words in one TrueType font, turned into PostScript by pdftops: the
// joined PDF has one font program, reads as the files read and draws each page as its file
// does. A subset whose text has word spacing (widthshow) keeps a font of its own.
TEST_F(Distiller, SubsetsOfOneFontFromSeveralFilesAreOneFont) {
  const std::vector<std::string> words = {"Alpha sheet 123", "Zebra other words 987",
                                          "(\\351t\\351) \\300 la carte"};
  std::string run = "/prun { /mysave save def RunFile clear cleardictstack mysave restore } def\n";
  std::vector<fs::path> pdfs;
  for (size_t i = 0; i < words.size(); ++i) {
    const fs::path ps = plat::ResolvePath("C:\\in\\words" + std::to_string(i) + ".ps");
    pdfs.push_back(plat::ResolvePath("C:\\in\\words" + std::to_string(i) + ".pdf"));
    std::ofstream(ps) << "%!PS\n/LiberationSans findfont 20 scalefont setfont 72 700 moveto ("
                      << words[i] << ") show showpage\n";
    Output("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdfs[i].string() +
           "' '" + ps.string() + "' </dev/null");
    ASSERT_NE(Output("pdffonts '" + pdfs[i].string() + "'").find("LiberationSans"),
              std::string::npos);
    Output("pdftops -level3 '" + pdfs[i].string() + "' '" + ps.string() + "'");
    run += "(C:/in/words" + std::to_string(i) + ".ps) prun\n";
  }
  auto distil = [&](const std::string& runFile, const std::string& out) {
    std::ofstream(plat::ResolvePath("C:\\in\\" + runFile)) << run;
    plat::ObjectRef d = plat::CreateObject(plat::distiller::kEventClassId);
    EXPECT_EQ(plat::Call(d, "FileToPDF", {"C:\\in\\" + runFile, "C:\\out\\" + out, ""}).ToInteger(),
              1);
    return plat::ResolvePath("C:\\out\\" + out).string();
  };
  auto fonts = [](const std::string& pdf) {
    std::istringstream rows(Output("pdffonts '" + pdf + "'"));
    int n = -2;  // the two heading lines
    for (std::string row; std::getline(rows, row);)
      ++n;
    return n;
  };
  const std::string joined = distil("all.ps", "all.pdf");
  EXPECT_EQ(fonts(joined), 1);
  std::string expected;
  for (size_t i = 0; i < pdfs.size(); ++i) {
    expected += Output("pdftotext '" + pdfs[i].string() + "' -");
    const plat::RenderedPage drawn = plat::RenderPage(joined, 36, int(i) + 1),
                             alone = plat::RenderPage(pdfs[i].string(), 36);
    EXPECT_GT(alone.Ink(), 100);
    EXPECT_EQ(drawn.Differing(alone), 0) << "page " << i + 1;
  }
  EXPECT_EQ(Output("pdftotext '" + joined + "' -"), expected);
  EXPECT_EQ(Output("qpdf --check '" + joined + "' >/dev/null 2>&1; echo $?"), "0\n");
  // The same, encrypted as the job options ask.
  std::ofstream(plat::ResolvePath("C:\\in\\secure.joboptions"))
      << "<< /OwnerPassword (own) /UserPassword (usr) >> setdistillerparams\n";
  ASSERT_EQ(plat::Call(plat::CreateObject(plat::distiller::kSecurityClassId), "FileToPDF2",
                       {"C:\\in\\all.ps", "C:\\out\\secure.pdf", "C:\\in\\secure.joboptions", true})
                .ToInteger(),
            1);
  const std::string secure = plat::ResolvePath("C:\\out\\secure.pdf").string();
  EXPECT_EQ(PdfPages(secure), -1);
  EXPECT_EQ(Output("pdffonts -upw usr '" + secure + "' | tail -n +3 | wc -l"), "1\n");
  EXPECT_EQ(Output("pdftotext -upw usr '" + secure + "' -"), expected);

  // The second file's words again, spaced out (widthshow: word spacing on code 32 of its
  // subset).
  std::string spaced = plat::FileText(plat::ResolvePath("C:\\in\\words1.ps").string());
  const size_t show = spaced.rfind("\nshowpage\n");
  ASSERT_NE(show, std::string::npos);
  const std::smatch font = [&] {
    std::smatch m;
    std::regex_search(spaced, m, std::regex(R"(\n(/F\d+_\d+) /\w+\+LiberationSans )"));
    return m;
  }();
  ASSERT_FALSE(font.empty());
  spaced.insert(show + 1, font[1].str() +
                              " findfont 20 scalefont setfont 72 600 moveto 6 0 32 (Zebra other) "
                              "widthshow\n");
  std::ofstream(plat::ResolvePath("C:\\in\\words1.ps"), std::ios::binary) << spaced;
  EXPECT_EQ(fonts(distil("spaced.ps", "spaced.pdf")), 2);
}

// The two checks of a finished job each stand on their own: Ghostscript's error on stderr
// with a sound PDF (as when it could not finish a file, but what it wrote still opens), and a
// cut PDF with no error and exit code 0 (from a stand-in gs put first on PATH).
TEST_F(Distiller, AnErrorOfGhostscriptAndACutPdfEachFailTheJobAlone) {
  const fs::path fakeBin = root.path() / "fake-gs";
  fs::create_directories(fakeBin);
  const fs::path cut = root.path() / "cut.pdf";
  {
    // The head of a sound PDF: a file cut short as a full disk leaves it.
    const std::string whole = plat::CommandOutput(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=- -c showpage");
    ASSERT_GT(whole.size(), 400u);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
  }
  std::ofstream(fakeBin / "gs") << "#!/bin/sh\n"
                                   "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) "
                                   "out=\"${a#-sOutputFile=}\";; esac; done\n"
                                   "echo '@@flvx:page 1'\n"
                                   "cat '"
                                << cut.string() << "' > \"$out\"\nexit 0\n";
  fs::permissions(fakeBin / "gs", fs::perms::owner_all);
  struct Case {
    const char* name;
    std::string postScript;
    bool fakeGs;
    const char* why;  // in the log
  } cases[] = {
      {"an error on stderr, the PDF sound",
       "%!PS\n(%stderr) (w) file dup (Error: the device could not finish\\n) writestring "
       "flushfile\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (kept) show showpage\n",
       false, "Ghostscript reported an error"},
      {"a cut PDF, no error", "%!PS\nshowpage\n", true, "is incomplete"},
  };
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    std::ofstream(plat::ResolvePath("C:\\in\\job.ps"), std::ios::binary) << c.postScript;
    if (c.fakeGs) ::setenv("PATH", (fakeBin.string() + ":" + path).c_str(), 1);
    const int16_t status =
        plat::Call(EventDistiller(), "FileToPDF", {"C:\\in\\job.ps", "C:\\out\\x.pdf", ""})
            .ToInteger();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(status, 0) << Log();
    EXPECT_NE(Log().find(c.why), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\out\\x.pdf")));
    EXPECT_TRUE(Leftovers().empty());
  }
}

}  // namespace
