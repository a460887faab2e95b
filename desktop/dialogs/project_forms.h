// The project dialogs of the program: new project, project properties, project list,
// options and the about box. Each is a modal Qt dialog that answers the main window only
// through the program-wide state (the projects recordset, the selection flag, the option
// values); the properties dialog also sets the main window's caption.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "data/recordset.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace flvx {

// A dialog whose Form_Unload runs once, at its first close however that happens (a
// button, the close box, Escape).
class UnloadingDialog : public QDialog {
 public:
  virtual void Form_Unload() {}

 protected:
  using QDialog::QDialog;
  void done(int result) override {
    if (!unloaded_) {
      unloaded_ = true;
      Form_Unload();
    }
    QDialog::done(result);
  }

 private:
  bool unloaded_ = false;
};

// The layout shared by the new-project and the project-properties dialogs.
class ProjectForm : public UnloadingDialog {
 public:
  QLabel* lblLastUpdated = nullptr;
  QLineEdit* txtName = nullptr;
  QPlainTextEdit* txtDescription = nullptr;
  QLineEdit* txtOwner = nullptr;
  QPushButton* cmdSave = nullptr;
  QPushButton* cmdCancel = nullptr;

  void txtName_LostFocus();

 protected:
  explicit ProjectForm(QWidget* parent);
  // Writes the boxes into the current row of rsProjects with a new time stamp and stores
  // it; a failure shows the "Error" box, drops the row's pending changes and returns false.
  bool SaveRow();

 private:
  bool checkingName_ = false;
  bool nameWarned_ = false;  // the blank name was just warned about
};

// frmNew: adds a project row the moment it opens; closing, however it happens, leaves
// rsProjects on that row, named "Project ID n" while it still holds the placeholder.
class frmNew : public ProjectForm {
 public:
  static constexpr char kPlaceholder[] = "Enter a Unique Project Name Here";

  explicit frmNew(QWidget* parent = nullptr);
  void Form_Load();
  void cmdSave_Click();
  void cmdCancel_Click();
  void Form_Unload() override;
  // The row could not be added: the dialog has told the user and must not be shown.
  bool Failed() const { return !rowAdded_; }

 private:
  bool rowAdded_ = false;
};

// frmProject: edits the current project's row; a save also sets the main window's caption.
class frmProject : public ProjectForm {
 public:
  explicit frmProject(QWidget* mainWindow, QWidget* parent = nullptr);
  void Form_Load();
  void cmdSave_Click();
  void cmdCancel_Click();

 private:
  QWidget* mainWindow_;
};

// frmPList: lists every project; Open leaves rsProjects on the chosen row and sets
// blnProjectSelected, any other close puts rsProjects back where it stood.
class frmPList : public UnloadingDialog {
 public:
  explicit frmPList(QWidget* parent = nullptr);
  QLabel* Label1 = nullptr;
  QTreeWidget* lvwProjects = nullptr;
  QPushButton* cmdOpen = nullptr;
  QPushButton* cmdCancel = nullptr;

  void Form_Load();
  void lvwProjects_ColumnClick(int position);  // 1-based
  void cmdOpen_Click();
  void cmdCancel_Click();
  void Form_Unload() override;
  // The list's sort: key 0-4, order 0 ascending, 1 descending.
  int SortKey() const { return sortKey_; }
  int SortOrder() const { return sortOrder_; }

 private:
  void Sort();

  plat::Variant varBookmark;
  uint8_t bytSortOrder = 0;
  int sortKey_ = 0;
  int sortOrder_ = 0;
};

// frmOptions: the program-wide options of the first options row; closing reloads the
// program-wide values from the dialog's row.
class frmOptions : public UnloadingDialog {
 public:
  explicit frmOptions(QWidget* parent = nullptr);
  QLineEdit* txtExtentions = nullptr;
  QLineEdit* txtPDFfile = nullptr;
  QCheckBox* chkOverwrite = nullptr;
  QCheckBox* chkConvertUNC = nullptr;
  QCheckBox* chkEncrypt = nullptr;
  QPushButton* cmdSave = nullptr;
  QPushButton* cmdCancel = nullptr;

  void Form_Load();
  void cmdSave_Click();
  void cmdCancel_Click();
  void Form_Unload() override;

 private:
  std::shared_ptr<plat::data::Recordset> rsOptionsDlg;
  bool blnExtChanged = false;
  // Why the options could not be read when the dialog opened ("number : description").
  std::string unread_;
};

// frmAbout: the version, the about text and the two links.
class frmAbout : public QDialog {
 public:
  explicit frmAbout(QWidget* parent = nullptr);
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;  // "Send email"
  QLabel* Label2 = nullptr;  // the web site
  QPlainTextEdit* Text1 = nullptr;
  QLabel* Label3 = nullptr;  // status line
  QPushButton* Command1 = nullptr;

  void Form_Load();
  void Label1_Click();
  void Label2_Click();
  void Command1_Click();

  // The publisher's addresses (settings of the build).
  static const char* SupportEmail();
  static const char* WebPage();
  static const char* WebSiteName();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenLink(const std::string& status, const std::string& argument);
  void SetLinkColour(QLabel* label, bool hover);
};

// The help text's file name beside the program.
inline constexpr char kHelpFile[] = "help.txt";

}  // namespace flvx
