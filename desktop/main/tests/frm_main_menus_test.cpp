// The project menus and their dialogs as a user works them: a project created, renamed,
// listed, opened and deleted, the options stored and used by the next load, the about box's
// links and the help text; each checked in the database afterwards.
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data/connection.h"
#include "main_window_fixture.h"
#include "module1.h"
#include "project_forms.h"
#include "setup.h"
#include "text_viewer.h"
#include "toolkit.h"
#include "win/path.h"
#include "win/root.h"
#include "win/settings.h"
#include "win/testing.h"
#include "win/ui.h"

namespace flvx::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shows a dialog as its modal loop would and makes it the active window.
void Present(QDialog& d) {
  // show() returns at once, where exec() would block, so the caller can go on to type and click.
  // Key and focus events need an active window, hence the wait. A failed wait is recorded but does
  // not stop the test.
  d.show();
  d.activateWindow();
  QApplication::setActiveWindow(&d);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
}

// Each test assigns showDialog, a callback that plays the user. The menu handler under test runs
// it in place of the modal loop and gets its return value as the dialog's result. The callbacks
// capture the test's locals by reference, so a test that opens another dialog for another purpose
// assigns a new one first.
class ProjectMenus : public MainWindowTest {
 protected:
  // Projects 1 "Alpha" (two entries) and 2 "Beta" (one entry); the options row.
  void LoadTwo(const std::string& more = "") {
    // The order matters: the rows must be stored before Load, which reads them, and the window is
    // shown last. After this, project 1 is current and its two entries are listed.
    MakeDatabase();
    // The projects get their IDs by automatic numbering, and the entries refer to them as 1 and 2,
    // so the database must be a fresh one. The last statement ends without a semicolon, so any
    // text in `more` has to begin with one, as in ";insert into projects ...".
    Sql("insert into projects (Name, Description, owner, TimeStamp) values "
        "('Alpha', 'First', 'ann', '01/02/2003 10:00:00 am');"
        "insert into projects (Name, Description, owner, TimeStamp) values "
        "('Beta', NULL, 'bob', '12/31/2002 11:00:00 pm');"
        "insert into options values ('', 'all.pdf', 0, 0, 0);"
        "insert into word (ID, OrderNo, Path) values (1, 0, 'C:\\a\\one.doc');"
        "insert into textfile values (1, 1, 'C:\\a\\two.txt');"
        "insert into excel (ID, OrderNo, Path) values (2, 0, 'C:\\b\\three.xls');"
        "insert into url values (2, 1, 'http://127.0.0.1/four')" +
        more);
    Load();
    ShowWindow();
  }
  std::string Caption() const { return window->windowTitle().toStdString(); }
};

// The quotes and the DROP TABLE text would break or change a statement that was pasted together
// from raw input. Finding the exact text in row 3, and three rows in the table, shows that both
// were stored as plain data.
TEST_F(ProjectMenus, NewProjectSavedWithQuotesAndAccents) {
  // The logon name is what the dialog offers as the owner of a new project, so it is set before
  // the dialog can open.
  root.SetLogonName("carol");
  LoadTwo();
  const QString name = QString::fromUtf8("O'Brien \"Zürich\" – Ærø");
  std::string shownTitle;
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& dialog = dynamic_cast<frmNew&>(d);
    shownTitle = dialog.windowTitle().toStdString();
    EXPECT_EQ(dialog.txtName->text(), "Enter a Unique Project Name Here");
    EXPECT_EQ(dialog.txtOwner->text(), "carol");
    EXPECT_FALSE(dialog.cmdSave->isHidden()) << "the opening's fills show Save";
    EXPECT_TRUE(dialog.cmdSave->isDefault());
    ReplaceText(dialog.txtName, name);
    // Moving the focus leaves the name box, which is where a blank name would be refused. The
    // typed name must pass that check before the description is typed.
    dialog.txtDescription->setFocus();
    QTest::keyClicks(dialog.txtDescription, "Year's end; DROP TABLE projects;");
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    // Save disappears once there is nothing left to store, but the dialog stays open. The Cancel
    // that follows closes it and must not take back the row already written.
    EXPECT_TRUE(dialog.cmdSave->isHidden());
    QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
    return dialog.result();
  };
  window->mnuFileNew_Click();
  EXPECT_EQ(shownTitle, "Folivex - New Project Screen");
  // The time stamp is compared as a constant, so the result depends on the test's clock standing
  // at that moment. The ID is 3 because two projects were there before.
  EXPECT_EQ(Query("select ID, Name, Description, owner, TimeStamp from projects where ID = 3"),
            "3|" + name.toStdString() + "|Year's end; DROP TABLE projects;|carol|" +
                "01/05/2004 09:00:00 am");
  EXPECT_EQ(Rows("select * from projects").size(), 3u);
  EXPECT_EQ(window->lngProjectID, 3);
  EXPECT_EQ(Caption(), "Folivex - " + name.toStdString() + " (3)");
  // A project without entries shows Add, but neither Delete, Create PDF nor the option tabs, and
  // its count label is empty instead of naming zero files.
  EXPECT_TRUE(ListRows().empty());
  EXPECT_FALSE(window->cmdAdd->isHidden());
  EXPECT_TRUE(window->cmdDelete->isHidden());
  EXPECT_TRUE(window->cmdCreatePDF->isHidden());
  EXPECT_TRUE(window->tabOptions->isHidden());
  EXPECT_TRUE(window->mnuFileOpen->isVisible());
  EXPECT_TRUE(window->mnuProjectProperties->isEnabled());
  EXPECT_EQ(window->lblNoFiles->text(), "");
  // An entry added now belongs to the new project.
  ChooseFile("C:\\c\\five.doc");
  window->cmdAdd_Click();
  // Stored entries read as order number, colon, path. Numbering starts at 0 for each project, so
  // the first entry of project 3 is 0 although other projects have entries of their own.
  EXPECT_EQ(StoredEntries(3), std::vector<std::string>{"0:C:\\c\\five.doc"});
}

// Each case runs on a fresh database and ends with the dialog rejected. A third project must exist
// in every case, even after a cancel. What differs is its name: the typed one if a save went
// through, otherwise "Project ID 3", made from the row's own ID.
TEST_F(ProjectMenus, NewProjectCases) {
  struct Case {
    const char* name;
    // What the user does in the open dialog. It need not close it, as the loop does that
    // afterwards.
    std::function<void(frmNew&)> act;
    std::string stored;  // the new row's name
  };
  const Case cases[] = {
      {"Cancel at once: the automatic name", [](frmNew&) {}, "Project ID 3"},
      {"Esc after typing: the typed name is lost",
       [this](frmNew& d) {
         ReplaceText(d.txtName, "Typed");
         QTest::keyClick(&d, Qt::Key_Escape);
       },
       "Project ID 3"},
      {"the placeholder saved with blanks: the automatic name",
       [this](frmNew& d) {
         // The text is trimmed before it is compared with the placeholder, so the blanks around it
         // do not turn it into a real name. The box itself then shows the automatic name that was
         // stored.
         ReplaceText(d.txtName, "  Enter a Unique Project Name Here ");
         QTest::mouseClick(d.cmdSave, Qt::LeftButton);
         EXPECT_EQ(d.txtName->text(), "Project ID 3");
       },
       "Project ID 3"},
      {"the placeholder in small letters is a name",
       [this](frmNew& d) {
         // The comparison with the placeholder minds capitals, so this spelling counts as a name
         // and is stored as typed.
         ReplaceText(d.txtName, "enter a unique project name here");
         QTest::mouseClick(d.cmdSave, Qt::LeftButton);
       },
       "enter a unique project name here"},
      {"300 characters typed: the box takes 50",
       [this](frmNew& d) {
         ReplaceText(d.txtName, QString(300, QChar('x')));
         QTest::mouseClick(d.cmdSave, Qt::LeftButton);
       },
       std::string(50, 'x')},
      {"blanks only, saved by Enter: refused, the automatic name",
       [this](frmNew& d) {
         ReplaceText(d.txtName, "     ");
         // Return in the name box presses the default button without the focus leaving the box
         // first, so the refusal here comes from the save itself.
         QTest::keyClick(d.txtName, Qt::Key_Return);
         EXPECT_THAT(Messages(),
                     ElementsAre("Required Field: This is a required field. Please enter data."));
         EXPECT_FALSE(d.cmdSave->isHidden()) << "nothing saved";
       },
       "Project ID 3"},
      {"blanks only, saved by a click: one warning, refused",
       [this](frmNew& d) {
         ReplaceText(d.txtName, "   ");
         QTest::mouseClick(d.cmdSave, Qt::LeftButton);
         // The second attempt presses the button directly, without a mouse. Two attempts must give
         // two messages: a refusal both on leaving the box and on saving would show up here as a
         // third.
         d.cmdSave->click();
         EXPECT_THAT(Messages(),
                     ElementsAre("Required Field: This is a required field. Please enter data.",
                                 "Required Field: This is a required field. Please enter data."));
       },
       "Project ID 3"},
      {"a name between blanks is stored trimmed",
       [this](frmNew& d) {
         ReplaceText(d.txtName, "  Reports  ");
         QTest::mouseClick(d.cmdSave, Qt::LeftButton);
       },
       "Reports"},
      {"a name that exists already is a name like any other",
       [this](frmNew& d) {
         ReplaceText(d.txtName, "Alpha");
         QTest::keyClick(d.txtName, Qt::Key_Return);  // Save is the default button
       },
       "Alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages() gathers everything shown so far, so the warnings of one case would otherwise be
    // counted in the next.
    ui.shown.clear();
    // Removing the file starts the numbering again, so the new project is number 3 in each round.
    // The window that used the old file has been destroyed at the end of the round before.
    fs::remove(DatabaseHost());
    LoadTwo();
    showDialog = [&](QDialog& d) {
      Present(d);
      c.act(dynamic_cast<frmNew&>(d));
      // Closes the dialog for the cases that left it open. The handler is told Rejected even after
      // a successful save, and the new project must become the current one all the same.
      d.reject();
      return static_cast<int>(QDialog::Rejected);
    };
    window->mnuFileNew_Click();
    EXPECT_EQ(Query("select Name from projects where ID = 3"), c.stored);
    EXPECT_EQ(Rows("select * from projects").size(), 3u);
    EXPECT_EQ(window->lngProjectID, 3);
    window.reset();
  }
}

TEST_F(ProjectMenus, NewProjectOnADatabaseThatMayOnlyBeReadChangesNothing) {
  LoadTwo();
  // Another program holds a write lock on the database.
  auto other = std::make_shared<plat::data::Connection>();
  other->Open("Data Source=" + DatabaseHost().string());
  other->BeginTrans();
  // The update makes sure that the write lock is really taken, since in SQLite a transaction that
  // has only begun may hold no lock yet. Readers are still let in, so the window can read while
  // its own insert is refused.
  other->Execute("update projects set Name = 'Locked' where ID = 2");
  window->mnuFileNew_Click();  // no dialog is shown
  // The lock is given up before the checks, and the rollback also undoes the name 'Locked', so the
  // counts below describe what the window itself did.
  other->RollbackTrans();
  other->Close();
  ASSERT_EQ(Messages().size(), 1u);
  // rfind with position 0 looks for the text at the very start of the message and nowhere else, so
  // a result of 0 means "begins with". The error number and its wording are left open.
  EXPECT_EQ(Messages()[0].rfind("Error: Unable to create the project. Error ", 0), 0u);
  EXPECT_EQ(Rows("select * from projects").size(), 2u);
  // The failed attempt must leave project 1 current in all three places: the ID, the caption and
  // the list.
  EXPECT_EQ(window->lngProjectID, 1);
  EXPECT_EQ(Caption(), "Folivex - Alpha (1)");
  EXPECT_THAT(ListRows(), ElementsAre("C:\\a\\one.doc", "C:\\a\\two.txt"));
}

// The dialog is used in one go for a refused name, a saved name and an edit that is cancelled. The
// row read at the end must hold the saved name and the old owner, which shows that Cancel drops
// just what was typed after the last save.
TEST_F(ProjectMenus, PropertiesRenameTheProjectAndTheCaption) {
  LoadTwo();
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& dialog = dynamic_cast<frmProject&>(d);
    EXPECT_EQ(dialog.windowTitle(), "Folivex - Project Properties Screen");
    EXPECT_EQ(dialog.lblLastUpdated->text(), "Last updated 01/02/2003 10:00:00 am");
    EXPECT_EQ(dialog.txtDescription->toPlainText(), "First");
    // Filling the boxes from the stored row does not count as an edit here, so Save is still
    // hidden. In the new project dialog the opening fills do show it.
    EXPECT_TRUE(dialog.cmdSave->isHidden());
    // A blank name is refused when the box is left.
    ReplaceText(dialog.txtName, "  ");
    // Setting the focus elsewhere triggers the check of the name box. The refusal shows the
    // message and puts the focus back into that box, which the next two checks confirm.
    dialog.txtOwner->setFocus();
    EXPECT_THAT(Messages(),
                ElementsAre("Required Field: This is a required field. Please enter data."));
    EXPECT_EQ(QApplication::focusWidget(), dialog.txtName);
    ReplaceText(dialog.txtName, "Alpha's \"new\" name");
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    EXPECT_TRUE(dialog.cmdSave->isHidden());
    EXPECT_EQ(dialog.lblLastUpdated->text(), "Last updated 01/05/2004 09:00:00 am");
    // The caption is checked while the dialog is still open: a save reaches the main window at
    // once and does not wait for the dialog to close.
    EXPECT_EQ(Caption(), "Folivex - Alpha's \"new\" name (1)");
    // Typed and cancelled: not written.
    ReplaceText(dialog.txtOwner, "nobody");
    QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
    return dialog.result();
  };
  window->mnuProjectProperties_Click();
  EXPECT_EQ(Query("select Name, Description, owner, TimeStamp from projects where ID = 1"),
            "Alpha's \"new\" name|First|ann|01/05/2004 09:00:00 am");
  EXPECT_EQ(window->lngProjectID, 1);
}

// Three ways through the list, one after the other on the same window: a row opened with the
// button, a row opened by a double click, and a cancel. Each part starts from the project the part
// before it left open.
TEST_F(ProjectMenus, OpenAProjectFromTheList) {
  LoadTwo(";insert into projects (Name) values ('Gamma')");
  std::vector<std::string> listed;
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& dialog = dynamic_cast<frmPList&>(d);
    EXPECT_EQ(dialog.windowTitle(), "Folivex - Projects List");
    QTreeWidget* list = dialog.lvwProjects;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->topLevelItem(i);
      // The five columns are joined into one text, so a row can be compared as a whole. Project 3
      // has only an ID and a name, and its NULL fields come out as empty texts: "3|Gamma|||".
      listed.push_back((row->text(0) + "|" + row->text(1) + "|" + row->text(2) + "|" +
                        row->text(3) + "|" + row->text(4))
                           .toStdString());
    }
    // Row 1 is the second row, counted from 0, and holds project 2. Making it the current item
    // also selects it.
    list->setCurrentItem(list->topLevelItem(1));
    QTest::mouseClick(dialog.cmdOpen, Qt::LeftButton);
    return dialog.result();
  };
  window->mnuFileOpen_Click();
  EXPECT_THAT(listed, ElementsAre("1|Alpha|First|ann|01/02/2003 10:00:00 am",
                                  "2|Beta||bob|12/31/2002 11:00:00 pm", "3|Gamma|||"));
  EXPECT_FALSE(blnProjectSelected) << "the handler clears the flag";
  EXPECT_EQ(window->lngProjectID, 2);
  EXPECT_EQ(Caption(), "Folivex - Beta (2)");
  EXPECT_THAT(ListRows(), ElementsAre("C:\\b\\three.xls", "http://127.0.0.1/four"));
  EXPECT_EQ(window->lblNoFiles->text(), "2 files");
  EXPECT_EQ(window->StatusText(), "Project opened.");
  // The page follows the entry: index 1 belongs to this list, which begins with an Excel file,
  // while the text file in OptionsAreStoredAndUsedByTheNextLoad gives index 3.
  EXPECT_EQ(window->tabOptions->currentIndex(), 1);

  // A project without entries: no list, no Create PDF, no tabs, an empty label.
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& dialog = dynamic_cast<frmPList&>(d);
    const QPoint at =
        dialog.lvwProjects->visualItemRect(dialog.lvwProjects->topLevelItem(2)).center();
    // Item views get their mouse events on the viewport, and visualItemRect gives positions in the
    // same coordinates. The single click comes first because a user's double click also begins by
    // selecting the row.
    QTest::mouseClick(dialog.lvwProjects->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dialog.lvwProjects->viewport(), Qt::LeftButton, {}, at);
    return dialog.result();
  };
  window->mnuFileOpen_Click();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Caption(), "Folivex - Gamma (3)");
  EXPECT_TRUE(ListRows().empty());
  EXPECT_TRUE(window->cmdCreatePDF->isHidden());
  EXPECT_TRUE(window->tabOptions->isHidden());
  EXPECT_EQ(window->lblNoFiles->text(), "");

  // Cancelled: nothing changes, the projects recordset stands where it stood.
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& dialog = dynamic_cast<frmPList&>(d);
    // Another row is highlighted before Esc, so the test can tell a cancelled choice from one that
    // was never made.
    dialog.lvwProjects->setCurrentItem(dialog.lvwProjects->topLevelItem(0));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    return dialog.result();
  };
  window->mnuFileOpen_Click();
  EXPECT_EQ(Caption(), "Folivex - Gamma (3)");
  EXPECT_EQ(rsProjects->Fields("ID").Value().ToLong(), 3);
}

TEST_F(ProjectMenus, TheProjectListOpensOnTheCurrentProjectSoEnterOpensIt) {
  LoadTwo(";insert into projects (Name) values ('Gamma')");
  // Each round opens the list on the project left by the round before, confirms it with Enter and
  // then moves to `current`. The list therefore opens on 1, 1 and 3, and project 2 is chosen last.
  for (const int current : {1, 3, 2}) {
    SCOPED_TRACE(current);
    std::string selected;
    showDialog = [&](QDialog& d) {
      Present(d);
      auto& dialog = dynamic_cast<frmPList&>(d);
      const QList<QTreeWidgetItem*> rows = dialog.lvwProjects->selectedItems();
      // With no row selected, or several, the text stays empty and the comparison with the
      // project's ID fails.
      if (rows.size() == 1) selected = rows[0]->text(0).toStdString();
      QTest::keyClick(dialog.lvwProjects, Qt::Key_Return);
      return dialog.result();
    };
    window->mnuFileOpen_Click();
    EXPECT_EQ(selected, std::to_string(window->lngProjectID));
    EXPECT_THAT(Messages(), IsEmpty());
    // The next current project: chosen in the list by a click.
    showDialog = [&](QDialog& d) {
      auto& dialog = dynamic_cast<frmPList&>(d);
      // Column 0 holds the ID, and the match is exact, so the search depends neither on the row
      // order nor on IDs that contain one another.
      const auto found =
          dialog.lvwProjects->findItems(QString::number(current), Qt::MatchExactly, 0);
      dialog.lvwProjects->setCurrentItem(found.at(0));
      dialog.cmdOpen_Click();
      return dialog.result();
    };
    window->mnuFileOpen_Click();
    // The next round relies on this project being the current one, so a mismatch ends the test
    // here instead of causing misleading failures later.
    ASSERT_EQ(window->lngProjectID, current);
  }
}

// The IDs and dates are chosen so that text order and natural order differ. As text, "10" and
// "100" come before "20" and "9". The stamps begin with the month, so 01/01/2004 comes before
// 06/01/2003 although it is the later day, and the missing stamp sorts first as an empty text.
TEST_F(ProjectMenus, TheProjectListSortsAsText) {
  MakeDatabase();
  Sql("insert into projects (ID, Name, TimeStamp) values (9, 'nine', '12/01/2003 09:00:00 am');"
      "insert into projects (ID, Name, TimeStamp) values (10, 'ten', '01/01/2004 09:00:00 am');"
      "insert into projects (ID, Name, TimeStamp) values (100, 'hundred', "
      "'06/01/2003 09:00:00 am');"
      "insert into projects (ID, Name, TimeStamp) values (20, 'twenty', NULL)");
  Load();
  // The dialog is built directly and without the main window's menu. Load has to come first, as it
  // makes the project data available to the list.
  frmPList dialog;
  Present(dialog);
  auto column = [&](int c) {
    std::vector<std::string> texts;
    for (int i = 0; i < dialog.lvwProjects->topLevelItemCount(); ++i)
      texts.push_back(dialog.lvwProjects->topLevelItem(i)->text(c).toStdString());
    return texts;
  };
  EXPECT_THAT(column(0), ElementsAre("10", "100", "20", "9"));
  QHeaderView* header = dialog.lvwProjects->header();
  // The first click sorts descending with a down arrow; the next, on any column, ascending.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
  // One click reverses the order the list opened with. The column already stood in ascending
  // order, so a first click that sorted ascending would change nothing and could not be told from
  // a click without effect.
  EXPECT_THAT(column(0), ElementsAre("9", "20", "100", "10"));
  EXPECT_FALSE(dialog.lvwProjects->headerItem()->icon(0).isNull());
  // The point lies 5 pixels inside the section and halfway down the header. That is away from the
  // section's edge, where a press would start to resize the column instead of sorting by it.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
  EXPECT_THAT(column(4), ElementsAre("", "01/01/2004 09:00:00 am", "06/01/2003 09:00:00 am",
                                     "12/01/2003 09:00:00 am"));
  // The arrow belongs to the sorted column alone, so it must leave column 0 when it appears on
  // column 4.
  EXPECT_TRUE(dialog.lvwProjects->headerItem()->icon(0).isNull());
  EXPECT_FALSE(dialog.lvwProjects->headerItem()->icon(4).isNull());
  EXPECT_EQ(dialog.SortOrder(), 0);
  // Open without a selection: the message, and the dialog stays.
  dialog.lvwProjects->clearSelection();
  // Clearing the selection does not clear the current item in Qt. Both are removed, so Open finds
  // no row by either route.
  dialog.lvwProjects->setCurrentItem(nullptr);
  dialog.cmdOpen_Click();
  EXPECT_THAT(Messages(), ElementsAre("Error Message: Error! Unable to locate selected project."));
  dialog.reject();
}

TEST_F(ProjectMenus, DeleteProjectRemovesItsRowsFromEveryTable) {
  // Adds one more entry of project 1 to each of the nine entry tables. Every piece begins with a
  // semicolon because LoadTwo appends the text to an unfinished statement. A table that the delete
  // forgot would keep its row with OrderNo 9.
  std::string rows;
  for (const char* table : {"excel", "word", "powerpoint", "textfile", "imagefile", "crystalrpt",
                            "accessrpt", "autocad", "url"})
    rows += std::string(";insert into ") + table + " (ID, OrderNo, Path) values (1, 9, 'x')";
  LoadTwo(rows);
  // Answers are queued before the handler runs, since the question is asked and answered inside
  // the call. The first pass says No and must delete nothing.
  ui.msgBoxAnswers.push_back(plat::kNo);
  window->mnuFileDelete_Click();
  EXPECT_EQ(Rows("select * from projects").size(), 2u);

  ui.msgBoxAnswers.push_back(plat::kYes);
  window->mnuFileDelete_Click();
  const auto& question = ui.shown.back();
  EXPECT_EQ(question.prompt, "Are you sure you want to delete the current project?");
  EXPECT_EQ(question.title, "Delete Project");
  EXPECT_EQ(question.style, plat::kQuestion | plat::kYesNo);
  EXPECT_THAT(Rows("select ID from projects"), ElementsAre("2"));
  EXPECT_TRUE(StoredEntries(1).empty());
  // Project 2 has entries in two of the same tables, so a delete that did not select by project
  // would be noticed here.
  EXPECT_EQ(StoredEntries(2),
            (std::vector<std::string>{"0:C:\\b\\three.xls", "1:http://127.0.0.1/four"}));
  EXPECT_EQ(Caption(), "Folivex");
  EXPECT_TRUE(ListRows().empty());
  EXPECT_EQ(window->StatusText(), "Project information deleted.");
  EXPECT_TRUE(window->cmdAdd->isHidden());
  EXPECT_TRUE(window->cmdDelete->isHidden());
  // Beta is still there, so File > Open stays, while the items that need an open project are
  // hidden or disabled.
  EXPECT_TRUE(window->mnuFileOpen->isVisible());
  EXPECT_FALSE(window->mnuFileDelete->isVisible());
  EXPECT_FALSE(window->mnuProjectProperties->isEnabled());
  EXPECT_EQ(window->lngProjectID, 1) << "keeps the deleted project's ID";

  // The only project left, opened and deleted: File > Open goes too.
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& dialog = dynamic_cast<frmPList&>(d);
    dialog.lvwProjects->setCurrentItem(dialog.lvwProjects->topLevelItem(0));
    dialog.cmdOpen_Click();
    return dialog.result();
  };
  window->mnuFileOpen_Click();
  ui.msgBoxAnswers.push_back(plat::kYes);
  window->mnuFileDelete_Click();
  EXPECT_TRUE(Rows("select * from projects").empty());
  EXPECT_TRUE(StoredEntries(2).empty());
  EXPECT_FALSE(window->mnuFileOpen->isVisible());

  // Closed now, started again: no project, and File > New is the way on.
  window->close();
  // Closing the window stores the ID it still holds, and that is 2 although project 2 has just
  // been deleted. A start with this setting must therefore cope with an ID that has no row.
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "LastProjectID", ""), "2");
}

// A delete touches several tables and must take effect as a whole or not at all. Another
// connection holds the write lock, so the first attempt fails, and the same call after the lock
// has ended must succeed with nothing left over from the failure.
TEST_F(ProjectMenus, ADeleteThatCannotBeStoredLeavesEveryTableAndTheWindow) {
  LoadTwo();
  auto other = std::make_shared<plat::data::Connection>();
  other->Open("Data Source=" + DatabaseHost().string());
  other->BeginTrans();
  other->Execute("update projects set Name = 'Locked' where ID = 2");
  ui.msgBoxAnswers.push_back(plat::kYes);
  window->mnuFileDelete_Click();
  other->RollbackTrans();
  other->Close();
  // This failure is reported in the status bar, not in a message box. The text is streamed into
  // the check so that a mismatch shows what was there.
  EXPECT_EQ(window->StatusText().rfind("Unable to delete project information. Error ", 0), 0u)
      << window->StatusText();
  EXPECT_EQ(Rows("select * from projects").size(), 2u);
  // The two entries lie in different tables, word and textfile, so finding both means that neither
  // table lost its row.
  EXPECT_EQ(StoredEntries(1).size(), 2u);
  EXPECT_EQ(Caption(), "Folivex - Alpha (1)");
  EXPECT_THAT(ListRows(), ElementsAre("C:\\a\\one.doc", "C:\\a\\two.txt"));
  // The window works on as before: the same delete now succeeds.
  ui.msgBoxAnswers.push_back(plat::kYes);
  window->mnuFileDelete_Click();
  EXPECT_THAT(Rows("select ID from projects"), ElementsAre("2"));
  EXPECT_TRUE(StoredEntries(1).empty());
}

// Another program holds the database so that it cannot even be read: the refused delete
// leaves the window showing the project and its entries as they were.
TEST_F(ProjectMenus, ADeleteRefusedWhileTheDatabaseCannotBeReadLeavesTheWindowAsItWas) {
  LoadTwo();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(DatabaseHost().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  // An exclusive transaction also keeps readers out under SQLite's rollback journal, where a plain
  // write lock would let them in. It is started through SQLite's own interface, because this kind
  // of BEGIN has to be asked for by name.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // A short wait for the lock, so that each refused statement gives up quickly and the test does
  // not sit through a longer timeout.
  cnDatabase->SetBusyTimeout(50);
  ui.msgBoxAnswers.push_back(plat::kYes);
  window->mnuFileDelete_Click();
  // The lock ends before the checks, because StoredEntries reads the same file and would be
  // refused too. The caption and the list are the window's own state and show what it kept during
  // the failure.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);
  EXPECT_EQ(window->StatusText(),
            "Unable to delete project information. Error -2147467259 : Could not update; "
            "currently locked.");
  EXPECT_EQ(Caption(), "Folivex - Alpha (1)");
  EXPECT_THAT(ListRows(), ElementsAre("C:\\a\\one.doc", "C:\\a\\two.txt"));
  EXPECT_EQ(StoredEntries(1).size(), 2u);
  // The window works on: the entries' options and the project list are there.
  ClickRow(1);
  // Selecting an entry brings up its options, which shows that the window's data still works after
  // the failed read and is not just left on display.
  EXPECT_FALSE(window->tabOptions->isHidden());
  ui.msgBoxAnswers.push_back(plat::kYes);
  window->mnuFileDelete_Click();
  EXPECT_THAT(Rows("select ID from projects"), ElementsAre("2"));
  EXPECT_TRUE(StoredEntries(1).empty());
  EXPECT_TRUE(ListRows().empty());
}

TEST_F(ProjectMenus, OptionsAreStoredAndUsedByTheNextLoad) {
  MakeDatabase();
  // No options row is inserted by this test, yet after the save exactly one must be there, whether
  // the save had to add it or change it.
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into textfile values (1, 0, 'C:\\a\\notes.log')");
  Load();
  ShowWindow();
  // An extension that is neither known nor listed in the options is its own type, in capitals.
  // After the save the same path gives "TXT".
  EXPECT_EQ(window->GetFileType("C:\\a\\notes.log"), "LOG");
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& dialog = dynamic_cast<frmOptions&>(d);
    EXPECT_EQ(dialog.windowTitle(), "Folivex - Options Screen");
    EXPECT_EQ(dialog.txtExtentions->text(), "");
    EXPECT_TRUE(dialog.cmdSave->isHidden());
    // The list is stored just as typed and split at the commas without any tidying: " rtf" keeps
    // its blank and ".ini" its dot. The checks below expect those exact pieces.
    ReplaceText(dialog.txtExtentions, "log, rtf,.ini");
    ReplaceText(dialog.txtPDFfile, " report ");
    // The click goes to a point near the left edge, on the box itself. A click without a position
    // lands in the middle of the widget, which in a wide check box can lie beyond its text, where
    // it does nothing.
    QTest::mouseClick(dialog.chkOverwrite, Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(dialog.chkEncrypt, Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    EXPECT_TRUE(dialog.cmdSave->isHidden());
    // Trimming and adding ".pdf" happen on the way to the database, so the box still shows "
    // report " while the row holds "report.pdf".
    EXPECT_EQ(dialog.txtPDFfile->text(), " report ");
    QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
    return dialog.result();
  };
  window->mnuSystemOptions_Click();
  // The columns are the extensions, the file name, overwrite, UNC and encrypt. The two boxes that
  // were clicked give 1 and the untouched one gives 0, which the three flags below repeat.
  EXPECT_EQ(Query("select * from options"), "log, rtf,.ini|report.pdf|1|0|1");
  EXPECT_EQ(Rows("select * from options").size(), 1u);
  EXPECT_THAT(strExtentions, ElementsAre("log", " rtf", ".ini"));
  EXPECT_TRUE(blnOverwrite);
  EXPECT_TRUE(blnEncrypt);
  EXPECT_FALSE(blnUNC);
  // A name without a folder is taken to lie in the program's folder.
  EXPECT_EQ(strPDFfile, std::string(kAppFolder) + "\\report.pdf");
  // The selected entry is a text file now.
  EXPECT_EQ(window->tabOptions->currentIndex(), 3);

  // The next load reads them.
  window.reset();
  // The extensions are a global that outlives the window. Emptying them makes sure that the "TXT"
  // below comes from the stored options and not from what the dialog left behind.
  strExtentions.clear();
  Load();
  EXPECT_EQ(window->GetFileType("C:\\a\\notes.log"), "TXT");
  EXPECT_EQ(strPDFfile, std::string(kAppFolder) + "\\report.pdf");
}

TEST_F(ProjectMenus, OptionsDialogCases) {
  struct Case {
    const char* name;
    std::string typedPdf;
    bool save;
    std::string stored;  // PDFfile afterwards
    std::vector<std::string> messages;
  };
  // Together the cases fix how a file name is treated. An ending of .pdf is recognised in any
  // capitals and kept, while "x.pdfa" has a different ending and becomes "x.pdfa.pdf". A blank
  // name stops the save. A missing folder does not stop it and just leads to a message.
  const Case cases[] = {
      {"Report.PDF is kept", "Report.PDF", true, "Report.PDF", {}},
      {"a blank name is refused",
       "  ",
       true,
       "all.pdf",
       {"Required Field: This is a required field. Please enter data."}},
      {"x.pdfa", "x.pdfa", true, "x.pdfa.pdf", {}},
      {"a folder that does not exist is stored, and the user told",
       "out\\a.pdf",
       true,
       "out\\a.pdf",
       {"Folivex: The folder of the PDF file does not exist: C:\\Program Files\\Folivex\\out. "
        "Create it before the next build."}},
      {"edited and cancelled: nothing written", "other", false, "all.pdf", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(DatabaseHost());
    ui.shown.clear();
    LoadTwo();
    showDialog = [&](QDialog& d) {
      Present(d);
      auto& dialog = dynamic_cast<frmOptions&>(d);
      ReplaceText(dialog.txtPDFfile, QString::fromStdString(c.typedPdf));
      // The UNC box is ticked in every case, saved or not. It marks whether the dialog's values
      // reached the program: the flag must be on after a successful save and still off after a
      // refused or cancelled one.
      QTest::mouseClick(dialog.chkConvertUNC, Qt::LeftButton, {}, QPoint(6, 6));
      if (c.save) QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
      dialog.reject();
      return dialog.result();
    };
    window->mnuSystemOptions_Click();
    EXPECT_EQ(Query("select PDFfile from options"), c.stored);
    // "all.pdf" is the name LoadTwo stored, and no case saves that name. Finding it unchanged
    // therefore means that nothing was written, and the UNC flag must then be off.
    EXPECT_EQ(blnUNC, c.stored != "all.pdf") << "the values come from the stored row, if written";
    EXPECT_EQ(strPDFfile, std::string(kAppFolder) + "\\" + c.stored);
    EXPECT_EQ(Messages(), c.messages);
    window.reset();
  }
}

// After the options dialog the window may have to work out the entries' types again, which fills
// the tab from the database and drops unsaved typing. That is accepted when the extensions have
// changed, but not after a cancel or a save of something else.
TEST_F(ProjectMenus, OptionsThatChangeNoTypeLeaveTheTabsUnsavedEdits) {
  struct Case {
    const char* name;
    std::function<void(frmOptions&)> use;
    bool kept;  // the typed pages and the tab's Save button stay
  };
  const Case cases[] = {
      {"cancelled", [](frmOptions& d) { QTest::mouseClick(d.cmdCancel, Qt::LeftButton); }, true},
      {"saved without a change of extensions",
       [](frmOptions& d) {
         QTest::mouseClick(d.chkOverwrite, Qt::LeftButton, {}, QPoint(6, 6));
         QTest::mouseClick(d.cmdSave, Qt::LeftButton);
         // A save leaves the dialog open, so it is closed here before the callback returns.
         d.reject();
       },
       true},
      {"saved with other extensions: the entry's tab is filled again",
       [](frmOptions& d) {
         ReplaceText(d.txtExtentions, "log");
         QTest::mouseClick(d.cmdSave, Qt::LeftButton);
         d.reject();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(DatabaseHost());
    LoadTwo();
    ClickRow(0);  // the Word entry
    ReplaceText(window->txtWPages, "1-2");
    // Save must be showing before the dialog opens. Otherwise the check for the cases that lose
    // the edit would pass without an edit having been there.
    ASSERT_FALSE(window->cmdWSave->isHidden());
    showDialog = [&](QDialog& d) {
      Present(d);
      c.use(dynamic_cast<frmOptions&>(d));
      return d.result();
    };
    window->mnuSystemOptions_Click();
    // Both sides are truth values: the text survives exactly when the case says so. When the tab
    // is filled again the box gets the stored pages, which are NULL, so "1-2" is gone.
    EXPECT_EQ(window->txtWPages->text() == "1-2", c.kept);
    EXPECT_EQ(!window->cmdWSave->isHidden(), c.kept);
    EXPECT_EQ(Query("select Pages from word"), "NULL") << "nothing saved by the dialog";
    window.reset();
  }
}

TEST_F(ProjectMenus, EveryMenuItemRunsItsHandler) {
  // A database without projects: the window starts with no project.
  MakeDatabase();
  Load();
  ShowWindow();
  EXPECT_FALSE(window->mnuFileOpen->isVisible());
  std::vector<std::string> shown;
  showDialog = [&](QDialog& d) {
    Present(d);
    // The about box has no window title, so its object name is recorded in its place. That is why
    // the expected list ends with "frmAbout".
    shown.push_back(d.windowTitle().isEmpty() ? d.objectName().toStdString()
                                              : d.windowTitle().toStdString());
    // One callback serves all the dialogs. The pointer form of the cast gives null for the others,
    // so just the new project dialog is filled in and saved, and the rest are closed unchanged.
    if (auto* fresh = dynamic_cast<frmNew*>(&d)) {
      ReplaceText(fresh->txtName, "First");
      QTest::mouseClick(fresh->cmdSave, Qt::LeftButton);
    }
    d.reject();
    return d.result();
  };
  // Triggers the menu action itself, where other tests call the handlers directly. This proves
  // that each item is connected to its handler. Pending events are then processed, so that effects
  // on the window have arrived before the next check.
  auto choose = [&](QAction* item) {
    item->trigger();
    QApplication::processEvents();
  };
  choose(window->mnuFileNew);
  EXPECT_EQ(Caption(), "Folivex - First (1)");
  EXPECT_TRUE(window->mnuFileOpen->isVisible());
  choose(window->mnuFileOpen);
  choose(window->mnuProjectProperties);
  choose(window->mnuSystemOptions);
  choose(window->mnuHelpAbout);
  // The order and the number must match exactly: an item connected to the wrong handler, or one
  // that opens a dialog twice, fails here.
  EXPECT_THAT(shown, ElementsAre("Folivex - New Project Screen", "Folivex - Projects List",
                                 "Folivex - Project Properties Screen", "Folivex - Options Screen",
                                 "frmAbout"));
  ui.msgBoxAnswers.push_back(plat::kYes);
  choose(window->mnuFileDelete);
  EXPECT_TRUE(Rows("select * from projects").empty());
  choose(window->mnuFileExit);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ProjectMenus, DialogSavesOnALockedDatabaseSayWhyAndWriteNothing) {
  LoadTwo();
  auto other = std::make_shared<plat::data::Connection>();
  other->Open("Data Source=" + DatabaseHost().string());
  other->BeginTrans();
  other->Execute("update projects set Name = 'Locked' where ID = 2");
  showDialog = [&](QDialog& d) {
    Present(d);
    // Both menu calls below use this callback, and the casts pick the part that fits the dialog.
    // Save must still be visible after the refused write, so that the user can try again without
    // typing anything anew.
    if (auto* properties = dynamic_cast<frmProject*>(&d)) {
      ReplaceText(properties->txtName, "Renamed");
      QTest::mouseClick(properties->cmdSave, Qt::LeftButton);
      EXPECT_FALSE(properties->cmdSave->isHidden()) << "the edit is not stored";
    }
    if (auto* options = dynamic_cast<frmOptions*>(&d)) {
      ReplaceText(options->txtPDFfile, "other.pdf");
      QTest::mouseClick(options->cmdSave, Qt::LeftButton);
      EXPECT_FALSE(options->cmdSave->isHidden());
    }
    d.reject();
    return d.result();
  };
  window->mnuProjectProperties_Click();
  window->mnuSystemOptions_Click();
  other->RollbackTrans();
  other->Close();
  const std::vector<std::string> messages = Messages();
  // The messages are reached by index next, so a wrong number has to end the test here.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("Error: ", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1].rfind("Error: The options could not be saved. Error ", 0), 0u)
      << messages[1];
  EXPECT_EQ(Query("select Name from projects where ID = 1"), "Alpha");
  EXPECT_EQ(Caption(), "Folivex - Alpha (1)");
  EXPECT_EQ(Query("select PDFfile from options"), "all.pdf");
  // The program's own value must stay as well: had it taken "other.pdf" although the row was not
  // written, the two would disagree until the next load.
  EXPECT_EQ(strPDFfile, std::string(kAppFolder) + "\\all.pdf");
}

// Options opened while another program holds the database: the opening says it could not
// read them; a save after the lock has ended writes nothing over options the boxes never
// showed, says so and what to do, and closing leaves the program's values as they were.
TEST_F(ProjectMenus, OptionsOpenedOnALockedDatabaseAreNotWrittenOver) {
  LoadTwo();
  // Changed after the load, so the database and the program's values now differ. That makes both
  // faults visible: writing over the stored row, and taking over values while the dialog is
  // closing.
  Sql("update options set Extentions = 'log', Overwrite = 1");
  const std::vector<std::string> extensionsBefore = strExtentions;
  const std::string pdfBefore = strPDFfile;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(DatabaseHost().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Keeps the refused read short. The exclusive lock above shuts out readers as well, so the
  // dialog cannot fill its boxes.
  cnDatabase->SetBusyTimeout(50);
  showDialog = [&](QDialog& d) {
    Present(d);
    auto& options = dynamic_cast<frmOptions&>(d);
    // An empty box here means "not read" and not "nothing stored". The dialog has to remember
    // this, as the boxes alone do not show the difference.
    EXPECT_EQ(options.txtPDFfile->text(), "");
    // The other program lets go; the user types and saves.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    ReplaceText(options.txtExtentions, "rtf");
    ReplaceText(options.txtPDFfile, "new.pdf");
    QTest::mouseClick(options.cmdSave, Qt::LeftButton);
    d.reject();
    return d.result();
  };
  window->mnuSystemOptions_Click();
  // The handle is closed after the handler has returned, because the callback uses it to end the
  // lock while the dialog is open.
  sqlite3_close_v2(other);
  // The save repeats the error from the opening, though the lock has ended by then, so one text
  // serves both expected messages.
  const std::string locked = "-2147467259 : Could not read; currently locked.";
  EXPECT_THAT(
      Messages(),
      ElementsAre("Error: Unable to open Access Table Options. Error " + locked,
                  "Error: The options could not be saved: they could not be read from the "
                  "project database when this window opened (Error " +
                      locked +
                      "), so the boxes do not show the stored options, and nothing was written. "
                      "Close this window and choose System > Options again to change them."));
  // The row is the one set by the update above. Neither "rtf" nor "new.pdf" may have reached it,
  // although the database could be written to at the time of the save.
  EXPECT_EQ(Rows("select Extentions, PDFfile, Overwrite from options"),
            std::vector<std::string>{"log|all.pdf|1"});
  EXPECT_EQ(strExtentions, extensionsBefore);
  EXPECT_EQ(strPDFfile, pdfBefore);
}

// Each dialog of the menus opens within a small screen (the test platform's), its buttons
// on it.
TEST_F(ProjectMenus, EveryDialogOpensWithinASmallScreen) {
  LoadTwo();
  std::vector<std::string> shown;
  showDialog = [&](QDialog& d) {
    Present(d);
    const QRect screen = d.screen()->availableGeometry();
    // The frame includes the title bar and borders that the window system adds, and the available
    // area leaves out panels and task bars. A dialog can fit without its frame and still have its
    // top out of reach.
    const QRect frame = d.frameGeometry();
    EXPECT_TRUE(screen.contains(frame))
        << d.windowTitle().toStdString() << ": " << frame.width() << "x" << frame.height()
        << " on a screen of " << screen.width() << "x" << screen.height();
    for (QPushButton* button : d.findChildren<QPushButton*>()) {
      // Hidden buttons, such as Save before an edit, are not on display and are passed over.
      if (!button->isVisible()) continue;
      // A button's position is relative to its parent, so it is converted to screen coordinates
      // before it is compared with the screen.
      EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
          << d.windowTitle().toStdString() << ": " << button->text().toStdString();
    }
    shown.push_back(d.metaObject()->className());
    d.reject();
    return d.result();
  };
  window->mnuFileNew_Click();
  window->mnuFileOpen_Click();
  window->mnuProjectProperties_Click();
  window->mnuSystemOptions_Click();
  window->mnuHelpAbout_Click();
  // The checks stand inside the callback and would be skipped without notice if a handler showed
  // no dialog. The count makes sure that all five were looked at.
  EXPECT_EQ(shown.size(), 5u);
}

TEST_F(ProjectMenus, ExitClosesTheWindowAsItsCloseBoxDoes) {
  LoadTwo();
  window->mnuFileExit_Click();
  EXPECT_FALSE(window->isVisible());
  // Leaving through the menu must store the last project just as closing the window does; here
  // that is project 1, the one open since the load.
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "LastProjectID", ""), "1");
}

// A program on PATH that writes its arguments into a file, then ends with `code`.
fs::path FakeProgram(const fs::path& folder, const std::string& name, int code) {
  // Writes a small shell script. "$*" joins the arguments with blanks into one line, and ">>" adds
  // a line for each run, so the "calls" file is a log of the runs in order. The folder's path
  // stands in single quotes in the script and must not contain one itself.
  fs::create_directories(folder);
  const fs::path program = folder / name;
  // The stream is a temporary, so the file is written and closed at the end of this statement. On
  // Linux a program that is still open for writing cannot be started.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (folder / "calls").string()
                         << "'\nexit " << code << "\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// A file that does not exist gives an empty text and no error, so callers can use it while they
// are still waiting for the file to appear.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AboutBox : public MainWindowTest {
 protected:
  // PATH is replaced as a whole and not extended, so a real xdg-open on the machine cannot be
  // found and no browser or mail program starts. A fake script still runs, because it names
  // /bin/sh by its full path.
  AboutBox() : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    bin_ = root.path() / "hostbin";
    fs::create_directories(bin_);
    setenv("PATH", bin_.c_str(), 1);
  }
  // The environment belongs to the whole process, so PATH has to be put back for the tests that
  // follow.
  ~AboutBox() override { setenv("PATH", savedPath_.c_str(), 1); }
  // Waits (real time, for a child process) until the fake wrote its line.
  std::string Calls() {
    // At most 200 turns of 10 ms, about two seconds. If the fake never runs, the result is an
    // empty text and the caller's comparison fails.
    for (int i = 0; i < 200 && !fs::exists(bin_ / "calls"); ++i)
      QTest::qWait(10);
    // The shell creates the file before it writes the line, so the file can exist while it is
    // still empty. The short extra wait covers that gap.
    QTest::qWait(20);
    return ReadAll(bin_ / "calls");
  }
  std::string savedPath_;
  fs::path bin_;
};

TEST_F(AboutBox, TextAndLinks) {
  FakeProgram(bin_, "xdg-open", 0);
  frmAbout box;
  const std::string text = box.Text1->toPlainText().toStdString();
  EXPECT_EQ(text.rfind("Folivex 2.0.33\n\nCopyright", 0), 0u) << text;
  EXPECT_NE(text.find("Create PDF files from a variety of file types with Folivex!"),
            std::string::npos);
  EXPECT_NE(text.find("For ordering info, questions, enhancement ideas, etc., please send us an "
                      "e-mail."),
            std::string::npos);
  EXPECT_EQ(box.Label1->text(), "Send email");

  QTest::mouseClick(box.Label1, Qt::LeftButton);
  EXPECT_EQ(box.Label3->text().toStdString(),
            std::string("Send e-mail message to: ") + frmAbout::SupportEmail());
  EXPECT_EQ(Calls(), std::string("mailto:") + frmAbout::SupportEmail() + "\n");
  // Opening a link must leave no file of this name behind in the root's drive C.
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\temphtm.HTM")));
  EXPECT_TRUE(ui.shown.empty());

  // Without this, Calls() would find the old file and return at once, and the new line would be
  // added below the first one.
  fs::remove(bin_ / "calls");
  QTest::mouseClick(box.Label2, Qt::LeftButton);
  EXPECT_EQ(box.Label3->text().toStdString(), std::string("Go to page: ") + frmAbout::WebPage());
  EXPECT_EQ(Calls(), std::string(frmAbout::WebPage()) + "\n");
}

TEST_F(AboutBox, ALinkIsRedWhileTheMouseIsOverIt) {
  frmAbout box;
  box.show();
  auto red = [](QLabel* link) { return link->styleSheet().contains("255, 0, 0"); };
  // The moves as the toolkit delivers them: to the widget under the mouse, and on to its
  // parent when the widget does not take them.
  auto move = [&](QWidget* under, QPoint at) {
    // The event is built by hand and delivered directly, so the result does not depend on where
    // the real mouse pointer is. No button is given as pressed, which makes it a plain move.
    QMouseEvent event(QEvent::MouseMove, at, under->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(under, &event);
  };
  EXPECT_FALSE(red(box.Label1));
  EXPECT_FALSE(red(box.Label2));
  move(box.Label2, QPoint(4, 4));
  EXPECT_TRUE(red(box.Label2));
  EXPECT_FALSE(red(box.Label1));
  move(&box, QPoint(2, box.height() - 2));  // the box's corner, away from both links
  EXPECT_FALSE(red(box.Label2));
  // The colour follows two kinds of events: moves, tested above, and enter and leave, tested here.
  // Either alone must be enough to switch it on and off.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(box.Label1, &enter);
  EXPECT_TRUE(red(box.Label1));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(box.Label1, &leave);
  EXPECT_FALSE(red(box.Label1));
}

TEST_F(AboutBox, NoHandlerOrOneThatCannotRun) {
  {
    frmAbout box;
    // The folder on PATH is still empty, so no opener is found. The user gets a beep and then a
    // message, which makes two records.
    box.Label2_Click();
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].kind, "Beep");
    EXPECT_EQ(ui.shown[1].prompt, "Could not find associated browser.");
    EXPECT_EQ(ui.shown[1].title, "Folivex");
    EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\temphtm.HTM")));
  }
  // A handler that is no program.
  std::ofstream(bin_ / "xdg-open") << "not a program";
  // This file is found on PATH and may be executed, but it is no program. The message differs from
  // the one above, which tells a failed start from a missing opener.
  fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
  ui.shown.clear();
  frmAbout box;
  box.Label1_Click();
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].prompt, "Web page not opened.");
  // A file of that name that was there before stays.
  std::ofstream(plat::ResolvePath("C:\\temphtm.HTM")) << "mine";
  box.Label1_Click();
  // The program may remove a file of this name that it made itself, but must neither delete nor
  // change one that was there before.
  EXPECT_EQ(ReadAll(plat::ResolvePath("C:\\temphtm.HTM")), "mine");
}

TEST_F(AboutBox, EscClosesWhereverTheFocusIs) {
  for (int focus = 0; focus < 2; ++focus) {
    frmAbout box;
    box.show();
    // The two widgets have different types, and the cast gives the conditional expression a common
    // one. The first round tests the text box and the second the button, since each handles keys
    // in its own way before the dialog sees them.
    QWidget* target = focus == 0 ? static_cast<QWidget*>(box.Text1) : box.Command1;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_TRUE(box.isVisible()) << "Enter does nothing";
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
  }
}

// Where nothing of the desktop's would show Notepad's file (no viewer, or no display for it),
// the program shows the text in a viewer of its own; a file that cannot be read is said.
TEST_F(ProjectMenus, TextFilesWithoutADesktopViewerShowInTheProgramsOwnViewer) {
  LoadTwo();
  const fs::path notepad = plat::ResolvePath("C:\\WINDOWS\\system32\\notepad.exe");
  FakeProgram(notepad.parent_path(), "notepad.exe", 0);
  const char* display = std::getenv("DISPLAY");
  // The value is copied because the pointer from getenv may no longer hold it once the variable is
  // set again. Afterwards the pointer is just tested for null, to tell an unset variable from an
  // empty one.
  const std::string savedDisplay = display ? display : "";
  setenv("DISPLAY", ":99", 1);
  // Finds the visible viewers among all top-level windows, as the program hands out no pointer to
  // them. Closed ones may still exist and are left out by the visibility test.
  auto viewers = [] {
    std::vector<TextViewer*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = dynamic_cast<TextViewer*>(w); v && v->isVisible()) shown.push_back(v);
    return shown;
  };
  auto closeViewers = [&] {
    for (TextViewer* v : viewers())
      v->close();
    QApplication::processEvents();
  };
  // The file has Windows line ends and an accented letter in UTF-8. The viewer is expected to show
  // plain newlines and the letter itself.
  std::ofstream(AppHost() / "help.txt") << "How to use Folivex\r\nLine two \xC3\xA4\r\n";
  const struct {
    const char* name;
    const char* viewerSetting;  // [notepad] viewer
    bool displayed;
    bool ownViewer;
  } cases[] = {
      {"no viewer", "none", true, true},
      {"a viewer that is not installed", "no-such-viewer {file}", true, true},
      {"no display", "", false, true},
      {"a viewer installed", "true {file}", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::SetRootSetting("notepad", "viewer", c.viewerSetting);
    if (c.displayed)
      setenv("DISPLAY", ":99", 1);
    else
      unsetenv("DISPLAY");
    window->mnuHelpOnline_Click();
    const std::vector<TextViewer*> shown = viewers();
    // Checked right after the handler returns and without waiting, so the viewer must be up by
    // then. A wrong number ends the test before shown[0] is used.
    ASSERT_EQ(shown.size(), c.ownViewer ? 1u : 0u);
    if (c.ownViewer) {
      EXPECT_EQ(shown[0]->windowTitle(), "help.txt - Folivex");
      EXPECT_EQ(shown[0]->Text->toPlainText(),
                QString::fromUtf8("How to use Folivex\nLine two \xC3\xA4\n"));
      EXPECT_TRUE(shown[0]->Text->isReadOnly());
      EXPECT_TRUE(shown[0]->isMaximized());
    }
    // Viewers left open would be counted again in the next round.
    closeViewers();
  }
  // Notepad was started each time, as before.
  const fs::path calls = notepad.parent_path() / "calls";
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i)
    expected += std::string(kAppFolder) + "\\help.txt\n";
  // Waits for the full text and not just for the file, because four separate processes add to it
  // and the file exists after the first one.
  for (int i = 0; i < 200 && ReadAll(calls) != expected; ++i)
    QTest::qWait(10);
  EXPECT_EQ(ReadAll(calls), expected);
  EXPECT_TRUE(Messages().empty());

  // A help text that is not there: no viewer, and the user is told.
  plat::SetRootSetting("notepad", "viewer", "none");
  fs::remove(AppHost() / "help.txt");
  window->mnuHelpOnline_Click();
  EXPECT_TRUE(viewers().empty());
  EXPECT_THAT(Messages(), ElementsAre("Folivex: The file " + std::string(kAppFolder) +
                                      "\\help.txt could not be read, so it cannot be shown."));
  if (display)
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

// A desktop whose opener has no program for text files (xdg-open ends with 3, "no method
// available", as on a fresh machine): Notepad says so by its end, and the program's own
// viewer shows the file, for the help text and for the error log at the end of a build.
TEST_F(ProjectMenus, AnOpenerWithNoHandlerLeavesTheFileToTheProgramsOwnViewer) {
  LoadTwo();
  std::string error;
  // The real Notepad is needed here because its end is what is being tested: it has to pass on
  // that the opener found no program.
  ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {})) << error;  // the real Notepad
  const fs::path bin = root.path() / "hostbin";
  FakeProgram(bin, "xdg-open", 3);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The fake's folder is put in front, so its xdg-open is found first, while the programs Notepad
  // itself needs can still be found behind it.
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  setenv("DISPLAY", ":99", 1);
  std::ofstream(AppHost() / "help.txt") << "How to use Folivex\r\n";
  // The return type is written out because the two returns, a viewer and nullptr, would not give
  // one type by themselves.
  auto shownViewer = [](const QString& title) -> TextViewer* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = dynamic_cast<TextViewer*>(w); v && v->isVisible() && v->windowTitle() == title)
        return v;
    return nullptr;
  };
  const struct {
    const char* name;
    // The menu call or build that should lead to the viewer. It runs before the wait for a window
    // whose title is made from `file`.
    std::function<void()> show;
    const char* file;
    const char* line;  // a line the file holds
  } cases[] = {
      {"Online Help", [&] { window->mnuHelpOnline_Click(); }, "help.txt", "How to use Folivex"},
      {"View Errors, Yes",
       [&] {
         ui.msgBoxAnswers.push_back(plat::kYes);
         window->cmdCreatePDF_Click();  // both entries fail: no library here
       },
       "err.log", "Unable to create PDF from file C:\\a\\one.doc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.show();
    const QString title = QString(c.file) + " - Folivex";
    // Shown once Notepad has ended with the opener's answer (the wait is a safety bound).
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownViewer(title) != nullptr; }, 60000));
    // An `if` and not an ASSERT, so a missing viewer does not skip the second case or the
    // restoring of PATH and DISPLAY at the end.
    if (TextViewer* v = shownViewer(title)) {
      EXPECT_TRUE(v->Text->toPlainText().contains(c.line)) << v->Text->toPlainText().toStdString();
      v->close();
    }
  }
  // The opener was asked each time, with the file.
  const std::string calls = ReadAll(bin / "calls");
  EXPECT_NE(calls.find((AppHost() / "help.txt").string()), std::string::npos) << calls;
  EXPECT_NE(calls.find((AppHost() / "err.log").string()), std::string::npos) << calls;
  // The question after the build is the one message in the whole test. Its count of 2 is Alpha's
  // two entries, and the missing handler for text files must not add a message of its own.
  EXPECT_THAT(Messages(), ElementsAre("View Errors: 2 errors occurred. Would you like to view the "
                                      "error log file?"));
  setenv("PATH", savedPath.c_str(), 1);
  if (display)
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST_F(ProjectMenus, HelpOpensTheHelpTextWithNotepad) {
  LoadTwo();
  std::ofstream(AppHost() / "help.txt") << "Help\r\n";  // as the program ships it
  const fs::path notepad = plat::ResolvePath("C:\\WINDOWS\\system32\\notepad.exe");
  FakeProgram(notepad.parent_path(), "notepad.exe", 0);
  window->mnuHelpOnline_Click();
  const fs::path calls = notepad.parent_path() / "calls";
  // One start is expected, so waiting for the file to appear is enough. The short wait after the
  // loop gives the script time to finish its line.
  for (int i = 0; i < 200 && !fs::exists(calls); ++i)
    QTest::qWait(10);
  QTest::qWait(20);
  // Notepad is given the path as the program knows it, on drive C with backslashes, and not the
  // host's path.
  EXPECT_EQ(ReadAll(calls), std::string(kAppFolder) + "\\help.txt\n");
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace flvx::testing
