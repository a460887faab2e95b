// What every application class of the office stand-ins is built on: objects counted for
// the server's unload test, the session an application object shares with its child
// objects (the leased office and the documents it opened), and the members the
// applications have in common.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <com/sun/star/lang/XComponent.hpp>

#include "automation/declared.h"
#include "automation/dispatch.h"
#include "office/apps.h"
#include "office/documents.h"
#include "office/office_pool.h"

namespace plat::office {

// An automation object counted among the server's live objects.
class Counted : public TableObject {
 public:
  Counted() { CountObject(1); }
  ~Counted() override { CountObject(-1); }
};

// A document an application opened, under its file's name. Never saved: the stand-ins
// only print.
struct OpenDocument {
  css::uno::Reference<css::lang::XComponent> component;
  std::string name;
  bool closed = false;
};

// One of an application's errors: its number and text. In the texts of `OpenErrors`,
// "{path}" stands for the caller's path and "{detail}" for the office's reason as
// " (reason)", or nothing when it gave none.
struct AppError {
  int32_t number;
  std::string text;
};

// What an application says when a document does not open, for each reason.
struct OpenErrors {
  AppError notFound;       // no such file
  AppError password;       // the open password missing or wrong
  AppError writePassword;  // the password against changes wrong
  AppError unreadable;     // damaged, empty, or nothing the office reads
  AppError wrongKind;      // opened, but not the application's kind of document
};

// How an application reports a print that failed: its error `number` with `prefix` before
// the reason, and `noPrinter` when there is no printer at all.
struct PrintErrors {
  int32_t number;
  std::string prefix;
  std::string noPrinter;
};

// The leased office and the open documents of one application object and its children,
// and the settings the application keeps for its callers. When the last of them goes, the
// documents are closed and the office is handed back to the pool, still running. `source`
// names the application in its errors.
struct AppSession {
  explicit AppSession(std::string source) : source(std::move(source)) {}
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;
  virtual ~AppSession();

  std::string source;
  std::unique_ptr<Lease> lease;
  std::vector<std::shared_ptr<OpenDocument>> documents;
  bool quit = false;
  bool visible = false;                   // kept; the office stays headless
  Variant displayAlerts = Variant(true);  // all alerts, in the type the application gives it
  std::string activePrinter;              // "" until set: the platform's default printer

  // Raises the application's error `number`.
  [[noreturn]] void Fail(int32_t number, const std::string& text) const;
  // The application's error 462 once it has quit.
  void FailIfQuit() const;
  // The office, leased on first use.
  Lease& Office();

  // Opens the document a caller's path names when it offers the office's `service`; else
  // raises the application's error for the reason (a document of another kind is closed
  // again).
  template <class Doc>
  std::shared_ptr<Doc> Open(const std::string& path, const LoadOptions& options,
                            const char* service, const OpenErrors& errors) {
    auto doc = std::make_shared<Doc>();
    doc->component = LoadOfKind(path, options, service, errors);
    doc->name = FileName(path);
    documents.push_back(doc);
    return doc;
  }

  // The document's Close: it is closed without saving and counts as closed from then on.
  void Close(OpenDocument& doc);
  // The documents close unsaved and the office is handed back, still running.
  void CloseAll();
  // Quit: CloseAll, and the application refuses every further call with 462.
  void Quit();
  // How many documents are open.
  int32_t OpenCount() const;

  // The printer the application prints on: the one set, else the platform's default.
  std::string Printer() const;
  // The printer a caller's name means; a name that is no printer raises the application's
  // error `number` with `text` followed by the quoted name.
  std::string PrinterNamed(const std::string& name, int32_t number, const std::string& text) const;

  // Prints a document into the PostScript file `file` (a caller's path) when one is given,
  // else as the job `job` on `printer` ("" for the default). `write` writes the document's
  // PostScript into the host file it is given. Failures become the application's error, but
  // for the office's own end (kErrOfficeCallFailed), which passes as it is.
  void Print(const std::string& file, const std::string& printer, const std::string& job,
             const std::function<void(const std::string& hostPs)>& write,
             const PrintErrors& errors);
  // The same for a document as the office's PDF export `exportFilter` gives it, with the
  // filter's `filterData`, under the document's name as the job's.
  void Print(const std::string& file, const std::string& printer, const OpenDocument& doc,
             const std::string& exportFilter,
             const std::map<std::string, css::uno::Any>& filterData, const PrintErrors& errors);

 private:
  css::uno::Reference<css::lang::XComponent> LoadOfKind(const std::string& path,
                                                        const LoadOptions& options,
                                                        const char* service,
                                                        const OpenErrors& errors);
  [[noreturn]] void Fail(const AppError& error, const std::string& path,
                         const std::string& detail) const;
  static std::string FileName(const std::string& path);
};

// An object of an application: the application object itself (a new session) or one of
// its children (the application's session). The static members add the members the
// applications share to the table of the class `Self`, under each application's numbers.
template <class App>
class AppPart : public Counted {
 public:
  explicit AppPart(std::shared_ptr<App> app = std::make_shared<App>()) : app_(std::move(app)) {}

 protected:
  // The application's collection of documents (`Documents`, `Workbooks`...): 462 once the
  // application has quit.
  template <class Self, class Collection>
  static void AddCollection(MemberTable& t, const char* name, int32_t id) {
    t.PropGet<Self>(name, id, ParamType::Object, [](Self& o, Bound&) {
      o.app_->FailIfQuit();
      return Variant(ObjectRef(std::make_shared<Collection>(o.app_)));
    });
  }
  // The collection's Count: the documents open.
  template <class Self>
  static void AddCount(MemberTable& t, int32_t id) {
    t.PropGet<Self>("Count", id, ParamType::Long,
                    [](Self& o, Bound&) { return Variant(o.app_->OpenCount()); });
  }
  // Quit: the documents close unsaved; the office stays warm for the next caller.
  template <class Self>
  static void AddQuit(MemberTable& t, int32_t id, std::vector<ParamDef> params = {}) {
    t.Method<Self>("Quit", id, std::move(params), std::nullopt, [](Self& o, Bound&) {
      o.app_->Quit();
      return Variant();
    });
  }
  // Visible, as a Boolean or as a Long (-1/0).
  template <class Self>
  static void AddVisible(MemberTable& t, int32_t id, ParamType type) {
    t.PropGet<Self>("Visible", id, type, [](Self& o, Bound&) { return Variant(o.app_->visible); });
    t.PropPut<Self>("Visible", id, {P("value", type)}, [](Self& o, Bound& a) {
      o.app_->visible = a.Bool(0);
      return Variant();
    });
  }
  // DisplayAlerts in the application's type; `check` raises for a value it does not take.
  template <class Self>
  static void AddDisplayAlerts(MemberTable& t, int32_t id, ParamType type,
                               std::function<void(const Variant&)> check = nullptr) {
    t.PropGet<Self>("DisplayAlerts", id, type,
                    [](Self& o, Bound&) { return o.app_->displayAlerts; });
    t.PropPut<Self>("DisplayAlerts", id, {P("value", type)}, [check](Self& o, Bound& a) {
      if (check) check(a[0]);
      o.app_->displayAlerts = a[0];
      return Variant();
    });
  }
  // ActivePrinter: the application's own choice (the Windows default is not changed); a
  // name that is no printer raises `number` with `text` and the name.
  template <class Self>
  static void AddActivePrinter(MemberTable& t, int32_t id, int32_t number, std::string text) {
    t.PropGet<Self>("ActivePrinter", id, ParamType::String,
                    [](Self& o, Bound&) { return Variant(o.app_->Printer()); });
    t.PropPut<Self>("ActivePrinter", id, {P("value", ParamType::String)},
                    [number, text](Self& o, Bound& a) {
                      o.app_->activePrinter = o.app_->PrinterNamed(a.Str(0), number, text);
                      return Variant();
                    });
  }

  std::shared_ptr<App> app_;
};

// A child object of a document: the session and the document it belongs to. `Doc` raises
// the application's own error from `Component()` once the document is closed.
template <class App, class Doc>
class DocumentPart : public AppPart<App> {
 public:
  DocumentPart(std::shared_ptr<App> app, std::shared_ptr<Doc> doc)
      : AppPart<App>(std::move(app)), doc_(std::move(doc)) {}

 protected:
  // The document's Name: its file's name.
  template <class Self>
  static void AddName(MemberTable& t, int32_t id) {
    t.PropGet<Self>("Name", id, ParamType::String,
                    [](Self& o, Bound&) { return Variant(o.doc_->name); });
  }
  // Close: never saved (the stand-ins only print).
  template <class Self>
  static void AddClose(MemberTable& t, int32_t id, std::vector<ParamDef> params = {}) {
    t.Method<Self>("Close", id, std::move(params), std::nullopt, [](Self& o, Bound&) {
      o.doc_->Component();
      o.app_->Close(*o.doc_);
      return Variant();
    });
  }
  // A child object of the open document under `name`.
  template <class Self, class Child>
  static void AddChild(MemberTable& t, const char* name, int32_t id) {
    t.PropGet<Self>(name, id, ParamType::Object, [](Self& o, Bound&) {
      o.doc_->Component();
      return Variant(ObjectRef(std::make_shared<Child>(o.app_, o.doc_)));
    });
  }

  std::shared_ptr<Doc> doc_;
};

}  // namespace plat::office
