// Message and input boxes, the file-open and folder dialogs and the beep go through one
// hook object. The desktop program installs its toolkit's; tests install a RecordingUi
// (testing.h); without one a headless default answers with the default button (OK for an
// input box, cancel for the dialogs) and writes what was shown to stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// MsgBox style bits.
enum MsgBoxStyle : int32_t {
  kOkOnly = 0,
  kOkCancel = 1,
  kAbortRetryIgnore = 2,
  kYesNoCancel = 3,
  kYesNo = 4,
  kRetryCancel = 5,
  kCritical = 16,
  kQuestion = 32,
  kExclamation = 48,
  kInformation = 64,
  kDefaultButton1 = 0,
  kDefaultButton2 = 256,
  kDefaultButton3 = 512,
  kDefaultButton4 = 768,
  kApplicationModal = 0,
  kSystemModal = 4096,
};

// MsgBox answers (button ids).
enum MsgBoxResult : int32_t {
  kOk = 1,
  kCancel = 2,
  kAbort = 3,
  kRetry = 4,
  kIgnore = 5,
  kYes = 6,
  kNo = 7,
};

// The buttons of a style in their order, and the one the default-button bits choose (the
// first when the bits name a button the box does not have).
std::vector<int32_t> MsgBoxButtons(int32_t style);
int32_t MsgBoxDefaultButton(int32_t style);

struct FileDialogRequest {
  std::string filter;  // pairs "description|pattern|..." as the caller gives them
  std::string title;
  std::string initialFolder;
};

class Ui {
 public:
  virtual ~Ui() = default;
  // Returns the button id.
  virtual int32_t MessageBox(const std::string& prompt, int32_t style,
                             const std::string& title) = 0;
  // The text entered, "" on cancel.
  virtual std::string InputBox(const std::string& prompt, const std::string& title,
                               const std::string& defaultText) = 0;
  // The chosen path, "" on cancel.
  virtual std::string OpenFileDialog(const FileDialogRequest& request) = 0;
  // The chosen folder, "" on cancel.
  virtual std::string FolderDialog(const std::string& title, const std::string& startFolder) = 0;
  virtual void Beep() = 0;
};

class HeadlessUi : public Ui {
 public:
  int32_t MessageBox(const std::string& prompt, int32_t style, const std::string& title) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::string OpenFileDialog(const FileDialogRequest& request) override;
  std::string FolderDialog(const std::string& title, const std::string& startFolder) override;
  void Beep() override;
};

// Installs the hooks for this process (nullptr: the headless default). The caller keeps
// the object alive.
void SetUi(Ui* ui);
Ui& CurrentUi();

// The title of boxes shown without one: the program's title (default: the name of the
// running program).
void SetAppTitle(std::string title);
std::string AppTitle();

int32_t MsgBox(std::string_view prompt, int32_t style = kOkOnly, std::string_view title = {});
std::string InputBox(std::string_view prompt, std::string_view title = {},
                     std::string_view defaultText = {});
std::string GetOpenFileName(std::string_view filter, std::string_view title,
                            std::string_view initialFolder);
std::string BrowseForFolder(std::string_view title, std::string_view startFolder = {});
void Beep();

}  // namespace plat
