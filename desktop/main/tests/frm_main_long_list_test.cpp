// A project of many entries, written by the sqlite3 program in no particular order: the list
// shows them all at their stored places, the keyboard, a move and a delete keep the list and
// the store in step, and the list scrolls sideways to the end of its widest entry.
#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include "automation/text.h"
#include "main_window_fixture.h"
#include "toolkit.h"
#include "win/testing.h"
#include "win/ui.h"

namespace flvx::testing {
namespace {

constexpr const char* kTables[] = {"excel",      "word",      "powerpoint", "textfile", "imagefile",
                                   "crystalrpt", "accessrpt", "autocad",    "url"};
constexpr const char* kExtensions[] = {"xls", "doc", "ppt", "txt", "png", "rpt", "mdb", "dwg", ""};

class LongList : public MainWindowTest {
 protected:
  // Entry i of project 1: in table i % 9, in one of a few folders.
  static std::string EntryPath(int i) {
    if (i % 9 == 8) return "http://127.0.0.1/page" + std::to_string(i);
    return "C:\\Projects\\folder " + std::to_string(i % 13) + "\\entry " + std::to_string(i) + "." +
           kExtensions[i % 9];
  }

  // Project 1 with `count` entries, entry i with OrderNo i, inserted by the sqlite3 program in
  // a shuffled order; a Word entry's Pages holds its number. Project 2 has one entry.
  void MakeLongProject(int count) {
    MakeDatabase();
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::ostringstream script;
    script << "begin;\n"
           << "insert into projects (Name) values ('Long');\n"
           << "insert into projects (Name) values ('Other');\n";
    for (int i : order) {
      script << "insert into " << kTables[i % 9] << " (ID, OrderNo, Path"
             << (i % 9 == 1 ? ", Pages" : "") << ") values (1, " << i << ", '" << EntryPath(i)
             << "'" << (i % 9 == 1 ? ", '" + std::to_string(i) + "'" : "") << ");\n";
    }
    script << "insert into textfile (ID, OrderNo, Path) values (2, 0, 'C:\\other.txt');\n"
           << "commit;\n";
    SqliteProgram(script.str());
  }

  // Runs statements with the sqlite3 program on the test database; its output.
  std::string SqliteProgram(const std::string& statements) {
    const std::filesystem::path file = root.path() / "statements.sql";
    std::ofstream(file) << statements;
    return plat::CommandOutput("sqlite3 '" + DatabaseHost().string() + "' < '" + file.string() +
                               "'");
  }

  // Project 1's entries in list order, as the sqlite3 program reads them.
  std::vector<std::string> StoredPaths() {
    std::string select = "select Path from (";
    for (const char* table : kTables)
      select += std::string(table == kTables[0] ? "" : " union all ") +
                "select OrderNo, Path from " + table + " where ID = 1";
    std::istringstream lines(SqliteProgram(select + ") order by OrderNo;\n"));
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);)
      paths.push_back(line);
    return paths;
  }

  QModelIndex Row(int row) const { return window->List1->model()->index(row, 0); }

  // A right-button drag from one row onto another, both in view.
  void Drag(int from, int onto) {
    QWidget* viewport = window->List1->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, RowPoint(from));
    QTest::mouseMove(viewport, RowPoint(onto));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, RowPoint(onto));
  }
};

TEST_F(LongList, EveryEntryStandsAtItsStoredPlace) {
  MakeLongProject(3000);
  frmMain& w = Load();
  const std::vector<std::string> stored = StoredPaths();
  ASSERT_EQ(stored.size(), 3000u);
  EXPECT_EQ(stored[1234], EntryPath(1234));
  EXPECT_EQ(ListRows(), stored);
  EXPECT_EQ(w.lblNoFiles->text(), "3000 files");
  EXPECT_EQ(w.List1->currentRow(), 0);

  // The view shows each row's text at its place, down to the last one.
  ShowWindow();
  for (int row : {0, 1, 1499, 2998, 2999}) {
    SCOPED_TRACE(row);
    w.List1->scrollTo(Row(row));
    QApplication::processEvents();
    EXPECT_EQ(w.List1->indexAt(w.List1->visualRect(Row(row)).center()), Row(row));
    EXPECT_EQ(Row(row).data().toString().toStdString(), stored[static_cast<size_t>(row)]);
  }
}

TEST_F(LongList, KeysAMoveAndADeleteKeepTheListAndTheStoreInStep) {
  MakeLongProject(600);
  frmMain& w = Load();
  ShowWindow();
  std::vector<std::string> expected = StoredPaths();

  // The keyboard walks the list; each entry it stops on shows its own options.
  ClickRow(0);
  QTest::keyClick(w.List1, Qt::Key_End);
  EXPECT_EQ(w.List1->currentRow(), 599);
  for (int i = 0; i < 4; ++i)
    QTest::keyClick(w.List1, Qt::Key_Up);
  ASSERT_EQ(w.List1->currentRow(), 595);
  EXPECT_EQ(w.tabOptions->tabText(w.tabOptions->currentIndex()), "Word");
  EXPECT_EQ(w.txtWPages->text(), "595");

  // Entry 304 dragged onto entry 301, in the middle of the list.
  w.List1->scrollTo(Row(300), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  Drag(304, 301);
  std::rotate(expected.begin() + 301, expected.begin() + 304, expected.begin() + 305);
  EXPECT_EQ(ListRows(), expected);
  EXPECT_EQ(StoredPaths(), expected);
  EXPECT_EQ(w.List1->currentRow(), 595) << "a move keeps the selection";

  // The selected entry deleted: the one before it is selected.
  ui.msgBoxAnswers.push_back(plat::kYes);
  QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
  expected.erase(expected.begin() + 595);
  EXPECT_EQ(ListRows(), expected);
  EXPECT_EQ(StoredPaths(), expected);
  EXPECT_EQ(SqliteProgram("select count(*), count(distinct OrderNo), min(OrderNo), max(OrderNo) "
                          "from (select OrderNo from word where ID = 1 union all select OrderNo "
                          "from excel where ID = 1 union all select OrderNo from powerpoint "
                          "where ID = 1 union all select OrderNo from textfile where ID = 1 union "
                          "all select OrderNo from imagefile where ID = 1 union all select "
                          "OrderNo from crystalrpt where ID = 1 union all select OrderNo from "
                          "accessrpt where ID = 1 union all select OrderNo from autocad where ID "
                          "= 1 union all select OrderNo from url where ID = 1);\n"),
            "599|599|0|598\n");
  EXPECT_EQ(w.lblNoFiles->text(), "599 files");
  EXPECT_EQ(w.List1->currentRow(), 594);
  EXPECT_TRUE(Messages().size() == 1) << "only the question";
}

TEST_F(LongList, TheListScrollsSidewaysToTheEndOfItsWidestEntry) {
  MakeLongProject(900);
  const std::string widest = "C:\\Projects\\" + std::string(40, 'W') + "\\report.xls";
  SqliteProgram("update excel set Path = '" + widest + "' where ID = 1 and OrderNo = 450;\n");
  frmMain& w = Load();
  ShowWindow();
  ListBox* list = w.List1;
  QScrollBar* sideways = list->horizontalScrollBar();

  list->scrollTo(Row(450));
  sideways->setValue(sideways->maximum());
  QApplication::processEvents();
  const QRect rect = list->visualRect(Row(450));
  const int textEnd =
      rect.left() + QFontMetrics(list->font()).horizontalAdvance(QString::fromStdString(widest));
  EXPECT_GT(sideways->maximum(), 0);
  EXPECT_LE(textEnd, list->viewport()->width()) << "the end of the widest entry comes into view";
  EXPECT_EQ(sideways->maximum(), list->HorizontalExtent() - list->viewport()->width());

  // An entry added later, shorter than the widest, leaves the list as wide as it was.
  const int before = sideways->maximum();
  ChooseFile("C:\\a.txt");
  w.cmdAdd_Click();
  QApplication::processEvents();
  ASSERT_EQ(list->count(), 901);
  EXPECT_EQ(sideways->maximum(), before);
}

// As entries come and go, the list scrolls sideways as far as its widest entry, measured in
// the window's font, plus 25 pixels; a row is never shortened with an ellipsis.
TEST_F(LongList, TheScrollRangeFollowsTheWidestEntryAsEntriesComeAndGo) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha')");
  frmMain& w = Load();
  ShowWindow();
  ListBox* list = w.List1;
  QFont font = w.font();
  font.setKerning(false);  // the window's text measure adds the characters' advances
  auto extentOf = [&](const std::string& text) {
    return static_cast<int>(plat::RoundHalfEven(
               QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)))) +
           25;
  };
  auto add = [&](const std::string& path) {
    ChooseFile(path);
    w.cmdAdd_Click();
    QApplication::processEvents();
  };
  QScrollBar* sideways = list->horizontalScrollBar();
  const std::string shortPath = "C:\\a.txt";
  const std::string longPath = "C:\\Projects\\" + std::string(60, 'W') + "\\report.txt";

  add(shortPath);
  EXPECT_EQ(list->HorizontalExtent(), extentOf(shortPath));
  EXPECT_EQ(sideways->maximum(), 0) << "a short entry needs no scrolling";

  add(longPath);
  add("C:\\b.txt");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->HorizontalExtent(), extentOf(longPath));
  EXPECT_EQ(sideways->maximum(), extentOf(longPath) - list->viewport()->width());
  // The long row is drawn whole: as wide as the range, its text not cut short.
  EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
  EXPECT_GE(list->visualRect(Row(1)).width(), extentOf(longPath) - 25);
  sideways->setValue(sideways->maximum());
  QApplication::processEvents();
  const QRect rect = list->visualRect(Row(1));
  EXPECT_LE(
      rect.left() + QFontMetrics(list->font()).horizontalAdvance(QString::fromStdString(longPath)),
      list->viewport()->width())
      << "the end of the widest entry comes into view";

  // The widest entry deleted: the range shrinks to the widest left.
  sideways->setValue(0);
  ClickRow(1);
  ui.msgBoxAnswers.push_back(plat::kYes);
  QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->HorizontalExtent(), std::max(extentOf(shortPath), extentOf("C:\\b.txt")));
  EXPECT_EQ(sideways->maximum(), 0);
}

}  // namespace
}  // namespace flvx::testing
