/*
 * Checks the shell's helper routines: list box moves, row lookup and scroll width, network and
 * user names, text and file helpers, and the folder and file dialogs. Most tests run a table of
 * cases, each traced by name, through one routine. Drives, files and the logon name come from the
 * test root held by the fixture, and dialogs are answered and recorded by a RecordingUi that a
 * test creates before the call. The list tests use real widgets, so the fixture also makes sure
 * the application exists.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "module1.h"
#include "module2.h"
#include "qt_test_app.h"
#include "toolkit.h"
#include "win/testing.h"

namespace flvx {
namespace {

namespace fs = std::filesystem;
// Built by count, because a string made from the literal "\0" would stop at the NUL and be empty.
const std::string kNul(1, '\0');

// Every test gets its own root, so mapped drives, files and the logon name set by one test do not
// reach the next.
class UtilitiesTest : public ::testing::Test {
 protected:
  UtilitiesTest() { testing::TestApp(); }
  plat::ScopedTestRoot root_;
};

// Converts to std::string so that a whole list can be compared with an expected vector in one
// check.
std::vector<std::string> Texts(const ListBox& list) {
  std::vector<std::string> texts;
  for (const QString& text : list.texts())
    texts.push_back(text.toStdString());
  return texts;
}

TEST_F(UtilitiesTest, MoveListItemMovesOneRowAndShiftsTheRest) {
  struct Case {
    const char* name;
    int16_t from, to;
    std::vector<std::string> expected;
  };
  // The target is the row's index after the move: taking A out of A B C D leaves B C D, and
  // putting it back at index 2 gives B C A D.
  const Case cases[] = {
      {"down past one row", 0, 2, {"B", "C", "A", "D"}},
      {"up past one row", 3, 1, {"A", "D", "B", "C"}},
      {"onto itself", 1, 1, {"A", "B", "C", "D"}},
      {"first to last", 0, 3, {"B", "C", "D", "A"}},
      {"last to first", 3, 0, {"D", "A", "B", "C"}},
      // An index outside the list moves nothing and loses no text.
      {"from before the list", -1, 2, {"A", "B", "C", "D"}},
      {"to past the list", 1, 4, {"A", "B", "C", "D"}},
      {"to before the list", 2, -1, {"A", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBox list;
    list.addItems({"A", "B", "C", "D"});
    MoveListItem(&list, c.from, c.to);
    EXPECT_EQ(Texts(list), c.expected);
  }
}

// The list box's face as the main window uses it: the current row's handler runs on each
// change unless the list's signals are held, a move leaves the selection at its index, and the
// view shows the texts as they are now.
TEST_F(UtilitiesTest, ListBoxTellsEachChangeOfItsCurrentRowUnlessHeld) {
  ListBox list;
  // Collects the rows passed to the handler, in order, for the single check at the end.
  std::vector<int> told;
  list.OnCurrentRowChanged([&](int row) { told.push_back(row); });
  list.addItems({"A", "B", "C", "D"});
  EXPECT_EQ(list.currentRow(), -1);

  list.setCurrentRow(2);
  // Row 2 held C before the move and holds D after it. The selection stays with the index, not
  // with the text, and the handler is not told.
  MoveListItem(&list, 0, 3);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"B", "C", "D", "A"}));
  EXPECT_EQ(list.currentRow(), 2) << "a move keeps the selected index";
  // Reads through the model, which is what the view draws from, and not through the list's own
  // text accessor.
  EXPECT_EQ(list.model()->index(3, 0).data().toString(), "A") << "the view shows the move";
  {
    // Signals are held only inside this block; the later clear is told again.
    const QSignalBlocker hold(&list);
    list.setCurrentRow(0);
  }
  EXPECT_EQ(list.currentRow(), 0);
  list.setText(1, "c");
  // Row 9 does not exist: writing to it changes nothing, and reading it below gives an empty text.
  list.setText(9, "nowhere");
  EXPECT_EQ(list.model()->index(1, 0).data().toString(), "c");
  EXPECT_EQ(list.text(9), "");
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.currentRow(), -1);
  list.setCurrentRow(0);
  EXPECT_EQ(list.currentRow(), -1) << "no row to select";
  // The 2 comes from the first selection and the -1 from the clear. Adding rows, moving one and
  // selecting in an empty list tell nothing.
  EXPECT_EQ(told, (std::vector<int>{2, -1})) << "the held change is not told";
}

// A shown list of `rows` rows of 16 pixels, 160 pixels high, scrolled to `top`.
class ListIndexTest : public UtilitiesTest {
 protected:
  void Fill(int rows, int top) {
    // The frame takes its width at the top and at the bottom, so adding it twice leaves 160 pixels
    // for rows, exactly ten of 16.
    list_.setFixedSize(200, 160 + 2 * list_.frameWidth());
    for (int i = 0; i < rows; ++i) {
      // Passing the list as parent appends the item and gives the list ownership of it.
      auto* item = new QListWidgetItem(QString::number(i), &list_);
      item->setSizeHint(QSize(100, 16));
    }
    list_.show();
    // Skipped for an empty list, which has no item to scroll to.
    if (rows > top) list_.scrollToItem(list_.item(top), QAbstractItemView::PositionAtTop);
    // Lets the pending show and layout events run, so that the top row and item height are settled
    // before a test reads them.
    QApplication::processEvents();
  }
  QListWidget list_;
};

TEST_F(ListIndexTest, RowUnderAPositionCountsFromTheTopRow) {
  Fill(30, 10);
  ASSERT_EQ(ListBoxTopIndex(&list_), 10);
  ASSERT_EQ(ListBoxItemHeight(&list_), 16);
  struct Case {
    const char* name;
    float twips;
    int16_t row;
  };
  // There are 15 twips to a pixel, and the pixels are divided by the row height of 16 and added to
  // top row 10. So 600 twips are 40 pixels, two whole rows, giving 12. 60000 twips are 4000
  // pixels, 250 rows, which is capped at the last row, 29. -300 twips are -20 pixels; the division
  // cuts towards zero to -1, giving 9.
  const Case cases[] = {
      {"the top", 0.0F, 10},
      {"40 pixels down", 600.0F, 12},
      {"15.5 pixels round to 16: one row down", 232.5F, 11},
      {"15 pixels: still the top row", 225.0F, 10},
      {"159 pixels: the last visible row", 2385.0F, 19},
      {"far below: the last row", 60000.0F, 29},
      {"above the list: no lower bound", -300.0F, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListIndexFromY(&list_, c.twips), c.row);
  }
}

// With no rows the last index, the count less one, is -1, and that is the answer at any height.
TEST_F(ListIndexTest, EmptyListGivesMinusOne) {
  Fill(0, 0);
  EXPECT_EQ(ListIndexFromY(&list_, 0.0F), -1);
  EXPECT_EQ(ListIndexFromY(&list_, 900.0F), -1);
}

TEST_F(UtilitiesTest, MinIntegerGivesTheSmallerAndTheFirstWhenEqual) {
  EXPECT_EQ(MinInteger(3, 7), 3);
  EXPECT_EQ(MinInteger(7, -1), -1);
  // The two ends of the 16-bit range: comparing them by a 16-bit subtraction would overflow.
  EXPECT_EQ(MinInteger(-32768, 32767), -32768);
}

// The window has a 14 point font and the list a 6 point one, so measuring with the wrong font
// gives a clearly different width.
TEST_F(UtilitiesTest, HorizontalExtentIsTheWidestRowInTheWindowsFontPlus25) {
  QWidget window;
  QFont windowFont = window.font();
  windowFont.setPointSize(14);
  window.setFont(windowFont);
  auto* list = new ListBox(&window);
  QFont listFont = list->font();
  listFont.setPointSize(6);
  list->setFont(listFont);  // the list's own font does not count
  list->setGeometry(0, 0, 120, 100);

  SetListHorizontalExtent(&window, list);
  // With no text to measure, only the fixed margin of 25 remains.
  EXPECT_EQ(list->HorizontalExtent(), 25) << "an empty list";

  const QString widest = QStringLiteral("C:\\Projects\\a rather long folder name\\report.doc");
  list->addItems({QStringLiteral("short.txt"), widest, QStringLiteral("mid length.xls")});
  SetListHorizontalExtent(&window, list);
  // The window's text measure adds the characters' advances without kerning.
  QFont unkerned = windowFont;
  // Kerning pulls some letter pairs together, so leaving it on could make the expected width
  // smaller than the sum of the advances.
  unkerned.setKerning(false);
  int measured =
      static_cast<int>(plat::RoundHalfEven(QFontMetricsF(unkerned).horizontalAdvance(widest)));
  EXPECT_EQ(list->HorizontalExtent(), measured + 25);

  // The list scrolls sideways exactly that far.
  window.show();
  QApplication::processEvents();
  // The scroll bar's range is the part of the extent that does not fit: the extent less the width
  // of the viewport.
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), measured + 25 - list->viewport()->width());
}

// The widest row decides, whatever the rows share and however many characters they have:
// each case's extent is its widest text, each text measured on its own character by
// character, plus 25.
TEST_F(UtilitiesTest, HorizontalExtentIsTheWidestRowWhateverTheRowsShare) {
  QWidget window;
  QFont unkerned = window.font();
  unkerned.setKerning(false);
  const QFontMetricsF metrics(unkerned);
  // Measures a text without regard to the other rows, as a plain reference for the routine's
  // result. The widths are added as fractions and rounded once at the end, since rounding each
  // character would let the error grow with the length.
  auto alone = [&](const QString& text) {
    double width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      // A character beyond U+FFFF takes two UTF-16 units, which must be measured together; half a
      // pair has no width of its own to speak of.
      const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      width += metrics.horizontalAdvance(text.mid(i, units));
      // Steps over the second unit of a pair; the loop's own increment accounts for the first.
      i += units - 1;
    }
    return static_cast<int>(plat::RoundHalfEven(width));
  };
  struct Case {
    const char* name;
    QStringList texts;
  };
  const Case cases[] = {
      {"fewer but wider characters",
       {"C:\\docs\\iiiiiiiiiiiiiiiiiiii.doc", "C:\\docs\\WWWWWW.doc", "C:\\docs\\iiiiiiiii.doc"}},
      {"the widest first, the next a shorter start of it",
       {"C:\\docs\\report of the year.doc", "C:\\docs\\report", "C:\\docs\\rep.doc"}},
      {"each row a longer start of the next",
       {"C:\\a", "C:\\a\\b", "C:\\a\\b\\MMMM", "C:\\a\\b\\MMMM\\c.doc"}},
      {"the same text again", {"C:\\same.doc", "C:\\same.doc", "C:\\same.doc"}},
      {"letters beyond Latin-1 after a shared start",
       {QString::fromUtf8("C:\\\xD0\x90\xD0\x91\xD0\x92.doc"),
        QString::fromUtf8("C:\\\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94.doc"),
        QString::fromUtf8("C:\\\xD0\x90.doc")}},
      // U+1D400 and U+1D401 (bold A and B) share their first unit: the two texts share "a",
      // not more.
      {"a pair of units shared in half",
       {QString::fromUtf8("a\xF0\x9D\x90\x80"), QString::fromUtf8("a\xF0\x9D\x90\x81WWWW"),
        QString::fromUtf8("a\xF0\x9D\x90\x81")}},
      {"an empty row among others", {"C:\\x.doc", "", "C:\\x.docWWW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared after the window, so it is destroyed first in each round and takes itself off its
    // parent, which then does not delete it.
    ListBox list(&window);
    list.addItems(c.texts);
    SetListHorizontalExtent(&window, &list);
    int widest = 0;
    for (const QString& text : c.texts)
      widest = std::max(widest, alone(text));
    EXPECT_EQ(list.HorizontalExtent(), widest + 25);
  }
}

TEST_F(UtilitiesTest, GetUNCPathGivesTheNetworkNameOrTheTextOfTheResultCode) {
  root_.MapNetworkDrive('Z', "\\\\server\\share");
  // This name has 307 characters, 7 before the run of x, and is there to overflow the routine's
  // buffer.
  root_.MapNetworkDrive('W', "\\\\host\\" + std::string(300, 'x'));
  struct Case {
    const char* name;
    std::string local;
    int32_t code;
    std::string remote;
    std::string error;
  };
  const Case cases[] = {
      {"a mapped drive", "Z:", 0, "\\\\server\\share", ""},
      {"lower case, ending in NUL", "z:" + kNul, 0, "\\\\server\\share", ""},
      {"an unmapped drive", "Y:", 2250, "", "The drive is Not connected"},
      {"a local drive", "C:", 2250, "", "The drive is Not connected"},
      {"not a drive", "LPT1", 1200, "", "Unrecognized Error -  1200."},
      {"a network name too long for the buffer", "W:", 234, "",
       "The buffer was too small to return the file service name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with old text, so the failing cases also prove that the output is emptied and not
    // just left alone.
    std::string remote = "left over";
    std::string error;
    EXPECT_EQ(GetUNCPath(c.local, remote, error), c.code);
    EXPECT_EQ(remote, c.remote);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(UtilitiesTest, GetCurrentUserNameIsTheLogonName) {
  root_.SetLogonName("jdoe");
  EXPECT_EQ(GetCurrentUserName(), "jdoe");
}

TEST_F(UtilitiesTest, TrimAtNullCutsAtTheFirstNul) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The NUL stands after 40000 characters, beyond the 32767 that a signed 16-bit position can
  // hold.
  const std::string far = std::string(40000, 'a') + kNul + "b";
  const Case cases[] = {
      {"no NUL", "C:\\a.doc", "C:\\a.doc"},
      {"a NUL first", kNul + "abc", ""},
      {"two NULs", "ab" + kNul + "cd" + kNul, "ab"},
      {"empty", "", ""},
      {"after multi-byte letters", "\xc3\xa4\xc3\xb6" + kNul + "x", "\xc3\xa4\xc3\xb6"},
      // The position is 16-bit: a NUL beyond its range leaves the text whole.
      {"a NUL beyond the 16-bit range", far, far},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimAtNull(c.text), c.expected);
  }
}

TEST_F(UtilitiesTest, FileExistsNeverFailsAndLeavesNoErrorPending) {
  // The root keeps drive C: under drives/c, so this folder is C:\work to the routine. The names
  // are lower case on disk, which makes the upper case path below a real test of case folding.
  fs::path folder = root_.path() / "drives" / "c" / "work";
  fs::create_directories(folder);
  std::ofstream(folder / "a.pdf") << "%PDF";
  struct Case {
    const char* name;
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {"a file", "C:\\work\\a.pdf", true},
      {"a file in another case", "c:\\WORK\\A.PDF", true},
      {"a folder", "C:\\work", true},
      {"a missing file", "C:\\work\\b.pdf", false},
      {"a missing folder", "C:\\none\\a.pdf", false},
      {"empty", "", false},
      {"an unmapped drive", "Q:\\a.pdf", false},
      {"a character no name may hold", "C:\\work\\a|b.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the error state first, so that anything pending after the call was left by this case.
    plat::Err().Clear();
    EXPECT_EQ(FileExists(c.path), c.exists);
    EXPECT_FALSE(plat::Err().IsSet());
  }
}

TEST_F(UtilitiesTest, BrowseForFolderOpensTheDialogAtTheStartFolder) {
  plat::RecordingUi ui;
  // The answers are used in order, one for each dialog; the empty one stands for Cancel. Both
  // calls are recorded, the cancelled one too.
  ui.folderAnswers = {"C:\\Out\\Pdf", ""};
  EXPECT_EQ(BrowseForFolder(nullptr, "Select Folder", "C:\\Start"), "C:\\Out\\Pdf");
  EXPECT_EQ(BrowseForFolder(nullptr, "Select Folder", "D:\\"), "") << "cancelled";
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].kind, "Folder");
  EXPECT_EQ(ui.shown[0].title, "Select Folder");
  EXPECT_EQ(ui.shown[0].defaultText, "C:\\Start");
}

// Stands in for the open dialog and keeps what the callback asks of it, in order, so that a test
// can see both the calls made and the calls left out.
class RecordingBrowseDialog : public BrowseDialog {
 public:
  void SetSelection(const std::string& folder) override { selections.push_back(folder); }
  void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
  std::vector<std::string> selections;
  std::vector<std::string> statusTexts;
};

TEST_F(UtilitiesTest, BrowseCallbackSelectsTheStartFolderAndShowsEachSelection) {
  plat::RecordingUi ui;
  // Run for its side effect: the callback is not given the start folder, so it must get it from
  // this earlier call. Without it there would be no C:\Projects\Out to select.
  BrowseForFolder(nullptr, "Copy to", "C:\\Projects\\Out");
  RecordingBrowseDialog dialog;
  EXPECT_EQ(BrowseCallbackProc(dialog, BFFM_INITIALIZED, {}, 0), 0);
  EXPECT_EQ(BrowseCallbackProc(dialog, BFFM_SELCHANGED, "C:\\Projects", 0), 0);
  EXPECT_EQ(BrowseCallbackProc(dialog, BFFM_SELCHANGED, "", 0), 0) << "no file-system folder";
  // A message that is neither of the two above: its folder must reach neither the selection nor
  // the status text.
  EXPECT_EQ(BrowseCallbackProc(dialog, 3, "C:\\Else", 0), 0);
  EXPECT_EQ(dialog.selections, std::vector<std::string>{"C:\\Projects\\Out"});
  // One entry only, so the empty selection did not blank the status text.
  EXPECT_EQ(dialog.statusTexts, std::vector<std::string>{"C:\\Projects"});
}

TEST_F(UtilitiesTest, ShowOpenFileDialogConvertsTheFilterInPlace) {
  plat::RecordingUi ui;
  ui.fileAnswers = {"C:\\docs\\a.doc", ""};
  std::string filter = "All Files (*.*)|*.*";
  // A chosen path comes back with a NUL at its end, while a cancelled dialog gives a plain empty
  // string, as checked below.
  EXPECT_EQ(ShowOpenFileDialog(nullptr, filter, "Add File", "C:\\docs"), "C:\\docs\\a.doc" + kNul);
  // Each bar becomes a NUL, and a missing bar at the end is added first, so the text with one bar
  // ends up with two NULs. The caller's own string is changed, so it cannot be passed again as a
  // filter with bars.
  EXPECT_EQ(filter, "All Files (*.*)" + kNul + "*.*" + kNul);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].kind, "OpenFile");
  EXPECT_EQ(ui.shown[0].title, "Add File");
  EXPECT_EQ(ui.shown[0].defaultText, "All Files (*.*)|*.*|");
  EXPECT_EQ(ui.shown[0].folder, "C:\\docs");

  std::string empty;
  EXPECT_EQ(ShowOpenFileDialog(nullptr, empty, "Add File", "C:\\"), "") << "cancelled";
  // Even an empty filter gets its closing bar, and so becomes a single NUL although the dialog was
  // cancelled.
  EXPECT_EQ(empty, kNul);
  // Already ends in a bar, so none is added and the result has two NULs, not three.
  std::string ended = "Text|*.txt|";
  ShowOpenFileDialog(nullptr, ended, "Add File", "C:\\");
  EXPECT_EQ(ended, "Text" + kNul + "*.txt" + kNul);
}

}  // namespace
}  // namespace flvx
