#include "office/app_objects.h"

#include <com/sun/star/lang/XServiceInfo.hpp>

#include "automation/error.h"
#include "win/path.h"

namespace plat::office {

namespace {
constexpr int32_t kErrServerGone = 462;  // the application was told to quit
}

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

Lease& AppSession::Office() {
  FailIfQuit();
  if (!lease) lease = AcquireOffice();
  return *lease;
}

LoadResult AppSession::Load(const std::string& path, const LoadOptions& options) {
  const std::string host = ResolvePath(path).string();
  return LoadDocument(Office(), host, options);
}

bool AppSession::Offers(const std::string& path, const LoadResult& loaded, const char* service) {
  Lease& office = Office();
  bool offers = false;
  office.Run("opening " + path, [&] {
    css::uno::Reference<css::lang::XServiceInfo> info(loaded.document, css::uno::UNO_QUERY);
    offers = info.is() && info->supportsService(rtl::OUString::createFromAscii(service));
  });
  if (!offers) CloseDocument(office, loaded.document);
  return offers;
}

std::string AppSession::FileName(const std::string& path) {
  return ResolvePath(path).filename().string();
}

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

int32_t AppSession::OpenCount() const {
  int32_t n = 0;
  for (const auto& doc : documents)
    n += doc->closed ? 0 : 1;
  return n;
}

}  // namespace plat::office
