// A main window on a test database in its own platform root, with scripted boxes and
// dialogs and the virtual clock.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QPoint>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frm_main.h"
#include "win/clock.h"
#include "win/testing.h"

class QLineEdit;

namespace flvx::testing {

// Another program holding a registry hive ("HKCU", "HKLM") of the test's root locked past
// the lock's bound, which is shortened while this lives; Release lets go. The hive counts as
// changed, so that the next read of this process needs the lock.
class HeldHive {
 public:
  explicit HeldHive(const std::string& hive);
  ~HeldHive();
  HeldHive(const HeldHive&) = delete;
  HeldHive& operator=(const HeldHive&) = delete;
  void Release();

 private:
  int fd_ = -1;
  std::chrono::milliseconds savedBound_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // The program folder of the window under test.
  static constexpr char kAppFolder[] = "C:\\Program Files\\Folivex";

  MainWindowTest();
  ~MainWindowTest() override;

  std::filesystem::path AppHost() const;
  std::filesystem::path DatabaseHost() const;

  // Makes flvx.mdb in the program folder from the schema; `editSchema` may change its text
  // first (drop a table, say).
  void MakeDatabase(const std::function<std::string(std::string)>& editSchema = {});
  // Runs statements on the test database, separated by ";".
  void Sql(const std::string& statements);
  // One value of a query's first row, as text ("NULL" for no value, "" for no row).
  std::string Query(const std::string& select);
  // Rows of a query, each row's columns joined by "|".
  std::vector<std::string> Rows(const std::string& select);

  // Creates the window and runs its load.
  frmMain& Load(const std::string& commandLine = "");

  // Registers the library in the root with the Acrobat version given ("" for none).
  void RegisterLibrary(const std::string& acrobatVersion);

  // The file dialog's next answer: `path`, a file made there (with its folders) unless it
  // exists, as a file the user chooses always does.
  void ChooseFile(const std::string& path);

  // The texts of List1's rows.
  std::vector<std::string> ListRows() const;

  // Shows the loaded window and makes it the active window, so that it takes mouse, keys
  // and the focus as on a desktop.
  void ShowWindow();
  // The middle of list row `row` in the list's client area (pixels).
  QPoint RowPoint(int row) const;
  // Clicks list row `row` with the left button, as a user selects an entry.
  void ClickRow(int row);
  // Replaces a box's text by typing, as a user does: all of it selected, Backspace, then the
  // text as keystrokes (also characters that have no key of their own).
  static void ReplaceText(QLineEdit* box, const QString& text);
  // The message boxes shown so far, each as "title: prompt".
  std::vector<std::string> Messages() const;
  // A text as the scrambler of the shipped flvx.conf stores it under `key`.
  static std::string Scrambled(const std::string& text, PasswordKey key);
  // The current project's entries as stored: the paths of every file table's rows of
  // project `id`, ordered by OrderNo, each as "OrderNo:Path".
  std::vector<std::string> StoredEntries(int id = 1);

  plat::ScopedTestRoot root;
  plat::RecordingUi ui;
  plat::VirtualClock clock;
  plat::ScopedClock scopedClock{clock};
  std::unique_ptr<frmMain> window;
  bool programEnded = false;
  int exitStatus = -1;  // the status the program ended with
  std::function<std::shared_ptr<plat::data::Connection>()> createConnection;
  // Drives each dialog the window shows (instead of a modal loop); returns its result.
  std::function<int(QDialog&)> showDialog;
};

}  // namespace flvx::testing
