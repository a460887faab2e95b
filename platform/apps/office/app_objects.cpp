/*
 * Carries an application object's session with the office: opening documents, checking their kind,
 * printing and closing them. The lease is taken on first need through Office() and shared by the
 * operations that follow. Failures found here are thrown as AutomationError under the session's
 * own source, which printing later uses to recognise them. CloseAll closes documents before it
 * gives up the lease, and after Quit a call to Office() raises an error instead of taking a new
 * one.
 */
#include "office/app_objects.h"

#include <com/sun/star/lang/XServiceInfo.hpp>

#include "automation/error.h"
#include "office/printers.h"
#include "win/path.h"

namespace plat::office {

namespace {
constexpr int32_t kErrServerGone = 462;  // the application was told to quit
}

// An exception leaving a destructor would end the process, so whatever CloseAll throws is dropped.
AppSession::~AppSession() {
  try {
    CloseAll();
  } catch (...) {
  }
}

void AppSession::Fail(int32_t number, const std::string& text) const {
  throw AutomationError(number, source, text);
}

void AppSession::FailIfQuit() const {
  if (quit) Fail(kErrServerGone, "The application has quit.");
}

// The returned reference is good only until CloseAll resets the lease, so fetch it anew for each
// operation instead of storing it.
Lease& AppSession::Office() {
  FailIfQuit();
  if (!lease) lease = AcquireOffice();
  return *lease;
}

void AppSession::Fail(const AppError& error, const std::string& path,
                      const std::string& detail) const {
  // One pass, so that a path or a reason holding a placeholder's name stays as it is.
  std::string text;
  // The body advances i itself. With path a.doc and detail "bad header", "{path} cannot be
  // decrypted{detail}." becomes "a.doc cannot be decrypted (bad header)."; an empty detail leaves
  // out the blank and the parentheses too.
  for (size_t i = 0; i < error.text.size();) {
    if (error.text.compare(i, 6, "{path}") == 0) {
      text += path;
      i += 6;
    } else if (error.text.compare(i, 8, "{detail}") == 0) {
      if (!detail.empty()) text += " (" + detail + ")";
      i += 8;
    } else {
      text += error.text[i++];
    }
  }
  Fail(error.number, text);
}

css::uno::Reference<css::lang::XComponent> AppSession::LoadOfKind(const std::string& path,
                                                                  const LoadOptions& options,
                                                                  const char* service,
                                                                  const OpenErrors& errors) {
  Lease& office = Office();
  const LoadResult loaded = LoadDocument(office, ResolvePath(path).string(), options);
  // The failing cases have no break because Fail always throws. If it ever returned, control would
  // run on into the next case.
  switch (loaded.failure) {
    case LoadFailure::kNone:
      break;
    case LoadFailure::kNotFound:
      Fail(errors.notFound, path, loaded.detail);
    case LoadFailure::kNeedsPassword:
    case LoadFailure::kWrongPassword:
      Fail(errors.password, path, loaded.detail);
    case LoadFailure::kWrongWritePassword:
      Fail(errors.writePassword, path, loaded.detail);
    case LoadFailure::kUnreadable:
      Fail(errors.unreadable, path, loaded.detail);
    // Shares the number of an unreadable file but has its own text, so a caller testing numbers
    // sees the two alike.
    case LoadFailure::kUnsupportedEncryption:
      Fail({errors.unreadable.number,
            "This encryption is not supported: {path} cannot be decrypted{detail}."},
           path, loaded.detail);
  }
  bool offers = false;
  office.Run("opening " + path, [&] {
    // UNO_QUERY gives an empty reference when the interface is missing instead of throwing, so
    // such a document counts as the wrong kind.
    css::uno::Reference<css::lang::XServiceInfo> info(loaded.document, css::uno::UNO_QUERY);
    offers = info.is() && info->supportsService(rtl::OUString::createFromAscii(service));
  });
  // The document is not in any list yet, so it must be closed here; after the throw nobody would
  // hold a reference to close it with.
  if (!offers) {
    CloseDocument(office, loaded.document);
    Fail(errors.wrongKind, path, "");
  }
  return loaded.document;
}

std::string AppSession::FileName(const std::string& path) {
  return ResolvePath(path).filename().string();
}

// The entry is marked closed and emptied before the office is called, so if that call throws,
// CloseAll will not try it again and OpenCount no longer counts it. The local copy keeps the
// component reachable for the call.
void AppSession::Close(OpenDocument& doc) {
  auto component = doc.component;
  doc.closed = true;
  doc.component.clear();
  CloseDocument(Office(), component);
}

void AppSession::CloseAll() {
  for (auto& doc : documents) {
    if (doc->closed) continue;
    doc->closed = true;
    // With a broken lease the entries are only marked and cleared. Errors are swallowed per
    // document, so one that fails to close does not keep the others open.
    if (lease && !lease->Broken()) {
      try {
        CloseDocument(*lease, doc->component);
      } catch (...) {
      }
    }
    doc->component.clear();
  }
  documents.clear();
  lease.reset();
}

void AppSession::Quit() {
  CloseAll();
  quit = true;
}

std::string AppSession::Printer() const {
  return PrinterOrDefault(activePrinter);
}

std::string AppSession::PrinterNamed(const std::string& name, int32_t number,
                                     const std::string& text) const {
  const std::string printer = FindPrinter(name);
  if (printer.empty()) Fail(number, text + " \"" + name + "\".");
  return printer;
}

// A file name wins over the printer, which is then not looked up. Otherwise the output goes
// through SendToPrinter, with print as the step that writes the PostScript.
void AppSession::Print(const std::string& file, const std::string& printer, const std::string& job,
                       const std::function<void(const std::string&)>& write,
                       const PrintErrors& errors) {
  auto print = [&](const std::string& hostPs) {
    try {
      write(hostPs);
    } catch (const AutomationError& e) {
      // A failed office call keeps its own number and text; other automation errors get the
      // caller's number and prefix.
      if (e.number() == kErrOfficeCallFailed) throw;
      Fail(errors.number, errors.prefix + e.description());
    }
  };
  if (!file.empty()) {
    print(ResolvePath(file).string());
    return;
  }
  const std::string target = PrinterOrDefault(printer);
  if (target.empty()) Fail(errors.number, errors.noPrinter);
  try {
    SendToPrinter(target, job, print);
  } catch (const AutomationError& e) {
    // Errors from print already carry this session's source and the prefix. Passing them on
    // unchanged avoids adding the prefix twice.
    if (e.source() == source || e.number() == kErrOfficeCallFailed) throw;
    Fail(errors.number, errors.prefix + e.description());
  }
}

void AppSession::Print(const std::string& file, const std::string& printer, const OpenDocument& doc,
                       const std::string& exportFilter,
                       const std::map<std::string, css::uno::Any>& filterData,
                       const PrintErrors& errors) {
  // Office() is called inside the callback, so with no printer found the error comes before the
  // office is needed.
  Print(
      file, printer, doc.name,
      [&](const std::string& hostPs) {
        PrintToPostScript(Office(), doc.component, exportFilter, hostPs, filterData);
      },
      errors);
}

// Close leaves its entry in the list, so the size of documents would count closed ones too.
int32_t AppSession::OpenCount() const {
  int32_t n = 0;
  for (const auto& doc : documents)
    n += doc->closed ? 0 : 1;
  return n;
}

}  // namespace plat::office
