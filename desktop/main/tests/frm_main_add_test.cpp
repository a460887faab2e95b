// Adding entries: the file-type rule, Add File with its checks and per-type rows, and
// Add URL with its input box and checks.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "automation/text.h"
#include "main_window_fixture.h"
#include "module1.h"
#include "platform_file_dialog.h"
#include "qt_hooks.h"
#include "toolkit.h"
#include "win/station/keys.h"
#include "win/ui.h"

namespace flvx::testing {
namespace {

using ::testing::ElementsAre;

// Checks what happens when a file or a web address is added to a project in the main window.
// LoadProject prepares the database and opens the window; AddFile queues an answer for the
// scripted ui and runs the handler. The tests then compare the list, the labels, the stored rows
// and the messages shown. AddThroughTheDialog puts the program's real dialog in place of the
// scripted answer for one call at a time, and AddUrl also records the keys sent. Answers must be
// queued before the handler runs, because it asks for them while it works.
class AddEntries : public MainWindowTest {
 protected:
  // A database with project 1 "Alpha" (no entries) and the options row given.
  frmMain& LoadProject(const std::string& extentions = "", int unc = 0) {
    // The project and options rows go in before Load, as the window takes both from the database
    // when it opens. As the first project in a new database, Alpha has ID 1, the number the stored
    // entries carry.
    MakeDatabase();
    // The extensions are set into the statement as they are, so they must not hold a single quote.
    Sql("insert into projects (Name) values ('Alpha');"
        "insert into options values ('" +
        extentions + "', 'all.pdf', 0, " + std::to_string(unc) + ", 0)");
    return Load();
  }
  // Chooses `path` in the file dialog (a file that exists; "" cancels) and clicks Add File.
  void AddFile(const std::string& path) {
    if (path.empty())
      ui.fileAnswers.push_back(path);
    else
      ChooseFile(path);
    // Calls the handler itself rather than clicking the button, so it also runs while the button
    // is hidden.
    window->cmdAdd_Click();
  }
};

TEST_F(AddEntries, FileTypeRule) {
  // Cut at its commas and not trimmed, this list holds "log", "TxT", " ini" with its blank and an
  // empty last item. The cases for setup.ini and for the path ending in a dot rest on the last
  // two.
  LoadProject("log,TxT, ini,");
  struct Case {
    const char* name;
    std::string entry;
    std::string type;
  };
  // An extension from the options list gives TXT, whatever it is; another one gives itself in
  // capitals. The start "http" outranks the extension: httpfoo.doc is URL, not DOC. With no dot to
  // cut at, the whole path is the type.
  const Case cases[] = {
      {"a document", "C:\\a\\report.doc", "DOC"},
      {"an extension in mixed case", "C:\\a\\Report.DoC", "DOC"},
      {"a worksheet", "C:\\a\\sheet.xls", "XLS"},
      {"a slide show", "C:\\a\\show.pps", "PPS"},
      {"a text extension of the options", "C:\\a\\app.log", "TXT"},
      {"txt itself", "C:\\a\\notes.txt", "TXT"},
      {"an extension after a blank in the options", "C:\\a\\setup.ini", "INI"},
      {"the first dot of the path counts", "C:\\My.Docs\\report.doc", "DOCS\\REPORT.DOC"},
      {"no dot: the whole path", "C:\\noextension", "C:\\NOEXTENSION"},
      {"a dot at the end matches the empty extension", "C:\\ends.", "TXT"},
      {"a web address in capitals", "HTTP://x.org/a.doc", "URL"},
      {"anything starting with http", "httpfoo.doc", "URL"},
      {"an internet shortcut", "C:\\a\\page.url", "URL"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure's message, since all cases share the same line of code.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window->GetFileType(c.entry), c.type);
  }
}

TEST_F(AddEntries, EachTypeGetsItsRowWithTheTypesDefaults) {
  LoadProject();
  struct Case {
    const char* name;
    std::string path;
    std::string select;  // the new row's further columns
    std::string row;
  };
  // OrderNo counts through the whole project and not per table: the slide show is the first row of
  // its table and still gets 2, after the document's 0 and the worksheet's 1.
  const Case cases[] = {
      {"word", "C:\\in\\a.doc", "select ID, OrderNo, Path, Landscape, Pages, Password from word",
       "1|0|C:\\in\\a.doc|0|NULL|NULL"},
      {"excel, its extension in capitals", "C:\\in\\b.XLS",
       "select ID, OrderNo, Worksheet, Range, Grid, Landscape, FirstPageNo from excel",
       "1|1|1|A1:A1|0|0|NULL"},
      {"powerpoint", "C:\\in\\c.ppt",
       "select OrderNo, StartSlide, EndSlide, Landscape from powerpoint", "2|-1|-1|0"},
      {"textfile", "C:\\in\\d.txt", "select OrderNo, Path from textfile", "3|C:\\in\\d.txt"},
      {"imagefile", "C:\\in\\e.jpeg", "select OrderNo from imagefile", "4"},
      {"crystalrpt", "C:\\in\\f.rpt", "select OrderNo from crystalrpt", "5"},
      {"accessrpt", "C:\\in\\g.mdb", "select OrderNo, ReportName, Password from accessrpt",
       "6|Enter Report Name(s) Here|NULL"},
      {"autocad", "C:\\in\\h.dxf", "select OrderNo, Layout from autocad", "7|0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddFile(c.path);
    ++n;
    // Each type is added once, so a select without a condition finds just the new row.
    EXPECT_EQ(Query(c.select), c.row);
    EXPECT_EQ(window->List1->count(), n);
    // The new entry becomes the selected one; rows count from 0, so after the third file row 2 is
    // current.
    EXPECT_EQ(window->List1->currentRow(), n - 1);
    // The label has no singular: after the first file it reads "1 files".
    EXPECT_EQ(window->lblNoFiles->text().toStdString(), std::to_string(n) + " files");
  }
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(window->tabOptions->isHidden());
  EXPECT_FALSE(window->cmdCreatePDF->isHidden());
  // Kept with its closing backslash, so a file name can follow directly.
  EXPECT_EQ(window->strLastFolder, "C:\\in\\");
  // Loaded again, the entries stand in the order they were added.
  window.reset();
  Load();
  // The entries lie in eight tables, one in each. The count shows that all were read again, and
  // the first and last rows, OrderNo 0 and 7, show the order.
  EXPECT_EQ(ListRows().size(), 8u);
  EXPECT_EQ(ListRows().front(), "C:\\in\\a.doc");
  EXPECT_EQ(ListRows().back(), "C:\\in\\h.dxf");
}

TEST_F(AddEntries, FileDialogAsked) {
  LoadProject();
  AddFile("");  // cancelled
  // A cancelled dialog is recorded as well. The assertion ends the test here if there is none,
  // before shown[0] is read.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].kind, "OpenFile");
  EXPECT_EQ(ui.shown[0].title, "Select File");
  // No file has been chosen yet, so the dialog starts in the program's folder.
  EXPECT_EQ(ui.shown[0].folder, std::string(kAppFolder) + "\\");
  // A result of 0 means that the filter text begins this way; what follows is left open.
  EXPECT_EQ(ui.shown[0].defaultText.rfind("All Files (*.*)|*.*|Word Documents (*.doc)|*.doc|", 0),
            0u);
  // Cancel changes nothing, not even the start folder.
  EXPECT_EQ(window->strLastFolder, std::string(kAppFolder) + "\\");
  EXPECT_EQ(window->List1->count(), 0);
  EXPECT_TRUE(window->cmdCreatePDF->isHidden());
  EXPECT_TRUE(Rows("select * from word").empty());
}

TEST_F(AddEntries, DuplicatesAreRefusedAlsoWithAQuoteInThePath) {
  LoadProject();
  AddFile("C:\\it's\\a.doc");
  AddFile("C:\\it's\\a.doc");
  // Differs from the first path only in case and counts as the same file. The next one lacks the
  // quote and is a file of its own.
  AddFile("C:\\IT'S\\A.DOC");
  AddFile("C:\\its\\a.doc");
  EXPECT_THAT(Messages(), ElementsAre("Duplicate File: File path already exists in project.",
                                      "Duplicate File: File path already exists in project."));
  // shown holds file dialogs and message boxes alike: two dialogs come first, so index 2 is the
  // box for the first duplicate.
  EXPECT_EQ(ui.shown[2].style, plat::kExclamation);
  EXPECT_THAT(ListRows(), ElementsAre("C:\\it's\\a.doc", "C:\\its\\a.doc"));
  // A refused file uses up no number: the second file stored gets OrderNo 1, directly after 0.
  EXPECT_THAT(Rows("select OrderNo, Path from word"),
              ElementsAre("0|C:\\it's\\a.doc", "1|C:\\its\\a.doc"));
  EXPECT_EQ(window->lblNoFiles->text(), "2 files");
}

TEST_F(AddEntries, TheSamePathMayStandInAnotherProject) {
  MakeDatabase();
  // The ID column of an entry is its project's number, so this row belongs to project 2 while the
  // window works on Alpha, project 1. The search for duplicates has to stay within one project.
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into word (ID, OrderNo, Path) values (2, 0, 'C:\\a.doc')");
  Load();
  AddFile("C:\\a.doc");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Rows("select ID from word where ID = 1").size(), 1u);
}

TEST_F(AddEntries, InvalidTypesAreRefusedWithTheValidTypes) {
  struct Case {
    const char* name;
    std::string extentions;
    std::string path;
    std::string ending;
  };
  // The message closes with the options' extensions in capitals, blanks kept, and a full stop:
  // "log, ini" ends in "LOG, INI." and an empty list leaves the comma before the stop, "DXF,.".
  const Case cases[] = {
      {"the options' extensions, one after a blank", "log, ini", "C:\\in\\setup.ini",
       "DWG,DXF,LOG, INI."},
      {"an unknown extension", "", "C:\\in\\drawing.svg", "DWG,DXF,."},
      {"a dot in a folder name", "", "C:\\My.Docs\\report.doc", "DWG,DXF,."},
      {"an internet shortcut through Add File", "", "C:\\in\\bookmark.url", "DWG,DXF,."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round needs a new database, because LoadProject inserts the project and the options row
    // again.
    std::filesystem::remove(DatabaseHost());
    // Drops the boxes of the round before; otherwise the count of one message below would fail
    // from the second case on.
    ui.shown.clear();
    LoadProject(c.extentions);
    AddFile(c.path);
    ASSERT_EQ(Messages().size(), 1u);
    const auto& box = ui.shown.back();
    EXPECT_EQ(box.title, "Invalid File");
    EXPECT_EQ(box.style, plat::kExclamation);
    EXPECT_EQ(box.prompt,
              "An invalid file type was selected. Valid file types are:\r\n\r\n"
              "DOC,XLS,PPT,PPS,GIF,BMP,JPG,JPEG,JPE,TIF,TIFF,PNG,PCD,PCX,RPT,MDB," +
                  c.ending);
    EXPECT_EQ(window->List1->count(), 0);
    EXPECT_TRUE(window->cmdCreatePDF->isHidden()) << "the closing step needs a row";
    // The folder is remembered all the same.
    EXPECT_EQ(window->strLastFolder, plat::Left(c.path, plat::InStrRev(c.path, "\\")));
    // Lets go of the window before the next round deletes the database file.
    window.reset();
  }
}

// A file the build could not convert is refused at once, saying why: a name with a
// character that names of files cannot hold on the platform's drives (a double quote, which
// the folder on the host may well have), and a name that does not exist.
TEST_F(AddEntries, AFileTheSystemCannotFindIsRefusedSayingWhy) {
  LoadProject();
  // The folder drives/c below the root is what the program sees as C:, so this one is C:\Hostile.
  const std::filesystem::path hostile = root.path() / "drives" / "c" / "Hostile";
  std::filesystem::create_directories(hostile);
  std::ofstream(hostile / "dbl\"quote.txt") << "text";
  // Makes sure that the host kept the quote in the name; without the file, the case could not tell
  // a refused name from a missing file.
  ASSERT_TRUE(std::filesystem::exists(hostile / "dbl\"quote.txt"));
  // The host's own drive keeps such a name; the build's programs could not be given it.
  const std::filesystem::path host =
      root.path().parent_path() / (root.path().filename().string() + "-files");
  // Beside the platform root, not in it, so the program reaches it only through the host drive Z:.
  // The root's own folder name in front keeps it apart from other test folders.
  std::filesystem::create_directories(host);
  std::ofstream(host / "on \"host\".txt") << "text";
  // The host path begins with a slash, so "Z:" before it gives a full drive path once the slashes
  // are turned: /tmp/x becomes Z:\tmp\x.
  std::string hostPath = "Z:" + (host / "on \"host\".txt").string();
  std::replace(hostPath.begin(), hostPath.end(), '/', '\\');
  const struct {
    const char* name;
    std::string path;
    std::string message;
  } cases[] = {
      {"a double quote in the name", "C:\\Hostile\\dbl\"quote.txt",
       "Invalid File: The file C:\\Hostile\\dbl\"quote.txt cannot be added: its name holds a "
       "character that names of files cannot hold here (\" < > | or a control character), so "
       "no PDF could be made from it. Rename the file and add it again."},
      {"a double quote in a name on the host's drive", hostPath,
       "Invalid File: The file " + hostPath +
           " cannot be added: its name holds a character that names of files cannot hold "
           "here (\" < > | or a control character), so no PDF could be made from it. Rename "
           "the file and add it again."},
      {"a file that does not exist", "C:\\in\\gone.doc",
       "File Not Found: The file C:\\in\\gone.doc does not exist, so it was not added. Check "
       "the file name and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.shown.clear();
    // Queued directly and not through ChooseFile, which is for files that exist: gone.doc has to
    // stay missing.
    ui.fileAnswers.push_back(c.path);
    window->cmdAdd_Click();
    EXPECT_THAT(Messages(), ElementsAre(c.message));
    EXPECT_EQ(ui.shown.back().style, plat::kExclamation);
    EXPECT_EQ(window->List1->count(), 0);
    EXPECT_TRUE(StoredEntries().empty());
    // InStrRev counts from 1, so Left keeps the last backslash: for C:\in\gone.doc it finds 6,
    // which gives C:\in\. The folder is remembered although the file was refused.
    EXPECT_EQ(window->strLastFolder, plat::Left(c.path, plat::InStrRev(c.path, "\\")));
  }
  // The folder stands outside the root, so the test removes it itself.
  std::filesystem::remove_all(host);
}

TEST_F(AddEntries, FilesOnAMappedDriveAreStoredUnderTheNetworkName) {
  root.MapNetworkDrive('Z', "\\\\server\\share");
  LoadProject("", 1);
  AddFile("Z:\\out\\a.doc");
  EXPECT_THAT(ListRows(), ElementsAre("\\\\server\\share\\out\\a.doc"));
  EXPECT_EQ(Query("select Path from word"), "\\\\server\\share\\out\\a.doc");
  // Only the stored path takes the network name; the folder for the next dialog keeps the drive
  // letter.
  EXPECT_EQ(window->strLastFolder, "Z:\\out\\");
  // Without the option the drive form stays.
  AddFile("Z:\\out\\b.doc");
  // The option is a global of the program, read at each add. b.doc was still added with it on, so
  // c.doc, the last row, is the one that shows the drive form.
  blnUNC = false;
  AddFile("Z:\\out\\c.doc");
  EXPECT_EQ(ListRows().back(), "Z:\\out\\c.doc");
}

// Add File through the program's own file dialog, answered by `choose`.
class AddThroughTheDialog : public AddEntries {
 protected:
  // Each dialog the handler opens comes to the callback, first the file dialog and then a message
  // box if the file is refused, so one call can pass through it more than once.
  void AddWith(const std::function<void(PlatformFileDialog&)>& choose) {
    QtUi qt([&](QDialog& dialog) {
      auto* files = dynamic_cast<PlatformFileDialog*>(&dialog);
      // The pointer cast gives null for a dialog of another kind. The reference cast below throws
      // std::bad_cast if it is no message box either, so an unexpected dialog does not pass
      // unnoticed.
      if (files == nullptr) {
        // A message box: its title and text, as the user reads them.
        auto& box = dynamic_cast<QMessageBox&>(dialog);
        // Zero-width spaces are taken out of the text, so a test can write the expected message
        // without them.
        boxes.push_back(
            (box.windowTitle() + ": " + box.text().remove(QChar(0x200B))).toStdString());
        return static_cast<int>(QMessageBox::Ok);
      }
      // It has to call accept() for the file to count. Otherwise the result stays at 0, QDialog's
      // Rejected, and the add is cancelled.
      choose(*files);
      return files->result();
    });
    // The ui is given as the address of a local object, so the scripted one has to be put back
    // before this method returns.
    plat::SetUi(&qt);
    window->cmdAdd_Click();
    plat::SetUi(&ui);
  }
  std::vector<std::string> boxes;  // the message boxes shown, "title: text"
};

TEST_F(AddThroughTheDialog, TheUncOptionAppliesToFilesChosenOnANetworkDrive) {
  root.MapNetworkDrive('Y', "\\\\server\\share");
  // The host folder behind \\server\share, to which Y: was mapped above.
  std::filesystem::create_directories(root.path() / "unc/server/share/out");
  for (const char* name : {"a.doc", "b.doc"})
    std::ofstream(root.path() / "unc/server/share/out" / name) << "x";
  LoadProject("", 1);
  auto choose = [](const char* name) {
    return [name](PlatformFileDialog& files) {
      // Looks for the drive by its letter, since its place in the list is not fixed here. The
      // signal is emitted by hand because selecting an item in code does not send itemClicked.
      for (int i = 0; i < files.drives->count(); ++i)
        if (files.drives->item(i)->text().startsWith("Y:"))
          emit files.drives->itemClicked(files.drives->item(i));
      // Relative to the drive just clicked, so the click has to come first: on Y: this gives
      // Y:\out\a.doc.
      files.fileName->setText(QString("out\\") + name);
      files.accept();
    };
  };
  AddWith(choose("a.doc"));
  EXPECT_THAT(ListRows(), ElementsAre("\\\\server\\share\\out\\a.doc"));
  EXPECT_EQ(window->strLastFolder, "Y:\\out\\");
  blnUNC = false;
  AddWith(choose("b.doc"));
  EXPECT_EQ(ListRows().back(), "Y:\\out\\b.doc");
}

TEST_F(AddThroughTheDialog, AHostFileIsStoredUnderItsDrivePathAndItsFolderRemembered) {
  const std::filesystem::path host =
      root.path().parent_path() / (root.path().filename().string() + "-files");
  std::filesystem::create_directories(host / "My Docs");
  std::ofstream(host / "My Docs" / "Letter.doc") << "x";
  std::string drivePath = "Z:" + (host / "My Docs").string();
  std::replace(drivePath.begin(), drivePath.end(), '/', '\\');
  LoadProject();
  AddWith([&](PlatformFileDialog& files) {
    // The name is typed as the host writes it, with forward slashes; the entry must still come out
    // in the drive form.
    files.fileName->setText(QString::fromStdString((host / "My Docs" / "Letter.doc").string()));
    files.accept();
  });
  EXPECT_THAT(ListRows(), ElementsAre(drivePath + "\\Letter.doc"));
  EXPECT_EQ(window->strLastFolder, drivePath + "\\");
  // The next dialog opens there.
  std::string start;
  // Neither accepts nor rejects, so the add counts as cancelled and only the start folder is read.
  AddWith([&](PlatformFileDialog& files) { start = files.Folder(); });
  // The dialog's folder has no closing backslash, while strLastFolder above has one.
  EXPECT_EQ(start, drivePath);
  std::filesystem::remove_all(host);
}

// The program's own dialog lists every file of the folder, one named with a double quote
// too: choosing it is refused at once, saying why.
TEST_F(AddThroughTheDialog, AFileNamedWithAQuoteIsRefusedWhenChosen) {
  const std::filesystem::path hostile = root.path() / "drives" / "c" / "Hostile";
  std::filesystem::create_directories(hostile);
  std::ofstream(hostile / "dbl\"quote.txt") << "text";
  LoadProject();
  QStringList listed;
  AddWith([&](PlatformFileDialog& files) {
    // The list shows the files of the current folder, so the folder is set before the items are
    // read.
    files.SetFolder("C:\\Hostile");
    for (int i = 0; i < files.files->count(); ++i)
      listed << files.files->item(i)->text();
    files.fileName->setText("dbl\"quote.txt");
    files.accept();
  });
  // The folder holds nothing else, so the whole list can be compared.
  EXPECT_EQ(listed, QStringList{"dbl\"quote.txt"});
  ASSERT_EQ(boxes.size(), 1u);
  // Only the start of the message is compared; the full wording is checked in the test with the
  // scripted dialog.
  EXPECT_EQ(boxes[0].rfind("Invalid File: The file C:\\Hostile\\dbl\"quote.txt cannot be added: "
                           "its name holds a character that names of files cannot hold here",
                           0),
            0u)
      << boxes[0];
  EXPECT_TRUE(ListRows().empty());
  EXPECT_TRUE(StoredEntries().empty());
}

TEST_F(AddEntries, TheProgramFolderIsADrivePath) {
  // The test program lives outside the platform root: on the host drive.
  frmMain::Startup startup;
  // The window is built here without Load and startup names no program folder, so the window has
  // to find the folder from the running program itself.
  startup.EndProgram = [this](int) { programEnded = true; };
  window = std::make_unique<frmMain>(std::move(startup));
  window->Form_Load();
  // On Linux /proc/self/exe is a link to the running program, so its parent is the folder the
  // window should find.
  std::string folder =
      "Z:" + std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  EXPECT_EQ(strAppPath, folder + "\\");
  // The status names the database it looked for, which shows that the folder found is also the one
  // used for the file.
  EXPECT_EQ(
      window->StatusText().rfind("Unable to open Access Database " + folder + "\\flvx.mdb.", 0), 0u)
      << window->StatusText();
}

// Adds a record of the keys sent while the address box is asked for, next to the dialogs that ui
// records.
class AddUrl : public AddEntries {
 protected:
  void SetUp() override {
    // The hook receives the strokes, and each goes into events as a text. A key other than Right
    // shows as "key other" and so breaks a comparison that expects only Right.
    plat::SetKeysHook([this](const std::vector<plat::KeyStroke>& keys) {
      for (const auto& k : keys)
        events.push_back(k.key == plat::Key::kRight ? "key Right" : "key other");
    });
  }
  // An empty hook replaces the one that holds this fixture's address, which must not be called
  // once the fixture is gone.
  void TearDown() override { plat::SetKeysHook({}); }
  std::vector<std::string> events;
};

TEST_F(AddUrl, AnAddressIsTrimmedLowerCasedAndAdded) {
  LoadProject();
  AddFile("C:\\a.doc");
  ui.inputAnswers.push_back("  HTTP://Example.ORG/Page ");
  window->cmdAddURL_Click();
  // The file dialog of the first add is shown[0], so the input box is shown[1].
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].kind, "InputBox");
  EXPECT_EQ(ui.shown[1].prompt, "Enter a valid Web Address");
  EXPECT_EQ(ui.shown[1].title, "Web Address");
  EXPECT_EQ(ui.shown[1].defaultText, "http://");
  EXPECT_THAT(events, ElementsAre("key Right"));
  EXPECT_THAT(ListRows(), ElementsAre("C:\\a.doc", "http://example.org/page"));
  // The address is the first row of its table but the second entry of the project, hence OrderNo
  // 1.
  EXPECT_EQ(Query("select ID, OrderNo, Path from url"), "1|1|http://example.org/page");
  EXPECT_EQ(window->List1->currentRow(), 1);
  EXPECT_EQ(window->lblNoFiles->text(), "2 files");
}

// Letters of every script are lower-cased, not only A to Z.
TEST_F(AddUrl, AnAddressIsLowerCasedInEveryScript) {
  LoadProject();
  ui.inputAnswers.push_back(" HTTP://BÜCHER.EXAMPLE/ÄÖÜ/ΑΒΓ/ДОМ ");
  window->cmdAddURL_Click();
  EXPECT_THAT(ListRows(), ElementsAre("http://bücher.example/äöü/αβγ/дом"));
  EXPECT_EQ(Query("select Path from url"), "http://bücher.example/äöü/αβγ/дом");
}

TEST_F(AddUrl, AnAddressNotBeginningWithHttpIsAskedAgain) {
  LoadProject();
  // One click uses up all three answers: the first two are refused and asked again. "httpx" passes
  // because only the first four letters are checked.
  ui.inputAnswers = {"www.example.org", "ftp://x", "httpx"};
  window->cmdAddURL_Click();
  EXPECT_THAT(Messages(), ElementsAre("Invalid URL: Invalid web address. Must begin with 'http'.",
                                      "Invalid URL: Invalid web address. Must begin with 'http'."));
  EXPECT_EQ(events.size(), 3u) << "the key is queued before every box";
  EXPECT_THAT(ListRows(), ElementsAre("httpx"));
  EXPECT_FALSE(window->tabOptions->isHidden());
}

TEST_F(AddUrl, CancelAndDuplicate) {
  LoadProject();
  // Trimmed, the blanks leave an empty answer, which ends the add like Cancel: no message and no
  // second question.
  ui.inputAnswers = {"   "};
  window->cmdAddURL_Click();
  EXPECT_EQ(window->List1->count(), 0);
  EXPECT_TRUE(window->cmdCreatePDF->isHidden());
  ui.inputAnswers = {"http://a.org/it's"};
  window->cmdAddURL_Click();
  // The address is put in lower case before it is compared, so it equals the one stored; the quote
  // in it must not upset the search.
  ui.inputAnswers = {"HTTP://A.ORG/IT'S"};
  window->cmdAddURL_Click();
  EXPECT_THAT(Messages(), ElementsAre("Duplicate File: URL already exists in project."));
  EXPECT_THAT(ListRows(), ElementsAre("http://a.org/it's"));
  EXPECT_EQ(Rows("select * from url").size(), 1u);
}

TEST_F(AddUrl, TheButtonsRunTheirHandlers) {
  LoadProject();
  ChooseFile("C:\\in\\a.doc");
  // A click goes through the button's signal, so this also shows that button and handler are
  // connected, which the direct calls in the other tests do not.
  window->cmdAdd->click();
  ui.inputAnswers.push_back("http://a.org");
  window->cmdAddURL->click();
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].kind, "OpenFile");
  EXPECT_EQ(ui.shown[1].kind, "InputBox");
  EXPECT_THAT(ListRows(), ElementsAre("C:\\in\\a.doc", "http://a.org"));
}

TEST_F(AddEntries, ARowThatCannotBeStoredLeavesTheListAsItWasAndSaysWhy) {
  LoadProject();
  // The table goes away under the open recordset: storing the row fails.
  Sql("drop table word");
  AddFile("C:\\a.doc");
  // The entry must not stay in the list when its row was not stored, or the window would show what
  // the database lacks. The label stays empty, as it was before the add.
  EXPECT_EQ(window->List1->count(), 0);
  EXPECT_EQ(window->lblNoFiles->text(), "");
  ASSERT_EQ(Messages().size(), 1u);
  // Only the beginning is compared, up to the error number; the database's own words after it are
  // left open.
  EXPECT_EQ(Messages()[0].rfind("Error: The entry could not be stored in the project database. "
                                "Error -2147217865 : ",
                                0),
            0u)
      << Messages()[0];
}

TEST_F(AddEntries, ADatabaseThatMayOnlyBeReadIsReportedOnAdd) {
  LoadProject();
  // From now on the database may only be read, as a file without write permission is.
  cnDatabase->Execute("PRAGMA query_only = ON");
  AddFile("C:\\in\\a.doc");
  ui.inputAnswers.push_back("http://example.org");
  window->cmdAddURL_Click();
  // Both handlers report with the same text, so it is expected twice, once for the file and once
  // for the address.
  const std::string why =
      "Error: The entry could not be stored in the project database. Error -2147467259 : "
      "Cannot update. Database or object is read-only.";
  EXPECT_THAT(Messages(), ElementsAre(why, why));
  EXPECT_EQ(window->List1->count(), 0);
  EXPECT_EQ(window->lblNoFiles->text(), "");
  // query_only bars writing but not reading in SQLite, so the counts can still be taken over the
  // same connection.
  EXPECT_EQ(Query("select count(*) from word"), "0");
  EXPECT_EQ(Query("select count(*) from url"), "0");
}

TEST_F(AddEntries, AnArgumentNotUnderstoodNeverStoresEntriesUnderNoProject) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into options values ('', 'all.pdf', 0, 0, 0)");
  // The text is passed where a command-line argument would stand.
  Load("--help");
  // No project is open under number 0, even though the database holds Alpha. An entry stored now
  // would carry an ID that belongs to no project.
  EXPECT_EQ(window->lngProjectID, 0);
  EXPECT_TRUE(window->cmdAdd->isHidden());
  EXPECT_TRUE(window->cmdAddURL->isHidden());
  // Should the handlers run all the same, nothing is stored, and an unattended run shows no
  // dialog: the file dialog and the address box are cancelled.
  AddFile("C:\\in\\a.doc");
  // The answer is queued although the box should not take it: were it asked for after all, the
  // address would be stored and the counts below would show it.
  ui.inputAnswers.push_back("http://example.org");
  window->cmdAddURL_Click();
  EXPECT_THAT(Messages(), ::testing::IsEmpty());
  EXPECT_EQ(Query("select count(*) from word"), "0");
  EXPECT_EQ(Query("select count(*) from url"), "0");
  EXPECT_EQ(window->List1->count(), 0);
}

}  // namespace
}  // namespace flvx::testing
