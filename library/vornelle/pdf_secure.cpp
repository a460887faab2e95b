// Web links and the open password: Acrobat's menu commands "Weblink:CreateURLs" and
// "SecureApplyPwdSecurity", whose dialogs keyrelay answers, on a PDF changed in place.
#include <functional>

#include "automation/class_registry.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/files.h"

namespace corvane {

using plat::Call;
using plat::CreateObject;

namespace {

// keyrelay's rows for the two dialogs of "Weblink:CreateURLs".
constexpr char kLinksRow[] = "create web links~Button~~0~0~";
constexpr char kLinksConfirmRow[] = "adobe acrobat~Button~~0~0~";

// keyrelay's rows for the dialogs of "SecureApplyPwdSecurity", in the order they act: tick
// the open-password box, type the password and confirm, type it again in the confirmation,
// and close the closing note. Both password rows name their edit with "^1": keyrelay reads a
// text ending in "^" and a digit as the number of the edit, so a password that itself ends so
// ("pw^2") keeps its last two characters only when the number follows it.
std::vector<std::string> SecurityRows(const std::string& strOpenPassword) {
  return {"password security - settings~Button~{LM}~0~1~",
          "password security - settings~Edit~" + strOpenPassword + "^1~0~1~",
          "adobe acrobat - confirm open document password~Edit~" + strOpenPassword + "^1~0~1~",
          "adobe acrobat~Button~{LME}~0~1~"};
}

// Closes the view without saving, closes the document and quits Acrobat; on the failure path
// each step on its own, its failure ignored.
void CloseAndQuit(Vornelle::AcrobatObjects& acro, bool quietly) {
  CloseObject(acro.view, "Close", {true}, quietly);
  CloseObject(acro.doc, "Close", {}, quietly);
  CloseObject(acro.app, "Exit", {}, quietly);
}

// Both members: the file required, Acrobat with the document open (document first, with
// `password`), `work`, then CloseAndQuit, step by step and quietly on the failure path.
void WithDocument(Vornelle& v, const std::string& file, const std::string& password,
                  const std::function<void(Vornelle::AcrobatObjects&)>& work) {
  RequireFile(file);
  Vornelle::AcrobatObjects acro;
  WithFailurePath(
      [&] {
        acro.app = CreateObject("AcroExch.App");
        acro.doc = CreateObject("AcroExch.PDDoc");
        v.OpenInAcrobatDocumentFirst(acro, file, password);
        work(acro);
        CloseAndQuit(acro, false);
      },
      [&] { CloseAndQuit(acro, true); });
}

}  // namespace

void Vornelle::CreateLinksInPDF(plat::ByRef<std::string> strPDFFile,
                                plat::ByRef<std::string> strOpenPassword) {
  WithDocument(*this, *strPDFFile, *strOpenPassword, [&](AcrobatObjects& acro) {
    // Without keyrelay the dialogs are left to the user.
    StartKeyrelay({kLinksRow});
    StartKeyrelay({kLinksConfirmRow});
    Call(acro.app, "MenuItemExecute", {"Weblink:CreateURLs"});
    SaveInPlace(acro, *strPDFFile);
  });
}

void Vornelle::SetOpenPassword(plat::ByRef<std::string> strPDFFile,
                               plat::ByRef<std::string> strOpenPassword) {
  const std::string& file = *strPDFFile;
  RequireFile(file);
  // A file that cannot be written is refused before Acrobat starts.
  if ((plat::GetAttr(file) & plat::kAttrReadOnly) != 0)
    RaiseLibraryError("The open password cannot be set: " + file + " is read-only.");
  // Opened as without a password, whatever the new password is. The file is replaced only
  // when the document was saved whole with its password (Acrobat writes aside and renames),
  // so every failure leaves the earlier file.
  WithDocument(*this, file, "", [&](AcrobatObjects& acro) {
    if (!StartKeyrelay(SecurityRows(*strOpenPassword))) RaiseMissingKeyrelay();
    if (!Call(acro.app, "MenuItemExecute", {"SecureApplyPwdSecurity"}).ToBool())
      RaiseLibraryError("The open password could not be applied to " + file + ".");
    if (!Call(acro.app, "MenuItemExecute", {"Save"}).ToBool())
      RaiseLibraryError(file + " could not be saved with its open password.");
  });
}

}  // namespace corvane
