/*
 * Builds and runs a modal chooser for a file or a folder that works in platform paths and touches
 * the host's file system only through plat::ResolvePath. Text from the user, the caller or a list
 * entry is first normalized, then resolved and tested on disk, and only then becomes the folder
 * shown or the path chosen. SetFolder is the one place that changes the folder shown, and it
 * refills the list through Fill. The override of accept is the one place that sets the result, and
 * double-clicked files go through it too. The constructor makes every widget before its first
 * SetFolder, which writes to several of them.
 */
#include "platform_file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "toolkit.h"
#include "win/files.h"
#include "win/path.h"
#include "win/root.h"
#include "win/ui.h"

namespace flvx {

namespace {

namespace fs = std::filesystem;

// Set on folder entries only; a file entry has no value under this role, which toBool reads as
// false.
constexpr int kFolderRole = Qt::UserRole;         // the entry is a folder
constexpr int kDriveRootRole = Qt::UserRole + 1;  // a drive's root, "C:\"

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Splits at either separator and resolves "." and ".." on the way: "\a\.\b\..\c" gives a, c. The
// "\" appended to the text flushes the last name. A ".." with no name before it is dropped, which
// keeps a path from climbing above its root.
std::vector<std::string> Names(const std::string& text) {
  std::vector<std::string> names;
  std::string name;
  for (char c : text + "\\") {
    if (!IsSeparator(c)) {
      name += c;
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    name.clear();
  }
  return names;
}

// Puts "\" before each name from index `from` on; gives "" when there is none, which the caller
// uses to recognize a drive's root.
std::string Joined(const std::vector<std::string>& names, size_t from) {
  std::string out;
  for (size_t i = from; i < names.size(); ++i)
    out += "\\" + names[i];
  return out;
}

// A name inside a folder: "C:\" and "a.doc" give "C:\a.doc".
std::string Join(const std::string& folder, const std::string& name) {
  // At a drive's root the join makes a doubled "\", which normalizing removes as an empty name. A
  // relative name with ".." is resolved against the folder here as well.
  return NormalizedPlatformPath(folder + "\\" + name);
}

// At a drive's root or a share the ".." has nothing to remove, so the folder comes back unchanged.
std::string Parent(const std::string& folder) {
  return NormalizedPlatformPath(folder + "\\..");
}

// A path the user typed or a host path handed in: its platform path, "" when it has none.
std::string PlatformPathOf(const std::string& text, const std::string& folder) {
  // The order matters: a drive or UNC form is tried first, so "//host/share" counts as a network
  // path and not as a host path starting with "/".
  std::string path = NormalizedPlatformPath(text);
  if (!path.empty()) return path;
  if (!text.empty() && text.front() == '/') {
    std::optional<std::string> name = plat::PlatformName(fs::path(text));
    return name ? NormalizedPlatformPath(*name) : std::string();
  }
  // A plain name needs a folder to be relative to; SetFolder passes none, so there a bare name is
  // refused.
  return folder.empty() ? std::string() : Join(folder, text);
}

bool LessNoCase(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

}  // namespace

std::vector<FileDialogFilter> FileDialogFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  std::vector<FileDialogFilter> filters;
  // Walks the pieces in pairs, and a last piece without a partner is ignored: "Text|*.txt;*.log|"
  // splits into three pieces and gives one filter with two patterns.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    FileDialogFilter f;
    f.description = parts[i];
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!pattern.trimmed().isEmpty()) f.patterns << pattern.trimmed();
    // A pair that is empty on both sides, as extra "|" at the end produce, makes no entry; a
    // description without patterns matches every name.
    if (f.description.isEmpty() && f.patterns.isEmpty()) continue;
    if (f.patterns.isEmpty()) f.patterns << QStringLiteral("*.*");
    filters.push_back(std::move(f));
  }
  return filters;
}

std::string NormalizedPlatformPath(const std::string& path) {
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    std::string head(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    head += ":";
    // "c:/a//b\..\d\" leaves the names a and d and becomes "C:\a\d". Both "C:" and "C:\" leave no
    // names and become "C:\", the only form that ends in "\".
    const std::string rest = Joined(Names(path.substr(2)), 0);
    return head + (rest.empty() ? "\\" : rest);
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\host\share: the two first names; ".." never climbs above the share.
    std::vector<std::string> all;
    std::string name;
    for (char c : path.substr(2) + "\\") {
      if (!IsSeparator(c)) {
        name += c;
      } else {
        if (!name.empty()) all.push_back(name);
        name.clear();
      }
    }
    // Host and share must both be present and be real names, because they form the root that ".."
    // cannot remove.
    if (all.size() < 2 || all[0] == "." || all[0] == ".." || all[1] == "." || all[1] == "..")
      return {};
    // Only the names after the share go through Names, so "\\h\s\..\x" becomes "\\h\s\x".
    std::string rest;
    for (size_t i = 2; i < all.size(); ++i)
      rest += "\\" + all[i];
    return "\\\\" + all[0] + "\\" + all[1] + Joined(Names(rest), 0);
  }
  return {};
}

PlatformFileDialog::PlatformFileDialog(QWidget* parent, const QString& title,
                                       std::vector<FileDialogFilter> filters,
                                       const std::string& initialFolder, Mode mode)
    : QDialog(parent), mode_(mode), filters_(std::move(filters)) {
  const bool folders = mode_ == Mode::kChooseFolder;
  setWindowTitle(title);
  setObjectName(QStringLiteral("PlatformFileDialog"));

  lookIn = new QLineEdit(this);
  lookIn->setObjectName(QStringLiteral("lookIn"));
  up = new QToolButton(this);
  up->setObjectName(QStringLiteral("up"));
  up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up->setToolTip(tr("Up One Level"));

  drives = new QListWidget(this);
  drives->setObjectName(QStringLiteral("drives"));
  drives->setFixedWidth(180);
  const std::optional<plat::HostDrive> hostDrive = plat::HostDriveSetting();
  for (char letter : plat::DriveLetters()) {
    const std::string drive = std::string(1, letter) + ":";
    std::string text = drive;
    // A network name takes precedence over the host folder in the label; the letter alone is shown
    // when the drive has neither.
    const std::string unc = plat::RootSetting("network drives", drive);
    if (!unc.empty()) {
      text += " (" + unc + ")";
    } else if (hostDrive && hostDrive->letter == letter) {
      text += " (" + hostDrive->folder.string() + ")";
    }
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DriveHDIcon),
                                     QString::fromStdString(text), drives);
    item->setData(kDriveRootRole, QString::fromStdString(drive + "\\"));
    item->setToolTip(item->text());
  }

  files = new QListWidget(this);
  files->setObjectName(QStringLiteral("files"));
  FitRowsToFont(drives);
  FitRowsToFont(files);

  fileName = new QLineEdit(this);
  fileName->setObjectName(QStringLiteral("fileName"));
  fileType = new QComboBox(this);
  fileType->setObjectName(QStringLiteral("fileType"));
  // The rows are added in the order of filters_, so that Fill can use the current row as an index
  // into it.
  for (const FileDialogFilter& f : filters_)
    fileType->addItem(f.description);

  auto* buttons = new QDialogButtonBox(
      (folders ? QDialogButtonBox::Ok : QDialogButtonBox::Open) | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &PlatformFileDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PlatformFileDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Look in:"), this));
  top->addWidget(lookIn, 1);
  top->addWidget(up);
  auto* middle = new QHBoxLayout;
  middle->addWidget(drives);
  middle->addWidget(files, 1);
  auto* bottom = new QGridLayout;
  bottom->addWidget(new QLabel(folders ? tr("Folder:") : tr("File name:"), this), 0, 0);
  bottom->addWidget(fileName, 0, 1);
  // In folder mode the type box is hidden but still exists, since Fill reads it in both modes.
  // `status` is created only here and stays null when a file is being opened.
  if (folders) {
    fileType->setVisible(false);
    status = new CutLabel(this);
    status->setObjectName(QStringLiteral("statusText"));
    bottom->addWidget(status, 1, 0, 1, 2);
  } else {
    bottom->addWidget(new QLabel(tr("Files of type:"), this), 1, 0);
    bottom->addWidget(fileType, 1, 1);
  }
  bottom->addWidget(buttons, 0, 2, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);
  resize(600, 380);

  connect(drives, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (!SetFolder(item->data(kDriveRootRole).toString().toStdString())) QApplication::beep();
  });
  connect(drives, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (!SetFolder(item->data(kDriveRootRole).toString().toStdString())) QApplication::beep();
  });
  // A refused text is replaced by the folder still shown, so that the box and the list keep
  // agreeing.
  connect(lookIn, &QLineEdit::returnPressed, this, [this] {
    if (!SetFolder(lookIn->text().trimmed().toStdString())) {
      QApplication::beep();
      lookIn->setText(QString::fromStdString(folder_));
    }
  });
  connect(up, &QToolButton::clicked, this, [this] { SetFolder(Parent(folder_)); });
  connect(files, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OnActivated(item); });
  // The item is null when no entry is current. Pointing at a folder leaves the file name box
  // alone, so a name already typed survives.
  connect(files, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (mode_ == Mode::kChooseFolder) {
      if (onFolderPointed) onFolderPointed(PointedFolder());
      return;
    }
    if (item != nullptr && !item->data(kFolderRole).toBool()) fileName->setText(item->text());
  });
  // Connected after the types were added: the first added row becomes current, and a Fill at that
  // moment would run before there is a folder.
  connect(fileType, &QComboBox::currentIndexChanged, this, [this] { Fill(); });

  // The folder asked for; else drive C:, else the first drive there is.
  if (!SetFolder(initialFolder) && !SetFolder("C:\\")) {
    for (char letter : plat::DriveLetters())
      if (SetFolder(std::string(1, letter) + ":\\")) break;
  }
  fileName->setFocus();
}

// All tests come before the first assignment, so a refusal leaves the dialog as it was. folder_
// must be set before Fill, which lists it. During construction onFolderPointed is still empty, so
// the caller is not told of the starting folder and has to ask Folder for it.
bool PlatformFileDialog::SetFolder(const std::string& folder) {
  const std::string path = PlatformPathOf(folder, {});
  if (path.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(plat::ResolvePath(path), ec)) return false;
  folder_ = path;
  lookIn->setText(QString::fromStdString(folder_));
  {
    const QSignalBlocker quiet(drives);
    drives->clearSelection();
    for (int row = 0; row < drives->count(); ++row) {
      const QString root = drives->item(row)->data(kDriveRootRole).toString();
      // Compares the drive part only, "C:" of "C:\"; a UNC folder matches no row and leaves the
      // sidebar without a selection.
      if (QString::fromStdString(folder_).startsWith(root.left(2), Qt::CaseInsensitive))
        drives->setCurrentRow(row);
    }
  }
  Fill();
  if (mode_ == Mode::kChooseFolder && onFolderPointed) onFolderPointed(folder_);
  return true;
}

std::string PlatformFileDialog::PointedFolder() const {
  // The current entry counts only while it is also selected, as a list can keep a current row that
  // is not highlighted.
  const QListWidgetItem* item = files->currentItem();
  if (item != nullptr && item->isSelected() && item->data(kFolderRole).toBool())
    return Join(folder_, item->text().toStdString());
  return folder_;
}

void PlatformFileDialog::Fill() {
  // Clearing and refilling would otherwise report changes of the current entry, which write to the
  // file name box or call onFolderPointed.
  const QSignalBlocker quiet(files);
  files->clear();
  QStringList patterns;
  const int type = fileType->currentIndex();
  if (type >= 0 && type < static_cast<int>(filters_.size())) patterns = filters_[type].patterns;
  if (patterns.isEmpty()) patterns << QStringLiteral("*.*");

  QStringList folders;
  QStringList names;
  std::error_code ec;
  // The error code forms are used so that an unreadable folder gives an empty list instead of an
  // exception; an error midway ends the listing with the entries found so far.
  for (fs::directory_iterator it(plat::ResolvePath(folder_), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;  // hidden, as the platform keeps them
    // Kept apart from `ec`, which controls the loop: an entry whose type cannot be read is left
    // out and the listing goes on.
    std::error_code typeError;
    if (it->is_directory(typeError)) {
      folders << QString::fromStdString(name);
    } else if (mode_ == Mode::kOpenFile && it->is_regular_file(typeError)) {
      for (const QString& pattern : patterns) {
        if (plat::MatchesPattern(name, pattern.toStdString())) {
          names << QString::fromStdString(name);
          // One match is enough; going on would list a name twice when two patterns of the type
          // fit it.
          break;
        }
      }
    }
  }
  // The directory iterator promises no order, so both groups are sorted, ignoring case.
  std::sort(folders.begin(), folders.end(), LessNoCase);
  std::sort(names.begin(), names.end(), LessNoCase);
  for (const QString& name : folders) {
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), name, files);
    item->setData(kFolderRole, true);
  }
  for (const QString& name : names)
    new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), name, files);
}

void PlatformFileDialog::OnActivated(QListWidgetItem* item) {
  if (item == nullptr) return;
  if (item->data(kFolderRole).toBool()) {
    // The path is built before SetFolder starts, because refilling the list deletes `item`; it
    // must not be used after this call.
    SetFolder(Join(folder_, item->text().toStdString()));
    return;
  }
  // The name goes through the file name box so that accept applies the same tests as to a typed
  // name.
  fileName->setText(item->text());
  accept();
}

void PlatformFileDialog::accept() {
  const std::string typed = fileName->text().trimmed().toStdString();
  if (mode_ == Mode::kChooseFolder) {
    // A folder typed must exist; nothing typed takes the folder pointed at.
    const std::string path = typed.empty() ? PointedFolder() : PlatformPathOf(typed, folder_);
    std::error_code ec;
    if (!path.empty() && fs::is_directory(plat::ResolvePath(path), ec)) {
      // The result is stored before the dialog closes, and only after the folder has been found on
      // disk.
      selected_ = path;
      QDialog::accept();
      return;
    }
    plat::MsgBox(typed + "\r\nFolder not found.\r\nCheck the folder name and try again.",
                 plat::kExclamation | plat::kOkOnly, windowTitle().toStdString());
    return;
  }
  // With nothing typed, Open enters the current folder entry; with no such entry the dialog simply
  // stays open.
  if (typed.empty()) {
    QListWidgetItem* item = files->currentItem();
    if (item != nullptr && item->data(kFolderRole).toBool()) OnActivated(item);
    return;
  }
  const std::string path = PlatformPathOf(typed, folder_);
  std::error_code ec;
  const fs::path host = path.empty() ? fs::path() : plat::ResolvePath(path);
  if (!path.empty() && fs::is_directory(host, ec)) {
    SetFolder(path);
    // Emptied because the name has been used up; left in place, it would be looked up again inside
    // the new folder at the next Open.
    fileName->clear();
    return;
  }
  if (!path.empty() && fs::is_regular_file(host, ec)) {
    selected_ = path;
    QDialog::accept();
    return;
  }
  // Reached for an unusable path as well as for a missing file; the dialog stays open with the
  // typed text kept for correction.
  plat::MsgBox(typed + "\r\nFile not found.\r\nCheck the file name and try again.",
               plat::kExclamation | plat::kOkOnly, windowTitle().toStdString());
}

}  // namespace flvx
