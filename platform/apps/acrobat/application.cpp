/*
 * Runs a viewer application inside the process: it opens PDFs and images as views, shows those
 * that have a document in windows of the station, and runs menu commands by name. The views sit in
 * one list whose front entry is the active one, so adding or activating a view means moving it to
 * the front. A file that could not be opened can still get a view, which has no document but a
 * reason. Window calls go through the host that Windows() returns, which can be replaced. Methods
 * call each other while holding mutex_, so one thread must be able to lock it repeatedly.
 */
#include "application.h"

#include <algorithm>

#include "automation/text.h"
#include "commands.h"
#include "image_pdf.h"
#include "view_commands.h"
#include "web_command.h"
#include "win/path.h"
#include "win/station/dialog.h"
#include "win/station/station.h"

namespace plat::acrobat {

namespace {

// Why the Open command opened nothing when the password it was given did not open the file.
constexpr const char* kWrongPassword = "the password is not correct";

constexpr char kViewerClass[] = "AcroViewer";
constexpr int32_t kEditId = 1;
constexpr int32_t kOkId = 2;
constexpr int32_t kCancelId = 3;

// Viewer windows and dialogs as windows of the station, seen by every process of the root.
class StationWindows : public WindowHost {
 public:
  // Each status line becomes a control whose id is the line's own constant; ShowStatus relies on
  // that to find it again. Only the page line has text at first.
  int64_t OpenViewer(const std::string& title, const std::string& pageLine) override {
    plat::WindowSpec spec;
    spec.className = kViewerClass;
    spec.title = title;
    spec.focus = 0;
    for (int32_t line : {kViewerPageLine, kViewerReadLine}) {
      plat::Control status;
      status.id = line;
      status.className = "Static";
      if (line == kViewerPageLine) status.caption = pageLine;
      spec.controls.push_back(status);
    }
    return plat::CreateWindow(spec);
  }
  void ShowStatus(int64_t handle, int32_t line, const std::string& text) override {
    plat::SetControlText(handle, line, text);
  }
  // False both for a window that no longer exists and for one that is still known but in another
  // state than open.
  bool ViewerOpen(int64_t handle) override {
    auto w = plat::GetWindow(handle);
    return w && w->state == plat::WindowState::kOpen;
  }
  void CloseViewer(int64_t handle) override { plat::DestroyWindow(handle); }
  std::optional<std::string> AskText(const std::string& title) override {
    return AskTextIn(title, std::string(plat::kEditClass));
  }
  plat::DialogResult ShowDialog(const plat::WindowSpec& spec) override {
    return plat::RunDialog(spec);
  }
  std::optional<std::string> AskTextIn(const std::string& title,
                                       const std::string& editClass) override {
    plat::WindowSpec spec;
    spec.title = title;
    spec.controls = {plat::EditControl(kEditId, {}, editClass),
                     plat::ButtonControl(kOkId, "OK", plat::ButtonStyle::kDefault),
                     plat::ButtonControl(kCancelId, "Cancel")};
    plat::DialogResult result = plat::RunDialog(spec);
    // A timeout, Cancel and any other end of the dialog but OK count as no answer, so callers need
    // to test only for nullopt.
    if (result.timedOut || result.button != kOkId) return std::nullopt;
    return result.Text(kEditId);
  }
};

// Built on first use, and returned by reference to the pointer itself so that SetWindowHost can
// exchange what it holds.
std::unique_ptr<WindowHost>& Host() {
  static std::unique_ptr<WindowHost> host = std::make_unique<StationWindows>();
  return host;
}

// Compares the files on disk, not the spelling of their paths. An error, such as a file that does
// not exist, counts as not the same.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

// The "Open" command: the path from the Open dialog, and for an encrypted file the password
// from the Password dialog. The document opened becomes the active view; when nothing could
// be opened, a view without document that tells why does, as after a failed open.
bool OpenCommand(Application& app) {
  std::optional<std::string> path = Windows().AskText("Open");
  if (!path || path->empty()) {
    app.AddFailedView("", "nobody answered the Open dialog");
    return false;
  }
  OpenFailure failure = OpenFailure::kNone;
  std::shared_ptr<View> view = app.OpenFile(*path, "", "", &failure);
  if (failure == OpenFailure::kNeedsPassword) {
    std::optional<std::string> password = Windows().AskText("Password");
    if (!password) {
      view->reason = "nobody answered the Password dialog";
      return false;
    }
    // The view of the attempt without a password is closed first; otherwise it would stay in the
    // list beside the one the second attempt adds.
    app.Close(view);
    view = app.OpenFile(*path, "", *password, &failure);
    if (failure == OpenFailure::kNeedsPassword) view->reason = kWrongPassword;
  }
  return view->document != nullptr;
}

}  // namespace

WindowHost& Windows() {
  return *Host();
}

// Hands the previous host to the caller, who then owns it: if the result is dropped, that host is
// destroyed and references obtained earlier from Windows() dangle. Null brings back the station
// windows.
std::unique_ptr<WindowHost> SetWindowHost(std::unique_ptr<WindowHost> host) {
  std::unique_ptr<WindowHost> previous = std::move(Host());
  Host() = host ? std::move(host) : std::make_unique<StationWindows>();
  return previous;
}

std::string ViewerTitle(const std::string& name) {
  return "Adobe Acrobat - [" + name + "]";
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Application& Application::Instance() {
  static Application* app = new Application();  // lives as long as the process
  return *app;
}

// Keys are stored in upper case because ExecuteMenuItem looks them up that way; a later entry of
// the same name replaces the earlier one. AddViewCommands is given this object, as Instance()
// cannot be entered again until the constructor has returned.
Application::Application() {
  menu_["OPEN"] = OpenCommand;
  menu_[plat::UCase(kWebCaptureCommand)] = WebCaptureCommand;
  for (auto& [name, command] : DocumentCommands())
    menu_[plat::UCase(name)] = command;
  AddViewCommands(*this);
}

void Application::AddMenuCommand(const std::string& name, MenuCommand command) {
  std::lock_guard lock(mutex_);
  menu_[plat::UCase(name)] = std::move(command);
}

// The command is copied under the lock and run after its release, so that one waiting for a dialog
// does not hold up other threads. False means either an unknown name or a command that returned
// false.
bool Application::ExecuteMenuItem(const std::string& name) {
  MenuCommand command;
  {
    std::lock_guard lock(mutex_);
    auto it = menu_.find(plat::UCase(name));
    if (it == menu_.end()) return false;
    command = it->second;
  }
  return command(*this);
}

// Drops the views whose window has gone. They are gathered first because Close erases from views_,
// which would break the loop over it. Views without a window, such as failed ones, have handle 0
// and stay.
void Application::Sync() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<View>> gone;
  for (const auto& view : views_)
    if (view->window != 0 && !Windows().ViewerOpen(view->window)) gone.push_back(view);
  for (const auto& view : gone)
    Close(view);
}

std::shared_ptr<View> Application::AddView(std::shared_ptr<View> view) {
  std::lock_guard lock(mutex_);
  // The window comes with its status (a new view has read nothing aloud yet).
  if (view->document) view->window = Windows().OpenViewer(ViewerTitle(view->name), PageLine(*view));
  views_.insert(views_.begin(), view);
  if (!view->readAloud.empty()) ShowViewStatus(*view);
  if (shown_) Display(*view);
  return view;
}

std::shared_ptr<View> Application::OpenFile(const std::string& path, const std::string& title,
                                            const std::string& password, OpenFailure* failure) {
  std::lock_guard lock(mutex_);
  Sync();
  const std::filesystem::path file = plat::ResolvePath(path);
  for (const auto& view : views_) {
    if (view->document && SameFile(view->document->file(), file)) {
      Activate(view);
      if (failure) *failure = OpenFailure::kNone;
      return view;
    }
  }
  auto view = std::make_shared<View>();
  view->path = path;
  const std::string format = ImageFormatOf(path);
  if (!format.empty()) {
    std::string why;
    bool tooLarge = false;
    if (std::shared_ptr<QPDF> pdf = BuildImagePdf(file, format, why, &tooLarge)) {
      view->document = Document::FromQpdf(std::move(pdf), path);
    } else {
      view->reason = why;
      if (failure)
        *failure = tooLarge                        ? OpenFailure::kTooLarge
                   : std::filesystem::exists(file) ? OpenFailure::kNotAnImage
                                                   : OpenFailure::kMissing;
    }
    // An image is shown as the document made from it.
    std::string name = FileNameOf(path);
    // Only the last extension is replaced: "scan.v2.tif" becomes "scan.v2.pdf". With no dot,
    // substr takes the whole name and ".pdf" is added.
    size_t dot = name.rfind('.');
    view->name = name.substr(0, dot) + ".pdf";
  } else {
    try {
      view->document = Document::OpenPdf(file, path, password);
    } catch (const DocumentError& e) {
      view->reason = e.what();
      if (failure) *failure = e.failure();
      // Opened again without a password after the Open command was given a wrong one: the
      // view of that attempt comes up again, and says why (the same reason for every caller).
      if (e.failure() == OpenFailure::kNeedsPassword && password.empty()) {
        for (const auto& other : views_) {
          if (other->open && !other->document && other->reason == kWrongPassword &&
              SameFile(plat::ResolvePath(other->path), file)) {
            Activate(other);
            return other;
          }
        }
      }
    }
    view->name = FileNameOf(path);
  }
  // Clears what an earlier call left in the variable. OpenCommand passes the same one twice, and
  // without this a correct password would still read as kNeedsPassword.
  if (view->document && failure) *failure = OpenFailure::kNone;
  if (!title.empty()) view->name = title;
  return AddView(view);
}

std::shared_ptr<View> Application::ShowDocument(const std::shared_ptr<Document>& doc,
                                                const std::string& path, const std::string& title) {
  std::lock_guard lock(mutex_);
  Sync();
  for (const auto& view : views_) {
    if (view->document == doc) {
      Activate(view);
      return view;
    }
  }
  auto view = std::make_shared<View>();
  view->document = doc;
  view->path = path;
  // The title wins, then the file name from the path; a document with neither is "Untitled.pdf".
  view->name =
      title.empty() ? (path.empty() ? std::string("Untitled.pdf") : FileNameOf(path)) : title;
  return AddView(view);
}

void Application::AddFailedView(const std::string& path, const std::string& reason) {
  auto view = std::make_shared<View>();
  view->path = path;
  view->reason = reason;
  AddView(view);
}

// Moves the view to the front and keeps the order of the others: activating C in A, B, C gives C,
// A, B. A view that is not in the list changes nothing.
void Application::Activate(const std::shared_ptr<View>& view) {
  std::lock_guard lock(mutex_);
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it == views_.end()) return;
  std::rotate(views_.begin(), it, it + 1);
}

// Also works for a view no longer in the list. Clearing the handle and `open` tells whoever still
// holds the view that it is closed.
void Application::Close(const std::shared_ptr<View>& shown) {
  std::lock_guard lock(mutex_);
  if (!shown) return;
  // Held here: `shown` may be the list's own entry (CloseAll), gone once it is erased.
  const std::shared_ptr<View> view = shown;
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it != views_.end()) views_.erase(it);
  if (view->window != 0) Windows().CloseViewer(view->window);
  view->window = 0;
  view->open = false;
  StopReading(*view);
  StopDisplay(*view);
}

void Application::SetShown(bool shown) {
  std::lock_guard lock(mutex_);
  shown_ = shown;
  if (shown_)
    for (const auto& view : views_)
      Display(*view);
}

// Pages count from 0, so a document of 3 pages takes 0 to 2; a number outside that range leaves
// the view where it was.
void Application::GoTo(const std::shared_ptr<View>& view, int32_t page) {
  std::lock_guard lock(mutex_);
  if (!view || !view->document) return;
  if (page < 0 || page >= view->document->PageCount()) return;
  view->page = page;
  ShowViewStatus(*view);
  if (shown_) Display(*view);
}

// Turns the page counted from 0 into one counted from 1: page 0 of 3 reads "page 1 of 3". The view
// must have a document.
std::string Application::PageLine(const View& view) {
  return "page " + std::to_string(view.page + 1) + " of " +
         std::to_string(view.document->PageCount());
}

void Application::ShowViewStatus(const View& view) {
  if (view.window == 0 || !view.document) return;
  Windows().ShowStatus(view.window, kViewerPageLine, PageLine(view));
  if (!view.readAloud.empty())
    Windows().ShowStatus(view.window, kViewerReadLine, "read aloud: " + view.readAloud);
}

// Sync runs first, so when the front view's window has been closed the next view in the list
// becomes the active one. Null when no view is left.
std::shared_ptr<View> Application::Active() {
  std::lock_guard lock(mutex_);
  Sync();
  return views_.empty() ? nullptr : views_.front();
}

std::vector<std::shared_ptr<View>> Application::Views() {
  std::lock_guard lock(mutex_);
  Sync();
  return views_;
}

void Application::CloseAll() {
  std::lock_guard lock(mutex_);
  while (!views_.empty())
    Close(views_.front());
}

}  // namespace plat::acrobat
