// Web pages and documents converted by Acrobat itself: its web-capture command or the
// conversion add-in produce the document, the library waits for the viewer window that
// shows it, pauses, and saves Acrobat's active document under the caller's file name.
#include "automation/class_registry.h"
#include "automation/text.h"
#include "integer_walk.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/station/keys.h"
#include "win/station/station.h"

namespace corvane {

using plat::Call;
using plat::CreateObject;

namespace {

// The bound of the viewer-window wait.
constexpr auto kViewerWaitLimit = std::chrono::seconds(120);
// Save flags: full save, linearized, unreferenced objects removed.
constexpr int16_t kSaveFlags = 37;

// keyrelay's rows: the address into the web-capture dialog, then a press on the button of
// either of Acrobat's error messages should one appear.
std::vector<std::string> WebPageRows(const std::string& strURL) {
  return {"create pdf from web page~Edit~" + strURL + "~0~1~", "error: nothing done~Button~~0~1~",
          "there were errors~Button~~0~1~"};
}

// The address in the keystroke notation, every character typed as itself.
std::string LiteralKeys(const std::string& text) {
  std::string keys;
  for (char c : text) {
    if (std::string_view("+^%~(){}[]").find(c) != std::string_view::npos)
      keys += std::string("{") + c + "}";
    else
      keys += c;
  }
  return keys;
}

// The title part of the document a conversion shows: "[", the file name in lower case up
// to and including its first ".", "pdf]".
std::string DocumentTitle(const std::string& strSourceFile) {
  size_t slash = strSourceFile.rfind('\\');
  std::string name =
      plat::LCase(slash == std::string::npos ? strSourceFile : strSourceFile.substr(slash + 1));
  size_t dot = name.find('.');
  return "[" + (dot == std::string::npos ? std::string() : name.substr(0, dot + 1)) + "pdf]";
}

// Waits for Acrobat's viewer window of the document `title` names, letting the caller's
// messages be processed before every look; false when `limit` passed first. A short pause
// between looks keeps the wait from spinning.
bool WaitForViewerWindow(const std::string& title, std::chrono::seconds limit) {
  const plat::TimePoint start = plat::Now();
  for (;;) {
    plat::DoEvents();
    if (plat::FindOwnWindow("", "adobe acrobat - " + title) != 0) return true;
    if (plat::FindOwnWindow("", "Adobe Acrobat Professional - " + title) != 0) return true;
    if (plat::Now() - start >= limit) return false;
    plat::Sleep(10);
  }
}

// The pause before the save: the seconds in milliseconds, computed in 16-bit arithmetic
// (above 32 seconds it overflows, error 6). A negative count pauses not at all.
void PauseBeforeSave(int16_t intSecsToWaitForPDF) {
  const int16_t ms = CInt(int32_t(intSecsToWaitForPDF) * 1000);
  if (ms > 0) plat::Sleep(static_cast<uint32_t>(ms));
}

// A close message to a remaining top-level window of Acrobat.
void CloseAcrobatWindows() {
  for (const char* title : {"adobe acrobat", "adobe acrobat professional"}) {
    plat::Hwnd window = plat::FindOwnWindow("", title);
    if (window != 0) plat::SendMessage(window, plat::kWmClose, 0, 0);
  }
}

}  // namespace

void Vornelle::SaveActiveDocumentAndQuit(AcrobatObjects& acro, const std::string& strPDFFile) {
  acro.view = Call(acro.app, "GetActiveDoc").ToObject();
  bool saved = false;
  if (Call(acro.view, "IsValid").ToBool()) {
    acro.doc = Call(acro.view, "GetPDDoc").ToObject();
    // Acrobat writes the document aside and renames it over the target when it is whole.
    saved = Call(acro.doc, "Save", {kSaveFlags, strPDFFile}).ToBool();
    Call(acro.doc, "Close");
  }
  Call(acro.view, "Close", {true});
  Call(acro.app, "Exit");
  CloseAcrobatWindows();
  acro = {};
  // No document to save, or a save Acrobat refused: no success without the file.
  if (!saved) RaiseLibraryError("Unable to save the PDF file " + strPDFFile + ".");
}

void Vornelle::ReleaseAcrobatAfterFailure(AcrobatObjects& acro) {
  CloseQuietly(acro.view, "Close", {true});
  CloseQuietly(acro.doc, "Close");
  CloseQuietly(acro.app, "Exit");
  Quietly(CloseAcrobatWindows);
}

void Vornelle::CreatePDFfromWebPage(plat::ByRef<std::string> strURL,
                                    plat::ByRef<std::string> strPDFFile,
                                    plat::ByRef<bool> blnHideAcrobat,
                                    plat::ByRef<int16_t> intSecsToWaitForPDF) {
  if (VersionValue(strAcrobatVersion) < 6)
    RaiseLibraryError("This function not compatible with Adobe Acrobat " + strAcrobatVersion);
  const std::string title = "[" + *strURL + "/]";
  AcrobatObjects acro;
  bool timedOut = false;
  WithFailurePath(
      [&] {
        acro.app = CreateObject("AcroExch.App");
        if (!*blnHideAcrobat) Call(acro.app, "Show");
        if (!StartKeyrelay(WebPageRows(*strURL))) plat::SendKeys(LiteralKeys(*strURL) + "{ENTER}");
        // The earlier target stays until the captured page replaces it: a refused or failing
        // address, or a caller that dies, leaves it as it was.
        Call(acro.app, "MenuItemExecute", {"Web2PDF:OpnURL"});
        if (!WaitForViewerWindow(title, kViewerWaitLimit)) {
          Call(acro.app, "Exit");
          acro.app.reset();
          timedOut = true;
          return;
        }
        PauseBeforeSave(*intSecsToWaitForPDF);
        SaveActiveDocumentAndQuit(acro, *strPDFFile);
      },
      [&] { ReleaseAcrobatAfterFailure(acro); });
  if (timedOut) RaiseLibraryError("Unable to create PDF from web page.");
}

void Vornelle::CreatePDF(plat::ByRef<std::string> strSourceFile,
                         plat::ByRef<std::string> strPDFFile,
                         plat::ByRef<int16_t> intSecsToWaitForPDF) {
  RequireFile(*strSourceFile);
  ObjectRef addIn;
  AcrobatObjects acro;
  bool timedOut = false;
  WithFailurePath(
      [&] {
        addIn = CreateObject("AdobePDFMakerX.Word");
        const std::string title = DocumentTitle(*strSourceFile);
        if (FileExists(*strPDFFile)) plat::Kill(*strPDFFile);
        Call(addIn, "LaunchDocument", {*strSourceFile, int16_t(0)});
        if (!WaitForViewerWindow(title, kViewerWaitLimit)) {
          timedOut = true;
          return;
        }
        PauseBeforeSave(*intSecsToWaitForPDF);
        acro.app = CreateObject("AcroExch.App");
        SaveActiveDocumentAndQuit(acro, *strPDFFile);
      },
      [&] { ReleaseAcrobatAfterFailure(acro); });
  addIn.reset();
  if (timedOut) RaiseLibraryError("Unable to create PDF from " + *strSourceFile + ".");
}

}  // namespace corvane
