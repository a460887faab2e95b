// Showing a text file (the error log, the help text) as the program always has: Notepad with
// the file, in a maximized window that takes the focus. Notepad hands the file on to the
// desktop's own viewer; where nothing of the desktop's shows it (no display for Notepad, no
// viewer installed, a viewer that could not show it), the program shows it in a plain viewer
// of its own.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <string>

namespace flvx {

// True when Notepad's file reaches the screen: a display, and the viewer of the root's
// setting [notepad] viewer (a command with {file}; "none" for none) or else xdg-open
// installed.
bool DesktopViewerInstalled();

// A plain window showing a text file, read-only, titled "<name> - Folivex". It closes on its
// own close box or Escape, and with the window that opened it.
class TextViewer : public QWidget {
 public:
  // `file` is a path of the platform (drive, UNC or host path).
  TextViewer(QWidget* owner, const std::string& file);
  QPlainTextEdit* Text = nullptr;
  // The file could be read.
  bool Read() const { return read_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool read_ = false;
};

// Starts "notepad.exe <file>" maximized with the focus, and when no desktop viewer would show
// the file (or Notepad cannot be started), opens a TextViewer on it; a file that cannot be
// read is said in a message box. Returns the viewer opened, if any (it deletes itself when
// closed). Where a desktop viewer is installed, its answer counts: when Notepad ends with a
// failure (the viewer could not show the file: an opener with no program for text files),
// the TextViewer opens then, as the event loop learns of it.
TextViewer* ShowTextFile(QWidget* owner, const std::string& file);

}  // namespace flvx
