#include "web_command.h"

#include <memory>

#include "application.h"
#include "automation/error.h"
#include "engine_module.h"
#include "win/fsutil.h"

namespace plat::acrobat {

namespace {

[[noreturn]] void Fail(const std::string& why) {
  throw plat::AutomationError(kErrWebCapture, "Acrobat", why);
}

}  // namespace

bool WebCaptureCommand(Application& app) {
  std::optional<std::string> typed = Windows().AskText(kWebCaptureDialog);
  if (!typed || typed->find_first_not_of(' ') == std::string::npos) return false;

  plat::detail::TemporaryFile pdf("flvx-capture-");
  if (pdf.path().empty()) Fail("No temporary file could be made for the web page.");
  WebCaptureEntry capture = nullptr;
  try {
    capture = reinterpret_cast<WebCaptureEntry>(EngineEntry("web", kWebCaptureEntry));
  } catch (const std::exception& e) {
    Fail(std::string("The web page cannot be captured: ") + e.what() + ".");
  }
  WebCaptureCall call;
  call.address = &*typed;
  call.pdf = &pdf.path();
  capture(&call);
  if (!call.ok) Fail(call.reason);

  std::shared_ptr<Document> opened;
  try {
    opened = Document::OpenPdf(pdf.path(), "", "");
  } catch (const DocumentError& e) {
    Fail("The PDF of the web page " + call.addressForMessages + " could not be read: " + e.what());
  }
  app.ShowDocument(opened, "", *typed + "/");
  return true;
}

}  // namespace plat::acrobat
