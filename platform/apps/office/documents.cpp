/*
 * Loads documents into a leased office, finds the file a document came from, closes it, and
 * exports or prints it. A load runs with a `LoadHandler` that answers the office's questions and
 * records what was refused; `LoadDocument` combines that record with the loader's exceptions and a
 * look at the file's own bytes to name the failure. Documents that came in through a plain-text
 * filter are checked again, and may be refused or loaded a second time. Printing goes through a
 * temporary PDF, which `PdfToPostScript` turns into the caller's file and which is removed whether
 * or not that succeeds.
 */
#include "office/documents.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/task/DocumentMSPasswordRequest.hpp>
#include <com/sun/star/task/DocumentMSPasswordRequest2.hpp>
#include <com/sun/star/task/DocumentPasswordRequest.hpp>
#include <com/sun/star/task/DocumentPasswordRequest2.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionPassword2.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <rtl/ref.hxx>

#include "automation/error.h"
#include "automation/text.h"
#include "office/plain_text.h"
#include "office/postscript.h"
#include "office/uno_text.h"
#include "win/clock.h"

namespace plat::office {

namespace fs = std::filesystem;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;

namespace {

// Answers the office's questions while a document loads: the passwords from the caller,
// everything else (repair a damaged file, filter options, read errors) refused. What it
// was asked tells the caller why a load failed.
class LoadHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
 public:
  LoadHandler(std::string password, std::string writePassword)
      : password_(std::move(password)), writePassword_(std::move(writePassword)) {}

  // Either selects a password continuation and returns, or records a failure and ends at the abort
  // loop. The office may call this several times in one load, so `asked_` and `failure` carry over
  // from one question to the next.
  void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
    const Any what = request->getRequest();
    const Sequence<Reference<css::task::XInteractionContinuation>> continuations =
        request->getContinuations();
    bool passwordRequest = false, toModify = false;
    css::task::PasswordRequestMode mode = css::task::PasswordRequestMode_PASSWORD_ENTER;
    css::task::DocumentPasswordRequest2 odf2;
    css::task::DocumentMSPasswordRequest2 ms2;
    css::task::DocumentPasswordRequest odf;
    css::task::DocumentMSPasswordRequest ms;
    // The two "2" requests are tried first, because only they say whether the password is the one
    // against changes. For the older two `toModify` stays false, so they are answered with the
    // open password.
    if (what >>= odf2) {
      passwordRequest = true, mode = odf2.Mode, toModify = odf2.IsRequestPasswordToModify;
    } else if (what >>= ms2) {
      passwordRequest = true, mode = ms2.Mode, toModify = ms2.IsRequestPasswordToModify;
    } else if (what >>= odf) {
      passwordRequest = true, mode = odf.Mode;
    } else if (what >>= ms) {
      passwordRequest = true, mode = ms.Mode;
    }
    if (passwordRequest) {
      // False only when the password against changes is wanted and the caller gave no open
      // password: then there is nothing to hand to a continuation that takes a single password.
      const bool encrypted = !toModify || !password_.empty();
      // Being asked to re-enter means a password was refused. The same one is not offered again,
      // which could repeat without end; the reason is recorded and the load aborted.
      if (mode == css::task::PasswordRequestMode_PASSWORD_REENTER) {
        failure =
            toModify && asked_ ? LoadFailure::kWrongWritePassword : LoadFailure::kWrongPassword;
        // With no open password given, the one against changes is the only one that can have been
        // refused, even if this handler has not answered a question yet.
        if (toModify && password_.empty()) failure = LoadFailure::kWrongWritePassword;
      } else if (!toModify && password_.empty()) {
        // A missing password against changes does not end here: that question is still answered
        // below, with the read-only recommendation set.
        failure = LoadFailure::kNeedsPassword;
      } else {
        for (const auto& c : continuations) {
          Reference<css::task::XInteractionPassword2> password2(c, UNO_QUERY);
          Reference<css::task::XInteractionPassword> password(c, UNO_QUERY);
          // This continuation takes both passwords at once. An empty `writePassword_` turns on the
          // read-only recommendation in its place.
          if (password2.is() && toModify) {
            password2->setPassword(FromUtf8(password_));
            password2->setPasswordToModify(FromUtf8(writePassword_));
            password2->setRecommendReadOnly(writePassword_.empty());
            password2->select();
            asked_ = true;
            return;
          }
          if (password.is() && encrypted) {
            password->setPassword(FromUtf8(password_));
            password->select();
            asked_ = true;
            // Only a password for opening counts. `LoadDocument` uses this to read a later
            // unexplained failure as a wrong password.
            openPasswordGiven = !toModify;
            return;
          }
        }
      }
    } else if (failure == LoadFailure::kNone) {
      // Only the first such question is recorded, and it never replaces a password failure found
      // earlier. The request itself is often an exception, whose message then becomes the detail.
      failure = LoadFailure::kUnreadable;
      css::uno::Exception e;
      if (what >>= e) detail = OfficeMessage(ToUtf8(e.Message));
    }
    // Reached whenever no password was handed over. Choosing abort makes the load end instead of
    // going on with a repair or a default.
    for (const auto& c : continuations) {
      Reference<css::task::XInteractionAbort> abort(c, UNO_QUERY);
      if (abort.is()) {
        abort->select();
        return;
      }
    }
  }

  // Read by `LoadDocument` once the load has returned; `kNone` means that nothing was refused.
  LoadFailure failure = LoadFailure::kNone;
  std::string detail;
  bool openPasswordGiven = false;  // the caller's password was given to open the file

 private:
  std::string password_, writePassword_;
  // Set once a password has been handed over, so that a repeated question about changes is blamed
  // on the write password.
  bool asked_ = false;
};

// The office's import filters for plain text, which it falls back to for unknown bytes.
bool ReadAsPlainText(const std::string& filter) {
  // The third name is the spreadsheet's text import. `LoadDocument` checks it against the file's
  // name like the others, but neither reads it again in another code page nor lays it out as text.
  return filter == "Text" || filter == "Text (encoded)" || filter == "Text - txt - csv (StarCalc)";
}

// A name under which plain text is expected (or no name that says otherwise).
bool TextFileName(const std::string& hostPath) {
  // Only the last extension counts, in ASCII lower case: "Report.DOCX" gives ".docx" and is no
  // text name, while "a.doc.txt" and "README" are.
  std::string ext = fs::path(hostPath).extension().string();
  for (char& c : ext)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static const char* const kDocumentNames[] = {
      ".doc",  ".docx", ".docm", ".dot", ".dotx", ".odt",  ".ott",  ".rtf", ".wpd",  ".xls",
      ".xlsx", ".xlsm", ".xlsb", ".ods", ".ots",  ".ppt",  ".pptx", ".pps", ".ppsx", ".odp",
      ".otp",  ".vsd",  ".vsdx", ".odg", ".dxf",  ".fodt", ".fods", ".fodp"};
  for (const char* name : kDocumentNames)
    if (ext == name) return false;
  return true;
}

// A text file with no byte-order mark whose bytes are not valid UTF-8.
bool NeedsAnsiCodePage(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A byte-order mark for UTF-8 or either order of UTF-16 already settles the encoding, so such a
  // file is never read again as ANSI.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 ||
      bytes.rfind("\xFE\xFF", 0) == 0)
    return false;
  // For example, "caf" followed by the single byte E9 (é in Windows-1252) is not valid UTF-8 and
  // gives true; pure ASCII is valid UTF-8 and gives false.
  return !plat::ValidUtf8(bytes);
}

}  // namespace

rtl::OUString FileUrl(const std::string& hostPath) {
  std::error_code ec;
  fs::path absolute = fs::absolute(hostPath, ec);
  rtl::OUString url;
  // If the absolute path cannot be worked out, the path is converted as it was given.
  osl::FileBase::getFileURLFromSystemPath(FromUtf8((ec ? fs::path(hostPath) : absolute).string()),
                                          url);
  return url;
}

// The map makes each name occur once, and the sequence comes out in the order of the names.
Sequence<css::beans::PropertyValue> Properties(const std::map<std::string, Any>& values) {
  Sequence<css::beans::PropertyValue> out(static_cast<sal_Int32>(values.size()));
  css::beans::PropertyValue* p = out.getArray();
  for (const auto& [name, value] : values) {
    p->Name = FromUtf8(name);
    p->Value = value;
    ++p;
  }
  return out;
}

namespace {

// The encryption of an encrypted Office Open XML file (a compound file whose EncryptionInfo
// holds the agile XML description) when it is one the office cannot decrypt: it reads AES-128
// with SHA-1 and AES-256 with SHA-512 only. Returns how it is encrypted, or "".
std::string UnsupportedEncryption(const std::string& hostPath) {
  // At most the first 16 MB are searched: a large damaged file is not read whole.
  std::error_code ec;
  const uintmax_t size = fs::file_size(hostPath, ec);
  if (ec) return "";
  std::ifstream in(hostPath, std::ios::binary);
  // The buffer takes the smaller of the file's size and 16 MB, and is then cut to what was really
  // read: a 40 MB file gives 16 MB, and a file that cannot be opened gives an empty string, which
  // fails the next test.
  std::string bytes(size_t(std::min<uintmax_t>(size, 16 * 1024 * 1024)), '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  if (!bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return "";
  // The XML is looked for in the raw bytes, without walking the compound file's streams.
  const size_t description =
      bytes.find("<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\"");
  if (description == std::string::npos) return "";
  const size_t keyData = bytes.find("<keyData ", description);
  const size_t end = keyData == std::string::npos ? keyData : bytes.find('>', keyData);
  // `end` is also npos when there is no `keyData` element. One that ends more than 4096 bytes
  // after the description's start is not taken as part of it.
  if (end == std::string::npos || end - description > 4096) return "";
  const std::string element = bytes.substr(keyData, end - keyData);
  // The leading space keeps a name from matching the tail of a longer one. The 3 skips that space,
  // the equals sign and the opening quote: for "keyBits" the value starts 7 + 3 = 10 characters
  // after the match.
  auto attribute = [&](const std::string& name) {
    const size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return std::string();
    const size_t from = at + name.size() + 3;
    const size_t to = element.find('"', from);
    return to == std::string::npos ? std::string() : element.substr(from, to - from);
  };
  const std::string cipher = attribute("cipherAlgorithm"), bits = attribute("keyBits"),
                    hash = attribute("hashAlgorithm");
  // An incomplete element proves nothing, so the caller keeps the failure it had already found.
  if (cipher.empty() || bits.empty() || hash.empty()) return "";
  // AES with 128 bits and SHA512, for instance, passes neither pair and is returned as "agile
  // encryption with AES-128 and SHA512; ...".
  if (cipher == "AES" && ((bits == "128" && hash == "SHA1") || (bits == "256" && hash == "SHA512")))
    return "";
  return "agile encryption with " + cipher + "-" + bits + " and " + hash +
         "; AES-128 with SHA1 and AES-256 with SHA512 are read";
}

}  // namespace

// Works in stages: checks on the file itself, the load, the reason if it failed, then the checks
// for plain text. `failure` is `kNone` exactly when `document` is set. An exception other than the
// two caught in `load` is not turned into a failure here.
LoadResult LoadDocument(Lease& lease, const std::string& hostPath, const LoadOptions& options) {
  const plat::EngineTimer timer("LibreOffice open");
  LoadResult result;
  std::error_code ec;
  // A folder, or a path that cannot be examined, counts as not found too.
  if (!fs::is_regular_file(hostPath, ec)) {
    result.failure = LoadFailure::kNotFound;
    return result;
  }
  if (fs::file_size(hostPath, ec) == 0) {
    result.failure = LoadFailure::kUnreadable;
    result.detail = "the file is empty";
    return result;
  }
  // One handler serves both possible loads, so the second starts with what the first recorded. The
  // reference held here keeps it alive until its fields have been read.
  rtl::Reference<LoadHandler> handler = new LoadHandler(options.password, options.writePassword);
  auto load = [&](const std::map<std::string, Any>& filter) {
    lease.Run("opening " + fs::path(hostPath).filename().string(), [&] {
      Reference<css::frame::XComponentLoader> loader(lease.Desktop(), css::uno::UNO_QUERY_THROW);
      std::map<std::string, Any> values = {
          {"Hidden", Any(true)},
          {"ReadOnly", Any(options.readOnly)},
          {"MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)},
          {"UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)},
          {"InteractionHandler", Any(Reference<css::task::XInteractionHandler>(handler.get()))},
      };
      // `insert` does not replace existing keys, so `filter` can add settings but cannot undo the
      // hidden window or the macro ban.
      values.insert(filter.begin(), filter.end());
      try {
        result.document =
            loader->loadComponentFromURL(FileUrl(hostPath), "_blank", 0, Properties(values));
      } catch (const css::io::IOException& e) {
        result.detail = OfficeMessage(ToUtf8(e.Message));
      } catch (const css::lang::IllegalArgumentException& e) {
        result.detail = OfficeMessage(ToUtf8(e.Message));
      }
    });
  };
  load({});
  if (!result.document.is()) {
    // The handler knows better than the exception why a load stopped; when it recorded nothing,
    // the file counts as unreadable.
    result.failure =
        handler->failure == LoadFailure::kNone ? LoadFailure::kUnreadable : handler->failure;
    // Whatever the password, a file in an encryption the office does not read fails alike.
    const std::string encryption = UnsupportedEncryption(hostPath);
    // Checked before the password reasons are returned, so that a caller is not told to correct a
    // password that could not have helped.
    if (!encryption.empty()) {
      result.failure = LoadFailure::kUnsupportedEncryption;
      result.detail = encryption;
      return result;
    }
    // Some filters (Word 97's) do not ask again after a wrong password: the load just fails.
    if (handler->openPasswordGiven && result.failure == LoadFailure::kUnreadable) {
      result.failure = LoadFailure::kWrongPassword;
      return result;
    }
    // The loader's own exception message comes first; the handler's is used only when there was
    // none.
    if (result.detail.empty()) result.detail = handler->detail;
    return result;
  }
  // Bytes of no known format load as plain text; under a document's name they are a damaged
  // document, not a text.
  std::string filter;
  // The load's arguments name the filter the office chose. A document without a model leaves
  // `filter` empty, which counts as not plain text, and is returned as loaded.
  lease.Run("reading how the document was read", [&] {
    Reference<css::frame::XModel> model(result.document, UNO_QUERY);
    if (!model.is()) return;
    for (const auto& arg : model->getArgs())
      if (arg.Name == "FilterName") {
        rtl::OUString name;
        arg.Value >>= name;
        filter = ToUtf8(name);
      }
  });
  if (!ReadAsPlainText(filter)) return result;
  if (!TextFileName(hostPath)) {
    // Closed while the reference is still held, then cleared, because callers take an empty
    // `document` as the sign of failure.
    CloseDocument(lease, result.document);
    result.document.clear();
    result.failure = LoadFailure::kUnreadable;
    result.detail = "its content is not of the kind its name says";
    return result;
  }
  // The office reads text as UTF-8; a text without a byte-order mark that is no valid UTF-8
  // is in the ANSI code page (Windows-1252), and is read again as such.
  if (filter != "Text (encoded)" && filter != "Text") return result;
  if (NeedsAnsiCodePage(hostPath)) {
    CloseDocument(lease, result.document);
    result.document.clear();
    // Naming the filter stops the office from detecting the type and encoding again; the options
    // give the Windows-1252 character set and LF line ends.
    load({{"FilterName", Any(FromUtf8("Text (encoded)"))},
          {"FilterOptions", Any(FromUtf8("MS_1252,LF,,"))}});
    if (!result.document.is()) {
      result.failure = LoadFailure::kUnreadable;
      if (result.detail.empty()) result.detail = handler->detail;
      return result;
    }
  }
  // A text file in the word processor: laid out as a text program shows it.
  ShowAsATextProgram(lease, result.document);
  return result;
}

// Gives "" for a document without a model, one that has no address, and one whose address is not a
// file URL. Only the call to the document needs the lease; the conversion is done outside it.
std::string DocumentHostPath(Lease& lease, const Reference<css::lang::XComponent>& document) {
  rtl::OUString url;
  lease.Run("reading the document's address", [&] {
    Reference<css::frame::XModel> model(document, UNO_QUERY);
    if (model.is()) url = model->getURL();
  });
  rtl::OUString path;
  if (url.isEmpty() || osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None)
    return "";
  return ToUtf8(path);
}

// An empty reference is ignored. `close` is tried first; a document that cannot be closed that
// way, or whose close is vetoed, is disposed, so both cases end the document.
void CloseDocument(Lease& lease, const Reference<css::lang::XComponent>& document) {
  if (!document.is()) return;
  lease.Run("closing a document", [&] {
    const plat::EngineTimer timer("LibreOffice close");
    Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
    try {
      if (closeable.is()) {
        closeable->close(true);
        return;
      }
    } catch (const css::util::CloseVetoException&) {
    }
    document->dispose();
  });
}

void ExportPdf(Lease& lease, const Reference<css::lang::XComponent>& document,
               const std::string& filter, const std::string& hostPdf,
               const std::map<std::string, Any>& filterData, int pages) {
  // The bound is in seconds and may have a fraction: 2.5 becomes 2500 ms. The settings are read
  // anew for each export.
  const auto bound = std::chrono::milliseconds(
      static_cast<int64_t>(PrintBoundSeconds(ReadSettings(), pages) * 1000));
  lease.Run(
      "exporting the document to PDF",
      [&] {
        const plat::EngineTimer timer("LibreOffice export");
        Reference<css::frame::XStorable> storable(document, css::uno::UNO_QUERY_THROW);
        // Pictures stored as JPEG at the quality of the office's own export (90): given
        // settings of its own, the filter would take 80.
        std::map<std::string, Any> settings = filterData;
        // `try_emplace` leaves a "Quality" the caller put into `filterData` as it is.
        settings.try_emplace("Quality", Any(sal_Int32(90)));
        storable->storeToURL(FileUrl(hostPdf), Properties({
                                                   {"FilterName", Any(FromUtf8(filter))},
                                                   {"FilterData", Any(Properties(settings))},
                                               }));
      },
      bound);
}

namespace {

// A new name for a print's PDF in the office's temporary folder.
std::string TemporaryPdfPath(Lease& lease) {
  // The process id keeps processes that share the folder apart, and the atomic counter keeps the
  // prints of one process apart, also across threads: process 4711 starts with "print-4711-1.pdf".
  static std::atomic<int> counter{0};
  return (fs::path(lease.TempFolder()) /
          ("print-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".pdf"))
      .string();
}

}  // namespace

TemporaryPdf::TemporaryPdf(Lease& lease, const Reference<css::lang::XComponent>& document,
                           const std::string& filter, const std::map<std::string, Any>& filterData,
                           int pages) {
  path_ = TemporaryPdfPath(lease);
  // A destructor does not run for an object whose constructor threw, so a partly written PDF has
  // to be removed here.
  try {
    ExportPdf(lease, document, filter, path_, filterData, pages);
  } catch (...) {
    Remove();
    throw;
  }
}

TemporaryPdf::~TemporaryPdf() {
  Remove();
}

void TemporaryPdf::Remove() noexcept {
  // The error code form does not throw when the removal fails, and a file that was never written
  // is no error.
  std::error_code ec;
  fs::remove(path_, ec);
}

// Builds the page with QPDF, without a document in the office; the lease only supplies the
// temporary folder. The PDF is removed on both ways out.
void PrintBlankPage(Lease& lease, double width, double height, const std::string& hostPs,
                    const std::string& bookmark, const PlaceLinks* places) {
  const std::string pdfPath = TemporaryPdfPath(lease);
  try {
    QPDF pdf;
    pdf.emptyPDF();
    // The sizes are written with six decimals: 595 by 842 points gives the box [0 0 595.000000
    // 842.000000].
    QPDFObjectHandle page =
        QPDFObjectHandle::parse("<< /Type /Page /Resources << >> /MediaBox [0 0 " +
                                std::to_string(width) + " " + std::to_string(height) + "] >>");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, ""));
    // Made indirect before it is added, so that `page` names the very object in the page tree and
    // the bookmark's destination can refer to it.
    page = pdf.makeIndirectObject(page);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    if (!bookmark.empty()) {
      // One entry leading to the top of the page, as the office's export has for a sheet.
      QPDFObjectHandle outlines =
          pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
      QPDFObjectHandle entry = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      entry.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(bookmark));
      entry.replaceKey("/Parent", outlines);
      // PDF measures upwards from the bottom edge, so the top of the page is at `height`; the
      // final 0 leaves the viewer's zoom unchanged.
      entry.replaceKey(
          "/Dest", QPDFObjectHandle::newArray(
                       {page, QPDFObjectHandle::newName("/XYZ"), QPDFObjectHandle::newReal(0, 0),
                        QPDFObjectHandle::newReal(height, 2), QPDFObjectHandle::newInteger(0)}));
      // The outline's first and last entries are the same object, as there is only one.
      outlines.replaceKey("/First", entry);
      outlines.replaceKey("/Last", entry);
      pdf.getRoot().replaceKey("/Outlines", outlines);
    }
    QPDFWriter writer(pdf, pdfPath.c_str());
    // The file has to be complete before `PdfToPostScript` opens it by its path.
    writer.write();
    PdfToPostScript(pdfPath, hostPs, ReadSettings().callTimeoutS, places);
  } catch (...) {
    std::error_code ec;
    fs::remove(pdfPath, ec);
    throw;
  }
  std::error_code ec;
  fs::remove(pdfPath, ec);
}

void PrintToPostScript(Lease& lease, const Reference<css::lang::XComponent>& document,
                       const std::string& filter, const std::string& hostPs,
                       const std::map<std::string, Any>& filterData, const PlaceLinks* places,
                       int pages) {
  // Lives until the function returns, so the PDF is there for the whole conversion and goes even
  // when that throws.
  const TemporaryPdf pdf(lease, document, filter, filterData, pages);
  const Settings settings = ReadSettings();
  // A copy, because the document's path may have to be filled in and the caller's links are const.
  PlaceLinks links = places ? *places : PlaceLinks();
  // A path the caller set is kept. Otherwise the document's own is used, which stays "" for one
  // that was not loaded from a file.
  if (links.document.empty()) links.document = DocumentHostPath(lease, document);
  PdfToPostScript(pdf.path(), hostPs, settings.callTimeoutS, &links, settings.pageS);
}

}  // namespace plat::office
