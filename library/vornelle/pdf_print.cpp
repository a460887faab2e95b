// Printing PDFs through Acrobat on a printer made the default for the time of the call, and
// showing a PDF in Acrobat at a bookmark or page, optionally read aloud.
#include <optional>

#include "automation/class_registry.h"
#include "automation/text.h"
#include "library_error.h"
#include "print/printers.h"
#include "printer_switch.h"
#include "vornelle_class.h"
#include "win/files.h"

namespace corvane {

using plat::Call;
using plat::CreateObject;

namespace {

// The print call on a view: PrintPagesSilent when asked to be silent, else PrintPages. Pages
// Acrobat refuses to print (none of the range is in the document: pages 40 to 50 of 36, or 5
// to 3) raise, naming the file and the pages; nothing printed is never a quiet success.
void PrintPages(const ObjectRef& view, const ObjectRef& doc, const std::string& file, bool silent,
                int32_t first, int32_t last) {
  if (Call(view, silent ? "PrintPagesSilent" : "PrintPages", {first, last, int32_t(2), true, false})
          .ToBool())
    return;
  std::string count;
  Quietly([&] { count = std::to_string(Call(doc, "GetNumPages").ToLong()); });
  RaiseLibraryError("The pages " + std::to_string(first + 1) + " to " + std::to_string(last + 1) +
                    " of " + file + " cannot be printed" +
                    (count.empty() ? "." : ": it has " + count + " pages."));
}

}  // namespace

void Vornelle::PrintPDFinDir(plat::ByRef<std::string> strDirectory,
                             plat::ByRef<std::string> strFiles, plat::ByRef<std::string> strPrinter,
                             plat::ByRef<bool> blnSilent) {
  ObjectRef view, doc;
  std::string remembered;
  const bool switching = !plat::Trim(*strPrinter).empty();
  // A printer that is not installed is refused before anything starts: the documents never
  // go to whatever the default printer is.
  if (switching) RequirePrinter(*strPrinter);
  // Printing on the default printer: never on one a caller that died left switched.
  if (!switching) SetBackAbandonedSwitch(*this);
  std::optional<PrinterSwitchLock> held;  // released after the printer is set back
  WithFailurePath(
      [&] {
        view = CreateObject("AcroExch.AVDoc");
        doc = CreateObject("AcroExch.PDDoc");
        const std::string folder = InFolder(*strDirectory);
        std::string name = plat::Dir(folder + *strFiles);
        if (switching) {
          held.emplace(*this);
          remembered = held->replaced();
          held->SwitchTo(*strPrinter);
        }
        const bool silent = *blnSilent;
        while (!name.empty()) {
          Call(view, "Open", {folder + name, ""});
          doc = Call(view, "GetPDDoc").ToObject();
          const int16_t last = Variant(Call(doc, "GetNumPages").ToLong() - 1).ToInteger();
          PrintPages(view, doc, folder + name, silent, 0, last);
          Call(view, "Close", {true});
          name = plat::Dir();
        }
        if (switching) SetDefPrinter(remembered);
        held.reset();
        view.reset();
        doc.reset();
      },
      [&] {
        if (switching) SetDefPrinter(remembered);
        CloseQuietly(view, "Close", {true});
        doc.reset();
      });
}

void Vornelle::PrintPDF(plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strPrinter,
                        plat::ByRef<bool> blnSilent, plat::ByRef<int32_t> lngFirstPageNo,
                        plat::ByRef<int32_t> lngLastPageNo,
                        plat::ByRef<std::string> strOpenPassword) {
  RequireFile(*strPDFFile);
  AcrobatObjects acro;
  std::string remembered;
  const bool switching = !plat::Trim(*strPrinter).empty();
  if (switching) RequirePrinter(*strPrinter);
  if (!switching) SetBackAbandonedSwitch(*this);
  std::optional<PrinterSwitchLock> held;  // released after the printer is set back
  WithFailurePath(
      [&] {
        OpenInAcrobatViewFirst(acro, *strPDFFile, *strOpenPassword);
        if (switching) {
          held.emplace(*this);
          remembered = held->replaced();
          held->SwitchTo(*strPrinter);
        }
        const int32_t last =
            *lngLastPageNo >= 1 ? *lngLastPageNo - 1 : Call(acro.doc, "GetNumPages").ToLong() - 1;
        const int32_t first = *lngFirstPageNo >= 1 ? *lngFirstPageNo - 1 : 0;
        PrintPages(acro.view, acro.doc, *strPDFFile, *blnSilent, first, last);
        if (switching) SetDefPrinter(remembered);
        held.reset();
        Call(acro.view, "Close", {true});
        Call(acro.app, "Exit");
        acro = {};
      },
      [&] {
        if (switching) SetDefPrinter(remembered);
        CloseQuietly(acro.view, "Close", {true});
        acro.doc.reset();
        CloseQuietly(acro.app, "Exit");
      });
}

void Vornelle::OpenPDF(plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strBookmark,
                       plat::ByRef<int32_t> lngGoToPageNo, int32_t lngReadType,
                       plat::ByRef<std::string> strOpenPassword) {
  RequireFile(*strPDFFile);
  AcrobatObjects acro;
  ObjectRef bookmark;
  auto release = [&] {
    acro = {};
    bookmark.reset();
  };
  WithFailurePath(
      [&] {
        acro.app = CreateObject("AcroExch.App");
        acro.doc = CreateObject("AcroExch.PDDoc");
        Call(acro.app, "Show");
        OpenInAcrobatDocumentFirst(acro, *strPDFFile, *strOpenPassword);
        bookmark = CreateObject("AcroExch.PDBookmark");
        if (!plat::Trim(*strBookmark).empty()) {
          bookmark = CreateObject("AcroExch.PDBookmark");
          Call(bookmark, "GetByTitle", {acro.doc, *strBookmark});
          Call(bookmark, "Perform", {acro.view});
        }
        const int32_t page = *lngGoToPageNo;
        if (page > 0 && page <= Call(acro.doc, "GetNumPages").ToLong()) {
          const std::string editClass =
              VersionValue(strAcrobatVersion) > 5 ? "RichEdit20W" : "Edit";
          if (!StartKeyrelay({"go to page~" + editClass + "~" + std::to_string(page) + "~0~0~"}))
            RaiseMissingKeyrelay();
          Call(acro.app, "MenuItemExecute", {"GoToPage"});
        }
        if (VersionValue(strAcrobatVersion) > 5) {
          if (lngReadType == 1)
            Call(acro.app, "MenuItemExecute", {"ADBE:ReadAloudStart"});
          else if (lngReadType == 2)
            Call(acro.app, "MenuItemExecute", {"ADBE:ReadAloudToEnd"});
        }
        release();
      },
      release);
}

}  // namespace corvane
