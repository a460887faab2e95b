// The follow-up task settings as a user works them: fields shown with their check boxes,
// each setting written when the user leaves its control, and every one restored when the
// program starts again.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "main_window_fixture.h"
#include "password_scrambler.h"
#include "win/path.h"
#include "win/settings.h"
#include "win/ui.h"

namespace flvx::testing {
namespace {

using ::testing::ElementsAre;

class FollowUp : public MainWindowTest {
 protected:
  void Start(int encrypt = 1, int unc = 0) {
    if (!std::filesystem::exists(DatabaseHost())) {
      MakeDatabase();
      Sql("insert into projects (Name) values ('Alpha');"
          "insert into options values ('', 'all.pdf', 0, " +
          std::to_string(unc) + ", " + std::to_string(encrypt) + ")");
    }
    Load();
    ShowWindow();
  }
  void Restart() {
    window->close();
    window.reset();
    Start();
  }
  // Types into a box and leaves it for the "Open the file" box.
  void TypeAndLeave(QLineEdit* box, const QString& text) {
    ReplaceText(box, text);
    window->chkOpen->setFocus();
  }
  void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6)); }
  std::string Setting(const char* key) {
    return plat::GetSetting("Folivex", "Options", key, "<absent>");
  }
};

TEST_F(FollowUp, FirstStart) {
  Start();
  EXPECT_TRUE(window->chkOpen->isChecked());
  for (QCheckBox* box : {window->chkRestoreLinks, window->chkPrint, window->chkPassword,
                         window->chkCopy, window->chkUpload})
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  for (QWidget* field : std::initializer_list<QWidget*>{
           window->txtPrinter, window->txtPassword, window->cmdBrowse, window->txtBrowse,
           window->txtFile, window->txtURL, window->txtRFile, window->Label2, window->txtRemoteHost,
           window->Label3, window->txtUsername, window->Label4, window->txtPswd})
    EXPECT_TRUE(field->isHidden()) << field->objectName().toStdString();
  EXPECT_EQ(window->txtFile->text(), "file.pdf");
  EXPECT_EQ(window->txtRFile->text(), "file.pdf");
  EXPECT_EQ(window->txtBrowse->text(), "");
  // The load writes nothing (the folder only when it changes the box).
  EXPECT_EQ(Setting("Folder"), "<absent>");
  EXPECT_EQ(Setting("File"), "<absent>");
}

TEST_F(FollowUp, CheckBoxesShowTheirFieldsAndFocusTheFirst) {
  Start();
  struct Case {
    const char* name;
    QCheckBox* frmMain::*box;
    const char* key;
  };
  const Case cases[] = {
      {"Send to printer", &frmMain::chkPrint, "Printer"},
      {"Set open password", &frmMain::chkPassword, "OpenP"},
      {"Copy the file to", &frmMain::chkCopy, "Copy"},
      {"Upload file to remote directory", &frmMain::chkUpload, "Upload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QCheckBox* box = window.get()->*(c.box);
    Tick(box);
    EXPECT_EQ(Setting(c.key), "1") << "the focus moved on, so the box wrote its state";
    EXPECT_NE(QApplication::focusWidget(), box);
  }
  EXPECT_FALSE(window->txtPrinter->isHidden());
  EXPECT_FALSE(window->txtPassword->isHidden());
  for (QWidget* field :
       std::initializer_list<QWidget*>{window->cmdBrowse, window->txtBrowse, window->txtFile})
    EXPECT_FALSE(field->isHidden());
  for (QWidget* field : std::initializer_list<QWidget*>{
           window->txtURL, window->txtRFile, window->Label2, window->txtRemoteHost, window->Label3,
           window->txtUsername, window->Label4, window->txtPswd})
    EXPECT_FALSE(field->isHidden());
  EXPECT_EQ(QApplication::focusWidget(), window->txtURL);
  // Cleared, the fields hide and keep their text.
  window->txtPrinter->setText("Office");
  Tick(window->chkPrint);
  EXPECT_TRUE(window->txtPrinter->isHidden());
  EXPECT_EQ(window->txtPrinter->text(), "Office");
  EXPECT_EQ(QApplication::focusWidget(), window->chkPrint);
  EXPECT_EQ(Setting("Printer"), "1") << "written only when the box is left";
  window->chkOpen->setFocus();
  EXPECT_EQ(Setting("Printer"), "0");
}

TEST_F(FollowUp, EverySettingSurvivesARestart) {
  Start();
  Tick(window->chkPrint);
  TypeAndLeave(window->txtPrinter, "Office Laser");
  Tick(window->chkRestoreLinks);
  Tick(window->chkOpen);
  window->chkRestoreLinks->setFocus();
  Tick(window->chkPassword);
  TypeAndLeave(window->txtPassword, "Secret7");
  Tick(window->chkCopy);
  TypeAndLeave(window->txtFile, "report");
  Tick(window->chkUpload);
  TypeAndLeave(window->txtURL, "/incoming");
  TypeAndLeave(window->txtRFile, " out ");
  TypeAndLeave(window->txtRemoteHost, "127.0.0.1");
  TypeAndLeave(window->txtUsername, "ftpuser");
  TypeAndLeave(window->txtPswd, "ftp99");
  window->txtBrowse->setText("C:\\out");  // as the folder dialog does
  EXPECT_TRUE(Messages().empty());

  // Stored forms: passwords scrambled, names after the ".pdf" rule.
  EXPECT_EQ(Setting("PrinterName"), "Office Laser");
  EXPECT_EQ(Setting("Password"), Scrambled("Secret7", PasswordKey::PdfOpen));
  EXPECT_EQ(Setting("UserPswd"), Scrambled("ftp99", PasswordKey::FtpUser));
  EXPECT_EQ(Setting("File"), "report.pdf");
  EXPECT_EQ(Setting("RFile"), "out.pdf");
  EXPECT_EQ(Setting("Folder"), "C:\\out");
  EXPECT_EQ(window->txtFile->text(), "report.pdf");

  Restart();
  EXPECT_EQ(window->txtPrinter->text(), "Office Laser");
  EXPECT_EQ(window->txtPassword->text(), "Secret7");
  EXPECT_EQ(window->txtPswd->text(), "ftp99");
  EXPECT_EQ(window->txtFile->text(), "report.pdf");
  EXPECT_EQ(window->txtRFile->text(), "out.pdf");
  EXPECT_EQ(window->txtURL->text(), "/incoming");
  EXPECT_EQ(window->txtRemoteHost->text(), "127.0.0.1");
  EXPECT_EQ(window->txtUsername->text(), "ftpuser");
  EXPECT_EQ(window->txtBrowse->text(), "C:\\out");
  EXPECT_FALSE(window->chkOpen->isChecked());
  for (QCheckBox* box : {window->chkRestoreLinks, window->chkPrint, window->chkPassword,
                         window->chkCopy, window->chkUpload})
    EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
  // The ticked boxes' fields are shown at start-up.
  EXPECT_FALSE(window->txtPswd->isHidden());
  EXPECT_FALSE(window->Label4->isHidden());
  EXPECT_FALSE(window->txtBrowse->isHidden());
}

TEST_F(FollowUp, FileNameRule) {
  Start();
  struct Case {
    const char* name;
    const char* typed;
    const char* shown;
    const char* stored;
  };
  const Case cases[] = {
      {"a name gets .pdf", "report", "report.pdf", "report.pdf"},
      {"blanks around a name go", " report ", "report.pdf", "report.pdf"},
      {".PDF in capitals is kept", "Report.PDF", "Report.PDF", "Report.PDF"},
      {"a name with .pdf is shown as typed, stored trimmed", " a.pdf ", " a.pdf ", "a.pdf"},
      {"empty stays empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->txtFile->setVisible(true);
    TypeAndLeave(window->txtFile, c.typed);
    EXPECT_EQ(window->txtFile->text().toStdString(), c.shown);
    EXPECT_EQ(Setting("File"), c.stored);
  }
  // An emptied name stays empty at the next start, not "file.pdf".
  Restart();
  EXPECT_EQ(window->txtFile->text(), "");
}

TEST_F(FollowUp, OpenPasswordOfSixCharactersAtLeast) {
  Start();
  Tick(window->chkPassword);
  TypeAndLeave(window->txtPassword, "Long123");
  TypeAndLeave(window->txtPassword, "short");
  EXPECT_THAT(Messages(), ElementsAre("Set Password: Password must be at least 6 characters."));
  EXPECT_EQ(QApplication::focusWidget(), window->txtPassword);
  TypeAndLeave(window->txtPassword, "");
  EXPECT_EQ(Setting("Password"), Scrambled("Long123", PasswordKey::PdfOpen));
  // The key filter: letters and digits only.
  window->txtPassword->setFocus();
  QTest::keyClicks(window->txtPassword, "a b#1");
  EXPECT_EQ(window->txtPassword->text(), "ab1");
  Restart();
  EXPECT_EQ(window->txtPassword->text(), "Long123");
}

TEST_F(FollowUp, PasswordsAreNotStoredWithoutTheScramblersSettings) {
  std::filesystem::remove(AppHost() / "flvx.conf");
  plat::SaveSetting("Folivex", "Options", "Password", "stored");
  Start();
  // The stored password cannot be read: the box stays empty and the user is told once.
  EXPECT_EQ(window->txtPassword->text(), "");
  ASSERT_EQ(Messages().size(), 1u);
  Tick(window->chkPassword);
  TypeAndLeave(window->txtPassword, "Secret7");
  window->txtPswd->setVisible(true);
  TypeAndLeave(window->txtPswd, "ftp99");
  EXPECT_EQ(Setting("Password"), "stored");
  EXPECT_EQ(Setting("UserPswd"), "<absent>");
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(FollowUp, CopyFolderTakesItsNetworkName) {
  root.MapNetworkDrive('Z', "\\\\server\\share");
  std::filesystem::create_directories(plat::ResolvePath("Z:\\out\\pdf"));
  Start(1, 1);
  Tick(window->chkCopy);
  EXPECT_EQ(QApplication::focusWidget(), window->cmdBrowse);
  // Cancelled: nothing changes.
  ui.folderAnswers.push_back("");
  QTest::mouseClick(window->cmdBrowse, Qt::LeftButton);
  EXPECT_EQ(window->txtBrowse->text(), "");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].kind, "Folder");
  EXPECT_EQ(ui.shown[0].title, "Select a directory to copy the PDF file to");
  EXPECT_EQ(ui.shown[0].defaultText, std::string(kAppFolder) + "\\");
  // A folder on the mapped drive: its network name.
  ui.folderAnswers.push_back("Z:\\out\\pdf");
  QTest::mouseClick(window->cmdBrowse, Qt::LeftButton);
  EXPECT_EQ(window->txtBrowse->text(), "\\\\server\\share\\out\\pdf");
  EXPECT_EQ(Setting("Folder"), "\\\\server\\share\\out\\pdf");
  EXPECT_EQ(QApplication::focusWidget(), window->txtFile);
  // The next browse starts there.
  ui.folderAnswers.push_back("C:\\local");
  QTest::mouseClick(window->cmdBrowse, Qt::LeftButton);
  EXPECT_EQ(ui.shown.back().defaultText, "\\\\server\\share\\out\\pdf");
  EXPECT_EQ(window->txtBrowse->text(), "C:\\local");
  Restart();
  EXPECT_EQ(window->txtBrowse->text(), "C:\\local");
}

TEST_F(FollowUp, StoredStatesThatAreNoStateLeaveTheBoxAsDesigned) {
  plat::SaveSetting("Folivex", "Options", "Open", "x");
  plat::SaveSetting("Folivex", "Options", "Copy", "7");
  plat::SaveSetting("Folivex", "Options", "Upload", "2");
  Start();
  EXPECT_TRUE(window->chkOpen->isChecked());
  EXPECT_FALSE(window->chkCopy->isChecked());
  EXPECT_EQ(window->chkUpload->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(window->txtURL->isHidden());
}

}  // namespace
}  // namespace flvx::testing

namespace flvx::testing {
namespace {

TEST_F(FollowUp, NoCaptionIsCutOffOrCovered) {
  Start();
  for (QCheckBox* box : {window->chkOpen, window->chkRestoreLinks, window->chkPrint,
                         window->chkPassword, window->chkCopy, window->chkUpload}) {
    box->setChecked(true);
    SCOPED_TRACE(box->text().toStdString());
    EXPECT_GE(box->width(), box->sizeHint().width());
    EXPECT_GE(box->height(), box->sizeHint().height());
    // No field stands on the caption (the copy box's "..." button may touch its end).
    for (QWidget* field :
         std::initializer_list<QWidget*>{window->txtPrinter, window->txtPassword, window->txtBrowse,
                                         window->txtURL, window->Label2, window->txtRemoteHost})
      EXPECT_FALSE(box->geometry().intersects(field->geometry()))
          << field->objectName().toStdString();
  }
}

// A start while another program holds the user's settings locked past the lock's bound: a
// read that timed out is tried again after a pause, and when the lock was let go meanwhile
// the window comes up as the user left it. When it is still held, the window says so, shows
// the defaults, and writes none of them over what is stored: only a box the user changes is
// stored, and the project the user had open stays the one the next start opens.
TEST_F(FollowUp, SettingsThatCannotBeReadAreSaidAndKept) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into projects (Name) values ('Beta');"
      "insert into options values ('', 'all.pdf', 0, 0, 0)");
  const std::vector<std::pair<const char*, const char*>> stored = {
      {"LastProjectID", "2"}, {"Host", "ftp.example"}, {"Upload", "1"},
      {"Open", "0"},          {"RFile", "r.pdf"},      {"PrinterName", "Office"}};
  for (const auto& [key, value] : stored)
    plat::SaveSetting("Folivex", "Options", key, value);
  auto storedNow = [&] {
    std::vector<std::string> values;
    for (const auto& [key, value] : stored)
      values.push_back(std::string(key) + "=" + Setting(key));
    return values;
  };
  const std::vector<std::string> before = storedNow();

  {
    SCOPED_TRACE("let go during the pause");
    HeldHive held("HKCU");
    clock.OnSleep([&](uint32_t) { held.Release(); });
    Start();
    clock.OnSleep(nullptr);
    EXPECT_EQ(window->windowTitle(), "Folivex - Beta (2)");
    EXPECT_EQ(window->txtRemoteHost->text(), "ftp.example");
    EXPECT_TRUE(window->chkUpload->isChecked());
    EXPECT_EQ(window->StatusText(), "");
    window->close();
    window.reset();
  }

  HeldHive held("HKCU");
  Start();
  EXPECT_EQ(window->windowTitle(), "Folivex - Alpha (1)") << "the first project";
  EXPECT_EQ(window->StatusText(),
            "Unable to read the saved settings. Error 70 : The settings are locked by another "
            "program. The boxes below show their defaults; the saved settings are kept unless you "
            "change them.");
  EXPECT_TRUE(window->chkOpen->isChecked());
  EXPECT_FALSE(window->chkUpload->isChecked());
  EXPECT_EQ(window->txtRFile->text(), "file.pdf");
  held.Release();
  // The user goes through the boxes without changing them: nothing is written.
  for (QWidget* box :
       std::initializer_list<QWidget*>{window->chkOpen, window->chkRestoreLinks, window->chkPrint,
                                       window->chkPassword, window->chkCopy, window->chkUpload})
    box->setFocus();
  window->chkOpen->setFocus();
  EXPECT_EQ(storedNow(), before);
  // A box the user changes is stored.
  Tick(window->chkPrint);
  TypeAndLeave(window->txtPrinter, "Hall printer");
  EXPECT_EQ(Setting("Printer"), "1");
  EXPECT_EQ(Setting("PrinterName"), "Hall printer");
  window->close();
  EXPECT_EQ(Setting("LastProjectID"), "2") << "the project the user had open";
  EXPECT_EQ(Setting("Host"), "ftp.example");
  EXPECT_EQ(Setting("Open"), "0");
}

}  // namespace
}  // namespace flvx::testing
