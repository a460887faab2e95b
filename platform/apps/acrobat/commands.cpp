#include "commands.h"

#include <exception>

#include "application.h"

namespace plat::acrobat {

namespace {

using namespace dialogs;

// The document of the active view, null when no view with a document is open.
std::shared_ptr<View> ActiveDocumentView(Application& app) {
  std::shared_ptr<View> view = app.Active();
  return view && view->document ? view : nullptr;
}

bool EndedWithOk(const plat::DialogResult& result) {
  return !result.timedOut && result.button == kOk;
}

plat::Control Ok() {
  return plat::ButtonControl(kOk, "OK", plat::ButtonStyle::kDefault);
}
plat::Control Cancel() {
  return plat::ButtonControl(kCancel, "Cancel");
}

// Runs a command's work on the engines; a failure of theirs is a command that did nothing.
template <typename Fn>
bool Guarded(Fn fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const PageBeyondBound&) {
    throw;  // a page beyond the bound is told, never a command that quietly did nothing
  } catch (const std::exception&) {
    return false;
  }
}

// A bookmark titled "Untitled" where the view stands: its page, at the text the last search
// marked there.
bool NewBookmark(Application& app) {
  std::shared_ptr<View> view = ActiveDocumentView(app);
  if (!view) return false;
  return Guarded([&] {
    std::optional<double> top;
    if (view->selection && view->selection->page == view->page) top = view->selection->Top();
    return bool(view->document->AddBookmark("Untitled", view->page, top));
  });
}

// Asks which links to make, asks to go on, then links every web address of the document.
bool CreateWebLinks(Application& app) {
  std::shared_ptr<View> view = ActiveDocumentView(app);
  if (!view) return false;
  plat::WindowSpec choose;
  choose.title = kCreateWebLinks;
  choose.controls = {Ok(), Cancel()};
  if (!EndedWithOk(Windows().ShowDialog(choose))) return false;
  plat::WindowSpec confirm;
  confirm.title = kAcrobat;
  confirm.controls = {Ok(), Cancel()};
  if (!EndedWithOk(Windows().ShowDialog(confirm))) return false;
  return Guarded([&] {
    view->document->CreateWebLinks();
    return true;
  });
}

// The password-security settings, the confirmation of the open password and the note that
// the security comes into effect when the document is saved.
bool ApplyPasswordSecurity(Application& app) {
  std::shared_ptr<View> view = ActiveDocumentView(app);
  // The security of a document whose permissions password was not given stays as it is.
  if (!view || !view->document->MayChangeSecurity()) return false;
  plat::WindowSpec settings;
  settings.title = kSecuritySettings;
  settings.controls = {
      plat::CheckBoxControl(kRequireOpenPassword, "Require a password to open the document"),
      plat::EditControl(kOpenPassword),
      plat::CheckBoxControl(kRestrictEditing,
                            "Use a password to restrict printing and editing of the document"),
      plat::EditControl(kPermissionsPassword),
      Ok(),
      Cancel()};
  plat::DialogResult chosen = Windows().ShowDialog(settings);
  // Without the box ticked and a password in it there is no open password to apply.
  if (!EndedWithOk(chosen) || !chosen.Checked(kRequireOpenPassword)) return false;
  const std::string password = chosen.Text(kOpenPassword);
  if (password.empty()) return false;

  plat::WindowSpec confirm;
  confirm.title = kConfirmOpenPassword;
  confirm.controls = {plat::EditControl(kOpenPassword), Ok(), Cancel()};
  plat::DialogResult confirmed = Windows().ShowDialog(confirm);
  if (!EndedWithOk(confirmed) || confirmed.Text(kOpenPassword) != password) return false;
  view->document->SetOpenPassword(password);

  plat::WindowSpec note;
  note.title = kAcrobat;
  note.controls = {plat::CheckBoxControl(kDoNotShowAgain, "Do not show this message again"), Ok()};
  Windows().ShowDialog(note);
  return true;
}

// Saves the active document over its own file when it has changes.
bool SaveCommand(Application& app) {
  std::shared_ptr<View> view = ActiveDocumentView(app);
  if (!view || view->document->file().empty() || !view->document->NeedsSave()) return false;
  return Guarded([&] {
    view->document->Save(view->document->file(), Document::SaveKind::kWhole);
    return true;
  });
}

}  // namespace

std::vector<std::pair<std::string, std::function<bool(Application&)>>> DocumentCommands() {
  return {{"NewBookmark", NewBookmark},
          {"Weblink:CreateURLs", CreateWebLinks},
          {"SecureApplyPwdSecurity", ApplyPasswordSecurity},
          {"Save", SaveCommand}};
}

}  // namespace plat::acrobat
