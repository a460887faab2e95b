// The one Acrobat application of a process: its views (the active one first), their viewer
// windows and the menu commands. Every "AcroExch.*" object of the process works on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "document.h"
#include "search.h"
#include "win/station/dialog.h"

namespace plat::acrobat {

// The top-level windows Acrobat shows: the viewer windows of its views and the dialogs of
// its menu commands (on the window station; tests may put another host in).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // A viewer window with that title, its page line (kViewerPageLine) showing `pageLine`; 0
  // when none could be made.
  virtual int64_t OpenViewer(const std::string& title, const std::string& pageLine) = 0;
  // False once the window is gone, also when a close message from outside closed it.
  virtual bool ViewerOpen(int64_t handle) = 0;
  virtual void CloseViewer(int64_t handle) = 0;
  // A dialog with one Edit and OK/Cancel; the text when it was answered with OK, nullopt
  // when it was cancelled, closed or left unanswered up to the dialog bound.
  virtual std::optional<std::string> AskText(const std::string& title) = 0;
  // Any other dialog: shown until one of its push buttons is pressed, it is closed or the
  // dialog bound has passed.
  virtual plat::DialogResult ShowDialog(const plat::WindowSpec& spec) = 0;
  // AskText with an edit of another class ("RichEdit20W").
  virtual std::optional<std::string> AskTextIn(const std::string& title,
                                               const std::string& editClass) {
    (void)editClass;
    return AskText(title);
  }
  // Shows a line of the viewer window's status (kViewerPageLine, kViewerReadLine).
  virtual void ShowStatus(int64_t handle, int32_t line, const std::string& text) {
    (void)handle;
    (void)line;
    (void)text;
  }
};

// The status lines of a viewer window (controls of class "Static" with these ids): the page
// shown ("page 3 of 10") and what was read aloud ("read aloud: page 3 (spoken)").
inline constexpr int32_t kViewerPageLine = 1;
inline constexpr int32_t kViewerReadLine = 2;

WindowHost& Windows();
// Puts another host in (nullptr: the station's); returns the earlier one.
std::unique_ptr<WindowHost> SetWindowHost(std::unique_ptr<WindowHost> host);

// A view: a document shown in a viewer window. A view whose file could not be opened has
// no document and no window; it stays until it is closed, so that the caller can ask it.
struct View {
  std::shared_ptr<Document> document;
  std::string path;    // as the caller gave it
  std::string name;    // shown in the window title
  std::string reason;  // why the file could not be opened
  int64_t window = 0;
  bool open = true;
  int32_t page = 0;                  // the page shown (index)
  std::optional<TextHit> selection;  // the text marked, by the last search that found it
  std::string readAloud;             // what was read aloud last ("page 3", "pages 3 to 10")
  int64_t displayPid = 0;            // the desktop's viewer showing the document, when there is one
  int64_t speechPid = 0;             // the speech synthesizer reading it
};

// "Adobe Acrobat - [name]".
std::string ViewerTitle(const std::string& name);
// The part of a path after its last "\" or "/".
std::string FileNameOf(const std::string& path);

class Application {
 public:
  static Application& Instance();

  // Opens a file in a new view that becomes the active one: a PDF (with the password when
  // one is given) or an image of the known formats, turned into a one-page document. A file
  // already shown in a view brings that view to the front instead. A file that cannot be
  // opened still gives a view, without document; `title` replaces the file name in the
  // window title when not empty.
  std::shared_ptr<View> OpenFile(const std::string& path, const std::string& title,
                                 const std::string& password = {}, OpenFailure* failure = nullptr);
  // A view on a document that is open already (a document object's view).
  std::shared_ptr<View> ShowDocument(const std::shared_ptr<Document>& doc, const std::string& path,
                                     const std::string& title);
  // A view without document that tells why nothing could be opened; it becomes the active one.
  void AddFailedView(const std::string& path, const std::string& reason);
  void Activate(const std::shared_ptr<View>& view);
  void Close(const std::shared_ptr<View>& view);
  // The active view, nullptr when none is open.
  std::shared_ptr<View> Active();
  std::vector<std::shared_ptr<View>> Views();
  // Closes every view without saving, and their windows.
  void CloseAll();

  // Shown, every view appears on the desktop's display as well, when there is one.
  void SetShown(bool shown);
  bool shown() const { return shown_; }

  // Moves a view to a page (an index in the document; others are ignored).
  void GoTo(const std::shared_ptr<View>& view, int32_t page);
  // Shows a view's status lines in its window.
  void ShowViewStatus(const View& view);

  // Menu commands by name; false for a name that is not known or a command that did nothing.
  bool ExecuteMenuItem(const std::string& name);
  using MenuCommand = std::function<bool(Application&)>;
  void AddMenuCommand(const std::string& name, MenuCommand command);

 private:
  Application();
  // Drops views whose windows were closed from outside.
  void Sync();
  std::shared_ptr<View> AddView(std::shared_ptr<View> view);
  // "page 3 of 10": the page line of a view with a document.
  static std::string PageLine(const View& view);

  std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<View>> views_;  // the active one first
  std::map<std::string, MenuCommand> menu_;   // by upper-case name
  bool shown_ = false;
};

}  // namespace plat::acrobat
