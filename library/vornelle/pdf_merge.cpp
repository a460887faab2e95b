// Merging PDFs, from a list or a folder, and turning images into PDFs.
#include <filesystem>

#include "automation/class_registry.h"
#include "automation/text.h"
#include "call_folder.h"
#include "integer_walk.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/opening_ahead.h"
#include "win/path.h"

namespace corvane {

using plat::Call;
using plat::CreateObject;

namespace {

[[noreturn]] void RaiseInternal(const std::string& description) {
  // No source of its own: the failure path gives it the library's.
  throw plat::AutomationError(kLibraryError, "", description);
}

[[noreturn]] void RaiseSaveFailed(const std::string& strPDFFile) {
  RaiseInternal("Unable to save the PDF file " + strPDFFile + ".");
}

}  // namespace

void Vornelle::CreatePDFfromMultiPDF(plat::ByRef<std::string> strPDFFile,
                                     plat::ByRef<plat::Variant> varPDFFiles) {
  ObjectRef newDoc, sourceDoc;
  WithFailurePath(
      [&] {
        newDoc = CreateObject("AcroExch.PDDoc");
        sourceDoc = CreateObject("AcroExch.PDDoc");
        if (!Call(newDoc, "Create").ToBool()) RaiseInternal("Unable to create document object.");
        bool found = false;
        ForEachEntry(*varPDFFiles, [&](const Variant& entry) {
          plat::DoEvents();
          const std::string file = entry.ToString();
          if (!FileExists(file)) return;
          found = true;
          Call(sourceDoc, "Open", {file});
          const int16_t n = Call(sourceDoc, "GetNumPages").ToInteger();
          const auto m = static_cast<int16_t>(Call(newDoc, "GetNumPages").ToInteger() - 1);
          Call(newDoc, "InsertPages", {int32_t(m), sourceDoc, int32_t(0), int32_t(n), true});
          Call(sourceDoc, "Close");
        });
        // A list that names no file that exists has nothing to merge: the call fails, and the
        // earlier target stays as it was.
        if (!found)
          RaiseInternal("Unable to create the PDF file " + *strPDFFile +
                        ": no PDF file of the list exists.");
        // The save writes the new file aside and renames it over the old target, which stays
        // until then. A document that Acrobat did not save is a failure, never a quiet return
        // without the file.
        if (!Call(newDoc, "Save", {int16_t(5), *strPDFFile}).ToBool()) RaiseSaveFailed(*strPDFFile);
        Call(newDoc, "Close");
        newDoc.reset();
        sourceDoc.reset();
      },
      [&] {
        CloseQuietly(sourceDoc, "Close");
        CloseQuietly(newDoc, "Close");
      });
}

void Vornelle::CreatePDFfromMultiPDFinDir(plat::ByRef<std::string> strPDFFile,
                                          plat::ByRef<std::string> strDirectory,
                                          plat::ByRef<std::string> strFiles) {
  ObjectRef baseDoc, insertDoc;
  WithFailurePath(
      [&] {
        baseDoc = CreateObject("AcroExch.PDDoc");
        const std::string folder = InFolder(*strDirectory);
        // The target may lie in the folder and match (a merge run again): it is the output,
        // never an input, and the merge deletes it on the way.
        const std::string target = *strPDFFile;
        auto next = [&](std::string name) {
          while (!name.empty() && SameFile(folder + name, target))
            name = plat::Dir();
          return name;
        };
        std::string name = next(plat::Dir(folder + *strFiles));
        if (name.empty()) {
          Call(baseDoc, "Close");
          baseDoc.reset();
          return;
        }
        Call(baseDoc, "Open", {folder + name});
        name = next(plat::Dir());
        // The old target stays until the save renames the new file over it.
        while (!name.empty()) {
          const auto m = static_cast<int16_t>(Call(baseDoc, "GetNumPages").ToInteger() - 1);
          insertDoc = CreateObject("AcroExch.PDDoc");
          Call(insertDoc, "Open", {folder + name});
          const int16_t n = Call(insertDoc, "GetNumPages").ToInteger();
          Call(baseDoc, "InsertPages", {int32_t(m), insertDoc, int32_t(0), int32_t(n), true});
          Call(insertDoc, "Close");
          insertDoc.reset();
          name = next(plat::Dir());
        }
        if (!Call(baseDoc, "Save", {int16_t(1), *strPDFFile}).ToBool())
          RaiseSaveFailed(*strPDFFile);
        Call(baseDoc, "Close");
        baseDoc.reset();
      },
      [&] {
        CloseQuietly(baseDoc, "Close");
        CloseQuietly(insertDoc, "Close");
      });
}

void Vornelle::CreatePDFfromImageFile(plat::ByRef<std::string> strPDFFile,
                                      plat::ByRef<std::string> strImageFile,
                                      plat::ByRef<std::string> strTitle,
                                      plat::ByRef<std::string> strAuthor,
                                      plat::ByRef<std::string> strSubject,
                                      plat::ByRef<std::string> strKeywords) {
  // An image Acrobat cannot open (an EPS, a 12-bit JPEG) gives no PDF: that is a failure,
  // never a quiet return without the file.
  if (!ImageToPdf(*strPDFFile, *strImageFile, *strTitle, *strAuthor, *strSubject, *strKeywords))
    RaiseLibraryError("Unable to create the PDF file " + *strPDFFile + ": the image " +
                      *strImageFile + " cannot be opened as an image.");
}

bool Vornelle::ImageToPdf(const std::string& strPDFFile, const std::string& strImageFile,
                          const std::string& strTitle, const std::string& strAuthor,
                          const std::string& strSubject, const std::string& strKeywords) {
  RequireFile(strImageFile);
  bool opened = false;
  ObjectRef app, view, doc;
  WithFailurePath(
      [&] {
        app = CreateObject("AcroExch.App");
        view = CreateObject("AcroExch.AVDoc");
        Call(view, "Open", {strImageFile, ""});
        view = Call(app, "GetActiveDoc").ToObject();
        if (!Call(view, "IsValid").ToBool()) {
          Call(view, "Close", {true});
          Call(app, "Exit");
          view.reset();
          app.reset();
          return;
        }
        opened = true;
        // The old target stays until the save renames the new file over it.
        doc = Call(view, "GetPDDoc").ToObject();
        const std::pair<const char*, const std::string*> entries[] = {{"Title", &strTitle},
                                                                      {"Author", &strAuthor},
                                                                      {"Subject", &strSubject},
                                                                      {"Keywords", &strKeywords}};
        for (const auto& [key, text] : entries)
          if (!plat::Trim(*text).empty()) Call(doc, "SetInfo", {key, *text});
        if (!Call(doc, "Save", {int16_t(37), strPDFFile}).ToBool()) RaiseSaveFailed(strPDFFile);
        Call(doc, "Close");
        Call(view, "Close", {true});
        Call(app, "Exit");
        doc.reset();
        view.reset();
        app.reset();
      },
      [&] {
        CloseQuietly(view, "Close", {true});
        CloseQuietly(doc, "Close");
        CloseQuietly(app, "Exit");
      });
  return opened;
}

void Vornelle::CreatePDFfromMultiImage(plat::ByRef<std::string> strPDFFile,
                                       plat::ByRef<plat::Variant> varImageFiles) {
  WithFailurePath(
      [&] {
        std::vector<Variant> parts;
        std::vector<std::string> leftOut;
        int16_t count = 0;
        CallFolder folder(strTempFilePath);  // this call's parts, removed at its end
        // Acrobat learns which images come, so that it may prepare the next ones (decode
        // them, on other cores) while it makes the earlier ones' parts. A list that cannot
        // be walked fails in the walk below, at the entry where it always did.
        std::vector<std::string> images;
        try {
          ForEachEntry(*varImageFiles,
                       [&](const Variant& entry) { images.push_back(entry.ToString()); });
        } catch (const plat::AutomationError&) {
        }
        const plat::OpeningAhead ahead(std::move(images));
        ForEachEntry(*varImageFiles, [&](const Variant& entry) {
          std::string image = entry.ToString();
          if (!FileExists(image)) return;
          std::string part = folder.FilePath(count, "_temp_" + std::to_string(count) + ".pdf");
          parts.emplace_back(part);
          if (FileExists(part)) plat::Kill(part);
          ImageToPdf(part, image, "", "", "", "");
          if (!FileExists(part)) leftOut.push_back(image);
          count = CInt(count + 1);
        });
        if (count == 0) return;
        // With no part made there is nothing to merge: the earlier target stays as it was.
        const bool merged = leftOut.size() < parts.size();
        if (merged) {
          Variant list(plat::VArray(0, parts));
          // A step of this call, which already runs inside the write contract.
          Vornelle::CreatePDFfromMultiPDF(*strPDFFile, list);
        }
        // An image Acrobat could not open left no part (and the merge skipped it): every part
        // that was written is deleted, and then the caller learns which images are missing
        // from the target and why. (The image is there: the error is the library's, not the
        // file-not-found of the part it could not make.)
        for (const Variant& part : parts)
          if (FileExists(part.ToString())) plat::Kill(part.ToString());
        if (!leftOut.empty()) {
          std::string images;
          for (const std::string& image : leftOut)
            images += (images.empty() ? "" : ", ") + image;
          const bool several = leftOut.size() > 1;
          RaiseInternal(
              std::string(several ? "The images " : "The image ") + images +
              (several ? " cannot be opened as images; " : " cannot be opened as an image; ") +
              *strPDFFile +
              (merged ? std::string(" was written without ") + (several ? "them." : "it.")
                      : std::string(" was not written.")));
        }
      },
      [] {});
}

}  // namespace corvane
