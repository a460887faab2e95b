// The build run on a recording library object: the walk and its temporary names, the
// arguments of each entry type, the web-address test, the merge and its output rule, the
// follow-up tasks, err.log, the closing question; unattended mode: the command line, its
// keywords, the end at the first paint.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <deque>

#include <filesystem>
#include <fstream>

#include "automation/testing/recording_fake.h"
#include "automation/text.h"
#include "fake_vornelle.h"
#include "main_window_fixture.h"
#include "module1.h"
#include "toolkit.h"
#include "win/files.h"
#include "win/path.h"
#include "win/root.h"
#include "win/settings.h"
#include "win/testing.h"

namespace flvx::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// It ends in a backslash, so the tests append a bare file name to get the full path the window
// reports, for example this plus "out.pdf".
constexpr char kApp[] = "C:\\Program Files\\Folivex\\";
// It is the date line that opens a run's entries in err.log. The tests compare it exactly, which
// works because the clock moves only when something waits on it.
constexpr char kDate[] = "01/05/2004 09:00:00 am";  // the virtual clock's start

// A listening socket on 127.0.0.1: a server that answers connections.
class Listener {
 public:
  // The address is zeroed, so the port asked for is 0 and the system picks a free one; getsockname
  // then reads back which. Nothing calls accept: the kernel completes incoming connections within
  // the backlog of 4, which is enough for a test that merely asks whether the server answers.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The fixture holds one project, an options row that names out.pdf as the output, and a recording
// library object registered before a window loads. Tests add entries, run a build, and then read
// the recorded calls, the files in the program folder, err.log and the boxes shown.
class BuildRun : public MainWindowTest {
 protected:
  BuildRun() {
    MakeDatabase();
    // The first project of a fresh database is number 1, the ID that Entry writes and that the
    // tests name as projid:1. The output name has no folder, so it lands in the program folder.
    Sql("insert into projects (Name) values ('Report');"
        "insert into options values ('log', 'out.pdf', 1, 0, 0)");
    fake = FakeVornelle::Register();
    fs::create_directories(plat::ResolvePath("C:\\src"));
    // The system's internet library is there, so web addresses are tested.
    std::ofstream(plat::ResolvePath("C:\\WINDOWS\\system32\\wininet.dll")) << "stand-in";
    // While the machine reports a connection, a web address is converted without its own server
    // being asked. WebAddressesAreTestedForAConnectionFirst switches this off to reach the other
    // path.
    root.SetInternetConnected(true);
  }

  // Adds an entry at the next place of project 1; `columns` are further "name = value"
  // assignments for the row. A source under C:\src is made when `make` is set.
  void Entry(const std::string& table, const std::string& path, const std::string& columns = "",
             bool make = true) {
    // OrderNo starts at 0 and runs on across all entry tables, because the list is one sequence
    // however many tables feed it. A test that empties a table and adds entries again must first
    // set next_ back to 0, or its list starts with a gap.
    Sql("insert into " + table + " (ID, OrderNo, Path) values (1, " + std::to_string(next_++) +
        ", '" + path + "')");
    // next_ has already moved on, so next_ - 1 is the row just inserted: after the third entry
    // next_ is 3 and the update matches OrderNo 2.
    if (!columns.empty())
      Sql("update " + table + " set " + columns + " where OrderNo = " + std::to_string(next_ - 1));
    // The source file holds its own path as its content. After the merge, the lines of the output
    // therefore tell which sources went in and in what order.
    if (make && path.rfind("C:\\src\\", 0) == 0) std::ofstream(plat::ResolvePath(path)) << path;
  }

  // An empty command line gives an interactive window, and the build has to be started by its
  // handler. With a command line that asks for a run, loading the window already builds, so
  // calling the handler as well would build twice.
  frmMain& Build(const std::string& commandLine = "") {
    frmMain& w = Load(commandLine);
    if (commandLine.empty()) w.cmdCreatePDF_Click();
    return w;
  }

  // The file is opened in binary so that the carriage returns stay visible: getline takes off the
  // LF, and the CR that must be left is checked and then removed. A missing err.log gives an empty
  // list.
  std::vector<std::string> ErrLog() {
    std::vector<std::string> lines;
    std::ifstream in(AppHost() / "err.log", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(!line.empty() && line.back() == '\r') << "CR LF ends every line: " << line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // Carriage returns are dropped, so files written with LF and with CR LF compare equal. A file
  // that does not exist gives no lines, just as an empty one does.
  std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(plat::ResolvePath(path), std::ios::binary);
    for (std::string line; std::getline(in, line);)
      lines.push_back(plat::Replace(line, "\r", ""));
    return lines;
  }

  // The calls of one member.
  std::vector<std::string> Calls(const std::string& member) {
    // The search text includes the opening parenthesis, so a member whose name merely begins the
    // same way is not counted: "CreatePDFfromTextFile" would not find calls of
    // CreatePDFfromTextFile3.
    std::vector<std::string> found;
    for (const std::string& c : fake->calls)
      if (c.rfind(member + "(", 0) == 0) found.push_back(c);
    return found;
  }

  // Each recorded call is cut at its first parenthesis, which leaves the bare names in call order.
  // Array arguments also hold parentheses, but these come later in the text.
  std::vector<std::string> MembersCalled() {
    std::vector<std::string> members;
    for (const std::string& c : fake->calls)
      members.push_back(c.substr(0, c.find('(')));
    return members;
  }

  // The object outlives the windows a test opens one after another. Its calls and scripted
  // failures pile up, so tests with several cases clear them before the next build.
  std::shared_ptr<FakeVornelle> fake;
  // The OrderNo of the next entry; it also equals the number of entries added since the last
  // reset.
  int next_ = 0;
};

// A temporary's number is used up only by a successful conversion. a.png becomes f0.pdf, b.doc is
// tried as f1.pdf and fails, and c.png then gets f1.pdf again, so the merge receives f0 and f1
// without a hole.
TEST_F(BuildRun, TemporaryNamesCountOnlyThePdfsMadeAndTheMergeKeepsTheirOrder) {
  Entry("imagefile", "C:\\src\\a.png");
  Entry("word", "C:\\src\\b.doc");
  Entry("imagefile", "C:\\src\\c.png");
  // Fail is keyed here by the source path, so that one conversion fails and the others go through.
  // Other tests pass a member name to make that call fail instead.
  fake->Fail("C:\\src\\b.doc", -2147467008, "Printing failed.");
  frmMain& w = Build();

  const std::string app = kApp;
  EXPECT_THAT(MembersCalled(),
              ElementsAre("CreatePDFfromImageFile", "CreatePDFfromWord", "CreatePDFfromImageFile",
                          "CreatePDFfromMultiPDF", "OpenPDF"));
  EXPECT_EQ(Calls("CreatePDFfromImageFile")[0],
            "CreatePDFfromImageFile(" + app + "f0.pdf, C:\\src\\a.png, , , , )");
  // Just the beginning is compared, since the page and layout options of a Word entry are the
  // subject of EachEntryTypeCallsItsMemberWithTheRowsOptions.
  EXPECT_THAT(
      Calls("CreatePDFfromWord")[0],
      ::testing::StartsWith("CreatePDFfromWord(" + app + "f1.pdf, C:\\src\\b.doc, , , , False"));
  EXPECT_EQ(Calls("CreatePDFfromImageFile")[1],
            "CreatePDFfromImageFile(" + app + "f1.pdf, C:\\src\\c.png, , , , )");
  EXPECT_THAT(Calls("CreatePDFfromMultiPDF")[0],
              ::testing::EndsWith("('" + app + "f0.pdf', '" + app + "f1.pdf'))"));
  // The output holds the produced entries in order; the temporaries are gone.
  EXPECT_THAT(FileLines(app + "out.pdf"), ElementsAre("C:\\src\\a.png", "C:\\src\\c.png"));
  EXPECT_FALSE(plat::FileExists(app + "f0.pdf"));
  EXPECT_FALSE(plat::FileExists(app + "f1.pdf"));
  // The test ticks nothing, so opening the result is the task a fresh window runs by itself. Tests
  // that do not want this call untick chkOpen first.
  EXPECT_EQ(Calls("OpenPDF")[0], "OpenPDF(" + app + "out.pdf, , 0, 0, )");

  EXPECT_THAT(ErrLog(), ElementsAre(kDate, "C:\\src\\b.doc  -2147467008 : Printing failed."));
  // One box for one failed entry: the date line in the log is not counted as an error.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt, "1 errors occurred. Would you like to view the error log file?");
  EXPECT_EQ(ui.shown[0].title, "View Errors");
  EXPECT_EQ(ui.shown[0].style, plat::kYesNo | plat::kQuestion | plat::kSystemModal);
  EXPECT_EQ(w.StatusText(), "PDF tasks performed!");
  EXPECT_TRUE(w.pbProgress->isHidden());
  // Rows count from 0, so row 2 is the third and last entry.
  EXPECT_EQ(w.List1->currentRow(), 2) << "the selection stays on the last entry";
}

// The build walks the entries as they are stored when it starts, not as the list showed them
// before: an entry another window added and one it removed count as stored; a place of the
// list that no stored row fills is named by its place in the log.
TEST_F(BuildRun, TheBuildReadsItsEntriesFromTheDatabase) {
  Entry("imagefile", "C:\\src\\a.png");
  Entry("imagefile", "C:\\src\\b.png");
  frmMain& w = Load();
  // This pins what the window knew before the change: two entries, one of which is about to
  // disappear from the database.
  ASSERT_EQ(w.List1->count(), 2);
  // Meanwhile: b removed, c and d added, d one place past the next (no row at place 2).
  Sql("delete from imagefile where Path = 'C:\\src\\b.png';"
      "insert into imagefile (ID, OrderNo, Path) values (1, 1, 'C:\\src\\c.png');"
      "insert into imagefile (ID, OrderNo, Path) values (1, 3, 'C:\\src\\d.png')");
  for (const char* made : {"C:\\src\\c.png", "C:\\src\\d.png"})
    std::ofstream(plat::ResolvePath(made)) << made;
  // The missing place counts as a failure, so the closing question appears and needs an answer; No
  // keeps the log viewer from starting.
  ui.msgBoxAnswers.push_back(plat::kNo);
  w.cmdCreatePDF_Click();
  // The list is filled again from the stored rows. Place 2 has no row and shows as an empty line,
  // and the log calls it entry 3 because it counts from 1.
  EXPECT_THAT(ListRows(), ElementsAre("C:\\src\\a.png", "C:\\src\\c.png", "", "C:\\src\\d.png"));
  // The gap costs just its own entry: d.png after it is still converted and merged in its place.
  EXPECT_THAT(FileLines(std::string(kApp) + "out.pdf"),
              ElementsAre("C:\\src\\a.png", "C:\\src\\c.png", "C:\\src\\d.png"));
  EXPECT_THAT(
      ErrLog(),
      ElementsAre(kDate,
                  "Unable to create PDF from file (entry 3 of the list: no path is stored)"));
}

// Another program builds from the same program folder (its temporaries, err.log and output
// are the folder's): an interactive build is refused at once with a message, an unattended
// one waits within its bound and then says so in err.log; neither calls the library. A
// build whose holder died leaves the folder free.
TEST_F(BuildRun, ASecondBuildOfTheSameProgramFolderWaitsOrRefuses) {
  Entry("imagefile", "C:\\src\\a.png");
  const fs::path pidFile = root.path() / "holder.pid";
  // With -o the lock is held by the flock process alone and not by the sleep it starts, so the
  // death of that one process frees it. The shell writes the process number of flock to the file,
  // which lets the test find and kill it later.
  plat::CommandOutput("flock -o -x '" + (AppHost() / "flvx.build.lock").string() +
                      "' sleep 60 >/dev/null 2>&1 & echo $! > '" + pidFile.string() + "'");
  // Going through a number strips the line end that echo wrote; the bare digits can then be put
  // into the shell commands below.
  const std::string holder = std::to_string(std::stoll(plat::FileText(pidFile)));
  // flock starts its child only after it has the lock, so the first child seen proves that the
  // folder is taken. The loop gives this up to 500 times 10 ms, or 5 seconds.
  for (int i = 0; i < 500 && plat::CommandOutput("pgrep -P " + holder).empty(); ++i)
    ::usleep(10000);

  // This is the interactive case: the handler returns after the message, without converting
  // anything.
  Build();
  EXPECT_TRUE(fake->calls.empty());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt,
            "Another build of this program folder is running. Try again when it has finished.");
  // err.log belongs to the build that holds the folder, so the refused one must not create or
  // replace it.
  EXPECT_FALSE(fs::exists(AppHost() / "err.log"));

  // The bound is set to 5000 ms, which must come back as "within 5 seconds" in the log line and as
  // five seconds on the platform clock.
  plat::SetRootSetting("flvx", "build_wait_ms", std::string("5000"));
  const plat::TimePoint before = plat::Now();
  Build("projid:1");
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_GE(plat::Now() - before, std::chrono::seconds(5)) << "waited on the platform clock";
  EXPECT_THAT(ErrLog(), ElementsAre("01/05/2004 09:00:05 am",
                                    "Another build of this program folder did not finish "
                                    "within 5 seconds; this build was not made."));
  // An unattended run ends at the first paint even when no build was made. Without this a
  // scheduled program would stay open with nobody there to close it.
  window->Form_Paint();
  EXPECT_TRUE(programEnded);
  EXPECT_EQ(exitStatus, 1) << "a build that was not made is a failed run";

  // The child goes first because it is found through its parent: once the holder is dead, sleep
  // has another parent and pkill -P would miss it.
  plat::CommandOutput("pkill -KILL -P " + holder);
  plat::CommandOutput("kill -KILL " + holder);  // the holder dies; its lock goes with it
  // The lock is free only once the holder has ended, which a busy machine can delay.
  const std::string lockFree =
      "flock -n -x '" + (AppHost() / "flvx.build.lock").string() + "' true && echo free";
  // The command prints "free" only if flock gets the lock at once, so empty output means it is
  // still held. The loop tries for up to 1000 times 10 ms, or 10 seconds.
  for (int i = 0; i < 1000 && plat::CommandOutput(lockFree).empty(); ++i)
    ::usleep(10000);
  Build("projid:1");
  // The two refused builds recorded no calls, so whatever is recorded now comes from this run.
  ASSERT_FALSE(MembersCalled().empty()) << "the folder is free once its holder died";
  EXPECT_EQ(MembersCalled().front(), "CreatePDFfromImageFile");
  EXPECT_TRUE(plat::FileExists(std::string(kApp) + "out.pdf"));
}

TEST_F(BuildRun, EachEntryTypeCallsItsMemberWithTheRowsOptions) {
  // The rows below hold their passwords as plain text, and "pw" and "a" must reach the library
  // unchanged, so unscrambling has to be off.
  blnEncrypt = false;
  // The worksheet text is split at the comma; "Sheet1" stays a name while "2" becomes a number, a
  // sheet by position. More than one sheet selects the multi-sheet member, which gets the
  // landscape setting once per sheet: two sheets, two times True.
  Entry("excel", "C:\\src\\multi.xls",
        "Worksheet = 'Sheet1,2', Range = 'A1:C9,B2:D4', Landscape = -1, Grid = 0");
  // Splitting neither trims nor drops anything: "Sheet1, Sheet2," gives three parts, the second
  // with its blank and the last one empty, and so three landscape values. In the first page
  // numbers "3,x" the part that is no number becomes 0.
  Entry("excel", "C:\\src\\pages.xls",
        "Worksheet = 'Sheet1, Sheet2,', Range = 'A1:A1', FirstPageNo = '3,x', Grid = -1");
  // A single sheet uses the plain Excel member. There the range is passed whole, comma included,
  // and the first page number as one value instead of an array.
  Entry("excel", "C:\\src\\single.xls",
        "Worksheet = '2', Range = 'A1:B2,C3', FirstPageNo = '5', Password = 'pw', "
        "WritePassword = 'wp'");
  Entry("word", "C:\\src\\letter.doc", "Landscape = -1, Pages = '1,3-4'");
  // The end slide "4.5" arrives as 4, since a half is rounded to the even neighbour.
  Entry("powerpoint", "C:\\src\\slides.ppt", "StartSlide = '2', EndSlide = '4.5', Landscape = 0");
  Entry("powerpoint", "C:\\src\\broken.pps", "StartSlide = 'x', EndSlide = '1'");
  Entry("textfile", "C:\\src\\notes.txt");
  Entry("textfile", "C:\\src\\server.log");  // a listed text extension
  Entry("crystalrpt", "C:\\src\\sales.rpt");
  // Two layouts select the multi-layout member, with 0 passed as a number and "model" as a name.
  // The single layout of the next entry goes to the plain member.
  Entry("autocad", "C:\\src\\plan.dwg", "Layout = '0,model'");
  Entry("autocad", "C:\\src\\part.dxf", "Layout = '1'");
  // The comma decides here too: two report names go to the member for several reports, one name
  // goes to the plain one, and the row without a name makes no call at all.
  Entry("accessrpt", "C:\\src\\orders.mdb", "ReportName = 'Sales,Stock', Password = 'a'");
  Entry("accessrpt", "C:\\src\\one.mdb", "ReportName = 'Sales'");
  Entry("accessrpt", "C:\\src\\none.mdb");
  // The capital extension shows that file types are matched without regard to case.
  Entry("imagefile", "C:\\src\\photo.JPEG");
  // No server is started for this address. It is converted all the same because the fixture
  // reports the machine as connected.
  Entry("url", "http://127.0.0.1:1/page");
  // The name ends in .txt, and yet the entry is logged as a failure and makes no call, because the
  // dot in the folder name keeps the type from being recognised.
  Entry("textfile", "C:\\my.docs\\report.txt", "", false);  // a "." in a folder name
  Build();

  // The numbers in the expected names run from 0 to 13 without a gap although 17 entries were
  // added. broken.pps makes no file, so notes.txt after it is f5 right after slides.ppt as f4;
  // none.mdb leaves photo.JPEG with f12 in the same way.
  const std::string f = std::string(kApp) + "f";
  // A superset is asked for because the record also holds the merge and the opening of the output,
  // and the matcher ignores order. The order shows in the file numbers instead.
  EXPECT_THAT(
      fake->calls,
      ::testing::IsSupersetOf({
          "CreatePDFfromMultiExcel(" + f +
              "0.pdf, C:\\src\\multi.xls, ('Sheet1', Integer 2), ('A1:C9', 'B2:D4'), , , False, "
              "(Boolean True, Boolean True), , 1, , 0, margins 0, Missing, , False, False, False)",
          "CreatePDFfromMultiExcel(" + f +
              "1.pdf, C:\\src\\pages.xls, ('Sheet1', ' Sheet2', ''), ('A1:A1'), , , True, "
              "(Boolean False, Boolean False, Boolean False), Page &P, 1, , 0, margins 0, "
              "(Long 3, Long 0), , False, False, False)",
          "CreatePDFfromExcel(" + f +
              "2.pdf, C:\\src\\single.xls, Integer 2, A1:B2,C3, pw, wp, False, False, Page &P, 1, "
              ", 0, margins 0, 5, , False, False, , False)",
          "CreatePDFfromWord(" + f +
              "3.pdf, C:\\src\\letter.doc, , , 1,3-4, True, False, False, 1, False, , False, "
              "False, , False)",
          "CreatePDFfromPowerPoint(" + f +
              "4.pdf, C:\\src\\slides.ppt, 2, 4, False, , False, False, , False)",
          "CreatePDFfromTextFile3(" + f + "5.pdf, C:\\src\\notes.txt, , False)",
          "CreatePDFfromTextFile3(" + f + "6.pdf, C:\\src\\server.log, , False)",
          "CreatePDFfromCrystalReport(" + f + "7.pdf, C:\\src\\sales.rpt, , False)",
          "CreatePDFfromMultiAutoCAD(" + f +
              "8.pdf, C:\\src\\plan.dwg, (Integer 0, 'model'), Acrobat PDFWriter, False)",
          "CreatePDFfromAutoCAD(" + f +
              "9.pdf, C:\\src\\part.dxf, Integer 1, Acrobat PDFWriter, False)",
          "CreatePDFfromMultiAccessReport(" + f +
              "10.pdf, C:\\src\\orders.mdb, ('Sales', 'Stock'), a, Acrobat PDFWriter, False)",
          "CreatePDFfromAccessReport(" + f +
              "11.pdf, C:\\src\\one.mdb, Sales, , , , Acrobat PDFWriter, False)",
          "CreatePDFfromImageFile(" + f + "12.pdf, C:\\src\\photo.JPEG, , , , )",
          "CreatePDFfromWebPage(http://127.0.0.1:1/page, " + f + "13.pdf, True, 2)",
      }));
  // A slide number that is no number, a report name without a value and a path whose type
  // is no source make no call.
  EXPECT_THAT(ErrLog(), ElementsAre(kDate, "Unable to create PDF from file C:\\src\\broken.pps",
                                    "Unable to create PDF from file C:\\src\\none.mdb",
                                    "Unable to create PDF from file C:\\my.docs\\report.txt"));
}

TEST_F(BuildRun, StoredPasswordsAreUnscrambledWhenTheOptionSaysSo) {
  Sql("update options set encrypt = 1");
  // This window is loaded just to scramble the two passwords with the program's own method, after
  // the option has been switched on.
  frmMain& probe = Load();
  // The password for opening and the one for writing are scrambled under different keys, so each
  // must be made with the key under which the build will read it.
  const std::string stored = probe.EncryptPassword("secret", PasswordKey::WordOpen);
  const std::string storedWrite = probe.EncryptPassword("w1", PasswordKey::WordWrite);
  // The probe window goes before the rows are added, and Build then loads a new one that reads
  // them.
  window.reset();
  // Scrambled text may contain an apostrophe, which would end the SQL string early. Doubling it
  // stores a single one.
  Entry("word", "C:\\src\\locked.doc",
        "Password = '" + plat::Replace(stored, "'", "''") + "', WritePassword = '" +
            plat::Replace(storedWrite, "'", "''") + "'");
  Entry("word", "C:\\src\\open.doc");
  Build();
  ASSERT_EQ(Calls("CreatePDFfromWord").size(), 2u);
  // The library must receive the plain words, the open password before the write password.
  EXPECT_THAT(Calls("CreatePDFfromWord")[0], ::testing::HasSubstr("locked.doc, secret, w1, "));
  EXPECT_THAT(Calls("CreatePDFfromWord")[1], ::testing::HasSubstr("open.doc, , , "))
      << "an empty password is passed as it is";
}

TEST_F(BuildRun, WebAddressesAreTestedForAConnectionFirst) {
  Listener server;
  // The port is known only once the listener is bound, so this address is put together while the
  // test runs.
  const std::string up = "http://127.0.0.1:" + std::to_string(server.port()) + "/page.html";
  Entry("url", "http://127.0.0.1:1/down");
  Entry("url", up);
  // With no connection reported, an address is passed over only if its own server does not answer.
  // A local server thus stays usable on a machine without internet.
  root.SetInternetConnected(false);
  Build();
  // The machine reports no connection: the address whose server answers is converted, the
  // other is passed over.
  EXPECT_THAT(Calls("CreatePDFfromWebPage"),
              ElementsAre("CreatePDFfromWebPage(" + up + ", " + kApp + "f0.pdf, True, 2)"));
  EXPECT_THAT(ErrLog(), ElementsAre(kDate,
                                    "No internet connection. Unable to create PDF from URL "
                                    "http://127.0.0.1:1/down"));

  // Without the system's internet library no test is made.
  fake->calls.clear();
  fs::remove(plat::ResolvePath("C:\\WINDOWS\\system32\\wininet.dll"));
  // The connection is still reported as missing, so the difference to the first build comes from
  // the removed library alone.
  window->cmdCreatePDF_Click();
  // Both addresses are converted now, also the one that was passed over before.
  EXPECT_EQ(Calls("CreatePDFfromWebPage").size(), 2u);
}

TEST_F(BuildRun, AFailedMergeKeepsTheEarlierOutputAndRunsNoTask) {
  // The output lies in a folder below the program folder, which the start of the run does
  // not clear; an earlier build left it there.
  Sql("update options set PDFfile = 'out\\all.pdf'");
  fs::create_directories(AppHost() / "out");
  std::ofstream(AppHost() / "out" / "all.pdf") << "an earlier build";
  Entry("imagefile", "C:\\src\\a.png");
  // Keyed by the member name, this lets the conversion succeed and makes the merge fail.
  fake->Fail("CreatePDFfromMultiPDF", -2147467008, "Unable to create document object.");
  frmMain& w = Build();

  EXPECT_EQ(plat::FileText(AppHost() / "out" / "all.pdf"), "an earlier build");
  // No partly built file may stay behind next to the output under this name.
  EXPECT_FALSE(fs::exists(AppHost() / "out" / "all.pdf.building"));
  EXPECT_THAT(MembersCalled(), ElementsAre("CreatePDFfromImageFile", "CreatePDFfromMultiPDF"))
      << "no follow-up task runs";
  EXPECT_THAT(ErrLog(),
              ElementsAre(kDate,
                          "Error combining PDF files.  -2147467008 : Unable to "
                          "create document object.",
                          "No PDF file was built; C:\\Program Files\\Folivex\\out\\all.pdf "
                          "was left as it was."));
  // The closing question counts failed entries and tasks. The merge error is found in the log
  // alone, so no box appears.
  EXPECT_THAT(ui.shown, IsEmpty()) << "a failed merge is not counted";
  // "PDF tasks performed!" would mean that the follow-up tasks had run; this text shows that the
  // run ended before them.
  EXPECT_EQ(w.StatusText(), "PDF file built!");
  // The temporaries are removed after a failed merge as well.
  EXPECT_FALSE(plat::FileExists(std::string(kApp) + "f0.pdf"));
}

TEST_F(BuildRun, OutputRule) {
  // One row of the table: what the options say, how the library is scripted, and which file must
  // hold what afterwards.
  struct Case {
    const char* name;
    const char* pdfFile;  // the option; nullptr: no options row
    std::function<void(FakeVornelle&)> script;
    std::string output;  // the output path after the run
    bool built;          // this run's output; else the earlier one stays
  };
  const std::string app = kApp;
  // The first two cases show that an empty name and a missing options row both fall back to
  // all.pdf. In the last one the output has the name of the first temporary, f0.pdf, so clearing
  // the temporaries must not take the finished output with it.
  const Case cases[] = {
      {"option names no file", "", {}, app + "all.pdf", true},
      {"no options row", nullptr, {}, app + "all.pdf", true},
      {"merge writes nothing", "out.pdf",
       [](FakeVornelle& f) { f.WriteNothing("CreatePDFfromMultiPDF"); }, app + "out.pdf", false},
      {"output named like a temporary", "f0.pdf", {}, app + "f0.pdf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied, so the case without an options row finds none and the list holds a
    // single entry.
    Sql("delete from options; delete from imagefile");
    if (c.pdfFile != nullptr)
      Sql(std::string("insert into options values ('', '") + c.pdfFile + "', 1, 0, 0)");
    // The table is empty again, so the entry must be stored at place 0.
    next_ = 0;
    Entry("imagefile", "C:\\src\\a.png");
    // The earlier output is put in place before the run. If the merge writes nothing, these very
    // words must still be there.
    std::ofstream(plat::ResolvePath(c.output)) << "an earlier build";
    // The library object is shared by the cases, so a failure scripted for one would otherwise
    // carry over into the next.
    fake->scripts.clear();
    fake->calls.clear();
    if (c.script) c.script(*fake);
    frmMain& w = Build();
    // The window publishes the full path it chose, also when no output could be written there.
    EXPECT_EQ(strPDFfile, c.output);
    if (c.built) {
      EXPECT_THAT(FileLines(c.output), ElementsAre("C:\\src\\a.png"));
    } else {
      EXPECT_THAT(FileLines(c.output), ElementsAre("an earlier build"));
    }
    // The open task runs only for an output of this run and never on the earlier file.
    EXPECT_EQ(Calls("OpenPDF").size(), c.built ? 1u : 0u);
    EXPECT_EQ(w.StatusText(), c.built ? "PDF tasks performed!" : "PDF file built!");
    // The old window is closed before the options row is replaced for the next case, which loads
    // its own.
    window.reset();
  }
}

TEST_F(BuildRun, AnOutputFolderThatDoesNotExistFailsTheMergeOnly) {
  Sql("update options set PDFfile = 'missing\\out.pdf'");
  Entry("imagefile", "C:\\src\\a.png");
  frmMain& w = Build();
  const std::string out = std::string(kApp) + "missing\\out.pdf";
  EXPECT_EQ(strPDFfile, out);
  EXPECT_FALSE(plat::FileExists(out));
  // The merge is still attempted: the missing folder is noticed when the output is written and not
  // before the entries are converted.
  EXPECT_THAT(MembersCalled(), ElementsAre("CreatePDFfromImageFile", "CreatePDFfromMultiPDF"));
  // Three lines: the date, the merge error and the note about the output. Error 76 is the "Path
  // not found" that a copy into a missing folder also reports.
  ASSERT_EQ(ErrLog().size(), 3u);
  EXPECT_THAT(ErrLog()[1], ::testing::StartsWith("Error combining PDF files.  76 : "));
  EXPECT_EQ(ErrLog()[2], "No PDF file was built; " + out + " was left as it was.");
  EXPECT_FALSE(plat::FileExists(std::string(kApp) + "f0.pdf"));
  EXPECT_EQ(w.StatusText(), "PDF file built!");
}

TEST_F(BuildRun, AThousandEntries) {
  // The inserts are gathered into one batch instead of calling Entry a thousand times. Places run
  // from 0 to 999 to match the temporaries f0 to f999.
  std::string rows;
  for (int i = 0; i < 1000; ++i) {
    const std::string path = "C:\\src\\p" + std::to_string(i) + ".png";
    std::ofstream(plat::ResolvePath(path)) << path;
    rows += "insert into imagefile (ID, OrderNo, Path) values (1, " + std::to_string(i) + ", '" +
            path + "');";
  }
  Sql(rows);
  frmMain& w = Build();
  ASSERT_EQ(Calls("CreatePDFfromImageFile").size(), 1000u);
  EXPECT_THAT(Calls("CreatePDFfromImageFile")[999],
              ::testing::HasSubstr("f999.pdf, C:\\src\\p999.png"));
  const std::vector<std::string> out = FileLines(std::string(kApp) + "out.pdf");
  // Each source contributes exactly one line, its own path, so a thousand lines mean that no entry
  // was lost or merged twice.
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_EQ(out.front(), "C:\\src\\p0.png");
  EXPECT_EQ(out.back(), "C:\\src\\p999.png");
  EXPECT_THAT(ErrLog(), ElementsAre(kDate));
  // The progress bar is scaled to the number of entries.
  EXPECT_EQ(w.pbProgress->maximum(), 1000);
}

TEST_F(BuildRun, LeftoverTemporariesGoButTheUsersFilesAndTheEarlierOutputStay) {
  // The names probe the edges of the cleaning rule. Only an "f", then digits, then .pdf in any
  // case counts as a leftover; f.pdf has no digits and f1a.pdf has a letter after them, so both
  // are the user's.
  for (const char* name : {"f0.pdf", "F12.PDF", "f.pdf", "f1a.pdf", "mine.pdf", "out.pdf"})
    std::ofstream(AppHost() / name) << name;
  frmMain& w = Build();  // a project without entries
  EXPECT_FALSE(fs::exists(AppHost() / "f0.pdf"));
  EXPECT_FALSE(fs::exists(AppHost() / "F12.PDF"));
  for (const char* name : {"f.pdf", "f1a.pdf", "mine.pdf", "out.pdf"})
    EXPECT_TRUE(fs::exists(AppHost() / name)) << name;
  EXPECT_THAT(fake->calls, IsEmpty()) << "no library call for an empty list";
  EXPECT_THAT(ErrLog(), ElementsAre(kDate, "No PDF file was built; " + std::string(kApp) +
                                               "out.pdf was left as it was."));
  // With nothing converted the run ends before the merge, and the status text differs from the one
  // after a failed merge.
  EXPECT_EQ(w.StatusText(), "No PDF files to combine.") << "and no task runs";
  // The line about the output that was not built is no counted error, so an empty project ends
  // without a question.
  EXPECT_THAT(ui.shown, IsEmpty());
}

TEST_F(BuildRun, FollowUpTasksRunInOrderWithTheirFields) {
  Entry("imagefile", "C:\\src\\a.png");
  fs::create_directories(plat::ResolvePath("C:\\out"));
  // The older copy proves that the copy task replaces a file already there.
  std::ofstream(plat::ResolvePath("C:\\out\\report.pdf")) << "an older copy";
  frmMain& w = Load();
  w.chkPrint->setChecked(true);
  w.txtPrinter->setText("Office printer");
  w.chkRestoreLinks->setChecked(true);
  w.chkPassword->setChecked(true);
  w.txtPassword->setText("ab");
  w.chkCopy->setChecked(true);
  w.txtBrowse->setText("C:\\out");
  // The blanks around the name must be trimmed, since the copy is looked for as report.pdf below.
  w.txtFile->setText(" report.pdf ");
  w.chkUpload->setChecked(true);
  w.txtURL->setText("/incoming");
  w.txtRemoteHost->setText("127.0.0.1");
  // A remote name of blanks counts as none, and the upload falls back to the output's own name,
  // out.pdf.
  w.txtRFile->setText("  ");
  w.txtUsername->setText("me");
  w.txtPswd->setText("pw");
  // A task in the middle fails on purpose: the upload and the opening after it must still run.
  fake->Fail("SetOpenPassword", 5, "Invalid procedure call or argument");
  w.cmdCreatePDF_Click();

  const std::string out = std::string(kApp) + "out.pdf";
  // The first two calls are the conversion and the merge, so they are skipped. The open task still
  // gets the password "ab" although setting it failed, and the copy does not appear because it
  // makes no library call.
  EXPECT_THAT(std::vector<std::string>(fake->calls.begin() + 2, fake->calls.end()),
              ElementsAre("PrintPDF(" + out + ", Office printer, False, 0, 0, )",
                          "CreateLinksInPDF(" + out + ", )", "SetOpenPassword(" + out + ", ab)",
                          "UploadFile(Nothing, 127.0.0.1, /incoming, " + out + ", out.pdf, me, pw)",
                          "OpenPDF(" + out + ", , 0, 0, ab)"));
  EXPECT_THAT(FileLines("C:\\out\\report.pdf"), ElementsAre("C:\\src\\a.png"));
  EXPECT_THAT(ErrLog(), ElementsAre(kDate, "Error setting open password for " + out +
                                               ". 5 : Invalid procedure call or argument"));
  // A failed follow-up task counts towards the closing question, unlike a failed merge.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt, "1 errors occurred. Would you like to view the error log file?");
}

TEST_F(BuildRun, AnUploadTheLibraryReportsAsFailedIsLogged) {
  Entry("imagefile", "C:\\src\\a.png");
  frmMain& w = Load();
  // With opening switched off, the upload is the only task left that can reach the log.
  w.chkOpen->setChecked(false);
  w.chkUpload->setChecked(true);
  w.txtURL->setText("/missing");
  w.txtRemoteHost->setText("127.0.0.1");
  const std::string refusal =
      "Changing to the remote folder /missing on 127.0.0.1 failed: FTP transfer with "
      "127.0.0.1:21 failed: no such folder (server reply 550).";
  // The library's message is long and has colons of its own; it must arrive in the log whole
  // behind the error number.
  fake->Fail("UploadFile", -2147467008, refusal);
  w.cmdCreatePDF_Click();
  const std::string out = std::string(kApp) + "out.pdf";
  EXPECT_THAT(ErrLog(),
              ElementsAre(kDate, "Error uploading " + out + ". -2147467008 : " + refusal));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt, "1 errors occurred. Would you like to view the error log file?");
}

TEST_F(BuildRun, TasksWithoutTheirFieldsArePassedOverAndAFailedCopyIsLogged) {
  Entry("imagefile", "C:\\src\\a.png");
  // A Notepad of the root that notes how it was started.
  const fs::path notes = root.path() / "notepad.txt";
  const fs::path notepad = plat::ResolvePath("C:\\WINDOWS\\system32\\notepad.exe");
  // The script writes to a .part file and then renames it. A rename happens in one step, so once
  // the notes file exists its line is complete, and the waiting loop below cannot read half of it.
  std::ofstream(notepad) << "#!/bin/sh\nprintf '%s %s\\n' \"$FOLIVEX_WINDOW_STYLE\" \"$*\" > '"
                         << notes.string() << ".part' && mv '" << notes.string() << ".part' '"
                         << notes.string() << "'\n";
  // The file has to be executable, or the start of Notepad would fail.
  fs::permissions(notepad, fs::perms::owner_all);
  frmMain& w = Load();
  w.chkOpen->setChecked(false);
  w.chkPassword->setChecked(true);  // no password: no task, and nothing for the open task
  w.chkUpload->setChecked(true);
  w.txtURL->setText("/incoming");  // no host: no upload
  w.chkCopy->setChecked(true);
  // The folder does not exist, so the copy task is carried out and fails, while the password and
  // upload tasks lack a field and are passed over without a log line.
  w.txtBrowse->setText("C:\\missing");
  w.txtFile->setText("");
  // Yes is the answer to the closing question and is what starts Notepad.
  ui.msgBoxAnswers.push_back(plat::kYes);
  w.cmdCreatePDF_Click();
  // Neither SetOpenPassword nor UploadFile is called: a ticked box without its field is no task.
  EXPECT_THAT(MembersCalled(), ElementsAre("CreatePDFfromImageFile", "CreatePDFfromMultiPDF"));
  const std::string out = std::string(kApp) + "out.pdf";
  ASSERT_EQ(ErrLog().size(), 2u);
  EXPECT_THAT(ErrLog()[1], ::testing::StartsWith("Error copying " + out + ". 76 : "));
  EXPECT_EQ(w.StatusText(), "PDF tasks performed!");
  ASSERT_EQ(ui.shown.size(), 1u);
  // Yes: Notepad shows the log, maximized.
  for (int i = 0; i < 500 && !fs::exists(notes); ++i)
    ::usleep(10000);
  std::ifstream in(notes);
  std::string started;
  std::getline(in, started);
  // The 3 is the window style handed over through the environment, followed by the path of the log
  // as the argument.
  EXPECT_EQ(started, "3 " + std::string(kApp) + "err.log");
}

TEST_F(BuildRun, TheLogIsReplacedOrContinuedAsTheOptionSays) {
  // The source is deliberately not created, so the conversion fails in the same way in all the
  // builds below.
  Entry("imagefile", "C:\\src\\gone.png", "", false);
  // Four builds follow, and each ends with one failure and so with one question.
  ui.msgBoxAnswers = {plat::kNo, plat::kNo, plat::kNo, plat::kNo};
  Build();
  window->cmdCreatePDF->click();  // the button runs the same handler
  const std::string nothing =
      "No PDF file was built; " + std::string(kApp) + "out.pdf was left as it was.";
  EXPECT_THAT(ErrLog(), ElementsAre(kDate,
                                    "C:\\src\\gone.png  -2147467008 : File "
                                    "C:\\src\\gone.png does not exist.",
                                    nothing))
      << "overwrite: the last run's lines";
  // The options are read when a window loads, so the old window is dropped and a new one opened
  // for the change to take effect.
  Sql("update options set Overwrite = 0");
  window.reset();
  Build();
  window->cmdCreatePDF->click();
  // The three lines left by the overwriting runs stay, and two more runs add three each: 3 + 2 * 3
  // = 9.
  ASSERT_EQ(ErrLog().size(), 9u) << "append: each run adds its date line and its failure";
  EXPECT_EQ(ErrLog()[6], kDate);
}

TEST_F(BuildRun, WithoutALibraryObjectEveryEntryFailsAndNothingIsMerged) {
  // The class answers with an object that is no Vornelle: the window holds none.
  auto other = plat::testing::RecordingFake::Create("Other");
  // This registration takes the place of the fixture's library object, because it uses the same
  // program name and class.
  plat::RegisterFactory(corvane::kProgId, other->Factory(), corvane::kClsidVornelle);
  Entry("imagefile", "C:\\src\\a.png");
  Entry("word", "C:\\src\\b.doc");
  ui.msgBoxAnswers.push_back(plat::kNo);
  frmMain& w = Build();
  // An object of the wrong kind is not kept, so each entry fails for want of a converter and the
  // window itself still works.
  EXPECT_FALSE(w.objConverter);
  EXPECT_THAT(ErrLog(), ElementsAre(kDate, "Unable to create PDF from file C:\\src\\a.png",
                                    "Unable to create PDF from file C:\\src\\b.doc",
                                    "No PDF file was built; " + std::string(kApp) +
                                        "out.pdf was left as it was."));
  EXPECT_EQ(w.StatusText(), "No PDF files to combine.");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt, "2 errors occurred. Would you like to view the error log file?");
}

// What the user does while the build waits inside the library on the second of three
// entries: the window must neither crash nor mix two builds, and the files after the run
// are one build's or the earlier ones.
TEST_F(BuildRun, WhatTheUserDoesWhileAnEntryIsConvertedCannotBreakTheBuild) {
  const std::string app = kApp;
  const std::string stopped =
      "The build was stopped before all entries were converted; no PDF file was built.";
  // One row describes what the user does during the second conversion and the complete state
  // expected after it: sources converted, output, log, boxes and whether the window is gone.
  struct Case {
    const char* name;
    std::deque<int32_t> answers;           // to the boxes shown
    std::function<void(frmMain&)> action;  // while the second entry is converted
    std::vector<std::string> converted;    // the sources converted
    std::vector<std::string> output;       // out.pdf's lines afterwards
    std::vector<std::string> log;          // err.log after its date line
    std::vector<std::string> shown;        // the boxes shown
    bool closed;                           // the window closed after the build
  };
  // All three sources in list order, which is also the expected output, because the merged file
  // has one line for each source.
  const std::vector<std::string> all = {"C:\\src\\a.png", "C:\\src\\b.png", "C:\\src\\c.png"};
  const std::string question =
      "Folivex: A PDF file is being built. Stop the build?\r\n\r\nYes stops it after the entry "
      "being converted and keeps the earlier PDF file; No lets it finish. Folivex closes "
      "afterwards.";
  const Case cases[] = {
      {"close, stop the build",
       {plat::kYes},
       [](frmMain& w) { w.close(); },
       {"C:\\src\\a.png", "C:\\src\\b.png"},
       {"an earlier build"},
       {stopped},
       {question},
       true},
      {"close, let it finish",
       {plat::kNo},
       [](frmMain& w) { w.close(); },
       all,
       all,
       {},
       {question},
       true},
      {"close twice asks once",
       {plat::kNo},
       [](frmMain& w) {
         // The first close is still waiting for the build to end when the second arrives. One
         // answer is queued and one question expected, so the second close must not ask again.
         w.close();
         w.close();
       },
       all,
       all,
       {},
       {question},
       true},
      {"delete the entry being converted",
       {plat::kYes},
       [](frmMain& w) {
         // Three ways to the same action are tried: the button is disabled, a mouse click on it
         // has no effect, and the handler called directly must refuse by itself.
         EXPECT_FALSE(w.cmdDelete->isEnabled());
         QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
         w.cmdDelete_Click();  // as a key or a script would
       },
       all,
       all,
       {},
       {},
       false},
      {"a second Create PDF",
       {plat::kNo},
       [](frmMain& w) {
         // A second build started from inside the first would use the same temporaries, so the
         // button and its handler are both closed to it.
         EXPECT_FALSE(w.cmdCreatePDF->isEnabled());
         QTest::mouseClick(w.cmdCreatePDF, Qt::LeftButton);
         w.cmdCreatePDF_Click();
       },
       all,
       all,
       {},
       {},
       false},
      {"project menus and a tab's Save",
       {plat::kYes, plat::kYes},
       [](frmMain& w) {
         // These actions could change or replace the project under the running build, so their
         // menu entries are disabled.
         for (QAction* a : {w.mnuFileNew, w.mnuFileOpen, w.mnuFileDelete, w.mnuProjectProperties,
                            w.mnuSystemOptions})
           EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
         EXPECT_FALSE(w.cmdWSave->isEnabled());
         // Calling the handlers goes round the disabled menus. The queued Yes answers would
         // confirm a deletion if a question came up, but no box may be shown at all.
         w.mnuFileDelete_Click();
         w.mnuFileNew_Click();
         w.cmdWSave_Click();
       },
       all,
       all,
       {},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("delete from imagefile");
    next_ = 0;
    for (const std::string& source : all)
      Entry("imagefile", source);
    // The earlier output ends its line with CR LF and reads back as one line, the sign that a
    // stopped build left it alone.
    std::ofstream(AppHost() / "out.pdf") << "an earlier build\r\n";
    fs::remove(AppHost() / "err.log");
    fake->calls.clear();
    ui.shown.clear();
    // A fresh set of answers for each case, so that one left unused before cannot answer the wrong
    // question.
    ui.msgBoxAnswers = c.answers;
    frmMain& w = Load();
    w.chkOpen->setChecked(false);
    // The window must be on the screen for the mouse clicks and the closing to behave as they do
    // for a user.
    ShowWindow();
    bool acted = false;
    // The library object calls this while it converts a source, so the action runs with the build
    // still on the call stack. The flag lets it happen once, during b.png, with one entry done and
    // one still to come.
    fake->onConvert = [&](const std::string& source) {
      if (source != "C:\\src\\b.png" || acted) return;
      acted = true;
      c.action(w);
      // Events queued by the action are delivered here, while the conversion is still going on,
      // and not after the build.
      QApplication::processEvents();
    };
    // The click runs the whole build before it returns, so the checks below see the finished
    // state.
    QTest::mouseClick(w.cmdCreatePDF, Qt::LeftButton);
    // The function refers to local variables of this pass of the loop and must not be called after
    // they are gone.
    fake->onConvert = nullptr;
    ASSERT_TRUE(acted);

    std::vector<std::string> converted;
    // The source path is cut out of the recorded call: the search finds ", C:\src\", the 2 skips
    // the comma and blank, and 12 is the length of a path such as C:\src\a.png.
    for (const std::string& call : Calls("CreatePDFfromImageFile"))
      converted.push_back(call.substr(call.rfind(", C:\\src\\") + 2, 12));
    EXPECT_EQ(converted, c.converted);
    EXPECT_EQ(FileLines(app + "out.pdf"), c.output);
    std::vector<std::string> log = ErrLog();
    ASSERT_FALSE(log.empty());
    // The date line is left out of the comparison; it was only checked to be there.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), c.log);
    EXPECT_EQ(Messages(), c.shown);
    // No temporary and no partly built output may remain, also when the build was stopped in the
    // middle.
    for (const char* left : {"f0.pdf", "f1.pdf", "f2.pdf", "out.pdf.building"})
      EXPECT_FALSE(fs::exists(AppHost() / left)) << left;
    // The list and the stored rows still hold all three entries, so neither the deletion nor the
    // menu handlers took effect.
    EXPECT_EQ(ListRows(), all);
    EXPECT_EQ(StoredEntries().size(), 3u);
    EXPECT_EQ(w.isVisible(), !c.closed);
    // Closing is put off until the build is over; the database it reads must stay open until then.
    EXPECT_EQ(cnDatabase == nullptr, c.closed) << "the database is closed with the window";
    if (!c.closed) {
      EXPECT_TRUE(w.cmdCreatePDF->isEnabled()) << "the controls work again after the build";
      EXPECT_TRUE(w.cmdDelete->isEnabled());
      EXPECT_TRUE(w.mnuFileDelete->isEnabled());
    }
    window.reset();
  }
}

TEST_F(BuildRun, TheTestButtonShowsTheSystemFolderAndTheLogonName) {
  root.SetLogonName("jdoe");
  frmMain& w = Load();
  w.Command4_Click();
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].prompt, "C:\\WINDOWS\\system32");
  EXPECT_EQ(ui.shown[1].prompt, "jdoe");
  EXPECT_EQ(ui.shown[1].style, plat::kOkOnly);
  // An unknown folder number gives an empty text and no error.
  EXPECT_EQ(frmMain::GetSpecialFolder(12345), "") << "a folder the system does not know";
}

// ---- Unattended mode --------------------------------------------------------------------

TEST(CommandLine, SplitAtEveryComma) {
  using V = std::vector<std::string>;
  EXPECT_EQ(frmMain::SplitCommandLine("projid:12,open"), (V{"projid:12", "open"}));
  // Empty parts are kept, between two commas as well as after a last one.
  EXPECT_EQ(frmMain::SplitCommandLine("a,,b"), (V{"a", "", "b"}));
  EXPECT_EQ(frmMain::SplitCommandLine("a,"), (V{"a", ""}));
  // Blanks are kept too, which is why a keyword written after ", " matches nothing.
  EXPECT_EQ(frmMain::SplitCommandLine("projid:12, open"), (V{"projid:12", " open"}));
  // Quotes are ordinary characters here, so a quoted projid is not recognised later either.
  EXPECT_EQ(frmMain::SplitCommandLine("\"projid:1\""), (V{"\"projid:1\""}));
}

TEST(CommandLine, ProjectIdOfTheFirstProjidArgument) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int32_t id;
  };
  // The value 0 stands for "no project" in all the failing rows, whether the argument is missing,
  // unreadable, quoted or too large. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  // The first projid counts, so 7 wins over the later 9.
  for (const Case& c : {
           Case{"first of two arguments", {"projid:12", "open"}, 12},
           Case{"the first projid, in any case", {"open", "PROJID:7", "projid:9"}, 7},
           Case{"blanks around the number", {"projid: 3 "}, 3},
           Case{"a half rounds to even, down", {"projid:2.5"}, 2},
           Case{"a half rounds to even, up", {"projid:3.5"}, 4},
           Case{"no number", {"projid:"}, 0},
           Case{"not a number", {"projid:x"}, 0},
           Case{"beyond a Long", {"projid:99999999999"}, 0},
           Case{"in quotes", {"\"projid:5\""}, 0},
           Case{"no projid", {"/P"}, 0},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frmMain::ProjectIdFromArguments(c.args), c.id);
  }
}

// It adds nothing to BuildRun; the name groups the tests of runs started with a command line.
class Unattended : public BuildRun {};

TEST_F(Unattended, KeywordsTickTheBoxesAndFillTheFields) {
  // One long command line covers the keywords together: OPEN in capitals, print without a printer,
  // and userXme with an odd separator. The last part begins with a blank and has no effect.
  frmMain& w = Build(
      "projid:1,OPEN,links,print,setpswd:ab,copyto:C:\\out,file:report,rfile:x.PDF,"
      "upload:/in,host:127.0.0.1,userXme,pswd:pw, open");
  EXPECT_TRUE(w.blnCommandLine);
  EXPECT_EQ(w.lngProjectID, 1);
  EXPECT_TRUE(w.chkOpen->isChecked());
  EXPECT_TRUE(w.chkRestoreLinks->isChecked());
  EXPECT_TRUE(w.chkPrint->isChecked());
  EXPECT_EQ(w.txtPrinter->text(), "");
  EXPECT_TRUE(w.chkPassword->isChecked());
  EXPECT_EQ(w.txtPassword->text(), "ab") << "no minimum length on the command line";
  EXPECT_TRUE(w.chkCopy->isChecked());
  EXPECT_EQ(w.txtBrowse->text(), "C:\\out");
  // The extension is added when the name has none, while x.PDF below already has one in capitals
  // and is left as it is.
  EXPECT_EQ(w.txtFile->text(), "report.pdf");
  EXPECT_EQ(w.txtRFile->text(), "x.PDF");
  EXPECT_TRUE(w.chkUpload->isChecked());
  EXPECT_EQ(w.txtURL->text(), "/in");
  EXPECT_EQ(w.txtRemoteHost->text(), "127.0.0.1");
  EXPECT_EQ(w.txtUsername->text(), "me") << "the separator is any one character";
  EXPECT_EQ(w.txtPswd->text(), "pw");
  // A folder given by copyto is also saved, and so becomes the folder an interactive window offers
  // next time.
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "Folder", ""), "C:\\out")
      << "the folder box keeps its setting";
}

TEST_F(Unattended, ClearsTheRestoredTicksAndAsksNothing) {
  Entry("imagefile", "C:\\src\\gone.png", "", false);
  // A saved tick must not make a scheduled run print. The command line alone decides which tasks
  // run, though the saved texts may still fill the fields.
  plat::SaveSetting("Folivex", "Options", "Printer", "1");  // the user's saved tick
  plat::SaveSetting("Folivex", "Options", "PrinterName", "Office printer");
  frmMain& w = Build("projid:1, open");
  EXPECT_FALSE(w.chkOpen->isChecked()) << "' open' begins with a blank and matches nothing";
  EXPECT_FALSE(w.chkPrint->isChecked()) << "the saved ticks are discarded";
  EXPECT_EQ(w.txtPrinter->text(), "Office printer") << "the saved texts stay";
  // The single conversion fails, so there is nothing to merge and no task is started.
  EXPECT_THAT(MembersCalled(), ElementsAre("CreatePDFfromImageFile"));
  // The date, the failed entry and the note that no output was built.
  EXPECT_EQ(ErrLog().size(), 3u);
  EXPECT_THAT(ui.shown, IsEmpty()) << "failures go to the log only";
  // The build is over at this point but the program is not: it ends with the first paint, which
  // needs the window to be shown.
  EXPECT_FALSE(programEnded);

  // The first paint closes the database and ends the program.
  w.show();
  // Showing the window merely queues its paint, so events are processed until the end is reported,
  // at most 20 rounds.
  for (int i = 0; i < 20 && !programEnded; ++i)
    QApplication::processEvents();
  EXPECT_TRUE(programEnded);
  EXPECT_EQ(exitStatus, 1) << "an entry failed";
  EXPECT_FALSE(cnDatabase) << "the database is closed";
}

// Saved settings that cannot be read (another program holds them locked) are said in
// err.log, and the run counts as failed: it used the defaults for what the command line did
// not give.
TEST_F(Unattended, SettingsThatCannotBeReadAreLogged) {
  Entry("imagefile", "C:\\src\\a.png");
  plat::SaveSetting("Folivex", "Options", "Folder", "C:\\out");
  // The saved settings stay locked while the window loads. They are released again before the
  // checks so that the test itself can read them.
  HeldHive held("HKCU");
  // copyto without a value would take the saved folder, which cannot be read here, so the field
  // must end up empty.
  frmMain& w = Build("projid:1,copyto");
  held.Release();
  EXPECT_EQ(w.txtBrowse->text(), "") << "the default, the saved folder unread";
  w.Form_Paint();
  EXPECT_THAT(ErrLog(), ElementsAre("01/05/2004 09:00:01 am",  // after the retry's pause
                                    "Unable to read the saved settings. Error 70 : The settings "
                                    "are locked by another program. The run used the defaults "
                                    "where the command line gives no value."));
  EXPECT_EQ(exitStatus, 1);
  // The saved folder is unharmed: the empty default was not written over it.
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "Folder", ""), "C:\\out");
}

TEST_F(Unattended, WithoutAUsableProjectTheEmptyListIsBuilt) {
  Entry("imagefile", "C:\\src\\a.png");
  // Three of the four cases share this reason, since a quoted projid counts as none at all.
  const std::string noProject = "The command line names no project (projid:).";
  const struct {
    const char* name;
    const char* commandLine;
    std::string why;
  } cases[] = {
      {"no project named", "/P", noProject},
      {"a project that does not exist", "projid:42",
       "Project 42 does not exist in the project database."},
      {"keywords without projid", "open,links", noProject},
      {"projid in quotes", "\"projid:1\"", noProject},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->calls.clear();
    frmMain& w = Build(c.commandLine);
    // The stored entry of project 1 is not taken instead: without a usable project the list stays
    // empty, and nothing is converted.
    EXPECT_EQ(w.List1->count(), 0);
    EXPECT_THAT(fake->calls, IsEmpty());
    EXPECT_THAT(ErrLog(), ElementsAre(kDate, c.why,
                                      "No PDF file was built; " + std::string(kApp) +
                                          "out.pdf was left as it was."));
    EXPECT_EQ(w.windowTitle(), "Folivex - Report (1)") << "the caption names the first project";
    window.reset();
  }
}

// A scheduled run: every failure is a line of err.log, no box is shown, the run always ends
// (with status 1 when something failed) and an earlier output stays when nothing was built.
TEST_F(Unattended, EachFailureIsLoggedAndTheEarlierOutputStaysWhenNothingWasBuilt) {
  const std::string app = kApp;
  const std::string out = app + "out.pdf";
  const std::string nothing = "No PDF file was built; " + out + " was left as it was.";
  // One scheduled run: its command line, what is made to go wrong, the exact log after the date,
  // whose output remains, and the exit status.
  struct Case {
    const char* name;
    std::string commandLine;
    std::function<void()> arrange;
    std::vector<std::string> log;  // after the date line
    bool built;                    // out.pdf is this run's; else the earlier one stays
    int status;
  };
  // A failed entry, merge or task gives status 1. A failed task leaves the new output in place,
  // because the merge was done before it.
  const Case cases[] = {
      {"all well", "projid:1", {}, {}, true, 0},
      {"a project that does not exist",
       "projid:99",
       {},
       {"Project 99 does not exist in the project database.", nothing},
       false,
       1},
      {"every entry fails",
       "projid:1",
       [this] { fake->Fail("C:\\src\\a.png", 13, "Type mismatch"); },
       {"C:\\src\\a.png  13 : Type mismatch", nothing},
       false,
       1},
      {"the merge fails",
       "projid:1",
       [this] { fake->Fail("CreatePDFfromMultiPDF", 7, "Out of memory"); },
       {"Error combining PDF files.  7 : Out of memory", nothing},
       false,
       1},
      {"a printer that does not exist",
       "projid:1,print:Nowhere",
       [this] { fake->Fail("PrintPDF", -2147467008, "The printer Nowhere does not exist."); },
       {"Error printing " + out + ". -2147467008 : The printer Nowhere does not exist."},
       true,
       1},
      {"a refused upload",
       "projid:1,upload:/in,host:127.0.0.1",
       [this] {
         fake->Fail("UploadFile", -2147467008, "The server refused the file: 550 denied.");
       },
       {"Error uploading " + out + ". -2147467008 : The server refused the file: 550 denied."},
       true,
       1},
      {"a copy into a folder that does not exist",
       "projid:1,copyto:C:\\nowhere",
       {},
       {"Error copying " + out + ". 76 : Path not found"},
       true,
       1},
      {"a message box of the library",
       "projid:1",
       [this] {
         // The library itself asks for a message box in the middle of a conversion. It must get OK
         // at once, with nobody there to press it, and the text goes to the log as title, colon,
         // message. It is no failure, so the status stays 0.
         fake->onConvert = [](const std::string&) {
           EXPECT_EQ(
               plat::MsgBox("KEYRELAY.EXE is missing.", plat::kExclamation | plat::kSystemModal,
                            "File KEYRELAY.EXE not found"),
               plat::kOk);
         };
       },
       {"File KEYRELAY.EXE not found: KEYRELAY.EXE is missing."},
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("delete from imagefile");
    next_ = 0;
    Entry("imagefile", "C:\\src\\a.png");
    std::ofstream(AppHost() / "out.pdf") << "an earlier build\r\n";
    // Failures and the conversion hook of the case before are removed first, as the library object
    // is shared by all cases.
    fake->scripts.clear();
    fake->onConvert = nullptr;
    // The flag is set by the end of the program and would still be true from the last case, which
    // would hide a run that never ends.
    programEnded = false;
    if (c.arrange) c.arrange();
    frmMain& w = Build(c.commandLine);
    // The paint handler is called directly, so the window need not be shown.
    w.Form_Paint();  // the first paint ends the run
    fake->onConvert = nullptr;
    EXPECT_TRUE(programEnded);
    EXPECT_EQ(exitStatus, c.status);
    std::vector<std::string> log = ErrLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], kDate);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), c.log);
    EXPECT_EQ(FileLines(out), c.built ? std::vector<std::string>{"C:\\src\\a.png"}
                                      : std::vector<std::string>{"an earlier build"});
    EXPECT_THAT(ui.shown, IsEmpty()) << "no box waits for a user";
    window.reset();
  }
}

TEST_F(Unattended, ABoxDuringTheLoadWaitsForNobodyAndGoesToTheLog) {
  // Passwords scrambled, and the scrambler's settings gone: the load would tell the user.
  Sql("update options set encrypt = 1");
  // The password was never scrambled by the program, and without the settings file it could not be
  // read back anyway.
  Entry("word", "C:\\src\\a.doc", "Password = 'xyz'");
  // Without this file the scrambler cannot work, and the load reports that through a message box,
  // which here has to become a log line.
  fs::remove(AppHost() / "flvx.conf");
  frmMain& w = Build("projid:1");
  w.Form_Paint();
  EXPECT_TRUE(programEnded);
  EXPECT_THAT(ui.shown, IsEmpty());
  EXPECT_EQ(exitStatus, 1);
  const std::vector<std::string> log = ErrLog();
  // Four lines: the date, the box's text, the entry that was not converted and the note about the
  // output. The load's message does not stop the build.
  ASSERT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], kDate);
  // rfind with position 0 matches at the start only, so this tests how the line begins and leaves
  // the rest of the message open.
  EXPECT_EQ(log[1].rfind("Folivex: Passwords are neither stored nor shown", 0), 0u) << log[1];
  // The build ran: the entry's password cannot be read back, so it is not converted.
  EXPECT_EQ(log[2], "Unable to create PDF from file C:\\src\\a.doc");
  EXPECT_EQ(log[3], "No PDF file was built; " + std::string(kApp) + "out.pdf was left as it was.");
}

TEST_F(Unattended, ALoadThatEndsEarlyIsLoggedAndKeepsTheEarlierOutput) {
  std::ofstream(AppHost() / "out.pdf") << "an earlier build";
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string logStart;
  } cases[] = {
      {"no database", [this] { fs::remove(DatabaseHost()); },
       "Unable to open Access Database " + std::string(kApp) + "flvx.mdb. Error "},
      {"a damaged database",
       [this] { std::ofstream(DatabaseHost(), std::ios::trunc) << "no database at all"; },
       "Unable to open Access Database " + std::string(kApp) + "flvx.mdb. Error "},
      {"no projects table", [this] { Sql("drop table projects"); },
       "Unable to open Access Table Projects. Error "},
      {"no file table", [this] { Sql("drop table imagefile"); }, "Unable to open Access Table "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages or removes the database, so a whole one is made for the next before its
    // own damage is done.
    MakeDatabase();
    Sql("insert into projects (Name) values ('Report');"
        "insert into options values ('log', 'out.pdf', 1, 0, 0)");
    fs::remove(AppHost() / "err.log");
    programEnded = false;
    // The damage must come before the window loads, since the failure is meant to happen while
    // loading.
    c.arrange();
    frmMain& w = Load("projid:1");
    w.Form_Paint();
    EXPECT_TRUE(programEnded);
    EXPECT_EQ(exitStatus, 1);
    const std::vector<std::string> log = ErrLog();
    // The date and the cause are all there is: the load ended before the build began, so there is
    // no line about the output.
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], kDate);
    EXPECT_EQ(log[1].rfind(c.logStart, 0), 0u) << log[1];
    // A load that fails must not touch the output of the last good run.
    EXPECT_EQ(plat::FileText(AppHost() / "out.pdf"), "an earlier build");
    EXPECT_THAT(fake->calls, IsEmpty());
    window.reset();
  }
}

TEST_F(Unattended, InteractiveCommandLinesBuildNothing) {
  Entry("imagefile", "C:\\src\\a.png");
  // The small "/p" counts as interactive, with or without blanks around it, whereas a capital "/P"
  // starts an unattended run, as WithoutAUsableProjectTheEmptyListIsBuilt shows.
  const struct {
    const char* name;
    const char* commandLine;
  } cases[] = {
      {"none", ""},
      {"blanks only", "  "},
      {"/p in small letters", "/p"},
      {"/p in small letters between blanks", " /p "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Load is used and not Build, because Build would start a build itself for the empty command
    // line and hide what loading alone does.
    frmMain& w = Load(c.commandLine);
    EXPECT_FALSE(w.blnCommandLine);
    EXPECT_THAT(fake->calls, IsEmpty());
    window.reset();
  }
}

}  // namespace
}  // namespace flvx::testing
