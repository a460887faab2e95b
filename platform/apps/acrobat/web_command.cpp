#include "web_command.h"

#include <unistd.h>

#include <filesystem>

#include "application.h"
#include "automation/error.h"
#include "engine_module.h"

namespace acro {

namespace {
namespace fs = std::filesystem;

// A temporary file name, removed when it goes out of scope.
class TemporaryPdf {
 public:
  TemporaryPdf() {
    std::string pattern = (fs::temp_directory_path() / "flvx-capture-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      close(fd);
      path_ = pattern;
    }
  }
  ~TemporaryPdf() {
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

[[noreturn]] void Fail(const std::string& why) {
  throw plat::AutomationError(kErrWebCapture, "Acrobat", why);
}

}  // namespace

bool WebCaptureCommand(Application& app) {
  std::optional<std::string> typed = Windows().AskText(kWebCaptureDialog);
  if (!typed || typed->find_first_not_of(' ') == std::string::npos) return false;

  TemporaryPdf pdf;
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

  OpenResult opened = Document::OpenPdf(pdf.path(), "", "");
  if (!opened.document)
    Fail("The PDF of the web page " + call.addressForMessages +
         " could not be read: " + opened.why);
  app.ShowDocument(opened.document, "", *typed + "/");
  return true;
}

}  // namespace acro
