// The build run on the real library and its engines: the program itself building one entry
// per type that converts here unattended, checked with poppler's tools; a project with
// missing and damaged sources. The sources are made at test time by Ghostscript (and the
// web page is served on 127.0.0.1), not by our code.
#include <sqlite3.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "automation/text.h"
#include "http_server.h"
#include "main_window_fixture.h"
#include "module1.h"
#include "project_forms.h"
#include "setup.h"
#include "sqlite_program_lock.h"
#include "toolkit.h"
#include "win/path.h"
#include "win/root.h"
#include "win/settings.h"
#include "win/shell.h"
#include "win/testing.h"

namespace flvx::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr char kApp[] = "C:\\Program Files\\Folivex\\";
constexpr char kDate[] = "01/05/2004 09:00:00 am";

std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
      output.append(buffer, n);
    ::pclose(p);
  }
  return output;
}

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// An image of the given size drawn by Ghostscript: a coloured page with one line of text.
void MakeImage(const fs::path& file, const std::string& device, int width, int height) {
  const std::string command =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " -r72 -g" + std::to_string(width) +
      "x" + std::to_string(height) + " -o " + Quoted(file) +
      " -c '0.7 0.8 1 setrgbcolor clippath fill 0 setgray /Helvetica findfont 20 scalefont "
      "setfont 10 20 moveto (sample) show showpage' 2>&1";
  ASSERT_EQ(Shell(command), "") << command;
  ASSERT_TRUE(fs::exists(file)) << file;
}

int Pages(const fs::path& pdf) {
  std::istringstream info(Shell("pdfinfo " + Quoted(pdf) + " 2>/dev/null"));
  for (std::string line; std::getline(info, line);)
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

// The images of a PDF as "page:widthxheight", in page order (pdfimages -list).
std::vector<std::string> ImagesByPage(const fs::path& pdf) {
  std::istringstream list(Shell("pdfimages -list " + Quoted(pdf) + " 2>/dev/null"));
  std::vector<std::string> images;
  std::string line;
  std::getline(list, line);
  std::getline(list, line);  // the two heading lines
  while (std::getline(list, line)) {
    std::istringstream f(line);
    std::string page, num, type, width, height;
    if (f >> page >> num >> type >> width >> height && type == "image")
      images.push_back(page + ":" + width + "x" + height);
  }
  return images;
}

class BuildOnTheLibrary : public MainWindowTest {
 protected:
  BuildOnTheLibrary() {
    // The library and every stand-in it drives, as setup registers them.
    std::string error;
    EXPECT_TRUE(
        plat::setup::RunSetup(root.path(), error, plat::setup::ReadServerList(FOLIVEX_SERVER_LIST)))
        << error;
    MakeDatabase();
    Sql("insert into projects (Name) values ('Sample');"
        "insert into options values ('log', 'sample.pdf', 1, 0, 0)");
    src = plat::ResolvePath("C:\\src");
    fs::create_directories(src);
  }

  void Entry(const std::string& table, const std::string& path) {
    Sql("insert into " + table + " (ID, OrderNo, Path) values (1, " + std::to_string(next++) +
        ", '" + path + "')");
  }

  std::vector<std::string> ErrLog(const fs::path& folder) {
    std::vector<std::string> lines;
    std::ifstream in(folder / "err.log", std::ios::binary);
    for (std::string line; std::getline(in, line);)
      lines.push_back(plat::Replace(line, "\r", ""));
    return lines;
  }

  fs::path src;
  int next = 0;
};

TEST_F(BuildOnTheLibrary, UnattendedBuildOfEveryTypeThatConvertsHere) {
  // The program itself, installed in the root and started unattended as a scheduled job
  // would start it, on the system clock.
  const fs::path app = AppHost();  // beside the database and flvx.conf of the fixture
  fs::copy_file(FLVX_PROGRAM, app / "flvx");
  plat::SetRootSetting("keyrelay", "timeout_ms", "5000");
  plat::SetRootSetting("browser", "timeout_s", "60");

  // One row per entry type with an engine on this system: images of sizes of their own (so
  // that the order can be read back), and a web page of two printed pages served here.
  struct Source {
    const char* table;
    const char* name;
    const char* device;
    int width, height;
  };
  const Source images[] = {
      {"imagefile", "photo.png", "png16m", 320, 200},
      {"imagefile", "chart.jpg", "jpeg", 180, 300},
      {"imagefile", "scan.tif", "tiff24nc", 250, 250},
      {"imagefile", "logo.bmp", "bmp16m", 120, 90},
  };
  // The office documents first, the sample's (made by LibreOffice): a letter of one page,
  // figures of one page (range A1:C5 of sheet 1) and two slides.
  for (const char* name : {"letter.doc", "figures.xls", "slides.ppt"})
    fs::copy_file(fs::path(SAMPLE_FOLDER) / name, src / name);
  Entry("word", "C:\\src\\letter.doc");
  Entry("excel", "C:\\src\\figures.xls");
  Sql("update excel set Worksheet = '1', \"Range\" = 'A1:C5', Grid = 0, Landscape = 0");
  Entry("powerpoint", "C:\\src\\slides.ppt");
  Sql("update powerpoint set StartSlide = '-1', EndSlide = '-1', Landscape = -1");
  const int firstImagePage = 5;
  std::vector<std::string> expected;
  for (const Source& s : images) {
    MakeImage(src / s.name, s.device, s.width, s.height);
    Entry(s.table, std::string("C:\\src\\") + s.name);
    expected.push_back(std::to_string(expected.size() + firstImagePage) + ":" +
                       std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  fs::create_directories(root.path() / "site");
  std::ofstream(root.path() / "site" / "report.html") << browser::testing::TwoPageHtml();
  browser::testing::HttpServer server(root.path() / "site");
  ASSERT_TRUE(server.ok()) << server.error();
  Entry("url", server.Url("report.html"));

  fs::create_directories(root.path() / "runtime");
  fs::permissions(root.path() / "runtime", fs::perms::owner_all);
  const std::string command = "cd / && FOLIVEX_ROOT=" + Quoted(root.path()) +
                              " XDG_RUNTIME_DIR=" + Quoted(root.path() / "runtime") +
                              " QT_QPA_PLATFORM=offscreen timeout 300 " + Quoted(app / "flvx") +
                              " projid:1 >/dev/null 2>&1; echo $?";
  EXPECT_EQ(Shell(command), "0\n") << "the program ends by itself";

  const fs::path pdf = app / "sample.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << ::testing::PrintToString(ErrLog(app));
  const int webPage = firstImagePage + static_cast<int>(std::size(images));
  EXPECT_EQ(Pages(pdf), webPage + 1);
  auto text = [&](int first, int last) {
    return Shell("pdftotext -f " + std::to_string(first) + " -l " + std::to_string(last) + " " +
                 Quoted(pdf) + " - 2>/dev/null");
  };
  EXPECT_NE(text(1, 1).find("Sample letter"), std::string::npos) << text(1, 1);
  EXPECT_NE(text(2, 2).find("Sample figures Q4"), std::string::npos) << text(2, 2);
  EXPECT_NE(text(3, 3).find("Sample slide one"), std::string::npos) << text(3, 3);
  EXPECT_NE(text(4, 4).find("Sample slide two"), std::string::npos) << text(4, 4);
  std::vector<std::string> shown;
  for (const std::string& image : ImagesByPage(pdf)) {
    const int page = std::stoi(image.substr(0, image.find(':')));
    if (page >= firstImagePage && page < webPage) shown.push_back(image);
  }
  EXPECT_EQ(shown, expected) << "the images in OrderNo order, one page each";
  const std::string web = text(webPage, webPage + 1);
  EXPECT_NE(web.find("Quarterly Figures"), std::string::npos) << web;
  EXPECT_NE(web.find("outlook for the next quarter"), std::string::npos) << web;
  const std::vector<std::string> log = ErrLog(app);
  ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0].size(), std::string(kDate).size()) << "the date line alone";
  for (int i = 0; i < 9; ++i)
    EXPECT_FALSE(fs::exists(app / ("f" + std::to_string(i) + ".pdf")));
}

// Two unattended builds of one program folder started at once, as two scheduled jobs would:
// the second waits for the first, and each ends in its own file, the one with its password
// set. Started by the platform, the program's command line shows no password.
TEST_F(BuildOnTheLibrary, TwoUnattendedBuildsOfOneFolderEachMakeTheirOwnFile) {
  const fs::path app = AppHost();
  fs::copy_file(FLVX_PROGRAM, app / "flvx");
  plat::SetRootSetting("keyrelay", "timeout_ms", "20000");
  Sql("insert into projects (Name) values ('Second');");
  struct Build {
    int project;
    const char* out;  // the copy's folder
    std::vector<std::pair<int, int>> sizes;
    std::string password;
  };
  // Eight images each, of sizes of their own, so that a page of the other build shows.
  std::vector<std::pair<int, int>> first, second;
  for (int i = 0; i < 8; ++i) {
    first.emplace_back(300 + 10 * i, 200 + 3 * i);
    second.emplace_back(100 + 7 * i, 400 - 5 * i);
  }
  const Build builds[] = {
      {1, "C:\\out1", first, "one-s3cret"},
      {2, "C:\\out2", second, ""},
  };
  for (const Build& b : builds) {
    fs::create_directories(plat::ResolvePath(b.out));
    int order = 0;
    for (const auto& [w, h] : b.sizes) {
      const std::string name =
          "p" + std::to_string(b.project) + "-" + std::to_string(order) + ".png";
      MakeImage(src / name, "png16m", w, h);
      Sql("insert into imagefile (ID, OrderNo, Path) values (" + std::to_string(b.project) + ", " +
          std::to_string(order++) + ", 'C:\\src\\" + name + "')");
    }
  }

  const char* before = std::getenv("QT_QPA_PLATFORM");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<int64_t> started;
  for (const Build& b : builds) {
    std::string line = "\"" + std::string(kApp) + "flvx\" projid:" + std::to_string(b.project) +
                       ",copyto:" + b.out + ",file:mine";
    if (!b.password.empty()) line += ",setpswd:" + b.password;
    started.push_back(plat::Shell(line, plat::kHide));
  }
  if (before != nullptr)
    ::setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
  else
    ::unsetenv("QT_QPA_PLATFORM");
  // While they run, no process shows the password.
  std::string shown;
  while (plat::ProcessAlive(started[0]) || plat::ProcessAlive(started[1])) {
    shown += Shell("ps -eo args");
    ::usleep(50000);
  }
  EXPECT_EQ(shown.find("one-s3cret"), std::string::npos);
  EXPECT_NE(shown.find("flvx"), std::string::npos) << "the listing saw the programs";
  for (int64_t pid : started)
    EXPECT_EQ(plat::WaitForProcess(pid, std::chrono::seconds(300)), 0);

  for (const Build& b : builds) {
    SCOPED_TRACE(b.out);
    const fs::path pdf = plat::ResolvePath(std::string(b.out) + "\\mine.pdf");
    ASSERT_TRUE(fs::exists(pdf)) << ::testing::PrintToString(ErrLog(app));
    std::vector<std::string> expected;
    for (const auto& [w, h] : b.sizes)
      expected.push_back(std::to_string(expected.size() + 1) + ":" + std::to_string(w) + "x" +
                         std::to_string(h));
    const std::string upw = b.password.empty() ? "" : " -upw " + b.password;
    const std::string info = Shell("pdfinfo" + upw + " " + Quoted(pdf) + " 2>&1");
    EXPECT_NE(info.find("Pages:           8"), std::string::npos) << info;
    if (!b.password.empty()) {
      EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
      EXPECT_NE(Shell("pdfinfo " + Quoted(pdf) + " 2>&1").find("Incorrect password"),
                std::string::npos)
          << "not readable without its password";
      EXPECT_EQ(Shell("pdfimages -list" + upw + " " + Quoted(pdf) + " >/dev/null 2>&1; echo $?"),
                "0\n");
    }
    std::vector<std::string> images;
    for (const plat::ListedImage& image : plat::ListedImages(pdf, b.password))
      if (image.type == "image")
        images.push_back(std::to_string(image.page) + ":" + std::to_string(image.width) + "x" +
                         std::to_string(image.height));
    EXPECT_EQ(images, expected) << "this build's images, in order";
  }
  for (int i = 0; i < 9; ++i)
    EXPECT_FALSE(fs::exists(app / ("f" + std::to_string(i) + ".pdf")));
  // The scrambler's keys ship readable by their owner only.
  EXPECT_EQ(
      fs::status(fs::path(FLVX_PROGRAM).parent_path() / "flvx.conf").permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BuildOnTheLibrary, MissingAndDamagedSourcesAreLoggedAndTheRestIsBuilt) {
  MakeImage(src / "first.png", "png16m", 200, 100);
  MakeImage(src / "last.jpg", "jpeg", 100, 200);
  std::ofstream(src / "damaged.png") << "this is no image";
  Entry("imagefile", "C:\\src\\first.png");
  Entry("imagefile", "C:\\src\\gone.png");
  Entry("imagefile", "C:\\src\\damaged.png");
  Entry("imagefile", "C:\\src\\vanished.bmp");
  Entry("imagefile", "C:\\src\\last.jpg");
  ui.msgBoxAnswers.push_back(plat::kNo);
  frmMain& w = Load();
  w.chkOpen->setChecked(false);
  w.cmdCreatePDF_Click();

  const fs::path pdf = AppHost() / "sample.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_THAT(ImagesByPage(pdf), ElementsAre("1:200x100", "2:100x200"));
  const std::vector<std::string> log = ErrLog(AppHost());
  ASSERT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], kDate);
  EXPECT_EQ(log[1], "C:\\src\\gone.png  -2147467008 : File C:\\src\\gone.png does not exist.");
  // A damaged image: the library's own error, or no PDF without one.
  EXPECT_TRUE(log[2].rfind("C:\\src\\damaged.png  -", 0) == 0 ||
              log[2] == "Unable to create PDF from file C:\\src\\damaged.png")
      << log[2];
  EXPECT_EQ(log[3],
            "C:\\src\\vanished.bmp  -2147467008 : File C:\\src\\vanished.bmp does not exist.");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt, "3 errors occurred. Would you like to view the error log file?");
}

// The question at the end of an interactive build waits for the user as long as it likes:
// the build is over, so a scheduled build of the same program folder started meanwhile (the
// program itself, told not to wait for another build) runs to its end, and the answer given
// afterwards finds the log of the later build.
TEST_F(BuildOnTheLibrary, AQuestionLeftOpenDoesNotHoldUpAScheduledBuild) {
  const fs::path app = AppHost();
  fs::copy_file(FLVX_PROGRAM, app / "flvx");
  plat::SetRootSetting("flvx", "build_wait_ms", std::string("0"));
  Sql("insert into projects (Name) values ('Scheduled')");
  MakeImage(src / "first.png", "png16m", 200, 100);
  MakeImage(src / "scheduled.png", "png16m", 130, 170);
  Entry("imagefile", "C:\\src\\first.png");
  Entry("imagefile", "C:\\src\\gone.png");
  Sql("insert into imagefile (ID, OrderNo, Path) values (2, 0, 'C:\\src\\scheduled.png')");

  // The user leaves the question open while the scheduled build runs.
  struct OpenQuestion : plat::RecordingUi {
    std::function<void()> whileOpen;
    int32_t MessageBox(const std::string& prompt, int32_t style,
                       const std::string& title) override {
      if (title == "View Errors" && whileOpen) whileOpen();
      return RecordingUi::MessageBox(prompt, style, title);
    }
  } question;
  question.msgBoxAnswers.push_back(plat::kNo);
  std::string scheduled;  // the scheduled run's exit status
  std::vector<std::string> scheduledLog;
  question.whileOpen = [&] {
    scheduled =
        Shell("cd / && env -u DISPLAY -u WAYLAND_DISPLAY FOLIVEX_ROOT=" + Quoted(root.path()) +
              " QT_QPA_PLATFORM=offscreen timeout 300 " + Quoted(app / "flvx") +
              " projid:2 >/dev/null 2>&1; echo $?");
    scheduledLog = ErrLog(app);
  };
  frmMain& w = Load();
  w.chkOpen->setChecked(false);
  w.cmdCreatePDF_Click();

  ASSERT_EQ(question.shown.size(), 1u);
  EXPECT_EQ(question.shown[0].prompt,
            "1 errors occurred. Would you like to view the error log file?");
  EXPECT_EQ(scheduled, "0\n") << ::testing::PrintToString(scheduledLog);
  ASSERT_EQ(scheduledLog.size(), 1u) << ::testing::PrintToString(scheduledLog);
  EXPECT_EQ(scheduledLog[0].size(), std::string(kDate).size()) << "its date line alone";
  EXPECT_THAT(ImagesByPage(app / "sample.pdf"), ElementsAre("1:130x170"))
      << "the scheduled build's output";
}

// Another program (the sqlite3 program) holds the project database locked while entries are
// deleted and moved: each refusal leaves the list exactly as stored, or as it was when even
// the read is refused, and says so; a build meanwhile builds nothing, and once the lock is
// gone the build has every entry's page in the stored order.
TEST_F(BuildOnTheLibrary, ALockedDatabaseNeverCostsAnEntry) {
  for (int i = 0; i < 16; ++i) {
    const std::string name = "entry" + std::to_string(i) + ".png";
    MakeImage(src / name, "png16m", 100 + 10 * i, 60 + i);
    Entry("imagefile", "C:\\src\\" + name);
  }
  plat::SetRootSetting("data", "busy_timeout_ms", "100");
  frmMain& w = Load();
  w.chkOpen->setChecked(false);
  ShowWindow();
  const std::vector<std::string> stored = StoredEntries();
  ASSERT_EQ(stored.size(), 16u);
  // The list against the database, row by row.
  auto expectListAsStored = [&] {
    std::vector<std::string> listed;
    for (size_t i = 0; i < ListRows().size(); ++i)
      listed.push_back(std::to_string(i) + ":" + ListRows()[i]);
    EXPECT_EQ(listed, StoredEntries());
  };
  auto rightDrag = [&](int from, int onto) {
    QWidget* viewport = w.List1->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, RowPoint(from));
    QTest::mouseMove(viewport, RowPoint(onto));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, RowPoint(onto));
  };
  auto deleteRow = [&](int row) {
    ClickRow(row);
    ui.msgBoxAnswers.push_back(plat::kYes);
    QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
  };
  const std::string locked = "Error -2147467259 : Could not update; currently locked.";
  const std::string unread = "Error -2147467259 : Could not read; currently locked.";
  const std::string again =
      "\r\n\r\nTry again once no other program is using the project database.";

  {
    // Writing refused, reading not: the list is read again and shows what is stored.
    SqliteProgramLock lock(DatabaseHost(), "IMMEDIATE");
    ASSERT_TRUE(lock.held());
    deleteRow(3);
    rightDrag(5, 1);
    EXPECT_EQ(StoredEntries(), stored);
    expectListAsStored();
    EXPECT_EQ(w.List1->count(), 16);
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_EQ(
        messages[1],
        "Error: The entry could not be deleted; the list shows what is stored. " + locked + again);
    EXPECT_EQ(messages[2], "Error: The entry could not be moved; the list shows what is stored. " +
                               locked + again);
  }
  ui.shown.clear();
  {
    // Reading refused too: the list stays as it was, and the message says so.
    SqliteProgramLock lock(DatabaseHost(), "EXCLUSIVE");
    ASSERT_TRUE(lock.held());
    deleteRow(2);
    rightDrag(6, 0);
    const std::string notAgain =
        "\r\n\r\nThe project database could not be read again either, so the list shows the "
        "entries as they were before. " +
        unread + again;
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[1], "Error: The entry could not be deleted. " + unread + notAgain);
    EXPECT_EQ(messages[2], "Error: The entry could not be moved. " + unread + notAgain);
    std::vector<std::string> listed;
    for (const std::string& entry : stored)
      listed.push_back(entry.substr(entry.find(':') + 1));
    EXPECT_EQ(ListRows(), listed);

    // A build now reads nothing, builds nothing and says why; no earlier output is touched.
    ui.shown.clear();
    ui.msgBoxAnswers.push_back(plat::kNo);
    w.cmdCreatePDF_Click();
    const std::vector<std::string> log = ErrLog(AppHost());
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[1],
              "The project's entries could not be read from the project database; no PDF file "
              "was built and " +
                  std::string(kApp) + "sample.pdf was left as it was. " + unread);
    EXPECT_FALSE(fs::exists(AppHost() / "sample.pdf"));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].prompt, "1 errors occurred. Would you like to view the error log file?");
  }
  EXPECT_EQ(StoredEntries(), stored);
  expectListAsStored();

  // The lock gone, the build has every entry's page, in the stored order, and logs nothing.
  ui.shown.clear();
  w.cmdCreatePDF_Click();
  const fs::path pdf = AppHost() / "sample.pdf";
  EXPECT_EQ(Pages(pdf), 16);
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i)
    expected.push_back(std::to_string(i + 1) + ":" + std::to_string(100 + 10 * i) + "x" +
                       std::to_string(60 + i));
  EXPECT_EQ(ImagesByPage(pdf), expected);
  EXPECT_EQ(ErrLog(AppHost()).size(), 1u) << ::testing::PrintToString(ErrLog(AppHost()));
  EXPECT_TRUE(ui.shown.empty());

  // And an edit works again.
  deleteRow(3);
  EXPECT_EQ(w.List1->count(), 15);
  expectListAsStored();
}

// The program started as a scheduled job starts it: no display, no toolkit platform chosen.
// It runs, ends by itself with status 0 or 1, and says in err.log what failed; an output it
// did not build again stays as it was.
TEST_F(BuildOnTheLibrary, WithoutADisplayTheProgramRunsAndLogsEachFailure) {
  const fs::path app = AppHost();
  fs::copy_file(FLVX_PROGRAM, app / "flvx");
  plat::SetRootSetting("data", "busy_timeout_ms", "100");
  MakeImage(src / "photo.png", "png16m", 320, 200);
  Entry("imagefile", "C:\\src\\photo.png");
  const fs::path pdf = app / "sample.pdf";
  const std::string nothing =
      "No PDF file was built; " + std::string(kApp) + "sample.pdf was left as it was.";

  sqlite3* locker = nullptr;
  struct Case {
    const char* name;
    std::string arguments;
    std::function<void()> arrange, restore;
    int status;
    std::vector<std::string> log;  // after the date line; a line ending in "..." is a prefix
    bool built;                    // sample.pdf is this run's
    std::string display = "";      // the display named, if any: none by default
  };
  const fs::path moved = app / "flvx.mdb.away";
  const Case cases[] = {
      {"a build", "projid:1", {}, {}, 0, {}, true},
      {"a build, the display named not answering", "projid:1", {}, {}, 0, {}, true, "DISPLAY=:93"},
      {"a project that does not exist",
       "projid:99",
       {},
       {},
       1,
       {"Project 99 does not exist in the project database.", nothing},
       false},
      {"a copy that fails",
       "projid:1,copyto:C:\\nowhere",
       {},
       {},
       1,
       {"Error copying " + std::string(kApp) + "sample.pdf. 76 : Path not found"},
       true},
      {"a missing database",
       "projid:1",
       [&] { fs::rename(DatabaseHost(), moved); },
       [&] { fs::rename(moved, DatabaseHost()); },
       1,
       {"Unable to open Access Database " + std::string(kApp) + "flvx.mdb. Error ..."},
       false},
      {"a locked database",
       "projid:1",
       [&] {
         ASSERT_EQ(sqlite3_open_v2(DatabaseHost().c_str(), &locker, SQLITE_OPEN_READWRITE, nullptr),
                   SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
       },
       [&] {
         sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
         sqlite3_close_v2(locker);
       },
       1,
       {"Unable to open Access Database " + std::string(kApp) + "flvx.mdb. Error ..."},
       false},
      {"scrambled passwords without their settings",
       "projid:1",
       [&] {
         Sql("update options set encrypt = 1;"
             "insert into word (ID, OrderNo, Path, Password) values (1, 1, 'C:\\src\\a.doc', "
             "'xyz')");
         fs::rename(app / "flvx.conf", app / "flvx.conf.away");
       },
       [&] {
         Sql("update options set encrypt = 0; delete from word");
         fs::rename(app / "flvx.conf.away", app / "flvx.conf");
       },
       1,
       {"Folivex: Passwords are neither stored nor shown...",
        "Unable to create PDF from file C:\\src\\a.doc"},
       true},
  };
  std::string previous;  // the output before the case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    previous = fs::exists(pdf) ? plat::FileText(pdf) : "";
    // The output is marked, so that a new one can be told from the earlier one.
    if (!previous.empty()) {
      std::ofstream(pdf, std::ios::app) << "\n% earlier\n";
      previous = plat::FileText(pdf);
    }
    fs::remove(app / "err.log");
    if (c.arrange) c.arrange();
    const std::string command = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                c.display + " FOLIVEX_ROOT=" + Quoted(root.path()) +
                                " timeout 300 " + Quoted(app / "flvx") + " '" + c.arguments +
                                "' >/dev/null 2>&1; echo $?";
    EXPECT_EQ(Shell(command), std::to_string(c.status) + "\n");
    if (c.restore) c.restore();
    const std::vector<std::string> log = ErrLog(app);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].size(), std::string(kDate).size()) << log[0];
    ASSERT_EQ(log.size(), c.log.size() + 1) << ::testing::PrintToString(log);
    for (size_t i = 0; i < c.log.size(); ++i) {
      const std::string& want = c.log[i];
      if (want.size() > 3 && want.substr(want.size() - 3) == "...")
        EXPECT_EQ(log[i + 1].rfind(want.substr(0, want.size() - 3), 0), 0u) << log[i + 1];
      else
        EXPECT_EQ(log[i + 1], want);
    }
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(ImagesByPage(pdf), std::vector<std::string>{"1:320x200"});
    if (c.built)
      EXPECT_NE(plat::FileText(pdf), previous) << "a new output";
    else
      EXPECT_EQ(plat::FileText(pdf), previous) << "the earlier output stays";
    for (int i = 0; i < 3; ++i)
      EXPECT_FALSE(fs::exists(app / ("f" + std::to_string(i) + ".pdf")));
  }
}

// The open password the user typed keeps opening the built PDF whichever way the encrypt
// option is switched: the stored password follows the option, both ways.
TEST_F(BuildOnTheLibrary, TheTypedOpenPasswordSurvivesSwitchingTheEncryptOption) {
  MakeImage(src / "photo.png", "png16m", 200, 100);
  Entry("imagefile", "C:\\src\\photo.png");
  const fs::path pdf = AppHost() / "sample.pdf";
  const std::string typed = "abc123";
  fs::copy_file(FLVX_PROGRAM, AppHost() / "flvx");
  plat::SetRootSetting("keyrelay", "timeout_ms", "5000");

  Load();
  ShowWindow();
  window->chkOpen->setChecked(false);
  window->chkPassword->setChecked(true);
  ReplaceText(window->txtPassword, QString::fromStdString(typed));
  window->chkCopy->setFocus();  // leaving the box stores the password
  ASSERT_EQ(plat::GetSetting("Folivex", "Options", "Password", ""), typed);

  for (const bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "switched on" : "switched off");
    if (!window) Load();
    showDialog = [&](QDialog& d) {
      d.show();
      auto& dialog = dynamic_cast<frmOptions&>(d);
      EXPECT_NE(dialog.chkEncrypt->isChecked(), encrypt);
      QTest::mouseClick(dialog.chkEncrypt, Qt::LeftButton, {}, QPoint(6, 6));
      QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
      dialog.reject();
      return dialog.result();
    };
    window->mnuSystemOptions_Click();
    ASSERT_EQ(blnEncrypt, encrypt);
    EXPECT_EQ(plat::GetSetting("Folivex", "Options", "Password", ""),
              encrypt ? Scrambled(typed, PasswordKey::PdfOpen) : typed);

    // The next start reads it back as typed, and the build sets it on the PDF.
    window.reset();
    Load();
    EXPECT_EQ(window->txtPassword->text().toStdString(), typed);
    window.reset();
    // The program itself builds, as a scheduled job: the password task ticked, its password
    // the stored one.
    fs::remove(pdf);
    const std::string command =
        "cd / && FOLIVEX_ROOT=" + Quoted(root.path()) + " QT_QPA_PLATFORM=offscreen timeout 300 " +
        Quoted(AppHost() / "flvx") + " projid:1,setpswd >/dev/null 2>&1; echo $?";
    EXPECT_EQ(Shell(command), "0\n");
    ASSERT_TRUE(fs::exists(pdf)) << ::testing::PrintToString(ErrLog(AppHost()));
    EXPECT_NE(Shell("pdfinfo -upw " + typed + " " + Quoted(pdf) + " 2>&1").find("Pages:"),
              std::string::npos);
    EXPECT_EQ(Shell("pdfinfo " + Quoted(pdf) + " 2>&1").find("Pages:"), std::string::npos)
        << "no page is read without the password";
    EXPECT_EQ(Shell("pdfinfo -upw " + Quoted(Scrambled(typed, PasswordKey::PdfOpen)) + " " +
                    Quoted(pdf) + " 2>&1")
                  .find("Pages:"),
              std::string::npos)
        << "nor with its scrambled form";
  }
}

// A build with a web address on a desktop with a display: the page's capture is the build's
// own temporary, so no PDF viewer is started for it; the page is in the output.
TEST_F(BuildOnTheLibrary, AWebPageBuildStartsNoViewer) {
  const fs::path calls = root.path() / "viewer-calls";
  const fs::path viewer = root.path() / "viewer";
  std::ofstream(viewer) << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\n";
  fs::permissions(viewer, fs::perms::owner_all);
  plat::SetRootSetting("acrobat", "viewer", viewer.string() + " {file}");
  plat::SetRootSetting("browser", "timeout_s", "60");
  fs::create_directories(root.path() / "site");
  std::ofstream(root.path() / "site" / "report.html") << browser::testing::TwoPageHtml();
  browser::testing::HttpServer server(root.path() / "site");
  ASSERT_TRUE(server.ok()) << server.error();
  Entry("url", server.Url("report.html"));
  fs::copy_file(FLVX_PROGRAM, AppHost() / "flvx");
  // The program, unattended on the offscreen platform, with a display to show PDFs on (the
  // fake viewer needs none).
  const std::string command = "cd / && DISPLAY=:97 FOLIVEX_ROOT=" + Quoted(root.path()) +
                              " QT_QPA_PLATFORM=offscreen timeout 300 " +
                              Quoted(AppHost() / "flvx") + " projid:1 >/dev/null 2>&1; echo $?";
  EXPECT_EQ(Shell(command), "0\n");

  const fs::path pdf = AppHost() / "sample.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << ::testing::PrintToString(ErrLog(AppHost()));
  EXPECT_EQ(Pages(pdf), 2);
  EXPECT_FALSE(fs::exists(calls)) << plat::FileText(calls);
}

}  // namespace
}  // namespace flvx::testing
