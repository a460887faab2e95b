/*
 * Free functions turn a caller's string views into owned strings and pass them to the Ui object
 * that CurrentUi picks: the installed one, or a built-in headless one. Message and input boxes
 * without a title first get one from AppTitle. The installed pointer and the program title are
 * process-wide state, the first held in an atomic and the second guarded by a mutex. The headless
 * object never waits for a user: it logs to stderr and answers at once.
 */
#include "win/ui.h"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>

namespace plat {

std::vector<int32_t> MsgBoxButtons(int32_t style) {
  switch (style & 0xF) {
    case kOkCancel:
      return {kOk, kCancel};
    case kAbortRetryIgnore:
      return {kAbort, kRetry, kIgnore};
    case kYesNoCancel:
      return {kYes, kNo, kCancel};
    case kYesNo:
      return {kYes, kNo};
    case kRetryCancel:
      return {kRetry, kCancel};
    default:
      return {kOk};
  }
}

int32_t MsgBoxDefaultButton(int32_t style) {
  std::vector<int32_t> buttons = MsgBoxButtons(style);
  // Bits 8 and 9 hold a zero-based button index. Style 260 (kYesNo + kDefaultButton2) gives index
  // 1, so kNo; style 516 gives index 2, past the two buttons, so the first, kYes. The list is
  // never empty, so front() is valid.
  size_t index = static_cast<size_t>((style >> 8) & 0x3);
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int32_t HeadlessUi::MessageBox(const std::string& prompt, int32_t style, const std::string& title) {
  std::cerr << "[MsgBox] " << title << ": " << prompt << "\n";
  return MsgBoxDefaultButton(style);
}

std::string HeadlessUi::InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) {
  std::cerr << "[InputBox] " << title << ": " << prompt << "\n";
  return defaultText;
}

std::string HeadlessUi::OpenFileDialog(const FileDialogRequest& request) {
  std::cerr << "[OpenFile] " << request.title << "\n";
  return {};
}

std::string HeadlessUi::FolderDialog(const std::string& title, const std::string&) {
  std::cerr << "[BrowseForFolder] " << title << "\n";
  return {};
}

void HeadlessUi::Beep() {
  std::cerr << "[Beep]\n";
}

namespace {

std::atomic<Ui*>& Installed() {
  // A function-local static is built on first use, so SetUi also works when called from another
  // file's static initializer.
  static std::atomic<Ui*> ui{nullptr};
  return ui;
}

std::mutex& TitleMutex() {
  static std::mutex m;
  return m;
}

std::string& Title() {
  static std::string t;
  return t;
}

}  // namespace

void SetUi(Ui* ui) {
  Installed().store(ui);
}

Ui& CurrentUi() {
  static HeadlessUi headless;
  // One load serves both the null test and the return, so a SetUi on another thread cannot put a
  // null between them.
  Ui* ui = Installed().load();
  return ui != nullptr ? *ui : headless;
}

void SetAppTitle(std::string title) {
  std::lock_guard<std::mutex> lock(TitleMutex());
  Title() = std::move(title);
}

std::string AppTitle() {
  std::lock_guard<std::mutex> lock(TitleMutex());
  // The title is returned as a copy made under the lock. An empty title counts as unset and falls
  // through to the program's name.
  if (!Title().empty()) return Title();
  std::error_code ec;
  // The error_code overload reports a failed link read without throwing, and the title is then "".
  // Otherwise stem() drops the folder and last extension: /opt/app/tool.bin gives "tool".
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.stem().string();
}

int32_t MsgBox(std::string_view prompt, int32_t style, std::string_view title) {
  std::string t = title.empty() ? AppTitle() : std::string(title);
  return CurrentUi().MessageBox(std::string(prompt), style, t);
}

std::string InputBox(std::string_view prompt, std::string_view title,
                     std::string_view defaultText) {
  std::string t = title.empty() ? AppTitle() : std::string(title);
  return CurrentUi().InputBox(std::string(prompt), t, std::string(defaultText));
}

std::string GetOpenFileName(std::string_view filter, std::string_view title,
                            std::string_view initialFolder) {
  // Unlike the boxes, the dialogs pass an empty title through unchanged.
  return CurrentUi().OpenFileDialog(
      FileDialogRequest{std::string(filter), std::string(title), std::string(initialFolder)});
}

std::string BrowseForFolder(std::string_view title, std::string_view startFolder) {
  return CurrentUi().FolderDialog(std::string(title), std::string(startFolder));
}

void Beep() {
  CurrentUi().Beep();
}

}  // namespace plat
