// Deleting and reordering entries as a user does it: the Delete button with its question,
// and the right-button drag on the list; the list and the stored OrderNo agree afterwards.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "data/connection.h"
#include "main_window_fixture.h"
#include "module1.h"
#include "sqlite_program_lock.h"
#include "toolkit.h"
#include "win/ui.h"

namespace flvx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Five entries of project 1 in five tables, and one entry of project 2.
constexpr char kFiveEntries[] =
    "insert into projects (Name) values ('Alpha');"
    "insert into projects (Name) values ('Beta');"
    "insert into word (ID, OrderNo, Path, Landscape) values (1, 0, 'C:\\in\\a.doc', 0);"
    "insert into excel (ID, OrderNo, Path, Worksheet, Range) values (1, 1, 'C:\\in\\b.xls', "
    "'1', 'A1:A1');"
    "insert into textfile values (1, 2, 'C:\\in\\c.txt');"
    "insert into imagefile values (1, 3, 'C:\\in\\d.png');"
    "insert into url values (1, 4, 'http://127.0.0.1/e');"
    "insert into textfile values (2, 0, 'C:\\other\\x.txt')";

class EditEntries : public MainWindowTest {
 protected:
  frmMain& LoadFive() {
    MakeDatabase();
    Sql(kFiveEntries);
    Load();
    ShowWindow();
    return *window;
  }
  void Delete(int32_t answer = plat::kYes) {
    ui.msgBoxAnswers.push_back(answer);
    QTest::mouseClick(window->cmdDelete, Qt::LeftButton);
  }
  // A right-button drag from one row to a point of the list's client area.
  void Drag(int from, QPoint to) {
    QWidget* viewport = window->List1->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, RowPoint(from));
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, to);
  }
  // The list and the stored order agree: row i shows the entry stored with OrderNo i.
  void ExpectListMatchesStore() {
    std::vector<std::string> expected;
    std::vector<std::string> rows = ListRows();
    for (size_t i = 0; i < rows.size(); ++i)
      expected.push_back(std::to_string(i) + ":" + rows[i]);
    EXPECT_EQ(StoredEntries(), expected);
  }
};

TEST_F(EditEntries, DeleteTheMiddleOfFiveThenMoveTheLastToTheTop) {
  LoadFive();
  ClickRow(2);
  ASSERT_EQ(window->List1->currentRow(), 2);
  EXPECT_FALSE(window->cmdDelete->isHidden());
  Delete();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].prompt, "Are you sure you want to delete this item?");
  EXPECT_EQ(ui.shown[0].title, "Delete Item");
  EXPECT_EQ(ui.shown[0].style, plat::kQuestion | plat::kYesNo);
  EXPECT_THAT(ListRows(),
              ElementsAre("C:\\in\\a.doc", "C:\\in\\b.xls", "C:\\in\\d.png", "http://127.0.0.1/e"));
  ExpectListMatchesStore();
  EXPECT_EQ(window->List1->currentRow(), 1);  // the entry before the deleted one
  EXPECT_EQ(window->tabOptions->currentIndex(), 1);
  EXPECT_EQ(window->lblNoFiles->text(), "4 files");

  // The last entry dragged with the right button onto the first.
  Drag(3, RowPoint(0));
  EXPECT_THAT(ListRows(),
              ElementsAre("http://127.0.0.1/e", "C:\\in\\a.doc", "C:\\in\\b.xls", "C:\\in\\d.png"));
  ExpectListMatchesStore();
  // The selected index stays; its tab is now the one of the entry standing there.
  EXPECT_EQ(window->List1->currentRow(), 1);
  EXPECT_EQ(window->tabOptions->currentIndex(), 0);
  EXPECT_EQ(StoredEntries(2), std::vector<std::string>{"0:C:\\other\\x.txt"});

  // Loaded again, the list is the same.
  const std::vector<std::string> before = ListRows();
  window.reset();
  Load();
  EXPECT_EQ(ListRows(), before);
  EXPECT_TRUE(Messages().size() == 1);
}

TEST_F(EditEntries, DeleteCases) {
  struct Case {
    const char* name;
    int select;
    int32_t answer;
    std::vector<std::string> list;
    int selected;
  };
  const Case cases[] = {
      {"No changes nothing",
       2,
       plat::kNo,
       {"C:\\in\\a.doc", "C:\\in\\b.xls", "C:\\in\\c.txt", "C:\\in\\d.png", "http://127.0.0.1/e"},
       2},
      {"the first selects the new first",
       0,
       plat::kYes,
       {"C:\\in\\b.xls", "C:\\in\\c.txt", "C:\\in\\d.png", "http://127.0.0.1/e"},
       0},
      {"the last renumbers nothing and selects the one before",
       4,
       plat::kYes,
       {"C:\\in\\a.doc", "C:\\in\\b.xls", "C:\\in\\c.txt", "C:\\in\\d.png"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(DatabaseHost());
    LoadFive();
    ClickRow(c.select);
    Delete(c.answer);
    EXPECT_EQ(ListRows(), c.list);
    ExpectListMatchesStore();
    EXPECT_EQ(window->List1->currentRow(), c.selected);
    window.reset();
  }
}

TEST_F(EditEntries, DeletingTheOnlyEntryHidesTabsAndCreatePdf) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into word (ID, OrderNo, Path) values (1, 0, 'C:\\in\\only.doc')");
  Load();
  ShowWindow();
  Delete();
  EXPECT_TRUE(ListRows().empty());
  EXPECT_TRUE(StoredEntries().empty());
  EXPECT_EQ(window->lblNoFiles->text(), "0 files");
  EXPECT_TRUE(window->tabOptions->isHidden());
  EXPECT_TRUE(window->cmdCreatePDF->isHidden());
  EXPECT_FALSE(window->cmdDelete->isHidden());
  // Delete once more with the list empty: the question, and nothing else.
  Delete();
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_TRUE(StoredEntries().empty());
}

TEST_F(EditEntries, DragCases) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> list;
  };
  const std::vector<std::string> unchanged = {"C:\\in\\a.doc", "C:\\in\\b.xls", "C:\\in\\c.txt",
                                              "C:\\in\\d.png", "http://127.0.0.1/e"};
  const Case cases[] = {
      {"entry 1 onto entry 3",
       [this] { Drag(1, RowPoint(3)); },
       {"C:\\in\\a.doc", "C:\\in\\c.txt", "C:\\in\\d.png", "C:\\in\\b.xls", "http://127.0.0.1/e"}},
      {"entry 3 onto entry 1",
       [this] { Drag(3, RowPoint(1)); },
       {"C:\\in\\a.doc", "C:\\in\\d.png", "C:\\in\\b.xls", "C:\\in\\c.txt", "http://127.0.0.1/e"}},
      {"below the last row counts as the last row",
       [this] { Drag(0, QPoint(10, window->List1->viewport()->height() - 2)); },
       {"C:\\in\\b.xls", "C:\\in\\c.txt", "C:\\in\\d.png", "http://127.0.0.1/e", "C:\\in\\a.doc"}},
      {"onto itself", [this] { Drag(2, RowPoint(2)); }, unchanged},
      {"released outside the list",
       [this] { Drag(1, window->List1->viewport()->mapFrom(window.get(), QPoint(600, 20))); },
       unchanged},
      {"with the left button",
       [this] {
         QWidget* viewport = window->List1->viewport();
         QTest::mousePress(viewport, Qt::LeftButton, {}, RowPoint(4));
         QTest::mouseMove(viewport, RowPoint(0));
         QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowPoint(0));
       },
       unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(DatabaseHost());
    LoadFive();
    c.act();
    EXPECT_EQ(ListRows(), c.list);
    ExpectListMatchesStore();
    EXPECT_TRUE(Messages().empty());
    window.reset();
  }
}

TEST_F(EditEntries, StoredNumbersWithGapsOrCollisionsBecomeDense) {
  struct Case {
    const char* name;
    std::string rows;
    std::vector<std::string> loaded;  // as the load shows them
    std::function<void()> act;
    std::vector<std::string> list;  // afterwards, stored the same way
  };
  const Case cases[] = {
      {"a gap, then the last moved to the top",
       "insert into textfile values (1, 0, 'a.txt');"
       "insert into textfile values (1, 1, 'b.txt');"
       "insert into textfile values (1, 3, 'c.txt')",
       {"a.txt", "b.txt", "", "c.txt"},
       [this] { Drag(3, RowPoint(0)); },
       {"c.txt", "a.txt", "b.txt"}},
      {"a shared number: the hidden entry comes back at the end",
       "insert into excel (ID, OrderNo, Path) values (1, 1, 'e.xls');"
       "insert into word (ID, OrderNo, Path) values (1, 1, 'w.doc');"
       "insert into textfile values (1, 0, 't.txt')",
       {"t.txt", "w.doc", ""},
       [this] {
         ClickRow(0);
         Delete();
       },
       {"w.doc", "e.xls"}},
      {"numbers out of range",
       "insert into textfile values (1, 7, 'far.txt');"
       "insert into textfile values (1, -1, 'below.txt');"
       "insert into textfile values (1, 0, 'a.txt')",
       {"a.txt", "", ""},
       [this] { Drag(0, RowPoint(0)); },
       {"a.txt", "far.txt", "below.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(DatabaseHost());
    MakeDatabase();
    Sql("insert into projects (Name) values ('Alpha');" + c.rows);
    Load();
    ShowWindow();
    ASSERT_EQ(ListRows(), c.loaded);
    c.act();
    EXPECT_EQ(ListRows(), c.list);
    ExpectListMatchesStore();
    window.reset();
    Load();
    EXPECT_EQ(ListRows(), c.list);
    window.reset();
  }
}

TEST_F(EditEntries, AnEntryWhoseTypeChangedKeepsItsPlace) {
  // Added as a text file through the extension "log", which the options no longer hold.
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into textfile values (1, 0, 'C:\\in\\a.log');"
      "insert into word (ID, OrderNo, Path) values (1, 1, 'C:\\in\\b.doc');"
      "insert into textfile values (1, 2, 'C:\\in\\c.txt')");
  Load();
  ShowWindow();
  Drag(2, RowPoint(1));
  EXPECT_THAT(ListRows(), ElementsAre("C:\\in\\a.log", "C:\\in\\c.txt", "C:\\in\\b.doc"));
  ExpectListMatchesStore();
  ClickRow(0);
  Delete();
  EXPECT_THAT(ListRows(), ElementsAre("C:\\in\\c.txt", "C:\\in\\b.doc"));
  ExpectListMatchesStore();
}

TEST_F(EditEntries, ADatabaseLockedByAnotherProgramChangesNothing) {
  LoadFive();
  const std::vector<std::string> stored = StoredEntries();
  // Another program holds a write lock on the database.
  auto other = std::make_shared<plat::data::Connection>();
  other->Open("Data Source=" + DatabaseHost().string());
  other->BeginTrans();
  other->Execute("update projects set Name = 'Locked' where ID = 2");

  ClickRow(1);
  Delete();
  Drag(4, RowPoint(0));
  other->RollbackTrans();
  other->Close();

  EXPECT_EQ(StoredEntries(), stored);
  ExpectListMatchesStore();
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 3u);  // the question, then one failure each
  // Each names the failure that stopped it: the reload of the list does not lose it.
  EXPECT_THAT(messages[1],
              MatchesRegex("Error: The entry could not be deleted; the list shows what is "
                           "stored\\. Error -?[1-9][0-9]* : .+"));
  EXPECT_THAT(messages[2], MatchesRegex("Error: The entry could not be moved; the list shows "
                                        "what is stored\\. Error -?[1-9][0-9]* : .+"));

  // Once the lock is gone, the same steps work.
  ClickRow(1);
  Delete();
  EXPECT_THAT(ListRows(),
              ElementsAre("C:\\in\\a.doc", "C:\\in\\c.txt", "C:\\in\\d.png", "http://127.0.0.1/e"));
  ExpectListMatchesStore();
}

TEST_F(EditEntries, AnEntryDeletedByAnotherWindowIsNeitherLostNorDuplicated) {
  LoadFive();
  // Another window of the program removed entry 2 and renumbered the rest.
  Sql("delete from textfile where ID = 1;"
      "update imagefile set OrderNo = 2 where ID = 1;"
      "update url set OrderNo = 3 where ID = 1");
  ClickRow(2);  // still shows the removed entry
  Delete();
  // The list now shows what is stored; nothing was lost or doubled.
  ExpectListMatchesStore();
  EXPECT_THAT(ListRows(),
              ElementsAre("C:\\in\\a.doc", "C:\\in\\b.xls", "C:\\in\\d.png", "http://127.0.0.1/e"));
  // A move right after works on what is stored.
  Drag(3, RowPoint(0));
  EXPECT_THAT(ListRows(),
              ElementsAre("http://127.0.0.1/e", "C:\\in\\a.doc", "C:\\in\\b.xls", "C:\\in\\d.png"));
  ExpectListMatchesStore();
}

// While the project database is waited for (another program holds it, so that it cannot
// even be read), the window says so, with the hourglass, and paints; once the other program
// lets go, the delete goes through and the status bar and the pointer are as before.
TEST_F(EditEntries, TheWindowSaysThatItWaitsForTheDatabase) {
  LoadFive();
  cnDatabase->SetBusyTimeout(60000);  // the wait ends when the lock goes, not before
  SqliteProgramLock lock(DatabaseHost(), "EXCLUSIVE");
  ASSERT_TRUE(lock.held());
  plat::data::WaitHook windowsHook = plat::data::SetWaitHook(nullptr);
  std::vector<std::string> shown;
  std::vector<int> pointers;
  plat::data::SetWaitHook([&](int32_t waited) {
    windowsHook(waited);
    shown.push_back(window->StatusText());
    pointers.push_back(ScreenMousePointer());
    if (shown.size() == 3) lock.Release();  // the other program lets go
  });
  ClickRow(1);
  Delete();
  plat::data::SetWaitHook(windowsHook);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Waiting for the project database: another program is using it...");
  EXPECT_EQ(pointers[0], vbHourglass);
  EXPECT_THAT(ListRows(),
              ElementsAre("C:\\in\\a.doc", "C:\\in\\c.txt", "C:\\in\\d.png", "http://127.0.0.1/e"));
  ExpectListMatchesStore();
  EXPECT_EQ(Messages().size(), 1u) << "the question only";
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->StatusText().empty(); }, 10000));
  EXPECT_EQ(ScreenMousePointer(), vbDefault);
}

// A move refused after it was made in the list, and the database then cannot even be read
// again (another program's commit waits for the readers and lets no new one in): the window
// goes on with the list and the rows it had before the move, and the user is told both
// failures and what to do.
TEST_F(EditEntries, AMoveRefusedWhileTheDatabaseCannotBeReadKeepsTheListAndItsRows) {
  MakeDatabase();
  Sql(std::string(kFiveEntries) + ";update excel set Worksheet = 'Sheet9', Range = 'B2:C3'");
  Load();
  ShowWindow();
  const std::vector<std::string> before = ListRows();
  const std::vector<std::string> stored = StoredEntries();
  cnDatabase->SetBusyTimeout(200);
  // Another program is writing; it commits the moment the move is made in the list (after
  // the move read what is stored, before it writes).
  SqliteProgramLock lock(DatabaseHost(), "IMMEDIATE");
  ASSERT_TRUE(lock.held());
  bool refused = false;
  const QMetaObject::Connection commit =
      QObject::connect(window->List1->model(), &QAbstractItemModel::dataChanged, [&] {
        if (!refused) refused = lock.RefuseReaders();
      });
  Drag(0, RowPoint(4));
  QObject::disconnect(commit);
  ASSERT_TRUE(refused);
  lock.Release();

  EXPECT_EQ(ListRows(), before) << "the list as it was before the move";
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_THAT(Messages()[0],
              MatchesRegex("Error: The entry could not be moved\\. Error -?[0-9]+ : Could not "
                           "update; currently locked\\.\r\n\r\nThe project database could "
                           "not be read again either, so the list shows the entries as they "
                           "were before\\. Error -?[0-9]+ : Could not read; currently "
                           "locked\\.\r\n\r\nTry again once no other program is using the "
                           "project database\\."));
  // The rows behind the list are the window's own: each entry shows its options, and the
  // next move works on what is stored.
  ClickRow(1);
  EXPECT_EQ(window->tabOptions->currentIndex(), 1);
  EXPECT_EQ(window->txtEWName->text(), "Sheet9");
  EXPECT_EQ(window->txtEWRange->text(), "B2:C3");
  EXPECT_EQ(StoredEntries(), stored);
  Drag(4, RowPoint(0));
  EXPECT_THAT(ListRows(), ElementsAre("http://127.0.0.1/e", "C:\\in\\a.doc", "C:\\in\\b.xls",
                                      "C:\\in\\c.txt", "C:\\in\\d.png"));
  ExpectListMatchesStore();
}

}  // namespace
}  // namespace flvx::testing
