// What every application class of the office stand-ins is built on: objects counted for
// the server's unload test, and the session an application object shares with its child
// objects (the leased office and the documents it opened).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <com/sun/star/lang/XComponent.hpp>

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

// The leased office and the open documents of one application object and its children.
// When the last of them goes, the documents are closed and the office is handed back to the
// pool, still running. `source` names the application in its errors.
struct AppSession {
  explicit AppSession(std::string source) : source(std::move(source)) {}
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;
  virtual ~AppSession();

  std::string source;
  std::unique_ptr<Lease> lease;
  std::vector<std::shared_ptr<OpenDocument>> documents;
  bool quit = false;

  // Raises the application's error `number`.
  [[noreturn]] void Fail(int32_t number, const std::string& text) const;
  // The application's error 462 once it has quit.
  void FailIfQuit() const;
  // The office, leased on first use.
  Lease& Office();

  // Loads the document a caller's path names, with the office's answer on failure.
  LoadResult Load(const std::string& path, const LoadOptions& options);
  // Keeps a loaded document when it offers the office's `service` and returns it; any other
  // document is closed again and null returned.
  template <class Doc>
  std::shared_ptr<Doc> Keep(const std::string& path, const LoadResult& loaded,
                            const char* service) {
    if (!Offers(path, loaded, service)) return nullptr;
    auto doc = std::make_shared<Doc>();
    doc->component = loaded.document;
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

 private:
  bool Offers(const std::string& path, const LoadResult& loaded, const char* service);
  static std::string FileName(const std::string& path);
};

// An object of an application: the application object itself (a new session) or one of
// its children (the application's session).
template <class App>
class AppPart : public Counted {
 public:
  explicit AppPart(std::shared_ptr<App> app = std::make_shared<App>()) : app_(std::move(app)) {}

 protected:
  std::shared_ptr<App> app_;
};

// A child object of a document: the session and the document it belongs to.
template <class App, class Doc>
class DocumentPart : public AppPart<App> {
 public:
  DocumentPart(std::shared_ptr<App> app, std::shared_ptr<Doc> doc)
      : AppPart<App>(std::move(app)), doc_(std::move(doc)) {}

 protected:
  std::shared_ptr<Doc> doc_;
};

}  // namespace plat::office
