// frmMain: the program's one working window. It keeps the current project's file list and
// option tabs, the follow-up task settings, the menus and the window's one library object.
//
// The class is split into units by concern:
//   frm_main_layout.cpp    the window, the file-list area and its buttons, the status bar
//   frm_main_tabs.cpp      the nine option tabs and their controls
//   frm_main_settings.cpp  the follow-up task area
//   frm_main_menus.cpp     the menu tree
//   frm_main_load.cpp      load and shut-down, CloseDatabase, the library object
//   frm_main_files.cpp     LoadProjectFiles: opening a project's recordsets, filling the list
//   frm_main_add.cpp       the file-type rule, adding files and web addresses
//   frm_main_scrambler.cpp the password scrambler with the installation's keys
//   frm_main_build.cpp     the build run: the entries, the merge, the follow-up tasks, err.log
//   frm_main_cmdline.cpp   unattended mode: the command line, its keywords, the end
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/object.h"
#include "corvane/vornelle.h"
#include "data/recordset.h"
#include "password_scrambler.h"
#include "win/files.h"
#include "win/lock.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QDialog;
class QPaintEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QWidget;

namespace flvx {

class ListBox;

class frmMain : public QMainWindow {
 public:
  // What the window takes from the program that starts it. Each has a default for the
  // running program; tests replace them.
  struct Startup {
    // The command line after the program's own path, as the platform passes it.
    std::string CommandLine;
    // The folder that holds the program file: the platform path, no trailing "\"
    // except at a drive's root. Default: plat::ProgramFolder().
    std::function<std::string()> AppPath;
    // Creates the data-access connection object.
    std::function<std::shared_ptr<plat::data::Connection>()> CreateConnection;
    // Ends the program at once with the exit status, without any unload handling.
    std::function<void(int)> EndProgram;
    // Shows a dialog modally and returns its result. Default: QDialog::exec.
    std::function<int(QDialog&)> ShowDialog;
  };

  explicit frmMain(Startup startup = {}, QWidget* parent = nullptr);
  ~frmMain() override;

  // Loads the window (Form_Load), then shows it: the load runs before it is visible.
  void LoadAndShow();

  // ---- Handlers -------------------------------------------------------------------------
  void Form_Load();
  void Form_Unload(int& Cancel);
  void cmdAdd_Click();
  void cmdAddURL_Click();
  // The build run: every entry of the list into one PDF, the follow-up tasks, err.log.
  // While it runs, nothing that edits the project or starts another build is enabled, and a
  // second call returns at once.
  void cmdCreatePDF_Click();
  bool Building() const { return building_; }
  void Command4_Click();
  // Runs at every paint; ends an unattended run.
  void Form_Paint();

  // The project menus.
  void mnuFileNew_Click();
  void mnuFileOpen_Click();
  void mnuFileDelete_Click();
  void mnuFileExit_Click();
  void mnuProjectProperties_Click();
  void mnuSystemOptions_Click();
  void mnuHelpOnline_Click();
  void mnuHelpAbout_Click();

  // Deleting and reordering entries. Button: 1 left, 2 right, 4 middle; positions in twips
  // of the list's client area.
  void cmdDelete_Click();
  void List1_MouseDown(int Button, int Shift, float X, float Y);
  void List1_DragDrop(QWidget* Source, float X, float Y);

  // The option tabs: the fill on every change of the list's selection, and the saves.
  void List1_Click();
  void cmdWSave_Click();
  void cmdESave_Click();
  void cmdPSave_Click();
  void cmdASave_Click();
  void cmdACSave_Click();

  // The follow-up task settings.
  void chkPrint_Click();
  void chkPassword_Click();
  void chkCopy_Click();
  void chkUpload_Click();
  void txtPassword_LostFocus();
  void txtPswd_LostFocus();
  void txtFile_LostFocus();
  void txtRFile_LostFocus();
  void txtBrowse_Change();
  void cmdBrowse_Click();
  // Restores the saved settings into their controls (a step of the load).
  void LoadFollowUpSettings();

  // ---- The file-type rule ---------------------------------------------------------------
  std::string GetFileType(const std::string& strFile) const;
  static bool IsInList(const std::string& strText, const std::vector<std::string>& strList);

  // ---- The password scrambler -----------------------------------------------------------
  std::string EncryptPassword(const std::string& strText, PasswordKey key) const;
  std::string DecryptPassword(const std::string& strText, PasswordKey key) const;
  // The scrambler's settings as the load read them from the configuration file; false
  // when the file could not be read (the reason went to stderr).
  bool ScramblerConfigured() const { return blnScramblerConfigured; }

  // ---- Controls -------------------------------------------------------------------------
  // File list area.
  ListBox* List1 = nullptr;
  QLabel* lblNoFiles = nullptr;
  QPushButton* cmdAdd = nullptr;
  QPushButton* cmdAddURL = nullptr;
  QPushButton* cmdDelete = nullptr;
  QPushButton* cmdCreatePDF = nullptr;
  QPushButton* Command4 = nullptr;
  QProgressBar* pbProgress = nullptr;
  QStatusBar* staMessages = nullptr;

  // Option tabs (tab order: Word, Excel, PowerPoint, Text, Image, Crystal Rpt, Access Rpt,
  // AutoCAD, URL).
  QTabWidget* tabOptions = nullptr;
  QLineEdit* txtWPages = nullptr;
  QLineEdit* txtWPswd = nullptr;
  QLineEdit* txtWWPswd = nullptr;
  QGroupBox* frmWPrintMode = nullptr;
  QRadioButton* optWLandscape = nullptr;
  QRadioButton* optWPortrait = nullptr;
  QPushButton* cmdWSave = nullptr;
  QLineEdit* txtEWName = nullptr;
  QLineEdit* txtEWRange = nullptr;
  QLineEdit* txtEPage = nullptr;
  QLineEdit* txtEPswd = nullptr;
  QLineEdit* txtEWPswd = nullptr;
  QGroupBox* frmEPrintMode = nullptr;
  QRadioButton* optELandscape = nullptr;
  QRadioButton* optEPortrait = nullptr;
  QGroupBox* frmGrid = nullptr;
  QRadioButton* optGridYes = nullptr;
  QRadioButton* optGridNo = nullptr;
  QPushButton* cmdESave = nullptr;
  QLineEdit* txtStartSlide = nullptr;
  QLineEdit* txtEndSlide = nullptr;
  QGroupBox* frmPPrintMode = nullptr;
  QRadioButton* optPLandscape = nullptr;
  QRadioButton* optPPortrait = nullptr;
  QPushButton* cmdPSave = nullptr;
  QLineEdit* txtReportName = nullptr;
  QLineEdit* txtAPswd = nullptr;
  QPushButton* cmdASave = nullptr;
  QLineEdit* txtLayout = nullptr;
  QPushButton* cmdACSave = nullptr;

  // Follow-up task area.
  QLabel* Label5 = nullptr;
  QCheckBox* chkOpen = nullptr;
  QCheckBox* chkRestoreLinks = nullptr;
  QCheckBox* chkPrint = nullptr;
  QLineEdit* txtPrinter = nullptr;
  QCheckBox* chkPassword = nullptr;
  QLineEdit* txtPassword = nullptr;
  QCheckBox* chkCopy = nullptr;
  QPushButton* cmdBrowse = nullptr;
  QLineEdit* txtBrowse = nullptr;
  QLineEdit* txtFile = nullptr;
  QCheckBox* chkUpload = nullptr;
  QLineEdit* txtURL = nullptr;
  QLineEdit* txtRFile = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* txtRemoteHost = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* txtUsername = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* txtPswd = nullptr;

  // The Internet Transfer control handed to the library's upload (Nothing where none is
  // registered).
  plat::ObjectRef Inet1;

  // Menus.
  QMenu* mnuFile = nullptr;
  QAction* mnuFileNew = nullptr;
  QAction* mnuFileOpen = nullptr;
  QAction* mnuFileDelete = nullptr;
  QAction* mnuFileExit = nullptr;
  QMenu* mnuProject = nullptr;
  QAction* mnuProjectProperties = nullptr;
  QMenu* mnuSystem = nullptr;
  QAction* mnuSystemOptions = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* mnuHelpOnline = nullptr;
  QAction* mnuHelpAbout = nullptr;

  // ---- Members --------------------------------------------------------------------------
  // The nine file recordsets, over the current project's rows.
  std::shared_ptr<plat::data::Recordset> rsExcel, rsWord, rsPowerPoint, rsTextFile, rsImageFile,
      rsCrystalRpt, rsAccessRpt, rsAutoCAD, rsURL;
  int32_t lngProjectID = 0;                          // the current project; 0 = none chosen
  bool blnCommandLine = false;                       // the program runs unattended
  std::string strLastFolder;                         // start folder of the add-file dialog
  std::shared_ptr<corvane::_Vornelle> objConverter;  // the library object of every build
  // The load's Acrobat-version test passed: web addresses can be added.
  bool blnAcrobatVersionOK = false;
  int16_t intDragIndex = 0;  // the list row under the pointer when the last drag started

  // ---- Build run and unattended mode ----------------------------------------------------
  // The command line's arguments (unattended mode), as the load cut them.
  std::vector<std::string> strArguments;
  // The Windows System folder (37) and other special folders: the path without a trailing
  // "\", "" when the folder cannot be found.
  static std::string GetSpecialFolder(int32_t lngFolder);
  // True when the system reports an internet connection.
  static bool IsInternetConnected();
  // The command line cut at every "," (no trimming; n commas give n + 1 arguments).
  static std::vector<std::string> SplitCommandLine(const std::string& strCommand);
  // The project ID of the first "projid:" argument; 0 when there is none or it is unusable.
  static int32_t ProjectIdFromArguments(const std::vector<std::string>& arguments);

  // ---- Shared routines of the window's units --------------------------------------------
  // One file table: its name, the label of its failure text, the member recordset.
  struct FileTable {
    const char* table;
    const char* label;
    std::shared_ptr<plat::data::Recordset> frmMain::*recordset;
  };
  // The nine file tables in table order.
  static const std::array<FileTable, 9>& FileTables();

  // How LoadProjectFiles is run.
  enum class ProjectFilesVariant {
    LoadWithoutProject,  // the load, no project: whole tables, failures end the load
    LoadWithProject,     // the load, current project: failures end the load, rows counted
    FileNew,             // File > New: failures passed over, rows not counted
    FileOpen,            // File > Open: failures passed over, rows counted
  };
  // Opens the nine recordsets for the variant; returns false when a failure ended the load
  // (the status text is written). `total` gets the rows counted.
  bool LoadProjectFiles(ProjectFilesVariant variant, int32_t& total);
  // Fills List1 from the nine recordsets by each row's OrderNo, sets the list's scroll width
  // and selects row 0.
  void FillFileList(int32_t total);

  // The recordset of an entry type (the file-type rule's result); null for a type without one.
  std::shared_ptr<plat::data::Recordset> RecordsetOfType(const std::string& strType) const;

  // Gives the project's rows of the nine recordsets the OrderNo of their place in the list,
  // 0 to n - 1, inside the caller's transaction: each list row is matched to the stored row
  // with its text (in its type's table first), and stored rows that no list row shows go
  // after them; a list row that matches no stored row is dropped. When that changes the
  // list's rows, the list is refilled from the new order. The recordsets are left on no
  // particular row.
  void RenumberEntries();
  // The nine file recordsets of the window, in table order.
  using FileRecordsets = std::array<std::shared_ptr<plat::data::Recordset>, 9>;
  FileRecordsets Recordsets() const;
  void SetRecordsets(const FileRecordsets& recordsets);
  // The current project's rows of the nine file tables, read anew into recordsets of their
  // own: all nine, or the failure of the first table that could not be read is raised.
  FileRecordsets ReadStoredEntries() const;
  // Runs one change of the entries in one transaction, on the rows as stored at that moment
  // (read again inside it). When it fails, it is rolled back and the window keeps the
  // recordsets, the list and the selection it had; the failure is left pending.
  bool ChangeStoredEntries(const std::function<void()>& change);
  // The window takes `stored` as its nine recordsets and shows their entries (ShowEntries).
  void ShowStoredEntries(const FileRecordsets& stored);
  // Fills the list again from the database, keeping the selected index where it still
  // exists: all the project's entries, in their order. When they cannot be read, the window
  // keeps its recordsets and list, and false is returned with the failure pending.
  bool ReloadFileList();

  // The status bar's one text.
  void SetStatusText(const std::string& text);
  std::string StatusText() const;
  // While a statement waits for the project database that another program holds: the
  // waiting text and the hourglass, the window painted; put back when the wait is over.
  void ShowDatabaseWait();
  void EndDatabaseWait();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateControls();
  void CreateFileListArea(QWidget* client);
  void CreateOptionTabs(QWidget* client);
  void CreateFollowUpArea(QWidget* client);
  void CreateMenus();
  void ConnectFileList();
  void ConnectMenus();
  int ShowDialog(QDialog& dialog);
  // After a project delete that could not be stored: the window shows the project again as
  // the database holds it.
  void RestoreProjectAfterFailedDelete();
  void ConnectOptionTabs();
  void ConnectFollowUpArea();

  void LoadSteps();
  void EndLoadEarly();
  void CreateLibraryObject();
  void ReadOptions();
  void ChooseCurrentProject();
  void CreateFileRecordsets();
  void LoadScramblerSettings();
  void CloseDatabase();

  // Whether the file chosen can be added; the user is told why not.
  static bool Addable(const std::string& strFile);
  bool AddEntry(plat::data::Recordset& R, const std::string& T, const std::string& strDuplicate,
                const std::function<void(plat::data::Recordset&)>& further);
  void AddClosingStep();

  // Passwords can be scrambled or stored as the encrypt option says: false when they are to
  // be scrambled and the scrambler has no settings.
  bool PasswordsUsable() const;
  // Tells the user, once per run, that passwords are neither stored nor shown.
  void TellPasswordsUnusable();
  // A password column or setting as a box shows it, and the stored form of a box's text.
  std::string ShownPassword(const std::string& stored, PasswordKey key) const;
  std::string StoredPassword(const std::string& typed, PasswordKey key) const;
  void SaveTab(plat::data::Recordset* rs, QPushButton* save,
               const std::function<void(plat::data::Recordset&)>& write);
  // Writes a password column from its box, unless passwords cannot be stored: then the
  // column keeps what it holds.
  using PasswordColumnWriter =
      std::function<void(const char* column, const QLineEdit* box, PasswordKey key)>;
  // SaveTab for a tab with password boxes: `write` stores each through the writer it is
  // given; the user is told once when a typed password could not be stored.
  void SaveTabWithPasswords(
      plat::data::Recordset* rs, QPushButton* save,
      const std::function<void(plat::data::Recordset&, const PasswordColumnWriter&)>& write);
  // Writes a per-user setting; one the load could not read is written only with a value
  // other than the default its control showed.
  void WriteSetting(const char* key, const std::string& value);
  // Says that the saved settings could not be read (the status bar, or err.log unattended).
  void TellSettingsUnread();
  // Rewrites the stored follow-up passwords (the PDF's open password, the upload's) in the
  // form the encrypt option now asks for; `wasScrambled` is the option's earlier value.
  void ConvertStoredFollowUpPasswords(bool wasScrambled);
  void WriteCheckSetting(QCheckBox* box, const char* key);
  void ApplyFollowUpVisibility(QCheckBox* box);
  // A change to the list that could not be stored, its failure pending: the list shows
  // again what the database holds, and the user is told why; when even the read is refused,
  // the list stays as it was and the message says so. `action`: "deleted", "moved".
  void ReportEntryFailure(const std::string& action);
  // The window after the project's entries were counted: with any, Create PDF, the option
  // tabs, the count and the filled list; with none, the first two hidden and the count's
  // label showing `noEntries`.
  void ShowEntries(int32_t total, const QString& noEntries);

  bool dragging_ = false;  // a right-button drag over the list is under way
  // The wait for the project database shown: its end, and what it put aside.
  QTimer* waitOver_ = nullptr;
  bool waitShown_ = false;
  bool inDatabaseWait_ = false;
  std::string statusBeforeWait_;
  int pointerBeforeWait_ = 0;
  std::function<void(int32_t)> previousWaitHook_;
  // The saved settings could not be read at the load: why ("Error n : description"), and
  // each setting not read with the value its control showed in its place.
  std::string settingsUnreadWhy_;
  std::map<std::string, std::string> unreadSettings_;
  bool passwordsUnusableTold_ = false;
  bool checkingRequired_ = false;  // a required-field warning is open

  // The build run's steps (frm_main_build.cpp) and the unattended keyword step
  // (frm_main_cmdline.cpp).
  struct BuildRun;
  std::unique_ptr<plat::FileLock> TakeBuildLock();
  // Reads the project's entries for the build and shows them in the list; false (the run
  // counted, shown and logged as failed) when they cannot be read.
  bool ShowStoredEntriesForBuild(BuildRun& run);
  void ConvertEntry(BuildRun& run, int32_t position);
  bool MergeOutput(BuildRun& run);
  void RunFollowUpTasks(BuildRun& run);
  std::shared_ptr<plat::data::Recordset> SelectEntry(int32_t position, const std::string& type);
  void ApplyCommandLineKeywords();
  // Disables (or enables again) everything that edits the project or starts a build.
  void HoldEditsDuringBuild(bool hold);
  // Unattended mode: what a message box would have said goes to err.log instead; the lines
  // wait here until the build's log is open or the run ends.
  void LogUnattended(const std::string& line);
  // Writes the waiting lines to err.log (after a date line when this run wrote none yet).
  void FlushUnattendedLog();
  // Ends an unattended run: the waiting lines, the database, the program's end.
  void EndUnattendedRun();
  class UnattendedUi;
  void InstallUnattendedUi();
  void RemoveUnattendedUi();

  Startup startup_;
  ScramblerSettings scrambler_;
  bool blnScramblerConfigured = false;
  bool unloaded_ = false;

  bool building_ = false;         // a build is under way
  bool stopBuild_ = false;        // the build stops before its next entry
  bool closeAfterBuild_ = false;  // the window closes when the build has ended
  std::vector<std::pair<QObject*, bool>> heldDuringBuild_;  // with their enabled state
  BuildRun* run_ = nullptr;                                 // the build under way
  std::shared_ptr<UnattendedUi> unattendedUi_;
  std::vector<std::string> unattendedLog_;  // lines waiting for err.log
  bool errLogWritten_ = false;              // this run has written err.log
  bool unattendedFailed_ = false;           // something an unattended run needed failed
  bool buildStarted_ = false;               // the load got as far as the build
  bool runEnded_ = false;                   // the unattended run has ended
};

// err.log of the program folder `appPath` opened for a run's lines, its first line written:
// appended to, or (`overwrite`) replaced by a new log whole, so that a program killed at any
// moment leaves the old log or the new one with its first line.
std::unique_ptr<plat::TextFile> OpenErrLog(const std::string& appPath, bool overwrite,
                                           const std::string& firstLine);

// Lets a password box take letters, digits and Backspace only from the keyboard.
void InstallPasswordKeyFilter(QLineEdit* box);

// The main window's caption for a project.
std::string ProjectCaption(const std::string& name, int32_t id);

// The caption for the current row of rsProjects.
std::string CurrentProjectCaption();

// A recordset as every recordset of the program is set up: static, client-side, optimistic,
// on the program's connection; not opened.
std::shared_ptr<plat::data::Recordset> NewRecordset();

// Runs `change` in one transaction of the project database: committed when it succeeds;
// when it or the commit fails, rolled back and false, the failure left pending.
bool ChangeInTransaction(const std::function<void()>& change);

// True when the projects table of the open database holds a project with this ID.
bool ProjectExists(int32_t id);

}  // namespace flvx
