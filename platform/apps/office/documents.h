// Documents in a leased office: loading with passwords, exporting to PDF, printing to a
// PostScript file by the route that keeps the text, closing. Shared by every application
// class of the office stand-ins. Every call runs under the lease's watchdog.
#pragma once

#include <map>
#include <string>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Sequence.hxx>

#include "office/office_pool.h"
#include "office/postscript.h"

namespace plat::office {

// A host path as a file URL for the office.
rtl::OUString FileUrl(const std::string& hostPath);

// Why a document did not load.
enum class LoadFailure {
  kNone,
  kNotFound,               // no such file
  kNeedsPassword,          // encrypted and no password given
  kWrongPassword,          // encrypted and the password given is wrong
  kWrongWritePassword,     // protected against changes and the write password is wrong
  kUnreadable,             // not a document the office can read (damaged, empty, unknown)
  kUnsupportedEncryption,  // encrypted in a way the office cannot decrypt (detail: which)
};

struct LoadResult {
  css::uno::Reference<css::lang::XComponent> document;  // empty on failure
  LoadFailure failure = LoadFailure::kNone;
  std::string detail;  // the office's message, when it gave one
};

struct LoadOptions {
  std::string password;       // open password ("" for none)
  std::string writePassword;  // password against changes ("" for none)
  bool readOnly = false;      // Calc ignores every change in a read-only document
};

// Loads a document hidden (an empty file counts as unreadable, though the office would open
// it as a new document), with macros never run and links never updated. Passwords are
// answered through an interaction handler, which also tells a missing or wrong password
// apart from a damaged file.
LoadResult LoadDocument(Lease& lease, const std::string& hostPath, const LoadOptions& options);

// The host path of the file a document was loaded from ("" when it has none).
std::string DocumentHostPath(Lease& lease,
                             const css::uno::Reference<css::lang::XComponent>& document);

// Closes a document without saving (also when it refuses to close: it is disposed).
void CloseDocument(Lease& lease, const css::uno::Reference<css::lang::XComponent>& document);

// Exports to PDF with the application's export filter ("writer_pdf_Export",
// "calc_pdf_Export", "impress_pdf_Export", "draw_pdf_Export") and the filter's own
// settings (e.g. "PageRange" -> "1,3,5-12"). `pages`, when known, is how many pages the
// export writes: the call's bound grows with them (PrintBoundSeconds).
void ExportPdf(Lease& lease, const css::uno::Reference<css::lang::XComponent>& document,
               const std::string& filter, const std::string& hostPdf,
               const std::map<std::string, css::uno::Any>& filterData = {}, int pages = 0);

// A PDF export of a document into the office's temporary folder, removed again when this
// goes (also when the export failed).
class TemporaryPdf {
 public:
  TemporaryPdf(Lease& lease, const css::uno::Reference<css::lang::XComponent>& document,
               const std::string& filter,
               const std::map<std::string, css::uno::Any>& filterData = {}, int pages = 0);
  ~TemporaryPdf();
  TemporaryPdf(const TemporaryPdf&) = delete;
  TemporaryPdf& operator=(const TemporaryPdf&) = delete;

  const std::string& path() const { return path_; }

 private:
  void Remove() noexcept;
  std::string path_;
};

// Prints the document to a PostScript file: PDF export, then PdfToPostScript (with the
// links to places of other prints of the job, when given), each bounded by the call bound
// and page_s for each page printed (`pages`: what the export will write, when known). The
// file appears under its name only when complete.
void PrintToPostScript(Lease& lease, const css::uno::Reference<css::lang::XComponent>& document,
                       const std::string& filter, const std::string& hostPs,
                       const std::map<std::string, css::uno::Any>& filterData = {},
                       const PlaceLinks* places = nullptr, int pages = 0);

// Prints one blank page of `width` by `height` points to a PostScript file, as a print of
// nothing on that paper; with a bookmark of that title on it when `bookmark` is given, and
// the place it shows when `places` are given (PdfToPostScript).
void PrintBlankPage(Lease& lease, double width, double height, const std::string& hostPs,
                    const std::string& bookmark = "", const PlaceLinks* places = nullptr);

// A sequence of property values from name/value pairs.
css::uno::Sequence<css::beans::PropertyValue> Properties(
    const std::map<std::string, css::uno::Any>& values);

}  // namespace plat::office
