/*
 * Checks the Qt hooks from both ends: what a dialog shows, and what the platform call returns.
 * Many tests give QtUi a function in place of QDialog::exec; it receives the finished dialog,
 * inspects it, acts as the user would and returns the result code, so nothing waits for input. The
 * test of queued keys runs the real exec, with a timer that closes a box the keys missed. Files
 * live under a ScopedTestRoot, where drives/c stands for C: and unc/srv/pub for a network share.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <set>

#include "module1.h"
#include "platform_file_dialog.h"
#include "qt_hooks.h"
#include "qt_test_app.h"
#include "toolkit.h"
#include "win/clock.h"
#include "win/station/keys.h"
#include "win/testing.h"
#include "win/ui.h"

namespace flvx {
namespace {

namespace fs = std::filesystem;

// Asks for the application object before a test body runs, since Qt widgets need one. The QtUi
// objects are locals of the tests, so TearDown takes the hooks off before the next test starts; it
// also runs after tests that installed none.
class QtHooksTest : public ::testing::Test {
 protected:
  QtHooksTest() { testing::TestApp(); }
  void TearDown() override { UninstallQtHooks(); }
  plat::ScopedTestRoot root_;
};

// Checks both directions of the mapping: from the style to the box, and from the clicked button
// back to the platform's id. In four rows the button clicked is not the default one, so an answer
// taken from the default button would fail there.
TEST_F(QtHooksTest, MessageBoxStyleGivesButtonsIconDefaultAndAnswer) {
  using SB = QMessageBox::StandardButton;
  struct Case {
    const char* name;
    int32_t style;
    std::set<SB> buttons;
    QMessageBox::Icon icon;
    SB defaultButton;
    bool onTop;
    SB click;
    int32_t answer;
  };
  const Case cases[] = {
      {"OK only", plat::kOkOnly, {SB::Ok}, QMessageBox::NoIcon, SB::Ok, false, SB::Ok, plat::kOk},
      {"OK and Cancel with the information icon",
       plat::kOkCancel | plat::kInformation,
       {SB::Ok, SB::Cancel},
       QMessageBox::Information,
       SB::Ok,
       false,
       SB::Cancel,
       plat::kCancel},
      {"Yes and No, the second the default",
       plat::kYesNo | plat::kQuestion | plat::kDefaultButton2,
       {SB::Yes, SB::No},
       QMessageBox::Question,
       SB::No,
       false,
       SB::Yes,
       plat::kYes},
      {"Yes, No and Cancel, the third the default",
       plat::kYesNoCancel | plat::kExclamation | plat::kDefaultButton3,
       {SB::Yes, SB::No, SB::Cancel},
       QMessageBox::Warning,
       SB::Cancel,
       false,
       SB::No,
       plat::kNo},
      {"Abort, Retry and Ignore with the critical icon",
       plat::kAbortRetryIgnore | plat::kCritical | plat::kDefaultButton2,
       {SB::Abort, SB::Retry, SB::Ignore},
       QMessageBox::Critical,
       SB::Retry,
       false,
       SB::Ignore,
       plat::kIgnore},
      {"Retry and Cancel, system modal on top",
       plat::kRetryCancel | plat::kExclamation | plat::kSystemModal,
       {SB::Retry, SB::Cancel},
       QMessageBox::Warning,
       SB::Retry,
       true,
       SB::Retry,
       plat::kRetry},
      {"a default-button bit naming a button the box lacks chooses the first",
       plat::kOkCancel | plat::kDefaultButton4,
       {SB::Ok, SB::Cancel},
       QMessageBox::NoIcon,
       SB::Ok,
       false,
       SB::Ok,
       plat::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QtUi ui([&](QDialog& dialog) {
      auto& box = dynamic_cast<QMessageBox&>(dialog);
      // A set, because the order of the buttons depends on the desktop's style and is not under
      // test.
      std::set<SB> buttons;
      for (QAbstractButton* b : box.buttons())
        buttons.insert(box.standardButton(b));
      EXPECT_EQ(buttons, c.buttons);
      EXPECT_EQ(box.icon(), c.icon);
      EXPECT_EQ(box.defaultButton(), box.button(c.defaultButton));
      EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop);
      EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
      EXPECT_EQ(box.windowTitle(), QStringLiteral("Delete Item"));
      // The prompt comes back unchanged: the box is plain text, so "<b>" is no markup, and the
      // short words hold no separator after which BreakableText would add a break.
      EXPECT_EQ(box.text(), QStringLiteral("Are you sure <b>?"));
      // click() acts at once, without an event loop, and makes this the box's clickedButton(),
      // from which MessageBox takes its answer.
      box.button(c.click)->click();
      return box.result();
    });
    EXPECT_EQ(ui.MessageBox("Are you sure <b>?", c.style, "Delete Item"), c.answer);
  }
}

// The function returns without clicking, so clickedButton() is null and MessageBox goes on to its
// fallbacks. The first two boxes have an escape button set, Cancel and the lone OK. The Yes/No box
// has none set, and its default is the second button, so No is the answer.
TEST_F(QtHooksTest, MessageBoxClosedWithoutAButtonAnswersAsEscape) {
  QtUi ui([](QDialog& dialog) { return dialog.result(); });
  EXPECT_EQ(ui.MessageBox("x", plat::kOkCancel, "t"), plat::kCancel);
  EXPECT_EQ(ui.MessageBox("x", plat::kOkOnly, "t"), plat::kOk);
  EXPECT_EQ(ui.MessageBox("x", plat::kYesNo | plat::kDefaultButton2, "t"), plat::kNo);
}

TEST_F(QtHooksTest, LongMessagesWrapAndTheBoxStaysOnTheScreen) {
  // The invalid-type message with a long text-extension option, a message naming a deep
  // path, and a run of letters without any break.
  std::string extensions;
  // Builds "EXT0,EXT1" and so on to "EXT59". It follows the fixed list without a blank, so the
  // commas are the places where the label can be made to wrap.
  for (int i = 0; i < 60; ++i)
    extensions += (i ? "," : "") + std::string("EXT") + std::to_string(i);
  const struct {
    const char* name;
    std::string prompt;
  } cases[] = {
      {"comma list",
       "An invalid file type was selected. Valid file types are:\r\n\r\n"
       "DOC,XLS,PPT,PPS,GIF,BMP,JPG,JPEG,JPE,TIF,TIFF,PNG,PCD,PCX,RPT,MDB,DWG,DXF," +
           extensions + "."},
      {"deep path", "File " + std::string("C:") +
                        [] {
                          std::string p;
                          // Thirty levels, from "\folder0" to "\folder29", again without a blank:
                          // here the breaks come after the backslashes.
                          for (int i = 0; i < 30; ++i)
                            p += "\\folder" + std::to_string(i);
                          return p;
                        }() +
                        "\\a.doc does not exist."},
      {"one long word", std::string(400, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QtUi ui([&](QDialog& dialog) {
      // show() with one round of events lays the box out, so that its geometry can be measured
      // without blocking as exec would.
      dialog.show();
      QApplication::processEvents();
      const QRect screen = dialog.screen()->availableGeometry();
      const QRect frame = dialog.frameGeometry();
      EXPECT_TRUE(screen.contains(frame))
          << c.name << ": box " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
          << frame.height() << " on a screen of " << screen.width() << "x" << screen.height();
      EXPECT_LE(frame.width(), 640) << c.name << ": a sensible width";
      // Qt's own object name for the label that holds a message box's text; there is no public
      // accessor for the label itself.
      auto* label = dialog.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      EXPECT_NE(label, nullptr);
      if (label != nullptr) {
        // More than two lines high means that the text wrapped; a label that kept a long run on
        // one line would instead make the box too wide.
        EXPECT_GT(label->height(), 2 * label->fontMetrics().height()) << c.name << ": wrapped";
        EXPECT_LE(label->geometry().right(), dialog.width() - 8) << c.name << ": right margin";
        // BreakableText may add zero-width spaces but change nothing else, so taking them out must
        // give back the prompt, line ends included.
        QString shown = label->text();
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown.toStdString(), c.prompt) << c.name << ": the text is unchanged";
      }
      dialog.hide();
      return 0;
    });
    ui.MessageBox(c.prompt, plat::kExclamation, "Invalid File");
  }
}

// MsgBox is called without a title here, so the one set by SetAppTitle has to reach the box. The
// function clicks nothing, and the lone OK button, being the escape button, gives the answer.
TEST_F(QtHooksTest, MsgBoxThroughTheHookShowsTheProgramTitleWhenNoneIsGiven) {
  QtUi ui([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Folivex"));
    return 0;
  });
  InstallQtHooks(ui);
  plat::SetAppTitle("Folivex");
  EXPECT_EQ(plat::MsgBox("Hello", plat::kInformation), plat::kOk);
}

// The flag is captured by reference, so one QtUi serves both runs. The text is changed in the
// cancelled run as well, which shows that a cancelled edit is dropped and not returned.
TEST_F(QtHooksTest, InputBoxGivesTheTextOrEmptyOnCancel) {
  bool accept = true;
  QtUi ui([&](QDialog& dialog) {
    auto& input = dynamic_cast<QInputDialog&>(dialog);
    EXPECT_EQ(input.windowTitle(), QStringLiteral("Add URL"));
    EXPECT_EQ(input.labelText(), QStringLiteral("Enter the web address"));
    EXPECT_EQ(input.textValue(), QStringLiteral("http://"));
    input.setTextValue(QStringLiteral("http://example.org"));
    return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  EXPECT_EQ(ui.InputBox("Enter the web address", "Add URL", "http://"), "http://example.org");
  accept = false;
  EXPECT_EQ(ui.InputBox("Enter the web address", "Add URL", "http://"), "");
}

// The filter text of Add File.
constexpr char kAddFileFilter[] =
    "All Files (*.*)|*.*|Word Documents (*.doc)|*.doc|Excel Workbooks (*.xls)|*.xls|"
    "Powerpoint Presentations (*.ppt,*.pps)|*.ppt;*.pps|Text Files (*.txt)|*.txt";

// The entries in the order the list shows them, so callers can check the sorting along with the
// content.
std::vector<std::string> Texts(const QListWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->count(); ++i)
    texts.push_back(list->item(i)->text().toStdString());
  return texts;
}

// Gives nullptr for a missing entry, where front() on an empty list would be undefined.
QListWidgetItem* Item(QListWidget* list, const char* text) {
  const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.front();
}

TEST_F(QtHooksTest, FileDialogShowsEachFileTypeOnceAndTheFilesOfTheTypeChosen) {
  fs::path docs = root_.path() / "drives" / "c" / "docs";
  fs::create_directories(docs / "Old");
  // The names mix upper and lower case to test sorting and pattern matching, and the one with a
  // leading dot must stay out of the list.
  for (const char* name : {"a.doc", "B.DOC", "c.xls", "notes.txt", ".hidden.doc"})
    std::ofstream(docs / name) << "x";
  QtUi ui([&](QDialog& dialog) {
    auto& files = dynamic_cast<PlatformFileDialog&>(dialog);
    EXPECT_EQ(files.windowTitle(), QStringLiteral("Select File"));
    EXPECT_EQ(files.Folder(), "C:\\docs");
    EXPECT_EQ(files.lookIn->text(), QStringLiteral("C:\\docs"));
    std::vector<std::string> types;
    for (int i = 0; i < files.fileType->count(); ++i)
      types.push_back(files.fileType->itemText(i).toStdString());
    EXPECT_THAT(types, ::testing::ElementsAre(
                           "All Files (*.*)", "Word Documents (*.doc)", "Excel Workbooks (*.xls)",
                           "Powerpoint Presentations (*.ppt,*.pps)", "Text Files (*.txt)"));
    // The folder comes first, then the files sorted without regard to case: by character codes
    // "B.DOC" would stand before "a.doc".
    EXPECT_THAT(Texts(files.files),
                ::testing::ElementsAre("Old", "a.doc", "B.DOC", "c.xls", "notes.txt"));
    // Index 1 is the Word entry of the filter. The folder stays listed although it matches no
    // pattern, so the user can still move into it.
    files.fileType->setCurrentIndex(1);
    EXPECT_THAT(Texts(files.files), ::testing::ElementsAre("Old", "a.doc", "B.DOC"))
        << "patterns match without regard to case";
    // Selecting an entry must fill in the name field; accept() is then called with nothing typed.
    files.files->setCurrentItem(Item(files.files, "B.DOC"));
    EXPECT_EQ(files.fileName->text(), QStringLiteral("B.DOC"));
    files.accept();
    return files.result();
  });
  // The start folder ends in a separator here, while the dialog is expected to show it as
  // "C:\docs".
  plat::FileDialogRequest request{kAddFileFilter, "Select File", "C:\\docs\\"};
  EXPECT_EQ(ui.OpenFileDialog(request), "C:\\docs\\B.DOC");

  // A second QtUi stands for the user who cancels: the same request must then give an empty path.
  QtUi cancel([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_EQ(cancel.OpenFileDialog(request), "");
}

// Sets up two drives and a share mapped to Y:, then walks from the drive list into a folder and to
// a file. The expected entry "Z: (/)" is the host's file system, which the test does not create.
TEST_F(QtHooksTest, FileDialogShowsThePlatformsDrivesAndGivesDriveLetterPaths) {
  fs::create_directories(root_.path() / "drives" / "c" / "docs");
  fs::create_directories(root_.path() / "drives" / "d");
  fs::create_directories(root_.path() / "unc" / "srv" / "pub" / "out");
  std::ofstream(root_.path() / "unc" / "srv" / "pub" / "out" / "a.doc") << "x";
  root_.MapNetworkDrive('Y', "\\\\srv\\pub");
  QtUi ui([&](QDialog& dialog) {
    auto& files = dynamic_cast<PlatformFileDialog&>(dialog);
    EXPECT_THAT(Texts(files.drives),
                ::testing::ElementsAre("C:", "D:", "Y: (\\\\srv\\pub)", "Z: (/)"));
    EXPECT_EQ(files.drives->currentItem()->text(), QStringLiteral("C:"));
    // The network drive, a folder on it, a file there.
    emit files.drives->itemClicked(files.drives->item(2));
    EXPECT_EQ(files.lookIn->text(), QStringLiteral("Y:\\"));
    emit files.files->itemActivated(Item(files.files, "out"));
    EXPECT_EQ(files.Folder(), "Y:\\out");
    EXPECT_THAT(Texts(files.files), ::testing::ElementsAre("a.doc"));
    // Activating a file has to accept the dialog by itself: the test does not call accept(), and a
    // result other than Accepted would give an empty path.
    emit files.files->itemActivated(Item(files.files, "a.doc"));
    return files.result();
  });
  plat::FileDialogRequest request{kAddFileFilter, "Select File", "C:\\docs"};
  EXPECT_EQ(ui.OpenFileDialog(request), "Y:\\out\\a.doc") << "the drive letter stays";
}

// Types names into the dialog as a user would, confirming after each one, and checks the path
// returned, the folder shown at the end and the message boxes raised on the way.
TEST_F(QtHooksTest, FileDialogTakesTypedNamesAndHostFiles) {
  fs::path docs = root_.path() / "drives" / "c" / "docs";
  fs::create_directories(docs);
  std::ofstream(docs / "a.doc") << "x";
  fs::create_directories(root_.path() / "drives" / "d" / "in");
  // A folder beside the test root and not inside it, so it belongs to none of the test's drives
  // and can be named by its Z: path alone. For the same reason the test removes it itself at the
  // end.
  const fs::path host = root_.path().parent_path() / (root_.path().filename().string() + "-host");
  fs::create_directories(host / "Reports");
  std::ofstream(host / "Reports" / "q1.xls") << "x";
  std::string hostText = host.string();
  // Turns the host path into the platform's form: "/x/y" becomes "\x\y", and "Z:" in front of it
  // makes the expected path.
  for (char& c : hostText)
    if (c == '/') c = '\\';
  // Collects the message boxes that the dialog raises, so a refusal can be read from boxes.shown
  // and does not wait for a user.
  plat::RecordingUi boxes;
  struct Case {
    const char* name;
    std::string folder;  // the dialog's start folder
    std::vector<std::string> typed;
    std::string chosen;      // "" when the dialog stays open
    std::string lastFolder;  // the folder shown at the end
  };
  // In the second row the dot parts are resolved in the text alone, as docs holds no folder "in",
  // and the typed case is kept: "C:\DOCS\A.doc" names the file a.doc in docs. In the fourth row
  // both entries are folders, so the dialog moves to D:\in, then up to D:\, and stays open.
  // Choosing a file elsewhere by its full path leaves the folder shown as it was.
  const Case cases[] = {
      {"a drive path", "C:\\", {"C:\\docs\\a.doc"}, "C:\\docs\\a.doc", "C:\\"},
      {"any case, either separator", "D:\\", {"c:/DOCS/./in/../A.doc"}, "C:\\DOCS\\A.doc", "D:\\"},
      {"a name in the folder shown", "C:\\docs", {"a.doc"}, "C:\\docs\\a.doc", "C:\\docs"},
      {"a folder is shown, then a name in it", "C:\\", {"D:\\in", ".."}, "", "D:\\"},
      {"a host file gets its host-drive path",
       "C:\\",
       {(host / "Reports" / "q1.xls").string()},
       "Z:" + hostText + "\\Reports\\q1.xls",
       "C:\\"},
      {"a host folder to start in",
       host.string(),
       {"Reports\\q1.xls"},
       "Z:" + hostText + "\\Reports\\q1.xls",
       "Z:" + hostText},
      {"a missing file is refused", "C:\\docs", {"b.doc"}, "", "C:\\docs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    QtUi ui([&](QDialog& dialog) {
      auto& files = dynamic_cast<PlatformFileDialog&>(dialog);
      for (const std::string& text : c.typed) {
        files.fileName->setText(QString::fromStdString(text));
        files.accept();
      }
      // Read inside the function, because the dialog is a local of OpenFileDialog and is gone once
      // that returns.
      shown = files.Folder();
      // If nothing typed was accepted, this is still the initial 0, which is QDialog::Rejected,
      // and OpenFileDialog gives an empty path.
      return files.result();
    });
    boxes.shown.clear();
    EXPECT_EQ(ui.OpenFileDialog({kAddFileFilter, "Select File", c.folder}), c.chosen) << c.name;
    EXPECT_EQ(shown, c.lastFolder) << c.name;
    if (std::string(c.name) == "a missing file is refused") {
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].prompt,
                "b.doc\r\nFile not found.\r\nCheck the file name and try again.");
    } else {
      EXPECT_TRUE(boxes.shown.empty()) << c.name;
    }
  }
  fs::remove_all(host);
}

// A path comes out with an upper-case drive letter, single backslashes and no dot parts. In
// "C:\a\..\..\b\" the first ".." removes a, the second stops at the root, and the trailing
// separator goes, which leaves "C:\b". For a share, the server and share name together act as the
// root. Input that is no full platform path gives an empty string.
TEST_F(QtHooksTest, NormalizedPlatformPaths) {
  const struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"a drive alone is its root", "c:", "C:\\"},
      {"dot-dots stop at the root", "C:\\a\\..\\..\\b\\", "C:\\b"},
      {"slashes, doubled and dotted", "c:/a//./b", "C:\\a\\b"},
      {"dot-dots stop at the share", "\\\\srv\\pub\\..\\..\\x", "\\\\srv\\pub\\x"},
      {"a share with slashes", "//srv/pub", "\\\\srv\\pub"},
      {"a server without a share", "\\\\srv", ""},
      {"a relative path", "relative\\a.doc", ""},
      {"a host path", "/usr/bin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizedPlatformPath(c.in), c.out) << c.in;
  }
}

// Goes through BrowseForFolder with the hooks installed, since InstallQtHooks is what sets the
// folder callback on the QtUi.
TEST_F(QtHooksTest, FolderDialogOpensAtTheStartFolderAndShowsTheSelection) {
  fs::path start = root_.path() / "drives" / "c" / "Projects";
  fs::create_directories(start / "Out");
  std::ofstream(start / "notes.txt") << "x";
  QtUi ui([&](QDialog& dialog) {
    auto& folders = dynamic_cast<PlatformFileDialog&>(dialog);
    EXPECT_EQ(folders.windowTitle(), QStringLiteral("Copy to"));
    EXPECT_EQ(folders.Folder(), "C:\\Projects");
    EXPECT_THAT(Texts(folders.files), ::testing::ElementsAre("Out")) << "folders only";
    EXPECT_EQ(Texts(folders.drives).front(), "C:") << "the platform's drives, no host folders";
    EXPECT_FALSE(folders.fileType->isVisible());
    // Avoids using a missing status line. The Rejected result gives an empty path, so the check at
    // the end of the test still fails.
    if (folders.status == nullptr) return int(QDialog::Rejected);
    folders.files->setCurrentItem(Item(folders.files, "Out"));
    EXPECT_EQ(folders.status->FullText(), QStringLiteral("C:\\Projects\\Out"));
    // Clears the selection made above; with "Out" still selected, accept() would choose that
    // folder and not the one shown.
    folders.files->clearSelection();
    folders.accept();  // nothing typed, no folder selected: the folder shown
    return folders.result();
  });
  InstallQtHooks(ui);
  EXPECT_EQ(BrowseForFolder(nullptr, "Copy to", "C:\\Projects"), "C:\\Projects");
}

// A screen smaller than the dialogs' texts are long (the test platform's screen), a source
// folder of about 470 characters and a long file name in it: the folder dialog (with its
// status line showing the folder pointed at), the file dialog and the input box open within
// the screen, their buttons on it; a text cut to its box shows whole as its tooltip.
TEST_F(QtHooksTest, DialogsStayWithinASmallScreen) {
  fs::path deep = root_.path() / "drives" / "c";
  std::string folder = "C:";
  // Adds a backslash and a 47-character name per round, 48 characters in total: from the 2 of
  // "C:", ten rounds give 482, the first length not below 470. The path on disk and the platform
  // path grow together.
  for (int i = 0; folder.size() < 470; ++i) {
    const std::string name = "Quarterly reports of the northern region part " + std::to_string(i);
    deep /= name;
    folder += "\\" + name;
  }
  fs::create_directories(deep / "Out");
  std::ofstream(deep / (std::string(120, 'n') + ".txt")) << "x";
  // Measures the dialog once it is laid out. Button positions are relative to their parents, so
  // they are mapped to the screen before the comparison; hidden buttons have no place to check.
  auto fits = [](QDialog& dialog, const char* name) {
    dialog.show();
    QApplication::processEvents();
    const QRect screen = dialog.screen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    EXPECT_TRUE(screen.contains(frame))
        << name << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " on a screen of " << screen.width() << "x" << screen.height();
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      if (!button->isVisible()) continue;
      const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(screen.contains(onScreen)) << name << ": " << button->text().toStdString();
    }
  };
  // One function serves the three dialogs opened below. The cast fails for the input box, and a
  // status line tells the folder dialog from the file dialog.
  QtUi ui([&](QDialog& dialog) {
    if (auto* files = dynamic_cast<PlatformFileDialog*>(&dialog)) {
      if (files->status != nullptr) {
        files->files->setCurrentItem(Item(files->files, "Out"));
        // The line may cut the path to fit its width, so the test reads the full text it keeps,
        // and the tooltip, rather than what is drawn.
        EXPECT_EQ(files->status->FullText().toStdString(), folder + "\\Out");
        EXPECT_EQ(files->status->toolTip().toStdString(), folder + "\\Out");
        fits(dialog, "the folder dialog");
      } else {
        fits(dialog, "the file dialog");
      }
    } else {
      fits(dialog, "the input box");
    }
    dialog.hide();
    // The answers do not matter in this test, so the dialogs are simply cancelled and the return
    // values below go unused.
    return int(QDialog::Rejected);
  });
  InstallQtHooks(ui);
  BrowseForFolder(nullptr, "Select a directory to copy the PDF file to", folder);
  ui.OpenFileDialog(
      {"All Files (*.*)|*.*|Image Files (jpg,jpeg,jpe,gif,bmp,tif,tiff,png,pcd,"
       "pcx)|*.jpg;*.jpeg;*.jpe;*.gif;*.bmp;*.tif;*.tiff;*.png;*.pcd;*.pcx",
       "Select File", folder});
  ui.InputBox("Enter a valid Web Address", "Web Address", "http://" + std::string(300, 'w'));
}

// Confirms folder names that exist and some that do not. A refused name has to raise one box and
// leave the dialog open, so that a second name can still be accepted.
TEST_F(QtHooksTest, FolderDialogTakesAFolderThatExistsOnly) {
  fs::create_directories(root_.path() / "drives" / "c" / "Projects" / "Out");
  fs::create_directories(root_.path() / "drives" / "d" / "share");
  plat::RecordingUi boxes;
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // each followed by OK
    const char* selected;            // a folder entry selected before, or nullptr
    std::string chosen;              // "" when the dialog stays open
    int refusals;
  };
  // "C:\Out" is missing because Out lies under Projects. A name typed as "out" finds that folder,
  // and the path returned keeps the case as typed.
  const Case cases[] = {
      {"a drive path that exists", {"D:\\share"}, nullptr, "D:\\share", 0},
      {"a name in the folder shown", {"out"}, nullptr, "C:\\Projects\\out", 0},
      {"a folder that does not exist is refused", {"C:\\Out"}, nullptr, "", 1},
      {"refused, then one that exists",
       {"C:\\Out", "C:\\Projects\\Out"},
       nullptr,
       "C:\\Projects\\Out",
       1},
      {"nothing typed: the folder selected", {""}, "Out", "C:\\Projects\\Out", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.shown.clear();
    std::string chosen = "(open)";
    QtUi ui([&](QDialog& dialog) {
      auto& folders = dynamic_cast<PlatformFileDialog&>(dialog);
      // The entry is selected before the name field is set, so the last row ends with an empty
      // field and "Out" still selected.
      if (c.selected != nullptr) folders.files->setCurrentItem(Item(folders.files, c.selected));
      for (const std::string& text : c.typed) {
        folders.fileName->setText(QString::fromStdString(text));
        folders.accept();
        // After acceptance the dialog counts as closed, and further names would no longer stand
        // for anything a user could do.
        if (folders.result() == QDialog::Accepted) break;
      }
      return folders.result();
    });
    chosen = ui.FolderDialog("Copy to", "C:\\Projects");
    EXPECT_EQ(chosen, c.chosen);
    ASSERT_EQ(boxes.shown.size(), static_cast<size_t>(c.refusals));
    if (c.refusals > 0) {
      EXPECT_EQ(boxes.shown[0].prompt,
                "C:\\Out\r\nFolder not found.\r\nCheck the folder name and try again.");
    }
  }
}

// A zero timer shows whether DoEvents reaches Qt's queue: it fires in the first call, through the
// installed pump, and stays pending in the second, after the hooks are gone.
TEST_F(QtHooksTest, DoEventsRunsQtsQueueOnlyWhileInstalled) {
  QtUi ui;
  InstallQtHooks(ui);
  int runs = 0;
  QTimer::singleShot(0, qApp, [&] { ++runs; });
  plat::DoEvents();
  EXPECT_EQ(runs, 1);
  UninstallQtHooks();
  QTimer::singleShot(0, qApp, [&] { ++runs; });
  plat::DoEvents();
  EXPECT_EQ(runs, 1);
  // Lets the second timer fire now: its function refers to the local runs, which is gone when the
  // test returns.
  QApplication::processEvents();
}

// A box left open by a key that never arrived is closed, so a failure cannot hang the test.
void CloseStrayBoxLater() {
  QTimer::singleShot(5000, qApp, [] {
    // If no modal box is open after the five seconds, nothing happens; a box still open is
    // reported and then closed, which ends its exec and lets the test go on to fail.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "the queued keys did not reach the box";
      modal->close();
    }
  });
}

// Runs real boxes. SendKeys returns before a key is typed; the box's own event loop then fires the
// timer from QueueKeysForActiveWindow, which finds the box as the active modal widget.
TEST_F(QtHooksTest, QueuedKeysReachTheBoxOpenedNext) {
  QtUi ui;
  InstallQtHooks(ui);
  // An ordinary active window behind the boxes: the keys must go to the modal box and not here.
  QWidget main;
  main.show();
  main.activateWindow();
  // Tab moves the focus from Yes to No; the blank presses the focused button.
  CloseStrayBoxLater();
  plat::SendKeys("{TAB} ");
  EXPECT_EQ(plat::MsgBox("Are you sure you want to delete this item?",
                         plat::kYesNo | plat::kQuestion, "Delete Item"),
            plat::kNo);

  CloseStrayBoxLater();
  // Without the Tab the blank presses Yes, the default button, so the No above was indeed the work
  // of the Tab key.
  plat::SendKeys(" ");
  EXPECT_EQ(plat::MsgBox("Again?", plat::kYesNo | plat::kQuestion, "Delete Item"), plat::kYes);

  // Right puts the caret after the preset text, so typing appends; Enter confirms.
  CloseStrayBoxLater();
  // The plus sign shifts the next key alone, so "+ab" types "Ab", and the tilde is Enter, which
  // accepts the dialog.
  plat::SendKeys("{RIGHT}+ab~");
  EXPECT_EQ(plat::InputBox("Enter the web address", "Add URL", "http://"), "http://Ab");

  // The seam itself takes Qt keystrokes.
  CloseStrayBoxLater();
  // Escape closes an OK/Cancel box through the escape button that MessageBox set, hence Cancel.
  QueueKeysForActiveWindow({{Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1b))}});
  EXPECT_EQ(plat::MsgBox("Close?", plat::kOkCancel, "t"), plat::kCancel);
}

// With the hooks installed and removed again, SendKeys must not type into Qt widgets, even with a
// line edit ready to take the keys.
TEST_F(QtHooksTest, UninstalledHooksLeaveKeysToTheStation) {
  QtUi ui;
  InstallQtHooks(ui);
  UninstallQtHooks();
  QWidget main;
  main.show();
  int typed = 0;
  QLineEdit* edit = new QLineEdit(&main);
  edit->setFocus();
  // textEdited reports edits made by the user and not those made by setText, so it counts exactly
  // what key events would cause.
  QObject::connect(edit, &QLineEdit::textEdited, [&] { ++typed; });
  plat::SendKeys("abc");
  // Queued keys would arrive from a timer, so the event queue has to run once before a count of 0
  // means anything.
  QApplication::processEvents();
  EXPECT_EQ(typed, 0);
}

}  // namespace
}  // namespace flvx
