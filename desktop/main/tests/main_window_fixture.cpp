/*
 * Sets up what a window test runs in: a program folder with its configuration and database, a
 * window whose dialogs and program end are routed to the test, and user input sent as mouse and
 * key events. A test makes the database, fills it, loads the window and shows it before clicking
 * or typing. Sql and Rows open connections of their own, so they work on what is stored, not on
 * what the window holds. The program's global variables outlive a test, so the constructor clears
 * them and the destructor lets go of the window, recordset and connection.
 */
#include "main_window_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include "toolkit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <sstream>

#include "automation/text.h"
#include "data/builder.h"
#include "data/connection.h"
#include "data/recordset.h"
#include "module1.h"
#include "qt_test_app.h"
#include "setup.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"

namespace flvx::testing {

namespace {

// Binary mode keeps the line ends as they are. A file that cannot be opened gives an empty string
// and no error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The old bound is read in the initializer, before the body shortens it, so that the destructor
// can put it back.
HeldHive::HeldHive(const std::string& hive) : savedBound_(plat::detail::ShortLockBound()) {
  plat::detail::SetShortLockBound(std::chrono::milliseconds(50));
  std::filesystem::create_directories(plat::RegistryFolder());
  const std::filesystem::path file = plat::RegistryFolder() / (hive + ".hive");
  // (A hive without its file is read under the lock anyway.)
  if (std::filesystem::exists(file))
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
  // A flock belongs to the open file description, so this lock also shuts out this same process
  // when it opens the lock file again. O_CLOEXEC keeps a started program from inheriting the
  // descriptor and holding the lock on.
  fd_ = ::open((plat::RegistryFolder() / (hive + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
               0600);
  EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
}

HeldHive::~HeldHive() {
  Release();
  plat::detail::SetShortLockBound(savedBound_);
}

// May run more than once, as the destructor calls it too: the -1 keeps a second call from closing
// a descriptor number that has since been reused.
void HeldHive::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go
  fd_ = -1;
}

MainWindowTest::MainWindowTest() {
  TestApp();
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });
  // The program-wide state starts empty, as at the start of a run.
  strAppPath.clear();
  cnDatabase.reset();
  rsProjects.reset();
  rsOptions.reset();
  strExtentions.clear();
  strPDFfile.clear();
  blnOverwrite = blnUNC = blnEncrypt = blnProjectSelected = false;
  std::filesystem::create_directories(AppHost());
  // Each test gets its own copy, which it may delete or change. copy_file throws if the target
  // exists, so the root has to be fresh.
  std::filesystem::copy_file(FLVX_CONF_FILE, AppHost() / "flvx.conf");
}

MainWindowTest::~MainWindowTest() {
  // The window goes first, while the recordset and connection it works with still exist.
  window.reset();
  rsProjects.reset();
  cnDatabase.reset();
  plat::data::SetPathResolver({});
}

std::filesystem::path MainWindowTest::AppHost() const {
  return plat::ResolvePath(kAppFolder);
}

std::filesystem::path MainWindowTest::DatabaseHost() const {
  return AppHost() / "flvx.mdb";
}

void MainWindowTest::MakeDatabase(const std::function<std::string(std::string)>& editSchema) {
  std::string schema = ReadFile(FLVX_SCHEMA_FILE);
  if (editSchema) schema = editSchema(schema);
  plat::data::BuildDatabase(schema, DatabaseHost().string());
}

void MainWindowTest::Sql(const std::string& statements) {
  plat::data::Connection cn;
  cn.Open("Data Source=" + DatabaseHost().string());
  // The split knows nothing of quotes: a semicolon inside a value cuts the statement in two. Blank
  // pieces, as after a last semicolon, are skipped.
  for (const std::string& s : plat::Split(statements, ";"))
    if (!plat::Trim(s).empty()) cn.Execute(s);
  cn.Close();
}

std::vector<std::string> MainWindowTest::Rows(const std::string& select) {
  auto cn = std::make_shared<plat::data::Connection>();
  cn->Open("Data Source=" + DatabaseHost().string());
  plat::data::Recordset rs;
  rs.Open(select, cn, plat::data::adOpenStatic, plat::data::adLockReadOnly);
  std::vector<std::string> rows;
  while (!rs.Eof()) {
    std::string row;
    for (int32_t i = 0; i < rs.Fields().Count(); ++i) {
      plat::Variant v = rs.Fields(i).Value();
      // The bar goes before each column but the first, so 2 and null give "2|NULL".
      row += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.ToString());
    }
    rows.push_back(row);
    rs.MoveNext();
  }
  rs.Close();
  cn->Close();
  return rows;
}

std::string MainWindowTest::Query(const std::string& select) {
  std::vector<std::string> rows = Rows(select);
  // No row and an empty value both give ""; a test that must tell them apart uses Rows.
  return rows.empty() ? std::string() : rows.front();
}

frmMain& MainWindowTest::Load(const std::string& commandLine) {
  frmMain::Startup startup;
  startup.CommandLine = commandLine;
  startup.AppPath = [] { return std::string(kAppFolder); };
  startup.EndProgram = [this](int status) {
    programEnded = true;
    exitStatus = status;
  };
  if (createConnection) startup.CreateConnection = createConnection;
  startup.ShowDialog = [this](QDialog& dialog) {
    // Looked up when a dialog opens, so a test may set showDialog after Load. Without it the test
    // fails, but the dialog is answered as rejected and nothing waits for a user.
    if (showDialog) return showDialog(dialog);
    ADD_FAILURE() << "a dialog was shown: " << dialog.windowTitle().toStdString();
    return static_cast<int>(QDialog::Rejected);
  };
  window = std::make_unique<frmMain>(std::move(startup));
  // Runs once `window` is set, so a dialog handler called during the load can already use it.
  window->Form_Load();
  return *window;
}

void MainWindowTest::RegisterLibrary(const std::string& acrobatVersion) {
  std::string error;
  ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {CORVANE_LIBRARY})) << error;
  if (!acrobatVersion.empty()) {
    ASSERT_EQ(
        plat::RegWriteString(plat::kHkeyLocalMachine,
                             "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "", acrobatVersion),
        0);
  }
}

void MainWindowTest::ChooseFile(const std::string& path) {
  const std::filesystem::path host = plat::ResolvePath(path);
  std::filesystem::create_directories(host.parent_path());
  if (!std::filesystem::exists(host)) std::ofstream(host) << "chosen";
  ui.fileAnswers.push_back(path);
}

std::vector<std::string> MainWindowTest::ListRows() const {
  std::vector<std::string> rows;
  for (int i = 0; i < window->List1->count(); ++i)
    rows.push_back(window->List1->text(i).toStdString());
  return rows;
}

void MainWindowTest::ShowWindow() {
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

QPoint MainWindowTest::RowPoint(int row) const {
  ListBox* list = window->List1;
  // visualRect is in viewport coordinates, which is why ClickRow sends its click to the viewport
  // and not to the list.
  return list->visualRect(list->model()->index(row, 0)).center();
}

void MainWindowTest::ClickRow(int row) {
  QTest::mouseClick(window->List1->viewport(), Qt::LeftButton, {}, RowPoint(row));
}

void MainWindowTest::ReplaceText(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  for (const QChar c : text) {
    // Characters from 128 up, such as é (233), are sent as the text of an unknown key. The loop
    // goes by UTF-16 unit, so a character outside the basic plane arrives as two events.
    if (c.unicode() < 128)
      QTest::keyClick(box, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

std::vector<std::string> MainWindowTest::Messages() const {
  std::vector<std::string> out;
  for (const auto& s : ui.shown)
    if (s.kind == "MsgBox") out.push_back(s.title + ": " + s.prompt);
  return out;
}

std::string MainWindowTest::Scrambled(const std::string& text, PasswordKey key) {
  ScramblerSettings s;
  std::string error;
  EXPECT_TRUE(LoadScramblerSettings(FLVX_CONF_FILE, s, error)) << error;
  return EncryptPassword(text, s.Key(key), s);
}

std::vector<std::string> MainWindowTest::StoredEntries(int id) {
  std::string select;
  for (const char* table : {"excel", "word", "powerpoint", "textfile", "imagefile", "crystalrpt",
                            "accessrpt", "autocad", "url"}) {
    // "union all" keeps entries that agree in both OrderNo and Path; a plain union would merge
    // them.
    if (!select.empty()) select += " union all ";
    select +=
        std::string("select OrderNo, Path from ") + table + " where ID = " + std::to_string(id);
  }
  std::vector<std::string> entries;
  for (std::string row : Rows(select + " order by OrderNo")) {
    // Replaces the first bar alone, the one Rows put between the columns: "0|C:\in\a.doc" becomes
    // "0:C:\in\a.doc".
    row[row.find('|')] = ':';
    entries.push_back(row);
  }
  return entries;
}

}  // namespace flvx::testing
