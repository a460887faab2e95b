// The main window's load in each of its end states, its checks, the options read, the
// choice of the current project, the library step and the shut-down.
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include "automation/class_registry.h"
#include "automation/testing/recording_fake.h"
#include "automation/text.h"
#include "corvane/identity.h"
#include "main_window_fixture.h"
#include "module1.h"
#include "setup.h"
#include "toolkit.h"
#include "win/registry.h"
#include "win/settings.h"

namespace flvx::testing {
namespace {

using ::testing::ElementsAre;

// The database path as the window's messages spell it. The tests reach the file itself through
// DatabaseHost().
constexpr char kDbText[] = "C:\\Program Files\\Folivex\\flvx.mdb";

// Works on its own copy of the schema and cuts from "CREATE TABLE name (" through the first ");"
// after it. With the start at 100 and the ");" at 180, 180 + 2 - 100 = 82 characters go, both
// closing characters included. The table must stand in the schema in exactly this spelling:
// otherwise start is npos and erase throws std::out_of_range.
std::string RemoveTable(std::string schema, const std::string& table) {
  const size_t start = schema.find("CREATE TABLE " + table + " (");
  const size_t end = schema.find(");", start);
  return schema.erase(start, end + 2 - start);
}

// The controls that every load state but the loaded project leaves as designed.
void ExpectDesignState(const frmMain& w) {
  // isHidden() asks for the control's own hidden flag, so the checks also hold while the window
  // itself has not been shown. isVisible() would be false for every child of an unshown window and
  // prove nothing.
  EXPECT_TRUE(w.cmdAdd->isHidden());
  EXPECT_TRUE(w.cmdAddURL->isHidden());
  EXPECT_TRUE(w.cmdDelete->isHidden());
  EXPECT_TRUE(w.cmdCreatePDF->isHidden());
  EXPECT_TRUE(w.tabOptions->isHidden());
  EXPECT_TRUE(w.pbProgress->isHidden());
  // Menu entries are actions, not widgets: their isVisible() is a flag of their own and does not
  // depend on the window being on screen.
  EXPECT_FALSE(w.mnuFileOpen->isVisible());
  EXPECT_FALSE(w.mnuFileDelete->isVisible());
  EXPECT_FALSE(w.mnuProjectProperties->isEnabled());
  EXPECT_TRUE(w.mnuFileNew->isVisible() && w.mnuFileExit->isVisible());
  EXPECT_EQ(w.List1->count(), 0);
  // With no entries to count the label stays empty; it does not say "0 files".
  EXPECT_EQ(w.lblNoFiles->text(), "");
}

// Each test first arranges what the load will find (database, saved settings, registry) and then
// calls Load(), which returns the window that the fixture holds in `window`. Tests that load
// several times in a loop reset `window` at the end of each pass, and the returned reference is
// dead from then on.
class MainLoad : public MainWindowTest {};

// MakeDatabase() is deliberately not called here, so there is no database file to open.
TEST_F(MainLoad, WithoutTheDatabaseEndsAtTheDatabaseCheck) {
  frmMain& w = Load();
  // Only the start of the text is fixed, because the data layer words the rest. rfind(prefix, 0)
  // can match at position 0 alone, so a result of 0 means "starts with".
  const std::string prefix =
      std::string("Unable to open Access Database ") + kDbText + ". Error -2147467259 : ";
  EXPECT_EQ(w.StatusText().rfind(prefix, 0), 0u) << w.StatusText();
  EXPECT_GT(w.StatusText().size(), prefix.size()) << "the data layer's description follows";
  // The design caption is still there, so the load stopped before the step that puts the program's
  // name into it.
  EXPECT_EQ(w.windowTitle(), "Form1");
  ExpectDesignState(w);
  EXPECT_EQ(ScreenMousePointer(), vbDefault);
  EXPECT_FALSE(w.objConverter);
  EXPECT_TRUE(ui.shown.empty());
  // Closing after an early end closes nothing and reports nothing.
  w.close();
  // The last argument is the answer for a missing value, so getting "absent" back shows that
  // closing wrote no project id.
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "LastProjectID", "absent"), "absent");
}

TEST_F(MainLoad, EndsAtTheFirstTableThatCannotBeOpened) {
  struct Case {
    const char* name;
    std::string dropped;
    bool withProject;
    std::string statusPrefix;
    std::string caption;
  };
  // The caption shows how far each load came. Without the projects table it is still the design's,
  // without a project it is the bare program name, and with project 1 it already names the project
  // although a later table fails.
  const Case cases[] = {
      {"no projects table", "projects", true,
       "Unable to open Access Table Projects. Error -2147217865 : ", "Form1"},
      {"no excel table, no project", "excel", false,
       "Unable to open Access Table Excel. Error -2147217865 : ", "Folivex"},
      {"no word table under a project", "word", true,
       "Unable to open Access Table Word. Error -2147217865 : ", "Folivex - Alpha (1)"},
      {"no url table, the last", "url", true,
       "Unable to open Access Table URL. Error -2147217865 : ", "Folivex - Alpha (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The schema differs from pass to pass, so the file of the previous pass has to go before a
    // new one is made.
    std::filesystem::remove(DatabaseHost());
    MakeDatabase([&](std::string s) { return RemoveTable(s, c.dropped); });
    // A project can only be inserted where the projects table exists. The project gets a text file
    // entry so that the empty list expected below means something: no entry may be shown when any
    // of the entry tables fails to open.
    if (c.withProject && c.dropped != "projects")
      Sql("insert into projects (Name) values ('Alpha');"
          "insert into textfile (ID, OrderNo, Path) values (1, 0, 'C:\\a.txt')");
    frmMain& w = Load();
    EXPECT_EQ(w.StatusText().rfind(c.statusPrefix, 0), 0u) << w.StatusText();
    EXPECT_EQ(w.windowTitle().toStdString(), c.caption);
    ExpectDesignState(w);
    EXPECT_FALSE(w.objConverter) << "no library step after an early end";
    EXPECT_EQ(ScreenMousePointer(), vbDefault);
    // Ends this window before the next pass deletes the database file under it.
    window.reset();
  }
}

TEST_F(MainLoad, WithoutProjectsOpensTheWholeTables) {
  MakeDatabase();
  // One row belongs to a project that does not exist and one to no project at all. Both are
  // counted below, which can only be so if the table was opened without a project filter.
  Sql("insert into word (ID, OrderNo, Path) values (7, 0, 'C:\\a.doc');"
      "insert into word (ID, OrderNo, Path) values (NULL, 0, 'C:\\b.doc')");
  frmMain& w = Load();
  EXPECT_EQ(w.windowTitle(), "Folivex");
  EXPECT_EQ(w.StatusText(), "");
  ExpectDesignState(w);
  EXPECT_EQ(w.lngProjectID, 0);
  ASSERT_TRUE(w.rsWord);
  EXPECT_EQ(w.rsWord->State(), plat::data::adStateOpen);
  EXPECT_EQ(w.rsWord->RecordCount(), 2);
  EXPECT_EQ(w.rsURL->State(), plat::data::adStateOpen);
  // The library step runs on this path too: without the library Delete takes Add URL's place.
  EXPECT_EQ(w.cmdDelete->x(), TwipsToPixels(1200));
}

TEST_F(MainLoad, ProjectWithoutEntries) {
  MakeDatabase();
  // The only entry belongs to project 2, while the project loaded is 1. It must appear neither in
  // the list nor in the recordset.
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into word (ID, OrderNo, Path) values (2, 0, 'C:\\other.doc')");
  frmMain& w = Load();
  EXPECT_EQ(w.windowTitle(), "Folivex - Alpha (1)");
  EXPECT_EQ(w.lngProjectID, 1);
  EXPECT_FALSE(w.cmdAdd->isHidden());
  EXPECT_TRUE(w.mnuFileOpen->isVisible());
  EXPECT_TRUE(w.mnuFileDelete->isVisible());
  EXPECT_TRUE(w.mnuProjectProperties->isEnabled());
  // Adding is possible as soon as a project is open, but the PDF button and the options wait for a
  // first entry.
  EXPECT_TRUE(w.cmdCreatePDF->isHidden());
  EXPECT_TRUE(w.tabOptions->isHidden());
  EXPECT_EQ(w.lblNoFiles->text(), "");
  EXPECT_EQ(w.List1->count(), 0);
  EXPECT_EQ(w.rsWord->RecordCount(), 0) << "only the project's rows";
}

TEST_F(MainLoad, ProjectWithEntriesShowsThemInListOrder) {
  MakeDatabase();
  // The entries lie in three different tables, and OrderNo 0, 1, 2 runs across them. The list
  // therefore has to merge the tables by that number and not show one table after the other.
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into textfile (ID, OrderNo, Path) values (1, 0, 'C:\\notes.txt');"
      "insert into word (ID, OrderNo, Path) values (1, 1, 'C:\\letter.doc');"
      "insert into imagefile (ID, OrderNo, Path) values (1, 2, 'C:\\logo.png')");
  frmMain& w = Load();
  EXPECT_THAT(ListRows(), ElementsAre("C:\\notes.txt", "C:\\letter.doc", "C:\\logo.png"));
  EXPECT_EQ(w.lblNoFiles->text(), "3 files");
  EXPECT_EQ(w.List1->currentRow(), 0);
  EXPECT_FALSE(w.cmdCreatePDF->isHidden());
  EXPECT_FALSE(w.tabOptions->isHidden());
  EXPECT_FALSE(w.cmdAdd->isHidden());
  EXPECT_EQ(w.StatusText(), "");
  EXPECT_EQ(ScreenMousePointer(), vbDefault);
}

TEST_F(MainLoad, AProjectWithoutANameShowsAnEmptyNameInTheCaption) {
  MakeDatabase();
  Sql("insert into projects (Name) values (NULL)");
  frmMain& w = Load();
  // Two blanks stand before the bracket: the one after the dash and the one before "(1)", with the
  // NULL name as empty text between them.
  EXPECT_EQ(w.windowTitle(), "Folivex -  (1)");
  EXPECT_EQ(w.lngProjectID, 1);
  EXPECT_FALSE(w.cmdAdd->isHidden());
}

TEST_F(MainLoad, TheListScrollsAsFarAsItsWidestEntryInTheWindowsFont) {
  MakeDatabase();
  const std::string widest = "C:\\Projects\\a rather long folder name\\with a report.doc";
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into word (ID, OrderNo, Path) values (1, 0, 'C:\\a.doc');"
      "insert into word (ID, OrderNo, Path) values (1, 1, '" +
      widest + "')");
  frmMain& w = Load();
  // Read before the window is shown: the extent worked out during the load must already fit the
  // font that the shown window uses.
  const int extent = w.List1->HorizontalExtent();
  // The font the window shows its texts in, measured as the window's text measure does.
  w.show();
  QApplication::processEvents();
  QFont font = w.font();
  // The window's measure adds up the advances of the single characters. Kerning would move pairs
  // closer together and give another width.
  font.setKerning(false);
  const double measured = QFontMetricsF(font).horizontalAdvance(QString::fromStdString(widest));
  // Halves round to the even neighbour, and 25 pixels are added afterwards: a measured width of
  // 412.5 gives 412 + 25 = 437.
  EXPECT_EQ(extent, static_cast<int>(plat::RoundHalfEven(measured)) + 25);
}

TEST_F(MainLoad, OneEntryIsCountedAsOneFiles) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into url (ID, OrderNo, Path) values (1, 0, 'http://a.org')");
  EXPECT_EQ(Load().lblNoFiles->text(), "1 files");
}

TEST_F(MainLoad, ReadsTheFirstOptionsRow) {
  struct Case {
    const char* name;
    std::string statements;
    std::vector<std::string> extentions;
    std::string pdfFile;
    bool overwrite, unc, encrypt;
  };
  const std::string app = std::string(kAppFolder) + "\\";
  // 'TXT,,LOG' splits at the commas into three pieces with an empty one in the middle, 'out.pdf'
  // gets the program folder in front, and the flag 5 counts as on. A row of NULLs differs from no
  // row at all: its PDF name becomes the folder alone, while without a row the name stays empty.
  const Case cases[] = {
      {"no options row", "", {""}, "", false, false, false},
      {"two rows: the first counts, empty pieces stay, any non-zero is on",
       "insert into options values ('TXT,,LOG', 'out.pdf', 1, 0, 5);"
       "insert into options values ('X', 'second.pdf', 0, 1, 0)",
       {"TXT", "", "LOG"},
       app + "out.pdf",
       true,
       false,
       true},
      {"columns without values",
       "insert into options values (NULL, NULL, NULL, 1, NULL)",
       {""},
       app,
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(DatabaseHost());
    MakeDatabase();
    Sql(c.statements);
    // These options are globals and outlive the window. Without the reset, the second case's
    // overwrite and encrypt flags could carry over into the third, which expects both off.
    strPDFfile.clear();
    blnOverwrite = blnUNC = blnEncrypt = false;
    Load();
    EXPECT_EQ(strExtentions, c.extentions);
    EXPECT_EQ(strPDFfile, c.pdfFile);
    EXPECT_EQ(blnOverwrite, c.overwrite);
    EXPECT_EQ(blnUNC, c.unc);
    EXPECT_EQ(blnEncrypt, c.encrypt);
    EXPECT_FALSE(rsOptions) << "the options recordset is released";
    window.reset();
  }
}

TEST_F(MainLoad, AMissingOptionsTableLeavesTheValuesAndGoesOn) {
  MakeDatabase([](std::string s) { return RemoveTable(s, "options"); });
  Sql("insert into projects (Name) values ('Alpha')");
  frmMain& w = Load();
  // Unlike the entry tables, the options table may be missing without ending the load: no message
  // appears and the project still opens.
  EXPECT_EQ(w.StatusText(), "");
  EXPECT_EQ(strExtentions, std::vector<std::string>{""});
  EXPECT_EQ(strPDFfile, "");
  EXPECT_EQ(w.windowTitle(), "Folivex - Alpha (1)");
}

TEST_F(MainLoad, ChoosesTheSavedProjectOrTheFirst) {
  struct Case {
    const char* name;
    const char* saved;  // nullptr: absent
    int32_t chosen;
  };
  // Text counts as an id only when all of it is a number, leading blanks aside: " 3" chooses
  // project 3, but "2abc" does not choose 2. An id without a project falls back to the first one
  // too.
  const Case cases[] = {
      {"nothing saved: the first", nullptr, 1},
      {"zero: the first", "0", 1},
      {"negative: the first", "-3", 1},
      {"the second", "2", 2},
      {"the last", "3", 3},
      {"a project that does not exist: the first", "99", 1},
      {"not a number: the first", "abc", 1},
      {"a number with letters after it: the first", "2abc", 1},
      {"empty: the first", "", 1},
      {"a leading blank is read past", " 3", 3},
  };
  // One database serves all cases, as only the saved id changes.
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into projects (Name) values ('Beta');"
      "insert into projects (Name) values ('Gamma')");
  // Indexed by project id. Ids start at 1, so place 0 is only a filler; id 3 gives "Folivex -
  // Gamma (3)".
  const char* names[] = {"", "Alpha", "Beta", "Gamma"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closing a window saves its project under this same name, so each pass writes or deletes the
    // value itself. The delete runs inside TryStep because the value may not exist, as in the
    // first case.
    if (c.saved)
      plat::SaveSetting("Folivex", "Options", "LastProjectID", c.saved);
    else
      plat::TryStep([] { plat::DeleteSetting("Folivex", "Options", "LastProjectID"); });
    frmMain& w = Load();
    EXPECT_EQ(w.lngProjectID, c.chosen);
    EXPECT_EQ(w.windowTitle().toStdString(),
              "Folivex - " + std::string(names[c.chosen]) + " (" + std::to_string(c.chosen) + ")");
    EXPECT_EQ(w.StatusText(), "");
    window.reset();
  }
}

TEST_F(MainLoad, RunModeFromTheCommandLine) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into projects (Name) values ('Beta');"
      "insert into word (ID, OrderNo, Path) values (2, 0, 'C:\\b.doc')");
  // Project 2 is saved so that the two modes can be told apart: an attended load goes to Beta, an
  // unattended one stays on Alpha.
  plat::SaveSetting("Folivex", "Options", "LastProjectID", "2");
  struct Case {
    const char* name;
    std::string commandLine;
    bool unattended;
  };
  // The switch is case-sensitive: "/P" makes the run unattended, "/p" does not, even with the
  // blanks around it taken off. A projid does so as well.
  for (const Case& c : {Case{"no command line", "", false},
                        Case{"/p in small letters, with blanks", "  /p ", false},
                        Case{"/P", "/P", true}, Case{"a projid", "projid:2", true}}) {
    SCOPED_TRACE(c.name);
    frmMain& w = Load(c.commandLine);
    EXPECT_EQ(w.blnCommandLine, c.unattended);
    if (c.unattended) {
      // Unattended runs keep rsProjects on its first row for the caption.
      EXPECT_EQ(w.windowTitle(), "Folivex - Alpha (1)");
    } else {
      EXPECT_EQ(w.windowTitle(), "Folivex - Beta (2)");
      EXPECT_EQ(ListRows(), std::vector<std::string>{"C:\\b.doc"});
    }
    window.reset();
  }
}

TEST_F(MainLoad, WithoutDataAccessTheProgramEnds) {
  MakeDatabase();
  // Stands in for a machine without the data components: making a connection throws. It stays in
  // place for the second load further down.
  createConnection = []() -> std::shared_ptr<plat::data::Connection> {
    throw plat::AutomationError(429, "flvx", "ActiveX component can't create object");
  };
  Load();
  EXPECT_TRUE(programEnded);
  // The order matters: first the error itself, then the advice on what to install.
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].prompt, "Error 429 : ActiveX component can't create object");
  EXPECT_EQ(ui.shown[0].style, plat::kExclamation);
  EXPECT_EQ(ui.shown[0].title, "Folivex");
  EXPECT_EQ(ui.shown[1].style, plat::kInformation);
  EXPECT_EQ(ui.shown[1].title, "Folivex");
  // The advice is compared in two pieces, its start and its end, which leaves out the download
  // address between them.
  EXPECT_EQ(ui.shown[1].prompt.rfind("Please install Microsoft Data Access Components (MDAC) 2.7 "
                                     "or greater which can be downloaded free from ",
                                     0),
            0u);
  EXPECT_NE(ui.shown[1].prompt.find(
                ". After installing MDAC you should re-boot your PC before running Folivex. If "
                "you are running from a Windows 95/98 machine you will also need to install "
                "DCOM98."),
            std::string::npos);
  EXPECT_EQ(window->windowTitle(), "Form1") << "nothing after the check runs";

  // Unattended: the program ends without a word.
  programEnded = false;
  // Both the flag and the recorded messages still hold the first load's results and have to be
  // cleared, or the second load would be judged by them.
  ui.shown.clear();
  Load("projid:1");
  EXPECT_TRUE(programEnded);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(MainLoad, LibraryStepHidesAddUrlBelowVersionSix) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha')");
  struct Case {
    const char* name;
    std::string version;  // "" none installed
    bool addUrlShown;
  };
  // The library is registered once, and the passes below change only the Acrobat version in the
  // registry.
  RegisterLibrary("");
  for (const Case& c : {Case{"none installed", "", false}, Case{"version 5", "5.0", false},
                        Case{"version 6", "6.0", true}, Case{"a later version", "7.05", true},
                        Case{"letters after the number", "5.9x", false}}) {
    SCOPED_TRACE(c.name);
    // An assertion, since after a failed write the load would see the version of the previous
    // pass.
    ASSERT_EQ(
        plat::RegWriteString(plat::kHkeyLocalMachine,
                             "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "", c.version),
        0);
    frmMain& w = Load();
    // The library object is there in every case, even with no Acrobat version. The version decides
    // only about Add URL.
    ASSERT_TRUE(w.objConverter);
    EXPECT_EQ(w.objConverter->get_TempFilePath(), "c:\\temp\\");
    EXPECT_EQ(w.cmdAddURL->isHidden(), !c.addUrlShown);
    EXPECT_EQ(w.blnAcrobatVersionOK, c.addUrlShown);
    // Delete stands at 2280 twips when Add URL is shown and moves to that button's place at 1200
    // when it is hidden. Add keeps its place either way.
    EXPECT_EQ(w.cmdDelete->x(), TwipsToPixels(c.addUrlShown ? 2280 : 1200));
    EXPECT_EQ(w.cmdAdd->x(), TwipsToPixels(240));
    window.reset();
  }
}

TEST_F(MainLoad, AnObjectWithoutTheEarlyBoundInterfaceCountsAsNoLibrary) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha')");
  auto fake = plat::testing::RecordingFake::Create("Vornelle");
  // This version would be high enough for Add URL, so the button can stay hidden only because the
  // object is not accepted as the library.
  fake->Returns("AcrobatVersion", "7.0");
  plat::RegisterFactory(corvane::kProgId, fake->Factory(), corvane::kClsidVornelle);
  frmMain& w = Load();
  EXPECT_FALSE(w.objConverter);
  EXPECT_TRUE(w.cmdAddURL->isHidden());
  EXPECT_EQ(w.cmdDelete->x(), TwipsToPixels(1200));
  // The object was created, but nothing was asked of it afterwards, not even its version.
  EXPECT_EQ(fake->log()->Lines(), std::vector<std::string>{"create Vornelle"});
}

// The library is registered, but another program holds the registry locked past the lock's
// bound when the window loads: the registration is read again after a pause, and the library
// is there when the lock was let go meanwhile; else the window says why Add URL is hidden.
TEST_F(MainLoad, ALibraryWhoseRegistrationCannotBeReadIsSaid) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha')");
  RegisterLibrary("6.0");
  {
    SCOPED_TRACE("let go during the pause");
    HeldHive held("HKLM");
    // The callback runs when the load pauses between its two reads, so the first read meets the
    // lock and the second does not.
    clock.OnSleep([&](uint32_t) { held.Release(); });
    frmMain& w = Load();
    // The callback refers to `held`, which ends with this block, so it must not stay registered.
    clock.OnSleep(nullptr);
    EXPECT_TRUE(w.objConverter);
    EXPECT_FALSE(w.cmdAddURL->isHidden());
    EXPECT_EQ(w.StatusText(), "");
    window.reset();
  }
  // Nothing releases the lock this time, so the second read fails like the first.
  HeldHive held("HKLM");
  frmMain& w = Load();
  EXPECT_FALSE(w.objConverter);
  EXPECT_TRUE(w.cmdAddURL->isHidden());
  EXPECT_EQ(w.StatusText(),
            "Unable to create the conversion library: the registry could not be read (another "
            "program held it locked). Web addresses cannot be added and no PDF file can be "
            "built; close Folivex and start it again.");
}

TEST_F(MainLoad, ClosingSavesTheCurrentProjectAndReleasesEverything) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into projects (Name) values ('Beta')");
  plat::SaveSetting("Folivex", "Options", "LastProjectID", "2");
  RegisterLibrary("6.0");
  frmMain& w = Load();
  ASSERT_TRUE(w.objConverter);
  // close() runs the shut-down but leaves the window object alive, so its members can still be
  // examined below.
  w.close();
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "LastProjectID"), "2");
  EXPECT_FALSE(cnDatabase);
  EXPECT_FALSE(rsProjects);
  EXPECT_FALSE(w.rsWord);
  EXPECT_FALSE(w.objConverter);
  // The database file is free again: it can be replaced.
  std::filesystem::remove(DatabaseHost());
  EXPECT_FALSE(std::filesystem::exists(DatabaseHost()));
}

TEST_F(MainLoad, ClosingWithoutAProjectKeepsTheSavedId) {
  MakeDatabase();
  plat::SaveSetting("Folivex", "Options", "LastProjectID", "5");
  frmMain& w = Load();
  EXPECT_EQ(w.lngProjectID, 0);
  w.close();
  // The project id is 0 here, and it must not overwrite the 5 saved earlier.
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "LastProjectID"), "5");
}

TEST_F(MainLoad, ReadsTheScramblerSettingsBesideTheProgram) {
  MakeDatabase();
  EXPECT_TRUE(Load().ScramblerConfigured());
  window.reset();
  // The settings file is looked for at load time, so a new window is needed to notice that it has
  // gone.
  std::filesystem::remove(AppHost() / "flvx.conf");
  EXPECT_FALSE(Load().ScramblerConfigured());
}

TEST_F(MainLoad, TheTransferControlIsARealControlWhereOneIsRegistered) {
  MakeDatabase();
  EXPECT_FALSE(Load().Inet1);
  std::string error;
  // Setup registers the transfer control's server. Before that, the load leaves Inet1 empty and
  // goes on.
  ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {INET_SERVER})) << error;
  frmMain& w = Load();
  ASSERT_TRUE(w.Inet1);
  EXPECT_EQ(w.Inet1->ClassName(), "Inet");
  EXPECT_FALSE(plat::Get(w.Inet1, "StillExecuting").ToBool());
}

}  // namespace
}  // namespace flvx::testing
