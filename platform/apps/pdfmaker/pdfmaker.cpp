// Acrobat's document-conversion add-in, "AdobePDFMakerX.Word", and the table of its
// in-process server (libpdfmaker.so). LaunchDocument converts a document with the office
// engine (LibreOffice's PDF export) and opens the result in Acrobat, through Acrobat's own
// automation classes, as the active view titled by the document's name with ".pdf".
#include <unistd.h>

#include <atomic>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <filesystem>
#include <string>

#include "automation/class_registry.h"
#include "automation/declared.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/inproc_server.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/uno_text.h"
#include "win/fsutil.h"
#include "win/path.h"

namespace plat::pdfmaker {
namespace {

namespace fs = std::filesystem;
using css::uno::Reference;

constexpr char kClassId[] = "{8E4D2A71-3B6C-4F05-9A1E-C27D5B8F0E36}";
constexpr char kProgId[] = "AdobePDFMakerX.Word";
constexpr char kSource[] = "PDFMaker";
// The document could not be converted (the description says why).
constexpr int32_t kErrConversion = static_cast<int32_t>(0x80042001u);

std::atomic<int> alive{0};

[[noreturn]] void Fail(int32_t number, const std::string& description) {
  Raise(number, kSource, description);
}

// The title Acrobat shows for the converted document: the file name up to and including
// its first ".", then "pdf".
std::string ShownName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find('.');
  return (dot == std::string::npos ? std::string() : name.substr(0, dot + 1)) + "pdf";
}

// The export filter of the kind of document the office loaded.
std::string ExportFilter(office::Lease& lease, const Reference<css::lang::XComponent>& doc) {
  std::string filter;
  lease.Run("reading the kind of the document", [&] {
    Reference<css::lang::XServiceInfo> info(doc, css::uno::UNO_QUERY);
    if (!info.is()) return;
    const std::pair<const char*, const char*> kinds[] = {
        {"com.sun.star.text.TextDocument", "writer_pdf_Export"},
        {"com.sun.star.sheet.SpreadsheetDocument", "calc_pdf_Export"},
        {"com.sun.star.presentation.PresentationDocument", "impress_pdf_Export"},
        {"com.sun.star.drawing.DrawingDocument", "draw_pdf_Export"}};
    for (const auto& [service, name] : kinds) {
      if (info->supportsService(office::FromUtf8(service))) {
        filter = name;
        return;
      }
    }
  });
  return filter;
}

void Convert(const std::string& source, const fs::path& pdf) {
  const fs::path host = ResolvePath(source);
  std::error_code ec;
  if (!fs::is_regular_file(host, ec)) Fail(kErrFileNotFound, "File not found: " + source);
  std::unique_ptr<office::Lease> lease = office::AcquireOffice();
  office::LoadResult loaded = office::LoadDocument(*lease, host.string(), {});
  switch (loaded.failure) {
    case office::LoadFailure::kNone:
      break;
    case office::LoadFailure::kNotFound:
      Fail(kErrFileNotFound, "File not found: " + source);
    case office::LoadFailure::kNeedsPassword:
    case office::LoadFailure::kWrongPassword:
    case office::LoadFailure::kWrongWritePassword:
      Fail(kErrConversion, "The document " + source + " is protected by a password.");
    case office::LoadFailure::kUnreadable:
      Fail(kErrConversion, "The document " + source + " cannot be read.");
    case office::LoadFailure::kUnsupportedEncryption:
      Fail(kErrConversion, "The document " + source + " is encrypted in a way that is not " +
                               "supported (" + loaded.detail + ").");
  }
  const std::string filter = ExportFilter(*lease, loaded.document);
  if (filter.empty()) {
    office::CloseDocument(*lease, loaded.document);
    Fail(kErrConversion, "The document " + source + " is of a kind that cannot be converted.");
  }
  office::ExportPdf(*lease, loaded.document, filter, pdf.string());
  office::CloseDocument(*lease, loaded.document);
}

class PdfMaker : public Declared<PdfMaker, TableObject> {
 public:
  PdfMaker() { ++alive; }
  ~PdfMaker() override { --alive; }
  std::string ClassName() const override { return "PDFMaker"; }

  static void Declare(MemberTable& t) {
    t.Method<PdfMaker>(
        "LaunchDocument", 1,
        {P("bstrFileName", ParamType::String), P("nOptions", ParamType::Long).Opt()},
        ParamType::Boolean, [](PdfMaker&, Bound& a) {
          const std::string source = a.Str(0);
          plat::detail::TemporaryFile pdf("flvx-pdfmaker-");
          if (pdf.path().empty()) Fail(kErrConversion, "No temporary file could be made.");
          Convert(source, pdf.path());
          // Acrobat reads the whole file when it opens it; the temporary file then goes.
          ObjectRef view = CreateObject("AcroExch.AVDoc");
          return Variant(Call(view, "Open", {pdf.path().string(), ShownName(source)}).ToBool());
        });
  }
};

}  // namespace
}  // namespace plat::pdfmaker

const plat::InprocServer& plat::ThisServer() {
  static const InprocServer server{
      .classes = {{pdfmaker::kClassId, pdfmaker::kProgId,
                   []() -> ObjectRef { return std::make_shared<pdfmaker::PdfMaker>(); }}},
      .liveObjects = [] { return long(pdfmaker::alive); },
  };
  return server;
}
