// The web capture module (libacrobat-web.so): Chromium and the status check on libcurl,
// loaded by the web-page command the first time it runs.
#include "engine_module.h"
#include "web_capture.h"

extern "C" __attribute__((visibility("default"))) void FolivexAcrobatCapturePage(
    plat::acrobat::WebCaptureCall* call) {
  call->addressForMessages = plat::browser::AddressForMessages(*call->address);
  plat::browser::CaptureResult result = plat::browser::CapturePage(
      *call->address, *call->pdf, plat::browser::CaptureTimeoutSeconds());
  call->ok = result.ok;
  call->reason = std::move(result.reason);
}
