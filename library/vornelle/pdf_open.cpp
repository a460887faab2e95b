// Opening PDFs in Acrobat, the page count and the text file of a PDF.
#include <cerrno>
#include <filesystem>
#include <memory>

#include "automation/class_registry.h"
#include "automation/text.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/fsutil.h"
#include "win/path.h"

namespace corvane {

using plat::Call;
using plat::CreateObject;

namespace {

// keyrelay's rows for Acrobat's Open and Password dialogs. The password row names its edit
// with "^1", so that a password ending in "^" and a digit is typed whole.
std::vector<std::string> OpenRows(const std::string& strPDFFile,
                                  const std::string& strOpenPassword) {
  // Each row gives dialog, control type and text, parted by "~". For a password "pw^2" the second
  // row is "password~Edit~pw^2^1~0~0~", so the last "^1" is read as the edit's number.
  return {"open~Edit~" + strPDFFile + "~0~0~", "password~Edit~" + strOpenPassword + "^1~0~0~"};
}

}  // namespace

// Fills all three members of `acro` itself, so a caller may pass it empty. On return `doc` is the
// document behind `view`, and closing both and quitting is left to the caller.
void Vornelle::OpenInAcrobatViewFirst(AcrobatObjects& acro, const std::string& strPDFFile,
                                      const std::string& strOpenPassword) {
  acro.app = CreateObject("AcroExch.App");
  acro.view = CreateObject("AcroExch.AVDoc");
  acro.doc = CreateObject("AcroExch.PDDoc");
  if (!plat::Trim(strOpenPassword).empty()) {
    // The rows are handed over before the menu command, since that command brings up the dialogs
    // they answer. A password of blanks only counts as none and takes the other branch.
    if (!StartKeyrelay(OpenRows(strPDFFile, strOpenPassword))) RaiseMissingKeyrelay();
    Call(acro.app, "MenuItemExecute", {"Open"});
    // The menu command hands back no view, so the active one replaces the object created above.
    acro.view = Call(acro.app, "GetActiveDoc").ToObject();
  } else {
    Call(acro.view, "Open", {strPDFFile, ""});
  }
  acro.doc = Call(acro.view, "GetPDDoc").ToObject();
}

// Relies on the caller having created `app` and `doc`. Without a password, `openView` false leaves
// `acro.view` unset; with one, the file is opened through a view whatever `openView` says.
void Vornelle::OpenInAcrobatDocumentFirst(AcrobatObjects& acro, const std::string& strPDFFile,
                                          const std::string& strOpenPassword, bool openView) {
  if (!plat::Trim(strOpenPassword).empty()) {
    if (!StartKeyrelay(OpenRows(strPDFFile, strOpenPassword))) RaiseMissingKeyrelay();
    Call(acro.app, "MenuItemExecute", {"Open"});
    acro.view = CreateObject("AcroExch.AVDoc");
    Call(acro.view, "Open", {strPDFFile, ""});
    acro.view = Call(acro.app, "GetActiveDoc").ToObject();
    acro.doc = Call(acro.view, "GetPDDoc").ToObject();
    return;
  }
  Call(acro.doc, "Open", {strPDFFile});
  if (!openView) return;
  std::string title;
  if (strAcrobatVersion == "6.0") {
    // Only for "6.0" is the view titled with the bare file name: "C:\docs\a.pdf" gives "a.pdf",
    // and a path without a backslash is taken whole. Other versions get an empty title.
    size_t slash = strPDFFile.rfind('\\');
    title = slash == std::string::npos ? strPDFFile : strPDFFile.substr(slash + 1);
  }
  acro.view = Call(acro.doc, "OpenAVDoc", {title}).ToObject();
}

int32_t Vornelle::GetNumPagesPDF(plat::ByRef<std::string> strPDFFile,
                                 plat::ByRef<std::string> strOpenPassword) {
  RequireFile(*strPDFFile);
  AcrobatObjects acro;
  int32_t count = 0;
  WithFailurePath(
      [&] {
        OpenInAcrobatViewFirst(acro, *strPDFFile, *strOpenPassword);
        count = Call(acro.doc, "GetNumPages").ToLong();
        Call(acro.view, "Close", {true});
        Call(acro.app, "Exit");
        acro = {};
      },
      [&] {
        CloseQuietly(acro.view, "Close", {true});
        // This document was obtained from the view, so it is only released here, between closing
        // the view and quitting.
        acro.doc.reset();
        CloseQuietly(acro.app, "Exit");
      });
  return count;
}

void Vornelle::CreateTextfileFromPDF(plat::ByRef<std::string> strPDFFile,
                                     plat::ByRef<std::string> strTextfile,
                                     plat::ByRef<bool> blnDoubleSpace,
                                     plat::ByRef<std::string> strOpenPassword) {
  std::unique_ptr<plat::TextFile> file;
  std::unique_ptr<plat::detail::AsideFile> aside;
  AcrobatObjects acro;
  ObjectRef rect, page, size, select;
  WithFailurePath(
      [&] {
        // Checked first, because the commit below would otherwise rename the text over the PDF
        // being read.
        RequireTargetOtherThan(*strTextfile, *strPDFFile);
        // The text is written aside and renamed over the text file only when it is
        // complete: a call that fails leaves the earlier text file as it was.
        aside = std::make_unique<plat::detail::AsideFile>(plat::ResolvePath(*strTextfile),
                                                          ".flvx-save-", ".txt");
        if (aside->path().empty()) RaiseNoFileBeside(*strTextfile);
        file = std::make_unique<plat::TextFile>(AsidePath(*strTextfile, aside->path()),
                                                plat::TextFile::Mode::kOutput);
        acro.app = CreateObject("AcroExch.App");
        acro.doc = CreateObject("AcroExch.PDDoc");
        rect = CreateObject("AcroExch.Rect");
        OpenInAcrobatDocumentFirst(acro, *strPDFFile, *strOpenPassword, false);
        const bool doubleSpace = *blnDoubleSpace;
        // Pages count from 0: 3 pages give a last index of 2, and 0 pages give -1, so the loop is
        // skipped.
        const int32_t last = Call(acro.doc, "GetNumPages").ToLong() - 1;
        for (int32_t index = 0; index <= last; ++index) {
          page = Call(acro.doc, "AcquirePage", {index}).ToObject();
          size = Call(page, "GetSize").ToObject();
          // The selection rectangle starts at 0, 0 and reaches ten times the page's size, so it
          // covers the page amply: 612 by 792 gives 6120 by 7920.
          plat::Put(rect, "Left", int32_t(0));
          plat::Put(rect, "Right", 10 * plat::Get(size, "x").ToLong());
          plat::Put(rect, "bottom", int32_t(0));
          plat::Put(rect, "Top", 10 * plat::Get(size, "y").ToLong());
          select = Call(acro.doc, "CreateTextSelect", {index, rect}).ToObject();
          std::string line;
          const int32_t items = Call(select, "GetNumText").ToLong();
          for (int32_t item = 0; item < items; ++item) {
            plat::DoEvents();
            std::string text = Call(select, "GetText", {item}).ToString();
            line += text;
            // Pieces collect until one holds a line break: "Hel" and "lo\r\n" print as "Hello".
            // With double spacing the break stays in the text, and PrintLine's own line end then
            // adds the blank line.
            if (text.find("\r\n") != std::string::npos) {
              if (!doubleSpace) line = plat::Replace(line, "\r\n", "");
              file->PrintLine(line);
              line.clear();
            }
          }
          // Writes what followed the page's last line break; if nothing did, this is an empty line
          // between pages.
          file->PrintLine(line);
          if (doubleSpace) file->PrintLine("");
        }
        Call(acro.doc, "Close");
        // Closed before the commit, so that the whole text is on disk when the file is renamed.
        file->Close();
        if (!aside->Commit())
          RaiseLibraryError("Unable to write the text file " + *strTextfile + ".");
        aside.reset();
        Call(acro.app, "Exit");
      },
      [&] {
        // `file` is still null if the failure came before it was opened, for instance when the
        // target is the PDF itself. As on the normal path, it is closed before `aside` is let go.
        if (file) Quietly([&] { file->Close(); });
        aside.reset();
        CloseQuietly(acro.doc, "Close");
        page.reset();
        size.reset();
        rect.reset();
        select.reset();
        CloseQuietly(acro.app, "Exit");
      });
}

}  // namespace corvane
