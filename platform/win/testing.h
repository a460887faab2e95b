// Helpers for tests: a fresh platform root per test, a recording UI hook with scripted
// answers, the output of a tool that is not ours, and a process that dies leaving behind
// what it made.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win/ui.h"

namespace plat {

// Creates a temporary root (with the folder layout, no hives), makes it the current root and,
// on destruction, puts the earlier root back and removes the temporary one. The setters
// write the root settings that the stand-ins read.
class ScopedTestRoot {
 public:
  ScopedTestRoot();
  ~ScopedTestRoot();
  ScopedTestRoot(const ScopedTestRoot&) = delete;
  ScopedTestRoot& operator=(const ScopedTestRoot&) = delete;

  const std::filesystem::path& path() const { return root_; }

  void SetLogonName(const std::string& name);
  void SetPlatformId(uint32_t id);                            // 1: the 95/98/Me family, 2: NT
  void MapNetworkDrive(char letter, const std::string& unc);  // "\\host\share"
  void SetInternetConnected(bool connected);
  void SetHiveReadOnly(const std::string& hives);  // "HKLM", "HKCU", "HKLM,HKCU" or ""

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// A UI hook that answers from queues and records what was shown. With an empty queue it
// answers as the headless default does, without writing to stderr.
class RecordingUi : public Ui {
 public:
  struct Shown {
    std::string kind;  // "MsgBox", "InputBox", "OpenFile", "Folder", "Beep"
    std::string prompt;
    std::string title;
    int32_t style = 0;
    std::string defaultText;  // input box default, file-dialog filter, folder start
    std::string folder;       // file-dialog initial folder
  };

  RecordingUi();            // installs itself
  ~RecordingUi() override;  // puts the earlier hook back

  std::deque<int32_t> msgBoxAnswers;
  std::deque<std::string> inputAnswers;
  std::deque<std::string> fileAnswers;
  std::deque<std::string> folderAnswers;
  std::vector<Shown> shown;

  int32_t MessageBox(const std::string& prompt, int32_t style, const std::string& title) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::string OpenFileDialog(const FileDialogRequest& request) override;
  std::string FolderDialog(const std::string& title, const std::string& startFolder) override;
  void Beep() override;

 private:
  Ui* previous_;
};

// The bytes of a file ("" when it cannot be read).
std::string FileText(const std::filesystem::path& file);

// What a shell command writes on its standard output ("" when it cannot be run): for tools
// that are not ours (pdfinfo, pdftotext, qpdf, gs). The command is the test's own text.
std::string CommandOutput(const std::string& command);

// One row of `pdfimages -list` (an image, a soft mask...): its page, type, size in pixels,
// colour space ("rgb", "gray", "cmyk", "icc", "index"...), components and bits per component,
// encoding ("jpeg", "image", "ccitt"...), the number of its object and its resolution.
struct ListedImage {
  int page = 0;
  std::string type;
  int width = 0, height = 0;
  std::string color, encoding;
  int components = 0, bits = 0;  // per pixel; per component
  int object = 0;
  double xppi = 0, yppi = 0;
};
// The rows pdfimages lists for a PDF on the host; `password` opens an encrypted one.
std::vector<ListedImage> ListedImages(const std::string& hostPdf, const std::string& password = "");

// A page of a PDF on the host (the first unless given) as pdftoppm renders it in grey at
// `dpi` (no pixels when it cannot).
struct RenderedPage {
  int width = 0, height = 0, dpi = 0;
  std::vector<unsigned char> pixels;
  // Dark pixels between two heights in points from the page's top (and, if given, between
  // two distances from its left edge).
  int InkBetween(double top, double bottom, double left = 0, double right = 1e9) const;
  // Pixels that differ clearly (by more than a quarter of the grey scale) from `other`'s; -1
  // when the two are not of one size.
  int Differing(const RenderedPage& other) const;
  // Dark pixels in all.
  int Ink() const;
};
RenderedPage RenderPage(const std::string& hostPdf, int dpi, int page = 1);

// Runs `make` in a child process that is then killed, as a program that crashed leaves behind
// what it made (its windows, its records); `whileAlive` runs here before the kill. True when
// `make` succeeded there; false also when the child died inside `make` (one that kills
// itself at a chosen moment of its work).
bool LeftBehindByKilledProcess(const std::function<bool()>& make,
                               const std::function<void()>& whileAlive = nullptr);

// Waits for the child process `child` to end, looking every millisecond whether `moment`
// holds: then (or after `bound`) the child is sent `signal` (SIGKILL unless given; any other
// signal is followed by SIGKILL should the child outlive it by 10 s). Reaps it either way.
// True when it ended by itself.
bool KillWhen(int child, const std::function<bool()>& moment,
              std::chrono::milliseconds bound = std::chrono::minutes(2), int signal = 9);

}  // namespace plat
