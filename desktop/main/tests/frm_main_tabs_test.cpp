// The option tabs as a user works them: the fill on selecting an entry, edits revealing the
// Save button, the required boxes and the password boxes' key filter, and each tab's save
// shown again after the project is loaded anew, passwords scrambled.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "main_window_fixture.h"
#include "password_scrambler.h"
#include "toolkit.h"
#include "win/ui.h"

namespace flvx::testing {
namespace {

using ::testing::ElementsAre;

// One entry of every type, in list order; encrypt as given.
std::string Entries(int encrypt, const std::string& extentions = "") {
  // Sql splits this text at every semicolon, so no value may contain one, `extentions` included.
  // OrderNo runs from 0 to 9 and the tests use it as the row number in List1, so an entry put in
  // the middle would shift the rows the cases name after it.
  return "insert into projects (Name) values ('Alpha');"
         "insert into options values ('" +
         extentions + "', 'all.pdf', 0, 0, " + std::to_string(encrypt) +
         ");"
         "insert into word (ID, OrderNo, Path, Landscape) values (1, 0, 'C:\\in\\a.doc', 0);"
         "insert into excel (ID, OrderNo, Path, Worksheet, Range, Grid, Landscape) values "
         "(1, 1, 'C:\\in\\b.xls', '1', 'A1:A1', 0, 0);"
         "insert into powerpoint (ID, OrderNo, Path, StartSlide, EndSlide, Landscape) values "
         "(1, 2, 'C:\\in\\c.ppt', '-1', '-1', 1);"
         "insert into textfile values (1, 3, 'C:\\in\\d.txt');"
         "insert into imagefile values (1, 4, 'C:\\in\\e.png');"
         "insert into crystalrpt values (1, 5, 'C:\\in\\f.rpt');"
         "insert into accessrpt (ID, OrderNo, Path, ReportName) values "
         "(1, 6, 'C:\\in\\g.mdb', 'Enter Report Name(s) Here');"
         "insert into autocad (ID, OrderNo, Path, Layout) values (1, 7, 'C:\\in\\h.dwg', '0');"
         "insert into url values (1, 8, 'http://127.0.0.1/i');"
         "insert into textfile values (1, 9, 'C:\\My.Docs\\j.doc')";
}

class OptionTabs : public MainWindowTest {
 protected:
  // The order matters: Load works on the database made and filled here, and ShowWindow needs the
  // window that Load creates. The test that calls this in a loop destroys its window and removes
  // the database file between calls.
  void LoadEntries(int encrypt = 1, const std::string& extentions = "") {
    MakeDatabase();
    Sql(Entries(encrypt, extentions));
    Load();
    ShowWindow();
  }
  // A hidden tab still counts and keeps its index, so the numbers returned are fixed page
  // positions: with the Text tab alone visible the result is {3}, not {0}.
  std::vector<int> VisibleTabs() const {
    std::vector<int> tabs;
    for (int i = 0; i < window->tabOptions->count(); ++i)
      if (window->tabOptions->isTabVisible(i)) tabs.push_back(i);
    return tabs;
  }
  ScramblerSettings Scrambler() {
    ScramblerSettings settings;
    std::string error;
    // Reads the shipped file, not the copy in the program folder. EXPECT is used because ASSERT
    // cannot leave a function that returns a value.
    EXPECT_TRUE(LoadScramblerSettings(FLVX_CONF_FILE, settings, error)) << error;
    return settings;
  }
};

TEST_F(OptionTabs, TheEntrysTypeSwitchesOnItsTabOnly) {
  // With doc in the list, row 0 (a.doc, stored in the word table) has to open Text instead of
  // Word. Row 9 ends in .doc as well, yet its folder My.Docs leaves it without a tab.
  LoadEntries(0, "doc,log");
  struct Case {
    const char* name;
    int row;
    std::vector<int> tabs;
  };
  const Case cases[] = {
      {"a document whose extension the options list as text: Text", 0, {3}},
      {"a worksheet: Excel", 1, {1}},
      {"slides: PowerPoint", 2, {2}},
      {"a text file: Text", 3, {3}},
      {"an image: Image", 4, {4}},
      {"a Crystal report: Crystal Rpt", 5, {5}},
      {"an Access database: Access Rpt", 6, {6}},
      {"a drawing: AutoCAD", 7, {7}},
      {"a web address: URL", 8, {8}},
      {"a dot in a folder name: no type, no tab", 9, {}},
  };
  // One window serves all the cases, so each click also has to hide the tab of the row before:
  // after row 1 showed {1}, row 2 must give {2} and not {1, 2}.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClickRow(c.row);
    EXPECT_EQ(VisibleTabs(), c.tabs);
    // The entry without a type has no tab to compare, and tabs[0] of an empty vector would be
    // undefined.
    if (!c.tabs.empty()) {
      EXPECT_EQ(window->tabOptions->currentIndex(), c.tabs[0]);
    }
    EXPECT_FALSE(window->cmdDelete->isHidden());
  }
}

TEST_F(OptionTabs, EachTabsSaveIsShownAgainAfterAReload) {
  struct Case {
    const char* name;
    int row;
    std::function<void()> edit;
    // A pointer to member, because the table is built before any window exists and each case goes
    // through two windows.
    QPushButton* frmMain::*save;
    std::string select;  // the row as stored
    std::string stored;
    std::function<void()> check;  // the tab after the reload
  };
  // The lambdas capture this pointer by reference and read it when they run. It is null while the
  // table is built and must be set again after every Load, or they would use a destroyed window.
  frmMain* w = nullptr;
  const Case cases[] = {
      {"Word", 0,
       [&] {
         ReplaceText(w->txtWPages, "1,3,5-12");
         ReplaceText(w->txtWPswd, "Secret7");
         ReplaceText(w->txtWWPswd, "write9");
         QTest::mouseClick(w->optWLandscape, Qt::LeftButton);
       },
       &frmMain::cmdWSave, "select Pages, Password, WritePassword, Landscape from word",
       "1,3,5-12|" + Scrambled("Secret7", PasswordKey::WordOpen) + "|" +
           Scrambled("write9", PasswordKey::WordWrite) + "|-1",
       [&] {
         EXPECT_EQ(w->txtWPages->text(), "1,3,5-12");
         EXPECT_EQ(w->txtWPswd->text(), "Secret7");
         EXPECT_EQ(w->txtWWPswd->text(), "write9");
         EXPECT_TRUE(w->optWLandscape->isChecked());
       }},
      {"Excel", 1,
       [&] {
         ReplaceText(w->txtEWName, "Sales,2");
         ReplaceText(w->txtEWRange, "A1:D20,B2:C3");
         ReplaceText(w->txtEPage, "3");
         ReplaceText(w->txtEPswd, "open12");
         ReplaceText(w->txtEWPswd, "Write34");
         QTest::mouseClick(w->optELandscape, Qt::LeftButton);
         // Clicked near the left edge rather than at the centre, which is mouseClick's default: a
         // radio button reacts only inside the hit area its style gives it.
         QTest::mouseClick(w->optGridYes, Qt::LeftButton, {}, QPoint(6, 8));
       },
       &frmMain::cmdESave,
       "select Worksheet, Range, FirstPageNo, Password, WritePassword, Landscape, Grid "
       "from excel",
       "Sales,2|A1:D20,B2:C3|3|" + Scrambled("open12", PasswordKey::ExcelOpen) + "|" +
           Scrambled("Write34", PasswordKey::ExcelWrite) + "|-1|-1",
       [&] {
         EXPECT_EQ(w->txtEWName->text(), "Sales,2");
         EXPECT_EQ(w->txtEWRange->text(), "A1:D20,B2:C3");
         EXPECT_EQ(w->txtEPage->text(), "3");
         EXPECT_EQ(w->txtEPswd->text(), "open12");
         EXPECT_EQ(w->txtEWPswd->text(), "Write34");
         EXPECT_TRUE(w->optELandscape->isChecked());
         EXPECT_TRUE(w->optGridYes->isChecked());
       }},
      {"PowerPoint: slides kept as typed, Portrait written as 0", 2,
       [&] {
         // The entry starts with Landscape 1, so the 0 stored shows that the click on Portrait got
         // through. The blank in front of the 2 must survive both the save and the reload.
         ReplaceText(w->txtStartSlide, " 2");
         ReplaceText(w->txtEndSlide, "4");
         QTest::mouseClick(w->optPPortrait, Qt::LeftButton);
       },
       &frmMain::cmdPSave, "select StartSlide, EndSlide, Landscape from powerpoint", " 2|4|0",
       [&] {
         EXPECT_EQ(w->txtStartSlide->text(), " 2");
         EXPECT_EQ(w->txtEndSlide->text(), "4");
         EXPECT_TRUE(w->optPPortrait->isChecked());
       }},
      {"Access Rpt", 6,
       [&] {
         ReplaceText(w->txtReportName, "Orders,Invoices");
         ReplaceText(w->txtAPswd, "acc3ss");
       },
       &frmMain::cmdASave, "select ReportName, Password from accessrpt",
       "Orders,Invoices|" + Scrambled("acc3ss", PasswordKey::AccessReport),
       [&] {
         EXPECT_EQ(w->txtReportName->text(), "Orders,Invoices");
         EXPECT_EQ(w->txtAPswd->text(), "acc3ss");
       }},
      {"AutoCAD", 7, [&] { ReplaceText(w->txtLayout, "model,Layout2,2"); }, &frmMain::cmdACSave,
       "select Layout from autocad", "model,Layout2,2",
       [&] { EXPECT_EQ(w->txtLayout->text(), "model,Layout2,2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh database. The window of the case before is already destroyed,
    // so it no longer uses the file.
    std::filesystem::remove(DatabaseHost());
    LoadEntries(1);
    w = window.get();
    ClickRow(c.row);
    QPushButton* save = w->*(c.save);
    // Filling the boxes changes their text too, and that must not count as an edit.
    EXPECT_TRUE(save->isHidden()) << "after the fill";
    c.edit();
    EXPECT_FALSE(save->isHidden()) << "after an edit";
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(save->isHidden()) << "after the save";
    // Query joins the columns of the first row with "|". Entries puts a single row into each table
    // used here, so no where clause is needed.
    EXPECT_EQ(Query(c.select), c.stored);
    EXPECT_TRUE(Messages().empty());
    // Another entry in between, then the project loaded again.
    ClickRow(3);
    // Destroyed before Load, since assigning a new window would build it while the old one still
    // lives.
    window.reset();
    Load();
    ShowWindow();
    w = window.get();
    ClickRow(c.row);
    c.check();
    EXPECT_TRUE((w->*(c.save))->isHidden());
    window.reset();
  }
}

TEST_F(OptionTabs, PasswordsFollowTheEncryptOption) {
  // Stored as typed while the option is clear; shown scrambled once it is set... and the
  // other way round, as nothing stored is converted.
  LoadEntries(0);
  ClickRow(0);
  ReplaceText(window->txtWPswd, "plain1");
  QTest::mouseClick(window->cmdWSave, Qt::LeftButton);
  EXPECT_EQ(Query("select Password from word"), "plain1");
  // An emptied box stores the empty text.
  ReplaceText(window->txtWWPswd, "");
  QTest::mouseClick(window->cmdWSave, Qt::LeftButton);
  // Query gives "NULL" for a column without a value, so this also tells the empty text from null.
  EXPECT_EQ(Query("select WritePassword from word"), "");

  // The option is changed in the database itself, and a new window is loaded to pick it up.
  Sql("update options set encrypt = 1");
  window.reset();
  Load();
  ShowWindow();
  ClickRow(0);
  ScramblerSettings s = Scrambler();
  // The stored plain1 was never scrambled, so the expected text is whatever decrypting it yields,
  // computed here with the same key.
  EXPECT_EQ(window->txtWPswd->text().toStdString(),
            DecryptPassword("plain1", s.Key(PasswordKey::WordOpen), s));
  EXPECT_EQ(window->txtWWPswd->text(), "");
}

TEST_F(OptionTabs, WithoutTheScramblersSettingsNoPasswordIsStoredAndTheUserIsTold) {
  MakeDatabase();
  // The text from Entries ends without a semicolon, so the update brings its own.
  Sql(Entries(1) + ";update word set Password = '" + Scrambled("kept12", PasswordKey::WordOpen) +
      "'");
  // Just the copy in the program folder goes; Scrambled reads the shipped file and still works for
  // the checks below.
  std::filesystem::remove(AppHost() / "flvx.conf");
  Load();
  ShowWindow();
  ClickRow(0);
  // The stored password is not shown: the user is told why.
  EXPECT_EQ(window->txtWPswd->text(), "");
  ASSERT_EQ(Messages().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so the rest of the message
  // may vary.
  EXPECT_EQ(Messages()[0].rfind("Folivex: Passwords are neither stored nor shown", 0), 0u);
  ReplaceText(window->txtWPswd, "new123");
  ReplaceText(window->txtWPages, "2");
  QTest::mouseClick(window->cmdWSave, Qt::LeftButton);
  // The other options are saved; the password column keeps what it held.
  EXPECT_EQ(Query("select Pages, Password from word"),
            "2|" + Scrambled("kept12", PasswordKey::WordOpen));
  EXPECT_EQ(Messages().size(), 1u) << "told once";
}

TEST_F(OptionTabs, RequiredBoxesWarnAndTakeTheFocusBack) {
  LoadEntries();
  ClickRow(1);
  // Blanks alone count as empty. ReplaceText leaves the focus in the box, so moving it to txtEPage
  // is what sets off the check.
  ReplaceText(window->txtEWName, "   ");
  window->txtEPage->setFocus();
  EXPECT_THAT(Messages(),
              ElementsAre("Required Field: This is a required field. Please enter data."));
  EXPECT_EQ(ui.shown[0].style, plat::kExclamation);
  EXPECT_EQ(QApplication::focusWidget(), window->txtEWName);
  // A save anyway (the click takes the focus: one more warning) stores the blanks.
  QTest::mouseClick(window->cmdESave, Qt::LeftButton);
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Query("select Worksheet from excel"), "   ");
  // Filled, the box says nothing; a box that is not required says nothing either.
  ReplaceText(window->txtEWName, "Sheet1");
  // This call takes the focus out of the filled txtEWName, and the next line takes it out of the
  // emptied txtEPage; the count staying at 2 covers both.
  ReplaceText(window->txtEPage, "");
  window->txtEPswd->setFocus();
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(OptionTabs, PasswordBoxesTakeLettersAndDigitsOnly) {
  LoadEntries();
  ClickRow(0);
  for (QLineEdit* box : {window->txtWPswd, window->txtWWPswd}) {
    box->setFocus();
    // The space, the #, the é and the - are dropped: "ab #", then é, then "-1Z" leaves "ab1Z". The
    // é shows that a letter outside ASCII is refused too.
    QTest::keyClicks(box, "ab #");
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
    QTest::keyClicks(box, "-1Z");
    EXPECT_EQ(box->text(), "ab1Z");
    // Backspace must get past the filter, or a typed password could not be corrected.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "ab1");
  }
  // Page numbers take any text: the build reads them.
  ReplaceText(window->txtWPages, "1-3,x");
  EXPECT_EQ(window->txtWPages->text(), "1-3,x");
}

TEST_F(OptionTabs, ASaveThatCannotBeStoredSaysSoAndKeepsItsButton) {
  LoadEntries();
  ClickRow(7);
  // Another window of the program deleted the entry meanwhile.
  Sql("delete from autocad");
  // Sql deleted the row over a connection of its own, so the window's boxes still show the entry
  // and can be edited.
  ReplaceText(window->txtLayout, "Layout1");
  QTest::mouseClick(window->cmdACSave, Qt::LeftButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Error: The options could not be saved. Error ", 0), 0u);
  EXPECT_FALSE(window->cmdACSave->isHidden());
  // The failed save must not bring the deleted row back.
  EXPECT_TRUE(Rows("select * from autocad").empty());
}

}  // namespace
}  // namespace flvx::testing
