// Filling the file list from the nine tables: each row at its OrderNo, and what the
// placing rules make of numbers that collide, skip or run past the count.
#include <QLabel>

#include "main_window_fixture.h"
#include "toolkit.h"

namespace flvx::testing {
namespace {

// Adds nothing to the fixture; it gives the tests on loading the list a suite name of their own.
class FileList : public MainWindowTest {};

// Each case stores rows for project 1 in a new database, loads the window and compares the whole
// list, so rows left empty are checked as well as filled ones.
TEST_F(FileList, PlacesEachRowByItsOrderNo) {
  struct Case {
    const char* name;
    std::string rows;  // inserts of project 1's rows
    // An empty string is a list row where no entry was placed, or whose entry has a NULL Path.
    std::vector<std::string> list;
    // Counts the project's stored rows, not the list's: the gap case shows four list rows but "3
    // files".
    std::string label;
  };
  // The number of stored rows sets the list's starting length. With OrderNo 0, 1 and 3 the count
  // is 3, so 3 is added as a fourth row and row 2 stays empty; 7 is past the count and is dropped.
  const Case cases[] = {
      {"in order across tables",
       "insert into textfile values (1, 0, 't0');"
       "insert into word (ID, OrderNo, Path) values (1, 1, 'w1');"
       "insert into imagefile values (1, 2, 'i2')",
       {"t0", "w1", "i2"},
       "3 files"},
      {"tables in reverse of the list",
       "insert into url values (1, 0, 'u0');"
       "insert into autocad (ID, OrderNo, Path) values (1, 1, 'a1');"
       "insert into excel (ID, OrderNo, Path) values (1, 2, 'e2')",
       {"u0", "a1", "e2"},
       "3 files"},
      {"a shared number: the later table wins, one row stays empty",
       "insert into excel (ID, OrderNo, Path) values (1, 1, 'e1');"
       "insert into word (ID, OrderNo, Path) values (1, 1, 'w1');"
       "insert into textfile values (1, 0, 't0')",
       {"t0", "w1", ""},
       "3 files"},
      {"a shared number within one table: the later row wins",
       "insert into textfile values (1, 0, 'first');"
       "insert into textfile values (1, 0, 'second')",
       {"second", ""},
       "2 files"},
      {"a gap: the number equal to the count is appended",
       "insert into textfile values (1, 0, 'a');"
       "insert into textfile values (1, 1, 'b');"
       "insert into textfile values (1, 3, 'c')",
       {"a", "b", "", "c"},
       "3 files"},
      {"numbers past the count and below zero are not shown",
       "insert into textfile values (1, 0, 'a');"
       "insert into textfile values (1, 7, 'far');"
       "insert into textfile values (1, -1, 'negative')",
       {"a", "", ""},
       "3 files"},
      {"a row without OrderNo is not placed, a row without Path shows empty",
       "insert into textfile values (1, NULL, 'lost');"
       "insert into textfile values (1, 1, NULL);"
       "insert into textfile values (1, 0, 'a')",
       {"a", "", ""},
       "3 files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(DatabaseHost());
    MakeDatabase();
    // The row of project 2 also has OrderNo 0; if the load let it in, the label would be one too
    // high.
    Sql("insert into projects (Name) values ('Alpha');"
        "insert into textfile values (2, 0, 'other project');" +
        c.rows);
    frmMain& w = Load();
    EXPECT_EQ(ListRows(), c.list);
    EXPECT_EQ(w.lblNoFiles->text().toStdString(), c.label);
    EXPECT_EQ(w.List1->currentRow(), 0);
    EXPECT_EQ(w.StatusText(), "");
    // Ends the window before the next pass removes the database file.
    window.reset();
  }
}

TEST_F(FileList, EveryRecordsetHoldsOnlyTheProjectsRows) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into word (ID, OrderNo, Path) values (1, 0, 'mine.doc');"
      "insert into word (ID, OrderNo, Path) values (2, 0, 'theirs.doc');"
      "insert into excel (ID, OrderNo, Path) values (1, 1, 'mine.xls')");
  frmMain& w = Load();
  for (const frmMain::FileTable& t : frmMain::FileTables()) {
    SCOPED_TRACE(t.table);
    const auto& rs = w.*(t.recordset);
    // Stops the test here on a null recordset, since the next lines dereference it.
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->State(), plat::data::adStateOpen);
    // Compares the query's exact text, so even a harmless rewording fails here.
    EXPECT_EQ(rs->Source(), std::string("select * from ") + t.table + " where id = 1");
  }
  // Two word rows are stored, but only one has ID 1.
  EXPECT_EQ(w.rsWord->RecordCount(), 1);
  EXPECT_EQ(w.rsExcel->RecordCount(), 1);
}

}  // namespace
}  // namespace flvx::testing
