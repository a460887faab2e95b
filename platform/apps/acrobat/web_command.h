// Acrobat's web-capture menu command "Web2PDF:OpnURL": the address from its dialog, the page
// captured by headless Chromium (platform/apps/browser), the result shown as the active view.
#pragma once

#include <cstdint>

namespace plat::acrobat {

class Application;

inline constexpr char kWebCaptureCommand[] = "Web2PDF:OpnURL";
inline constexpr char kWebCaptureDialog[] = "Create PDF from Web Page";
// Raised by the command when the page could not be captured (the description says why).
inline constexpr int32_t kErrWebCapture = static_cast<int32_t>(0x80041010u);

// Asks for the address (one Edit, OK, Cancel). Unanswered or cancelled: nothing is done and
// the result is false. Otherwise the page is captured within the [browser] timeout_s bound;
// the captured document becomes the active view, titled by the address as typed followed by
// "/" ("Adobe Acrobat - [http://host/page.html/]"). A page that cannot be captured raises
// kErrWebCapture and opens no view.
bool WebCaptureCommand(Application& app);

}  // namespace plat::acrobat
