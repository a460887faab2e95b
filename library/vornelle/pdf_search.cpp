// Text search and bookmarks through Acrobat's view: finding a text and leaving Acrobat at the
// hit, and bookmarks made with Acrobat's "NewBookmark" command at every title found.
#include <cstdint>
#include <functional>

#include "automation/class_registry.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/clock.h"

namespace corvane {

using plat::Call;
using plat::CreateObject;

namespace {

// FindText's result: True when found; a Null result counts as not found.
bool Found(const Variant& result) {
  return !result.IsNull() && result.ToBool();
}

// The pause before each "NewBookmark", so that the view has settled on the hit.
constexpr uint32_t kBookmarkPauseMs = 1000;

// Closes the view without saving, closes the document, releases the bookmark object and
// quits Acrobat: the end of a bookmark member, and its failure path step by step.
void CloseAndQuit(Vornelle::AcrobatObjects& acro, ObjectRef& bookmark, bool quietly) {
  CloseObject(acro.view, "Close", {true}, quietly);
  CloseObject(acro.doc, "Close", {}, quietly);
  bookmark.reset();
  CloseObject(acro.app, "Exit", {}, quietly);
}

// Both bookmark members: the file required, Acrobat with the document open (its password
// answered when it has one), a bookmark object and the document marked as changed; then
// `work` on them, and CloseAndQuit, step by step and quietly on the failure path.
void WithBookmarks(Vornelle& v, const std::string& file, const std::string& password,
                   const std::function<void(Vornelle::AcrobatObjects&, const ObjectRef&)>& work) {
  RequireFile(file);
  Vornelle::AcrobatObjects acro;
  ObjectRef bookmark;
  WithFailurePath(
      [&] {
        acro.app = CreateObject("AcroExch.App");
        acro.doc = CreateObject("AcroExch.PDDoc");
        v.OpenInAcrobatDocumentFirst(acro, file, password);
        bookmark = CreateObject("AcroExch.PDBookmark");
        Call(acro.doc, "SetFlags", {int16_t(256)});
        work(acro, bookmark);
        CloseAndQuit(acro, bookmark, false);
      },
      [&] { CloseAndQuit(acro, bookmark, true); });
}

}  // namespace

void Vornelle::SaveInPlace(AcrobatObjects& acro, const std::string& strPDFFile) {
  if (!Call(acro.doc, "Save", {int16_t(0), strPDFFile}).ToBool())
    RaiseLibraryError("Unable to save the PDF file " + strPDFFile + ".");
}

void Vornelle::FindTextInPDF(plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strText,
                             plat::ByRef<bool> blnCaseSensitive,
                             plat::ByRef<bool> blnWholeWordsOnly,
                             plat::ByRef<std::string> strOpenPassword) {
  RequireFile(*strPDFFile);
  AcrobatObjects acro;
  ObjectRef none;
  WithFailurePath(
      [&] {
        acro.app = CreateObject("AcroExch.App");
        acro.doc = CreateObject("AcroExch.PDDoc");
        OpenInAcrobatDocumentFirst(acro, *strPDFFile, *strOpenPassword);
        const Variant found =
            Call(acro.view, "FindText", {*strText, *blnCaseSensitive, *blnWholeWordsOnly, true});
        if (Found(found)) {
          // Acrobat stays running and shown, at the hit; nobody here owns it any more.
          Call(acro.app, "Show");
          Call(acro.doc, "Close");
          acro = {};
          return;
        }
        CloseAndQuit(acro, none, false);
      },
      [&] { CloseAndQuit(acro, none, true); });
}

void Vornelle::CreateBookmarksInPDF(plat::ByRef<std::string> strPDFFile,
                                    plat::ByRef<plat::Variant> varBookmarkTitles,
                                    plat::ByRef<bool> blnCaseSensitive,
                                    plat::ByRef<bool> blnWholeWordsOnly, plat::ByRef<bool> blnReset,
                                    plat::ByRef<std::string> strOpenPassword) {
  WithBookmarks(
      *this, *strPDFFile, *strOpenPassword, [&](AcrobatObjects& acro, const ObjectRef& bookmark) {
        const Variant& titles = *varBookmarkTitles;
        if (!titles.IsArray()) plat::Raise(plat::kErrTypeMismatch);
        const int64_t lower = titles.Array().LBound();
        const int64_t upper = titles.Array().UBound();
        for (int64_t i = lower; i <= upper; ++i) {
          const Variant title = titles.Array()[static_cast<int32_t>(i)];
          AddBookmarkAtHit(acro, bookmark, title, *blnCaseSensitive, *blnWholeWordsOnly, *blnReset);
        }
        SaveInPlace(acro, *strPDFFile);
      });
}

void Vornelle::CreateBookmarkInPDF(plat::ByRef<std::string> strPDFFile,
                                   plat::ByRef<std::string> strBookmarkTitle,
                                   plat::ByRef<bool> blnCaseSensitive,
                                   plat::ByRef<bool> blnWholeWordsOnly, plat::ByRef<bool> blnReset,
                                   plat::ByRef<std::string> strOpenPassword) {
  WithBookmarks(*this, *strPDFFile, *strOpenPassword,
                [&](AcrobatObjects& acro, const ObjectRef& bookmark) {
                  if (AddBookmarkAtHit(acro, bookmark, Variant(*strBookmarkTitle),
                                       *blnCaseSensitive, *blnWholeWordsOnly, *blnReset))
                    SaveInPlace(acro, *strPDFFile);
                });
}

bool Vornelle::AddBookmarkAtHit(AcrobatObjects& acro, const ObjectRef& bookmark,
                                const Variant& title, bool blnCaseSensitive, bool blnWholeWordsOnly,
                                bool blnReset) {
  if (!Found(Call(acro.view, "FindText", {title, blnCaseSensitive, blnWholeWordsOnly, blnReset})))
    return false;
  plat::Sleep(kBookmarkPauseMs);
  Call(acro.app, "MenuItemExecute", {"NewBookmark"});
  Call(bookmark, "GetByTitle", {acro.doc, "Untitled"});
  Call(bookmark, "SetTitle", {title});
  return true;
}

}  // namespace corvane
