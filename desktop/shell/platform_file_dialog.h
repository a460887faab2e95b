// The file-open dialog of the program on the platform's own drives: a sidebar of drive
// letters, the folders and files of the folder shown, a file name box and the file types.
// It shows and gives platform paths ("C:\Reports\a.doc", "Y:\out\b.xls", "Z:\home\ann\c.txt"):
// a file on a mapped network drive keeps its drive letter, so the caller decides whether to
// store it under its network name. A name may also be typed, with or without a folder.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace flvx {
class CutLabel;
}

namespace flvx {

// One entry of the dialog's file types: the description as given and the patterns it
// matches ("*.doc"; "*.*" matches every name).
struct FileDialogFilter {
  QString description;
  QStringList patterns;
};

// The file types of a filter text of pairs "description|patterns|..." (patterns separated by
// ";"). A description is shown exactly as given.
std::vector<FileDialogFilter> FileDialogFilters(const std::string& filter);

// A platform path in its plain form: "\" between names, the drive letter upper case, "." and
// empty names dropped, ".." taking one name off (never past the drive or the share), no "\"
// at the end except at a drive's root ("C:\"). "" for a text that is no drive or UNC path.
std::string NormalizedPlatformPath(const std::string& path);

class PlatformFileDialog : public QDialog {
 public:
  // What the dialog chooses: an existing file, or a folder (the folders only are listed, and
  // OK takes the folder selected, the one typed or else the one shown).
  enum class Mode { kOpenFile, kChooseFolder };

  PlatformFileDialog(QWidget* parent, const QString& title, std::vector<FileDialogFilter> filters,
                     const std::string& initialFolder, Mode mode = Mode::kOpenFile);

  // The folder shown (a normalized platform path).
  const std::string& Folder() const { return folder_; }
  // Shows a folder: a drive or UNC path, or a host path, which goes by its name on the host
  // drive. False, changing nothing, when the text names no folder.
  bool SetFolder(const std::string& folder);
  // The file (or folder) chosen: its platform path ("" before).
  const std::string& SelectedPath() const { return selected_; }
  // The folder the user points at in folder mode: the one shown, or the folder entry
  // selected in it.
  std::string PointedFolder() const;

  // Open: the name in the file name box (or the selected entry): a folder is shown, an
  // existing file is chosen and the dialog closes, anything else is refused with a message.
  void accept() override;

  QListWidget* drives = nullptr;  // "C:", "Y: (\\host\share)", ...
  QLineEdit* lookIn = nullptr;    // the folder shown; a folder typed there is shown
  QToolButton* up = nullptr;      // one folder up
  QListWidget* files = nullptr;   // folders first, then the files of the chosen type
  QLineEdit* fileName = nullptr;
  QComboBox* fileType = nullptr;
  // Folder mode: a line under the lists for the caller's text, cut to the dialog's width
  // (the whole text its tooltip).
  CutLabel* status = nullptr;
  // Folder mode: called with the platform path of each folder pointed at.
  std::function<void(const std::string&)> onFolderPointed;

 private:
  Mode mode_;
  void Fill();
  void OnActivated(QListWidgetItem* item);

  std::vector<FileDialogFilter> filters_;
  std::string folder_;
  std::string selected_;
};

}  // namespace flvx
